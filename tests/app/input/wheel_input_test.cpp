// The wheel: notches and pixels into steps, list scrolling, Ctrl+wheel over the view, the UI scale
// shortcut and the pinch.
#include <gtest/gtest.h>

#include "app/ui_fixture.h"
#include "app/input/wheel_input.h"
#include "settings/settings_values.h"
#include "ui/layout_metrics.h"

namespace folvin::test {
namespace {

using settings::ViewMode;

// With n = 300 the names run from file1000 to file1299. They all have the same length, so text
// order and creation order agree.
std::vector<files::FileEntry> many(std::size_t n) {
    std::vector<files::FileEntry> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(entry("/data", "file" + std::to_string(1000 + i)));
    return out;
}

// The window is 900 × 640 and the pointer rests at (300, 300), over the list. dy counts notches,
// or pixels when pixels is true; a positive dy moves toward the start of the list. targets stands
// before state because members are built in declaration order and state is made from it.
struct WheelFixture : UiFixture {
    std::array<app::WheelAccumulator, 5> targets{};
    app::WheelState state{targets, false};
    WheelFixture() : UiFixture(many(300)) {}
    bool wheel(float dy, std::uint8_t mods = 0, bool pixels = false) {
        return app::route_wheel(*ui, state, {0, dy, pixels, 300, 300, mods}, 900, 640);
    }
};

TEST(Wheel, NotchesScrollThreeRowsAndPixelsScrollPixelsWithinTheList) {
    WheelFixture f;
    const float rows3 = ui::row_height() * 3;
    // One notch down is 3 rows and the next two add 6, so the offset is 9 rows. The 25 pixels up
    // are then taken off as they are, with no conversion to rows.
    f.wheel(-1);
    EXPECT_FLOAT_EQ(f.tab().list_scroll, rows3);
    f.wheel(-2);
    EXPECT_FLOAT_EQ(f.tab().list_scroll, rows3 * 3);
    f.wheel(25, 0, true);
    EXPECT_FLOAT_EQ(f.tab().list_scroll, rows3 * 3 - 25);
    // 100 notches up would be 300 rows, far more than the 9 or so scrolled, so the offset stops at
    // 0 and does not go negative.
    f.wheel(100);
    EXPECT_EQ(f.tab().list_scroll, 0.0f);
    // The far end is also clamped. The offset stays below the height of all 300 rows because the
    // last rows still fill the view.
    f.wheel(-100000);
    const float end = f.tab().list_scroll;
    EXPECT_GT(end, 0.0f);
    EXPECT_LT(end, 300 * ui::row_height());
}

TEST(Wheel, OverAFullTabStripTheWheelScrollsTheTabsNotTheList) {
    WheelFixture f;
    // Thirty more tabs make the strip wider than the pane; without that overflow it would have
    // nothing to scroll.
    for (int i = 0; i < 30; ++i) f.ui->panes.new_tab_here(f.shaper, f.ui->job_links());
    panes::PaneLeaf& leaf = f.ui->panes.focused_leaf();
    leaf.tab_strip_height = ui::tab_strip_height();
    const auto over_strip = [&](float dy) {
        // The pointer's y is 16: ten pixels below 6, the top edge of the pane area that the zoom
        // test below passes in. That puts it on the strip, whose height is set just above.
        return app::route_wheel(*f.ui, f.state, {0, dy, false, 300, 6 + 10, 0}, 900, 640);
    };
    over_strip(-1);
    EXPECT_GT(leaf.tab_strip_scroll, 0.0f);
    EXPECT_EQ(leaf.active_tab().list_scroll, 0.0f);
    over_strip(100);
    EXPECT_EQ(leaf.tab_strip_scroll, 0.0f) << "clamped at the start";
}

// Ctrl + wheel is a view switch like the popup's: under the view scope "current tab" the other tabs
// of the pane keep their views, under "every tab of the pane" they follow.
TEST(Wheel, CtrlWheelFollowsTheViewScope) {
    WheelFixture f;
    f.ui->panes.new_tab_here(f.shaper, f.ui->job_links());
    panes::PaneLeaf& leaf = f.ui->panes.focused_leaf();
    ASSERT_EQ(leaf.tabs.size(), 2u);
    // The scope is a setting shared by the whole process, so it is put back at the end. The ASSERT
    // stands before the change because a failed ASSERT leaves the test at once.
    const std::uint8_t scope = settings::VIEW_SCOPE.load();
    settings::VIEW_SCOPE = 0;
    EXPECT_TRUE(f.wheel(1, platform::kModCtrl));
    EXPECT_EQ(leaf.tabs[1].view_mode, ViewMode::icon_grid);
    EXPECT_EQ(leaf.tabs[0].view_mode, ViewMode::details) << "the other tab keeps its view";
    settings::VIEW_SCOPE = 1;
    // The active tab is already an icon grid, so this notch raises its zoom from 0 to 1. The other
    // tab was still in details and takes over both the view and the zoom in one step.
    EXPECT_TRUE(f.wheel(1, platform::kModCtrl));
    EXPECT_EQ(leaf.tabs[0].view_mode, ViewMode::icon_grid);
    EXPECT_EQ(leaf.tabs[0].zoom_level, 1u);
    settings::VIEW_SCOPE = scope;
}

TEST(Wheel, CtrlWheelWalksTheViewsAndIconZoomUnderThePointer) {
    WheelFixture f;
    // The walk is details, icon grid at zoom 0, icon grid at zoom 1, then back the same way.
    // Zooming out of the grid at level 0 is what leads back to details.
    EXPECT_TRUE(f.wheel(1, platform::kModCtrl));
    EXPECT_EQ(f.tab().view_mode, ViewMode::icon_grid);
    EXPECT_EQ(f.tab().zoom_level, 0u);
    EXPECT_TRUE(f.wheel(1, platform::kModCtrl));
    EXPECT_EQ(f.tab().zoom_level, 1u);
    EXPECT_TRUE(f.wheel(-1, platform::kModCtrl));
    EXPECT_TRUE(f.wheel(-1, platform::kModCtrl));
    EXPECT_EQ(f.tab().view_mode, ViewMode::details);
    EXPECT_EQ(f.tab().list_scroll, 0.0f) << "Ctrl+wheel does not scroll";
    // Two steps down from details: first column_view, then gallery, which is the last view in that
    // direction.
    f.wheel(-1, platform::kModCtrl);
    f.wheel(-1, platform::kModCtrl);
    EXPECT_EQ(f.tab().view_mode, ViewMode::gallery);
    EXPECT_FALSE(f.wheel(-1, platform::kModCtrl)) << "the order does not wrap";
    // Pixels outside a touch-pad gesture move no stepped target.
    EXPECT_FALSE(f.wheel(300, platform::kModCtrl, true));
    EXPECT_EQ(f.tab().view_mode, ViewMode::gallery);
}

TEST(Wheel, IconZoomStopsAtItsEndAndOutsideThePanesNothingZooms) {
    WheelFixture f;
    f.ui->panes.focused_leaf().set_view_mode(ViewMode::icon_grid);
    f.ui->panes.focused_leaf().set_zoom(settings::MAX_ICON_ZOOM);
    // Three reasons for no step: the zoom is already at its maximum, the point (2, 2) lies outside
    // an area that starts at (6, 6), and a step of 0 asks for nothing.
    EXPECT_FALSE(app::step_view_zoom_at(*f.ui, {6, 6, 888, 628}, 300, 300, 1));
    EXPECT_FALSE(app::step_view_zoom_at(*f.ui, {6, 6, 888, 628}, 2, 2, -1));
    EXPECT_FALSE(app::step_view_zoom_at(*f.ui, {6, 6, 888, 628}, 300, 300, 0));
    EXPECT_EQ(app::step_view_mode(ViewMode::details, 1), ViewMode::icon_grid);
    EXPECT_EQ(app::step_view_mode(ViewMode::details, -1), ViewMode::column_view);
}

TEST(Wheel, CtrlShiftWheelStepsTheUiScale) {
    WheelFixture f;
    const float before = settings::UI_SCALE.load();
    f.wheel(1, platform::kModCtrl | platform::kModShift);
    EXPECT_NEAR(settings::UI_SCALE.load(), before + 0.05f, 1e-4);
    // The step back checks the other direction and also returns the shared scale to its first
    // value for later tests.
    f.wheel(-1, platform::kModCtrl | platform::kModShift);
    EXPECT_NEAR(settings::UI_SCALE.load(), before, 1e-4);
    EXPECT_EQ(f.tab().view_mode, ViewMode::details);
}

TEST(Wheel, APinchStepsTheViewEveryEighteenHundredths) {
    WheelFixture f;
    // The caller owns the remainder, and each call adds to it. The first 0.1 stays below 0.18; the
    // second makes 0.2, which gives one step and leaves 0.02.
    float rem = 0;
    const ui::Rect area{6, 6, 888, 628};
    EXPECT_FALSE(app::route_pinch(*f.ui, rem, true, 0.1f, area, 300, 300));
    // The step toward the icon grid.
    EXPECT_TRUE(app::route_pinch(*f.ui, rem, true, 0.1f, area, 300, 300));
    EXPECT_EQ(f.tab().view_mode, ViewMode::icon_grid);
    EXPECT_NEAR(rem, 0.02f, 1e-5);
    EXPECT_FALSE(app::route_pinch(*f.ui, rem, false, 0.5f, area, 300, 300)) << "no pinch under way";
    // A sum with NaN in it stays NaN, so such a delta must not count as a step.
    EXPECT_FALSE(app::route_pinch(*f.ui, rem, true, std::numeric_limits<float>::quiet_NaN(), area, 300, 300));
}

}  // namespace
}  // namespace folvin::test
