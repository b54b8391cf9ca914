/*
 * Builds small icons from filled rounded rects and borders pushed to the caller's layer, placed at
 * fixed offsets from a centre or a box corner. The view functions share one key, a ViewMode plus
 * an icon class that matters only for icon_grid: a popup row yields the pair, and the pair yields
 * an ordinal, a name and a glyph. Nothing is remembered between calls; animated glyphs take their
 * progress as an argument from 0 to 1.
 */
#include "ui/vector_glyphs.h"

#include <algorithm>
#include <cmath>

#include "settings/i18n.h"

namespace folvin::ui {

// The slope is zero at both ends, so motion starts and stops gently: 0.25 gives 0.0625 × 2.5 =
// 0.156, while 0.5 stays 0.5.
float smoothstep(float t) {
    const float c = std::clamp(t, 0.0f, 1.0f);
    return c * c * (3.0f - 2.0f * c);
}

ViewChoice view_popup_choice(uint64_t row) {
    switch (row) {
        case 0: return {ViewMode::icon_grid, 3};
        case 1: return {ViewMode::icon_grid, 2};
        case 2: return {ViewMode::icon_grid, 1};
        case 3: return {ViewMode::icon_grid, 0};
        case 4: return {ViewMode::details, kNoIconClass};
        case 5: return {ViewMode::column_view, kNoIconClass};
        default: return {ViewMode::gallery, kNoIconClass};
    }
}

// For the popup's choices this is 6 minus the row: row 0 is icon_grid class 3 and gives 6, row 4
// is details and gives 2. Keep it in step with view_popup_choice when rows change. The class is
// not range-checked, so icon_grid with kNoIconClass gives 258.
int32_t view_choice_ordinal(ViewMode mode, uint8_t icon_class) {
    switch (mode) {
        case ViewMode::gallery: return 0;
        case ViewMode::column_view: return 1;
        case ViewMode::details: return 2;
        case ViewMode::icon_grid: return 3 + static_cast<int32_t>(icon_class);
    }
    return 2;
}

std::string_view view_choice_text(ViewMode mode, uint8_t icon_class) {
    using settings::tr;
    switch (mode) {
        case ViewMode::details: return tr("详细列表", "Details");
        case ViewMode::gallery: return tr("画廊", "Gallery");
        case ViewMode::column_view: return tr("分栏", "Columns");
        case ViewMode::icon_grid: break;
    }
    switch (icon_class) {
        case 0: return tr("小图标", "Small Icons");
        case 1: return tr("中图标", "Medium Icons");
        case 3: return tr("超大图标", "Extra Large Icons");
        default: return tr("大图标", "Large Icons");
    }
}

void draw_view_glyph(FrameLayer& layer, ViewMode mode, uint8_t icon_class, float cx, float cy, PackedColor color) {
    switch (mode) {
        case ViewMode::details:
            for (int i = 0; i < 3; ++i) push_rect(layer, cx - 6, cy - 5.5f + 4.5f * i, 12, 2, color, 0.8f);
            return;
        case ViewMode::column_view:
            for (int i = 0; i < 3; ++i) push_rect(layer, cx - 5.5f + 4.5f * i, cy - 6, 2, 12, color, 0.8f);
            return;
        case ViewMode::gallery:
            // One large square above three small ones. The whole spans 6.75 above and below cy,
            // and the small row 5.75 to each side of cx.
            push_rect(layer, cx - 4.5f, cy - 6.75f, 9, 9, color, 1.4f);
            for (int i = 0; i < 3; ++i) push_rect(layer, cx - 5.75f + 4.5f * i, cy + 4.25f, 2.5f, 2.5f, color, 0.8f);
            return;
        case ViewMode::icon_grid: break;
    }
    int n = 2;
    // These defaults are the large grid: two squares of 5 with a gap of 2 make a side of 12. The
    // other classes trade count for size and keep the side between 11 and 11.5, so the glyphs look
    // equally big.
    float s = 5, g = 2, r = 1.0f;
    switch (icon_class) {
        case 0: n = 4, s = 2, g = 1.15f, r = 0.6f; break;
        case 1: n = 3, s = 2.9f, g = 1.35f, r = 0.8f; break;
        case 3: n = 1, s = 11, g = 0, r = 1.8f; break;
        default: break;  // large and no class
    }
    // n squares have n − 1 gaps between them; the small grid gives 4 × 2 + 3 × 1.15 = 11.45. Half
    // of that on each side centres the grid.
    const float side = n * s + (n - 1) * g;
    const float x0 = cx - side / 2, y0 = cy - side / 2;
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) push_rect(layer, x0 + b * (s + g), y0 + a * (s + g), s, s, color, r);
}

