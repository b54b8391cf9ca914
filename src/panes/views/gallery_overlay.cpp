/*
 * Places, hit-tests, presses, fades and draws the gallery's corner buttons and the side pickers
 * that slide out of them. Hit tests, presses and drawing all work from the docked image area, so
 * they share one geometry and the buttons hold still when the strip floats. The state lives in the
 * Tab: hover flags drive the two picker fades, the fades decide whether the squares can be hit, a
 * press changes the side, hidden and floating fields, and drawing reads all of these. A square's
 * index doubles as its GallerySide value throughout.
 */
#include "panes/views/gallery_overlay.h"

#include <algorithm>
#include <cmath>

#include "panes/pane_tree.h"
#include "ui/draw_primitives.h"
#include "ui/vector_glyphs.h"

namespace folvin::panes {

namespace {

// All four edges count as inside. The buttons are 10 px apart and the squares 4 px, so no point
// lies in two of them.
bool inside(const Rect& r, float x, float y) { return x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h; }

}  // namespace

// Stacks upward from the handle: an 800 × 600 area at 0, 0 puts the handle at 756, 556, the
// information button at 764, 524 and the filmstrip button at 764, 492.
std::pair<Rect, Rect> gallery_corner_button_rects(const Rect& a) {
    // The preview toolbar's handle: 30 × 30, 14 px in from the area's right and bottom edges.
    const float hx = a.x + a.w - 14 - 30, hy = a.y + a.h - 14 - 30;
    // The 8 px are the difference between 30 and 22, which lines up the right edges of the buttons
    // and the handle.
    const float x = hx + 8;
    float info_top = hy - 10 - 22;
    float strip_top = info_top - 10 - 22;
    // In an area lower than 108 px the filmstrip button would stick out at the top. Both buttons
    // then move down by the same amount and keep their gap: at a height of 80 the tops go from -28
    // and 4 to 0 and 32.
    if (strip_top < a.y) {
        const float down = a.y - strip_top;
        info_top += down;
        strip_top += down;
    }
    return {{x, strip_top, 22, 22}, {x, info_top, 22, 22}};
}

Rect gallery_filmstrip_button_rect(const Rect& a) { return gallery_corner_button_rects(a).first; }
Rect gallery_info_button_rect(const Rect& a) { return gallery_corner_button_rects(a).second; }

// Steps left by the button's width plus a 4-px gap: from a button at x 764 the squares lie at 738,
// 712, 686 and 660. Hit tests use these resting places even while draw_side_picker still shows the
// squares on their way.
std::array<Rect, 4> side_picker_rects(const Rect& b) {
    std::array<Rect, 4> out;
    for (std::size_t i = 0; i < 4; ++i)
        out[i] = {b.x - static_cast<float>(i + 1) * (4 + b.w), b.y, b.w, b.w};
    return out;
}

bool gallery_corner_button_hit_test(const Rect& button, float fade, float x, float y) {
    if (inside(button, x, y)) return true;
    // The negated comparison makes a NaN fade count as closed. Between 0.05 and 0.5 a square
    // already counts as part of the button here, but side_picker_hit_test does not let it be
    // picked yet.
    if (!(fade > 0.05f)) return false;
    for (const Rect& r : side_picker_rects(button))
        if (inside(r, x, y)) return true;
    return false;
}

// The index of the square is returned as the GallerySide value, so the order in side_picker_rects
// and the enum must stay the same.
std::uint8_t side_picker_hit_test(const Rect& button, float fade, float x, float y) {
    if (!(fade >= 0.5f)) return kNoSide;
    const auto squares = side_picker_rects(button);
    for (std::size_t i = 0; i < squares.size(); ++i)
        if (inside(squares[i], x, y)) return static_cast<std::uint8_t>(i);
    return kNoSide;
}

std::uint8_t filmstrip_side_picker_hit_test(const Rect& a, float fade, float x, float y) {
    return side_picker_hit_test(gallery_filmstrip_button_rect(a), fade, x, y);
}

std::uint8_t info_side_picker_hit_test(const Rect& a, float fade, float x, float y) {
    return side_picker_hit_test(gallery_info_button_rect(a), fade, x, y);
}

bool over_filmstrip_button(const Tab& tab, float x, float y, float width, float height, float bottom_inset) {
    const GalleryLayout l = gallery_layout(tab, 0, 0, width, height, bottom_inset);
    return gallery_corner_button_hit_test(gallery_filmstrip_button_rect(l.docked_image), tab.strip_picker_fade, x, y);
}

// The hover kinds are 0 for the filmstrip button, 1 for a square of its picker, 2 for the
// information button and 3 for a square of its picker. The side carries meaning for kinds 1 and 3;
// with the buttons it is just a filler.
GalleryOverlayPointer gallery_overlay_pointer(const Tab& tab, float x, float y, float width, float height,
                                              float bottom_inset) {
    GalleryOverlayPointer out;
    const Rect a = gallery_layout(tab, 0, 0, width, height, bottom_inset).docked_image;
    const auto [strip_button, info_button] = gallery_corner_button_rects(a);
    out.info_over = gallery_corner_button_hit_test(info_button, tab.info_picker_fade, x, y);
    if (const auto s = filmstrip_side_picker_hit_test(a, tab.strip_picker_fade, x, y); s != kNoSide)
        out.hover = {1, static_cast<GallerySide>(s)};
    else if (inside(strip_button, x, y))
        out.hover = {0, GallerySide::bottom};
    else if (const auto i = info_side_picker_hit_test(a, tab.info_picker_fade, x, y); i != kNoSide)
        out.hover = {3, static_cast<GallerySide>(i)};
    else if (inside(info_button, x, y))
        out.hover = {2, GallerySide::bottom};
    return out;
}

// Tests the same rects as gallery_overlay_pointer and changes at most one setting per press.
// Choosing a side for the panel leaves info_hidden alone, so a hidden panel stays hidden and takes
// the new side once shown.
bool gallery_overlay_press(Tab& tab, float x, float y, float width, float height, float bottom_inset) {
    const Rect a = gallery_layout(tab, 0, 0, width, height, bottom_inset).docked_image;
    if (const auto s = info_side_picker_hit_test(a, tab.info_picker_fade, x, y); s != kNoSide) {
        tab.info_side = static_cast<GallerySide>(s);
        return true;
    }
    if (inside(gallery_info_button_rect(a), x, y)) {
        tab.info_hidden = !tab.info_hidden;
        return true;
    }
    if (const auto s = filmstrip_side_picker_hit_test(a, tab.strip_picker_fade, x, y); s != kNoSide) {
        // Picking the side already in use still consumes the press but skips the sync to the
        // focus.
        if (static_cast<GallerySide>(s) != tab.strip_side) {
            tab.strip_side = static_cast<GallerySide>(s);
            tab.sync_gallery_to_focus();
        }
        return true;
    }
    if (inside(gallery_filmstrip_button_rect(a), x, y)) {
        // The old state is read before the toggle because the fade depends on it: a strip that
        // starts to float begins at fade 1, fully out, and one that docks goes back to 0.
        const bool was_docked = !tab.strip_floating;
        tab.strip_floating = was_docked;
        tab.strip_shown = false;
        tab.strip_fade = was_docked ? 1.0f : 0.0f;
        return true;
    }
    // The rest of the picker area takes the press without an action.
    return over_filmstrip_button(tab, x, y, width, height, bottom_inset);
}

// Both fades are eased before the results are combined; calling the second inside the || would
// stall it whenever the first one moves.
bool step_gallery_picker_fades(Tab& tab, float dt) {
    const bool a = ease_tab_fade(tab.strip_picker_fade, tab.strip_button_hovered, dt);
    const bool b = ease_tab_fade(tab.info_picker_fade, tab.info_button_hovered, dt);
    return a || b;
}

void draw_tool_face(ui::FrameLayer& layer, const Rect& r, float alpha, bool highlighted,
                    const settings::ThemeColors& theme) {
    ui::push_rect(layer, r.x, r.y, r.w, r.h, ui::scale_alpha(highlighted ? theme[29] : theme[20], alpha), 6);
    ui::push_rect(layer, r.x + 1, r.y + 1, r.w - 2, r.h - 2, ui::scale_alpha(theme[19], alpha), 5);
    if (highlighted) ui::push_rect(layer, r.x + 1, r.y + 1, r.w - 2, r.h - 2, ui::scale_alpha(theme[30], alpha), 5);
}

void draw_side_picker(ui::FrameLayer& layer, const Rect& button, float fade, GallerySide current, std::uint8_t hovered,
                      const settings::ThemeColors& theme) {
    // NaN is replaced first because std::clamp would pass it on and the cut-off below would not
    // catch it.
    const float v = std::clamp(std::isnan(fade) ? 0.0f : fade, 0.0f, 1.0f);
    if (v <= 0.01f) return;
    const auto squares = side_picker_rects(button);
    for (std::size_t i = 0; i < squares.size(); ++i) {
        const auto side = static_cast<GallerySide>(i);
        Rect q = squares[i];
        // The offset from the button shrinks with the fade: at 0.5 a square resting at 738 beside
        // a button at 764 is drawn at 751.
        q.x = button.x + (q.x - button.x) * v;
        draw_tool_face(layer, q, v, hovered == i, theme);
        ui::draw_side_marker(layer, static_cast<std::uint8_t>(i), q.x, q.y, q.w,
                             ui::scale_alpha(side == current ? theme[29] : theme[6], v));
    }
}

void draw_corner_button(ui::FrameLayer& layer, const Rect& button, bool hovered, const settings::ThemeColors& theme) {
    draw_tool_face(layer, button, 1, hovered, theme);
}

namespace {

// Draws three cells in a row along the strip's side. In a 22-px button the inner square is 12 px,
// so each cell is (12 - 2.6) / 3, about 3.13 px, with two gaps of 1.3 px between them. A floating
// strip moves the cells 4.5 px inward and adds a fainter line on the edge they left.
void draw_filmstrip_icon(ui::FrameLayer& layer, const Rect& b, const Tab& tab, const settings::ThemeColors& theme) {
    const Rect in{b.x + 5, b.y + 5, b.w - 10, b.h - 10};
    const bool floating = tab.strip_floating;
    const float d = floating ? 4.5f : 0.0f;
    const ui::PackedColor c = floating ? theme[29] : theme[6];
    const bool across = tab.strip_side == GallerySide::bottom || tab.strip_side == GallerySide::top;
    const float length = ((across ? in.w : in.h) - 2.6f) / 3;
    for (int k = 0; k < 3; ++k) {
        const float off = static_cast<float>(k) * (length + 1.3f);
        switch (tab.strip_side) {
            case GallerySide::bottom: ui::push_rect(layer, in.x + off, in.y + in.h - 3.4f - d, length, 3.4f, c, 1); break;
            case GallerySide::top: ui::push_rect(layer, in.x + off, in.y + d, length, 3.4f, c, 1); break;
            case GallerySide::left: ui::push_rect(layer, in.x + d, in.y + off, 3.4f, length, c, 1); break;
            case GallerySide::right: ui::push_rect(layer, in.x + in.w - 3.4f - d, in.y + off, 3.4f, length, c, 1); break;
        }
    }
    if (!floating) return;
    const ui::PackedColor line = ui::scale_alpha(c, 0.6f);
    switch (tab.strip_side) {
        case GallerySide::bottom: ui::push_rect(layer, in.x, in.y + in.h - 1.5f, in.w, 1.5f, line, 0); break;
        case GallerySide::top: ui::push_rect(layer, in.x, in.y, in.w, 1.5f, line, 0); break;
        case GallerySide::left: ui::push_rect(layer, in.x, in.y, 1.5f, in.h, line, 0); break;
        case GallerySide::right: ui::push_rect(layer, in.x + in.w - 1.5f, in.y, 1.5f, in.h, line, 0); break;
    }
}

void draw_info_icon(ui::FrameLayer& layer, const Rect& b, const Tab& tab, const settings::ThemeColors& theme) {
    const Rect in{b.x + 5, b.y + 5, b.w - 10, b.h - 10};
    ui::push_border(ui::scale_alpha(theme[6], 0.55f), layer, in.x, in.y, in.w, in.h, 1.2f, 0);
    if (tab.info_hidden) return;
    for (int k = 0; k < 3; ++k) {
        // Spreads three lines evenly between margins of 2.4 px: with an inner height of 12 they
        // start at 2.4, 5.3 and 8.2, and the last one ends at 9.6.
        const float y = in.y + 2.4f + static_cast<float>(k) * (in.h - 4.8f - 1.4f) / 2;
        ui::push_rect(layer, in.x + 2.4f, y, std::max(in.w - 4.8f, 1.0f), 1.4f, theme[6], 0.5f);
    }
}

}  // namespace

// Each picker goes before its button so that the button covers the squares sliding out from under
// it. kNoSide matches no square's index, so without a picker hover none is highlighted.
void draw_gallery_corner_buttons(ui::FrameBuilder& builder, const Tab& tab, const Rect& docked_area,
                                 const settings::ThemeColors& theme) {
    ui::FrameLayer& layer = builder.layer(0);
    const auto [strip_button, info_button] = gallery_corner_button_rects(docked_area);
    const GalleryOverlayHover& h = tab.overlay_hover;
    draw_side_picker(layer, strip_button, tab.strip_picker_fade, tab.strip_side,
                     h.kind == 1 ? static_cast<std::uint8_t>(h.side) : kNoSide, theme);
    draw_corner_button(layer, strip_button, h.kind == 0, theme);
    draw_filmstrip_icon(layer, strip_button, tab, theme);
    // An empty docked area still gets the filmstrip button; the information button and its picker
    // are left out.
    if (!(docked_area.w > 0.0f) || !(docked_area.h > 0.0f)) return;
    draw_side_picker(layer, info_button, tab.info_picker_fade, tab.info_side,
                     h.kind == 3 ? static_cast<std::uint8_t>(h.side) : kNoSide, theme);
    draw_corner_button(layer, info_button, h.kind == 2, theme);
    draw_info_icon(layer, info_button, tab, theme);
}

}  // namespace folvin::panes
