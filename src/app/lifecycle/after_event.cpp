#include "app/lifecycle/after_event.h"

#include <cstdio>
#include <cstdlib>

#include "app/app.h"
#include "app/frame/frame_render.h"
#include "app/glue/result_slots.h"
#include "app/input/key_input.h"
#include "app/lifecycle/resume.h"
#include "app/ui_state.h"
#include "app/frame/window_look.h"
#include "platform/drag_out.h"
#include "render/adapter.h"
#include "render/gpu/sdl_surface.h"
#include "settings/settings_values.h"

namespace folvin::app {

namespace {

void report(const std::string& line) {
    std::fputs(line.c_str(), stderr);
    std::fputc('\n', stderr);
}

// The adapter the switch aims at, by the start-up choice rule over the warm-up's list.
std::optional<std::string> switch_target_name() {
    const auto list = render::gpu_adapter_list();
    const char* env = std::getenv(render::kAdapterEnvVar);
    const auto index = render::adapter_switch_target(list, env ? env : "", render::preferred_adapter_name());
    if (!index || *index >= list.size()) return std::nullopt;
    return list[*index].name;
}

struct NewTarget {
    std::size_t device_index = 0;
    render::SurfaceState surface;
};

// A surface for the new window on the preferred adapter, reusing a device opened before on it.
std::expected<NewTarget, std::string> open_on_preferred(render::GpuContext& ctx, platform::Window& window) {
    auto surface = render::gpu::Surface::create(ctx.instance, render::gpu::sdl_surface_factory(window.native_handle()));
    if (!surface) return std::unexpected(std::string("create_surface failed"));
    const auto saved = render::current_adapter_name();
    auto adapter = render::select_adapter(ctx.instance, &*surface);
    if (!adapter) return std::unexpected(std::string("no compatible adapter for preference"));
    const std::string name = adapter->info().name;
    std::optional<std::size_t> index;
    for (std::size_t i = 0; i < ctx.devices.size() && !index; ++i)
        if (ctx.devices[i].adapter.info().name == name && ctx.devices[i].adapter.can_present(*surface)) index = i;
    if (!index) {
        auto device = render::gpu::Device::request(*adapter);
        if (!device) {
            render::set_current_adapter_name(saved);
            return std::unexpected(std::string("request_device failed"));
        }
        render::gpu::Queue queue = device->queue();
        ctx.devices.push_back(render::GpuDevice{*adapter, *device, queue});
        index = ctx.devices.size() - 1;
    }
    const platform::PhysicalSize size = window.inner_size();
    auto state = render::configure_surface(ctx.devices, *index, std::move(*surface), std::max(size.width, 1u),
                                           std::max(size.height, 1u), render::gpu::PresentMode::AutoVsync);
    if (!state) {
        render::set_current_adapter_name(saved);
        return std::unexpected(state.error());
    }
    return NewTarget{*index, std::move(*state)};
}

}  // namespace

AdapterSwitchOutcome switch_adapter(App& app, std::optional<std::string> wanted) {
    render::set_preferred_adapter_name(std::move(wanted));
    settings::CONFIG_DIRTY = true;
    const auto target = switch_target_name();
    if (target && target == render::current_adapter_name()) {
        report("[gpu] switch: 已是目标显卡（" + *target + "），无需切换");
        return AdapterSwitchOutcome::already_current;
    }
    if (!app.window) return AdapterSwitchOutcome::no_window;

    // The new window takes the old one's size and state; it stays hidden until its first frame.
    platform::Window& old = *app.window;
    const double scale = std::max(0.01, old.scale_factor());
    const platform::PhysicalSize size = old.inner_size();
    platform::WindowAttributes attrs = window_attributes();
    attrs.inner_size = platform::WindowSize{size.width / scale, size.height / scale};
    attrs.min_inner_size = platform::WindowSize{480, 320};
    attrs.visible = false;
    attrs.decorations = false;
    auto made = platform::Window::create(attrs);
    if (!made) {
        report("[gpu] switch 失败：建新窗口出错 " + made.error() + "（继续用当前显卡）");
        return AdapterSwitchOutcome::window_failed;
    }
    std::shared_ptr<platform::Window> window = std::move(*made);
    if (!app.gpu) return AdapterSwitchOutcome::no_gpu;

    auto opened = open_on_preferred(*app.gpu, *window);
    if (!opened) {
        report("[gpu] switch 失败：新窗口建 surface 出错 " + opened.error() + "（保留旧窗口）");
        return AdapterSwitchOutcome::device_failed;
    }
    const bool maximised = old.maximized();
    const auto [x, y] = old.position();
    window->set_position(x, y);

    // The old surface goes before its window; renderers and atlases are built again on the new device.
    app.surface.reset();
    app.window = std::move(window);
    app.surface = std::move(opened->surface);
    app.renderer = render::FrameRenderer{};
    if (app.ui) app.ui->icon_slots.clear();
    app.cursor_set = false;
    app.ime_allowed = false;
    app.window->set_hit_test([&app](double hx, double hy) { return window_hit_at(app, hx, hy); });
    if (maximised) app.window->toggle_maximize();
    update_ime(app);
    render_ui_frame(app);
    if (app.look.set_window_icons) app.look.set_window_icons(*app.window);
    app.window->set_visible(true);
    return AdapterSwitchOutcome::switched;
}

bool drag_out_files(App& app, const std::vector<std::filesystem::path>& paths) {
    if (!app.window || paths.empty()) return false;
    const std::filesystem::path parent = paths.front().parent_path();
    for (const auto& p : paths)
        if (p.parent_path() != parent || p.parent_path() == p) return false;
    platform::DragOutOptions options;
    options.own_window = app.window->native_handle();
    // The outcome is not shown: files that were not dragged simply stay where they are.
    (void)platform::drag_files_out(paths, options);
    return true;
}

void carry_out_after_event(App& app, platform::ActiveLoop& loop) {
    if (!app.ui) return;
    UiState& ui = *app.ui;
    // Whatever opened or closed a text field during the event (a key, a press, a palette action), the
    // window takes text exactly while one can take it, so the next typed key already carries its text.
    update_ime(app);
    if (ui.adapter_switch_request) {
        auto wanted = std::move(*ui.adapter_switch_request);
        ui.adapter_switch_request.reset();
        switch_adapter(app, std::move(wanted));
    }
    if (ui.pending_title) {
        if (app.window) app.window->set_title(*ui.pending_title);
        ui.pending_title.reset();
    }
    if (ui.quit_requested) {
        ui.quit_requested = false;
        loop.exit();
        return;
    }
    if (ui.drag_out_request) {
        std::vector<std::filesystem::path> paths = std::move(*ui.drag_out_request);
        std::vector<files::PickedItem> items = std::exchange(ui.drag_out_items, {});
        ui.drag_out_request.reset();
        // The items picked, where they are now; none is dragged out when another item holds the path
        // of one (the other program would take that one).
        if (items.size() != paths.size()) items = files::picked_paths(paths);
        files::PickedNow now = files::find_picked(items);
        if (now.changed.empty()) {
            drag_out_files(app, now.paths);
        } else if (app.fonts) {
            ui::push_toast(ui.toasts, ui::ToastKind::failure, drag_refused_text(now.changed), {}, ui::TextShaper(*app.fonts));
            repick_changed(ui, now.changed);
        }
        app.request_redraw();
    }
}

}  // namespace folvin::app
