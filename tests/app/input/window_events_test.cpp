// Window-event routing on a real (hidden) window: events before the window are discarded, a zero-size
// resize minimises without touching the surface, the frame benchmark ends the loop at its target, and
// the close request ends the loop.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/app.h"
#include "app/ui_fixture.h"
#include "app/input/window_events.h"
#include "platform/window.h"

namespace folvin::test {
namespace {

std::shared_ptr<platform::Window> hidden_window() {
    if (!std::getenv("DISPLAY") || !platform::probe_display()) return nullptr;
    platform::WindowAttributes a;
    a.title = "folvin-test";
    a.inner_size = platform::WindowSize{320, 200};
    a.visible = false;
    a.decorations = false;
    auto w = platform::Window::create(a);
    return w ? *w : nullptr;
}

platform::ActiveLoop test_loop() {
    platform::ActiveLoop loop;
    loop.clock = [] { return std::chrono::steady_clock::now(); };
    return loop;
}

platform::WindowEvent event(platform::WindowEventKind kind) {
    platform::WindowEvent e;
    e.kind = kind;
    return e;
}

TEST(WindowEvents, BeforeTheWindowEverythingIsDiscarded) {
    auto app = app::App::create({});
    UiFixture f;
    app->ui = std::move(f.ui);
    app->ui->quit_requested = true;
    auto loop = test_loop();
    handle_window_event(*app, loop, event(platform::WindowEventKind::close_requested));
    EXPECT_FALSE(loop.exit_requested);
    EXPECT_TRUE(app->ui->quit_requested);  // no queued request ran
}

TEST(WindowEvents, ZeroSizeMinimisesAndCloseEndsTheLoop) {
    auto window = hidden_window();
    if (!window) GTEST_SKIP() << "no X display";
    auto app = app::App::create({});
    app->window = window;
    auto loop = test_loop();
    platform::WindowEvent resize = event(platform::WindowEventKind::resized);
    handle_window_event(*app, loop, resize);
    EXPECT_TRUE(app->minimised);
    EXPECT_FALSE(app->surface);
    handle_window_event(*app, loop, event(platform::WindowEventKind::focus_lost));
    EXPECT_FALSE(app->focused);
    handle_window_event(*app, loop, event(platform::WindowEventKind::close_requested));
    EXPECT_TRUE(loop.exit_requested);
    app->window.reset();
}

TEST(WindowEvents, TheFrameBenchmarkEndsTheLoopAtItsTarget) {
    auto window = hidden_window();
    if (!window) GTEST_SKIP() << "no X display";
    auto app = app::App::create({});
    app->window = window;
    app->frames.on = true;
    app->frames.target_frames = 3;
    auto loop = test_loop();
    for (int i = 0; i < 2; ++i) {
        handle_window_event(*app, loop, event(platform::WindowEventKind::redraw_requested));
        EXPECT_FALSE(loop.exit_requested);
    }
    handle_window_event(*app, loop, event(platform::WindowEventKind::redraw_requested));
    EXPECT_EQ(app->frames.samples.size(), 3u);
    EXPECT_TRUE(loop.exit_requested);
    app->window.reset();
}

}  // namespace
}  // namespace folvin::test
