/*
 * Turns the state of the whole UI into one display list, layer by layer. collect_frame copies the
 * shared leaf services, fills in those that are unset with lambdas over this frame's state, and
 * then walks the laid-out leaves several times: once for frames and content, once for scrollbars,
 * once for navigation dropdowns. The pushes within a layer follow a deliberate order, and each
 * clip pushed for a leaf is popped before the next leaf starts. The small helpers beside it turn
 * float sizes into clamped integers and cut the vertical dividers around the tab strips.
 */
#include "app/frame/frame_collect.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/frame/detail_panel_draw.h"
#include "app/frame/frame_render.h"
#include "app/frame/pointer_overlays.h"
#include "app/glue/menu_glue.h"
#include "app/glue/palette_glue.h"
#include "menus/context_menu_draw.h"
#include "app/glue/sidebar_glue.h"
#include "app/glue/view_glue.h"
#include "app/ui_state.h"
#include "panes/details_geometry.h"
#include "panes/leaf_emit.h"
#include "panes/nav_bar.h"
#include "platform/fn_profiler.h"
#include "settings/settings_values.h"
#include "settings/theme.h"
#include "sidebar/sidebar_model.h"
#include "ui/draw_primitives.h"
#include "ui/fatal.h"
#include "ui/layout_metrics.h"
#include "ui/vector_glyphs.h"
#include "ui/window_chrome.h"

