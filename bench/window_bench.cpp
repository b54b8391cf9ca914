// The window end to end, measured on the real program under the current X server (run it under
// xvfb-run with lavapipe):
// - start-up to the first presented frame on a 2,000-entry folder (wall time) against the floor of a
//   bare graphics instance and device (wall time);
// - per frame while scrolling a 1,000- and a 100,000-entry folder in the details list and in small
//   icons: the UI thread's CPU time (its own clock, as the program's frame report gives it; it does
//   not grow when other programs take the processors), the wall time of the UI thread's part of the
//   frame (collect, shape, record, submit) and of the whole frame, and the whole process's CPU time
//   (the rasterising threads included) divided by the frames;
// - the CPU time of an idle window over 5 seconds;
// - with --big=FOLDER (say the 1,000,000-entry folder `listing_bench --keep` leaves), the CPU time of an
//   idle window showing that folder over 10 seconds, once its listing has settled, and then while a
//   file of it (made for the run and removed after it) is written to ten times a second.
//
//   window_bench [path/to/folvin] [--big=FOLDER]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "render/adapter.h"
#include "render/device.h"
#include "settings/session.h"
#include "bench_stats.h"
#include "program_run.h"


namespace fs = std::filesystem;
using folvin::bench::Clock;
using folvin::bench::ms_since;
using folvin::bench::process_cpu_ms;
using folvin::bench::quantile;

namespace {

fs::path g_root;

void make_folder(const fs::path& dir, std::size_t n) {
    if (fs::exists(dir) && static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {})) == n) return;
    fs::create_directories(dir);
    for (std::size_t i = 0; i < n; ++i) std::ofstream(dir / ("file-" + std::to_string(1000000 + i) + ".txt"));
}

struct Run {
    pid_t pid = -1;
    Clock::time_point started;
};

// The saved workspace of a run: none, or one tab of a folder in a view.
struct Workspace {
    fs::path folder;
    folvin::settings::ViewMode view = folvin::settings::ViewMode::details;
    std::uint8_t icon_size_class = 0;
};

Run start(const fs::path& program, const std::vector<std::string>& args, const std::optional<Workspace>& workspace = {}) {
    // Every run starts with the workspace asked for or without one: a folder given to a restored
    // workspace opens as one more tab, and the tabs of earlier runs would be listed too.
    const fs::path session = g_root / "config" / "folvin" / "session.ini";
    fs::remove(session);
    if (workspace) {
        folvin::settings::TabSpec tab;
        tab.location = workspace->folder;
        tab.view = workspace->view;
        tab.icon_size_class = workspace->icon_size_class;
        folvin::settings::LeafSpec leaf;
        leaf.tabs.push_back(tab);
        folvin::settings::LayoutNode layout{folvin::settings::PaneSpec::make_leaf(std::move(leaf)), 0};
        fs::create_directories(session.parent_path());
        std::ofstream(session, std::ios::binary) << folvin::settings::format_session_ini(layout);
    }
    Run r;
    r.started = Clock::now();
    r.pid = folvin::bench::spawn_program(program, args, g_root, g_root / "stderr.txt");
    return r;
}

// Waits for the end; CPU milliseconds of the whole process (all threads).
double finish(const Run& r) {
    int status = 0;
    rusage ru{};
    wait4(r.pid, &status, 0, &ru);
    auto tv = [](timeval t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return tv(ru.ru_utime) + tv(ru.ru_stime);
}

// The UI thread is the process's main thread (its thread id is the process id). Its run time in
// nanoseconds from the scheduler's statistics, read about every millisecond: a stretch is a run of
// samples in which the thread ran for more than half the time that passed, so a frame or a tick of
// UI-thread work shows as one stretch with its CPU time.
struct UiThreadBusy {
    std::size_t stretches = 0;
    double longest_ms = 0;
    double total_ms = 0;
};
std::optional<std::uint64_t> thread_run_ns(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat");
    std::uint64_t run = 0;
    if (!(in >> run)) return std::nullopt;
    return run;
}
UiThreadBusy watch_ui_thread(pid_t pid, std::chrono::seconds span) {
    UiThreadBusy out;
    const auto end = Clock::now() + span;
    auto last_t = Clock::now();
    auto last_run = thread_run_ns(pid);
    const auto first_run = last_run;
    double stretch = 0;
    while (last_run && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::microseconds(900));
        const auto t = Clock::now();
        const auto run = thread_run_ns(pid);
        if (!run) break;
        const double ran = static_cast<double>(*run - *last_run) / 1e6;
        const double passed = std::chrono::duration<double, std::milli>(t - last_t).count();
        if (ran > 0.5 * passed) {
            stretch += ran;
        } else {
            if (stretch > 0 || ran > 0) {
                stretch += ran;
                ++out.stretches;
                out.longest_ms = std::max(out.longest_ms, stretch);
            }
            stretch = 0;
        }
        last_t = t;
        last_run = run;
    }
    if (stretch > 0) {
        ++out.stretches;
        out.longest_ms = std::max(out.longest_ms, stretch);
    }
    if (first_run && last_run) out.total_ms = static_cast<double>(*last_run - *first_run) / 1e6;
    return out;
}


