// The requests carried out after a window event: the graphics-adapter switch on a real window and
// device (lavapipe here, the one adapter), the title and quit.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/lifecycle/after_event.h"
#include "app/app.h"
#include "app/frame/app_icons.h"
#include "app/input/pointer_gesture.h"
#include "app/input/pointer_input.h"
#include "app/ui_fixture.h"
#include "render/adapter.h"
#include "render/gpu/sdl_surface.h"
#include "platform/window.h"

namespace folvin::test {
namespace {

// An app with a hidden window, a surface and a device, as the first resume leaves it.
std::unique_ptr<app::App> app_on_window() {
    // Each step that fails returns null, so the tests skip on a machine without a display or a
    // usable graphics device.
    if (!std::getenv("DISPLAY") || !platform::probe_display()) return nullptr;
    auto app = app::App::create({});
    platform::WindowAttributes a;
    a.title = "folvin-test";
    a.inner_size = platform::WindowSize{480, 320};
    a.visible = false;
    a.decorations = false;
    auto w = platform::Window::create(a);
    if (!w) return nullptr;
    app->window = *w;
    auto instance = render::gpu::Instance::create({});
    if (!instance) return nullptr;
    // The context starts with an empty device list. create_gpu_device fills it and returns the
    // index that configure_surface then uses.
    app->gpu = render::GpuContext{std::move(*instance), {}};
    auto surface = render::gpu::Surface::create(app->gpu->instance,
                                                render::gpu::sdl_surface_factory(app->window->native_handle()));
    if (!surface) return nullptr;
    // The device is chosen against the surface, so the surface has to exist first. It is passed by
    // pointer here because the app still needs it: configure_surface takes it over by move just
    // below.
    auto index = render::create_gpu_device(*app->gpu, &*surface);
    if (!index) return nullptr;
    const auto size = app->window->inner_size();
    auto state = render::configure_surface(app->gpu->devices, *index, std::move(*surface), size.width, size.height,
                                           render::gpu::PresentMode::AutoVsync);
    if (!state) return nullptr;
    app->surface = std::move(*state);
    // The fixture only builds the UI state. That state is moved into the app and outlives the
    // fixture, which ends with this function.
    UiFixture f;
    app->ui = std::move(f.ui);
    return app;
}

TEST(AfterEvent, AnAdapterSwitchLeavesAWorkingNewWindowOnTheOneAdapter) {
    auto app = app_on_window();
    if (!app) GTEST_SKIP() << "no X display or GPU";
    // A name that matches no adapter makes the switch go ahead. With the real name it would end as
    // already_current, as the next test shows.
    render::set_current_adapter_name("an adapter no longer in use");
    // The old pointer is kept for comparing addresses and is not followed, since the switch
    // replaces the window it points to.
    const platform::Window* old = app->window.get();
    const std::size_t devices = app->gpu->devices.size();
    platform::ActiveLoop loop;
    loop.clock = [] { return std::chrono::steady_clock::now(); };
    // An outer optional with a value and an inner one without: a switch is requested, but no
    // adapter is named.
    app->ui->adapter_switch_request = std::optional<std::string>();
    app->ui->pending_title = "after";
    app::carry_out_after_event(*app, loop);
    EXPECT_FALSE(app->ui->adapter_switch_request);
    ASSERT_TRUE(app->window);
    EXPECT_NE(app->window.get(), old);
    // The first window was hidden, so a visible one also shows that the switch put a new window in
    // its place.
    EXPECT_TRUE(app->window->visible());
    EXPECT_EQ(app->gpu->devices.size(), devices) << "the device opened on the same adapter is reused";
    ASSERT_TRUE(app->surface);
    EXPECT_EQ(app->surface->config.width, app->window->inner_size().width);
    EXPECT_TRUE(app->renderer.rect_renderer) << "the first frame on the new device was rendered";
    EXPECT_FALSE(loop.exit_requested);
    // A second pass with only the quit waiting: the request ends the loop and is cleared, so it
    // cannot run again on the next event.
    app->ui->quit_requested = true;
    app::carry_out_after_event(*app, loop);
    EXPECT_TRUE(loop.exit_requested);
    EXPECT_FALSE(app->ui->quit_requested);
}

TEST(AfterEvent, SwitchingToTheAdapterInUseKeepsTheWindow) {
    auto app = app_on_window();
    if (!app) GTEST_SKIP() << "no X display or GPU";
    render::set_gpu_adapter_list({{"Test GPU", 1}});
    const auto list = render::gpu_adapter_list();
    ASSERT_FALSE(list.empty());
    // The name is read back from the list and not written out again, so the current name equals
    // the first entry whatever the list holds.
    render::set_current_adapter_name(list.front().name);
    const platform::Window* old = app->window.get();
    testing::internal::CaptureStderr();
    // nullopt names no adapter and resolves to the first in the list, which is the current one.
    // The message caught from stderr says that this adapter is already the target and no switch is
    // needed.
    EXPECT_EQ(app::switch_adapter(*app, std::nullopt), app::AdapterSwitchOutcome::already_current);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[gpu] switch: 已是目标显卡（" + list.front().name + "），无需切换"), std::string::npos);
    EXPECT_EQ(app->window.get(), old);
}

TEST(AfterEvent, FilesFromDifferentFoldersStartNoDragAndAQuitLeavesTheDragForLater) {
    auto app = app_on_window();
    if (!app) GTEST_SKIP() << "no X display or GPU";
    // The two files have different parent folders, /tmp/a and /tmp/b, so no drag starts. An empty
    // list starts none either.
    EXPECT_FALSE(app::drag_out_files(*app, {"/tmp/a/x.txt", "/tmp/b/y.txt"}));
    EXPECT_FALSE(app::drag_out_files(*app, {}));
    // With no button held the drag ends at once, over no target.
    EXPECT_TRUE(app::drag_out_files(*app, {"/tmp/a/x.txt", "/tmp/a/y.txt"}));
    platform::ActiveLoop loop;
    loop.clock = [] { return std::chrono::steady_clock::now(); };
    app->ui->quit_requested = true;
    app->ui->drag_out_request = std::vector<std::filesystem::path>{"/tmp/a/x.txt"};
    // Quit and drag are both waiting. The first pass handles the quit, clears it and leaves the
    // drag; the second finds no quit in the way and takes the drag request.
    app::carry_out_after_event(*app, loop);
    EXPECT_TRUE(loop.exit_requested);
    EXPECT_TRUE(app->ui->drag_out_request) << "the drag waits for the next event";
    app::carry_out_after_event(*app, loop);
    EXPECT_FALSE(app->ui->drag_out_request);
}

TEST(AfterEvent, AFileDragThatLeavesTheWindowBecomesTheDragOutRequest) {
    // This test needs no window or surface, so unlike the others in this group it does not skip
    // without a display.
    auto app = app::App::create({});
    UiFixture f;
    app->ui = std::move(f.ui);
    app::UiState& ui = *app->ui;
    const std::vector<std::filesystem::path> files{"/data/a.txt", "/data/b.txt"};
    ui.gesture.kind = app::kGestureFileDrag;
    ui.gesture.started = true;
    ui.dragged_paths = files;
    app::pointer_moved(*app, 0.5, 0.5);  // inside (the window is 1 × 1 without a surface): the drag goes on
    EXPECT_FALSE(ui.drag_out_request);
    EXPECT_TRUE(ui.gesture.active());
    // x = -3 is left of the window. Leaving hands the dragged paths to the request and ends the
    // gesture, so the drag inside and the drag out never run together.
    app::pointer_moved(*app, -3, 100);
    ASSERT_TRUE(ui.drag_out_request);
    EXPECT_EQ(*ui.drag_out_request, files);
    EXPECT_FALSE(ui.gesture.active());
    // A drag that has not started, or carries a tag view, stays inside.
    ui.drag_out_request.reset();
    // The exit above ended the gesture, so its kind and paths are set again. Only started differs,
    // which makes it the one reason for no request.
    ui.gesture.kind = app::kGestureFileDrag;
    ui.gesture.started = false;
    ui.dragged_paths = files;
    app::pointer_moved(*app, -3, 100);
    EXPECT_FALSE(ui.drag_out_request);
}

}  // namespace
}  // namespace folvin::test
