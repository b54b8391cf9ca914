#include "app/app.h"

#include "app/shutdown.h"
#include "files/tags_ini.h"
#include "platform/locale.h"
#include "render/adapter.h"
#include "settings/config.h"
#include "settings/layouts.h"

namespace folvin::app {

LoopHooks LoopHooks::standard() {
    LoopHooks h;
    // Without the UI state there is no rename field to open: a due rename is dropped.
    h.begin_rename = [](App&, platform::ActiveLoop&, std::filesystem::path) {};
    h.save_dirty_files = [] {
        settings::save_config_if_dirty(render::preferred_adapter_name());
        files::save_tags_if_dirty();
        settings::save_layouts_if_dirty();
    };
    h.exit_sequence = [](App&) {
        ExitSaves saves;
        saves.save_config_if_dirty = [] { settings::save_config_if_dirty(render::preferred_adapter_name()); };
        // save_session stays empty until the UI state exists: there is no workspace to capture.
        saves.save_layouts_if_dirty = [] { settings::save_layouts_if_dirty(); };
        run_exit_sequence(saves);
    };
    // Not in this build yet: parked results (flush_pending), the folder watch, the file search, window
    // events, worker-result draining and the first resume's window.
    return h;
}

std::unique_ptr<App> App::create(AppInit init) {
    auto app = std::make_unique<App>();
    app->warmup = std::move(init.warmup);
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
    app->watch_deadline = init.now + kFolderWatchInterval;
    app->stress_interval = init.stress_interval;
    app->exit_after_first_frame = init.exit_after_first_frame;
    app->hooks = LoopHooks::standard();
    return app;
}

App::~App() {
    // Drop order of the owning fields.
    if (warmup) warmup->close();  // a late warm-up result is dropped by its sender
    warmup.reset();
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
