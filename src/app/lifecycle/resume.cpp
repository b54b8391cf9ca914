#include "app/lifecycle/resume.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "app/frame/app_icons.h"
#include "app/frame/frame_render.h"
#include "app/glue/palette_glue.h"
#include "app/ui_state.h"
#include "app/glue/workspace.h"
#include "app/lifecycle/settings_prefetch.h"
#include "files/file_clipboard.h"
#include "files/recovery.h"
#include "files/tags_ini.h"
#include "files/virtual_locations.h"
#include "platform/fn_profiler.h"
#include "render/gpu/sdl_surface.h"
#include "settings/config.h"
#include "settings/layouts.h"
#include "settings/settings_values.h"
#include "settings/theme.h"
#include "setup/install_paths.h"
#include "setup/self_update.h"
#include "setup/update_check.h"
#include "ui/fatal.h"

namespace folvin::app {

namespace {

// An expected failure that ends the program at once: one line on the error stream, status 1. The warm-up
// thread may still be inside the graphics driver, so no static destructors run.
[[noreturn]] void exit_with_error(const std::string& message) {
    std::fprintf(stderr, "folvin: %s\n", message.c_str());
    std::fflush(nullptr);
    std::_Exit(1);
}

}  // namespace

std::optional<std::filesystem::path> resolve_start_path(const std::filesystem::path& given) {
    std::error_code ec;
    // Made absolute first: a relative location would name another folder in the next run's session.
    std::filesystem::path path = std::filesystem::absolute(given, ec);
    if (ec) return std::nullopt;
    auto st = std::filesystem::status(path, ec);  // links followed
    if (ec || !std::filesystem::exists(st)) return std::nullopt;
    if (std::filesystem::is_directory(st)) return path;
    if (!path.has_relative_path()) return std::nullopt;
    return path.parent_path();
}

platform::WindowHit window_hit_at(const App& app, double x, double y) {
    const double scale = std::max(0.01f, settings::UI_SCALE.load());
    const double lx = x / scale, ly = y / scale;
    auto [w, h] = app.logical_size();
    const bool gesture = app.ui && app.ui->gesture.active();
    const bool maximized = app.ui && app.ui->window_maximized;
    ui::ResizeEdge edge = ui::resize_edge_at(lx, ly, w, h, gesture, maximized);
    bool empty_caption = false;
    if (edge == ui::ResizeEdge::none && app.hooks.empty_caption_at) empty_caption = app.hooks.empty_caption_at(app, lx, ly);
    return ui::chrome_hit(edge, empty_caption);
}

void resumed(App& app, platform::ActiveLoop& loop) {
    if (app.window) return;
    app.startup.mark("resumed: enter");
    // The icon theme's index is built on the loader's thread while the window, the device and the
    // workspace are made.
    start_icon_loader(app);

    // 2. The window: hidden until the first frame is presented, without the system's caption.
    platform::WindowAttributes attrs = window_attributes();
    attrs.inner_size = platform::WindowSize{900, 640};
    attrs.min_inner_size = platform::WindowSize{480, 320};
    attrs.visible = false;
    attrs.decorations = false;
    auto window = platform::Window::create(attrs);
    if (!window) exit_with_error(window.error());
    app.window = std::move(*window);
    app.window->set_hit_test([&app](double x, double y) { return window_hit_at(app, x, y); });
    app.startup.mark("resumed: window created");

    // 3. The warm-up's graphics instance, or one made here.
    std::optional<render::FrameRenderer> warmed;
    if (!app.gpu) {
        if (!app.warmup) ui::fatal("gpu_warmup channel already consumed");
        std::optional<render::GpuContext> ctx = app.warmup->receive();
        warmed = app.warmup->take_renderer();
        app.warmup.reset();
        if (ctx) {
            app.gpu = std::move(*ctx);
        } else {
            auto instance = render::gpu::Instance::create({});
            if (!instance) ui::fatal("create_surface: " + instance.error());
            app.gpu = render::GpuContext{std::move(*instance), {}};
        }
    }
    app.startup.mark("resumed: gpu warmup joined");

    // 4-9. Scale, settings files, theme, tags, layouts, title.
    settings::UI_SCALE.store(static_cast<float>(std::clamp(app.window->scale_factor(), 0.5, 3.0)));
    std::optional<sidebar::BookmarkRows> bookmark_rows;
    std::shared_ptr<StartListingSlot> start_listing;
    if (app.settings_prefetch) {
        PrefetchedSettings read = app.settings_prefetch->take();
        app.settings_prefetch.reset();
        settings::apply_parsed_config(std::move(read.config));
        bookmark_rows = std::move(read.bookmark_rows);
        start_listing = std::move(read.start_listing);
    } else {
        settings::apply_parsed_config(settings::read_config());
    }
    if (!settings::THEME_SET.load())
        settings::follow_system_theme(app.hooks.system_prefers_light && app.hooks.system_prefers_light());
    files::load_tags_ini();
    settings::load_layouts_ini();
    app.window->set_title(settings::window_title());
    app.startup.mark("resumed: settings files read");

    // 10-11. Font family, surface and device.
    render::resolve_font_family(*app.fonts);
    {
        platform::PhysicalSize size = app.window->inner_size();
        auto surface = render::gpu::Surface::create(app.gpu->instance,
                                                    render::gpu::sdl_surface_factory(app.window->native_handle()));
        if (!surface) ui::fatal("create_surface: create_surface failed");
        auto index = render::create_gpu_device(*app.gpu, &*surface);
        if (!index) ui::fatal("create_surface: no compatible device");
        auto state = render::configure_surface(app.gpu->devices, *index, std::move(*surface), std::max(size.width, 1u),
                                               std::max(size.height, 1u), render::gpu::PresentMode::AutoVsync);
        if (!state) ui::fatal("create_surface: " + state.error());
        app.surface = std::move(*state);
    }
    // The warm-up's renderers serve when the surface is on their device and takes their format.
    if (warmed && app.surface->device_index == 0 && warmed->format == app.surface->format)
        app.renderer = std::move(*warmed);
    warmed.reset();
    app.startup.mark("resumed: surface and device created");

    // 12. Widths.
    auto [lw, lh] = app.logical_size();
    (void)lh;
    const float content_width = static_cast<float>(lw) - 24.0f * settings::SPACING.load();

    // 13. The wake function.
    WakeFn wake = WakeFn::from(loop.create_proxy());
    install_waker(wake);
    // A cut of ours that the clipboard no longer holds (pasted by another program, or other files put
    // there) stops looking cut here at once, and looks cut again when a refused paste hands it back.
    files::follow_clipboard_taken([wake] { wake.call(); });

    // 14. What a self-update leaves beside the executable, and the daily update check.
    if (auto dir = setup::exe_dir()) setup::remove_update_leftovers(*dir);
    setup::start_update_check_if_due();

    // 16-17. The workspace.
    std::optional<std::filesystem::path> start;
    if (app.start_path) start = resolve_start_path(*app.start_path);
    app.start_path.reset();
    ui::TextShaper shaper(*app.fonts);
    // The start folder's tab, from the listing made ahead when it is what opening it now would list.
    auto start_tab = [&](const std::filesystem::path& folder) {
        if (start_listing) {
            StartListing ahead = start_listing->take();
            start_listing.reset();
            app.startup.mark("resumed: start folder listed");
            if (ahead.fits(folder)) return panes::Tab::open_listed(shaper, folder, std::move(ahead.listed));
        }
        return panes::Tab::open(shaper, folder);
    };
    std::optional<panes::PaneTree> tree = restore_workspace(shaper, content_width);
    const bool restored = tree.has_value();
    if (!restored) {
        panes::Tab tab = start ? start_tab(*start) : panes::Tab::open(shaper, files::welcome_location());
        tree = panes::PaneTree::make(std::move(tab), content_width);
    }
    app.ui = UiState::make(shaper, std::move(*tree), content_width, [wake] { wake.call(); }, std::move(bookmark_rows));
    // A start path beside a restored workspace opens as one more tab of the focused pane.
    if (restored && start) app.ui->panes.open_tab_in_new_tab(shaper, start_tab(*start), app.ui->job_links());
    // A listing made ahead that no tab took is waited for, so no listing outlives the start.
    if (start_listing) (void)start_listing->take();
    // Benchmark runs measure the program as it works, never the first-run terms page.
    if (!app.exit_after_first_frame && !app.frames.on) open_first_run_if_needed(*app.ui, shaper);
    load_all_dir_stats(*app.ui, shaper);
    // What an earlier process left unfinished is finished or undone in the background; the toasts
    // say what was done.
    files::spawn_startup_recovery([wake] { wake.call(); });
    app.startup.mark("resumed: UiState built (" + std::to_string(app.ui->focused_entry_count()) + " entries)");

    // 21. The first frame, before the window is shown.
    app.startup.mark("resumed: done");
    render_ui_frame(app);
    app.startup.mark("first frame presented");

    // 22-23. Cursors, icons, and the window appears.
    if (app.look.build_hand_cursors) app.look.build_hand_cursors(app);
    if (app.look.set_window_icons) app.look.set_window_icons(*app.window);
    app.window->set_visible(true);
    app.window->follow_color_scheme();

    // 24. The stress toggle.
    if (app.stress_interval && !app.stress_started) {
        app.stress_started = true;
        if (!spawn_stress_toggle(loop.create_proxy(), *app.stress_interval)) ui::fatal("spawn stress-toggle thread");
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*app.stress_interval).count();
        std::printf("[stress-toggle] thread armed, interval=%lldms\n", static_cast<long long>(ms));
        std::fflush(stdout);
    }

    // 25. Benchmarks.
    if (app.exit_after_first_frame) {
        run_open_scenario(app);
        app.startup.mark("bench: ready frame presented");
        std::printf("[bench] startup OK, exiting.\n");
        std::fflush(stdout);
        loop.exit();
    } else if (app.frames.on) {
        std::printf("[bench] frame profiler armed: target_frames=%llu\n",
                    static_cast<unsigned long long>(app.frames.target_frames));
        std::fflush(stdout);
        app.request_redraw();
    }
}

}  // namespace folvin::app
