/*
 * Turns the palette's state and the window size into rectangles, worked out afresh at each call,
 * with nothing stored. The panel comes first and the other shapes are mainly offsets from its
 * edges; callers pass either the window size, from which the panel is found inside, or a panel
 * that must come from palette_panel_rect for the same state. Controls in the main list also depend
 * on where filtering and scrolling have put their row, so some can be absent. input.cpp repeats
 * some of these numbers, and the two must change together.
 */
#include "palette/geometry.h"

#include <algorithm>
#include <cmath>

#include "palette/choices.h"

namespace folvin::palette {

namespace {

// The list begins 8 below the header, hence 60. Some functions below write the sum kHeader + 8 and
// others use kListTop, so changing one constant alone would pull sliders, switches and popups
// apart.
constexpr float kHeader = 52;
constexpr float kListTop = 60;

float row_height_of(const Palette& p) { return p.path_mode ? 28.0f : 40.0f; }

// The screen row of a key's row when it is in view.
std::optional<std::uint32_t> screen_row_of(const Palette& p, SettingKey key, float width, float height) {
    // Two steps that can each fail: the filter may have dropped the key, and a row that passed the
    // filter may be scrolled out of view.
    const auto pos = p.find_key_row(key);
    if (!pos) return std::nullopt;
    return p.visible_row(*pos, width, height);
}

}  // namespace

Rect palette_panel_rect(const Palette& p, float W, float H) {
    // Width is 0.618 of the window, kept within 480 to 760. The limit on the next line comes last
    // and so beats the 480 minimum: a 1000 wide window gives 618, a 400 wide one 388.
    float w = std::min(std::max(0.618f * W, 480.0f), 760.0f);
    w = std::min(w, std::max(W - 12.0f, 0.0f));
    float h = 0;
    float factor = 0.3f;
    if (p.document_page) {
        h = std::min(0.86f * H, std::max(H - 12.0f, 0.0f));
        factor = 0.5f;
    } else {
        const float g = std::min(w / 1.618f, 0.72f * H);
        if (p.path_mode || p.keybind_page || p.theme_editor) {
            h = g;
        } else {
            // 68 is the header plus 8 above and 8 below the list. In a 1000 by 800 window g is
            // about 382: 5 items need 268 and keep 382, 12 items give 548, and 20 would need 868
            // but stop at 576. It counts items, not filtered rows, so the height doesn't follow
            // the filter.
            h = std::min(std::max(g, 68.0f + 40.0f * static_cast<float>(p.items.size())), 0.72f * H);
        }
    }
    const float x = std::round((W - w) / 2.0f);
    const float y = std::round(std::max((H - h) * factor, 6.0f));
    return Rect{x, y, w, h};
}

Span palette_query_span(const Palette& p, float width, float height) {
    const Rect r = palette_panel_rect(p, width, height);
    return Span{r.x + 46, std::max(r.w - 98, 0.0f)};
}

std::optional<UiScaleSlider> ui_scale_slider_rect(const Palette& p, float width, float height) {
    if (p.path_mode) return std::nullopt;
    const auto row = screen_row_of(p, SettingKey::ui_scale, width, height);
    if (!row) return std::nullopt;
    const Rect r = palette_panel_rect(p, width, height);
    UiScaleSlider s;
    s.row_top = r.y + kListTop + 40.0f * static_cast<float>(*row);
    s.row_height = 40;
    s.cy = s.row_top + 20;
    s.right = r.x + r.w - 22;
    s.minus_x = r.x + 86;
    s.plus_x = s.right - 68;
    // The offsets leave 6 between neighbours: the minus button covers 86 to 108 and the track
    // starts at 114. In a 618 wide panel the track ends at 522, the plus button covers 528 to 550
    // and the value starts at 556.
    s.track_x = r.x + 114;
    s.track_w = std::max(r.w - 210, 0.0f);
    s.track_y = s.cy - 2;
    s.value_x = s.right - 40;
    return s;
}

IconSizeSlider icon_size_slider_rect(const Palette& p, float width, float height) {
    const Rect r = palette_panel_rect(p, width, height);
    const float rh = row_height_of(p);
    const std::uint32_t row = screen_row_of(p, SettingKey::icon_size, width, height).value_or(0);
    IconSizeSlider s;
    s.row_top = r.y + kHeader + 8 + static_cast<float>(row) * rh;
    s.row_height = rh;
    s.cy = s.row_top + rh / 2;
    s.right = r.x + 8 + (r.w - 16) - 14;
    s.track_x = r.x + 8 + 14 + 120;
    s.track_w = std::max(s.right - 114 - s.track_x, 0.0f);
    s.track_y = s.cy - 2;
    return s;
}

std::optional<Rect> palette_switch_rect(const Palette& p, float width, float height, SettingKey key) {
    if (p.path_mode) return std::nullopt;
    const auto row = screen_row_of(p, key, width, height);
    if (!row) return std::nullopt;
    const Rect r = palette_panel_rect(p, width, height);
    const float top = r.y + kListTop + 40.0f * static_cast<float>(*row);
    return Rect{r.x + 8 + (r.w - 16) - 14 - 34, top + (40 - 18) / 2.0f, 34, 18};
}

std::optional<ScrollbarRect> palette_scrollbar_rect(const Palette& p, float width, float height) {
    const auto st = p.list_scroll_state(width, height);
    if (!st) return std::nullopt;
    const Rect r = palette_panel_rect(p, width, height);
    const float list_h = r.h - 68;
    // visible < total keeps t - v above zero for the division below, and a list over 24 high has
    // room for the smallest thumb to move.
    if (!(st->visible > 0 && st->visible < st->total) || !(list_h > 24)) return std::nullopt;
    ScrollbarRect s;
    s.track_x = r.x + r.w - 9;
    s.track_y = r.y + kListTop;
    s.track_w = 6;
    s.track_h = list_h;
    const float t = static_cast<float>(st->total), v = static_cast<float>(st->visible);
    // Example: 10 of 30 rows in a 300 high track give a thumb of 100, which leaves 200 to travel;
    // at offset 5 of 20 the thumb sits 50 down.
    s.thumb_h = std::min(list_h, std::max(v / t * list_h, 24.0f));
    const float offset = std::min(static_cast<float>(st->offset), t - v);
    s.thumb_y = s.track_y + (list_h - s.thumb_h) * offset / (t - v);
    return s;
}

Rect popup_rect_at(float row_top, float row_h, float row_right, float popup_w, std::size_t options, float H) {
    const float h = static_cast<float>(options) * 32.0f + 8.0f;
    const float below = row_top + row_h + 2;
    const float above = row_top - 2 - h;
    const float limit = H - 6;
    float y = below;
    if (below + h > limit) y = above >= 6 ? above : below;
    // When the popup is taller than the window, limit - h falls below 6; the inner max keeps the
    // bounds in the order std::clamp requires, and the popup starts at 6 and runs past the bottom.
    y = std::clamp(y, 6.0f, std::max(limit - h, 6.0f));
    return Rect{row_right - 14 - popup_w, y, popup_w, h};
}

Rect choice_popup_rect(const Palette& p, ChoiceKind kind, const Rect& panel, float H) {
    const ChoiceSpec spec = choice_spec(kind);
    std::uint32_t position = 0;
    if (const auto pos = p.find_key_row(spec.key)) {
        // The rows in view follow from the panel alone (as Palette::visible_row_count finds them).
        const float list_h = panel.h - 68;
        const float rh = row_height_of(p);
        const std::uint32_t fit = list_h > 0 ? static_cast<std::uint32_t>(std::floor(list_h / rh)) : 0;
        const std::uint32_t n = std::min<std::uint32_t>(fit, static_cast<std::uint32_t>(p.filtered.size()));
        // The popup needs the row's place on screen, so the scroll is taken off: row 7 with scroll
        // 5 is screen row 2. A row out of view leaves 0, and the popup hangs from the first row.
        if (*pos >= p.scroll && *pos < p.scroll + n) position = *pos - p.scroll;
    }
    const float rh = row_height_of(p);
    const float row_top = panel.y + kHeader + 8 + static_cast<float>(position) * rh;
    return popup_rect_at(row_top, rh, panel.x + 8 + (panel.w - 16), spec.width, choice_option_count(p, kind), H);
}

std::optional<std::uint32_t> choice_popup_hit(float x, float y, const Rect& popup, std::size_t options) {
    if (!popup.contains(x, y)) return std::nullopt;
    // The 4 of padding round the options matches none of them. On the edge two options share, the
    // first one found wins: 36 below the popup's top is still option 0.
    for (std::uint32_t i = 0; i < options; ++i) {
        const float top = popup.y + 4 + 32.0f * static_cast<float>(i);
        if (x >= popup.x + 4 && x <= popup.x + 4 + (popup.w - 8) && y >= top && y <= top + 32) return i;
    }
    return std::nullopt;
}

std::uint32_t nearest_ui_scale_preset(float scale) {
    const long pct = std::lround(scale * 100.0f);
    std::uint32_t best = 75;
    long best_d = std::labs(pct - 75);
    for (std::uint32_t preset : {100u, 125u, 150u, 175u, 200u}) {
        const long d = std::labs(pct - static_cast<long>(preset));
        if (d < best_d) {
            best = preset;
            best_d = d;
        }
    }
    return best;
}

// x, track_x and track_w must share one unit, as their ratio is what counts. The middle of the
// track gives 0.5 + 2.5 * 0.5 = 1.75, and a pointer past an end counts as that end. A zero width
// is raised to 1 to avoid dividing by zero.
float ui_scale_from_slider(float track_x, float track_w, float x) {
    const float t = std::clamp((x - track_x) / std::max(track_w, 1.0f), 0.0f, 1.0f);
    return settings::clamp_ui_scale(std::clamp(0.5f + 2.5f * t, 0.5f, 3.0f));
}

// ---- Appearance page ----

Rect appearance_back_button_rect(const Palette& p, const Rect& panel) {
    const float lw = p.appearance_page ? p.appearance_page->back.width : 0;
    return Rect{panel.x + 14, panel.y + 8, lw + 20, 36};
}

Rect appearance_reset_button_rect(const Palette& p, const Rect& panel) {
    const float w = (p.appearance_page ? p.appearance_page->reset.width : 0) + 20;
    return Rect{panel.x + panel.w - 22 - w, panel.y + 267, w, 26};
}

Rect appearance_slider_rect(const Rect& panel, std::uint8_t kind, const AppearancePage& page) {
    // Row 0 is the font row, so metric 0 lies in row 1: its middle is 60 + 40 + 20 = 120 below the
    // panel top and its track starts at 118.
    const float mid = panel.y + kHeader + 8 + 40.0f * static_cast<float>(kind + 1) + 20;
    float label = 0;
    for (std::size_t i = 1; i < 4; ++i) label = std::max(label, page.rows[i].width);
    // The labels start 22 in, the value texts end 22 before the right edge; the knob is 14 wide.
    const float left = std::max(118.0f, 22.0f + label + 16.0f);
    // The 7 is half the knob, with 12 more as a gap before the value text. A value_room of 40
    // gives 81, just over the minimum of 80.
    const float right = std::max(80.0f, 22.0f + page.value_room + 12.0f + 7.0f);
    return Rect{panel.x + left, mid - 2, std::max(panel.w - left - right, 0.0f), 4};
}

Rect animations_switch_rect(const Rect& panel) { return Rect{panel.x + panel.w - 8 - 14 - 34, panel.y + 231, 34, 18}; }

std::uint32_t font_picker_visible_rows(const Palette& p, float width, float height) {
    const Rect r = palette_panel_rect(p, width, height);
    const float h = r.h - 52 - 16;
    return h > 0 ? static_cast<std::uint32_t>(std::floor(h / 28)) : 0;
}

// ---- Keyboard Shortcuts page ----

Rect keybind_back_button_rect(const Palette& p, const Rect& panel) {
    const float lw = p.keybind_page ? p.keybind_page->back.width : 0;
    return Rect{panel.x + 14, panel.y + 8, lw + 20, 36};
}

Rect keybind_reset_button_rect(const Palette& p, const Rect& panel) {
    const float w = (p.keybind_page ? p.keybind_page->reset_all.width : 0) + 20;
    return Rect{panel.x + panel.w - 44 - 8 - w, panel.y + 8, w, 36};
}

std::uint32_t keybind_visible_rows(const Palette& p, float width, float height) {
    const Rect r = palette_panel_rect(p, width, height);
    const float h = r.h - 52 - 16;
    if (!(h > 0)) return 0;
    const std::uint32_t rows = p.keybind_page ? static_cast<std::uint32_t>(p.keybind_page->rows.size()) : 26;
    return std::min<std::uint32_t>(static_cast<std::uint32_t>(std::floor(h / 34)), rows);
}

// ---- Document page ----

std::optional<Rect> document_back_button_rect(const Palette& p, const Rect& panel) {
    if (!p.document_page || p.document_page->first_run) return std::nullopt;
    return Rect{panel.x + 14, panel.y + 8, p.document_page->back.width + 20, 36};
}

std::optional<Rect> document_accept_button_rect(const Palette& p, const Rect& panel) {
    if (!p.document_page || !p.document_page->first_run) return std::nullopt;
    const float w = std::max(p.document_page->accept.width + 36, 96.0f);
    // The button sits in a strip 54 high at the panel's bottom: 11 + 32 + 11.
    // document_visible_rows takes the same 54 off the room for text.
    return Rect{panel.x + panel.w - 8 - 14 - w, panel.y + panel.h - 54 + 11, w, 32};
}

std::optional<Rect> document_quit_button_rect(const Palette& p, const Rect& panel) {
    const auto accept = document_accept_button_rect(p, panel);
    if (!accept) return std::nullopt;
    const float w = std::max(p.document_page->quit.width + 36, 80.0f);
    return Rect{accept->x - 10 - w, accept->y, w, 32};
}

std::uint32_t document_visible_rows(const Palette& p, float width, float height) {
    if (!p.document_page) return 0;
    const Rect r = palette_panel_rect(p, width, height);
    float avail = r.h - 52 - 16 - (p.document_page->first_run ? 54.0f : 0.0f);
    if (!(avail > 0)) return 0;
    std::uint32_t n = 0;
    float used = 0;
    const auto& lines = p.document_page->lines;
    // Lines differ in height, so they are added up from the scroll position until one no longer
    // fits whole. With 100 available, text, blank, text, text, text reach 22, 32, 54, 76 and 98,
    // which gives 5. The result can therefore change as the page scrolls.
    for (std::size_t i = p.document_page->scroll; i < lines.size(); ++i) {
        used += lines[i].blank ? 10.0f : 22.0f;
        if (used > avail) break;
        ++n;
    }
    return n;
}

// ---- Install page ----

Rect install_back_button_rect(const Palette& p, const Rect& panel) {
    const float lw = p.install_page ? p.install_page->back.width : 0;
    return Rect{panel.x + 22, panel.y + 60, lw + 20, 26};
}

Rect install_button_rect(const Palette& p, const Rect& panel) {
    const float lw = p.install_page ? p.install_page->install_button.width : 0;
    return Rect{panel.x + 22, panel.y + 152, std::max(lw + 36, 120.0f), 34};
}

std::optional<Rect> uninstall_button_rect(const Palette& p, const Rect& panel) {
    if (!p.install_page || !p.install_page->installed_version) return std::nullopt;
    const Rect install = install_button_rect(p, panel);
    return Rect{install.x + install.w + 12, install.y, std::max(p.install_page->uninstall.width + 36, 96.0f), 34};
}

Rect install_option_switch_rect(const Rect& panel, std::uint32_t option) {
    return Rect{panel.x + panel.w - 22 - 34, panel.y + 240 + 34.0f * static_cast<float>(option), 34, 18};
}

// ---- Theme editor ----

ThemeEditorLayout theme_editor_layout(const Palette& p, const Rect& panel) {
    ThemeEditorLayout l;
    const float L = panel.x + 8;
    const float T = panel.y + 96;
    // V is the visible size and C the content size, which stops shrinking at 420 by 320. A 388 by
    // 382 panel shows 372 by 278, so the scroll ranges are 48 and 42.
    const float Vw = std::max(panel.w - 16, 0.0f), Cw = std::max(Vw, 420.0f);
    const float Vh = std::max(panel.h - 104, 0.0f), Ch = std::max(Vh, 320.0f);
    l.range_x = std::max(Cw - Vw, 0.0f);
    l.range_y = std::max(Ch - Vh, 0.0f);
    const float sx = p.theme_editor ? std::clamp(p.theme_editor->scroll_x, 0.0f, l.range_x) : 0;
    const float sy = p.theme_editor ? std::clamp(p.theme_editor->scroll_y, 0.0f, l.range_y) : 0;
    l.viewport = Rect{L, T, Vw, Vh};
    l.origin_x = L - sx;
    l.origin_y = T - sy;
    l.list_w = std::max(0.46f * Cw, 150.0f);
    l.row_h = std::min(std::max(Ch / 13.0f, 18.0f), 26.0f);
    const float X = l.origin_x + l.list_w + 14;
    const float P = std::max(Cw - l.list_w - 14, 120.0f);
    // 24 is kept for the 16 wide hue strip and its gap of 8. The 0.46 share leaves room for the
    // controls below, the last ending at U + 158: with Ch at 320, U is 147.2 and they end at about
    // 305.
    const float U = std::max(std::min(P - 24, 0.46f * Ch), 80.0f);
    const float oy = l.origin_y;
    // Placed from L and the panel, not from the origin, so the back button stays put while the
    // content scrolls.
    l.back = Rect{L + 14, panel.y + 60, 64, 26};
    l.square = Rect{X, oy, U, U};
    l.hue = Rect{X + U + 8, oy, 16, U};
    l.new_swatch = Rect{X, oy + U + 12, 30, 30};
    l.start_swatch = Rect{X + 52, oy + U + 12, 30, 30};
    l.apply = Rect{X, oy + U + 56, 80, 30};
    l.cancel = Rect{X + 90, oy + U + 56, 72, 30};
    l.light_base = Rect{X, oy + U + 100, std::min(P, 150.0f), 24};
    l.reset = Rect{X, oy + U + 134, std::min(P, 190.0f), 24};
    // More than half a pixel must overflow before a bar appears, which also keeps the ranges away
    // from zero in the divisions below.
    l.vbar = l.range_y > 0.5f;
    l.hbar = l.range_x > 0.5f;
    if (l.vbar) {
        const float G = std::max(Vh - (l.hbar ? 6.0f : 0.0f), 0.0f);
        const float F = std::min(std::max(Vh / Ch * G, 24.0f), G);
        l.vtrack = Rect{L + Vw - 9, T, 6, G};
        l.vthumb_h = F;
        l.vthumb_y = T + (G - F) * sy / l.range_y;
    }
    if (l.hbar) {
        const float K = std::max(Vw - (l.vbar ? 6.0f : 0.0f), 0.0f);
        const float J = std::min(std::max(Vw / Cw * K, 24.0f), K);
        l.htrack = Rect{L, T + Vh - 9, K, 6};
        l.hthumb_w = J;
        l.hthumb_x = L + (K - J) * sx / l.range_x;
    }
    return l;
}

Rect base_theme_popup_rect(const Palette& p, float width, float height) {
    const Rect panel = palette_panel_rect(p, width, height);
    const ThemeEditorLayout l = theme_editor_layout(p, panel);
    // The 7 must equal the option count theme_editor_hit passes to choice_popup_hit, or the
    // popup's height and its hit rows would differ.
    return popup_rect_at(l.reset.y, 24, l.reset.x + l.reset.w, std::max(l.reset.w, 180.0f), 7, height);
}

}  // namespace folvin::palette
