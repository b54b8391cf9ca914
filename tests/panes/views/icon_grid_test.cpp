// The icon grid's geometry: the icon and cell size of every zoom level and of zooms between levels,
// columns, cell origins, the visible range, the item and check-box hit tests, the items a marquee
// covers and the scroll that brings an item into view.
#include <gtest/gtest.h>

#include <cmath>

#include "panes/default_metrics_fixture.h"
#include "panes/views/icon_grid.h"
#include "settings/settings_values.h"
#include "ui/layout_metrics.h"

namespace folvin::panes {
namespace {

using IconGrid = test_support::DefaultMetrics;

TEST_F(IconGrid, MetricsOfEveryLevelAndBetweenLevels) {
    struct Case {
        float zoom, icon, cell_w, cell_h;
    };
    // Levels take the table's size; a cell is max(icon + 40, 84) wide and icon + 44 high.
    const Case cases[] = {
        {1, 32, 84, 76},     {2, 38, 84, 82},     {3, 45, 85, 89},     {4, 53, 93, 97},      {5, 62, 102, 106},
        {6, 72, 112, 116},   {7, 85, 125, 129},   {8, 100, 140, 144},  {9, 118, 158, 162},   {10, 139, 179, 183},
        {11, 152, 192, 196}, {12, 178, 218, 222}, {13, 208, 248, 252}, {14, 232, 272, 276},  {3.5f, 49, 89, 93},
        {13.5f, 220, 260, 264}, {20, 232, 272, 276},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        const IconGridMetrics m = icon_grid_metrics(c.zoom);
        EXPECT_TRUE(m.grid);
        EXPECT_FLOAT_EQ(m.icon, c.icon);
        EXPECT_FLOAT_EQ(m.cell_width, c.cell_w);
        EXPECT_FLOAT_EQ(m.cell_height, c.cell_h);
    }
    // Below zoom 1: the list of 210-px cells of the row height, no icon.
    for (float z : {0.0f, 0.5f, 0.99f, -3.0f}) {
        const IconGridMetrics m = icon_grid_metrics(z);
        EXPECT_FALSE(m.grid) << z;
        EXPECT_EQ(m.cell_width, 210);
        EXPECT_EQ(m.cell_height, ui::row_height());
        EXPECT_EQ(m.icon, 0);
    }
    // The size class's first level opens each class.
    EXPECT_EQ(settings::first_zoom_of_size_class(0), 0);
    EXPECT_EQ(settings::first_zoom_of_size_class(1), 1);
    EXPECT_EQ(settings::first_zoom_of_size_class(2), 6);
    EXPECT_EQ(settings::first_zoom_of_size_class(3), 11);
}

TEST_F(IconGrid, ColumnsAndCellOrigins) {
    // 24 px of padding, then whole cells; never fewer than one.
    EXPECT_EQ(grid_columns(24 + 84 * 6, 84), 6u);
    EXPECT_EQ(grid_columns(24 + 84 * 6 - 1, 84), 5u);
    EXPECT_EQ(grid_columns(50, 84), 1u);
    EXPECT_EQ(grid_columns(0, 84), 1u);
    EXPECT_EQ(icon_grid_columns(24 + 272 * 2, 14), 2u);
    // Left to right, then down; the top offset and scroll move every row.
    const Point p = icon_grid_cell_origin(7, 3, 84, 76, 100, 50, 20, 70);
    EXPECT_FLOAT_EQ(p.x, 100 + 12 + 84 * 1);
    EXPECT_FLOAT_EQ(p.y, 50 + 70 + 76 * 2 - 20);
    const Point box = icon_box_origin(p, icon_grid_metrics(1));
    EXPECT_FLOAT_EQ(box.x, p.x + (84 - 32) / 2.0f);
    EXPECT_FLOAT_EQ(box.y, p.y + 12);
}

TEST_F(IconGrid, VisibleRangeCoversThePartlyShownRows) {
    // Zoom 1: 76-px rows; a view of 300 px below a 70-px top with a 30-px bar: 200 px of rows.
    const float w = 24 + 84 * 4;  // 4 columns
    EXPECT_EQ(icon_grid_visible_range(0, 300, 30, w, 1, 100, 70), (std::pair<std::size_t, std::size_t>{0, 12}));
    // Scrolled by 100: rows 1 to 4 (ceil of 300 / 76).
    EXPECT_EQ(icon_grid_visible_range(100, 300, 30, w, 1, 100, 70), (std::pair<std::size_t, std::size_t>{4, 16}));
    // Clamped to the item count; an empty view draws nothing.
    EXPECT_EQ(icon_grid_visible_range(0, 300, 30, w, 1, 7, 70), (std::pair<std::size_t, std::size_t>{0, 7}));
    EXPECT_EQ(icon_grid_visible_range(0, 50, 30, w, 1, 7, 70), (std::pair<std::size_t, std::size_t>{0, 0}));
}

TEST_F(IconGrid, ItemHitTestLeavesMarginsBarAndEmptyCellsAlone) {
    const float w = 24 + 84 * 4, h = 400, bar = 30, top = 70;
    auto hit = [&](float x, float y, std::size_t count = 10) {
        return icon_grid_item_hit_test(x, y, 0, w, h, bar, 1, count, top);
    };
    EXPECT_EQ(hit(12 + 5, top + 5), std::optional<std::size_t>(0));
    EXPECT_EQ(hit(12 + 84 + 5, top + 76 + 5), std::optional<std::size_t>(5));
    EXPECT_FALSE(hit(11, top + 5)) << "left margin";
    EXPECT_FALSE(hit(12 + 84 * 4 + 1, top + 5)) << "right of the last column";
    EXPECT_FALSE(hit(12 + 5, top - 1)) << "above the top offset";
    EXPECT_FALSE(hit(12 + 5, h - bar + 1)) << "in the bottom bar";
    EXPECT_FALSE(hit(12 + 84 * 3 + 5, top + 76 * 2 + 5)) << "the last row's empty cells (item 11 of 10)";
    EXPECT_EQ(hit(12 + 84 * 1 + 5, top + 76 * 2 + 5), std::optional<std::size_t>(9));
    // Scrolled: the same point names a later item.
    EXPECT_EQ(icon_grid_item_hit_test(12 + 5, top + 5, 76, w, h, bar, 1, 10, top), std::optional<std::size_t>(4));
}

TEST_F(IconGrid, CheckBoxZones) {
    const float w = 24 + 84 * 4, top = 70;
    // Grid: the 14 × 14 square 5 px inside the cell's corner.
    EXPECT_TRUE(icon_grid_checkbox_hit_test(12 + 84 + 5, top + 5, 0, w, 1, 1, top));
    EXPECT_TRUE(icon_grid_checkbox_hit_test(12 + 84 + 19, top + 19, 0, w, 1, 1, top));
    EXPECT_FALSE(icon_grid_checkbox_hit_test(12 + 84 + 20, top + 5, 0, w, 1, 1, top));
    EXPECT_FALSE(icon_grid_checkbox_hit_test(12 + 84 + 5, top + 20, 0, w, 1, 1, top));
    // List: the first 26 px of the row, whatever the y.
    const float lw = 24 + 210 * 2;
    EXPECT_TRUE(icon_grid_checkbox_hit_test(12 + 210 + 25, 9999, 0, lw, 0, 1, top));
    EXPECT_FALSE(icon_grid_checkbox_hit_test(12 + 210 + 26, top, 0, lw, 0, 1, top));
}

TEST_F(IconGrid, MarqueeCoversTheCellsItOverlaps) {
    const float w = 24 + 84 * 4, top = 70;
    // From inside item 1 to inside item 6: columns 1-2, rows 0-1.
    const Rect r{12 + 84 + 10, top + 10, 84, 76};
    EXPECT_EQ(icon_grid_items_in_rect(r, 0, w, 1, 10, top), (std::vector<std::size_t>{1, 2, 5, 6}));
    // The grid scrolled by a row: the same rectangle covers the next row.
    EXPECT_EQ(icon_grid_items_in_rect(r, 76, w, 1, 10, top), (std::vector<std::size_t>{5, 6, 9}));
    // In the left margin and above the rows nothing.
    EXPECT_TRUE(icon_grid_items_in_rect({0, 0, 10, 60}, 0, w, 1, 10, top).empty());
}

TEST_F(IconGrid, ScrollToItemMovesOnlyAsFarAsNeeded) {
    // Rows of 76 in a view of 200: row 5 (item 20 of 4 columns) starts at 380.
    EXPECT_FLOAT_EQ(icon_grid_scroll_to_item(0, 20, 4, 76, 200), 380 + 76 - 200);
    EXPECT_FLOAT_EQ(icon_grid_scroll_to_item(400, 20, 4, 76, 200), 380);
    EXPECT_FLOAT_EQ(icon_grid_scroll_to_item(300, 20, 4, 76, 200), 300) << "already whole";
}

}  // namespace
}  // namespace folvin::panes
