/*
 * Turns the Palette's state into rectangles, icons and labels for one frame, without changing that
 * state. draw_palette_frame first draws backdrop, panel and the body of the open page, then the
 * overlays on the same layer, so that popups come last. Positions come from the geometry functions
 * without the slide of the open animation; the drawing code adds dy, and scales alpha by the
 * easing e. Hover is read as a kind number plus an index, and colours are positions in the theme's
 * table, so both have to agree with the code that sets them.
 */
#include "palette/draw.h"

#include <algorithm>
#include <cmath>

#include "palette/choices.h"
#include "palette/documents.h"
#include "palette/geometry.h"
#include "palette/theme_editor.h"
#include "settings/settings_values.h"
#include "settings/view_settings.h"
#include "ui/draw_primitives.h"
#include "ui/scrollbar.h"

namespace folvin::palette {

using settings::Rgba;
using ui::Rect;

namespace {

constexpr std::size_t kLayer = 2;

// Bundles what the helpers need for one drawing pass; it holds the layer and theme by reference,
// so it must not outlive the call that made it. rect, dot and label take final positions: the
// caller adds dy. draw_button below adds dy itself, so a rectangle that is already shifted would
// be moved twice.
struct Painter {
    ui::FrameLayer& layer;
    const settings::ThemeColors& theme;
    float e = 1;     // the open easing
    float dy = 0;    // the slide of the open animation
    std::uint16_t px = 14;

