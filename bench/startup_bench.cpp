// Start-up of the real program, spawn to first presented frame on an empty folder, against the floor:
// a small process of ours that creates a bare graphics instance and device and nothing else. The two
// are spawned alternately (floor, program, floor, program, …), so a change of the machine's load hits
// both sides of a pair alike; the median of the per-pair ratios and its spread are printed, with the
// median of each start-up step of the program. Run it under xvfb-run with lavapipe.
//
// With --folder=PATH (say the 1,000,000-entry folder `listing_bench --keep` leaves) the program is
// started on that folder instead, and a third process runs beside the two: the bare listing floor
// (listing_bench's getdents64 + statx on all cores, keeping nothing). It prints, per pair, the ratio of
// spawn to the first frame with the folder's rows against the two floors added, and the ratio of the
// rows' own part (from the device being ready to that frame) against the listing floor. The program
// starts listing the folder before the device is ready, so its rows' part holds only what is left of
// the listing by then; the first ratio is the one that compares like with like.
//
//   startup_bench [--pairs=N] [--folder=PATH | --open=PATH] [path/to/folvin …]
//
// The goal is the listing floor plus one frame: the goal line takes each run's own frame (from the
// step "first frame: collect" to "first frame presented") off its first frame with rows before the
// ratio to the two floors added.
//
// With --open=PATH (a big folder) the program is measured while it runs instead: started on a small
// folder, once its first frame is presented it opens PATH in its tab through the tab's own navigation
// (the operation a double-click and Enter call; "--scenario=open=PATH"), and, in a second run, opens
// PATH, goes on to the small folder and returns with Back ("--scenario=back=PATH"). Each pair runs the
// bare listing floor of PATH and then the two routes; per route it prints the request to the first
// frame presented with PATH's rows against the floor, and the goal line with that frame taken off.
//
// With several programs (say a build before and one after a change) each pair runs the floor and then
// every program, in turn, and each program gets its own ratios.
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "render/adapter.h"
#include "render/device.h"
#include "bench_stats.h"
#include "program_run.h"

namespace fs = std::filesystem;
using folvin::bench::Clock;
using folvin::bench::median;

