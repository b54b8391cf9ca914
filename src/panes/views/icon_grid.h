#pragma once
// The icon grid view: a tab's visible rows as cells of a large icon or thumbnail with the name
// below, in rows of equal columns; below zoom 1 a compact multi-column list of one-line rows. One
// continuous zoom value (0..14) picks the icon size from a fixed table, linear between levels.
//
// Geometry (metrics, columns, cell origins, visible range, hit tests) is shared by the drawing, the
// hover and press handlers, the marquee, drops and keyboard moves, so what is drawn is what is hit.
// Lengths are logical pixels; x is relative to the view's content rectangle, y to its top (the top
// offset is the tab strip, navigation bar and 4 × SPACING).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "panes/views/view_draw.h"
#include "settings/theme.h"
#include "ui/frame_builder.h"
#include "ui/layout_metrics.h"

namespace folvin::panes {

struct IconGridMetrics {
    float cell_width = 210;
    float cell_height = 0;
    float icon = 0;     // 0 in list mode
    bool grid = false;  // false in list mode (zoom below 1)
};

// The metrics of a zoom value (clamped to 0..14).
IconGridMetrics icon_grid_metrics(float zoom);

// Columns of cells of that width in a view that wide: at least 1 (12 × SPACING of padding each side).
std::size_t grid_columns(float width, float cell_width);

// The top-left corner of item `index`'s cell.
Point icon_grid_cell_origin(std::size_t index, std::size_t columns, float cell_width, float cell_height, float area_x,
                            float area_y, float scroll, float top_offset);
// The top-left corner of a grid cell's icon box (icon × icon, centred, 12 px below the cell's top).
Point icon_box_origin(const Point& cell, const IconGridMetrics& m);

// The half-open range of item indices that touch the view.
std::pair<std::size_t, std::size_t> icon_grid_visible_range(float scroll, float area_height, float bottom_inset,
                                                             float width, float zoom, std::size_t count,
                                                             float top_offset);

// Whether (x, y) (relative to the view) lies on item `index`'s check box.
bool icon_grid_checkbox_hit_test(float x, float y, float scroll, float width, float zoom, std::size_t index,
                                 float top_offset);
// The item under (x, y), or none.
std::optional<std::size_t> icon_grid_item_hit_test(float x, float y, float scroll, float width, float area_height,
                                                   float bottom_inset, float zoom, std::size_t count,
                                                   float top_offset);

// The items whose cells overlap a rectangle given from the view's top-left corner (top offset
// included, scroll not), in index order: what a marquee over the grid selects.
std::vector<std::size_t> icon_grid_items_in_rect(const Rect& r, float scroll, float width, float zoom,
                                                 std::size_t count, float top_offset);

// Scrolls the grid so that item `index` is whole in a view of height `view_height` (from the top
// offset down to the bottom inset): answers the new scroll.
float icon_grid_scroll_to_item(float scroll, std::size_t index, std::size_t columns, float cell_height,
                               float view_height);

// Draws the view of one leaf's active tab onto layer 0.
void draw_icon_grid(ui::FrameBuilder& builder, const ViewDraw& d, const ui::PaneMetrics& m,
                    const settings::ThemeColors& theme);

}  // namespace folvin::panes
