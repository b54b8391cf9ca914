#include "app/lifecycle/entry.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/glue/result_slots.h"
#include "app/lifecycle/bench.h"
#include "app/lifecycle/logger.h"
#include "app/lifecycle/loop_handler.h"
#include "app/lifecycle/options.h"
#include "app/lifecycle/settings_prefetch.h"
#include "platform/console.h"
#include "platform/event_loop.h"
#include "platform/fn_profiler.h"
#include "platform/locale.h"
#include "platform/signals.h"
#include "platform/thread_name.h"
#include "platform/window.h"
#include "render/adapter.h"
#include "settings/config.h"
#include "settings/i18n.h"
#include "platform/process.h"
#include "setup/install.h"
#include "setup/install_paths.h"
#include "ui/fatal.h"

namespace folvin::app {

std::uint8_t startup_language(const std::optional<std::string>& locale_name) {
    return settings::language_from_locale(locale_name.value_or(""));
}

namespace {

// Removes the installation the running program belongs to, with no window, and says in one line (in
// the language the window would use) what was removed or that no installation was there; the exit
// status is 1 when a step failed. Linux lets a running program's file be deleted, so the executable
// goes with the rest at once.
int run_uninstall() {
    settings::LANGUAGE.store(startup_language(platform::locale_name()));
    if (const auto language = settings::read_config().language) settings::LANGUAGE.store(*language);
    const std::filesystem::path folder = setup::exe_dir().value_or(setup::default_install_dir());
    const setup::Removal removal = setup::remove_installation(folder);
    std::fprintf(removal.failed ? stderr : stdout, "%s\n", uninstall_report_line(removal, folder).c_str());
    return removal.failed ? 1 : 0;
}

}  // namespace

int run_main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + std::max(argc, 0));

    if (wants_console_attach(args)) platform::attach_parent_console();

    if (std::find(args.begin(), args.end(), "--uninstall") != args.end()) return run_uninstall();

    // Without a display there is nothing to show: end at once, before any thread starts.
    if (auto reachable = platform::probe_display(); !reachable) {
        std::fprintf(stderr, "folvin: %s\n", reachable.error().c_str());
        return 1;
    }

    // The interface language follows the user's locale until config.ini says otherwise.
    settings::LANGUAGE.store(startup_language(platform::locale_name()));

    // SIGINT and SIGTERM are quit requests, passed on by the thread "signal-wait" once the loop exists.
    if (!platform::install_quit_signal_handlers()) ui::fatal("install quit signal handlers");

    // The adapter enumeration runs while the rest of the start-up proceeds.
    auto warmup = std::make_shared<render::WarmupChannel>();
    if (!platform::spawn_named_thread("gpu-warmup", [warmup]() mutable { render::gpu_warmup_main(std::move(warmup)); }))
        ui::fatal("spawn gpu-warmup thread");

    install_app_logger();
    Options options = parse_options(args);
    // config.ini is read while the window is made (its warnings go through the logger), and then the
    // folder given on the command line is listed.
    std::shared_ptr<SettingsPrefetch> settings_prefetch = start_settings_prefetch(options.start_path);

    if (options.profile_fns) {
        platform::create_fn_profile_stats();
        platform::FN_PROFILER_ON.store(true);
    }

    StartupTimer timer = StartupTimer::create(options.trace_on(), options.startup_report_wanted(), options.bench_out,
                                              std::chrono::steady_clock::now());
    timer.mark("main: enter");

    auto loop = platform::EventLoop::create();
    if (!loop) ui::fatal("build event loop: " + loop.error());
    timer.mark("main: EventLoop::new");
    // A signal that arrived since the mask was set is taken now and ends the loop right after it starts.
    if (!platform::start_signal_wait_thread(loop->create_proxy())) ui::fatal("spawn signal-wait thread");

    AppInit init;
    init.warmup = std::move(warmup);
    init.settings_prefetch = std::move(settings_prefetch);
    init.start_path = options.start_path;
    init.stress_interval = options.stress_toggle_interval();
    init.scenario = options.scenario;
    init.bench_frames = options.bench_frames;
    init.frame_bench_on = options.frame_bench_on();
    init.frame_sample_reserve = options.frame_sample_reserve();
    init.bench_out = options.bench_out;
    init.exit_after_first_frame = options.startup_report_wanted();
    init.startup = std::move(timer);
    init.proxy = loop->create_proxy();
    init.now = std::chrono::steady_clock::now();
    if (!args.empty()) init.args.assign(args.begin() + 1, args.end());
    std::unique_ptr<App> app = App::create(std::move(init));
    app->startup.mark("main: App::new");
    // A display that goes away (the X server ended) ends the run, not the user: what any exit saves is
    // saved, then the process ends with status 1.
    platform::on_display_connection_lost([&app] {
        if (app->hooks.exit_sequence) app->hooks.exit_sequence(*app);
    });

    int rc = loop->run([&app](platform::ActiveLoop& active, platform::LoopEvent event) {
        handle_loop_event(*app, active, event);
    });
    if (rc != 0) ui::fatal("event loop");
    // The exit sequence has run: from here a lost display ends the process as Xlib ends it.
    platform::on_display_connection_lost({});

    ReportInputs reports;
    reports.startup = &app->startup;
    reports.frames = &app->frames;
    reports.scenario = app->scenario;
    reports.bench_out = app->bench_out;
    reports.profile_fns = options.profile_fns;
    write_reports(reports, stdout, stderr);

    // A finished self-update starts the program again now that the exit sequence has saved everything.
    if (app->restart_requested && app->restart_program) (void)platform::start_program(*app->restart_program, app->args);

    app.reset();
    // Nothing joins the background threads: the warm-up may hang in a driver, and a decoder may still
    // be inside the image or PDF library, an update check inside the TLS library, a listing or a scan
    // inside the file system's. The static destructors would tear those libraries down under them (a
    // PDF page still being rendered freed the library's globals twice), so the process leaves
    // without running them, once what it wrote is flushed.
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace folvin::app
