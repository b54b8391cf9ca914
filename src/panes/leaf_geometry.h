#pragma once
// The geometry of a pane leaf as drawing, the per-frame upkeep and the hit tests all see it: the side
// detail panel's split of the content, the tab strip's and navigation bar's layout and hits, the leaf
// under the pointer and what lies under it in the details list. No drawing here: the views and the
// leaf's drawing both build on it.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "panes/details_list.h"
#include "panes/nav_bar.h"
#include "panes/pane_tree.h"
#include "panes/tab_strip.h"
#include "ui/layout_metrics.h"

namespace folvin::panes {

// The content split of a view: the optional side detail panel (leaf-relative) and the rectangle the
// view keeps. Only the details list and the icon grid get a panel, and only while it is not hidden
// and at least 110 px (top, bottom) or 140 px (left, right) remain for it beside 160 or 240 px of
// list.
struct SideDetailLayout {
    std::optional<Rect> panel;
    ContentRect content;
};
SideDetailLayout side_detail_layout(const Tab& tab, float content_width, float content_height, float bottom_bar_height,
                                    const ui::PaneMetrics& m);
// The width a leaf's details list has beside its active tab's side detail panel: the width its columns
// are fitted to, as a pane's are to the pane's width.
float details_list_width(const PaneLeaf& leaf, const LeafRect& rect);

// Width and height of an image of w × h fitted into a square of side s (small images grow), at
// least 1 each.
std::pair<float, float> fit_in_square(float side, uint32_t w, uint32_t h);

// ---- The leaf's strip and bar, as drawing, the per-frame upkeep and the hit tests see them ----

// Natural widths of the tabs the strip shows (none for a lone start page).
std::vector<float> measure_tab_widths(std::span<const Tab> shown);
// The unscrolled strip layout of a leaf with the process-wide width and overflow settings.
TabStripLayout leaf_tab_strip_layout(const PaneLeaf& leaf, float leaf_width, float left_inset, float right_inset);
// A leaf's tab strip laid out between the room its rect leaves for the window's buttons in a window of
// width `window_width` (the chrome insets); `scrolled` moves it by a strip scroll, as the window shows it.
struct PlacedTabStrip {
    TabStripLayout layout;      // unscrolled
    float left = 0, right = 0;  // the chrome insets
    TabStripLayout scrolled(float scroll) const { return scroll_tab_strip_layout(layout, scroll); }
};
PlacedTabStrip placed_tab_strip(const PaneLeaf& leaf, const LeafRect& rect, std::uint32_t window_width);
// The strip hit under a leaf-relative point, with the leaf's scroll, active tab and hover mark.
TabStripHit leaf_tab_strip_hit_test(const PaneLeaf& leaf, float leaf_width, float left_inset, float right_inset,
                                    float x, float y);

// The label widths of a tab's breadcrumb trail.
std::vector<float> trail_label_widths(const Tab& tab);
// The segment of the trail that shows the tab's location; SIZE_MAX when none does.
std::size_t current_trail_segment(const Tab& tab);
// The navigation-bar hit under a leaf-relative point for the leaf's active tab, its open history
// dropdown and breadcrumb overflow menu (placed within `bounds`).
NavBarHit leaf_nav_bar_hit_test(const PaneLeaf& leaf, float x, float y, float leaf_width, const ui::PaneMetrics& m,
                                DropdownBounds bounds = {});
// The leaf a window point belongs to: the leaf whose open navigation dropdown covers it (the
// dropdowns float over their neighbours), else the leaf under it.
const LeafRect* leaf_under_pointer(const PaneNode& root, const PaneLayout& layout, float x, float y,
                                   float window_width);

// What lies under a window point in a leaf's details view (the same geometry the drawing uses).
struct DetailsPointer {
    uint8_t header_cell = kNoColumn;      // header_cell_hit_test
    uint8_t header_grip = kNoColumn;      // header_grip_hit_test
    std::optional<std::size_t> row;       // list_row_hit_test
    RowPrefixZone zone = RowPrefixZone::elsewhere;  // of that row
    uint8_t stat_column = kNameColumn;    // stat_column_at, on a row
};
// None unless the active tab shows the details list (not a start page, not a missing location)
// and the point lies in the view's content rectangle from the header row down.
std::optional<DetailsPointer> leaf_details_pointer(const PaneLeaf& leaf, const LeafRect& rect, float x, float y);

// Whether a tab-strip gap of the layout adjoins the leaf's top-left or top-right corner (0.5 px).
std::pair<bool, bool> strip_gap_joins(const PaneLayout& layout, const LeafRect& rect);

// What the navigation bar's geometry reads of a tab; the widths must outlive the result.
NavTabState leaf_nav_state(const Tab& tab, std::span<const float> trail_widths);

}  // namespace folvin::panes