nlohmann::json read_json(const fs::path& p) {
    std::ifstream in(p);
    return nlohmann::json::parse(in, nullptr, false);
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) {
        std::printf("window_bench: skipped, it needs an X server (run it under xvfb-run -a)\n");
        return 0;
    }
    fs::path program = fs::canonical("/proc/self/exe").parent_path().parent_path() / "folvin";
    std::optional<fs::path> big;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.starts_with("--big="))
            big = fs::path(a.substr(6));
        else
            program = fs::path(a);
    }
    const char* tmp = std::getenv("TMPDIR");
    g_root = fs::path(tmp ? tmp : "/tmp") / "folvin-window-bench";
    for (const char* d : {"home", "config", "data", "cache"}) fs::create_directories(g_root / d);
    make_folder(g_root / "f2k", 2000);
    make_folder(g_root / "f1k", 1000);
    make_folder(g_root / "f100k", 100000);

    // ---- The floor: a bare instance and device ----
    std::vector<double> floor;
    for (int i = 0; i < 3; ++i) {
        auto t = Clock::now();
        auto inst = folvin::render::gpu::Instance::create({});
        if (!inst) break;
        folvin::render::GpuContext ctx{std::move(*inst), {}};
        if (!folvin::render::create_gpu_device(ctx, nullptr)) break;
        floor.push_back(ms_since(t));
    }

    // ---- Start-up ----
    std::vector<double> first_frame, wall;
    std::map<std::string, std::vector<double>> marks;
    std::vector<std::string> order;
    for (int i = 0; i < 7; ++i) {
        const fs::path out = g_root / "startup.json";
        Run r = start(program, {"--bench-startup", "--bench-out=" + out.string(), (g_root / "f2k").string()});
        finish(r);
        wall.push_back(ms_since(r.started));
        auto j = read_json(out);
        if (!j.is_object()) continue;
        for (const auto& s : j["steps"]) {
            const std::string label = s["label"];
            if (i == 0) order.push_back(label);
            marks[label].push_back(s["t_ms"]);
            if (label == "first frame presented") first_frame.push_back(s["t_ms"]);
        }
    }
    std::printf("start-up on 2,000 entries (median of 7 runs, wall ms after main: enter):\n");
    for (const auto& l : order) std::printf("  %8.1f  %s\n", quantile(marks[l], 0.5), l.c_str());
    const double ff = quantile(first_frame, 0.5), fl = quantile(floor, 0.5);
    std::printf("first frame %.1f ms wall; process start to exit %.1f ms wall; floor (bare instance + device) %.1f ms "
                "wall; ratio %.2f\n",
                ff, quantile(wall, 0.5), fl, fl > 0 ? ff / fl : 0.0);

    // ---- Frames while scrolling ----
    std::printf("scrolling 37 px a frame, 600 frames (ms per frame; load before: %s):\n",
                folvin::bench::machine_load().c_str());
    struct View {
        const char* name;
        folvin::settings::ViewMode mode;
    };
    for (const View& view : {View{"details", folvin::settings::ViewMode::details},
                             View{"small icons", folvin::settings::ViewMode::icon_grid}}) {
        for (const char* dir : {"f1k", "f100k"}) {
            const fs::path out = g_root / "frames.json";
            fs::remove(out);
            Run r = start(program, {"--bench-frames=600", "--scenario=scroll", "--bench-out=" + out.string()},
                          Workspace{g_root / dir, view.mode, 0});
            const double cpu = finish(r);
            auto j = read_json(out);
            if (!j.is_object()) {
                std::printf("  %s, %s: no report\n", dir, view.name);
                continue;
            }
            std::vector<double> ui_wall, total, ui_cpu;
            for (std::size_t i = 0; i < j["total_ms"].size(); ++i) {
                ui_wall.push_back(j["collect_ms"][i].get<double>() + j["prepare_ms"][i].get<double>() +
                                  j["render_ms"][i].get<double>());
                total.push_back(j["total_ms"][i]);
                if (j.contains("ui_cpu_ms")) ui_cpu.push_back(j["ui_cpu_ms"][i]);
            }
            const auto frames = static_cast<double>(std::max<std::size_t>(1, total.size()));
            std::printf("  %s, %s:\n", dir, view.name);
            if (ui_cpu.empty())
                std::printf("    UI-thread CPU per frame: not in this program's frame report\n");
            else
                std::printf("    UI-thread CPU per frame (the thread's own clock): p50 %.3f, p99 %.3f, mean %.3f\n",
                            quantile(ui_cpu, 0.5), quantile(ui_cpu, 0.99),
                            std::accumulate(ui_cpu.begin(), ui_cpu.end(), 0.0) / frames);
            std::printf("    UI-thread wall per frame (collect, shape, record, submit): p50 %.3f, p99 %.3f\n",
                        quantile(ui_wall, 0.5), quantile(ui_wall, 0.99));
            std::printf("    whole frame wall (present included): p50 %.3f, p99 %.3f\n", quantile(total, 0.5),
                        quantile(total, 0.99));
            std::printf("    whole process CPU (all threads, start-up and rasterising included) / frames: %.1f\n",
                        cpu / frames);
        }
    }

    // ---- Idle ----
    {
        Run r = start(program, {(g_root / "f1k").string()});
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const double a = process_cpu_ms(r.pid);
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const double b = process_cpu_ms(r.pid);
        kill(r.pid, SIGTERM);
        finish(r);
        std::printf("idle window: %.0f ms of whole-process CPU over 5 s wall (clock tick %ld ms)\n", b - a, 1000 / sysconf(_SC_CLK_TCK));
    }

    // ---- Idle at a big folder ----
    if (big) {
        const std::string load_before = folvin::bench::machine_load();
        const fs::path log = *big / "window-bench-growing.log";
        std::ofstream(log, std::ios::binary) << "the log's first line\n";
        Run r = start(program, {big->string()});
        // The listing, the first frame and the statistics of the rows come first: wait for a second
        // that costs under 50 ms of CPU (at most a minute).
        double prev = process_cpu_ms(r.pid), settled_after = 0;
        for (int s = 0; s < 60; ++s) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const double now = process_cpu_ms(r.pid);
            if (now - prev < 50) {
                settled_after = ms_since(r.started) / 1000.0;
                break;
            }
            prev = now;
        }
        const double a = process_cpu_ms(r.pid);
        const UiThreadBusy busy = watch_ui_thread(r.pid, std::chrono::seconds(10));
        const double b = process_cpu_ms(r.pid);
        // Then a file of the folder written to ten times a second (a log being written), as another
        // program does: its row follows in place, the rest of the folder is not read again.
        std::thread writer([&log] {
            for (int i = 0; i < 100; ++i) {
                std::ofstream(log, std::ios::binary | std::ios::app) << "a line of the log, written now\n";
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        const double c = process_cpu_ms(r.pid);
        const UiThreadBusy written = watch_ui_thread(r.pid, std::chrono::seconds(10));
        const double d = process_cpu_ms(r.pid);
        writer.join();
        std::error_code ec;
        fs::remove(log, ec);
        kill(r.pid, SIGTERM);
        finish(r);
        std::printf("idle window at %s (settled after %.0f s wall): %.0f ms of whole-process CPU over 10 s wall = "
                    "%.2f %% of a core [goal <= 1 %%, floor 0]; %u cores; before: %s; after: %s\n",
                    big->c_str(), settled_after, b - a, (b - a) / 100.0, std::thread::hardware_concurrency(),
                    load_before.c_str(), folvin::bench::machine_load().c_str());
        std::printf("  UI thread while idle: %zu busy stretches, longest %.2f ms of CPU [goal: no frame over 8 ms]; "
                    "UI thread CPU over the 10 s %.1f ms\n",
                    busy.stretches, busy.longest_ms, busy.total_ms);
        std::printf("a file of that folder written to 10 times a second: %.0f ms of whole-process CPU over 10 s wall = "
                    "%.2f %% of a core (floor: the idle window's %.2f %%); UI thread %zu busy stretches, longest "
                    "%.2f ms of CPU, %.1f ms of CPU in all\n",
                    d - c, (d - c) / 100.0, (b - a) / 100.0, written.stretches, written.longest_ms, written.total_ms);
    }
    return 0;
}
