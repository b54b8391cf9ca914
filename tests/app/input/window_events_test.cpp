// Window-event routing on a real (hidden) window: events before the window are discarded, a zero-size
// resize minimises without touching the surface, the frame benchmark ends the loop at its target, and
// the close request ends the loop.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/app.h"
#include "app/ui_fixture.h"
#include "app/input/window_events.h"
#include "palette/labels.h"
#include "settings/settings_values.h"
#include "settings/theme.h"
#include "platform/window.h"

namespace folvin::test {
namespace {

// Returns null when DISPLAY is unset, the display does not answer or the window cannot be made,
// and the callers then skip their test. DISPLAY is checked first, so without it the probe does not
// run.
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

// The loop runs nothing by itself. The tests pass it to the handler and read exit_requested
// afterwards.
platform::ActiveLoop test_loop() {
    platform::ActiveLoop loop;
    loop.clock = [] { return std::chrono::steady_clock::now(); };
    return loop;
}

// Only the kind is set and the other fields keep their defaults. A resized event made here
// therefore carries a size of zero.
platform::WindowEvent event(platform::WindowEventKind kind) {
    platform::WindowEvent e;
    e.kind = kind;
    return e;
}

TEST(WindowEvents, BeforeTheWindowEverythingIsDiscarded) {
    auto app = app::App::create({});
    UiFixture f;
    app->ui = std::move(f.ui);
    // A quit request is left waiting as a probe. Carrying it out would clear the flag and end the
    // loop, so a flag still set shows that the handler returned before that stage.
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
    // No size is filled in, so this is the zero-size resize that minimises.
    platform::WindowEvent resize = event(platform::WindowEventKind::resized);
    handle_window_event(*app, loop, resize);
    EXPECT_TRUE(app->minimised);
    EXPECT_FALSE(app->surface);
    handle_window_event(*app, loop, event(platform::WindowEventKind::focus_lost));
    EXPECT_FALSE(app->focused);
    handle_window_event(*app, loop, event(platform::WindowEventKind::close_requested));
    EXPECT_TRUE(loop.exit_requested);
    // This drops the app's share of the window. The local pointer keeps the window alive until the
    // end of the test, after the app is gone, since locals are destroyed in reverse order.
    app->window.reset();
}

// Following the desktop from dark to light and back, the palette's Theme row names the theme in use.
TEST(WindowEvents, ASystemThemeChangeRenamesThePalettesTheme) {
    auto window = hidden_window();
    if (!window) GTEST_SKIP() << "no X display";
    auto app = app::App::create({});
    app->window = window;
    UiFixture f;
    app->ui = std::move(f.ui);
    // The three settings are shared by the process, so they are saved here and put back at the
    // end.
    const bool set = settings::THEME_SET.load();
    const std::uint8_t theme = settings::THEME_INDEX.load();
    const std::uint8_t language = settings::LANGUAGE.load();
    // With THEME_SET false the theme_changed events decide the theme. The test starts from slate,
    // the dark one of the pair.
    settings::THEME_SET = false;
    settings::THEME_INDEX = static_cast<std::uint8_t>(settings::ThemePreset::slate);
    auto loop = test_loop();
    for (const std::uint8_t lang : {std::uint8_t{1}, std::uint8_t{0}}) {
        settings::LANGUAGE = lang;
        // Light comes first because each round starts on slate: the start value in the first
        // round, the last event's result in the second. Each of the four events is thus a real
        // change.
        for (const bool light : {true, false}) {
            platform::WindowEvent changed = event(platform::WindowEventKind::theme_changed);
            changed.light = light;
            handle_window_event(*app, loop, changed);
            // The first check ties the label to the palette's own idea of the current theme. The
            // second names the preset expected, so a label and a theme that both failed to change
            // would still be caught.
            EXPECT_EQ(app->ui->palette.theme_value_label.text, palette::current_theme_name());
            EXPECT_EQ(app->ui->palette.theme_value_label.text,
                      settings::theme_preset_name(light ? settings::ThemePreset::light : settings::ThemePreset::slate));
        }
    }
    settings::THEME_SET = set;
    settings::THEME_INDEX = theme;
    settings::LANGUAGE = language;
    app->window.reset();
}

TEST(WindowEvents, TheFrameBenchmarkEndsTheLoopAtItsTarget) {
    auto window = hidden_window();
    if (!window) GTEST_SKIP() << "no X display";
    auto app = app::App::create({});
    app->window = window;
    // The test sets up no UI or surface, yet a redraw must still count as a frame.
    app->frames.on = true;
    app->frames.target_frames = 3;
    auto loop = test_loop();
    // Two of the three frames leave the loop running. The third reaches the target, and the same
    // event that records it asks for the exit.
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
