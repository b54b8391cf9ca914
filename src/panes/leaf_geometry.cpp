// The geometry of a pane leaf as drawing, the per-frame upkeep and the hit tests all see it: the side
// detail panel's split of the content, the tab strip's and navigation bar's layout and hits, the leaf
// under the pointer and what lies under it in the details list.
#include "panes/leaf_geometry.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "panes/pane_hit.h"
#include "panes/path_keys.h"
#include "settings/settings_values.h"
#include "ui/window_chrome.h"

namespace folvin::panes {

namespace {

// Read again on each call, so a changed spacing takes effect at the next layout without any cached
// value to refresh.
float spacing() { return settings::SPACING.load(std::memory_order_relaxed); }

}  // namespace

// What the bar's geometry reads of a tab; the widths must outlive the result.
NavTabState leaf_nav_state(const Tab& tab, std::span<const float> trail_widths) {
    NavTabState s;
    s.flags = nav_flags(tab.history_index, tab.history.size(), tab.location.empty());
    s.history_length = tab.history.size();
    s.trail_widths = trail_widths;
    s.trail_scroll = tab.trail_scroll;
    // Becomes SIZE_MAX when the trail holds no segment for the tab's location.
    s.current_segment = current_trail_segment(tab);
    return s;
}

// Starts with the whole leaf as content and carves the panel out of it. Returning early leaves the
// content whole and the panel empty, which happens for the gallery and column views, for a hidden
// panel and when there is too little room. Results are relative to the leaf's top-left corner.
SideDetailLayout side_detail_layout(const Tab& tab, float content_width, float content_height, float bottom_bar_height,
                                    const ui::PaneMetrics& m) {
    SideDetailLayout out;
    out.content = ContentRect{0, 0, content_width, content_height, bottom_bar_height};
    const bool has_panel = tab.view_mode == ViewMode::details || tab.view_mode == ViewMode::icon_grid;
    if (!has_panel || tab.detail_hidden) return out;
    const float top = m.strip_height + m.nav_height + 4.0f * spacing();
    const float room = std::max(content_height - bottom_bar_height - top, 0.0f);
    switch (tab.detail_side) {
        case GallerySide::bottom:
        case GallerySide::top: {
            // The list keeps 160 of the height and the panel needs at least 110. A wanted 300 in a
            // room of 400 becomes 240; in a room of 250 the clamp gives 110, the outer minimum
            // cuts it to 90, and the panel is dropped.
            const float g = std::min(std::clamp(tab.detail_size, 110.0f, std::max(room - 160.0f, 110.0f)),
                                     std::max(room - 160.0f, 0.0f));
            if (g < 110.0f) return out;
            if (tab.detail_side == GallerySide::bottom) {
                out.panel = Rect{0, content_height - bottom_bar_height - g, content_width, g};
                // A bottom panel only enlarges the reserve below the rows, while a top panel moves
                // the content down by g and shortens it by the same amount, so its lower edge
                // stays where it was.
                out.content.bottom_reserve += g;
            } else {
                out.panel = Rect{0, top, content_width, g};
                out.content.y_off = g;
                out.content.h -= g;
            }
            return out;
        }
        case GallerySide::left:
        case GallerySide::right: {
            // The same rule across the width, with 240 kept for the list and a minimum of 140. At
            // width 500 a wanted 300 becomes 260; at 370 only 130 would remain, so no panel is
            // shown.
            const float g = std::min(std::clamp(tab.detail_size, 140.0f, std::max(content_width - 240.0f, 140.0f)),
                                     std::max(content_width - 240.0f, 0.0f));
            if (g < 140.0f) return out;
            if (tab.detail_side == GallerySide::left) {
                out.panel = Rect{0, top, g, room};
                out.content.x_off = g;
            } else {
                out.panel = Rect{content_width - g, top, g, room};
            }
            out.content.w -= g;
            return out;
        }
    }
    return out;
}

// An active index outside the tabs gives the full width, because active_tab() needs a valid one.
float details_list_width(const PaneLeaf& leaf, const LeafRect& rect) {
    if (leaf.active >= leaf.tabs.size()) return rect.w;
    const float bottom = bottom_bar_height(leaf.bottom_bar_reveal, leaf.rename_band);
    return side_detail_layout(leaf.active_tab(), rect.w, rect.h, bottom, ui::PaneMetrics::make(leaf.tab_strip_height))
        .content.w;
}

// Keeps the proportions and enlarges small sources too. For a side of 100, 400 by 200 becomes 100
// by 50, and 1000 by 2 would be 0.2 high but is raised to 1. Zero dimensions count as 1, which
// avoids dividing by zero.
std::pair<float, float> fit_in_square(float side, uint32_t w, uint32_t h) {
    const float fw = static_cast<float>(std::max(w, 1u)), fh = static_cast<float>(std::max(h, 1u));
    const float k = std::min(side / fw, side / fh);
    return {std::max(fw * k, 1.0f), std::max(fh * k, 1.0f)};
}

std::vector<float> measure_tab_widths(std::span<const Tab> shown) {
    std::vector<float> out;
    out.reserve(shown.size());
    for (const Tab& t : shown) out.push_back(tab_natural_width(t.title_label));
    return out;
}

TabStripLayout leaf_tab_strip_layout(const PaneLeaf& leaf, float leaf_width, float left_inset, float right_inset) {
    return tab_strip_layout_for_settings(measure_tab_widths(strip_tabs(leaf.tabs)), leaf_width, left_inset,
                                         right_inset);
}

// Bundles the strip's layout with the insets it was computed from, so that a caller can pass the
// same insets on to drawing or hit tests; different ones would shift the tabs.
PlacedTabStrip placed_tab_strip(const PaneLeaf& leaf, const LeafRect& rect, std::uint32_t window_width) {
    PlacedTabStrip p;
    p.left = ui::left_chrome_inset(rect.x, rect.y);
    p.right = ui::right_chrome_inset(rect.x, rect.y, rect.w, window_width);
    p.layout = leaf_tab_strip_layout(leaf, rect.w, p.left, p.right);
    return p;
}

TabStripHit leaf_tab_strip_hit_test(const PaneLeaf& leaf, float leaf_width, float left_inset, float right_inset,
                                    float x, float y) {
    // The scroll offset must be applied before testing, or a click in a scrolled strip would land
    // on the tab that stood there unscrolled.
    const TabStripLayout l =
        scroll_tab_strip_layout(leaf_tab_strip_layout(leaf, leaf_width, left_inset, right_inset), leaf.tab_strip_scroll);
    const std::size_t active = strip_tabs(leaf.tabs).empty() ? SIZE_MAX : leaf.active;
    return tab_strip_hit_test(l, active, leaf.hovered_tab, leaf_width, left_inset, right_inset, x, y);
}

std::size_t current_trail_segment(const Tab& tab) {
    for (std::size_t i = 0; i < tab.trail_segments.size(); ++i)
        if (same_location(tab.trail_segments[i], tab.location)) return i;
    return SIZE_MAX;
}

std::vector<float> trail_label_widths(const Tab& tab) {
    std::vector<float> out;
    out.reserve(tab.trail_labels.size());
    for (const render::TextLabel& l : tab.trail_labels) out.push_back(render::measure_label(l));
    return out;
}

// Takes the same widths and tab state as emit_nav_bar. The widths live in a local because the
// state only refers to them, and the open crumb menu is passed on as its position and item count.
NavBarHit leaf_nav_bar_hit_test(const PaneLeaf& leaf, float x, float y, float leaf_width, const ui::PaneMetrics& m,
                                DropdownBounds bounds) {
    const Tab& tab = leaf.active_tab();
    const std::vector<float> widths = trail_label_widths(tab);
    const NavTabState state = leaf_nav_state(tab, widths);
    std::optional<CrumbMenuGeometry> menu;
    if (leaf.crumb_menu) menu = CrumbMenuGeometry{leaf.crumb_menu->x, leaf.crumb_menu->items.size()};
    return nav_bar_hit_test(state, x, y, leaf_width, leaf.history_open, menu, m, bounds);
}

// Open menus are tested before the panes, since a dropdown can hang over a neighbouring leaf and
// must still belong to the one that opened it. Of several hits the first in layout order wins. The
// result points into layout.leaves and is valid only while that vector is unchanged.
const LeafRect* leaf_under_pointer(const PaneNode& root, const PaneLayout& layout, float x, float y,
                                   float window_width) {
    for (const LeafRect& r : layout.leaves) {
        const PaneLeaf* leaf = root.find_leaf(r.id);
        if (!leaf || !(leaf->history_open || leaf->crumb_menu) || leaf->active >= leaf->tabs.size()) continue;
        const ui::PaneMetrics m = leaf_metrics(*leaf);
        const DropdownBounds bounds = dropdown_bounds(r.x, window_width);
        std::optional<Rect> menu;
        if (leaf->history_open) menu = history_menu_rect(leaf->active_tab().history.size(), r.w, m, bounds);
        // Comes second so that the crumb menu's rectangle wins should both menus be open.
        if (leaf->crumb_menu) menu = crumb_menu_rect(leaf->crumb_menu->x, leaf->crumb_menu->items.size(), m, bounds);
        const float lx = x - r.x, ly = y - r.y;
        if (menu && lx >= menu->x && lx <= menu->x + menu->w && ly >= menu->y && ly <= menu->y + menu->h) return &r;
    }
    return leaf_at(layout, x, y);
}

// Answers nothing for whatever shows no details list: a start page, a missing location, another
// view mode or an invalid active index. Otherwise it converts the pointer to content coordinates
// and tests the header first, then the rows.
std::optional<DetailsPointer> leaf_details_pointer(const PaneLeaf& leaf, const LeafRect& rect, float x, float y) {
    if (leaf.active >= leaf.tabs.size() || is_lone_welcome(leaf.tabs)) return std::nullopt;
    const Tab& tab = leaf.active_tab();
    if (tab.missing || tab.view_mode != ViewMode::details || is_welcome_location(tab.location)) return std::nullopt;
    const ui::PaneMetrics m = ui::PaneMetrics::make(leaf.tab_strip_height);
    const float bottom = bottom_bar_height(leaf.bottom_bar_reveal, leaf.rename_band);
    const ContentRect c = side_detail_layout(tab, rect.w, rect.h, bottom, m).content;
    // The content offset is removed as well as the leaf's. With a left panel of 200 in a leaf at x
    // 100, a pointer at 350 lies at 50 in the list.
    const float cx = x - rect.x - c.x_off;
    const float cy = y - rect.y - c.y_off;
    if (!(cx >= 0.0f && cx < c.w && cy >= header_top(m) && cy < c.h)) return std::nullopt;
    DetailsPointer p;
    p.header_cell = header_cell_hit_test(cx, cy, leaf.column_order, leaf.name_column_width, leaf.column_widths, m);
    p.header_grip = header_grip_hit_test(cx, cy, leaf.column_order, leaf.name_column_width, leaf.column_widths, m);
    // Over the header the result carries only its cell and grip; going on could also report a row
    // for the same point.
    if (header_layout_at_y(cy, leaf.column_order, leaf.name_column_width, leaf.column_widths, m)) return p;
    p.row = list_row_hit_test(cy, tab.list_scroll, c.h, tab.rows.size(), c.bottom_reserve, m.rows_top());
    if (p.row) {
        // The name column can stand at any place in the order, so the prefix test needs x measured
        // from that column's left edge instead of the list's.
        const float name_x = header_layout(leaf.column_order, leaf.name_column_width, leaf.column_widths).name.x;
        p.zone = row_prefix_hit_test(cx - name_x, tab.rows[*p.row].depth, row_can_expand(tab, *p.row));
        p.stat_column = stat_column_at(cx, leaf.column_order, leaf.name_column_width, leaf.column_widths);
    }
    return p;
}

// Tells which top corners of the leaf touch a tab-strip gap. Edges are compared within half a
// pixel because layout arithmetic rarely gives equal floats: a gap from 300 to 306 joins the left
// side of a leaf starting at 306.2, provided their tops match as closely.
std::pair<bool, bool> strip_gap_joins(const PaneLayout& layout, const LeafRect& rect) {
    bool left = false, right = false;
    for (const TabStripGap& g : layout.tab_strip_gaps) {
        const bool at_top = std::abs(g.rect.y - rect.y) <= 0.5f;
        if (at_top && std::abs(g.rect.x + g.rect.w - rect.x) <= 0.5f) left = true;
        if (at_top && std::abs(g.rect.x - (rect.x + rect.w)) <= 0.5f) right = true;
    }
    return {left, right};
}

}  // namespace folvin::panes
