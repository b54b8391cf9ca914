/*
 * Turns tab widths into rectangles relative to the pane's left top corner, then scrolls, hit-tests
 * and draws them. A layout is built at scroll 0; the scroll limits and the reveal work on that
 * one, while hit tests and insertion want the copy that scroll_tab_strip_layout has shifted, and
 * drawing shifts its own. No state is kept here except the settings read on the way. The insets
 * are judged again in several functions, so layout, scrolling, hit test and drawing of one strip
 * must get the same pane width and insets, or their tab areas differ.
 */
#include "panes/tab_strip.h"

#include <algorithm>
#include <cmath>

#include "settings/settings_values.h"
#include "ui/draw_primitives.h"
#include "ui/layout_metrics.h"

namespace folvin::panes {

namespace {

// Loaded anew on each call, so a layout and a later hit test agree on the left margin only while
// the setting stays the same.
float spacing() { return settings::SPACING.load(std::memory_order_relaxed); }

// The half pixel absorbs rounding. A strip that leaves its first row to the window buttons has a
// height of at least two rows, so it doesn't count as one row even when its tabs fill a single
// line.
bool is_one_row(const TabStripLayout& l) { return l.strip_height <= one_row_strip_height() + 0.5f; }

// One tab at its narrowest and the new-tab button after it.
constexpr float kOneTabRoom = kTabMinWidth + kTabGap + kNewTabWidth;

// The insets a strip keeps: the window buttons', unless beside them there is no room for one tab and
// the new-tab button. Such a strip leaves the buttons' band (its first row) empty and lays its tabs out
// from the second row, across the whole pane.
struct StripInsets {
    // What the tab area gives up at either side of the pane; both are 0 when below_chrome is set,
    // as the tabs then have the whole width.
    float left = 0, right = 0;
    bool below_chrome = false;
};

// Callers must go on with the insets returned here, not with those they were given. A pane without
// insets is never moved to the second row, however narrow it is, since there are no buttons to
// avoid. The room is measured from behind the left margin, not from the inset itself.
StripInsets strip_insets(float leaf_width, float left_inset, float right_inset) {
    if (!(left_inset > 0.0f) && !(right_inset > 0.0f)) return {left_inset, right_inset, false};
    const float room = leaf_width - right_inset - tab_area_start(left_inset);
    if (room >= kOneTabRoom) return {left_inset, right_inset, false};
    return {0.0f, 0.0f, true};
}

}  // namespace

float one_row_strip_height() { return ui::tab_strip_height(); }

// The 60 px cover what drawing takes from the width, 51 px, and leave 9 to spare: a title of 100
// px gets a tab of 160 and is drawn into 109, so it isn't cut at its natural width.
float tab_natural_width(const render::TextLabel& title) { return render::measure_label(title) + 60.0f; }

// Settles the widths first, then places the tabs: on one line that may run past the pane when
// `scroll` is set, else wrapped into rows. The new-tab button is placed like one more tab after
// the last. With no tabs the button stands alone at the start.
TabStripLayout tab_strip_layout(std::span<const float> natural_widths, bool full_names, bool scroll, float leaf_width,
                                float given_left, float given_right) {
    const StripInsets insets = strip_insets(leaf_width, given_left, given_right);
    const float left_inset = insets.left, right_inset = insets.right;
    const uint32_t first_row = insets.below_chrome ? 1 : 0;
    const std::size_t n = natural_widths.size();
    std::vector<float> widths(n);
    if (full_names) {
        for (std::size_t i = 0; i < n; ++i) widths[i] = std::clamp(natural_widths[i], kTabMinWidth, kTabMaxWidth);
    } else if (n > 0) {
        const float nf = static_cast<float>(n);
        // The room for equal tabs: the row less a margin at both ends, the insets, the new-tab
        // button with the gap before it, and the n - 1 gaps between tabs. It may come out negative
        // in a narrow pane; the clamp below then gives the minimum width, and the tabs wrap or
        // scroll.
        const float fit = (leaf_width - 24.0f * spacing() - left_inset - right_inset - (kNewTabWidth + kTabGap) -
                           kTabGap * std::max(nf - 1.0f, 0.0f)) /
                          nf;
        // Safe from an empty range only through the check of n above, which also guards the
        // division.
        const float widest = *std::max_element(natural_widths.begin(), natural_widths.end());
        // Tabs grow no wider than the longest title needs: with room for 220 each and a widest
        // title of 150, all get 150, provided both numbers lie within the width limits.
        const float w = std::min(std::clamp(fit, kTabMinWidth, kTabMaxWidth),
                                 std::clamp(widest, kTabMinWidth, kTabMaxWidth));
        std::fill(widths.begin(), widths.end(), w);
    }

    const float one_row = one_row_strip_height();
    const float start = tab_area_start(left_inset);
    const float tab_y = (one_row - kTabHeight) / 2.0f + kTabRowPitch * static_cast<float>(first_row);
    TabStripLayout l;
    l.tabs.reserve(n);
    if (scroll) {
        float x = start;
        for (float w : widths) {
            l.tabs.push_back(TabRect{x, tab_y, w});
            x += w + kTabGap;
        }
        l.new_tab = Rect{x, tab_y, kNewTabWidth, kTabHeight};
        l.rows = 1 + first_row;
        // x already stands behind the last gap, so this runs from the area's start to the button's
        // right end; it's the length the scroll limits compare with the visible width.
        l.content_width = std::max(x + kNewTabWidth - start, 0.0f);
    } else {
        const float limit = leaf_width - right_inset;
        const float row0_y = (one_row - kTabHeight) / 2.0f;
        // A full name wider than a row is held to the row, so the tab ends before the window's buttons.
        for (float& w : widths) w = std::min(w, std::max(limit - start, kTabMinWidth));
        float x = start;
        uint32_t row = first_row;
        // Answers the x of the next item and moves to a new row when the item would pass the
        // limit: at x 200 with limit 300, a width of 120 wraps. An item at the start of a row
        // stays there even when too wide, or it would leave an empty row behind.
        auto place = [&](float w) {
            if (x != start && x + w > limit) {
                ++row;
                x = start;
            }
            const float px = x;
            x += w + kTabGap;
            return px;
        };
        for (float w : widths) {
            // Must come before `row` is read, because place() may advance it.
            const float px = place(w);
            l.tabs.push_back(TabRect{px, row0_y + kTabRowPitch * static_cast<float>(row), w});
        }
        const float bx = place(kNewTabWidth);
        l.new_tab = Rect{bx, row0_y + kTabRowPitch * static_cast<float>(row), kNewTabWidth, kTabHeight};
        // Counts the empty row beside the window buttons too, as `row` began at 1 there; the strip
        // height below relies on that.
        l.rows = row + 1;
        l.content_width = std::max(limit - start, 0.0f);
    }
    l.strip_height = one_row + kTabRowPitch * static_cast<float>(l.rows - 1);
    return l;
}

// The value 1 picks full names and scrolling respectively; other values give equal widths and
// wrapping.
TabStripLayout tab_strip_layout_for_settings(std::span<const float> natural_widths, float leaf_width,
                                             float left_inset, float right_inset) {
    return tab_strip_layout(natural_widths, settings::TAB_WIDTH_MODE.load(std::memory_order_relaxed) == 1,
                            settings::TAB_OVERFLOW.load(std::memory_order_relaxed) == 1, leaf_width, left_inset,
                            right_inset);
}

// Works on its own copy and moves x only; content width, rows and height stay those of the
// unscrolled layout. Shifting an already shifted layout would count the scroll twice.
TabStripLayout scroll_tab_strip_layout(TabStripLayout layout, float scroll) {
    if (scroll == 0.0f) return layout;
    for (TabRect& t : layout.tabs) t.x -= scroll;
    layout.new_tab.x -= scroll;
    return layout;
}

// Reckoned without insets: a pane this wide holds one tab of minimum width and the button, if need
// be below the window buttons.
float tab_strip_min_width() { return tab_area_start(0.0f) + kOneTabRoom; }

float tab_area_start(float left_inset) { return left_inset + 12.0f * spacing(); }

// The visible width, from the left margin to the right inset, and 0 when they cross. A pane of 400
// without insets and with spacing 1 starts at 12 and has 388.
float tab_area_width(float leaf_width, float given_left, float given_right) {
    const StripInsets insets = strip_insets(leaf_width, given_left, given_right);
    const float start = tab_area_start(insets.left);
    return std::max(std::max(leaf_width - insets.right, start) - start, 0.0f);
}

// How far the content overhangs: 500 px in an area of 388 can scroll by 112. A wrapped layout
// reports the area itself as its content width, so it gets 0.
float max_tab_strip_scroll(const TabStripLayout& unscrolled, float leaf_width, float left_inset, float right_inset) {
    return std::max(unscrolled.content_width - tab_area_width(leaf_width, left_inset, right_inset), 0.0f);
}

// Brings a kept scroll back into range after the pane, the tabs or the mode changed. The negated
// comparison sends NaN to 0 along with negative values.
float clamp_tab_strip_scroll(float scroll, bool scroll_mode, const TabStripLayout& unscrolled, float leaf_width,
                             float left_inset, float right_inset) {
    if (!scroll_mode || !(scroll > 0.0f)) return 0.0f;
    return std::min(scroll, max_tab_strip_scroll(unscrolled, leaf_width, left_inset, right_inset));
}

// Moves the scroll only as far as needed to show the tab. An unknown index, or content that fits,
// gives the scroll back as it came, without clamping it.
float reveal_tab_in_strip(float scroll, const TabStripLayout& unscrolled, std::size_t index, float leaf_width,
                          float left_inset, float right_inset) {
    if (index >= unscrolled.tabs.size()) return scroll;
    const float start = tab_area_start(strip_insets(leaf_width, left_inset, right_inset).left);
    const float avail = tab_area_width(leaf_width, left_inset, right_inset);
    const float most = max_tab_strip_scroll(unscrolled, leaf_width, left_inset, right_inset);
    if (!(most > 0.0f)) return scroll;
    const TabRect& t = unscrolled.tabs[index];
    // Tab x is where the tab lies at scroll 0; on screen it is x − scroll, within [start, start + avail].
    // The last tab brings the new-tab button after it into view too.
    const float right = index + 1 == unscrolled.tabs.size() ? unscrolled.new_tab.x + unscrolled.new_tab.w : t.x + t.width;
    float s = scroll;
    // With start 12 and 388 visible, a right end at 450 needs scroll 50. The left end is checked
    // second so that it wins when the tab is wider than the area: its beginning shows.
    if (right - s > start + avail) s = right - start - avail;
    if (t.x - s < start) s = t.x - start;
    return std::clamp(s, 0.0f, most);
}

float wheel_tab_strip_scroll(float scroll, float delta, const TabStripLayout& scroll_mode_layout, float leaf_width,
                             float left_inset, float right_inset) {
    const float avail = tab_area_width(leaf_width, left_inset, right_inset);
    // Also keeps the clamp below valid, whose upper bound would be negative if the content were
    // narrower than the area.
    if (!(scroll_mode_layout.content_width > avail + 0.5f)) return scroll;
    return std::clamp(scroll + delta, 0.0f, scroll_mode_layout.content_width - avail);
}

// The stronger axis counts, a tie going to dx. Vertical movement is turned round: dy -30 with dx 5
// gives 30, further along the strip.
float tab_strip_wheel_delta(float dx, float dy) { return std::abs(dy) > std::abs(dx) ? -dy : dx; }

// Takes the layout as shifted on screen and a point relative to the pane. Points outside the tab
// area miss first, so a tab scrolled under the margin or the window buttons can't be hit there.
// Gaps between tabs miss as well.
TabStripHit tab_strip_hit_test(const TabStripLayout& scrolled, std::size_t active, std::optional<std::size_t> hovered,
                               float leaf_width, float left_inset, float right_inset, float x, float y) {
    const StripInsets insets = strip_insets(leaf_width, left_inset, right_inset);
    const float start = tab_area_start(insets.left);
    if (!(y >= 0.0f && y <= scrolled.strip_height)) return {};
    if (!(x >= start && x <= std::max(leaf_width - insets.right, start))) return {};
    const bool one_row = is_one_row(scrolled);
    for (std::size_t i = 0; i < scrolled.tabs.size(); ++i) {
        const TabRect& t = scrolled.tabs[i];
        if (!(x >= t.x && x <= t.x + t.width)) continue;
        // In a one-row strip a tab takes the full strip height, also above and below its
        // rectangle; with more rows the height decides which row is meant.
        if (!one_row && !(y >= t.y && y <= t.y + kTabHeight)) continue;
        const float right = t.x + t.width;
        const bool closable = i == active || (hovered && *hovered == i);
        // The close button answers only on tabs that show it, the active and the hovered one, over
        // the same 21 px that drawing uses: a tab ending at 260 has it from 226 to 247. The y test
        // is needed here because one-row strips skipped it above.
        if (closable && x >= right - 34.0f && x <= right - 13.0f && y >= t.y && y <= t.y + kTabHeight) {
            return {TabStripHitCode::close, i};
        }
        return {TabStripHitCode::tab, i};
    }
    const Rect& b = scrolled.new_tab;
    if (x >= b.x && x <= b.x + b.w && (one_row || (y >= b.y && y <= b.y + b.h))) return {TabStripHitCode::new_tab, 0};
    return {};
}

// The dropped tab goes before the first tab whose middle lies right of x, a middle exactly at x
// counting as passed. Tabs 100 wide at 12 and 120 have middles 62 and 170: x 100 gives 1, x 200
// gives 2, the end.
std::size_t tab_insert_index(const TabStripLayout& scrolled, float x) {
    for (std::size_t i = 0; i < scrolled.tabs.size(); ++i) {
        const TabRect& t = scrolled.tabs[i];
        if (t.x + t.width / 2.0f > x) return i;
    }
    return scrolled.tabs.size();
}

// Expects the layout at scroll 0 and shifts it by d.scroll itself. Background, bottom line and
// scroll bar go in before the clip; tab fills and then labels go in under it, so scrolled tabs
// don't spill over the margin or the window buttons.
void draw_tab_strip(ui::FrameBuilder& builder, const TabStripLayout& unscrolled, const TabStripDraw& d,
                    const settings::ThemeColors& theme) {
    using ui::push_rect;
    ui::FrameLayer& layer = builder.layer(0);
    const TabStripLayout l = scroll_tab_strip_layout(unscrolled, d.scroll);
    const float ox = d.leaf_x, oy = d.leaf_y, lw = d.leaf_width;
    const float h = l.strip_height;
    const bool one_row = is_one_row(l);
    const bool active_shown = d.active < l.tabs.size();

    // Background and the squares that fill the pane frame's corners where a neighbour's strip joins.
    push_rect(layer, ox + 1, oy + 1, lw - 2, h - 1, theme[26], 0);
    if (d.joins_left) push_rect(layer, ox, oy, 6, 6, theme[26], 0);
    if (d.joins_right) push_rect(layer, ox + lw - 6, oy, 6, 6, theme[26], 0);

    // Bottom line, open under the active tab of a one-row strip.
    if (one_row && active_shown) {
        const TabRect& a = l.tabs[d.active];
        // Two pieces, each dropped when it has no width. An active tab at 12, 160 wide, in a pane
        // of 400 leaves lines from 1 to 12 and from 172 to 399.
        if (a.x - 1 > 0) push_rect(layer, ox + 1, oy + h - 1, a.x - 1, 1, theme[27], 0);
        const float right = a.x + a.width;
        if (lw - 1 - right > 0) push_rect(layer, ox + right, oy + h - 1, lw - 1 - right, 1, theme[27], 0);
    } else if (lw - 2 > 0) {
        push_rect(layer, ox + 1, oy + h - 1, lw - 2, 1, theme[27], 0);
    }

    const float start = tab_area_start(strip_insets(lw, d.left_inset, d.right_inset).left);
    const float avail = tab_area_width(lw, d.left_inset, d.right_inset);
    if (d.scroll_mode && l.content_width > avail + 0.5f) {
        push_rect(layer, ox + start, oy + h - 4, avail, 3, theme[8], 1.5f);
        // The thumb is to the track as the visible width is to the content: 388 of 776 gives 194.
        // It's held to at least 24 px, so its travel is reckoned from the track left over and not
        // from the scroll directly.
        const float thumb = std::max(avail * avail / l.content_width, 24.0f);
        const float t = std::clamp(d.scroll / std::max(l.content_width - avail, 0.0001f), 0.0f, 1.0f);
        push_rect(layer, ox + start + t * std::max(avail - thumb, 0.0f), oy + h - 4, thumb, 3, theme[9], 1.5f);
    }

    builder.push_clip(0, ox + start, oy, avail, d.strip_clip_height);
    ui::FrameLayer& tabs_layer = builder.layer(0);
    auto close_square = [&](const TabRect& t, float tx, float ty) {
        push_rect(tabs_layer, tx + t.width - 34.0f, ty + 0.5f, 21, 21, theme[31], 4);
    };
    for (std::size_t i = 0; i < l.tabs.size(); ++i) {
        const TabRect& t = l.tabs[i];
        const float tx = ox + t.x, ty = oy + t.y;
        const bool hovered = d.hovered_tab && *d.hovered_tab == i;
        // Inactive tabs get no fill of their own; over the close button its square replaces the
        // highlight of the whole tab.
        if (i != d.active) {
            if (hovered && d.close_hovered) {
                close_square(t, tx, ty);
            } else if (hovered) {
                push_rect(tabs_layer, tx, ty, t.width, kTabHeight, theme[30], 0);
            }
            continue;
        }
        const ui::PackedColor border = d.focused_leaf ? theme[29] : theme[27];
        // The fill reaches the strip's bottom, through the opening left in the bottom line, and
        // has no lower border, so the tab joins the content below. With more rows it gets a closed
        // frame instead.
        if (one_row) {
            const float fill_h = h - t.y;
            push_rect(tabs_layer, tx, ty, t.width, fill_h, theme[28], 0);
            push_rect(tabs_layer, tx, ty, t.width, 1, border, 0);
            push_rect(tabs_layer, tx, ty, 1, fill_h, border, 0);
            push_rect(tabs_layer, tx + t.width - 1, ty, 1, fill_h, border, 0);
        } else {
            push_rect(tabs_layer, tx, ty, t.width, kTabHeight, theme[28], 0);
            ui::push_border(border, tabs_layer, tx, ty, t.width, kTabHeight, 1, 0);
        }
        if (hovered && d.close_hovered) close_square(t, tx, ty);
    }
    if (d.new_tab_hovered) {
        const Rect& b = l.new_tab;
        push_rect(tabs_layer, ox + b.x + (b.w - 21) / 2, oy + b.y + (b.h - 21) / 2, 21, 21, theme[30], 4);
    }

    for (std::size_t i = 0; i < l.tabs.size(); ++i) {
        const TabRect& t = l.tabs[i];
        const float tx = ox + t.x, baseline = oy + t.y + 16.5f;
        const bool active = i == d.active;
        const bool hovered = d.hovered_tab && *d.hovered_tab == i;
        // Titles may be fewer than the tabs or null, and such a tab is drawn without text; without
        // an ellipsis label no title is drawn.
        if (i < d.titles.size() && d.titles[i] && d.ellipsis) {
            // The title runs from 13 px in to 4 px before the close button (21 px, 13 px from the right end).
            render::draw_label_clipped(tabs_layer.glyphs, *d.titles[i], *d.ellipsis, tx + 13, std::max(t.width - 51, 0.0f),
                                       baseline, ui::unpack_rgba(active ? theme[32] : theme[33]), d.font_px);
        }
        if ((active || hovered) && d.close_glyph) {
            const ui::PackedColor c = hovered && d.close_hovered ? theme[35] : theme[34];
            render::draw_label_centered(tabs_layer.glyphs, *d.close_glyph, tx + t.width - 34, 21, baseline,
                                        ui::unpack_rgba(c), d.font_px);
        }
    }
    if (d.plus_glyph) {
        const Rect& b = l.new_tab;
        render::draw_label_centered(tabs_layer.glyphs, *d.plus_glyph, ox + b.x, b.w, oy + b.y + 16.5f,
                                    ui::unpack_rgba(d.new_tab_hovered ? theme[32] : theme[36]), d.font_px);
    }
    builder.pop_clip(0);
}

}  // namespace folvin::panes
