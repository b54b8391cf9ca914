#pragma once
// Geometry of the two panels that show one entry's preview and details: the side detail panel of
// the details list and the icon grid (on any edge of the pane, resizable), and the column view's
// preview column. Both place the preview by one rule (panel_preview_rect); the drawing of the
// panel's contents lives with the preview drawing, which reads these rects.
#include <optional>

#include "panes/leaf_geometry.h"
#include "panes/tab.h"
#include "ui/layout_metrics.h"
#include "ui/rect.h"

namespace folvin::panes {

// The preview rect inside a panel at (x, y) of that height and width: 16 px in, the panel's width
// less 32, and 0.62 of the inner height (at least 96, leaving 96 below when it can).
Rect panel_preview_rect(float x, float y, float height, float width);

// The preview rect of the side detail panel (leaf-relative); none without a panel.
std::optional<Rect> side_detail_preview_layout(const Tab& tab, float width, float height, float bottom_bar,
                                               const ui::PaneMetrics& m);

// The column view's preview column (leaf-relative) and its preview rect; none without a preview
// entry or without height.
std::optional<Rect> column_preview_panel(const Tab& tab, float width, float height, float bottom_bar,
                                         const ui::PaneMetrics& m);
std::optional<Rect> column_preview_layout(const Tab& tab, float width, float height, float bottom_bar,
                                          const ui::PaneMetrics& m);

// The side detail panel's resize edge: the line facing the list, horizontal (at y, from x over
// length) for a top or bottom panel, vertical (at x) for a left or right one.
struct PanelEdge {
    bool horizontal = false;
    float at = 0;      // y of a horizontal edge, x of a vertical one
    float from = 0;    // where the edge starts along its line
    float length = 0;
};
std::optional<PanelEdge> side_detail_edge(const Tab& tab, float width, float height, float bottom_bar,
                                          const ui::PaneMetrics& m);
// The pointer (leaf-relative) within 4 px of that edge, within its extent.
bool side_detail_edge_hit_test(const Tab& tab, float x, float y, float width, float height, float bottom_bar,
                               const ui::PaneMetrics& m);

}  // namespace folvin::panes
