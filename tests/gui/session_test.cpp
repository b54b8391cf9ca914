// Quitting and starting again in the real window: two panes (from a saved layout picked in the
// sidebar), a second tab opened with Ctrl+T and the divider dragged, then the close button; the next
// start shows the same panes, tabs and divider, and session.ini and the picked layout hold them.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <sys/wait.h>

#include <csignal>
#include <fstream>

#include "gui/details_rows.h"
#include "gui/saved_layouts.h"
#include "settings/layouts.h"
#include "settings/session.h"

namespace folvin::test::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using rows::kFirstRowTop;
using rows::kRowHeight;

// At scale 1 with the sidebar shown (layouts first): the sidebar's first row, and the panes right of
// its 220-px panel and the 6-px gap, to the window's right edge less 6.
constexpr std::int32_t kLayoutRowY = 6 + 30 + 46 + 24 + 16;
constexpr std::int32_t kAreaX = 6 + 220 + 6, kAreaW = 900 - 6 - kAreaX;
constexpr std::int32_t kWidth = 900;

// The divider's middle for a side-by-side split of the pane area at `ratio` (the 6-px bar excluded).
std::int32_t divider_x(float ratio) {
    return kAreaX + static_cast<std::int32_t>(ratio * static_cast<float>(kAreaW - 6)) + 3;
}

std::size_t pane_row_ink(const RgbaImage& img, std::int32_t pane_x, std::uint32_t row) {
    const std::uint32_t top = kFirstRowTop + row * kRowHeight;
    const auto x = static_cast<std::uint32_t>(pane_x);
    return ink_pixels(img, x + 40, top + 3, x + 200, top + kRowHeight - 3);
}