    Rgba col(std::size_t i, float f) const { return ui::scale_alpha(theme[i], f); }
    // f replaces the easing and isn't multiplied with it, so callers that want a fainter colour
    // pass a product such as 0.7f * pt.e; a plain 0.7f would not fade with the palette.
    void rect(float x, float y, float w, float h, std::size_t c, float radius, float f) const {
        ui::push_rect(layer, x, y, w, h, col(c, f), radius);
    }
    void rect(float x, float y, float w, float h, std::size_t c, float radius) const { rect(x, y, w, h, c, radius, e); }
    // A square whose radius is half its side, which makes a circle centred on the given point.
    void dot(float cx, float cy, float side, std::size_t c, float f) const {
        rect(cx - side / 2, cy - side / 2, side, side, c, side / 2, f);
    }
    void label(const TextLabel& l, float x, float baseline, std::size_t c, float f) const {
        render::draw_label(layer.glyphs, l, x, baseline, ui::unpack_rgba(col(c, f)), px);
    }
    void label(const TextLabel& l, float x, float baseline, std::size_t c) const { label(l, x, baseline, c, e); }
    // Places the label by its right edge: with right at 500 and a measured width of 60 it starts
    // at 440.
    void label_right(const TextLabel& l, float right, float baseline, std::size_t c) const {
        label(l, right - render::measure_label(l), baseline, c);
    }
    // Without an ellipsis the width is ignored and the whole label is drawn, so callers that must
    // not overflow have to measure first, as the theme editor does for its names.
    void clipped(const TextLabel& l, const TextLabel* ellipsis, float x, float w, float baseline, std::size_t c) const {
        if (ellipsis) {
            render::draw_label_clipped(layer.glyphs, l, *ellipsis, x, std::max(w, 0.0f), baseline,
                                       ui::unpack_rgba(col(c, e)), px);
        } else {
            label(l, x, baseline, c);
        }
    }
};

// The shared scrollbar pills: the track in colour 8, the thumb in its own colour.
void push_scrollbar(const Painter& pt, const Rect& track, float thumb_y, float thumb_h, std::size_t thumb_colour,
                    float alpha) {
    // The thumb takes its x and width from the track, so this helper fits vertical bars only. The
    // track is drawn at 60% of the thumb's alpha.
    ui::push_scrollbar(pt.layer.rects, track, pt.theme[8], 0.6f * alpha, Rect{track.x, thumb_y, track.w, thumb_h},
                       pt.theme[thumb_colour], alpha);
}

void draw_button(const Painter& pt, const Rect& r, const TextLabel& l, std::optional<std::size_t> fill,
                 std::size_t text, float radius, float factor, float alpha) {
    // No fill means a bare label. The baseline lies at factor times the height: with 0.68 and a
    // button 30 high it is 20.4 below the top.
    std::optional<Rgba> f;
    if (fill) f = pt.theme[*fill];
    draw_label_button(pt.layer, Rect{r.x, r.y + pt.dy, r.w, r.h}, l, f, pt.theme[text], radius, factor, alpha, pt.px);
}

// A back button of a page: the fill colour 1 only when hovered, text colour 3 (as the palette's
// buttons are drawn).
void draw_palette_button(const Painter& pt, const Rect& r, const TextLabel& l, bool hovered) {
    // The two sixes are the text's colour index and the corner radius, in that order.
    draw_button(pt, r, l, hovered ? std::optional<std::size_t>(1) : std::nullopt, 6, 6, 0.68f, pt.e);
}

void draw_header_corner_button(const Painter& pt, const Rect& panel, const TextLabel* glyph, bool hovered) {
    // The button owns the last 44 units of the panel's width; the hover plate is 38 wide and
    // starts 3 in, which leaves the same margin on both sides.
    const float ax = panel.x + panel.w - 44, y = panel.y + pt.dy;
    if (hovered) pt.rect(ax + 3, y + 8, 38, 36, 31, 6);
    if (glyph) {
        render::draw_label_centered(pt.layer.glyphs, *glyph, ax, 44, y + 32.24f, ui::unpack_rgba(pt.col(hovered ? 35 : 34, pt.e)),
                                    pt.px);
    }
}

void draw_separator(const Painter& pt, const Rect& panel) {
    pt.rect(panel.x + 1, panel.y + 52 + pt.dy, panel.w - 2, 1, 20, 0);
}

void draw_list_scrollbar(const Painter& pt, const Palette& p, float W, float H) {
    const auto sb = palette_scrollbar_rect(p, W, H);
    if (!sb) return;
    push_scrollbar(pt, Rect{sb->track_x, sb->track_y + pt.dy, sb->track_w, sb->track_h}, sb->thumb_y + pt.dy, sb->thumb_h,
                   p.scrollbar_drag == 1 ? 11 : 9, pt.e);
}

void draw_magnifier(const Painter& pt, float cx, float cy) {
    // The lens is a disc of 10 with a disc of 6.8 on top, which leaves a ring 1.6 thick. The inner
    // disc uses colour 42, the fill of the panel body, so the hole only looks open on that
    // background. The handle is three small squares along the diagonal.
    pt.dot(cx, cy, 10, 7, pt.e);
    pt.dot(cx, cy, 6.8f, 42, pt.e);
    for (float d : {4.2f, 5.9f, 7.6f}) pt.rect(cx + d, cy + d, 2.3f, 2.3f, 7, 0.6f);
}

void draw_header(const Painter& pt, const Palette& p, const Rect& panel, const PaletteDrawArgs& a) {
    const float cx = panel.x + 21, cy = panel.y + 26 + pt.dy;
    std::optional<std::uint32_t> folder_slot;
    // The folder icon needs path mode, an icon callback and a slot from it; if one of them is
    // missing, the magnifier is drawn instead.
    if (p.path_mode && a.icon_slot) folder_slot = a.icon_slot(files::IconKey::plain_folder());
    if (folder_slot) {
        render::IconItem icon;
        const auto tint = ui::unpack_rgba(pt.col(21, pt.e));
        std::copy(tint.begin(), tint.end(), icon.color);
        icon.slot = *folder_slot;
        icon.x = cx - 8;
        icon.y = cy - 8;
        icon.w = 16;
        icon.h = 16;
        pt.layer.push_icon(icon);
    } else {
        draw_magnifier(pt, cx, cy);
    }
    draw_separator(pt, panel);
    draw_header_corner_button(pt, panel, a.close_glyph, p.hover.kind == 0);
    // One text field serves several pages, so the placeholder tells what it stands for now: the
    // install folder, a font search or the normal query.
    const TextLabel* hint = &p.placeholder_label;
    if (p.install_page) hint = &p.install_page->folder_hint;
    else if (p.appearance_page && p.appearance_page->picker) hint = &p.appearance_page->picker_hint;
    ui::TextField::DrawArgs d;
    d.x = panel.x + 46;
    d.cy = panel.y + 26 + pt.dy;
    // 98 is the 46 before the text plus 52 at the right, which leaves the 44 wide corner button
    // and a gap of 8. In a very narrow panel the width stops at 0.
    d.w = std::max(panel.w - 98, 0.0f);
    d.text_color = pt.theme[41];
    d.placeholder_color = pt.theme[7];
    d.selection_color = pt.theme[2];
    d.placeholder = hint;
    d.ellipsis = a.ellipsis;
    d.size = pt.px;
    d.alpha = pt.e;
    d.show_caret = true;
    p.query.draw(pt.layer, pt.layer.glyphs, d);
}

// The row highlight of a list: selected (hovered too: colour 3), hovered (colour 1), else none.
void row_highlight(const Painter& pt, const Rect& panel, float top, float h, bool selected, bool hovered, float inset,
                   float radius) {
    // The caller's pitch, h and inset belong together: rows of 40 pass height 36 and inset 2,
    // which leaves 4 between two highlights.
    if (selected) pt.rect(panel.x + 8, top + inset, panel.w - 16, h, hovered ? 3 : 2, radius);
    else if (hovered) pt.rect(panel.x + 8, top + inset, panel.w - 16, h, 1, radius);
}

void draw_choice_value(const Painter& pt, const Palette& p, const TextLabel* value, const TextLabel* ellipsis,
                       std::optional<std::pair<float, float>> limit, float row_x, float row_w, float baseline) {
    // Laid out from the right: first the chevron, then the value ending 6 before it. A null value
    // leaves the chevron alone, as page and command rows need.
    const float R = row_x + row_w - 14;
    const float cw = render::measure_label(p.chevron_label);
    pt.label(p.chevron_label, R - cw, baseline, 7);
    if (!value) return;
    const float end = R - cw - 6;
    const float vw = render::measure_label(*value);
    if (limit) {
        // limit holds the leftmost x for the value and the least width it keeps. With end at 400,
        // a limit of 330 and 40, and a value 100 wide, 70 remain and it starts at 330. With the
        // limit at 380 only 20 would remain, so it takes 40 and starts at 360.
        const float w = std::min(vw, std::max(end - limit->first, limit->second));
        pt.clipped(*value, ellipsis, end - w, w, baseline, 41);
    } else {
        pt.label(*value, end - vw, baseline, 41);
    }
}

const TextLabel* value_label_of(const Palette& p, SettingKey key) {
    switch (key) {
        case SettingKey::language: return &p.language_value_label;
        case SettingKey::graphics: return &p.graphics_value_label;
        case SettingKey::theme: return &p.theme_value_label;
        case SettingKey::view_scope: return &p.view_scope_value_label;
        case SettingKey::tab_width: return &p.tab_width_value_label;
        case SettingKey::tab_overflow: return &p.tab_overflow_value_label;
        case SettingKey::new_tab_view: return &p.new_tab_view_value_label;
        case SettingKey::drag: return &p.drag_value_label;
        case SettingKey::ctrl_drag: return &p.ctrl_drag_value_label;
        default: return nullptr;
    }
}

void draw_slider_track(const Painter& pt, float x0, float cy, float tw, float fraction) {
    pt.rect(x0, cy - 2, tw, 4, 8, 2);
    // fraction is expected between 0 and 1, and callers clamp it; at 0 the filled part is left
    // out, so no empty rounded rectangle is pushed.
    const float L = fraction * tw;
    if (L > 0) pt.rect(x0, cy - 2, L, 4, 29, 2, 0.8f * pt.e);
}

void draw_ui_scale_row(const Painter& pt, const Palette& p, float W, float H) {
    const auto s = ui_scale_slider_rect(p, W, H);
    if (!s) return;
    const float cy = s->cy + pt.dy;
    // During a drag the knob follows the dragged value, while the setting still holds the old one.
    const float v = p.ui_scale_drag ? p.ui_scale_drag->value : settings::UI_SCALE.load();
    // The track covers scales 0.5 to 3.0, a span of 2.5: a scale of 1.0 sits at 0.2 of the track.
    // The preset marks below use the same formula, so 200% lands at 0.6.
    const float frac = std::clamp((v - 0.5f) / 2.5f, 0.0f, 1.0f);
    draw_slider_track(pt, s->track_x, cy, s->track_w, frac);
    for (float preset : {75.0f, 100.0f, 125.0f, 150.0f, 175.0f, 200.0f}) {
        const float t = std::clamp((preset / 100 - 0.5f) / 2.5f, 0.0f, 1.0f);
        pt.dot(s->track_x + s->track_w * t, cy, 3, 7, 0.7f * pt.e);
    }
    const bool knob_hot = p.ui_scale_drag || p.hover.kind == 9 || p.hover.kind == 10;
    pt.dot(s->track_x + frac * s->track_w, cy, 14, knob_hot ? 29 : 41, pt.e);
    // The step buttons go by the stored scale, not by the one being dragged. Minus is dimmed at
    // the lowest preset, 75, and plus at the highest, 200; a dimmed button also gets no hover
    // plate.
    const std::uint32_t preset = nearest_ui_scale_preset(settings::UI_SCALE.load());
    const bool minus_on = preset != 75, plus_on = preset != 200;
    const float top = s->row_top + pt.dy;
    for (int i = 0; i < 2; ++i) {
        const bool on = i == 0 ? minus_on : plus_on;
        const float bx = i == 0 ? s->minus_x : s->plus_x;
        if (on && p.hover.kind == (i == 0 ? 7 : 8)) pt.rect(bx + 2, top + (s->row_height - 22) / 2, 18, 22, 1, 5);
        const std::size_t c = on ? 6 : 7;
        // The signs are drawn as bars around bx + 11, the middle of the button: both get the
        // horizontal bar and only plus gets the vertical one.
        pt.rect(bx + 11 - 4.5f, cy - 0.75f, 9, 1.5f, c, 0.7f);
        if (i == 1) pt.rect(bx + 11 - 0.75f, cy - 4.5f, 1.5f, 9, c, 0.7f);
    }
    pt.label_right(p.ui_scale_value_label, s->right, cy + 5, 41);
}

void draw_icon_size_row(const Painter& pt, const Palette& p, float W, float H) {
    const IconSizeSlider s = icon_size_slider_rect(p, W, H);
    const float cy = s.cy + pt.dy;
    // Outside a drag the stored level is capped at 14, the end of the track, so level 7 puts the
    // knob in the middle.
    const float level = p.icon_size_drag ? *p.icon_size_drag
                                         : std::min<float>(settings::NEW_TAB_ICON_LEVEL.load(), 14.0f);
    const float frac = std::min(level / 14.0f, 1.0f);
    draw_slider_track(pt, s.track_x, cy, s.track_w, frac);
    for (std::uint8_t cls = 0; cls < 4; ++cls) {
        // The four marks show where each size class begins, so they follow the zoom table and need
        // not be evenly spaced.
        const float l = static_cast<float>(settings::first_zoom_of_size_class(cls));
        pt.dot(s.track_x + s.track_w * std::min(l / 14.0f, 1.0f), cy, 3, 7, 0.7f * pt.e);
    }
    const bool hot = p.icon_size_drag || p.hover.kind == 14 || p.hover.kind == 15;
    pt.dot(s.track_x + frac * s.track_w, cy, 14, hot ? 29 : 41, pt.e);
    pt.label_right(p.icon_size_value_label, s.right, cy + 5, 41);
}

void draw_main_list(const Painter& pt, const Palette& p, const Rect& panel, const PaletteDrawArgs& a) {
    const float W = a.width, H = a.height;
    const std::uint32_t n = p.visible_row_count(W, H);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t pos = p.scroll + i;
        // Rows start 60 below the panel top, under the 52 high header and a gap of 8, and repeat
        // every 40. i counts rows on screen; pos adds the scroll and is what selection and hover
        // refer to.
        const float T = panel.y + 60 + 40.0f * static_cast<float>(i) + pt.dy;
        const bool hovered = p.hover.kind == 1 && p.hover.index == pos;
        row_highlight(pt, panel, T, 36, pos == p.selection, hovered, 2, 7);
        const PaletteItem* item = p.filtered_item(pos);
        if (!item) continue;
        pt.clipped(item->label, a.ellipsis, panel.x + 22, panel.w - 44, T + 25.6f, 6);
        const float row_x = panel.x + 8, row_w = panel.w - 16;
        switch (row_kind(item->key)) {
            case RowKind::toggle: {
                const auto sw = palette_switch_rect(p, W, H, item->key);
                if (!sw) break;
                // k picks both the animated knob and the hover kind, 11 to 13. A toggle key that
                // is neither show_hidden nor zebra takes the third place, so another toggle would
                // need its own number.
                const int k = item->key == SettingKey::show_hidden ? 0 : item->key == SettingKey::zebra ? 1 : 2;
                const bool hot = p.hover.kind == 11 + k;
                draw_toggle_switch(pt.layer, Rect{sw->x, sw->y + pt.dy, sw->w, sw->h}, p.switch_knobs[k], hot, pt.e);
                break;
            }
            case RowKind::choice: {
                std::optional<std::pair<float, float>> limit;
                if (item->key == SettingKey::graphics) {
                    // An adapter name can be long, so its value starts no further left than 12
                    // after the row's own label, and keeps at least 40 even when that label leaves
                    // less.
                    limit = std::pair{panel.x + 22 + std::min(item->label.width, panel.w - 44) + 12, 40.0f};
                }
                draw_choice_value(pt, p, value_label_of(p, item->key), a.ellipsis, limit, row_x, row_w, T + 25.6f);
                break;
            }
            case RowKind::page:
            case RowKind::command: draw_choice_value(pt, p, nullptr, a.ellipsis, std::nullopt, row_x, row_w, T + 25.6f); break;
            case RowKind::slider:
                if (item->key == SettingKey::ui_scale) draw_ui_scale_row(pt, p, W, H);
                else draw_icon_size_row(pt, p, W, H);
                break;
        }
    }
}

void draw_path_rows(const Painter& pt, const Palette& p, const Rect& panel, const PaletteDrawArgs& a) {
    const std::uint32_t n = p.visible_row_count(a.width, a.height);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t pos = p.scroll + i;
        const float T = panel.y + 60 + 28.0f * static_cast<float>(i) + pt.dy;
        row_highlight(pt, panel, T, 24, pos == p.selection, p.hover.kind == 1 && p.hover.index == pos, 2, 7);
        // completion_order maps the row on screen to an entry in completions. Both lookups are
        // checked, so a row without an entry shows at most its highlight.
        if (pos >= p.completion_order.size() || p.completion_order[pos] >= p.completions.size()) continue;
        const PathCompletion& c = p.completions[p.completion_order[pos]];
        render::ItemLabelArgs args;
        args.x = panel.x + 8;
        args.y = T;
        args.row_height = 28;
        args.alpha = pt.e;
        if (a.icon_slot) args.icon_slot = a.icon_slot(c.icon);
        args.icon_tint = ui::unpack_rgba(pt.col(21, pt.e));
        args.name = &c.label;
        args.color = ui::unpack_rgba(pt.col(c.is_folder ? 5 : 6, pt.e));
        args.max_width = std::max(panel.w - 50, 0.0f);
        args.ellipsis = a.ellipsis;
        args.size = pt.px;
        render::draw_item_label(pt.layer.glyphs, pt.layer.icons, args);
    }
}

