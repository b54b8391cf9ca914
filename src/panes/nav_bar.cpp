/*
 * Lays out, hit-tests and draws a leaf's navigation bar with its history and breadcrumb menus.
 * Buttons are placed first and the path field takes the width they leave; the breadcrumb trail is
 * then fitted and scrolled inside that field, and the menus hang below the bar. The hit test and
 * the drawing call the same layout functions and store no rectangles, so they agree as long as
 * callers give both the same widths, scroll, metrics and bounds. All geometry is relative to the
 * leaf, and the drawing adds the leaf's origin. Scroll, hover and open menus are kept by the
 * callers and passed in.
 */
#include "panes/nav_bar.h"

#include <algorithm>
#include <cmath>

#include "settings/settings_values.h"

namespace folvin::panes {

namespace {

// Read afresh on every call, so the next layout follows a changed setting; the relaxed load gives
// no ordering with other data.
float spacing() { return settings::SPACING.load(std::memory_order_relaxed); }

// Whether a slot can act now. History and bookmark have no flag bit and count as enabled in every
// state, so the hit test skips only back, forward and up.
bool flag_set(uint32_t flags, NavSlot s) {
    switch (s) {
        case NavSlot::back: return (flags & kNavBack) != 0;
        case NavSlot::forward: return (flags & kNavForward) != 0;
        case NavSlot::up: return (flags & kNavUp) != 0;
        case NavSlot::history:
        case NavSlot::bookmark: return true;
    }
    return false;
}

// The window's margin around the panes, which the dropdowns keep clear of.
constexpr float kWindowMargin = 6.0f;

// Ties a slot to the code the hit test returns; the drawing compares the hover with the same code,
// so a slot added to one switch needs its case in the other too.
constexpr int32_t slot_code(NavSlot s) {
    switch (s) {
        case NavSlot::back: return nav_hit::back;
        case NavSlot::forward: return nav_hit::forward;
        case NavSlot::up: return nav_hit::up;
        case NavSlot::history: return nav_hit::history_button;
        case NavSlot::bookmark: return nav_hit::bookmark;
    }
    return nav_hit::none;
}

// The order matters: draw_nav_bar uses one index for this array, the layout's buttons and the
// glyph list.
constexpr std::array<NavSlot, 5> kSlots{NavSlot::back, NavSlot::forward, NavSlot::up, NavSlot::history,
                                        NavSlot::bookmark};

}  // namespace

// Adding 1 to the index instead of subtracting 1 from the length keeps an empty history from
// wrapping the unsigned value. Index 1 of 3 gives back and forward; index 0 of 1, or of an empty
// history, gives neither.
uint32_t nav_flags(std::size_t history_index, std::size_t history_length, bool location_is_this_pc) {
    uint32_t f = 0;
    if (history_index > 0) f |= kNavBack;
    if (history_index + 1 < history_length) f |= kNavForward;
    if (!location_is_this_pc) f |= kNavUp;
    return f;
}

float nav_button_top(float bar_top) { return bar_top + (ui::bar_height() - kNavButtonHeight) / 2.0f; }

// Buttons that do not fit drop out from the right, and the path field begins 10 px after the last
// shown button's 26 px step. With spacing 1, a 400 px leaf and five buttons shown, they start at
// 12, 38, 64, 90 and 116, so the field starts at 116 + 26 + 10 = 152 and is 400 - 12 - 152 = 236
// wide.
NavBarLayout nav_bar_layout(float leaf_width, const PaneMetrics& m) {
    NavBarLayout l;
    // Holds back 72 px besides the right margin, so that the buttons after the first give way
    // before the path field is squeezed out.
    const float limit = leaf_width - 12.0f * spacing() - 72.0f;
    const float y = nav_button_top(m.strip_height);
    float x = 12.0f * spacing();
    // The first button is shown at any width, so the loops below have a shown button to start
    // from.
    l.buttons[0] = NavButton{true, Rect{x, y, kNavButtonWidth, kNavButtonHeight}};
    for (std::size_t i = 1; i < l.buttons.size(); ++i) {
        // x advances only past a shown button. Once one fails to fit, the later ones are tested at
        // the same x and fail too, so the hidden buttons are always the last ones.
        if (l.buttons[i - 1].shown) x += 26.0f;
        l.buttons[i] = NavButton{x + kNavButtonWidth <= limit, Rect{x, y, kNavButtonWidth, kNavButtonHeight}};
    }
    float after = 0;
    for (const NavButton& b : l.buttons) {
        if (b.shown) after = b.rect.x + 26.0f;
    }
    const float px = after + 10.0f;
    // A leaf too narrow for the field gives it zero width, never a negative one.
    l.path = Rect{px, y, std::max(leaf_width - 12.0f * spacing() - px, 0.0f), kNavButtonHeight};
    return l;
}

// The trail's natural width: 12 px of padding per label and a chevron between neighbours. Labels
// of 40 and 60 give 52 + 72 = 124 plus one chevron. Nothing is held to the field here, unlike in
// fit_trail.
float breadcrumb_total_width(std::span<const float> label_widths) {
    // Without this return, size() - 1 would wrap around for an empty trail.
    if (label_widths.empty()) return 0.0f;
    float total = 0;
    for (float w : label_widths) total += w + 12.0f;
    return total + kChevronWidth * static_cast<float>(label_widths.size() - 1);
}

namespace {

// The segments' widths within the room, their total with the chevrons, and where the trail starts
// when nothing scrolls it: the start that puts the current segment's right end at the room's.
struct TrailFit {
    std::vector<float> widths;
    float total = 0;
    // The field's width less the typing spot at its right end, which the trail leaves free.
    float room = 0;
    float anchored = 0;  // start offset from the field's x, ≤ 0
};

TrailFit fit_trail(std::span<const float> label_widths, std::size_t current, float field_width) {
    TrailFit f;
    // A field narrower than the typing spot leaves no room at all, not a negative one.
    f.room = std::max(field_width - kPathTypingSpot, 0.0f);
    f.widths.reserve(label_widths.size());
    // One long name may fill the room but not exceed it, so it can be brought into view whole; the
    // 24 px floor keeps a usable width when the room is nearly gone.
    for (float w : label_widths) f.widths.push_back(std::min(w + 12.0f, std::max(f.room, 24.0f)));
    float end_of_current = 0;
    for (std::size_t i = 0; i < f.widths.size(); ++i) {
        if (i > 0) f.total += kChevronWidth;
        f.total += f.widths[i];
        if (i == current) end_of_current = f.total;
    }
    // With no current segment in the trail (an index past its end), the end of the whole trail is
    // anchored instead.
    if (current >= f.widths.size()) end_of_current = f.total;
    // Capped at 0, so a trail whose current segment already fits starts at the field's left edge.
    // With a room of 200 and a current segment ending at 250 the trail starts at -50.
    f.anchored = std::min(f.room - end_of_current, 0.0f);
    return f;
}

// The scroll range around the anchored start: up to the first segment, down to the trail's end.
std::pair<float, float> trail_scroll_range(const TrailFit& f) {
    // A trail that fits cannot be scrolled.
    if (!(f.total > f.room)) return {0.0f, 0.0f};
    // The offsets are relative to the anchored start. For a room of 200, a total of 300 and an
    // anchor of -50 the range is -50 to 50, so the trail's start lies between -100 (its end at the
    // room's end) and 0. The low end is never above the high one, as std::clamp requires.
    return {f.room - f.total - f.anchored, -f.anchored};
}

}  // namespace

// Gives one entry per label, in order, even for segments out of sight. The hit test returns these
// indices as segment numbers and the drawing pairs them with the labels, so hidden entries must
// not be dropped.
std::vector<CrumbRect> breadcrumb_layout(std::span<const float> label_widths, float trail_scroll, std::size_t current,
                                         float leaf_width, const PaneMetrics& m) {
    const Rect path = nav_bar_layout(leaf_width, m).path;
    const TrailFit f = fit_trail(label_widths, current, path.w);
    float x = path.x;
    if (f.total > f.room) {
        const auto [lo, hi] = trail_scroll_range(f);
        // std::clamp would pass a NaN scroll through and spoil every rectangle, so NaN counts as
        // no scroll.
        x = path.x + f.anchored + std::clamp(std::isnan(trail_scroll) ? 0.0f : trail_scroll, lo, hi);
        // A segment (with its chevron) that the field's left edge would cut goes out of sight whole.
        float at = x;
        for (std::size_t i = 0; i < f.widths.size(); ++i) {
            const float end = at + f.widths[i] + (i + 1 < f.widths.size() ? kChevronWidth : 0.0f);
            // At most one segment straddles the edge, and the whole trail moves left by the part
            // of it still showing. With the field at 100 and a segment with its chevron from 80 to
            // 130, the shift is 30 and the next segment starts exactly at 100.
            if (at < path.x && end > path.x) {
                x -= end - path.x;
                break;
            }
            at = end;
        }
    }
    std::vector<CrumbRect> out;
    out.reserve(f.widths.size());
    for (std::size_t i = 0; i < f.widths.size(); ++i) {
        CrumbRect c;
        const float w = f.widths[i];
        c.segment = Rect{x, path.y, w, kNavButtonHeight};
        x += w;
        // Chevrons stand between segments, so the last one has none.
        if (i + 1 < f.widths.size()) {
            c.has_chevron = true;
            c.chevron = Rect{x, path.y, kChevronWidth, kNavButtonHeight};
            x += kChevronWidth;
        }
        out.push_back(c);
    }
    if (f.total > f.room) {
        // Nothing reaches into the typing spot: a segment crossing the room's right end ends there (its
        // name cut with the ellipsis), a chevron crossing it goes, and what lies beyond has no width.
        const float end = path.x + f.room;
        for (CrumbRect& c : out) {
            // Zero width is the mark the drawing goes by to skip a segment.
            if (c.segment.x >= end) {
                c.segment = Rect{end, path.y, 0, kNavButtonHeight};
                c.has_chevron = false;
                c.chevron = Rect{end, path.y, 0, kNavButtonHeight};
                continue;
            }
            // The segment starts before the end here, so the width stays positive. The drawing
            // notices that the label no longer fits and cuts the name.
            c.segment.w = std::min(c.segment.w, end - c.segment.x);
            if (c.has_chevron && c.chevron.x + c.chevron.w > end) {
                c.has_chevron = false;
                c.chevron.w = 0;
            }
        }
    }
    return out;
}

// Adds a wheel step to the scroll and returns the value to keep. Clamping the kept value, not just
// the drawn one, stops turns past an end from piling up, so turning back moves the trail at once.
// A positive delta moves the trail right, towards its first segments.
float wheel_trail_scroll(float trail_scroll, float delta, std::span<const float> label_widths, std::size_t current,
                         float leaf_width, const PaneMetrics& m) {
    const TrailFit f = fit_trail(label_widths, current, nav_bar_layout(leaf_width, m).path.w);
    // An overflow of up to half a pixel is not worth scrolling, and the old value is handed back
    // unchanged.
    if (!(f.total > f.room + 0.5f)) return trail_scroll;
    const auto [lo, hi] = trail_scroll_range(f);
    return std::clamp(trail_scroll + delta, lo, hi);
}

// Turns the window's limits into leaf coordinates. A leaf at 300 in a 1000 px window gets -294 to
// 694; the negative minimum lets a menu reach over the pane to its left.
DropdownBounds dropdown_bounds(float leaf_x, float window_width) {
    return {kWindowMargin - leaf_x, window_width - kWindowMargin - leaf_x};
}

namespace {

// x moved left until the rect ends inside the bounds, then right until it starts inside them.
float fit_into(float x, float width, DropdownBounds b) { return std::max(std::min(x, b.max_x - width), b.min_x); }

}  // namespace

// Opens under the history button, or at the path field's start when that button did not fit.
// fit_into then moves it inside the bounds; if the menu is wider than they are, its left edge
// wins. Every history entry gets a row, with no cap.
Rect history_menu_rect(std::size_t history_length, float leaf_width, const PaneMetrics& m, DropdownBounds bounds) {
    const NavBarLayout l = nav_bar_layout(leaf_width, m);
    const NavButton& h = l.button(NavSlot::history);
    const float x = h.shown ? h.rect.x : l.path.x;
    // The 8 px are 4 above and 4 below the rows; dropdown_row_at and push_dropdown_background rely
    // on the same 4 px at the top.
    return Rect{fit_into(x, kHistoryMenuWidth, bounds), m.strip_height + m.nav_height, kHistoryMenuWidth,
                static_cast<float>(history_length) * kHistoryRowHeight + 8.0f};
}

// Shows at most kCrumbMenuMaxRows rows. The hit test and the drawing apply the same cap, so no row
// beyond the rectangle can be hit or drawn.
Rect crumb_menu_rect(float menu_x, std::size_t rows, const PaneMetrics& m, DropdownBounds bounds) {
    return Rect{fit_into(menu_x, kCrumbMenuWidth, bounds), m.strip_height + m.nav_height, kCrumbMenuWidth,
                static_cast<float>(std::min(rows, kCrumbMenuMaxRows)) * kCrumbRowHeight + 8.0f};
}

// Turns a y position into a row and tells whether that row exists. With the list at 80 and rows of
// 24, y = 130 gives (130 - 84) / 24 = 1.9, row 1. y = 82 lies in the top padding and gives row -1:
// floor is needed here, as truncation would make it row 0.
std::pair<int64_t, bool> dropdown_row_at(float y, float list_top, float row_height, std::size_t count) {
    const float r = std::floor((y - list_top - 4.0f) / row_height);
    // Converting a float outside the integer's range is undefined, so huge values are turned away
    // before the cast. Written as a negated test, it catches NaN as well.
    if (!(r >= -1.0e9f && r <= 1.0e9f)) return {-1, false};
    const auto row = static_cast<int64_t>(r);
    return {row, row >= 0 && static_cast<uint64_t>(row) < count};
}

// Open menus are tested before the bar because they float over what lies below. A point on a
// menu's padding returns no hit rather than falling through to what the menu covers.
NavBarHit nav_bar_hit_test(const NavTabState& tab, float x, float y, float leaf_width, bool history_open,
                           const std::optional<CrumbMenuGeometry>& crumb_menu, const PaneMetrics& m,
                           DropdownBounds bounds) {
    if (history_open) {
        const Rect r = history_menu_rect(tab.history_length, leaf_width, m, bounds);
        if (x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h) {
            const auto [row, ok] = dropdown_row_at(y, r.y, kHistoryRowHeight, tab.history_length);
            if (ok) return {nav_hit::history_row, static_cast<std::size_t>(row)};
            return {};
        }
    }
    if (crumb_menu) {
        const Rect r = crumb_menu_rect(crumb_menu->x, crumb_menu->rows, m, bounds);
        if (x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h) {
            const auto [row, ok] =
                dropdown_row_at(y, r.y, kCrumbRowHeight, std::min(crumb_menu->rows, kCrumbMenuMaxRows));
            if (ok) return {nav_hit::crumb_row, static_cast<std::size_t>(row)};
            return {};
        }
    }
    const float top = m.strip_height;
    if (!(y >= top && y <= top + m.nav_height)) return {};
    const NavBarLayout l = nav_bar_layout(leaf_width, m);
    for (NavSlot s : kSlots) {
        const NavButton& b = l.button(s);
        // A disabled button is passed over; as the path field starts to the right of the buttons,
        // the point then ends as no hit.
        if (b.shown && flag_set(tab.flags, s) && b.rect.contains(x, y)) return {slot_code(s), 0};
    }
    if (l.path.contains(x, y)) {
        const auto crumbs = breadcrumb_layout(tab.trail_widths, tab.trail_scroll, tab.current_segment, leaf_width, m);
        for (std::size_t i = 0; i < crumbs.size(); ++i) {
            if (crumbs[i].segment.contains(x, y)) return {nav_hit::segment, i};
            if (crumbs[i].has_chevron && crumbs[i].chevron.contains(x, y)) return {nav_hit::chevron, i};
        }
        // The field beyond the crumbs, including the typing spot, is a target of its own; its
        // index is one past the last segment.
        return {nav_hit::path_empty, crumbs.size()};
    }
    return {};
}

// The colours are, in order, the background, the line along the bottom edge, the selected row and
// the hovered row, which is painted over the selected one if both are the same. Row indices are
// not checked here: a caller must pass rows that lie inside the rectangle.
void push_dropdown_background(ui::FrameLayer& layer, const std::array<ui::PackedColor, 4>& colours, float ox,
                              float oy, const Rect& rect, float row_height, std::optional<std::size_t> selected,
                              std::optional<std::size_t> hovered) {
    const float x = ox + rect.x, y = oy + rect.y;
    ui::push_rect(layer, x, y, rect.w, rect.h, colours[0], 0);
    ui::push_rect(layer, x, y + rect.h - 1, rect.w, 1, colours[1], 0);
    auto row = [&](std::size_t r, ui::PackedColor c) {
        ui::push_rect(layer, x + 2, y + 4 + static_cast<float>(r) * row_height, rect.w - 4, row_height, c, 4);
    };
    if (selected) row(*selected, colours[2]);
    if (hovered) row(*hovered, colours[3]);
}

namespace {

// A 10 by 14 px ribbon centred in the button, its origin rounded to whole pixels so that the thin
// strokes stay sharp.
void draw_bookmark(ui::FrameLayer& layer, const Rect& b, bool filled, ui::PackedColor c) {
    const float x0 = std::round(b.x + (kNavButtonWidth - 10.0f) / 2.0f);
    const float y0 = std::round(b.y + (kNavButtonHeight - 14.0f) / 2.0f);
    if (filled) {
        ui::push_rect(layer, x0, y0, 10, 11, c, 1.5f);
        // The two tails overlap the body's last 1.5 px and reach down to 14; the 4 px between them
        // form the notch.
        ui::push_rect(layer, x0, y0 + 9.5f, 3, 4.5f, c, 0);
        ui::push_rect(layer, x0 + 7, y0 + 9.5f, 3, 4.5f, c, 0);
        return;
    }
    // The outline is made of 1.2 px strokes: the top and sides, the two feet, then the notch's
    // inner sides and its top edge at 11.
    ui::push_rect(layer, x0, y0, 10, 1.2f, c, 0);
    ui::push_rect(layer, x0, y0, 1.2f, 14, c, 0);
    ui::push_rect(layer, x0 + 8.8f, y0, 1.2f, 14, c, 0);
    ui::push_rect(layer, x0, y0 + 12.8f, 3, 1.2f, c, 0);
    ui::push_rect(layer, x0 + 7, y0 + 12.8f, 3, 1.2f, c, 0);
    ui::push_rect(layer, x0 + 1.8f, y0 + 11, 1.2f, 3, c, 0);
    ui::push_rect(layer, x0 + 7, y0 + 11, 1.2f, 3, c, 0);
    ui::push_rect(layer, x0 + 3, y0 + 11, 4, 1.2f, c, 0);
}

}  // namespace

// Draws the separator line, button fills and glyphs, then the trail under a clip. Menus are left
// to draw_nav_dropdowns. Fills are pushed before the glyphs that stand on them.
void draw_nav_bar(ui::FrameBuilder& builder, const NavBarDraw& d, const PaneMetrics& m,
                  const settings::ThemeColors& theme) {
    ui::FrameLayer& layer = builder.layer(0);
    const float ox = d.leaf_x, oy = d.leaf_y;
    const float top = m.strip_height;
    const NavBarLayout l = nav_bar_layout(d.leaf_width, m);

    ui::push_rect(layer, ox + 1, oy + top + m.nav_height - 1, d.leaf_width - 2, 1, theme[37], 0);

    for (NavSlot s : kSlots) {
        const NavButton& b = l.button(s);
        if (!b.shown) continue;
        const bool hovered = d.hover.code == slot_code(s);
        // The history button stays filled while its menu is open, even without the pointer on it;
        // the others fill only when hovered and able to act.
        const bool fill = s == NavSlot::history ? (d.history_open || hovered) : (hovered && flag_set(d.tab.flags, s));
        if (fill) ui::push_rect(layer, ox + b.rect.x, oy + b.rect.y, b.rect.w, b.rect.h, theme[38], 4);
    }
    if (const NavButton& b = l.button(NavSlot::bookmark); b.shown) {
        draw_bookmark(layer, Rect{ox + b.rect.x, oy + b.rect.y, b.rect.w, b.rect.h}, d.bookmarked, theme[39]);
    }
    // Glyphs for the first four slots, in the order of kSlots; the bookmark has no label and is
    // drawn from rectangles above.
    const std::array<const render::TextLabel*, 4> glyphs{d.left_arrow, d.right_arrow, d.up_arrow, d.down_tri};
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const NavButton& b = l.buttons[i];
        if (!b.shown || !glyphs[i]) continue;
        const bool enabled = flag_set(d.tab.flags, kSlots[i]);
        render::draw_label_centered(layer.glyphs, *glyphs[i], ox + b.rect.x, b.rect.w, oy + b.rect.y + 16.5f,
                                    ui::unpack_rgba(enabled ? theme[39] : theme[40]), d.font_px);
    }

