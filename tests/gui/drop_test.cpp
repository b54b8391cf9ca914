// Drops inside the real window with real pointer input: a file row dragged onto a folder row asks
// whether to copy or move, "Move here" moves the file on disk and Ctrl+Z brings it back; a folder
// dropped onto its own subfolder asks nothing and says why; a tab dragged to the right edge of its pane
// splits the pane in two.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "gui/details_rows.h"
#include "gui/gui_harness.h"
#include "gui/saved_layouts.h"
#include "panes/tab_strip.h"
#include "settings/session.h"
#include "ui/layout_metrics.h"
#include "ui/window_chrome.h"

namespace folvin::test::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// At scale 1 the window is 900 × 640 and a lone pane spans x 6 … 894 from y 6; rows are 22 px tall.
constexpr std::int32_t kPaneX = 6, kPaneY = 6, kPaneW = 888;

std::int32_t row_y(std::uint32_t row) {
    const ui::PaneMetrics m = ui::PaneMetrics::make(ui::tab_strip_height());
    return static_cast<std::int32_t>(kPaneY + m.rows_top() + m.row_height * (static_cast<float>(row) + 0.5f));
}

TEST(GuiDrop, AFileDroppedOnAFolderAsksMoveHereMovesItAndCtrlZBringsItBack) {
    App app("drop-move");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    folder.mkdir("target");
    const fs::path file = folder.write("moved.txt", "payload");
    const fs::path landed = folder.path / "target" / "moved.txt";
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    // Row 0 the folder, row 1 the file.
    auto row_ink = [](const RgbaImage& img, std::uint32_t row) {
        const auto y = static_cast<std::uint32_t>(row_y(row));
        return ink_pixels(img, 40, y - 8, 280, y + 8);
    };
    auto before = app.screenshot_until("listed", [&](const RgbaImage& img) { return row_ink(img, 1) > 20; });
    ASSERT_TRUE(before);
    ASSERT_GT(row_ink(*before, 1), 20u);

    // The file row pressed and let go over the folder row: the popup opens where it was let go.
    const std::int32_t drop_x = 150, drop_y = row_y(0);
    app.drag(150, row_y(1), drop_x, drop_y);
    const std::uint32_t px = drop_x, py = static_cast<std::uint32_t>(drop_y);
    // Its 184-px frame stands over the empty list below the rows, and its third row ("Cancel") lies
    // there too.
    auto opened = [&](const RgbaImage& img) {
        return differs(img.at(px, py + 70), before->at(px, py + 70), 8) &&
               differs(img.at(px + 183, py + 70), before->at(px + 183, py + 70), 8) &&
               ink_pixels(img, px + 10, py + 62, px + 120, py + 86) > 20;
    };
    auto popup = app.screenshot_until("popup", opened);
    ASSERT_TRUE(popup);
    EXPECT_TRUE(opened(*popup)) << "the popup at the drop point";
    EXPECT_FALSE(differs(popup->at(px + 190, py + 70), before->at(px + 190, py + 70), 8)) << "and not beyond its width";
    EXPECT_TRUE(fs::exists(file)) << "nothing moves before the choice";

    // "Move here", the second row.
    app.click(drop_x + 92, drop_y + 4 + 28 + 14);
    EXPECT_TRUE(wait_for([&] { return fs::exists(landed) && !fs::exists(file); })) << app.stderr_text();
    EXPECT_EQ(read_file(landed), "payload");
    auto after = app.screenshot_until("moved", [&](const RgbaImage& img) { return row_ink(img, 1) < 5; });
    ASSERT_TRUE(after);
    EXPECT_LT(row_ink(*after, 1), 5u) << "the file's row is gone from the list";

    // Ctrl+Z undoes the move.
    app.move_pointer(600, 500);
    app.chord("Control_L+z");
    EXPECT_TRUE(wait_for([&] { return fs::exists(file) && !fs::exists(landed); })) << app.stderr_text();
    EXPECT_EQ(read_file(file), "payload");
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// A folder dragged onto its own subfolder (shown in the other pane) opens no copy-or-move choice: a
// failure toast says at once that a folder cannot go into itself, and nothing moves.
TEST(GuiDrop, AFolderDroppedOntoItsOwnSubfolderAsksNothingAndSaysWhy) {
    App app("drop-into-itself");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    const fs::path sub = folder.mkdir("alpha/sub");
    fs::create_directories(app.settings_dir());
    std::ofstream(app.settings_dir() / "session.ini", std::ios::binary)
        << settings::format_session_ini(two_panes(folder.path, folder.path / "alpha"));
    ASSERT_TRUE(app.launch({}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    // Two panes side by side: the left one x 6 … 447 (its row 0 "alpha"), the right one from 453 (its
    // row 0 "sub").
    auto listed = [](const RgbaImage& img) {
        return ink_pixels(img, 40, rows::row_top(0) + 3, 300, rows::row_top(0) + 19) > 20 &&
               ink_pixels(img, 490, rows::row_top(0) + 3, 700, rows::row_top(0) + 19) > 20;
    };
    const auto before = app.screenshot_until("listed", listed);
    ASSERT_TRUE(before && listed(*before));
    const std::int32_t drop_x = 600, drop_y = rows::row_centre(0);
    app.drag(100, rows::row_centre(0), drop_x, drop_y);
    const auto told = app.screenshot_until("told", [](const RgbaImage& img) { return failure_toast_ink(img) > 20; });
    ASSERT_TRUE(told);
    EXPECT_GT(failure_toast_ink(*told), 20u) << "a failure toast says why";
    // No popup below the drop point (its frame would stand over the empty list there).
    const auto px = static_cast<std::uint32_t>(drop_x), py = static_cast<std::uint32_t>(drop_y);
    EXPECT_FALSE(differs(told->at(px, py + 70), before->at(px, py + 70), 8)) << "no copy-or-move choice";
    EXPECT_FALSE(differs(told->at(px + 183, py + 70), before->at(px + 183, py + 70), 8));
    EXPECT_TRUE(fs::is_directory(sub));
    EXPECT_FALSE(fs::exists(sub / "alpha"));
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

TEST(GuiDrop, ATabDraggedToTheRightEdgeOfItsPaneMakesTwoPanes) {
    App app("drop-tab-split");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    folder.write("one.txt", "1");
    folder.write("two.txt", "2");
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_until("listed", [](const RgbaImage& img) { return ink_pixels(img, 40, 95, 280, 110) > 20; }));

    // A second tab (Ctrl+T); the first tab is then dragged to the pane's right edge.
    app.move_pointer(600, 500);
    app.chord("Control_L+t");
    // Where the divider of two side-by-side panes stands: the pane area less its 6-px bar, halved.
    const std::int32_t divider_x = kPaneX + (kPaneW - 6) / 2 + 3;
    // Rows of the lower half where the divider's column differs from the pane body beside it.
    auto divider_rows = [&](const RgbaImage& img) {
        std::size_t n = 0;
        for (std::uint32_t y = 300; y < 560; ++y) {
            bool differs_here = false;
            for (std::int32_t x = divider_x - 4; x <= divider_x + 4; ++x)
                differs_here |= differs(img.at(static_cast<std::uint32_t>(x), y), img.at(divider_x - 30, y), 8);
            n += differs_here;
        }
        return n;
    };
    auto two_tabs = app.screenshot_until("two-tabs", [](const RgbaImage&) { return true; });
    ASSERT_TRUE(two_tabs);
    ASSERT_EQ(divider_rows(*two_tabs), 0u) << "one pane: nothing at the middle";

    const float left = ui::left_chrome_inset(kPaneX, kPaneY);
    const float right = ui::right_chrome_inset(kPaneX, kPaneY, kPaneW, 900);
    const std::vector<float> widths{100, 100};
    const panes::TabStripLayout strip = panes::tab_strip_layout(widths, false, true, kPaneW, left, right);
    const std::int32_t tab_x = static_cast<std::int32_t>(kPaneX + strip.tabs[0].x + 30);
    const std::int32_t tab_y = static_cast<std::int32_t>(kPaneY + strip.tabs[0].y + 11);
    app.drag(tab_x, tab_y, kPaneX + kPaneW - 30, 320);

    // Each pane has its own tab strip: the right one shows a tab right of the divider (while the drag
    // is still under way, the right half is only marked).
    auto right_strip = [&](const RgbaImage& img) {
        return ink_pixels(img, static_cast<std::uint32_t>(divider_x + 20), 12, static_cast<std::uint32_t>(divider_x + 120),
                          30);
    };
    auto split = app.screenshot_until("two-panes", [&](const RgbaImage& img) {
        return divider_rows(img) > 200 && right_strip(img) > 20 && !differs(img.at(700, 400), img.at(200, 400), 8);
    });
    ASSERT_TRUE(split);
    EXPECT_GT(divider_rows(*split), 200u) << "a divider between two panes";
    EXPECT_GT(right_strip(*split), 20u);
    EXPECT_FALSE(differs(split->at(700, 400), split->at(200, 400), 8)) << "both pane bodies alike, nothing marked";
    app.signal(SIGTERM);
    ASSERT_EQ(app.wait_for_exit(), 0);
    // The saved workspace holds the split: two leaves side by side.
    const auto saved = settings::parse_session_ini(read_file(app.settings_dir() / "session.ini"));
    ASSERT_TRUE(saved && saved->root.split());
    EXPECT_EQ(saved->root.split()->orientation, settings::SplitOrientation::side_by_side);
}

}  // namespace
}  // namespace folvin::test::gui