// ---- Sub-pages ----

void draw_page_head(const Painter& pt, const Rect& panel, const std::optional<Rect>& back, const TextLabel* back_label,
                    bool back_hot, const TextLabel& title, bool close_button, const PaletteDrawArgs& a, bool close_hot) {
    // The title begins at the panel's margin, or 10 after the back button when both its rectangle
    // and its label are there.
    float tx = panel.x + 14;
    if (back && back_label) {
        draw_palette_button(pt, *back, *back_label, back_hot);
        tx = back->x + back->w + 10;
    }
    pt.label(title, tx, panel.y + 32.24f + pt.dy, 6);
    draw_separator(pt, panel);
    if (close_button) draw_header_corner_button(pt, panel, a.close_glyph, close_hot);
}

void draw_keybind_page(const Painter& pt, const Palette& p, const Rect& panel, const PaletteDrawArgs& a) {
    const KeybindPage& k = *p.keybind_page;
    draw_page_head(pt, panel, keybind_back_button_rect(p, panel), &k.back, p.hover.kind == 24, k.title, true, a,
                   p.hover.kind == 0);
    const Rect reset = keybind_reset_button_rect(p, panel);
    draw_button(pt, reset, k.reset_all, p.hover.kind == 23 ? 3 : 1, 6, 6, 0.68f, pt.e);
    const std::uint32_t n = keybind_visible_rows(p, a.width, a.height);
    // The sum is made in size_t, so a large scroll can't wrap around in 32 bits and pass the
    // bound.
    for (std::uint32_t j = 0; j < n && std::size_t(k.scroll) + j < k.rows.size(); ++j) {
        const std::uint32_t row = k.scroll + j;
        const KeybindRow& r = k.rows[row];
        const float T = panel.y + 60 + 34.0f * static_cast<float>(j) + pt.dy;
        row_highlight(pt, panel, T, 30, row == k.selection, p.hover.kind == 22 && p.hover.index == row, 2, 7);
        const float right = panel.x + panel.w - 22;
        // While a new chord is awaited, the selected row shows the prompt in its place. The name's
        // room is taken from whichever text is shown: in a panel 480 wide at x 0, a chord 80 wide
        // leaves the name 458 - 80 - 10 - 22 = 346.
        const bool capturing = k.capture && row == k.selection;
        const TextLabel& chord = capturing ? k.prompt : r.chord;
        const float cw = render::measure_label(chord);
        pt.label(chord, right - cw, T + 21.76f, capturing ? 29 : (r.bound ? 41 : 7));
        pt.clipped(r.name, a.ellipsis, panel.x + 22, right - cw - 10 - (panel.x + 22), T + 21.76f, 6);
    }
    draw_list_scrollbar(pt, p, a.width, a.height);
}

