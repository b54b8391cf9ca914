// Animation stepping per frame: the frame's time step, easing, snapping with animations off, toasts ageing
// on real time.
#include <gtest/gtest.h>

#include "app/frame/animations.h"
#include "app/ui_fixture.h"
#include "panes/pane_tree.h"
#include "settings/settings_values.h"

namespace folvin::test {
namespace {

// A null pointer stands for a frame with no predecessor: with animations on, no time has passed,
// so nothing moves.
TEST(FrameTime, FirstFrameIsZeroLongPausesAreCappedAndOffSnaps) {
    EXPECT_EQ(app::frame_time(nullptr, true).step, 0.0f);
    const double pause = 5.0;
    // The 5 s pause is cut to 0.1 s in both fields, so neither the easing nor the ageing of toasts
    // leaps after a long wait.
    EXPECT_FLOAT_EQ(app::frame_time(&pause, true).step, 0.1f);
    EXPECT_FLOAT_EQ(app::frame_time(&pause, true).interval, 0.1f);
    // Off: the first frame already reaches every target; the interval stays real.
    EXPECT_EQ(app::frame_time(nullptr, false).step, app::kAnimationsOffStep);
    const double d = 0.016;
    EXPECT_FLOAT_EQ(app::frame_time(&d, false).interval, 0.016f);
}

TEST(Animations, TheSidebarOpensOverFramesOrAtOnceWithAnimationsOff) {
    UiFixture f;
    f.ui->sidebar.expanded = true;
    int frames = 0;
    bool moving = true;
    // The bound of 100 frames makes an animation that never settles fail the test instead of
    // hanging it.
    while (moving && frames < 100) {
        moving = app::step_animations(*f.ui, app::FrameTime{0.05f, 0.05f});
        ++frames;
    }
    // 0.22 / 0.033 is about 6.7, hence the seventh frame. Unlimited steps of 0.05 s would finish
    // in five, so this also checks the limit on one step.
    EXPECT_GE(frames, 7);  // 0.22 s in steps of at most 0.033 s
    EXPECT_FLOAT_EQ(f.ui->sidebar.open, 1.0f);

    // The destructor turns the shared setting back on when the test ends, so later tests in the
    // same process still ease.
    struct AnimationsOff {
        AnimationsOff() { settings::ANIMATIONS.store(false); }
        ~AnimationsOff() { settings::ANIMATIONS.store(true); }
    } off;
    UiFixture g;
    g.ui->sidebar.expanded = true;
    g.ui->window_menu.open = true;
    app::step_animations(*g.ui, app::frame_time(nullptr, false));
    EXPECT_FLOAT_EQ(g.ui->sidebar.open, 1.0f);
    EXPECT_FLOAT_EQ(g.ui->window_menu.open_value, 1.0f);
    // A second call has nothing left to move, which shows that the first one settled every
    // animation.
    EXPECT_FALSE(app::step_animations(*g.ui, app::frame_time(nullptr, false)));
}

TEST(Animations, IconZoomEasesWithinAKindAndJumpsBetweenListAndGrid) {
    float shown = 0;
    // Going from 0 to 1 lands at once and reports no movement, while 3 to 4 below takes several
    // frames.
    EXPECT_FALSE(app::step_icon_zoom(shown, 1, 0.016f));
    EXPECT_EQ(shown, 1.0f);
    shown = 3;
    EXPECT_TRUE(app::step_icon_zoom(shown, 4, 0.016f));
    EXPECT_GT(shown, 3.0f);
    EXPECT_LT(shown, 4.0f);
    // Off: lands on the level.
    EXPECT_FALSE(app::step_icon_zoom(shown, 4, app::kAnimationsOffStep));
    EXPECT_EQ(shown, 4.0f);
}

TEST(Animations, ToastsAgeOnRealTimeEvenWithAnimationsOffAndLeaveAfterTheirFade) {
    UiFixture f;
    ui::push_toast(f.ui->toasts, ui::ToastKind::info, "hello", {}, f.shaper);
    // Copied before the loop, because the toast is gone from the list by the time the expected
    // count is worked out.
    const float life = f.ui->toasts[0].lifetime;  // 2.6 s
    app::FrameTime off{0.1f, app::kAnimationsOffStep};
    int frames = 0;
    // With a life of 2.6 s the toast goes at age 2.82 s: 28 frames reach only 2.8 s, so it leaves
    // in the 29th.
    while (!f.ui->toasts.empty() && frames < 100) {
        // The second condition covers the last frame, where the call removes the toast and may
        // have nothing left to move.
        EXPECT_TRUE(app::step_animations(*f.ui, off) || f.ui->toasts.empty());
        ++frames;
    }
    // Gone in the frame where its age reaches lifetime + 0.22 s.
    EXPECT_EQ(frames, static_cast<int>(std::ceil((life + 0.22f) / 0.1f - 1e-4f)));
}

TEST(Animations, TabFadesEaseByTheirTimeConstantSnapNearTheTargetAndJumpWithAnimationsOff) {
    struct Case {
        float from;
        bool on;
        float dt;
        float after;
        bool moving;
    };
    // About 0.234: the share of the remaining distance covered in one 16 ms frame.
    const float k = 1.0f - std::exp(-0.016f / 0.06f);
    const Case cases[] = {
        {0.0f, true, 0.016f, k, true},                  // one frame of k(0.06) toward 1
        {1.0f, false, 0.016f, 1.0f - k, true},          // and back toward 0
        {0.9995f, true, 0.016f, 1.0f, false},           // within 0.001 after the step: snaps
        {1.0f, true, 0.016f, 1.0f, false},              // already there: nothing moves
        {0.0f, true, app::kAnimationsOffStep, 1.0f, false},  // the off step lands at once
    };
    for (const Case& c : cases) {
        float v = c.from;
        EXPECT_EQ(panes::ease_tab_fade(v, c.on, c.dt), c.moving) << c.from << " " << c.dt;
        // The tolerance is tight enough to tell a snap from plain easing, which would leave the
        // third case near 0.9996.
        EXPECT_NEAR(v, c.after, 1e-6f) << c.from << " " << c.dt;
    }
}

TEST(Animations, TheDetailButtonTurnsWithThePanelFlagOverFramesOrAtOnceWithAnimationsOff) {
    UiFixture f;
    panes::Tab& tab = f.ui->panes.root.find_leaf(f.ui->panes.focused_leaf_id)->active_tab();
    ASSERT_TRUE(tab.detail_hidden);
    EXPECT_EQ(tab.detail_panel_shown, 0.0f);
    tab.detail_hidden = false;
    EXPECT_TRUE(app::step_animations(*f.ui, app::FrameTime{0.016f, 0.016f}));
    // One 16 ms step at the 0.06 s time constant gives about 0.234, inside these bounds.
    EXPECT_GT(tab.detail_panel_shown, 0.2f);
    EXPECT_LT(tab.detail_panel_shown, 0.3f);
    // Starts at 1 because the step above was already a frame.
    int frames = 1;
    while (app::step_animations(*f.ui, app::FrameTime{0.016f, 0.016f}) && frames < 100) ++frames;
    EXPECT_EQ(tab.detail_panel_shown, 1.0f);
    EXPECT_GT(frames, 5);

    tab.detail_hidden = true;
    app::step_animations(*f.ui, app::FrameTime{0.016f, app::kAnimationsOffStep});
    EXPECT_EQ(tab.detail_panel_shown, 0.0f);
}

}  // namespace
}  // namespace folvin::test
