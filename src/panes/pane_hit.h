#pragma once
// The small hit tests the hover pass, the press dispatch and the cursor choice share over the laid-out
// pane tree: which divider lies under a point (with 2 px of slack, except beside the tab strips that
// meet across it) and which leaf.
#include <cstdint>
#include <optional>

#include "panes/details_list.h"
#include "panes/pane_tree.h"
#include "ui/layout_metrics.h"
#include "ui/rect.h"

namespace folvin::panes {

// A leaf's metrics (its laid-out tab-strip height, else a one-row strip's) and the content rectangle
// its active tab's view keeps beside the side detail panel and above the bottom bar.
struct LeafContent {
    ui::PaneMetrics metrics;
    ContentRect content;
};
LeafContent leaf_content(const PaneLeaf& leaf, float width, float height);
ui::PaneMetrics leaf_metrics(const PaneLeaf& leaf);

// x in [x − 2, x + w + 2] and y in [y − 2, y + h + 2].
bool divider_contains(float x, float y, const DividerRect& d);
// The first divider, in layout order, that holds the point, unless a tab-strip handle of the same split
// covers the point's y (from 2 px above the handle to its bottom); none otherwise.
const DividerRect* divider_at(const PaneLayout& layout, float x, float y);
// The first laid-out leaf that holds the point, edges included.
const LeafRect* leaf_at(const PaneLayout& layout, float x, float y);
// Absent rect: false; else the point within it, edges included.
bool optional_rect_contains(const std::optional<ui::Rect>& rect, float x, float y);
// The rect grown by 5 px on every side holds the point.
bool contains_with_margin(float x, float y, const ui::Rect& r);

}  // namespace folvin::panes