void draw_font_picker(const Painter& pt, const Palette& p, const Rect& panel, const PaletteDrawArgs& a) {
    const FontPicker& f = *p.appearance_page->picker;
    const std::uint32_t n = font_picker_visible_rows(p, a.width, a.height);
    const auto configured = settings::configured_font_family();
    for (std::uint32_t i = 0; i < n && std::size_t(f.scroll) + i < f.filtered.size(); ++i) {
        const std::uint32_t pos = f.scroll + i;
        // Two steps lead to a font: pos is the place in the filtered list, entry the index into
        // families and labels. Selection and hover use pos, while the dot for the configured font
        // compares the family's name.
        const std::uint32_t entry = f.filtered[pos];
        const float T = panel.y + 60 + 28.0f * static_cast<float>(i) + pt.dy;
        row_highlight(pt, panel, T, 26, pos == f.selection, p.hover.kind == 21 && p.hover.index == pos, 1, 6);
        if (entry >= f.families.size()) continue;
        if (f.families[entry] == configured) pt.rect(panel.x + 18, T + 11, 6, 6, 29, 3);
        // A family may have no shaped label; its row then appears with highlight and dot but
        // without text.
        if (entry < f.labels.size() && f.labels[entry]) {
            pt.clipped(*f.labels[entry], a.ellipsis, panel.x + 32, panel.w - 54, T + 19.04f, pos == f.selection ? 6 : 46);
        }
    }
    draw_list_scrollbar(pt, p, a.width, a.height);
}

void draw_appearance_page(const Painter& pt, const Palette& p, const Rect& panel, const PaletteDrawArgs& a) {
    const AppearancePage& ap = *p.appearance_page;
    draw_page_head(pt, panel, appearance_back_button_rect(p, panel), &ap.back, p.hover.kind == 20, ap.title, true, a,
                   p.hover.kind == 0);
    // The limits of the three sliders by kind: font size, spacing, roundness. A font size of 14
    // lies at (14 - 10) / (20 - 10) = 0.4 of its track. They have to match the range a drag
    // writes, or the knob would leave the pointer.
    static constexpr float lo[3] = {10, 0.75f, 0}, hi[3] = {20, 1.5f, 1};
    for (std::uint32_t i = 0; i < 5; ++i) {
        const float T = panel.y + 60 + 40.0f * static_cast<float>(i) + pt.dy;
        const bool hovered = p.hover.kind == 16 && p.hover.index == i;
        const bool focused = ap.focused == i;
        if (hovered || focused) {
            pt.rect(panel.x + 8, T + 2, panel.w - 16, 36, hovered ? (focused ? 3 : 1) : 2, 7);
        }
        pt.label(ap.rows[i], panel.x + 22, T + 24.8f, 6);
        if (i == 0) {
            // Here the least width is 0, so a font name may shrink to nothing rather than run into
            // the row's label.
            draw_choice_value(pt, p, &ap.values[0], a.ellipsis, std::pair{panel.x + 22 + 96, 0.0f}, panel.x + 8,
                              panel.w - 16, T + 24.8f);
        } else if (i <= 3) {
            // Rows 1 to 3 are the sliders, so the kind is one less than the row; values[i] further
            // down still uses the row number.
            const auto kind = static_cast<std::uint8_t>(i - 1);
            const Rect track = appearance_slider_rect(panel, kind, ap);
            const bool dragged = ap.drag_kind == kind;
            const float setting = kind == 0 ? settings::FONT_SIZE.load()
                                 : kind == 1 ? settings::SPACING.load()
                                             : settings::ROUNDNESS.load();
            const float v = dragged ? ap.drag_value : setting;
            const float frac = std::clamp((v - lo[kind]) / (hi[kind] - lo[kind]), 0.0f, 1.0f);
            // The track's rectangle gives its top edge and the slider is drawn around its centre,
            // hence 2, half of the 4 high track.
            const float cy = track.y + 2 + pt.dy;
            draw_slider_track(pt, track.x, cy, track.w, frac);
            const bool hot = dragged || (p.hover.kind == 17 && p.hover.sub == kind);
            pt.dot(track.x + frac * track.w, cy, 14, hot ? 29 : 41, pt.e);
            pt.label_right(ap.values[i], panel.x + panel.w - 22, T + 24.8f, 41);
        } else {
            const Rect sw = animations_switch_rect(panel);
            draw_toggle_switch(pt.layer, Rect{sw.x, sw.y + pt.dy, sw.w, sw.h}, ap.animations_knob, p.hover.kind == 18, pt.e);
        }
    }
    draw_button(pt, appearance_reset_button_rect(p, panel), ap.reset, p.hover.kind == 19 ? 3 : 1, 6, 6, 0.68f, pt.e);
}