    // Segments scrolled past the left edge keep their full width in the layout, so without this
    // clip they would be drawn over the buttons. It must be popped at the end of the trail.
    builder.push_clip(0, ox + l.path.x, oy + l.path.y, l.path.w, l.path.h);
    ui::FrameLayer& crumbs_layer = builder.layer(0);
    const auto crumbs = breadcrumb_layout(d.tab.trail_widths, d.tab.trail_scroll, d.tab.current_segment, d.leaf_width, m);
    auto fill = [&](const Rect& r) { ui::push_rect(crumbs_layer, ox + r.x, oy + r.y, r.w, r.h, theme[38], 4); };
    // The hover comes from the caller and its index may exceed the present trail, so it is checked
    // before use.
    if (d.hover.code == nav_hit::segment && d.hover.index < crumbs.size()) fill(crumbs[d.hover.index].segment);
    if (d.hover.code == nav_hit::chevron && d.hover.index < crumbs.size() && crumbs[d.hover.index].has_chevron) {
        fill(crumbs[d.hover.index].chevron);
    }
    if (d.hover.code == nav_hit::path_empty) {
        // The fill starts after the rightmost visible crumb, or at the field's left edge when
        // there is none.
        float from = l.path.x;
        for (const CrumbRect& c : crumbs) {
            if (!(c.segment.w > 0)) continue;
            from = std::max(from, c.has_chevron ? c.chevron.x + c.chevron.w : c.segment.x + c.segment.w);
        }
        const float w = l.path.x + l.path.w - from;
        if (w > 0.5f) fill(Rect{from, l.path.y, w, l.path.h});
    }
    // The same 16.5 px offset as for the button glyphs; field and buttons share their top, so the
    // text lines up.
    const float baseline = oy + l.path.y + 16.5f;
    for (std::size_t i = 0; i < crumbs.size(); ++i) {
        const Rect& s = crumbs[i].segment;
        if (!(s.w > 0)) continue;  // beyond the field's room
        const render::TextLabel* label = i < d.trail_labels.size() ? d.trail_labels[i] : nullptr;
        const float lw = label ? render::measure_label(*label) : 0.0f;
        // Every segment from the first missing one on is dimmed and gets a line across its name,
        // even if it is the current one.
        const bool missing = i >= d.first_missing_segment;
        if (missing && lw > 0.5f) {
            const float sw = std::min(lw, s.w - 12.0f);
            ui::push_rect(crumbs_layer, ox + s.x + (s.w - sw) / 2.0f, oy + std::round(s.y + 11.0f), sw, 1.5f,
                          theme[40], 0);
        }
        if (label) {
            const ui::PackedColor c = missing ? theme[40] : (i == d.tab.current_segment ? theme[41] : theme[46]);
            // A segment is its label plus 12 px, so an uncut label of 80 compares 80 with 80.5 and
            // is centred. Cut to a 60 px segment, it compares 80 with 48.5 and is clipped. The
            // half pixel absorbs rounding.
            if (lw > s.w - 12.0f + 0.5f && d.ellipsis) {
                // A segment held to the field's room: its name from the left, ending with the ellipsis.
                render::draw_label_clipped(crumbs_layer.glyphs, *label, *d.ellipsis, ox + s.x + 6.0f, s.w - 12.0f,
                                           baseline, ui::unpack_rgba(c), d.font_px);
            } else {
                render::draw_label_centered(crumbs_layer.glyphs, *label, ox + s.x, s.w, baseline, ui::unpack_rgba(c),
                                            d.font_px);
            }
        }
        if (crumbs[i].has_chevron && d.chevron) {
            const Rect& c = crumbs[i].chevron;
            render::draw_label_centered(crumbs_layer.glyphs, *d.chevron, ox + c.x, c.w, baseline,
                                        ui::unpack_rgba(theme[40]), d.font_px);
        }
    }
    builder.pop_clip(0);
}

