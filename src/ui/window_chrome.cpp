/*
 * Lays out, hit-tests and draws the window's own buttons and menu, and turns the hits into
 * requests for the caller to carry out. The rect functions are the common source: hit tests and
 * drawing both call them, so a button reacts where it is painted. A pointer position becomes a
 * button code or a ResizeEdge, and that becomes a WindowRequest or a platform hit value. Only
 * CaptionPressTracker remembers anything between calls; menu and hover state belong to the caller.
 */
#include "ui/window_chrome.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "settings/i18n.h"
#include "settings/settings_values.h"
#include "ui/draw_primitives.h"
#include "ui/layout_metrics.h"
#include "ui/popup_rows.h"
#include "ui/vector_glyphs.h"

namespace folvin::ui {

// Laid out from the right edge inward. A window 800 wide gives x 754 for close, 714 for maximize
// and 674 for minimize. right_chrome_inset repeats these sizes as 6 and 120, so change them
// together.
std::array<CaptionButton, 3> caption_button_rects(uint32_t window_w) {
    const float band = tab_strip_height();
    const float x_close = static_cast<float>(window_w) - 6.0f - 40.0f;
    const float x_max = x_close - 40.0f;
    const float x_min = x_max - 40.0f;
    return {CaptionButton{kCaptionMinimize, Rect{x_min, 6, 40, band}},
            CaptionButton{kCaptionMaximize, Rect{x_max, 6, 40, band}},
            CaptionButton{kCaptionClose, Rect{x_close, 6, 40, band}}};
}

uint8_t caption_button_at(double x, double y, uint32_t window_w) {
    const float px = static_cast<float>(x), py = static_cast<float>(y);
    for (const CaptionButton& b : caption_button_rects(window_w)) {
        const Rect& r = b.rect;
        // Neighbours share an edge and both include it, so the earlier button wins: at width 800,
        // x = 714 is minimize, not maximize.
        if (px >= r.x && py >= r.y && px <= r.x + r.w && py <= r.y + r.h) return b.code;
    }
    return kNoCaptionButton;
}

ResizeEdge resize_edge_at(double x, double y, uint32_t window_w, uint32_t window_h, bool gesture_active,
                          bool window_maximized) {
    if (gesture_active || window_maximized) return ResizeEdge::none;
    const float px = static_cast<float>(x), py = static_cast<float>(y);
    // Each test is one-sided, so a point beyond the window's border still counts as being on that
    // edge.
    const bool left = px <= 6.0f;
    const bool top = py <= 6.0f;
    const bool right = px >= static_cast<float>(window_w) - 6.0f;
    const bool bottom = py >= static_cast<float>(window_h) - 6.0f;
    // Corners are settled inside the top and bottom branches; the plain left and right checks come
    // last so they cannot hide a corner.
    if (top) {
        if (left) return ResizeEdge::top_left;
        if (right) return ResizeEdge::top_right;
        return ResizeEdge::top;
    }
    if (bottom) {
        if (left) return ResizeEdge::bottom_left;
        if (right) return ResizeEdge::bottom_right;
        return ResizeEdge::bottom;
    }
    if (left) return ResizeEdge::left;
    if (right) return ResizeEdge::right;
    return ResizeEdge::none;
}

std::vector<std::string> window_menu_item_texts() { return {std::string(settings::tr("设置", "Settings"))}; }

std::vector<render::TextLabel> build_window_menu_labels(const TextShaper& shaper) {
    std::vector<render::TextLabel> labels;
    for (const std::string& text : window_menu_item_texts()) labels.push_back(shaper(text));
    return labels;
}

// Only the labels change; hover and open state stay, so an open menu can be relabelled in place.
void relabel_window_menu(WindowMenu& menu, const TextShaper& shaper) { menu.item_labels = build_window_menu_labels(shaper); }

Rect window_menu_button_rect() { return Rect{6, 6, 40, tab_strip_height()}; }

// The popup starts 2 below the button. Its height is 28 per item plus 4 of padding at top and
// bottom, so one item makes 36. window_menu_hit relies on the same 28 and 4.
Rect window_menu_popup_rect(std::size_t item_count) {
    return Rect{6, tab_strip_height() + 6 + 2, 168, static_cast<float>(item_count) * 28.0f + 8.0f};
}

namespace {
bool inside(const Rect& r, float x, float y) { return x >= r.x && y >= r.y && x <= r.x + r.w && y <= r.y + r.h; }
}  // namespace

WindowMenuHit window_menu_hit(std::size_t item_count, bool open, float x, float y) {
    // The button is tested before the open state, so it reports code 0 whether the menu is open or
    // closed.
    if (inside(window_menu_button_rect(), x, y)) return {0, 0};
    if (!open) return {-1, 0};
    const Rect popup = window_menu_popup_rect(item_count);
    if (!inside(popup, x, y)) return {2, 0};
    const float d = y - popup.y - 4.0f;
    // The top padding belongs to no item. Returning here also keeps a negative value out of the
    // unsigned cast below.
    if (d < 0.0f) return {2, 0};
    const auto index = static_cast<uint64_t>(std::floor(d / 28.0f));
    // The bottom padding fails this test: with one item, d = 30 gives index 1, which is not below
    // 1, so the hit is code 2.
    if (index < item_count) return {1, index};
    return {2, 0};
}

WindowMenuHit window_menu_hover_hit(std::size_t item_count, bool open, float x, float y) {
    WindowMenuHit hit = window_menu_hit(item_count, open, x, y);
    if (hit.code == 2) hit = {-1, 0};
    return hit;
}

Rect sidebar_toggle_rect() { return Rect{46, 6, 40, tab_strip_height()}; }

void draw_window_chrome(FrameLayer& layer, uint32_t window_w, const settings::ThemeColors& theme,
                        const ChromeDrawState& s) {
    for (const CaptionButton& b : caption_button_rects(window_w)) {
        const Rect& r = b.rect;
        const bool hovered = s.hovered_caption == b.code;
        // The close button has its own hover fill, theme[31]; the other buttons share theme[30].
        if (hovered) push_rect(layer, r.x, r.y, r.w, r.h, b.code == kCaptionClose ? theme[31] : theme[30], 0);
        const PackedColor glyph = hovered ? theme[32] : theme[33];
        const float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
        if (b.code == kCaptionMinimize) {
            draw_minimize_glyph(layer, cx, cy, glyph);
        } else if (b.code == kCaptionMaximize) {
            draw_maximize_or_restore_glyph(layer, cx, cy, glyph, s.window_maximized);
        } else if (s.close_label) {
            render::draw_label_centered(layer.glyphs, *s.close_label, r.x, r.w, r.y + 0.72f * r.h,
                                        unpack_rgba(hovered ? theme[35] : theme[34]), s.size);
        }
    }
    // An open menu keeps its button lit even when the pointer has moved away.
    const bool menu_hot = s.menu && (s.menu->open || s.menu->hover_kind == 0);
    const Rect mb = window_menu_button_rect();
    if (menu_hot) push_rect(layer, mb.x, mb.y, mb.w, mb.h, theme[30], 0);
    draw_window_menu_glyph(layer, mb.x, mb.y, mb.w, mb.h, menu_hot ? theme[32] : theme[33]);
    const Rect st = sidebar_toggle_rect();
    if (s.sidebar_toggle_hovered) push_rect(layer, st.x, st.y, st.w, st.h, theme[30], 0);
    draw_sidebar_toggle_glyph(layer, st.x, st.y, st.w, st.h, s.sidebar_open,
                              s.sidebar_toggle_hovered ? theme[32] : theme[33]);
    // Tests the animated value rather than the open flag, so the popup stays visible while it
    // closes. The negated form also stops on NaN.
    if (!s.menu || !(s.menu->open_value > 0.001f)) return;
    const WindowMenu& m = *s.menu;
    const float t = fade_alpha(m.open_value);
    Rect p = window_menu_popup_rect(m.item_labels.size());
    // At t = 0 the popup sits 6 higher, at 0.5 it sits 3 higher. Hit tests use the resting rect
    // and ignore this offset.
    p.y += -6 * (1 - t);  // it drops into place while it fades in
    PopupRows rows;
    rows.labels = m.item_labels;
    if (m.hover_kind == 1) rows.hovered = static_cast<std::size_t>(m.hover_index);
    rows.alpha = t;
    rows.font_px = s.size;
    draw_popup_rows(layer, p, rows, theme);
}

// The limit is the bottom edge of the chrome buttons; a pane starting exactly there is already
// clear of them.
bool in_caption_band(float pane_y) { return pane_y < tab_strip_height() + 6.0f; }

float left_chrome_inset(float pane_x, float pane_y) {
    if (!in_caption_band(pane_y)) return 0.0f;
    const float spacing = settings::SPACING.load(std::memory_order_relaxed);
    // The sidebar toggle ends at x 86, so 92 leaves 6 beyond it. The pane's x and 12 × spacing
    // count toward that distance: with spacing 1, a pane at x 0 needs 80 and one at x 80 or more
    // needs none.
    return std::max(0.0f, 92.0f - (12.0f * spacing + pane_x));
}

float right_chrome_inset(float pane_x, float pane_y, float pane_w, uint32_t window_w) {
    if (!in_caption_band(pane_y)) return 0.0f;
    // The caption buttons begin at window_w − 126, and 8 more keeps the tabs off them. At width
    // 800, a pane reaching the right edge gets 800 − 674 + 8 = 134, and one ending at 666 or less
    // gets 0.
    return std::max(0.0f, (pane_x + pane_w) - ((static_cast<float>(window_w) - 6.0f) - 120.0f) + 8.0f);
}

std::optional<ResizeDirection> resize_direction(ResizeEdge edge) {
    switch (edge) {
        case ResizeEdge::top: return ResizeDirection::north;
        case ResizeEdge::bottom: return ResizeDirection::south;
        case ResizeEdge::right: return ResizeDirection::east;
        case ResizeEdge::left: return ResizeDirection::west;
        case ResizeEdge::top_right: return ResizeDirection::north_east;
        case ResizeEdge::top_left: return ResizeDirection::north_west;
        case ResizeEdge::bottom_right: return ResizeDirection::south_east;
        case ResizeEdge::bottom_left: return ResizeDirection::south_west;
        case ResizeEdge::none: break;
    }
    return std::nullopt;
}

std::optional<WindowRequest> resize_request(ResizeEdge edge) {
    if (auto dir = resize_direction(edge)) return WindowRequest{StartResize{*dir}};
    return std::nullopt;
}

// Any code without a button yields no request, not just kNoCaptionButton.
std::optional<WindowRequest> caption_button_request(uint8_t code) {
    switch (code) {
        case kCaptionMinimize: return WindowRequest{Minimize{}};
        case kCaptionMaximize: return WindowRequest{ToggleMaximize{}};
        case kCaptionClose: return WindowRequest{CloseWindow{}};
        default: return std::nullopt;
    }
}

WindowRequest CaptionPressTracker::press(std::chrono::steady_clock::time_point now) {
    using namespace std::chrono;
    // The limit of 350 ms is inclusive, and a time earlier than the remembered press never counts
    // as a double press.
    if (last_press && now >= *last_press && now - *last_press <= nanoseconds(350'000'000)) {
        // Forgetting the press keeps a third quick one from toggling back: presses at 0, 200, 400
        // and 600 ms give move, toggle, move, toggle.
        last_press.reset();
        return ToggleMaximize{};
    }
    last_press = now;
    return StartMove{};
}

// An edge wins over the caption, so the top border still resizes where it overlaps the draggable
// strip.
platform::WindowHit chrome_hit(ResizeEdge edge, bool on_empty_caption) {
    switch (edge) {
        case ResizeEdge::top: return platform::WindowHit::resize_top;
        case ResizeEdge::bottom: return platform::WindowHit::resize_bottom;
        case ResizeEdge::right: return platform::WindowHit::resize_right;
        case ResizeEdge::left: return platform::WindowHit::resize_left;
        case ResizeEdge::top_right: return platform::WindowHit::resize_top_right;
        case ResizeEdge::top_left: return platform::WindowHit::resize_top_left;
        case ResizeEdge::bottom_right: return platform::WindowHit::resize_bottom_right;
        case ResizeEdge::bottom_left: return platform::WindowHit::resize_bottom_left;
        case ResizeEdge::none: break;
    }
    return on_empty_caption ? platform::WindowHit::draggable : platform::WindowHit::normal;
}

}  // namespace folvin::ui