void draw_install_page(const Painter& pt, const Palette& p, const Rect& panel) {
    const InstallPage& ip = *p.install_page;
    const float C = panel.y + 96 + pt.dy, X = panel.x + 22;
    draw_palette_button(pt, install_back_button_rect(p, panel), ip.back, p.hover.kind == 45);
    pt.label(ip.version_line, X, C + 18, 6);
    const bool default_folder = p.query.text == default_install_folder_text();
    pt.label(ip.status_line, X, C + 40, ip.installed_version && default_folder ? 29 : 7);
    // While a request runs, the parts that refuse clicks are drawn at 40% of the normal alpha.
    const float dim = ip.working_flag ? 0.4f * pt.e : pt.e;
    const Rect ib = install_button_rect(p, panel);
    if (ip.working_flag) {
        pt.rect(ib.x, ib.y + pt.dy, ib.w, ib.h, 8, 7);
        // The sine swings the label's strength between 0.55 and 1.0 of the easing, so the button
        // pulses for as long as phase advances.
        const float alpha = pt.e * (0.55f + 0.45f * (0.5f + 0.5f * std::sin(ip.phase)));
        draw_label_button(pt.layer, Rect{ib.x, ib.y + pt.dy, ib.w, ib.h}, ip.working, std::nullopt, pt.theme[6], 7, 0.66f,
                          alpha, pt.px);
    } else if (!default_folder) {
        draw_button(pt, ib, ip.install_button, p.hover.kind == 43 ? 3 : 29, 6, 7, 0.66f, pt.e);
    } else if (p.hover.kind == 43) {
        draw_button(pt, ib, ip.install_button, 1, 6, 7, 0.66f, pt.e);
    } else {
        draw_button(pt, ib, ip.install_button, std::nullopt, 7, 7, 0.66f, pt.e);
    }
    if (const auto ub = uninstall_button_rect(p, panel)) {
        // 22 is the text's colour index. The hover fill is held back while the page works, since
        // start_uninstall ignores the click then.
        draw_button(pt, *ub, ip.uninstall, p.hover.kind == 44 && !ip.working_flag ? std::optional<std::size_t>(1) : std::nullopt,
                    22, 7, 0.66f, dim);
    }
    pt.rect(X, C + 102, panel.w - 44, 1, 20, 0);
    pt.label(ip.title, X, C + 124, 7, dim);
    for (std::uint32_t k = 0; k < 4; ++k) {
        const float top = C + 136 + 34.0f * static_cast<float>(k);
        pt.label(ip.options[k], X, top + 21.76f, 6, dim);
        const Rect sw = install_option_switch_rect(panel, k);
        const Rect r{sw.x, sw.y + pt.dy, sw.w, sw.h};
        // A pending switch shows neither on nor off: its knob travels between both ends with the
        // sine. For a switch 36 by 20 the knob is 16 wide and moves 16, from 2 after the left edge
        // to 2 before the right one.
        if (ip.pending[k]) {
            pt.rect(r.x, r.y, r.w, r.h, 8, r.h / 2, 0.7f * pt.e);
            const float ph = 0.5f + 0.5f * std::sin(ip.phase);
            const float side = r.h - 4;
            pt.rect(r.x + 2 + (r.w - 4 - side) * ph, r.y + 2, side, side, 29, side / 2, pt.e * (0.6f + 0.4f * ph));
        } else {
            draw_toggle_switch(pt.layer, r, ip.knobs[k], p.hover.kind == 42 && p.hover.index == k && !ip.working_flag, dim);
        }
    }
}

void draw_document_page(const Painter& pt, const Palette& p, const Rect& panel, const PaletteDrawArgs& a) {
    const DocumentPage& d = *p.document_page;
    // The close button is left out on first run, in line with close_document_page, which refuses
    // to close the page then.
    draw_page_head(pt, panel, document_back_button_rect(p, panel), &d.back, p.hover.kind == 46, d.title, !d.first_run, a,
                   p.hover.kind == 0);
    const std::uint32_t n = document_visible_rows(p, a.width, a.height);
    float y = panel.y + 60 + pt.dy;
    // Indexed by the line's kind: title, heading, body. The fourth colour catches higher kinds, so
    // the lookup stays inside the table.
    static constexpr std::size_t kColours[4] = {29, 6, 41, 7};
    for (std::uint32_t i = 0; i < n && std::size_t(d.scroll) + i < d.lines.size(); ++i) {
        const DocumentLine& l = d.lines[d.scroll + i];
        if (l.blank) {
            y += 10;
            continue;
        }
        pt.label(l.label, panel.x + 22, y + 15.84f, kColours[std::min<std::uint8_t>(l.kind, 3)]);
        y += 22;
    }
    if (d.first_run) {
        const float bar = panel.y + panel.h - 54 + pt.dy;
        pt.rect(panel.x + 1, bar, panel.w - 2, 1, 20, 0);
        // The hint ends before the Quit button (narrow windows cut it with an ellipsis).
        const auto quit = document_quit_button_rect(p, panel);
        const float hint_right = quit ? quit->x - 10 : panel.x + panel.w - 22;
        pt.clipped(d.read_to_end ? d.hint : d.scroll_hint, a.ellipsis, panel.x + 22, hint_right - (panel.x + 22),
                   bar + 33.48f, 7);
        if (const auto q = quit) {
            draw_button(pt, *q, d.quit, p.hover.kind == 48 ? std::optional<std::size_t>(1) : std::nullopt, 41, 7, 0.66f,
                        pt.e);
        }
        if (const auto acc = document_accept_button_rect(p, panel)) {
            // Until the end has been reached, the button is drawn muted and hovering it explains
            // why in a bubble, with the same text as the hint at the left.
            if (d.read_to_end) {
                draw_button(pt, *acc, d.accept, p.hover.kind == 47 ? 3 : 29, 6, 7, 0.66f, pt.e);
            } else {
                draw_button(pt, *acc, d.accept, 1, 7, 7, 0.66f, pt.e);
                if (p.hover.kind == 47) {
                    const float tw = render::measure_label(d.scroll_hint) + 20;
                    // The bubble ends flush with the button's right edge but starts at least 8
                    // inside the panel: with that edge at 440 and a width of 300 it starts at 140.
                    const float bx = std::max(acc->x + acc->w - tw, panel.x + 8);
                    // The bubble is 26 high, so 34 above the button's top leaves a gap of 8.
                    const float by = acc->y - 34 + pt.dy;
                    pt.rect(bx, by, tw, 26, 20, 6);
                    pt.rect(bx + 1, by + 1, tw - 2, 24, 42, 5);
                    pt.label(d.scroll_hint, bx + 10, by + 17.68f, 6);
                }
            }
        }
    }
    draw_list_scrollbar(pt, p, a.width, a.height);
}

