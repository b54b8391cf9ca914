/*
 * Builds the application state, fills the table of hooks the event loop calls, and tears the state
 * down in a fixed order. App::create moves the start-up values into a new App and installs the
 * standard hooks, so the loop reaches input, flushing, saving and exit through app.hooks alone.
 * The window, surface and UI are absent until the first resume, so the hook bodies here that read
 * app.ui test it first. The small accessors give neutral answers in that state, and the destructor
 * releases the owning fields explicitly.
 */
#include "app/app.h"

#include "app/frame/app_icons.h"

#include "app/glue/drain.h"
#include "app/glue/flush.h"
#include "app/frame/frame_render.h"
#include "app/input/key_input.h"
#include "app/input/pointer_input.h"
#include "app/lifecycle/resume.h"
#include "app/lifecycle/settings_prefetch.h"
#include "app/lifecycle/shutdown.h"
#include "app/glue/sidebar_glue.h"
#include "app/input/window_events.h"
#include "app/glue/workspace.h"
#include "platform/appearance.h"
#include "settings/session.h"
#include "app/ui_state.h"
#include "settings/settings_values.h"
#include "files/tags_ini.h"
#include "platform/locale.h"
#include "render/adapter.h"
#include "settings/config.h"
#include "settings/layouts.h"

namespace folvin::app {

LoopHooks LoopHooks::standard() {
    LoopHooks h;
    // These two calls install hooks outside the returned table, so calling standard() has an
    // effect even when its result is thrown away.
    install_pointer_hooks();
    install_keyboard_hooks();
    // The parameter app does not get in the way of app::resumed: a name before :: is looked up
    // only among namespaces, types and templates.
    h.resumed = [](App& app, platform::ActiveLoop& loop) { app::resumed(app, loop); };
    h.window_event = [](App& app, platform::ActiveLoop& loop, const platform::WindowEvent& ev) {
        handle_window_event(app, loop, ev);
    };
    h.user_event = [](App& app, platform::ActiveLoop& loop, AppEvent ev) { handle_user_event(app, loop, ev); };
    h.flush_pending = [](App& app, platform::ActiveLoop&, Instant now) { app::flush_pending(app, now); };
    h.flush_wanted = [](const App& app) { return app.ui && app.ui->anything_parked(); };
    h.system_prefers_light = [] { return platform::system_prefers_light(); };
    h.empty_caption_at = [](const App& app, double x, double y) {
        if (!app.ui) return false;
        auto [w, hgt] = app.logical_size();
        return app::empty_caption_at(*app.ui, x, y, w, hgt);
    };
    // A due slow-click rename opens the rename box over its row.
    h.begin_rename = [](App& app, platform::ActiveLoop&, std::filesystem::path path) {
        // The path is dropped when the UI or the fonts are missing, since the text shaper below is
        // built over the font database.
        if (!app.ui || !app.fonts) return;
        const auto [w, hgt] = app.logical_size();
        const ui::Rect area = ui::pane_area_rect(app.ui->sidebar.open, app.ui->sidebar.width, w, hgt);
        if (app::begin_rename(*app.ui, ui::TextShaper(*app.fonts), path, area)) app.request_redraw();
    };
    h.save_dirty_files = [] {
        settings::save_config_if_dirty(render::preferred_adapter_name());
        files::save_tags_if_dirty();
        settings::save_layouts_if_dirty();
    };
    h.exit_sequence = [](App& app) {
        // The saves are handed over as callables, so run_exit_sequence decides when each one runs.
        // save_session stays empty without a UI, as there are no panes to save.
        ExitSaves saves;
        saves.save_config_if_dirty = [] {
            settings::save_config_if_dirty(render::preferred_adapter_name(), settings::SaveMoment::exit);
        };
        if (app.ui) saves.save_session = [&app] { save_workspace_at_exit(app.ui->panes); };
        saves.save_layouts_if_dirty = [] { settings::save_layouts_if_dirty(settings::SaveMoment::exit); };
        run_exit_sequence(saves);
    };
    h.spawn_dir_watch = [](App& app) {
        if (app.ui)
            panes::spawn_dir_watch(app.ui->panes, app.ui->job_links(), std::chrono::steady_clock::now(), shown_entries(app),
                                   app.ui->shown_thumb_pictures);
    };
    h.follow_folder = [](App& app) {
        if (app.ui) panes::follow_shown_folders(app.ui->panes, app.ui->job_links(), app.ui->shown_thumb_folders);
    };
    h.search_edit_instant = [](const App& app) -> std::optional<Instant> {
        if (!app.ui) return std::nullopt;
        return sidebar_search_edit_instant(*app.ui);
    };
    h.start_file_search = [](App& app, platform::ActiveLoop&) {
        if (app.ui && start_sidebar_file_search(*app.ui)) app.request_redraw();
    };
    return h;
}

std::unique_ptr<App> App::create(AppInit init) {
    // App can be neither copied nor moved, so it is built in place on the heap and its address
    // stays the same for its whole life.
    auto app = std::make_unique<App>();
    app->warmup = std::move(init.warmup);
    app->settings_prefetch = std::move(init.settings_prefetch);
    // The font database follows the user's first interface language (en-US when none is known).
    const auto languages = platform::preferred_ui_languages();
    app->fonts.emplace(languages.empty() ? std::string("en-US") : languages.front());
    app->startup = std::move(init.startup);
    app->scenario = std::move(init.scenario);
    app->bench_out = std::move(init.bench_out);
    app->frames.on = init.frame_bench_on;
    app->frames.target_frames = init.bench_frames;
    app->frames.samples.reserve(init.frame_sample_reserve);
    app->proxy = std::move(init.proxy);
    app->start_path = std::move(init.start_path);
    // The first folder rescan falls due one interval after start: 2 seconds after init.now.
    app->watch_deadline = init.now + kFolderWatchInterval;
    app->stress_interval = init.stress_interval;
    app->exit_after_first_frame = init.exit_after_first_frame;
    app->args = std::move(init.args);
    app->hooks = LoopHooks::standard();
    app->look = standard_window_look();
    app->prepare_icons = [](App& a, const panes::PaneLayout& layout) { prepare_frame_icons(a, layout); };
    return app;
}

render::GpuDevice* App::active_device() {
    // Null without a GPU context or a surface, and for an index past the end: with one device,
    // index 0 is found and index 1 gives null. The pointer refers into gpu->devices, so fetch it
    // anew rather than keep it.
    if (!gpu || !surface || surface->device_index >= gpu->devices.size()) return nullptr;
    return &gpu->devices[surface->device_index];
}

std::pair<std::uint32_t, std::uint32_t> App::logical_size() const {
    if (!surface) return {1, 1};
    auto l = settings::physical_to_logical(surface->config.width, surface->config.height);
    return {l.width, l.height};
}

void App::request_redraw() {
    if (window) window->request_redraw();
}

App::~App() {
    // Drop order of the owning fields.
    if (warmup) warmup->close();  // a late warm-up result is dropped by its sender
    warmup.reset();
    // The reading thread touches the settings; it ends before they go.
    if (settings_prefetch) (void)settings_prefetch->take();
    settings_prefetch.reset();
    ui.reset();
    icons.reset();
    hand_cursors.reset();
    // The renderer is a plain value, so assigning an empty one releases its resources while the
    // GPU context still exists. The surface then goes before the context and the window it draws
    // to.
    renderer = render::FrameRenderer{};
    surface.reset();
    gpu.reset();
    window.reset();
    fonts.reset();
    startup = StartupTimer{};
    scenario.clear();
    bench_out.reset();
    frames = FrameBench{};
    proxy.link.reset();
    pending_rename.reset();
    start_path.reset();
}

}  // namespace folvin::app