namespace folvin::app {

// One instance lives for the whole run. collect_frame only copies it, so a service set here takes
// precedence over the default, and the defaults are never written back.
panes::LeafServices& leaf_services() {
    static panes::LeafServices services;
    return services;
}

std::uint16_t frame_font_px(float font_size) {
    // The negated test also catches NaN, which would otherwise reach the cast. A size of 13.5
    // gives 14, and anything of zero or less gives 0.
    if (!(font_size > 0.0f)) return 0;
    return static_cast<std::uint16_t>(std::min(std::round(font_size), 65535.0f));
}

// Sweeps down the divider with `edge` as the lowest point covered so far; spans are (top, bottom)
// while the result is (top, length). With y = 0, h = 100 and spans (20, 30) and (25, 50) the
// pieces are (0, 20) and (50, 50): the second span starts above edge 30, so it adds nothing before
// itself.
std::vector<std::pair<float, float>> divider_pieces(float y, float h, std::vector<std::pair<float, float>> spans) {
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<float, float>> out;
    float edge = y;
    auto add = [&](float top, float bottom) {
        if (bottom - top >= 0.5f) out.emplace_back(top, bottom - top);
    };
    for (const auto& [s0, s1] : spans) {
        // A span that starts below the divider must not stretch the piece before it past the
        // divider's end.
        add(edge, std::min(s0, y + h));
        // The maximum keeps the edge from moving back up when a span lies inside an earlier one:
        // after (0, 40), a span (10, 20) leaves it at 40.
        edge = std::max(edge, s1);
    }
    add(edge, y + h);
    return out;
}

namespace {

// Converts with saturation, since casting a float outside the target's range is undefined. NaN and
// negatives give 0; the literal rounds to 2^32 as a float, so the comparison catches the first
// value that does not fit.
std::uint32_t trunc_u32(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

void draw_dividers(ui::FrameLayer& layer, const UiState& ui, const panes::PaneLayout& layout,
                   const settings::ThemeColors& c) {
    for (const auto& d : layout.dividers) {
        bool active = false;
        ui::PackedColor colour = c[23];
        // A divider being dragged takes its colour by split id alone, wherever the pointer is.
        // While such a drag runs the hover branch is shut, so no other divider lights up.
        if (ui.gesture.kind == 0 && ui.gesture.target == d.split_id) {
            active = true;
            colour = c[25];
        } else if (ui.gesture.kind != 0 && ui.hovered_divider == d.split_id) {
            active = true;
            colour = c[24];
        }
        if (d.horizontal) {
            // An active horizontal divider grows by one unit above and below; an idle one keeps
            // its exact rect.
            if (active)
                ui::push_rect(layer, d.x, d.y - 1, d.w, d.h + 2, colour, 0);
            else
                ui::push_rect(layer, d.x, d.y, d.w, d.h, c[23], 0);
            continue;
        }
        // A vertical divider is left out where the tab strip gaps of the same split lie, because
        // the loops further down paint those stretches.
        std::vector<std::pair<float, float>> spans;
        for (const auto& g : layout.tab_strip_gaps)
            if (g.split_id == d.split_id) spans.emplace_back(g.rect.y, g.rect.y + g.rect.h);
        for (const auto& [s, l] : divider_pieces(d.y, d.h, std::move(spans))) {
            // The background fill is one unit wider on each side than the divider. An idle divider
            // then shows only a one-unit line in its middle: at x = 100 and width 6 it runs from
            // 102.5 to 103.5.
            ui::push_rect(layer, d.x - 1, s, d.w + 2, l, c[19], 0);
            if (active)
                ui::push_rect(layer, d.x - 1, s, d.w + 2, l, colour, 0);
            else
                ui::push_rect(layer, d.x + d.w / 2 - 0.5f, s, 1, l, c[20], 0);
        }
    }
    // The gaps are painted in three passes, so the bottom and top lines are pushed after the fills
    // of all the gaps and no neighbouring fill can follow them.
    for (const auto& g : layout.tab_strip_gaps) ui::push_rect(layer, g.rect.x - 2, g.rect.y, g.rect.w + 4, g.rect.h, c[26], 0);
    for (const auto& g : layout.tab_strip_gaps)
        ui::push_rect(layer, g.rect.x - 1, g.rect.y + ui::tab_strip_height() - 1, g.rect.w + 2, 1, c[27], 0);
    for (const auto& g : layout.tab_strip_gaps) {
        render::RectItem r = ui::make_rect(g.rect.x - 6, g.rect.y, g.rect.w + 12, 1, c[20], 0);
        r.snap = 0;
        layer.push_rect(r);
    }
}

}  // namespace

// The right edge follows the eased open value, so the sidebar is uncovered from the left. With
// width 200 and height 600, fully open gives x 6, y 6, 200 by 588, and closed gives width 0. In a
// window smaller than the margin both edges clamp to the same value, and the size is 0 instead of
// wrapping round.
render::ClipRect sidebar_clip(float open_value, float width, std::uint32_t W, std::uint32_t H) {
    const std::uint32_t x0 = std::min<std::uint32_t>(W, 6);
    const std::uint32_t y0 = std::min<std::uint32_t>(H, 6);
    const std::uint32_t x1 = std::min(W, trunc_u32(6.0f + width * ui::smoothstep(open_value)));
    const std::uint32_t y1 = std::min(H, trunc_u32(std::max(static_cast<float>(H) - 12.0f, 0.0f) + 6.0f));
    return render::ClipRect{x0, y0, x1 > x0 ? x1 - x0 : 0, y1 > y0 ? y1 - y0 : 0};
}

// Works with a store that lives only for this call, so no lists carry over from frame to frame.
render::Frame collect_frame(UiState& ui, const panes::PaneLayout& layout, std::uint32_t W, std::uint32_t H) {
    ui::FrameStore store;
    return collect_frame(ui, layout, W, H, store);
}

render::Frame collect_frame(UiState& ui, const panes::PaneLayout& layout, std::uint32_t W, std::uint32_t H,
                            ui::FrameStore& store) {
    platform::FnProfilerScope span("collect_frame");
    const settings::ThemeColors& c = settings::current_theme_colors();
    const std::uint16_t px = frame_font_px(settings::FONT_SIZE.load());
    ui::FrameBuilder b = ui::FrameBuilder::make(W, H, store);
    const panes::LeafLabels labels = ui.leaf_labels();
    // A copy, because the lambdas below capture `ui`, and one of them this very variable, by
    // reference. They must not outlive the call.
    panes::LeafServices services = leaf_services();
    if (!services.is_bookmarked)
        services.is_bookmarked = [&ui](const std::filesystem::path& p) { return sidebar::is_bookmarked(ui.sidebar, p); };
    if (!services.icon_slot)
        services.icon_slot = [&ui](const files::IconKey& key) -> std::optional<std::uint32_t> {
            auto it = ui.icon_slots.find(key);
            if (it == ui.icon_slots.end()) return std::nullopt;
            return it->second;
        };
    fill_view_services(services, ui);
    if (!services.draw_detail_panel)
        services.draw_detail_panel = [&ui, &services](ui::FrameBuilder& b, const panes::PaneLeaf& leaf,
                                                      const ui::Rect& panel) {
            draw_side_detail_panel(b, ui, leaf, panel, services);
        };
    if (!services.draw_pdf_boxes)
        services.draw_pdf_boxes = [&ui](ui::FrameBuilder& b, const panes::PaneLeaf& leaf, const panes::LeafRect& r,
                                        bool focused) { draw_pdf_boxes(b, ui, leaf, r, focused); };
    // Set only while a batch rename is open, since the lambda dereferences the dialog without a
    // test. `valid` is written only when a label is returned, so callers must not read it after
    // null.
    if (!services.rename_proposal && ui.batch_rename)
        services.rename_proposal = [&ui](std::uint32_t leaf_id, std::string_view path,
                                         bool& valid) -> const render::TextLabel* {
            const menus::BatchRenameDialog& d = *ui.batch_rename;
            if (d.leaf != leaf_id) return nullptr;
            const menus::BatchRenameRow* row = d.row_of(path);
            if (!row || !row->changed) return nullptr;
            valid = row->valid;
            return &row->label;
        };
    // Three answers: nothing for a leaf the dialog does not belong to, otherwise whether the
    // dialog has a row for the path.
    if (!services.batch_rename_holds && ui.batch_rename)
        services.batch_rename_holds = [&ui](std::uint32_t leaf_id, std::string_view path) -> std::optional<bool> {
            const menus::BatchRenameDialog& d = *ui.batch_rename;
            if (d.leaf != leaf_id) return std::nullopt;
            return d.row_of(path) != nullptr;
        };
    // The leaves read the pointer position through the pane_hover pointer in their arguments, so
    // it is refreshed before the first one is emitted.
    ui.pane_hover.cursor_x = static_cast<float>(ui.cursor_x);
    ui.pane_hover.cursor_y = static_cast<float>(ui.cursor_y);

    // 1. Pane frames and the leaves' content.
    for (const panes::LeafRect& r : layout.leaves) {
        panes::PaneLeaf* leaf = ui.panes.root.find_leaf(r.id);
        // The layout must come from the current pane tree; an id that is not in it means the two
        // have drifted apart.
        if (!leaf) ui::fatal("id from layout");
        b.push_clip_rect(0, ui::rect_scissor(r, W, H));
        // The border is the one-unit rim left between this rect and the one inset over it, whose
        // radius is smaller by the same unit.
        ui::push_rect(b.layer(0), r.x, r.y, r.w, r.h, c[20], 6);
        ui::push_rect(b.layer(0), r.x + 1, r.y + 1, r.w - 2, r.h - 2, c[19], 5);
        auto [jl, jr] = panes::strip_gap_joins(layout, r);
        panes::LeafEmitArgs args{&labels, &ui.pane_hover, &services, px, r.id == ui.panes.focused_leaf_id,
                                 ui::right_chrome_inset(r.x, r.y, r.w, W), ui::left_chrome_inset(r.x, r.y), jl, jr};
        panes::emit_pane_leaf(b, *leaf, r, args);
        b.pop_clip(0);
    }

    // 2. The views' scrollbars, each in a segment of its own.
    for (const panes::LeafRect& r : layout.leaves) {
        auto v = leaf_view(ui, r);
        if (!v) continue;
        const panes::ContentRect& content = v->content;
        auto sb = panes::list_scrollbar_layout(v->tab->list_scroll, v->tab->row_count(content.w), v->item_height,
                                               content.w, content.h, content.bottom_reserve, v->rows_top);
        if (!sb) continue;
        // The scrollbar layout is relative to the content area, so the leaf's origin and the
        // content offset are added to reach window coordinates.
        const float ox = r.x + content.x_off, oy = r.y + content.y_off;
        b.push_clip_rect(0, ui::rect_scissor(r, W, H));
        ui::PackedColor thumb = c[9];
        // The gesture is tested before the hover, so a thumb being dragged keeps its colour when
        // the pointer strays off it.
        if (ui.gesture.kind == 4 && ui.gesture.target == r.id)
            thumb = c[11];
        else if (ui.hovered_scrollbar == r.id)
            thumb = c[10];
        ui::push_rect(b.layer(0), ox + sb->track.x, oy + sb->track.y, sb->track.w, sb->track.h, c[8], sb->track.w / 2);
        ui::push_rect(b.layer(0), ox + sb->thumb.x, oy + sb->thumb.y, sb->thumb.w, sb->thumb.h, thumb, sb->thumb.w / 2);
        b.pop_clip(0);
    }

    // 3. The bottom bars, over every leaf's content.
    draw_bottom_bars(b, ui, layout, px);
    // The batch-rename bar above its pane's bottom bar.
    draw_batch_rename_bar_layer(b, ui, layout, px);

    // 4. Dividers and handles.
    if (!layout.dividers.empty()) draw_dividers(b.layer(0), ui, layout, c);

    // 5. The sidebar under its clip, and its seam to the panes.
    draw_sidebar_layer(b, ui, W, H, px);

    // 7-8. The navigation dropdowns over every leaf, unclipped: they may reach over a narrow leaf's
    // neighbours and the sidebar.
    for (const panes::LeafRect& r : layout.leaves) {
        // leaf_view supplies the metrics of the strip height laid out for this leaf, so the
        // dropdowns hang at the right height even when the tabs wrap into several rows.
        auto v = leaf_view(ui, r);
        if (!v || !(v->leaf->history_open || v->leaf->crumb_menu)) continue;
        panes::draw_nav_dropdowns(b.layer(1), *v->leaf, r.x, r.y, r.w, v->metrics, ui.labels.ellipsis, px, c,
                                  panes::dropdown_bounds(r.x, static_cast<float>(W)));
    }

    // The feedback of a gesture in progress.
    draw_gesture_feedback(b, ui, W, H, px);

    // 11. Window chrome.
    ui::ChromeDrawState chrome;
    chrome.hovered_caption = ui.hovered_caption_button;
    chrome.window_maximized = ui.window_maximized;
    chrome.menu = &ui.window_menu;
    chrome.sidebar_open = ui.sidebar.open;
    chrome.sidebar_toggle_hovered = ui.sidebar.hover.code == sidebar::HIT_TOGGLE;
    chrome.close_label = &ui.labels.close;
    chrome.size = px;
    ui::draw_window_chrome(b.layer(1), W, c, chrome);

    // The inline rename box over its row, under the palette.
    draw_rename_overlay(b, ui, layout, px);

    // 12-16. The palette and its overlays.
    draw_palette_layer(b, ui, static_cast<float>(W), static_cast<float>(H), px);
    // These menus go on layer 2, while the tooltip and toasts go on layer 3.
    menus::draw_context_menu(b, 2, ui.context_menu, static_cast<float>(W), static_cast<float>(H), c, px);
    panes::draw_drop_choice_menu(b, 2, ui.drop_choice, static_cast<float>(W), static_cast<float>(H), c, px);
    // The batch-rename row editor over its row.
    draw_batch_row_editor(b, ui, layout, px);

    // 17-18. Tooltip and toasts.
    ui::draw_tooltip(b.layer(3), ui.tooltip, W, H, c, px);
    ui::draw_toasts(b.layer(3), ui.toasts, W, H, c, px);

    return std::move(b).finish(store);
}

}  // namespace folvin::app