void draw_theme_editor_head(const Painter& pt, const Palette& p, const Rect& panel) {
    const ThemeEditor& te = *p.theme_editor;
    const ThemeEditorLayout l = theme_editor_layout(p, panel);
    draw_palette_button(pt, l.back, te.back, p.hover.kind == 41);
    // The baseline uses the factor of the back button's own label, 0.68 of its height, so title
    // and button text stand on one line.
    pt.label(te.title, l.back.x + l.back.w + 12, l.back.y + 0.68f * l.back.h + pt.dy, 7);
}

// The list of a choice popup or of the base-theme picker: frame and body, the highlighted row, a dot
// on the current row and the labels.
void draw_popup_list(const Painter& pt, const Rect& r, std::span<const TextLabel> labels, std::size_t count,
                     std::uint32_t highlight, std::optional<std::uint32_t> current, bool accent) {
    const float y = r.y + pt.dy;
    pt.rect(r.x, y, r.w, r.h, 20, 8);
    pt.rect(r.x + 1, y + 1, r.w - 2, r.h - 2, 42, 7);
    // Both bounds are needed: the Graphics list may have fewer options than labels, and count
    // alone would not protect the label lookup.
    for (std::uint32_t i = 0; i < count && i < labels.size(); ++i) {
        const float t = y + 4 + 32.0f * static_cast<float>(i);
        if (i == highlight) pt.rect(r.x + 4, t + 2, r.w - 8, 28, 2, 5);
        // An empty current equals no index, so no dot is drawn then.
        const bool is_current = current == i;
        if (is_current) pt.rect(r.x + 14, t + 13, 6, 6, 29, 3);
        // The highlight's text colour wins over the accent, so a current row that is also
        // highlighted is told by its dot.
        const std::size_t colour = i == highlight ? 6 : is_current && accent ? 29 : 46;
        pt.label(labels[i], r.x + 26, t + 20.8f, colour);
    }
}

// A bubble over the New Tab Icon Size slider with a folder glyph at the size it selects.
void draw_icon_size_preview(const Painter& pt, const Palette& p, float W, float H) {
    if (!(p.icon_size_drag || p.hover.kind == 14 || p.hover.kind == 15) || p.path_mode) return;
    const auto pos = p.find_key_row(SettingKey::icon_size);
    if (!pos || !p.visible_row(*pos, W, H)) return;
    const IconSizeSlider sl = icon_size_slider_rect(p, W, H);
    // Clamped before it indexes the size table, since both the stored level and the dragged one
    // come from outside this function.
    const int level = std::clamp<int>(p.icon_size_drag ? *p.icon_size_drag : settings::NEW_TAB_ICON_LEVEL.load(), 0, 14);
    const float s = settings::ICON_ZOOM_SIZES[static_cast<std::size_t>(level)];
    const float lw = render::measure_label(p.icon_size_value_label);
    // The bubble fits the wider of folder and label: a folder of 64 over a label 40 wide gives 100
    // by 130.
    const float bw = std::max(s, lw) + 36, bh = s + 66;
    const float f = std::clamp(static_cast<float>(level) / 14.0f, 0.0f, 1.0f);
    // Centred over the knob, then kept 8 from the window's edges. The inner max matters in a
    // narrow window, where the upper bound would otherwise fall below the lower one, which clamp
    // doesn't allow.
    const float x = std::clamp(f * sl.track_w + sl.track_x - bw / 2, 8.0f, std::max(W - bw - 8, 8.0f));
    float y = sl.row_top - 10 - bh;
    // With no room above the row, the bubble goes below it. At row_top 60 and height 130 the first
    // try gives -80, so it moves under the row, limited by the window's bottom and never above 8.
    if (y < 8) y = std::max(std::min(sl.row_top + sl.row_height + 10, H - bh - 8), 8.0f);
    pt.rect(x, y, bw, bh, 20, 10);
    pt.rect(x + 1, y + 1, bw - 2, bh - 2, 42, 9);
    const float ix = x + (bw - s) / 2, iy = y + 18;
    const float b = 0.76f * s, t = iy + (s - b) / 2, tab = 0.3f * b;
    const float r = std::clamp(0.09f * s, 2.0f, 12.0f);
    // The tab reaches r below its own height so that the body, pushed next and starting halfway
    // down the tab, hides its lower rounded corners. It is the folder colour darkened to 0.82.
    ui::push_rect(pt.layer, ix, t, 0.42f * s, tab + r, ui::scale_alpha(settings::scale_rgb(pt.theme[5], 0.82f), pt.e), 0.7f * r);
    pt.rect(ix, t + tab / 2, s, b - tab / 2, 5, r);
    pt.label(p.icon_size_value_label, x + (bw - lw) / 2, iy + s + 10 + 14.4f, 41);
}

}  // namespace

// Takes final coordinates and a finished alpha, with no slide added. The alpha scales fill and
// text alike, so a button fades as one piece.
void draw_label_button(ui::FrameLayer& layer, const Rect& r, const TextLabel& label, std::optional<Rgba> fill, Rgba text,
                       float radius, float factor, float alpha, std::uint16_t size) {
    if (fill) ui::push_rect(layer, r.x, r.y, r.w, r.h, ui::scale_alpha(*fill, alpha), radius);
    render::draw_label_centered(layer.glyphs, label, r.x, r.w, r.y + factor * r.h, ui::unpack_rgba(ui::scale_alpha(text, alpha)),
                                size);
}

void draw_toggle_switch(ui::FrameLayer& layer, const Rect& r, float knob, bool white_knob, float alpha) {
    const settings::ThemeColors& theme = settings::current_theme_colors();
    ui::push_rect(layer, r.x, r.y, r.w, r.h, ui::scale_alpha(theme[8], alpha), r.h / 2);
    const float t = std::clamp(knob, 0.0f, 1.0f);
    // The on colour is laid over the off track with strength t, so the track blends along with the
    // moving knob and has no sudden change halfway.
    if (t > 0.001f) ui::push_rect(layer, r.x, r.y, r.w, r.h, ui::scale_alpha(theme[29], alpha * t), r.h / 2);
    const float d = r.h - 4;
    // The knob keeps 2 from each edge: for a switch 36 by 20 at half way it is 16 wide and starts
    // 0.5 * 16 + 2 = 10 from the left.
    const float kx = t * (r.w - 4 - d) + r.x + 2;
    const Rgba kc = white_knob ? settings::rgba(255, 255, 255) : theme[41];
    ui::push_rect(layer, kx, r.y + 2, d, d, ui::scale_alpha(kc, alpha), d / 2);
}

