#pragma once
// The column view: a tab's column chain as side-by-side columns 220 px wide, each listing one folder,
// the selection of each opening the next. The row of columns scrolls sideways as a whole and each
// column scrolls by itself; when the last column's selected item is a file, a preview column on the
// right shows it.
//
// Widths and heights are those of the leaf's content; x and y are relative to the leaf.
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "panes/views/view_draw.h"
#include "settings/theme.h"
#include "ui/frame_builder.h"
#include "ui/layout_metrics.h"

namespace folvin::panes {

// The column item under a point, or none.
std::optional<ColumnRowHit> column_row_hit_test(const Tab& tab, float x, float y, float width, float height,
                                                float bottom_inset, float top_offset);

// The items a rectangle (relative to the view: x from its left, y from its top, top offset included)
// meets: for each column it meets sideways, the rows it meets down that column.
std::vector<ColumnRowHit> column_items_in_rect(const Tab& tab, const Rect& r, float width, float height,
                                               float bottom_inset, float top_offset);

// Eases the preview column's width toward its target for a leaf of width W: the dragged width while
// one was chosen for this many columns, else W − 220 × columns; clamped to [180, max(W − 220, 180)];
// snaps within 0.5 px. True while it moves.
bool step_preview_column_width(Tab& tab, float leaf_width, float dt);

// Scrolls column k so that its row `row` is whole in a column of height `view_height`.
void scroll_column_to_row(Tab& tab, std::size_t k, std::size_t row, float view_height);

// Draws the view of one leaf's active tab onto layer 0.
void draw_column_view(ui::FrameBuilder& builder, const ViewDraw& d, const ui::PaneMetrics& m,
                      const settings::ThemeColors& theme);

}  // namespace folvin::panes
