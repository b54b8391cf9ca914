// The column view in the real window, as a person uses it with the keyboard: select all and Delete in
// the second column take only that column's items, Right in a fresh column view opens its first
// folder, and Left in a deep chain of columns keeps the focused column in sight.
#include <gtest/gtest.h>

#include <csignal>

#include "gui/details_rows.h"
#include "gui/gui_harness.h"
#include "gui/view_popup.h"
#include "panes/tab.h"
#include "panes/views/column_view.h"
#include "settings/theme.h"
#include "ui/layout_metrics.h"

namespace folvin::test::gui {
namespace {

namespace fs = std::filesystem;
using rows::kPaneW;
using rows::kPaneX;
using rows::kPaneY;

// The column view of the lone pane: where its rows stand and what a screenshot shows of them.
struct Columns {
    float top = kPaneY + panes::rows_top_offset(settings::ViewMode::column_view, ui::PaneMetrics::default_metrics());
    float rh = ui::row_height();

    std::int32_t x(int column) const {
        return static_cast<std::int32_t>(kPaneX + panes::kColumnWidth * static_cast<float>(column) + 80);
    }
    std::int32_t y(int row) const { return static_cast<std::int32_t>(top + rh * (static_cast<float>(row) + 0.5f)); }
    // Ink of the name of row r of the column drawn at the k-th column place from the pane's left.
    std::size_t ink(const RgbaImage& img, int k, int r) const {
        const auto x0 = static_cast<std::uint32_t>(kPaneX + panes::kColumnWidth * static_cast<float>(k));
        const auto y0 = static_cast<std::uint32_t>(top + rh * static_cast<float>(r));
        return ink_pixels(img, x0 + 20, y0 + 3, x0 + 200, y0 + static_cast<std::uint32_t>(rh) - 3);
    }
};

// Pixels of the box [x0, x1) × [y0, y1) within `tolerance` of the colour in every channel.
std::size_t pixels_of(const RgbaImage& img, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
                      std::array<std::uint8_t, 3> rgb, int tolerance) {
    const std::uint8_t want[4] = {rgb[0], rgb[1], rgb[2], 255};
    std::size_t n = 0;
    for (std::uint32_t y = y0; y < y1 && y < img.height; ++y)
        for (std::uint32_t x = x0; x < x1 && x < img.width; ++x)
            if (!differs(img.at(x, y), want, tolerance)) ++n;
    return n;
}

// The fill of the focused selection.
std::array<std::uint8_t, 3> focused_selection_rgb() {
    const ui::PackedColor sel = settings::current_theme_colors()[2];
    return {std::uint8_t(sel & 0xff), std::uint8_t((sel >> 8) & 0xff), std::uint8_t((sel >> 16) & 0xff)};
}

bool start_in_columns(App& app, const fs::path& folder) {
    if (!app.launch({folder.string()}) || !app.wait_for_window()) return false;
    if (!app.screenshot_until("details", [](const RgbaImage& img) { return rows::rows_with_text(img) >= 1; }))
        return false;
    pick_view(app, 5);
    return true;
}

TEST(GuiColumnView, SelectAllAndDeleteInTheSecondColumnLeaveTheFirstColumnsItems) {
    App app("columns-select-all-delete");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    folder.mkdir("sub");
    folder.write("sub/x1.txt", "1");
    folder.write("sub/x2.txt", "2");
    folder.write("keep_a.txt", "a");
    folder.write("keep_b.txt", "b");
    ASSERT_TRUE(start_in_columns(app, folder.path)) << app.stderr_text();
    const Columns c;
    ASSERT_TRUE(app.screenshot_until("one-column", [&](const RgbaImage& img) {
        return c.ink(img, 0, 2) > 20 && c.ink(img, 1, 0) == 0;
    }));
    // sub opens its column; a press on x1.txt there puts the focus in the second column.
    app.click(c.x(0), c.y(0));
    ASSERT_TRUE(app.screenshot_until("two-columns", [&](const RgbaImage& img) { return c.ink(img, 1, 1) > 20; }));
    app.click(c.x(1), c.y(0));
    ASSERT_TRUE(app.settled("focused"));
    app.chord("Control_L+a");
    ASSERT_TRUE(app.settled("all"));
    app.key("Delete");
    ASSERT_TRUE(wait_for([&] { return !fs::exists(folder.path / "sub/x1.txt") && !fs::exists(folder.path / "sub/x2.txt"); }))
        << app.stderr_text();
    // Once the pane shows the emptied column, the first column's items are all still there.
    ASSERT_TRUE(app.screenshot_until("deleted", [&](const RgbaImage& img) { return c.ink(img, 1, 0) == 0; }));
    EXPECT_TRUE(fs::is_directory(folder.path / "sub"));
    EXPECT_TRUE(fs::exists(folder.path / "keep_a.txt"));
    EXPECT_TRUE(fs::exists(folder.path / "keep_b.txt"));
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// A fresh column view has nothing chosen: Right takes the first item, and the folder there opens as
// the next column; a second Right goes into it.
TEST(GuiColumnView, RightInAFreshColumnViewOpensTheFirstFolder) {
    App app("columns-fresh-right");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    folder.mkdir("a-folder");
    folder.write("a-folder/inside.txt", "1");
    folder.write("b.txt", "b");
    ASSERT_TRUE(start_in_columns(app, folder.path)) << app.stderr_text();
    const Columns c;
    ASSERT_TRUE(app.screenshot_until("one-column", [&](const RgbaImage& img) {
        return c.ink(img, 0, 1) > 20 && c.ink(img, 1, 0) == 0;
    }));
    ASSERT_TRUE(app.settled("fresh"));
    app.key("Right");
    auto shot = app.screenshot_until("opened", [&](const RgbaImage& img) { return c.ink(img, 1, 0) > 20; });
    ASSERT_TRUE(shot);
    EXPECT_GT(c.ink(*shot, 1, 0), 20u) << "Right did not open the first folder";
    // The second Right puts the focus on inside.txt: its row takes the focused selection colour.
    const std::array<std::uint8_t, 3> rgb = focused_selection_rgb();
    const auto inside_fill = [&](const RgbaImage& img) {
        const auto x0 = static_cast<std::uint32_t>(kPaneX + panes::kColumnWidth);
        const auto y0 = static_cast<std::uint32_t>(c.top);
        return pixels_of(img, x0 + 120, y0 + 4, x0 + 190, y0 + static_cast<std::uint32_t>(c.rh) - 4, rgb, 6);
    };
    ASSERT_TRUE(app.settled("first-right"));
    app.key("Right");
    shot = app.screenshot_until("inside", [&](const RgbaImage& img) { return inside_fill(img) > 200; });
    ASSERT_TRUE(shot);
    EXPECT_GT(inside_fill(*shot), 200u) << "the second Right did not go into the folder";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

TEST(GuiColumnView, LeftInADeepChainKeepsTheFocusedColumnInSight) {
    App app("columns-deep-left");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    std::string deep;
    for (int i = 1; i <= 14; ++i) deep += (i > 1 ? "/d" : "d") + std::to_string(i);
    folder.mkdir(deep);
    folder.write(deep + "/leaf.txt", "x");
    ASSERT_TRUE(start_in_columns(app, folder.path)) << app.stderr_text();
    const Columns c;
    ASSERT_TRUE(app.screenshot_until("one-column", [&](const RgbaImage& img) { return c.ink(img, 0, 0) > 20; }));
    // Down takes d1 and opens its column; each Right goes into the next column's folder and opens
    // its column: fifteen columns, the last (leaf.txt's) at the right edge of the view.
    app.key("Down");
    for (int i = 0; i < 13; ++i) {
        ASSERT_TRUE(app.settled("right-" + std::to_string(i)));
        app.key("Right");
    }
    const float area = kPaneW;
    const float scroll = 15 * panes::kColumnWidth - area;  // the row scrolled to its end
    const int last_place = 14;
    const auto place_x = [&](int k) { return panes::kColumnWidth * static_cast<float>(k) - scroll; };
    // leaf.txt, a file: ink without the folder arrow at the row's right end.
    const auto shows_leaf = [&](const RgbaImage& img) {
        const auto x0 = static_cast<std::uint32_t>(kPaneX + place_x(last_place));
        const auto y0 = static_cast<std::uint32_t>(c.top);
        const auto arrow = ink_pixels(img, x0 + 196, y0 + 3, x0 + 216, y0 + static_cast<std::uint32_t>(c.rh) - 3);
        return ink_pixels(img, x0 + 20, y0 + 3, x0 + 160, y0 + static_cast<std::uint32_t>(c.rh) - 3) > 20 && arrow < 3;
    };
    ASSERT_TRUE(app.screenshot_until("chain", shows_leaf)) << "the chain of fifteen columns did not open";
    // Left: the focus goes to d13 in column 12, which the view shows already; it stays where it is,
    // and column 12's item carries the focused selection colour.
    const std::array<std::uint8_t, 3> rgb = focused_selection_rgb();
    const auto focused_fill = [&](const RgbaImage& img) {
        const auto x0 = static_cast<std::uint32_t>(kPaneX + place_x(12));
        const auto y0 = static_cast<std::uint32_t>(c.top);
        return pixels_of(img, x0 + 80, y0 + 4, x0 + 190, y0 + static_cast<std::uint32_t>(c.rh) - 4, rgb, 6);
    };
    const auto before = app.settled("before-left");
    ASSERT_TRUE(before);
    const std::size_t dim = focused_fill(*before);
    app.key("Left");
    auto shot = app.screenshot_until("left", [&](const RgbaImage& img) { return focused_fill(img) > dim + 200; });
    ASSERT_TRUE(shot);
    EXPECT_GT(focused_fill(*shot), dim + 200) << "column 12 is out of sight, or not the focused one";
    EXPECT_TRUE(shows_leaf(*shot)) << "the row of columns moved";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

}  // namespace
}  // namespace folvin::test::gui