// Draws whichever menus are open. The bounds must be those given to the hit test, or the rows
// drawn and the rows hit drift apart.
void draw_nav_dropdowns(ui::FrameLayer& layer, const PaneLeaf& leaf, float leaf_x, float leaf_y, float leaf_width,
                        const PaneMetrics& m, const render::TextLabel& ellipsis, uint16_t font_px,
                        const settings::ThemeColors& theme, DropdownBounds bounds) {
    const std::array<ui::PackedColor, 4> colours{theme[42], theme[43], theme[44], theme[45]};
    const render::Color text = ui::unpack_rgba(theme[47]);
    // Puts a label in a row, 10 px in from both sides, with the baseline at 0.7 of the row's
    // height. For row 2 of 24 px rows that is 4 + 48 + 16.8 = 68.8 px below the menu's top.
    auto row_text = [&](const Rect& r, std::size_t row, float row_h, const render::TextLabel& label) {
        const float top = leaf_y + r.y + 4.0f + static_cast<float>(row) * row_h;
        render::draw_label_clipped(layer.glyphs, label, ellipsis, leaf_x + r.x + 10.0f, r.w - 20.0f,
                                   top + 0.7f * row_h, text, font_px);
    };
    // The active index is checked first because active_tab() is called right after.
    if (leaf.history_open && leaf.active < leaf.tabs.size()) {
        const Tab& tab = leaf.active_tab();
        const Rect r = history_menu_rect(tab.history.size(), leaf_width, m, bounds);
        std::optional<std::size_t> hovered;
        // The current entry keeps its selected colour under the pointer instead of the hover
        // colour.
        if (leaf.nav_hover.code == nav_hit::history_row && leaf.nav_hover.index != tab.history_index) {
            hovered = leaf.nav_hover.index;
        }
        push_dropdown_background(layer, colours, leaf_x, leaf_y, r, kHistoryRowHeight, tab.history_index, hovered);
        if (leaf.history_labels) {
            const auto& labels = *leaf.history_labels;
            // The labels are stored apart from the history and may differ from it in number, so
            // the loop stops at the shorter; the background is still sized by the history.
            for (std::size_t i = 0; i < labels.size() && i < tab.history.size(); ++i) {
                row_text(r, i, kHistoryRowHeight, labels[i]);
            }
        }
    }
    if (leaf.crumb_menu) {
        const CrumbMenu& menu = *leaf.crumb_menu;
        const Rect r = crumb_menu_rect(menu.x, menu.items.size(), m, bounds);
        std::optional<std::size_t> hovered;
        // A hovered item beyond the row cap would be highlighted below the menu's edge, so it is
        // ignored.
        if (menu.hovered && *menu.hovered < kCrumbMenuMaxRows) hovered = menu.hovered;
        push_dropdown_background(layer, colours, leaf_x, leaf_y, r, kCrumbRowHeight, std::nullopt, hovered);
        for (std::size_t i = 0; i < menu.items.size() && i < kCrumbMenuMaxRows; ++i) {
            row_text(r, i, kCrumbRowHeight, menu.items[i].second);
        }
    }
}

}  // namespace folvin::panes