namespace {

double clock_ms(Clock::time_point t) { return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count(); }

// The floor process: a bare instance and device; prints the steady clock's reading once it has them.
int floor_main() {
    auto inst = folvin::render::gpu::Instance::create({});
    if (!inst) return 1;
    folvin::render::GpuContext ctx{std::move(*inst), {}};
    if (!folvin::render::create_gpu_device(ctx, nullptr)) return 1;
    std::printf("%.3f\n", clock_ms(Clock::now()));
    std::fflush(stdout);
    return 0;
}

// Starts `program` with private home folders (a fresh workspace each time), its standard output into
// `out`, and waits for its end; the clock reading of the start in milliseconds (negative when it could
// not start).
double spawn_and_wait(const fs::path& root, const fs::path& program, const std::vector<std::string>& args,
                      const fs::path& out) {
    fs::remove(root / "config" / "folvin" / "session.ini");
    const double started = clock_ms(Clock::now());
    const pid_t pid = folvin::bench::spawn_program(program, args, root, "/dev/null", out);
    if (pid < 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return started;
}

// The steps of a start-up report, milliseconds after the spawn at `start`; empty when the report is
// missing or unreadable.
std::vector<std::pair<std::string, double>> report_steps(const fs::path& report, double start) {
    std::ifstream in(report);
    const auto j = nlohmann::json::parse(in, nullptr, false);
    if (!j.is_object() || !j.contains("clock_start_ms") || !j.contains("steps")) return {};
    const double base = j["clock_start_ms"].get<double>() - start;  // spawn to "main: enter"
    std::vector<std::pair<std::string, double>> steps;
    for (const auto& s : j["steps"]) steps.emplace_back(s["label"].get<std::string>(), base + s["t_ms"].get<double>());
    return steps;
}

// The time of the first step so named; none when it is missing.
std::optional<double> step_at(const std::vector<std::pair<std::string, double>>& steps, const std::string& label) {
    for (const auto& [l, t] : steps)
        if (l == label) return t;
    return std::nullopt;
}

// The bare listing floor of `folder` in a fresh process, milliseconds; none when it failed.
std::optional<double> listing_floor_ms(const fs::path& root, const fs::path& listing_bench, const fs::path& folder) {
    const fs::path out = root / "floor.txt";
    spawn_and_wait(root, listing_bench, {"--child=floor", folder.string()}, out);
    double ms = 0;
    if (std::ifstream in(out); !(in >> ms)) return std::nullopt;
    return ms;
}

// The routes a running program opens a folder by, measured against the bare listing of the folder.
int open_routes(const fs::path& root, const std::vector<fs::path>& programs, const fs::path& listing_bench,
                const fs::path& folder, int pairs) {
    const fs::path small = root / "small";
    fs::create_directories(small);
    std::ofstream(small / "a.txt") << "a\n";
    const char* routes[] = {"open", "back"};
    const char* names[] = {"double-click / Enter (open)", "Back"};
    struct Figures {
        folvin::bench::PairedRatios whole, goal;
        std::vector<double> frame_ms;
    };
    std::vector<std::vector<Figures>> figures(programs.size(), std::vector<Figures>(2));
    for (int i = 0; i < pairs; ++i) {
        const std::optional<double> floor = listing_floor_ms(root, listing_bench, folder);
        if (!floor) continue;
        for (std::size_t p = 0; p < programs.size(); ++p) {
            for (int r = 0; r < 2; ++r) {
                const fs::path report = root / "startup.json";
                fs::remove(report);
                const double start = spawn_and_wait(root, programs[p],
                                                    {"--bench-startup", "--bench-out=" + report.string(),
                                                     std::string("--scenario=") + routes[r] + "=" + folder.string(),
                                                     small.string()},
                                                    root / "stdout.txt");
                const auto steps = report_steps(report, start);
                const auto asked = step_at(steps, r == 0 ? "bench: open requested" : "bench: back requested");
                const auto collect = step_at(steps, "opened folder frame: collect");
                const auto shown = step_at(steps, "bench: opened folder frame presented");
                if (!asked || !collect || !shown) continue;
                Figures& f = figures[p][static_cast<std::size_t>(r)];
                f.whole.add(*floor, *shown - *asked);
                f.goal.add(*floor, *collect - *asked);  // less the frame: the request to its collect
                f.frame_ms.push_back(*shown - *collect);
            }
        }
    }
    for (std::size_t p = 0; p < programs.size(); ++p) {
        std::printf("%s, opening %s in a running program:\n", programs[p].c_str(), folder.c_str());
        for (std::size_t r = 0; r < 2; ++r) {
            const Figures& f = figures[p][r];
            std::printf("  %s: the frame with rows (collect to presented) median %.1f ms wall\n", names[r], median(f.frame_ms));
            f.whole.print("    request to first frame with rows against the bare listing", "request to rows");
            f.goal.print("    request to first frame with rows less that frame against the bare listing [goal <= 1.3]",
                         "less the frame");
        }
    }
    std::printf("startup_bench: %s\n", folvin::bench::machine_load().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--floor") return floor_main();
    if (!std::getenv("DISPLAY")) {
        std::printf("startup_bench: skipped, it needs an X server (run it under xvfb-run -a)\n");
        return 0;
    }
    const fs::path self = fs::canonical("/proc/self/exe");
    std::vector<fs::path> programs;
    std::optional<fs::path> folder, open;
    int pairs = 9;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.starts_with("--folder="))
            folder = fs::path(a.substr(9));
        else if (a.starts_with("--open="))
            open = fs::path(a.substr(7));
        else if (a.starts_with("--pairs="))
            pairs = std::max(1, std::atoi(a.c_str() + 8));
        else
            programs.emplace_back(a);
    }
    if (programs.empty()) programs.push_back(self.parent_path().parent_path() / "folvin");
    const char* tmp = std::getenv("TMPDIR");
    const fs::path root = fs::path(tmp ? tmp : "/tmp") / "folvin-startup-bench";
    for (const char* d : {"home", "config", "data", "cache", "empty"}) fs::create_directories(root / d);

    std::printf("startup_bench: %s\n", folvin::bench::machine_load().c_str());
    const fs::path listing_bench = self.parent_path() / "listing_bench";
    if (open) return open_routes(root, programs, listing_bench, *open, pairs);
    std::vector<folvin::bench::PairedRatios> ratios(programs.size());
    std::vector<std::map<std::string, std::vector<double>>> marks(programs.size());
    std::vector<std::vector<std::string>> order(programs.size());
    std::vector<folvin::bench::PairedRatios> rows_part(programs.size());
    std::vector<folvin::bench::PairedRatios> goal(programs.size());
    std::vector<std::vector<double>> frame_ms(programs.size());
    const fs::path shown = folder ? *folder : root / "empty";
    for (int i = 0; i < pairs; ++i) {
        const fs::path floor_out = root / "floor.txt";
        const double floor_start = spawn_and_wait(root, self, {"--floor"}, floor_out);
        double floor_ready = 0;
        if (std::ifstream in(floor_out); !(in >> floor_ready)) continue;
        double floor = floor_ready - floor_start;
        double listing_floor = 0;
        if (folder) {
            const std::optional<double> ms = listing_floor_ms(root, listing_bench, *folder);
            if (!ms) continue;
            listing_floor = *ms;
            floor += listing_floor;
        }
        for (std::size_t p = 0; p < programs.size(); ++p) {
            const fs::path report = root / "startup.json";
            fs::remove(report);
            const double start = spawn_and_wait(
                root, programs[p], {"--bench-startup", "--bench-out=" + report.string(), shown.string()},
                root / "stdout.txt");
            double device_ready = 0, frame_collect = 0;
            for (const auto& [label, t] : report_steps(report, start)) {
                if (marks[p][label].empty()) order[p].push_back(label);
                marks[p][label].push_back(t);
                if (label == "resumed: surface and device created") device_ready = t;
                if (label == "first frame: collect") frame_collect = t;
                if (label == "first frame presented") {
                    ratios[p].add(floor, t);
                    if (folder) rows_part[p].add(listing_floor, t - device_ready);
                    // Less the goal's one frame, this run's own first frame from collect to presented:
                    // the spawn to that frame's collect.
                    if (folder && frame_collect > 0) {
                        goal[p].add(floor, frame_collect);
                        frame_ms[p].push_back(t - frame_collect);
                    }
                }
            }
        }
    }
    for (std::size_t p = 0; p < programs.size(); ++p) {
        std::printf("%s, steps (median wall ms after the spawn):\n", programs[p].c_str());
        for (const auto& l : order[p]) std::printf("  %8.1f  %s\n", median(marks[p][l]), l.c_str());
        if (!folder) {
            ratios[p].print("  spawn to first presented frame against a bare instance + device [goal <= 1.5]",
                            "first frame");
            continue;
        }
        ratios[p].print("  spawn to first frame with rows against a bare instance + device plus the bare listing",
                        "first frame");
        rows_part[p].print("  device ready to first frame with rows against the bare listing [goal <= 1.3 plus a frame]",
                           "rows part");
        std::printf("  the first frame (collect to presented) median %.1f ms wall\n", median(frame_ms[p]));
        goal[p].print("  spawn to first frame with rows less that frame (collect to presented) against the two floors "
                      "added [goal <= 1.3]",
                      "less the frame");
    }
    std::printf("startup_bench: %s\n", folvin::bench::machine_load().c_str());
    return 0;
}