// Here y is the vertical centre of the row, not its top. A null label for the chosen mode leaves
// the glyph alone, and alpha fades glyph and text together.
void draw_view_choice(FrameLayer& layer, ViewMode mode, uint8_t icon_class, float x, float y, float max_width,
                      PackedColor label_color, PackedColor glyph_color, const ViewChoiceLabels& labels, float alpha,
                      uint16_t size) {
    draw_view_glyph(layer, mode, icon_class, x + 7, y, scale_alpha(glyph_color, alpha));
    const render::TextLabel* label = nullptr;
    switch (mode) {
        case ViewMode::details: label = labels.details; break;
        case ViewMode::icon_grid: label = labels.icon_size; break;
        case ViewMode::gallery: label = labels.gallery; break;
        case ViewMode::column_view: label = labels.columns; break;
    }
    if (!label) return;
    // A missing ellipsis is replaced by an empty label. Because this is a named constant, the
    // conditional below yields a reference and does not copy the ellipsis label.
    static const render::TextLabel kNoLabel{};
    render::draw_label_clipped(layer.glyphs, *label, labels.ellipsis ? *labels.ellipsis : kNoLabel, x + 22, max_width,
                               y + 5, unpack_rgba(scale_alpha(label_color, alpha)), size);
}

void draw_folder_glyph(FrameLayer& layer, float ix, float iy, PackedColor color) {
    // The tab reaches 2 into the body, so the rounded corners between them leave no gap.
    push_rect(layer, ix - 6.5f, iy - 6.5f, 5, 4, color, 1);
    push_rect(layer, ix - 6.5f, iy - 4.5f, 13, 9, color, 1.5f);
}

void draw_file_glyph(FrameLayer& layer, float ix, float iy, PackedColor color, PackedColor button_color) {
    push_rect(layer, ix - 4.5f, iy - 6, 9, 12, color, 1.5f);
    // The lines must follow the page, since they look like cuts only when painted over it in the
    // colour behind the glyph.
    for (int i = 0; i < 3; ++i) push_rect(layer, ix - 3, iy - 3.5f + 2.5f * i, 6, 1, button_color, 0);
}

// Picks enough dots for the slash to read as a solid line: the spacing shrinks as the scale grows,
// and the cap of 80 bounds the rect count. Scale 1 gives 17 / 0.35, rounded up to 49; scale 2
// would need 98 and gets 80; scales of 0.5 and below give 25.
uint32_t off_slash_dot_count(float ui_scale) {
    const float step = std::max(0.35f / std::max(ui_scale, 0.5f), 0.05f);
    const float k = std::ceil(17.0f / step);
    // The negated comparison also catches NaN, which passes through both max calls and must not
    // reach the integer cast.
    if (!(k >= 17.0f)) return 16;
    return static_cast<uint32_t>(std::min(k, 80.0f));
}

void draw_off_slash(FrameLayer& layer, float ix, float iy, PackedColor color, PackedColor button_color,
                    float ui_scale) {
    const uint32_t n = off_slash_dot_count(ui_scale);
    auto point = [&](uint32_t j, float& px, float& py) {
        // Walks from the lower left corner to the upper right, 17 along each axis. The count is at
        // least 16, so n − 1 is never zero.
        const float f = 17.0f * static_cast<float>(j) / static_cast<float>(n - 1);
        px = ix - 8.5f + f;
        py = iy + 8.5f - f;
    };
    float px = 0, py = 0;
    // All halos go down before the first stroke dot; in a single loop each halo would cover part
    // of the stroke already drawn. The radii 2.2 and 1.2 leave a rim of 1 around the stroke.
    for (uint32_t j = 0; j < n; ++j) {
        point(j, px, py);
        push_rect(layer, px - 2.2f, py - 2.2f, 4.4f, 4.4f, button_color, 2.2f);
    }
    for (uint32_t j = 0; j < n; ++j) {
        point(j, px, py);
        push_rect(layer, px - 1.2f, py - 1.2f, 2.4f, 2.4f, color, 1.2f);
    }
}

