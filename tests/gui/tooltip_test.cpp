// The hover tooltip in the real window: resting on a toolbar button brings up its bubble under the
// button after the delay; moving away takes it down.
#include <gtest/gtest.h>

#include <csignal>

#include "gui/gui_harness.h"

namespace folvin::test::gui {
namespace {

using namespace std::chrono_literals;

TEST(GuiTooltip, RestingOnTheNewTabButtonShowsItsBubbleUnderIt) {
    App app("tooltip");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    folder.write("a.txt", "x");
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    // The pointer away from everything first (the empty list), then the before picture.
    app.move_pointer(450, 500);
    // Once the first row is drawn (and its icon is placed).
    auto before = app.screenshot_until("before", [](const RgbaImage& img) { return ink_pixels(img, 30, 94, 300, 110) > 40; });
    ASSERT_TRUE(before);
    // The tab strip's new-tab button, right of the one tab.
    app.move_pointer(190, 22);
    // The bubble sits 6 px under the button (whose bottom is at 32), from the button's left edge (x 180).
    auto shown = app.screenshot_until("shown", [&](const RgbaImage& img) {
        return changed_pixels(*before, img, 184, 42, 250, 64) > 300;
    });
    ASSERT_TRUE(shown);
    EXPECT_GT(changed_pixels(*before, *shown, 184, 42, 250, 64), 300u);
    // Away from the button it goes again.
    app.move_pointer(450, 500);
    auto gone = app.screenshot_until("gone", [&](const RgbaImage& img) {
        return changed_pixels(*before, img, 184, 42, 250, 64) < 20;
    });
    ASSERT_TRUE(gone);
    EXPECT_LT(changed_pixels(*before, *gone, 184, 42, 250, 64), 20u);
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

TEST(GuiTooltip, RestingOnTheTabsCloseButtonShowsItsBubbleUnderIt) {
    App app("tooltip-close");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    folder.write("a.txt", "x");
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    app.move_pointer(450, 500);
    auto before = app.screenshot_until("before", [](const RgbaImage& img) { return ink_pixels(img, 30, 94, 300, 110) > 40; });
    ASSERT_TRUE(before);
    before = app.settled("before-settled");
    ASSERT_TRUE(before);
    // The one tab ends 8 px before the new-tab button (x 180); its close button is the square 34 px in
    // from its right end, x 138 … 159. The bubble comes 6 px under it, from its left edge.
    app.move_pointer(148, 21);
    auto shown = app.screenshot_until("shown", [&](const RgbaImage& img) {
        return changed_pixels(*before, img, 142, 42, 210, 64) > 300;
    });
    ASSERT_TRUE(shown);
    EXPECT_GT(changed_pixels(*before, *shown, 142, 42, 210, 64), 300u) << "no bubble under the close button";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

}  // namespace
}  // namespace folvin::test::gui