TEST(GuiSession, PanesTabsAndTheDividerComeBackAfterAQuitAndAStart) {
    App app("session");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir left, right;
    for (int i = 0; i < 3; ++i) left.write("left-" + std::to_string(i) + ".txt", "x");
    right.write("right-only.txt", "x");
    // The sidebar shown with its layouts first, and one saved layout: the two folders side by side.
    write_sidebar_config(app.settings_dir());
    settings::LayoutStore store;
    const settings::LayoutNode two = two_panes(left.path, right.path);
    store.insert_named("Two", two);
    std::ofstream(app.settings_dir() / "layouts.ini", std::ios::binary) << settings::format_layouts_ini(store);

    ASSERT_TRUE(app.launch({left.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_until("one-pane", [](const RgbaImage& img) { return pane_row_ink(img, kAreaX, 2) > 20; }));

    // The layout's row in the sidebar: two panes, the right one listing its one file.
    const std::int32_t half = divider_x(0.5f);
    app.click(80, kLayoutRowY);
    auto two_panes = app.screenshot_until("two-panes", [&](const RgbaImage& img) {
        return pane_row_ink(img, half + 3, 0) > 20 && pane_row_ink(img, half + 3, 1) == 0;
    });
    ASSERT_TRUE(two_panes);
    ASSERT_GT(pane_row_ink(*two_panes, half + 3, 0), 20u) << "no second pane right of the middle";

    // The right pane takes the focus and a second tab.
    app.click(half + 100, static_cast<std::int32_t>(kFirstRowTop + kRowHeight / 2));
    const auto strip = [&](const RgbaImage& img) { return ink_pixels(img, half + 6, 8, 894, 34); };
    const std::size_t one_tab = strip(*two_panes);
    app.chord("Control_L+t");
    ASSERT_TRUE(app.screenshot_until("second-tab", [&](const RgbaImage& img) { return strip(img) > one_tab + 40; }));

    // The divider dragged 120 px to the left.
    const std::int32_t moved_x = half - 120;
    app.drag(half, 400, moved_x, 400);
    app.move_pointer(kAreaX + 150, 500);  // away from the divider and the buttons: no hover marks
    // Once the drag has ended and its marks are gone: the divider at rest where it was dropped, looking
    // as it did at rest in the middle, and two screenshots in a row alike. Under load the program may
    // draw nothing between two screenshots, so alike alone could be a frame of the drag.
    const auto divider_at_rest = [&](const RgbaImage& img, std::int32_t x, const RgbaImage& ref, std::int32_t ref_x) {
        for (const std::uint32_t y : {50u, 300u})
            for (std::int32_t dx = -4; dx <= 4; ++dx)
                if (differs(img.at(static_cast<std::uint32_t>(x + dx), y), ref.at(static_cast<std::uint32_t>(ref_x + dx), y)))
                    return false;
        return true;
    };
    std::optional<RgbaImage> last;
    auto before = app.screenshot_until("before-quit", [&](const RgbaImage& img) {
        const bool settled = last && changed_pixels(img, *last, kAreaX, 6, 894, 400) == 0;
        last = img;
        return settled && divider_at_rest(img, moved_x, *two_panes, half) &&
               ink_pixels(img, static_cast<std::uint32_t>(moved_x + 40), 8, static_cast<std::uint32_t>(moved_x + 200),
                          34) > 20;
    });
    ASSERT_TRUE(before);
    ASSERT_TRUE(divider_at_rest(*before, moved_x, *two_panes, half)) << "the divider did not come to rest at " << moved_x;

    // The close button: the last caption button, 40 wide, 6 px from the right and the top.
    app.click(kWidth - 6 - 20, 6 + 15);
    ASSERT_EQ(app.wait_for_exit(), 0) << app.stderr_text();
    const auto saved = settings::parse_session_ini(read_file(app.settings_dir() / "session.ini"));
    ASSERT_TRUE(saved);
    const settings::SplitSpec* split = saved->root.split();
    ASSERT_TRUE(split);
    EXPECT_EQ(split->orientation, settings::SplitOrientation::side_by_side);
    EXPECT_NEAR(split->ratio, 0.5f - 120.0f / static_cast<float>(kAreaW - 6), 0.02f);
    ASSERT_TRUE(split->first->leaf() && split->second->leaf());
    ASSERT_EQ(split->first->leaf()->tabs.size(), 1u);
    EXPECT_EQ(split->first->leaf()->tabs[0].location, settings::Location{left.path});
    ASSERT_EQ(split->second->leaf()->tabs.size(), 2u);
    EXPECT_EQ(split->second->leaf()->tabs[0].location, settings::Location{right.path});
    EXPECT_EQ(split->second->leaf()->active, 1u);
    EXPECT_EQ(saved->focused, 1u) << "the right pane had the focus";
    // The layout picked in the sidebar is the active one: it took the changed window as well.
    const settings::LayoutStore layouts = settings::parse_layouts_ini(read_file(app.settings_dir() / "layouts.ini"));
    ASSERT_FALSE(layouts.layouts.empty());
    EXPECT_EQ(layouts.layouts[0].name, "Two");
    EXPECT_EQ(layouts.layouts[0].node, *saved);

    // The same server, settings and home: a start without arguments restores the session.
    app.exit_status.reset();
    ASSERT_TRUE(app.launch({}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    app.move_pointer(kAreaX + 150, 500);
    // Both tab strips and navigation bars as they were, the divider where it was dragged, and the same
    // rows in both panes (the column widths are saved in whole pixels, so the cells right of the names
    // may stand a pixel or two apart).
    const auto strips_alike = [&](const RgbaImage& img) { return changed_pixels(img, *before, kAreaX, 6, 894, 64) < 20; };
    const auto divider_alike = [&](const RgbaImage& img) {
        return changed_pixels(img, *before, static_cast<std::uint32_t>(moved_x - 4), 6, static_cast<std::uint32_t>(moved_x + 4),
                       400) == 0;
    };
    auto after = app.screenshot_until("restarted", [&](const RgbaImage& img) {
        return strips_alike(img) && divider_alike(img) && pane_row_ink(img, kAreaX, 2) > 20;
    });
    ASSERT_TRUE(after);
    EXPECT_TRUE(strips_alike(*after)) << changed_pixels(*after, *before, kAreaX, 6, 894, 64) << " pixels changed";
    EXPECT_TRUE(divider_alike(*after));
    for (const std::int32_t pane_x : {kAreaX, moved_x + 3})
        for (std::uint32_t r = 0; r < 4; ++r)
            EXPECT_EQ(pane_row_ink(*after, pane_x, r) > 20, pane_row_ink(*before, pane_x, r) > 20)
                << "pane at " << pane_x << ", row " << r;
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// The display server ending takes the window with it, not the workspace: the program saves as at
// any exit (the second tab opened is in session.ini), then ends with status 1.
TEST(GuiSession, TheWorkspaceIsSavedWhenTheDisplayServerEnds) {
    App app("session-display-gone");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    folder.write("a.txt", "a");
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    const auto listed = app.screenshot_showing("listed", [](const RgbaImage& img) { return rows::row_ink(img, 0) > 20; });
    ASSERT_TRUE(listed) << app.stderr_text();
    const auto strip = [](const RgbaImage& img) { return ink_pixels(img, 6, 8, 760, 34); };
    const std::size_t one_tab = strip(*listed);
    app.chord("Control_L+t");
    ASSERT_TRUE(app.screenshot_showing("second-tab", [&](const RgbaImage& img) { return strip(img) > one_tab + 40; }));

    // The harness lets go of the server first: its own connection would end the test with it.
    XCloseDisplay(static_cast<Display*>(app.display));
    app.display = nullptr;
    ASSERT_EQ(::kill(app.x->pid, SIGKILL), 0);
    int status = 0;
    ::waitpid(app.x->pid, &status, 0);
    app.x->pid = -1;

    EXPECT_EQ(app.wait_for_exit(), 1) << app.stderr_text();
    const auto saved = settings::parse_session_ini(read_file(app.settings_dir() / "session.ini"));
    ASSERT_TRUE(saved) << "no session was saved\n" << app.stderr_text();
    const settings::LeafSpec* leaf = saved->root.leaf();
    ASSERT_TRUE(leaf);
    ASSERT_EQ(leaf->tabs.size(), 2u);
    EXPECT_EQ(leaf->tabs[0].location, settings::Location{folder.path});
    EXPECT_EQ(leaf->active, 1u);
}

}  // namespace
}  // namespace folvin::test::gui