void draw_grouping_glyph(FrameLayer& layer, uint8_t grouping, float gx, float gy, PackedColor color) {
    switch (grouping) {
        case 1:
            push_rect(layer, gx - 6, gy - 5.25f, 12, 4.5f, color, 1.2f);
            push_rect(layer, gx - 3.5f, gy + 0.75f, 7, 4.5f, color, 1.2f);
            return;
        case 2:
            push_rect(layer, gx - 3.5f, gy - 5.25f, 7, 4.5f, color, 1.2f);
            push_rect(layer, gx - 6, gy + 0.75f, 12, 4.5f, color, 1.2f);
            return;
        // Mixed grouping and unknown values alike get three equal bars.
        default:
            for (int i = 0; i < 3; ++i) push_rect(layer, gx - 6, gy - 4.5f + 3.5f * i, 12, 2, color, 0.8f);
            return;
    }
}

void draw_detail_panel_glyph(FrameLayer& layer, float bx, float by, PackedColor color, float panel_shown) {
    push_border(scale_alpha(color, 0.55f), layer, bx + 5, by + 5, 12, 12, 1.2f, 0);
    // Skips bars too faint to see; the frame is drawn in either case.
    if (panel_shown > 0.01f) {
        const PackedColor bars = scale_alpha(color, panel_shown);
        for (int i = 0; i < 3; ++i) push_rect(layer, bx + 7.4f, by + 7.4f + 2.9f * i, 7.2f, 1.4f, bars, 0.5f);
    }
}

// The marker is a bar 4 thick, inset 4 from the edges of a square of side w. With w = 24, side 0
// is 16 long and starts at sy + 16. Unknown sides draw nothing.
void draw_side_marker(FrameLayer& layer, uint8_t side, float sx, float sy, float w, PackedColor color) {
    switch (side) {
        case 0: push_rect(layer, sx + 4, sy + w - 8, w - 8, 4, color, 1); return;
        case 1: push_rect(layer, sx + 4, sy + 4, w - 8, 4, color, 1); return;
        case 2: push_rect(layer, sx + 4, sy + 4, 4, w - 8, color, 1); return;
        case 3: push_rect(layer, sx + w - 8, sy + 4, 4, w - 8, color, 1); return;
        default: return;
    }
}

void draw_minimize_glyph(FrameLayer& layer, float cx, float cy, PackedColor color) {
    push_rect(layer, cx - 5.5f, std::round(cy), 11, 1, color, 0);
}

void draw_maximize_glyph(FrameLayer& layer, float cx, float cy, PackedColor color) {
    push_border(color, layer, cx - 5, cy - 5, 10, 10, 1, 0);
}

void draw_restore_glyph(FrameLayer& layer, float cx, float cy, PackedColor color) {
    // The front window is a full outline. The one behind it is shifted by 2 right and 2 up, and
    // only its top and right edges are drawn, so no line crosses the front one.
    push_border(color, layer, cx - 5, cy - 3, 8, 8, 1, 0);
    push_rect(layer, cx - 3, cy - 5, 8, 1, color, 0);
    push_rect(layer, cx + 4, cy - 5, 1, 8, color, 0);
}

void draw_maximize_or_restore_glyph(FrameLayer& layer, float cx, float cy, PackedColor color, bool maximized) {
    if (maximized) {
        draw_restore_glyph(layer, cx, cy, color);
    } else {
        draw_maximize_glyph(layer, cx, cy, color);
    }
}

void draw_window_menu_glyph(FrameLayer& layer, float bx, float by, float bw, float bh, PackedColor color) {
    const float x = std::round(bx + bw / 2) - 8;
    for (int k = -1; k <= 1; ++k) {
        // Subtracting 1 centres each bar of height 2 on its row; rows are 5 apart.
        push_rect(layer, x, std::round(by + bh / 2 + 5.0f * k - 1), 16, 2, color, 1);
    }
}

void draw_sidebar_toggle_glyph(FrameLayer& layer, float bx, float by, float bw, float bh, float sidebar_open,
                               PackedColor color) {
    const float s = smoothstep(sidebar_open);
    // The corner is rounded once and the other parts are placed from it, so outline, divider and
    // fill stay aligned when the button sits at a fractional position.
    const float x0 = std::round(bx + bw / 2 - 7.5f);
    const float y0 = std::round(by + bh / 2 - 6);
    const float xd = std::round(x0 + 5);
    push_border(color, layer, x0, y0, 15, 12, 1, 0);
    push_rect(layer, xd, y0, 1, 12, color, 0);
    // The fill grows from the left inside the outline up to the divider, 4 wide when fully open;
    // sidebar_open 0.5 gives 2.
    if (s > 0.001f) push_rect(layer, x0 + 1, y0 + 1, s * (xd - x0 - 1), 10, color, 0);
}

}  // namespace folvin::ui