void draw_palette(ui::FrameLayer& layer, const Palette& p, const PaletteDrawArgs& a) {
    if (p.open_factor <= 0.001f) return;
    const float e = ui::fade_alpha(p.open_factor);
    // The palette slides down into place while it fades in: dy is -12 at e 0, -6 at e 0.5 and 0
    // when fully open.
    const Painter pt{layer, settings::current_theme_colors(), e, -12.0f * (1.0f - e), a.font_px};
    // The backdrop covers the window and only fades; it isn't shifted by dy, or a strip at the
    // bottom would stay uncovered.
    ui::push_rect(layer, 0, 0, a.width, a.height, ui::scale_alpha(settings::rgba(0, 0, 0, 0x8C), e), 0);
    const Rect panel = palette_panel_rect(p, a.width, a.height);
    // The border is a rectangle in colour 20 with the body one unit smaller on each side laid over
    // it, hence also the smaller radius.
    pt.rect(panel.x, panel.y + pt.dy, panel.w, panel.h, 20, 12);
    pt.rect(panel.x + 1, panel.y + 1 + pt.dy, panel.w - 2, panel.h - 2, 42, 11);
    // The order of these checks decides what shows when several pages are set. The first three
    // have a title bar of their own and return before the header; the font picker comes after it
    // because it needs the text field.
    if (p.keybind_page) return draw_keybind_page(pt, p, panel, a);
    if (p.document_page) return draw_document_page(pt, p, panel, a);
    if (p.appearance_page && !p.appearance_page->picker) return draw_appearance_page(pt, p, panel, a);
    draw_header(pt, p, panel, a);
    if (p.appearance_page) return draw_font_picker(pt, p, panel, a);
    if (p.install_page) return draw_install_page(pt, p, panel);
    // Only the heading is drawn here; the editor's body follows in draw_palette_overlays, which
    // has the FrameBuilder needed for clipping.
    if (p.theme_editor) return draw_theme_editor_head(pt, p, panel);
    if (p.path_mode) draw_path_rows(pt, p, panel, a);
    else draw_main_list(pt, p, panel, a);
    draw_list_scrollbar(pt, p, a.width, a.height);
}

void draw_palette_overlays(ui::FrameBuilder& b, const Palette& p, const PaletteDrawArgs& a) {
    // Called ahead of the check for a closed palette: the editor tests the open factor itself and
    // keeps its clips in pairs either way.
    if (p.theme_editor) draw_theme_editor(b, p, a.width, a.height, a.font_px, p.chevron_label, a.ellipsis);
    if (p.open_factor <= 0.001f) return;
    const float e = ui::fade_alpha(p.open_factor);
    ui::FrameLayer& layer = b.layer(kLayer);
    const Painter pt{layer, settings::current_theme_colors(), e, -12.0f * (1.0f - e), a.font_px};
    const render::ClipRect window{0, 0, static_cast<std::uint32_t>(a.width), static_cast<std::uint32_t>(a.height)};
    if (p.choice_kind != kNoChoice && p.main_list_active()) {
        // The clip is the entire window, so a list taller than the panel isn't cut at the panel's
        // edge.
        b.push_clip_rect(kLayer, window);
        const Rect panel = palette_panel_rect(p, a.width, a.height);
        const ChoiceSpec spec = choice_spec(p.choice_kind);
        draw_popup_list(pt, choice_popup_rect(p, p.choice_kind, panel, a.height), choice_labels(p, p.choice_kind),
                        choice_option_count(p, p.choice_kind), p.choice_highlight, choice_current(p, p.choice_kind),
                        spec.accent);
        b.pop_clip(kLayer);
    }
    if (p.theme_editor && p.base_theme_picker_open) {
        b.push_clip_rect(kLayer, window);
        const auto active = settings::preset_from_index(settings::THEME_INDEX.load());
        std::optional<std::uint32_t> current;
        // The list offers the seven presets without custom, so an active custom theme leaves no
        // row marked. theme_options must hold at least seven labels for the span below.
        if (active != settings::ThemePreset::custom) current = static_cast<std::uint32_t>(active);
        draw_popup_list(pt, base_theme_popup_rect(p, a.width, a.height),
                        std::span<const TextLabel>(p.theme_options.data(), 7), 7, p.base_theme_highlight, current, false);
        b.pop_clip(kLayer);
    }
    if (p.main_list_active() && (p.icon_size_drag || p.hover.kind == 14 || p.hover.kind == 15)) {
        b.push_clip_rect(kLayer, window);
        // A second painter with the same fade but no slide, so the bubble stays where the slider's
        // geometry puts it.
        const Painter still{layer, pt.theme, e, 0, a.font_px};
        draw_icon_size_preview(still, p, a.width, a.height);
        b.pop_clip(kLayer);
    }
}

void draw_palette_frame(ui::FrameBuilder& b, const Palette& p, const PaletteDrawArgs& args) {
    // The order matters: both write to the same layer, and the overlays have to come after the
    // panel they cover.
    draw_palette(b.layer(kLayer), p, args);
    draw_palette_overlays(b, p, args);
}

void draw_theme_editor(ui::FrameBuilder& b, const Palette& p, float W, float H, std::uint16_t font_px,
                       const TextLabel& chevron, const TextLabel* ellipsis) {
    if (!p.theme_editor) return;
    const ThemeEditor& te = *p.theme_editor;
    const float v = p.open_factor;
    const float a = ui::fade_alpha(std::clamp(v, 0.0f, 1.0f));
    const float dy = -12.0f * (1.0f - a);
    const Rect panel = palette_panel_rect(p, W, H);
    const ThemeEditorLayout L = theme_editor_layout(p, panel);
    ui::FrameLayer& layer = b.layer(kLayer);
    const Painter pt{layer, settings::current_theme_colors(), a, dy, font_px};
    // The content can scroll in both directions, so it is cut to the viewport, which slides with
    // the panel. The push stands outside the visibility check and so does its pop, which keeps
    // them paired when nothing is drawn.
    b.push_clip(kLayer, L.viewport.x, L.viewport.y + dy, L.viewport.w, L.viewport.h);
    if (v > 0.001f) {
        const float cx = L.origin_x, cy = L.origin_y + dy, lw = L.list_w, rh = L.row_h;
        for (std::uint32_t i = 0; i < kThemeRows; ++i) {
            const float t = cy + static_cast<float>(i) * rh;
            const bool hot = p.hover.kind == 30 && p.hover.index == i;
            if (i == te.selected) pt.rect(cx, t + 1, lw, rh - 2, hot ? 3 : 2, 6);
            else if (hot) pt.rect(cx, t + 1, lw, rh - 2, 1, 6);
            // The frame is 16 wide and begins one unit before the 14 wide swatch drawn next, which
            // leaves a border of one.
            pt.rect(cx + 7, t + (rh - 14) / 2 - 1, 16, 16, 20, 4);
            ui::push_rect(layer, cx + 8, t + (rh - 14) / 2, 14, 14, ui::scale_alpha(theme_token_colour(i), a), 3);
            const float hex_x = cx + lw - 8 - render::measure_label(te.colour_texts[i]);
            // The name gets what the colour text at the right leaves, less a gap of 8, and never
            // less than 0.
            const float name_room = std::max(hex_x - 8 - (cx + 30), 0.0f);
            // Without an ellipsis the name would be drawn in full over the colour text, so it is
            // left out when it doesn't fit.
            if (ellipsis || render::measure_label(te.names[i]) <= name_room)
                pt.clipped(te.names[i], ellipsis, cx + 30, name_room, t + 0.66f * rh, 6);
            pt.label(te.colour_texts[i], hex_x, t + 0.66f * rh, 7);
        }
        const Rect& sq = L.square;
        for (int j = 0; j < 18; ++j) {
            for (int k = 0; k < 18; ++k) {
                // Each of the 18 by 18 cells takes the colour of its middle. Saturation grows to
                // the right and value falls downwards, so the top left cell has saturation 0.028
                // and value 0.972.
                const Rgba c = settings::hsv_to_rgba(te.hue, (k + 0.5f) / 18.0f, 1.0f - (j + 0.5f) / 18.0f);
                // Cells are 0.6 larger than their spacing, so neighbours overlap and no gap shows
                // between them.
                ui::push_rect(layer, sq.x + k * sq.w / 18, sq.y + dy + j * sq.h / 18, sq.w / 18 + 0.6f, sq.h / 18 + 0.6f,
                              ui::scale_alpha(settings::with_alpha(c, 255), a), 0);
            }
        }
        // The inverse of the mapping above: the value is turned round because the bright end is at
        // the top. The marker is white with a dark core, to stand out on light and dark colours.
        const float mx = sq.x + sq.w * te.saturation, my = sq.y + dy + sq.h * (1 - te.value);
        ui::push_rect(layer, mx - 4, my - 4, 8, 8, ui::scale_alpha(settings::rgba(255, 255, 255), a), 4);
        ui::push_rect(layer, mx - 2, my - 2, 4, 4, ui::scale_alpha(settings::rgba(16, 16, 16), a), 2);
        const Rect& hb = L.hue;
        for (int j = 0; j < 30; ++j) {
            // Thirty bands of 12 degrees, each in the colour of its middle: the first is 6, the
            // last 354.
            const Rgba c = settings::hsv_to_rgba(360.0f * (j + 0.5f) / 30.0f, 1, 1);
            ui::push_rect(layer, hb.x, hb.y + dy + j * hb.h / 30, hb.w, hb.h / 30 + 0.6f,
                          ui::scale_alpha(settings::with_alpha(c, 255), a), 0);
        }
        // The line is 3 high and raised by 1.5 so that its middle lies on the hue: 180 is exactly
        // half way down. It sticks out 2 on each side of the strip.
        ui::push_rect(layer, hb.x - 2, hb.y + dy + hb.h * te.hue / 360.0f - 1.5f, hb.w + 4, 3,
                      ui::scale_alpha(settings::rgba(255, 255, 255), a), 1.5f);
        const settings::ThemeColors& theme = pt.theme;
        // dy is handed over as an argument, so the swatch positions go in unshifted.
        ui::push_framed_swatch(dy, theme, a, layer, L.start_swatch.x, L.start_swatch.y, L.start_swatch.w, L.start_swatch.h,
                               te.start_colour);
        ui::push_framed_swatch(dy, theme, a, layer, L.new_swatch.x, L.new_swatch.y, L.new_swatch.w, L.new_swatch.h,
                               te.colour());
        draw_button(pt, L.apply, te.apply, p.hover.kind == 33 ? 3 : 29, 6, 7, 0.66f, a);
        draw_button(pt, L.cancel, te.cancel, p.hover.kind == 34 ? 3 : 1, 6, 7, 0.66f, a);
        // Unlike the two buttons above, these controls are made of plain rects and labels, so dy
        // is added here once for all their parts.
        const Rect lb{L.light_base.x, L.light_base.y + dy, L.light_base.w, L.light_base.h};
        if (p.hover.kind == 35) pt.rect(lb.x, lb.y, lb.w, lb.h, 1, 6);
        pt.rect(lb.x + 6, lb.y + lb.h / 2 - 5, 10, 10, settings::custom_theme_settings().is_light ? 29 : 7, 5);
        pt.label(te.light_base, lb.x + 22, lb.y + 0.68f * lb.h, 6);
        const Rect rs{L.reset.x, L.reset.y + dy, L.reset.w, L.reset.h};
        // The reset control stays lit while its list is open, which ties the popup to it even when
        // the pointer has moved away.
        if (p.hover.kind == 36 || p.base_theme_picker_open) pt.rect(rs.x, rs.y, rs.w, rs.h, 1, 6);
        pt.label(te.reset, rs.x + 6, rs.y + 0.68f * rs.h, 29);
        pt.label(chevron, rs.x + rs.w - render::measure_label(chevron) - 6, rs.y + 0.68f * rs.h, 29);
    }
    b.pop_clip(kLayer);
    // The scrollbars get a new clip of the window's size, since the viewport's clip is meant for
    // the scrolled content alone.
    b.push_clip_rect(kLayer, render::ClipRect{0, 0, static_cast<std::uint32_t>(W), static_cast<std::uint32_t>(H)});
    if (v > 0.001f) {
        if (L.vbar) {
            // The bar being dragged takes colour 11, the other one 9 during that drag, and both 13
            // when neither is dragged.
            const std::size_t c = te.scroll_axis == 0 ? 11 : te.scroll_axis == 1 ? 9 : 13;
            push_scrollbar(pt, Rect{L.vtrack.x, L.vtrack.y + dy, L.vtrack.w, L.vtrack.h}, L.vthumb_y + dy, L.vthumb_h, c, a);
        }
        if (L.hbar) {
            const std::size_t c = te.scroll_axis == 1 ? 11 : te.scroll_axis == 0 ? 9 : 13;
            const Rect tr{L.htrack.x, L.htrack.y + dy, L.htrack.w, L.htrack.h};
            // Drawn by hand because push_scrollbar gives the thumb the track's x and width, while
            // this thumb needs its own. Only the y carries the slide.
            pt.rect(tr.x, tr.y, tr.w, tr.h, 8, tr.h / 2, 0.6f * a);
            pt.rect(L.hthumb_x, tr.y, L.hthumb_w, tr.h, c, tr.h / 2, a);
        }
    }
    b.pop_clip(kLayer);
}

}  // namespace folvin::palette
