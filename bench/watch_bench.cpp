// The folder watch measured: what one change of a shown folder costs the UI thread and the
// "dir-events" thread, and what a window costs while nothing changes.
//
// 1. UI thread, in this process: a UI state as the program makes it (its FolderMonitor included) on a
//    tree of 400 folders × 120 files (48,400 rows) and one of 8 × 124 (1,000 rows), Expand All on. A
//    file made in the tab's own folder, one made in a subfolder and one removed; per change, this
//    thread's CPU time (CLOCK_THREAD_CPUTIME_ID) for every turn of the loop the change causes: taking
//    the watch's message, the flushes of the results it asks for (the counts of the folders), and the
//    follow step after each turn. Drawing the frame is not in it (see 3). Floor: inserting one row into
//    a copy of the tab's visible rows.
// 2. The "dir-events" thread, in this process: a FolderMonitor following a folder of 1,000 and of
//    1,000,000 files, one file of it written ten times a second by another process (as the program
//    sees it); that thread's CPU time per batch it reports (scheduler statistics) and the UI loop's
//    wake-ups it asks for, against the floor of a bare inotify watch of the same folder that
//    gathers the same bursts (one sleep each) and reads the named file's metadata (openat + statx),
//    run beside it.
// 3. The real program (a private Xvfb, real clicks, as the GUI tests drive it): the process's CPU at a
//    1,000- and a 1,000,000-file folder, idle and while one file is written ten times a second (and
//    per thread: the main thread is the UI thread); the main thread's CPU per change in the
//    48,400-row and the 1,000-row tree with Expand All on, the frames it draws included; the idle
//    process with Expand All over 48,400 rows, over 1,000,000 rows and over 6,063 folders of 5 files
//    (past the events' limit: the ticks compare the folders past it); and the program's own spans
//    (--profile-fns, wall time of those spans on the UI thread).
//    3e. The events in the real program: a 1,000-file folder shown while another process (forked
//    here) rewrites one file of it ten times a second for 20 s, against 20 quiet seconds after it:
//    the CPU of the "dir-events" thread, of the main (UI) thread and of the whole process
//    (/proc/<pid>/task/*/schedstat), per batch and as a share of a core above quiet, beside the goal, and
//    each window's own share (nothing subtracted: the quiet window's is the floor); then a few
//    seconds (8) of strace on those two threads: the batches (the events thread's statx of the file), its
//    system calls and the main thread's per batch; and the wake-ups (voluntary context switches) of
//    both threads per batch. With --other=PROGRAM, runs alternate between the program built here and
//    that one (--events-rounds=N each), and the medians are printed side by side.
//
// 4. Folders past the events' limit, in process: what a tick's scan of 1,967 idle folders costs, by their
//    own times first and by reading every folder, against one statx per folder.
//    4b. An idle UI state with Expand All over 6,063 folders, 4,096 of them watched: per 2-s tick, the
//    CPU of the UI thread, of the "dir-watch" thread that compares the rest and of the "dir-events"
//    thread, as a share of a core.
//
//   watch_bench [--big=FOLDER] [--rounds=N]
//               [--skip=ui,events,window,window-tree,window-cap,window-events,cap] [--other=PROGRAM]
//               [--events-rounds=N]
//
// window-tree skips the parts of 3 before the tree past the limit, window-cap that tree, window-events 3e.
//
// FOLDER: a folder of 1,000,000 files to use (else one is made under $TMPDIR/folvin-watch-bench and
// kept for later runs).
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <functional>
#include <mutex>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/glue/drain.h"
#include "app/glue/flush.h"
#include "app/lifecycle/bench.h"
#include "app/ui_state.h"
#include "bench_stats.h"
#include "flat_folder.h"
#include "files/folder_watch.h"
#include "panes/bottom_bar.h"
#include "panes/tab_jobs.h"
#include "platform/fn_profiler.h"
#include "program_run.h"

#ifdef FOLVIN_WATCH_BENCH_WINDOW
#include "gui/details_rows.h"
#include "gui/gui_harness.h"
#endif

namespace fs = std::filesystem;
using folvin::app::thread_cpu_ms;
using folvin::bench::Clock;
using folvin::bench::make_flat;
using folvin::bench::process_cpu_ms;
using folvin::bench::quantile;
using namespace std::chrono_literals;

namespace {

fs::path g_root;
int g_rounds = 15;
int g_events_rounds = 3;
std::optional<fs::path> g_other;  // a second program to alternate with in 3e

// ---- Folders ----

// A tree of `folders` folders d000 … with `files` files f-0000.txt … each, and nothing else: made
// afresh every run (the changes of a run stay in it).
void make_tree(const fs::path& root, std::size_t folders, std::size_t files) {
    fs::remove_all(root);
    for (std::size_t d = 0; d < folders; ++d) {
        char dn[16];
        std::snprintf(dn, sizeof dn, "d%03zu", d);
        const fs::path dir = root / dn;
        fs::create_directories(dir);
        for (std::size_t f = 0; f < files; ++f) {
            char fn[32];
            std::snprintf(fn, sizeof fn, "f-%04zu.txt", f);
            std::ofstream(dir / fn) << "x";
        }
    }
}

std::string folder_name(std::size_t d) {
    char dn[16];
    std::snprintf(dn, sizeof dn, "d%03zu", d);
    return dn;
}

// ---- CPU clocks ----

// A thread's time on a CPU in milliseconds, from the scheduler's statistics (nanoseconds).
std::optional<double> task_run_ms(pid_t pid, pid_t tid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/schedstat");
    std::uint64_t run = 0;
    if (!(in >> run)) return std::nullopt;
    return static_cast<double>(run) / 1e6;
}

std::string task_name(pid_t pid, pid_t tid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/comm");
    std::string s;
    std::getline(in, s);
    return s;
}

// Every thread of a process by id, with its name.
std::map<pid_t, std::string> tasks_of(pid_t pid) {
    std::map<pid_t, std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        const pid_t tid = static_cast<pid_t>(std::stol(e.path().filename().string()));
        out.emplace(tid, task_name(pid, tid));
    }
    return out;
}

// CPU milliseconds per thread name (threads of one name summed; threads that ended are not counted).
std::map<std::string, double> cpu_by_thread_name(pid_t pid) {
    std::map<std::string, double> out;
    for (const auto& [tid, name] : tasks_of(pid))
        if (auto ms = task_run_ms(pid, tid)) out[tid == pid ? "main (UI)" : name] += *ms;
    return out;
}

void print_dist(const char* what, const std::vector<double>& v, const char* unit) {
    std::printf("%s: median %.3f %s, p99 %.3f %s, least %.3f, greatest %.3f (%zu samples)\n", what, quantile(v, 0.5),
                unit, quantile(v, 0.99), unit, quantile(v, 0), quantile(v, 1), v.size());
}

// ---- 1. UI thread, in process ----

folvin::ui::TextShaper plain_shaper() {
    return folvin::ui::TextShaper{[](std::string_view s) {
        folvin::render::TextLabel l;
        l.text = std::string(s);
        return l;
    }};
}

struct UiRig {
    folvin::ui::TextShaper text = plain_shaper();
    std::shared_ptr<std::atomic<int>> wakes = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<folvin::app::UiState> ui;
    std::optional<folvin::app::Instant> last_flush, deadline;
    int seen_wakes = 0;

    explicit UiRig(const fs::path& root) {
        folvin::panes::Tab tab = folvin::panes::Tab::open(text, root);
        auto w = wakes;
        ui = folvin::app::UiState::make(text, folvin::panes::PaneTree::make(std::move(tab), 900), 876,
                                        [w] { w->fetch_add(1); });
    }
    folvin::panes::Tab& tab() { return ui->panes.focused_tab(); }

    // Whether the loop has anything to do now: a wake came, or parked results wait for their flush.
    bool due() {
        const int w = wakes->load();
        const bool woken = w != seen_wakes;
        seen_wakes = w;
        const bool flush_due = deadline ? Clock::now() >= *deadline : ui->anything_parked();
        return woken || flush_due;
    }
    // One turn of the loop as the program takes it: the wake's drain, the flush, then the follow step
    // the loop takes before it waits again.
    // The CPU of its parts, milliseconds: (the drain, the flush, the follow step).
    std::array<double, 3> turn() {
        const double t0 = thread_cpu_ms();
        folvin::app::drain_channels(*ui, text);
        const double t1 = thread_cpu_ms();
        const auto now = Clock::now();
        folvin::app::flush_ui(*ui, folvin::app::FlushTiming{last_flush, deadline, [] { return Clock::now(); }}, now,
                              text);
        if (!last_flush || now - *last_flush >= folvin::app::kFlushSpacing) last_flush = now;
        folvin::panes::begin_row_metadata(ui->panes.root);
        const double t2 = thread_cpu_ms();
        folvin::panes::follow_shown_folders(ui->panes, ui->job_links(), ui->shown_thumb_folders);
        return {t1 - t0, t2 - t1, thread_cpu_ms() - t2};
    }
    // Turns the loop for `span` as it would: only when due; this thread's CPU in them, milliseconds.
    double run_for(std::chrono::milliseconds span) {
        double cpu = 0;
        const auto end = Clock::now() + span;
        while (Clock::now() < end) {
            if (due()) {
                const double t0 = thread_cpu_ms();
                turn();
                cpu += thread_cpu_ms() - t0;
            } else {
                std::this_thread::sleep_for(1ms);
            }
        }
        return cpu;
    }
};

// Expand All on, turning until every folder is listed and nothing more comes for half a second.
bool expand_all(UiRig& r, std::size_t folders) {
    folvin::panes::toggle_focused_expanded(r.ui->panes, r.text, r.ui->job_links());
    const auto limit = Clock::now() + 120s;
    while (Clock::now() < limit) {
        r.run_for(20ms);
        const auto& t = r.tab();
        if (t.listed.size() >= folders + 1 && t.pending_listings.empty() && t.expansion_queue.empty() &&
            !r.ui->anything_parked())
            break;
    }
    // The counts of the folders, the metadata of the rows: until a half second passes without a wake.
    for (int i = 0; i < 40; ++i) {
        const int w = r.wakes->load();
        r.run_for(500ms);
        if (r.wakes->load() == w && !r.ui->anything_parked()) break;
    }
    return r.tab().listed.size() >= folders + 1;
}

struct ChangeCost {
    // The first turn's drain (the message taken) and follow step; every turn of the change.
    std::vector<double> take_ms, follow_ms, total_ms;
};

// One change on disk, then the turns it causes: from the monitor's wake until 400 ms pass without
// another wake (the folder counts the change asks for come back meanwhile).
bool measure_change(UiRig& r, const std::function<void()>& change, ChangeCost& out) {
    r.run_for(50ms);
    const int w0 = r.wakes->load();
    r.seen_wakes = w0;
    change();
    const auto limit = Clock::now() + 3s;
    while (r.wakes->load() == w0) {
        if (Clock::now() > limit) return false;
        std::this_thread::sleep_for(200us);
    }
    r.seen_wakes = r.wakes->load();
    const double t0 = thread_cpu_ms();
    const auto parts = r.turn();
    double total = thread_cpu_ms() - t0;
    for (;;) {
        const int w = r.wakes->load();
        total += r.run_for(400ms);
        if (r.wakes->load() == w && !r.ui->anything_parked()) break;
    }
    out.take_ms.push_back(parts[0]);
    out.follow_ms.push_back(parts[2]);
    out.total_ms.push_back(total);
    return true;
}

struct UiFigures {
    std::size_t rows = 0;
    std::map<std::string, ChangeCost> kinds;
    std::vector<double> floor_ms, follow_idle_us, tick_us;
    std::vector<folvin::platform::ProfileRow> spans;  // the program's own spans during the changes
};

UiFigures ui_tree(const fs::path& root, std::size_t folders, std::size_t files) {
    UiFigures out;
    make_tree(root, folders, files);
    UiRig r(root);
    if (!expand_all(r, folders)) {
        std::printf("  %s: Expand All did not finish\n", root.c_str());
        return out;
    }
    out.rows = r.tab().rows.size();
    ChangeCost& made_here = out.kinds["a new file in the tab's own folder"];
    ChangeCost& made_below = out.kinds["a new file in a subfolder"];
    ChangeCost& removed = out.kinds["a file removed from a subfolder"];
    folvin::platform::create_fn_profile_stats();
    {
        folvin::platform::FnProfileTable* table = folvin::platform::fn_profile_stats();
        std::lock_guard lock(table->mutex);
        table->rows.clear();
    }
    folvin::platform::FN_PROFILER_ON = true;
    for (int k = 0; k < g_rounds; ++k) {
        const std::string n = "new-" + std::to_string(1000 + k) + ".txt";
        const fs::path sub = root / folder_name(static_cast<std::size_t>(k * 7) % folders);
        char gone[32];
        std::snprintf(gone, sizeof gone, "f-%04d.txt", k % static_cast<int>(files));
        const fs::path doomed = root / folder_name(static_cast<std::size_t>(k * 11 + 3) % folders) / gone;
        measure_change(r, [&] { std::ofstream(root / n) << "n"; }, made_here);
        measure_change(r, [&] { std::ofstream(sub / n) << "n"; }, made_below);
        measure_change(r, [&] { fs::remove(doomed); }, removed);
    }
    folvin::platform::FN_PROFILER_ON = false;
    out.spans = folvin::platform::snapshot_fn_profile().value_or(std::vector<folvin::platform::ProfileRow>{});
    // The floor: one row put into the visible rows at its place (a copy of them, each time).
    const auto& rows = r.tab().rows;
    for (int i = 0; i < 200; ++i) {
        std::vector<folvin::panes::VisibleRow> copy;
        copy.reserve(rows.size() + 1);
        copy = rows;
        const double t0 = thread_cpu_ms();
        copy.insert(copy.begin() + static_cast<std::ptrdiff_t>(copy.size() / 2), folvin::panes::VisibleRow{});
        out.floor_ms.push_back(thread_cpu_ms() - t0);
    }
    // The steps the loop takes when nothing changed: the follow step after every turn, and the 2-s tick.
    for (int i = 0; i < 2000; ++i) {
        const double t0 = thread_cpu_ms();
        folvin::panes::follow_shown_folders(r.ui->panes, r.ui->job_links(), r.ui->shown_thumb_folders);
        out.follow_idle_us.push_back((thread_cpu_ms() - t0) * 1e3);
    }
    for (int i = 0; i < 200; ++i) {
        const double t0 = thread_cpu_ms();
        folvin::panes::spawn_dir_watch(r.ui->panes, r.ui->job_links());
        out.tick_us.push_back((thread_cpu_ms() - t0) * 1e3);
    }
    return out;
}

void ui_section() {
    std::printf("\n== 1. UI thread per change, in process (Expand All on; this thread's CPU time, "
                "CLOCK_THREAD_CPUTIME_ID; drawing not included) ==\n");
    std::printf("machine before: %s\n", folvin::bench::machine_load().c_str());
    const UiFigures small = ui_tree(g_root / "tree-1k", 8, 124);
    const UiFigures big = ui_tree(g_root / "tree-48k", 400, 120);
    for (const auto& [kind, cost] : big.kinds) {
        const ChangeCost& s = small.kinds.at(kind);
        std::printf("%s:\n", kind.c_str());
        for (const auto* f : {&small, &big}) {
            const ChangeCost& c = f->kinds.at(kind);
            char what[160];
            std::snprintf(what, sizeof what, "  %6zu rows, every turn of the change [goal <= 4 ms]", f->rows);
            print_dist(what, c.total_ms, "ms");
            std::snprintf(what, sizeof what, "  %6zu rows, of it the drain that takes the message", f->rows);
            print_dist(what, c.take_ms, "ms");
            std::snprintf(what, sizeof what, "  %6zu rows, of it the follow step after that turn", f->rows);
            print_dist(what, c.follow_ms, "ms");
            std::printf("  %6zu rows: ratio to the floor (one row inserted into the visible rows, median %.4f ms): "
                        "%.1f\n",
                        f->rows, quantile(f->floor_ms, 0.5), quantile(c.total_ms, 0.5) / quantile(f->floor_ms, 0.5));
        }
        std::printf("  %zu rows / %zu rows (median, every turn): %.2f [goal: flat]\n", big.rows, small.rows,
                    quantile(big.kinds.at(kind).total_ms, 0.5) / quantile(s.total_ms, 0.5));
    }
    for (const auto* f : {&small, &big}) {
        std::printf("%6zu rows, nothing changed: the follow step after every turn median %.2f us, p99 %.2f us; "
                    "the 2-s tick median %.2f us, p99 %.2f us\n",
                    f->rows, quantile(f->follow_idle_us, 0.5), quantile(f->follow_idle_us, 0.99),
                    quantile(f->tick_us, 0.5), quantile(f->tick_us, 0.99));
        std::printf("%6zu rows, the program's spans during the %d x 3 changes (wall time):\n", f->rows, g_rounds);
        for (const auto& row : f->spans) {
            const double total = static_cast<double>(row.stats.total_ns) / 1e6;
            std::printf("  span %-26s count %4llu, total %8.2f ms, mean %8.1f us, max %8.1f us\n", row.name.c_str(),
                        static_cast<unsigned long long>(row.stats.count), total,
                        total * 1e3 / static_cast<double>(std::max<std::uint64_t>(1, row.stats.count)),
                        static_cast<double>(row.stats.max_ns) / 1e3);
        }
    }
    std::printf("machine after: %s\n", folvin::bench::machine_load().c_str());
}

// ---- 2. The "dir-events" thread, in process ----

// Another process that writes a log as a program does, ten times a second: opened for appending, one
// line, closed; `writes` times, or until it is killed. Its pid (-1 when it could not start).
pid_t start_log_writer(const std::string& log_path, std::optional<long> writes) {
    const pid_t writer = ::fork();
    if (writer == 0) {
        // Only calls a child of a threaded process may make.
        static const char line[] = "a line of the log, written now\n";
        for (long i = 0; !writes || i < *writes; ++i) {
            const int fd = ::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            if (fd >= 0) {
                (void)!::write(fd, line, sizeof line - 1);
                ::close(fd);
            }
            const timespec tenth{0, 100'000'000};
            ::nanosleep(&tenth, nullptr);
        }
        ::_exit(0);
    }
    return writer;
}

// The floor beside the monitor: a bare inotify watch of the folder (the same events), each burst of
// them gathered as the monitor gathers a file being written (300 ms from its first event, then 500 ms
// from the last batch while the writes go on, one sleep each), then the named items' metadata read
// (openat of the folder, statx of each name). This thread's CPU per burst.
void floor_watch(const fs::path& folder, const std::atomic<bool>& stop, std::vector<double>& per_batch_ms) {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ::inotify_add_watch(fd, folder.c_str(),
                        IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                            IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_ONLYDIR | IN_EXCL_UNLINK);
    alignas(inotify_event) char buffer[16 * 1024];
    double last = thread_cpu_ms();
    std::set<std::string> names;
    const auto read_all = [&] {
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0) break;
            for (ssize_t at = 0; at < got;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
                if (ev->len) names.emplace(ev->name);
            }
        }
    };
    while (!stop.load()) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        for (auto gather = 300ms; !stop.load(); gather = 500ms) {
            std::this_thread::sleep_for(gather);
            read_all();
            if (names.empty()) break;
            const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            for (const std::string& n : names) {
                struct statx sx {};
                ::statx(dir, n.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx);
            }
            ::close(dir);
            names.clear();
            const double now = thread_cpu_ms();
            per_batch_ms.push_back(now - last);
            last = now;
        }
    }
    ::close(fd);
}

struct EventsFigures {
    std::size_t files = 0;
    std::vector<double> batch_ms, floor_ms;
    double thread_ms = 0, floor_total_ms = 0, seconds = 0;
    std::size_t messages = 0;
    std::size_t wakes = 0;  // the UI loop's wake-ups asked for
};

EventsFigures events_folder(const fs::path& folder, std::chrono::seconds span) {
    EventsFigures out;
    out.files = static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
    const fs::path log = folder / "watch-bench-growing.log";
    std::ofstream(log, std::ios::binary) << "the log's first line\n";
    folvin::files::Receiver<folvin::files::FolderWatchMessage> rx;
    const pid_t self = ::getpid();
    const auto before = tasks_of(self);
    // The loop's wake-ups the monitor asks for (one per batch at most).
    const auto wakes = std::make_shared<std::atomic<std::size_t>>(0);
    auto monitor = folvin::files::FolderMonitor::start(rx.sender(), [wakes] { wakes->fetch_add(1); });
    if (!monitor) {
        std::printf("  no change events here\n");
        return out;
    }
    monitor->follow({{folder, 1, folvin::files::scan_fingerprint(folder, false), false}});
    pid_t tid = 0;
    for (int i = 0; i < 100 && !tid; ++i) {
        for (const auto& [t, name] : tasks_of(self))
            if (name == "dir-events" && !before.contains(t)) tid = t;
        if (!tid) std::this_thread::sleep_for(10ms);
    }
    std::atomic<bool> stop{false};
    std::thread floor([&] { floor_watch(folder, stop, out.floor_ms); });
    std::this_thread::sleep_for(200ms);
    while (rx.recv_for(400ms)) {
    }
    // The writer is another process, as for the program.
    const pid_t writer = start_log_writer(log.string(), static_cast<long>(span.count()) * 10);
    const auto start = Clock::now();
    const double first = task_run_ms(self, tid).value_or(0);
    double last = first;
    while (Clock::now() - start < span + 1s) {
        auto m = rx.recv_for(100ms);
        if (!m) continue;
        ++out.messages;
        const double now = task_run_ms(self, tid).value_or(last);
        out.batch_ms.push_back(now - last);
        last = now;
    }
    out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    out.thread_ms = last - first;
    if (writer > 0) ::waitpid(writer, nullptr, 0);
    out.wakes = wakes->load();
    stop = true;
    floor.join();
    monitor->stop();
    // The floor's first burst is the log's first line, made before the writer started.
    if (!out.floor_ms.empty()) out.floor_ms.erase(out.floor_ms.begin());
    for (double f : out.floor_ms) out.floor_total_ms += f;
    std::error_code ec;
    fs::remove(log, ec);
    return out;
}

void events_section(const fs::path& big) {
    std::printf("\n== 2. The dir-events thread per change (one file written 10x/s for 20 s by another process; the "
                "thread's CPU time from the scheduler's statistics, per batch it reports) ==\n");
    std::printf("machine before: %s\n", folvin::bench::machine_load().c_str());
    const fs::path small = g_root / "f1k";
    make_flat(small, 1000);
    std::vector<EventsFigures> figs;
    for (const fs::path& f : {small, big}) figs.push_back(events_folder(f, 20s));
    for (const EventsFigures& e : figs) {
        std::printf("%zu files: %zu batches in %.1f s; dir-events thread %.1f ms = %.3f %% of a core [goal <= 0.5 %% for the "
                    "whole process]; floor (bare inotify + openat + statx, beside it) %.1f ms = %.3f %%\n",
                    e.files, e.messages, e.seconds, e.thread_ms, e.thread_ms / e.seconds / 10.0, e.floor_total_ms,
                    e.floor_total_ms / e.seconds / 10.0);
        std::printf("  UI wake-ups asked for: %zu (%.2f per batch)\n", e.wakes,
                    e.messages ? static_cast<double>(e.wakes) / static_cast<double>(e.messages) : 0.0);
        print_dist("  per batch, dir-events thread", e.batch_ms, "ms");
        print_dist("  per batch, floor", e.floor_ms, "ms");
        std::printf("  ratio of the medians: %.2f\n", quantile(e.batch_ms, 0.5) / std::max(1e-6, quantile(e.floor_ms, 0.5)));
    }
    if (figs.size() == 2 && figs[0].messages && figs[1].messages)
        std::printf("%zu files / %zu files, dir-events CPU per batch (median): %.2f [goal: within 20 %%]\n", figs[1].files,
                    figs[0].files, quantile(figs[1].batch_ms, 0.5) / std::max(1e-6, quantile(figs[0].batch_ms, 0.5)));
    std::printf("machine after: %s\n", folvin::bench::machine_load().c_str());
}

// ---- 4. Folders past the limit, in process ----

// The ticks of an idle window past the limit, as the program runs them: a UI state (its FolderMonitor
// watching at most 4,096 folders) with Expand All over 6,063 folders of 5 files, a screen of rows
// shown. Per 2-s tick, over the whole 2 s: the UI thread's CPU (CLOCK_THREAD_CPUTIME_ID) for the tick and
// for the turns of the loop until the next (the follow step after each), the CPU of the "dir-watch"
// thread that compares the folders past the limit and of the "dir-events" thread that waits for the
// watched folders' events (scheduler statistics); the three as a share of a core, against the floor of
// one statx per folder past the limit per tick.
void cap_ticks_section() {
    constexpr std::size_t FOLDERS = 6063, LIMIT = 4096;
    constexpr auto TICK = 2000ms;
    std::printf("\n== 4b. An idle window past the events' limit (%zu folders x 5 files, Expand All, %zu watched; "
                "per 2-s tick, the UI, \"dir-watch\" and \"dir-events\" threads) ==\n",
                FOLDERS, LIMIT);
    std::printf("machine before: %s\n", folvin::bench::machine_load().c_str());
    const fs::path root = g_root / "cap-window";
    make_tree(root, FOLDERS, 5);
    UiRig r(root);
    if (!r.ui->folder_monitor) {
        std::printf("  no change events here: skipped\n");
        return;
    }
    r.ui->folder_monitor->max_watched = LIMIT;
    if (!expand_all(r, FOLDERS)) {
        std::printf("  Expand All did not list every folder: skipped\n");
        return;
    }
    // Settled: the folders' times older than a tick, the first tick's reading of every folder done.
    std::this_thread::sleep_for(folvin::files::FOLDER_TIME_SETTLED + 500ms);
    folvin::panes::Tab& tab = r.tab();
    std::vector<folvin::panes::ShownEntries> shown{{tab.generation, {}}};
    for (std::size_t i = 0; i < std::min<std::size_t>(40, tab.rows.size()); ++i) shown[0].entries.push_back(tab.rows[i].entry);
    const auto ticked = [&] { return tab.ticked_folders ? tab.ticked_folders->size() : 0; };
    const auto tick = [&] {
        const double t0 = thread_cpu_ms();
        folvin::panes::spawn_dir_watch(r.ui->panes, r.ui->job_links(), Clock::now(), shown);
        return thread_cpu_ms() - t0;
    };
    tick();
    r.run_for(TICK);
    std::vector<double> tick_ms, turns_ms, ui_ms, scan_ms, events_ms, share;
    for (int round = 0; round < g_rounds; ++round) {
        const auto start = Clock::now();
        auto threads0 = cpu_by_thread_name(::getpid());
        const double t = tick();
        // The loop until the next tick, as the program turns it.
        const double turns =
            r.run_for(std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(TICK - (Clock::now() - start))));
        auto threads1 = cpu_by_thread_name(::getpid());
        const double scan = threads1["dir-watch"] - threads0["dir-watch"];
        const double events = threads1["dir-events"] - threads0["dir-events"];
        const double span_ms = folvin::bench::ms_since(start);
        tick_ms.push_back(t);
        turns_ms.push_back(turns);
        ui_ms.push_back(t + turns);
        scan_ms.push_back(scan);
        events_ms.push_back(events);
        share.push_back((t + turns + scan + events) / span_ms * 100.0);
    }
    std::vector<double> floor;
    for (int round = 0; round < g_rounds; ++round) {
        const double before = thread_cpu_ms();
        if (tab.ticked_folders)
            for (const auto& f : *tab.ticked_folders) {
                struct statx sx {};
                ::statx(AT_FDCWD, f.path.c_str(), 0, STATX_BASIC_STATS, &sx);
            }
        floor.push_back(thread_cpu_ms() - before);
    }
    const double floor_share = quantile(floor, 0.5) / 2000.0 * 100.0;
    std::printf("  %zu folders compared on the ticks (past the limit), %zu rows on screen\n", ticked(), shown[0].entries.size());
    print_dist("  UI thread, the tick itself [goal: no turn over 8 ms]", tick_ms, "ms");
    print_dist("  UI thread, the turns after it until the next tick", turns_ms, "ms");
    print_dist("  the \"dir-watch\" thread, its scan", scan_ms, "ms");
    print_dist("  the \"dir-events\" thread over the tick", events_ms, "ms");
    print_dist("  floor: one statx per folder past the limit", floor, "ms");
    // The folders are read once in 21 times the last reading's duration, not on every tick: the mean over
    // the ticks is what the process pays.
    const auto mean = [](const std::vector<double>& v) {
        double sum = 0;
        for (double x : v) sum += x;
        return v.empty() ? 0.0 : sum / static_cast<double>(v.size());
    };
    for (const bool by_mean : {false, true}) {
        const auto figure = [&](const std::vector<double>& v) { return by_mean ? mean(v) : quantile(v, 0.5); };
        std::printf("  share of a core at one tick per 2 s (%s): UI thread %.3f %%, \"dir-watch\" %.3f %%, \"dir-events\" "
                    "%.3f %%, the three %.3f %% [goal <= 1 %%]; floor %.3f %%; ratio to the floor %.2f\n",
                    by_mean ? "mean over the ticks" : "median", figure(ui_ms) / 20.0, figure(scan_ms) / 20.0,
                    figure(events_ms) / 20.0, figure(share), floor_share, figure(share) / std::max(1e-6, floor_share));
    }
    std::printf("  greatest UI tick %.2f ms [goal <= 8 ms]; threads started for the ticks: %llu (one kept for all of them)\n",
                quantile(tick_ms, 1), static_cast<unsigned long long>(tab.watch_thread ? tab.watch_thread->started() : 0));
    std::printf("machine after: %s\n", folvin::bench::machine_load().c_str());
}

// The folders of an Expand All past the events' limit are compared on every tick by a "dir-watch"
// scan: 1,967 folders of 5 files, idle. Per tick, the scanning thread's CPU (CLOCK_THREAD_CPUTIME_ID)
// with the earlier scans' times (a folder whose own time stayed is not read) and without them (every
// folder read, as before); as a share of a core at one tick per 2 s. Floor: one statx per folder.
void cap_section() {
    constexpr std::size_t FOLDERS = 1967;
    std::printf("\n== 4. Folders past the events' limit, idle (%zu folders x 5 files, one scan per 2-s tick; the scanning "
                "thread's CPU) ==\n",
                FOLDERS);
    const fs::path root = g_root / "cap";
    make_tree(root, FOLDERS, 5);
    std::vector<folvin::files::ScanFolder> folders;
    for (std::size_t d = 0; d < FOLDERS; ++d) {
        const fs::path dir = root / folder_name(d);
        folders.push_back({dir, folvin::files::scan_fingerprint(dir, false), std::nullopt});
    }
    // Folders as they are when idle: their times older than a tick.
    std::this_thread::sleep_for(folvin::files::FOLDER_TIME_SETTLED + 500ms);
    folvin::files::Receiver<folvin::files::FolderWatchMessage> rx;
    const auto times = std::make_shared<folvin::files::FolderTimes>();
    const auto per_tick = [&](bool with_times) {
        std::vector<double> ms;
        for (int r = 0; r < g_rounds; ++r) {
            folvin::files::DirWatchScan scan{rx.sender(), folders, {}, 1, false};
            if (with_times) scan.times = times;
            const double before = thread_cpu_ms();
            folvin::files::dir_watch_scan(scan);
            ms.push_back(thread_cpu_ms() - before);
        }
        while (rx.try_recv()) {
        }
        return ms;
    };
    per_tick(true);  // the first scan reads every folder and keeps their times
    const std::vector<double> with = per_tick(true), without = per_tick(false);
    std::vector<double> floor;
    for (int r = 0; r < g_rounds; ++r) {
        const double before = thread_cpu_ms();
        for (const auto& f : folders) {
            struct statx sx {};
            ::statx(AT_FDCWD, f.path.c_str(), 0, STATX_BASIC_STATS, &sx);
        }
        floor.push_back(thread_cpu_ms() - before);
    }
    const auto share = [](const std::vector<double>& v) { return quantile(v, 0.5) / 2000.0 * 100.0; };
    print_dist("  per tick, by their own times first", with, "ms");
    print_dist("  per tick, every folder read", without, "ms");
    print_dist("  per tick, floor (statx of each folder)", floor, "ms");
    std::printf("  idle share of a core at one tick per 2 s (median): own times first %.3f %% [goal <= 1 %% for the "
                "process]; every folder read %.3f %%; floor %.3f %%; ratio to the floor %.2f\n",
                share(with), share(without), share(floor), quantile(with, 0.5) / std::max(1e-6, quantile(floor, 0.5)));
    cap_ticks_section();
}

// ---- 3. The real program ----

#ifdef FOLVIN_WATCH_BENCH_WINDOW
namespace gui = folvin::test::gui;

// Waits for a second in which the program takes under 30 ms of CPU (at most `limit`); the seconds it
// took.
double settle(pid_t pid, std::chrono::seconds limit = 120s) {
    const auto start = Clock::now();
    double prev = process_cpu_ms(pid);
    while (Clock::now() - start < limit) {
        std::this_thread::sleep_for(1s);
        const double now = process_cpu_ms(pid);
        if (now - prev < 30) break;
        prev = now;
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU of the process over a span: its clock ticks (threads that ended included, 10-ms steps) and its
// threads' scheduler statistics (nanoseconds; threads that ended within the span are missed), per
// thread name too.
struct CpuSpan {
    double ticks_ms = 0, threads_ms = 0, seconds = 0;
    std::map<std::string, double> by_thread;
    double percent() const { return threads_ms / seconds / 10.0; }
    double tick_percent() const { return ticks_ms / seconds / 10.0; }
};
CpuSpan cpu_over(pid_t pid, std::chrono::seconds span) {
    CpuSpan out;
    const auto start = Clock::now();
    const double a = process_cpu_ms(pid);
    const auto ta = cpu_by_thread_name(pid);
    std::this_thread::sleep_for(span);
    const double b = process_cpu_ms(pid);
    out.by_thread = cpu_by_thread_name(pid);
    out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (auto& [name, ms] : out.by_thread) {
        if (auto it = ta.find(name); it != ta.end()) ms -= it->second;
        out.threads_ms += ms;
    }
    out.ticks_ms = b - a;
    return out;
}

std::string threads_text(const std::map<std::string, double>& t) {
    std::vector<std::pair<double, std::string>> v;
    for (const auto& [name, ms] : t)
        if (ms >= 0.5) v.emplace_back(ms, name);
    std::sort(v.rbegin(), v.rend());
    std::string out;
    for (const auto& [ms, name] : v) {
        char b[96];
        std::snprintf(b, sizeof b, "%s%s %.1f", out.empty() ? "" : ", ", name.c_str(), ms);
        out += b;
    }
    return out.empty() ? "none over 0.5 ms" : out;
}

void print_spans(const fs::path& out, const std::vector<std::string>& wanted) {
    std::ifstream in(out);
    const auto j = nlohmann::json::parse(in, nullptr, false);
    if (!j.is_object() || !j.contains("fn_timings")) {
        std::printf("  (no profile written)\n");
        return;
    }
    for (const auto& row : j["fn_timings"]) {
        const std::string name = row["name"];
        if (std::find(wanted.begin(), wanted.end(), name) == wanted.end()) continue;
        std::printf("  span %-26s count %5d, total %9.2f ms, mean %9.1f us, max %9.1f us\n", name.c_str(),
                    row["count"].get<int>(), row["total_ms"].get<double>(), row["avg_us"].get<double>(),
                    row["max_us"].get<double>());
    }
}

bool click_expand_all(gui::App& app) {
    using namespace gui::rows;
    const auto bar = folvin::panes::BottomBarLayout::make(kPaneW, 640 - 2 * kPaneY, 1, 0, 0, 0);
    app.click(static_cast<std::int32_t>(kPaneX + bar.tree.x + bar.tree.w / 2),
              static_cast<std::int32_t>(kPaneY + bar.tree.y + bar.tree.h / 2));
    return true;
}

void end_program(gui::App& app) {
    app.signal(SIGTERM);
    app.wait_for_exit(60s);
}

// The program at a flat folder: idle, then one file written ten times a second.
void window_flat(const fs::path& folder) {
    gui::App app("watch-bench-flat");
    if (!app.ready()) {
        std::printf("  no Xvfb\n");
        return;
    }
    const fs::path log = folder / "watch-bench-growing.log";
    std::ofstream(log, std::ios::binary) << "the log's first line\n";
    app.launch({folder.string()});
    if (!app.wait_for_window(60s)) {
        std::printf("  no window: %s\n", app.stderr_text().c_str());
        return;
    }
    const double settled = settle(app.pid);
    const std::size_t files = static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
    const CpuSpan idle = cpu_over(app.pid, 20s);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        while (!stop) {
            std::ofstream(log, std::ios::binary | std::ios::app) << "a line of the log, written now\n";
            std::this_thread::sleep_for(100ms);
        }
    });
    std::this_thread::sleep_for(1s);
    const CpuSpan written = cpu_over(app.pid, 20s);
    stop = true;
    writer.join();
    end_program(app);
    std::error_code ec;
    fs::remove(log, ec);
    std::printf("%zu files (settled after %.0f s), whole process over 20 s, threads' CPU (clock ticks):\n", files,
                settled);
    std::printf("  idle: %.1f ms = %.3f %% of a core (%.0f ms = %.2f %%)\n", idle.threads_ms, idle.percent(),
                idle.ticks_ms, idle.tick_percent());
    std::printf("  one file written 10x/s: %.1f ms = %.3f %% of a core [goal <= 0.5 %%] (%.0f ms = %.2f %%); "
                "%.3f %% above idle\n",
                written.threads_ms, written.percent(), written.ticks_ms, written.tick_percent(),
                written.percent() - idle.percent());
    std::printf("  per thread while idle (ms): %s\n", threads_text(idle.by_thread).c_str());
    std::printf("  per thread while written (ms): %s\n", threads_text(written.by_thread).c_str());
}

// The program at a tree with Expand All on: idle, then changes one by one, the main thread's CPU in
// the second after each (less the median of the same second idle).
void window_tree(const fs::path& root, std::size_t folders, std::size_t files, bool changes) {
    if (files) make_tree(root, folders, files);
    gui::App app("watch-bench-tree");
    if (!app.ready()) {
        std::printf("  no Xvfb\n");
        return;
    }
    const fs::path out = app.root.path / "profile.json";
    app.launch({"--profile-fns", "--bench-out=" + out.string(), root.string()});
    if (!app.wait_for_window(60s)) {
        std::printf("  no window: %s\n", app.stderr_text().c_str());
        return;
    }
    settle(app.pid);
    click_expand_all(app);
    std::this_thread::sleep_for(2s);
    const double settled = settle(app.pid, 300s);
    const CpuSpan idle = cpu_over(app.pid, 20s);
    const pid_t ui = app.pid;
    std::printf("%s, Expand All on (settled after %.0f s): idle over 20 s, threads' CPU %.1f ms = %.3f %% of a core "
                "[goal <= 1 %%] (clock ticks %.0f ms = %.2f %%)\n",
                root.c_str(), settled, idle.threads_ms, idle.percent(), idle.ticks_ms, idle.tick_percent());
    std::printf("  per thread while idle (ms): %s\n", threads_text(idle.by_thread).c_str());
    if (changes) {
        // Windows of 2 s, so that each holds one tick of the watch (every 2 s) as the quiet ones do.
        constexpr auto WINDOW = 2s;
        std::vector<double> quiet;
        for (int i = 0; i < 8; ++i) {
            const double a = task_run_ms(ui, ui).value_or(0);
            std::this_thread::sleep_for(WINDOW);
            quiet.push_back(task_run_ms(ui, ui).value_or(0) - a);
        }
        const double quiet_ms = quantile(quiet, 0.5);
        std::map<std::string, std::vector<double>> kinds;
        std::vector<double> process;
        for (int k = 0; k < g_rounds; ++k) {
            const std::string n = "win-new-" + std::to_string(1000 + k) + ".txt";
            const fs::path sub = root / folder_name(static_cast<std::size_t>(k * 5 + 1) % folders);
            char gone[32];
            std::snprintf(gone, sizeof gone, "f-%04d.txt", (k + 50) % static_cast<int>(files));
            const fs::path doomed = root / folder_name(static_cast<std::size_t>(k * 13 + 7) % folders) / gone;
            const std::pair<const char*, std::function<void()>> steps[] = {
                {"a new file in the tab's own folder", [&] { std::ofstream(root / n) << "n"; }},
                {"a new file in a subfolder", [&] { std::ofstream(sub / n) << "n"; }},
                {"a file removed from a subfolder", [&] { fs::remove(doomed); }},
            };
            for (const auto& [kind, act] : steps) {
                const double a = task_run_ms(ui, ui).value_or(0);
                const double pa = process_cpu_ms(ui);
                act();
                std::this_thread::sleep_for(WINDOW);
                kinds[kind].push_back(task_run_ms(ui, ui).value_or(0) - a - quiet_ms);
                process.push_back(process_cpu_ms(ui) - pa);
            }
        }
        std::printf("  main (UI) thread CPU in the 2 s after a change, less the median of quiet 2-s windows (%.2f ms, "
                    "least %.2f, greatest %.2f), the frames it draws included:\n",
                    quiet_ms, quantile(quiet, 0), quantile(quiet, 1));
        for (const auto& [kind, v] : kinds) {
            char what[128];
            std::snprintf(what, sizeof what, "    %s", kind.c_str());
            print_dist(what, v, "ms");
        }
        print_dist("  whole process CPU in the 2 s after a change (clock ticks)", process, "ms");
    }
    end_program(app);
    print_spans(out, {"apply_folder_changes", "remove_entries", "follow_shown_folders", "rebuild_view",
                      "toggle_focused_expanded", "flush_pending_dir_stats", "flush_relistings"});
}

// ---- 3e. The events in the real program ----

// What /proc says of one thread: its time on a CPU (ns) and how often it waited of its own accord.
struct TaskCounts {
    double run_ms = 0;
    std::uint64_t waits = 0;
};
TaskCounts task_counts(pid_t pid, pid_t tid) {
    TaskCounts c;
    c.run_ms = task_run_ms(pid, tid).value_or(0);
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("voluntary_ctxt_switches:")) c.waits = std::stoull(line.substr(24));
    return c;
}

// The process's threads summed (those alive at both ends) and the two threads measured.
struct EventsSnapshot {
    TaskCounts events, ui;
    double ticks_ms = 0;  // the process's clock ticks (threads that ended included)
    std::map<pid_t, double> per_thread;
};
EventsSnapshot events_snapshot(pid_t pid, pid_t events_tid) {
    EventsSnapshot s;
    s.events = task_counts(pid, events_tid);
    s.ui = task_counts(pid, pid);
    s.ticks_ms = process_cpu_ms(pid);
    for (const auto& [tid, name] : tasks_of(pid))
        if (auto ms = task_run_ms(pid, tid)) s.per_thread[tid] = *ms;
    return s;
}
struct EventsDelta {
    // process_ms: the threads alive at both ends; ticks_ms: every thread, at the clock tick's grain.
    double events_ms = 0, ui_ms = 0, process_ms = 0, ticks_ms = 0, seconds = 0;
    std::uint64_t events_waits = 0, ui_waits = 0;
};
EventsDelta events_delta(const EventsSnapshot& a, const EventsSnapshot& b, double seconds) {
    EventsDelta d;
    d.events_ms = b.events.run_ms - a.events.run_ms;
    d.ui_ms = b.ui.run_ms - a.ui.run_ms;
    d.events_waits = b.events.waits - a.events.waits;
    d.ui_waits = b.ui.waits - a.ui.waits;
    for (const auto& [tid, ms] : b.per_thread)
        if (auto it = a.per_thread.find(tid); it != a.per_thread.end()) d.process_ms += ms - it->second;
    d.ticks_ms = b.ticks_ms - a.ticks_ms;
    d.seconds = seconds;
    return d;
}

// The system calls strace saw of two threads over a span: per thread, by name.
struct Traced {
    std::map<std::string, int> events_calls, ui_calls;
    int events_total = 0, ui_total = 0;
    int batches = 0;  // the events thread's statx of the file written
    double seconds = 0;
};
Traced trace_threads(pid_t events_tid, pid_t ui_tid, const std::string& file_name, std::chrono::seconds span,
                     const fs::path& out) {
    Traced t;
    const std::vector<std::string> args = {"-qq", "-o", out.string(), "-p", std::to_string(events_tid), "-p",
                                           std::to_string(ui_tid)};
    std::vector<std::string> argv_s{"/usr/bin/strace"};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t st = -1;
    // The span counts from the start: strace attaches within it, and everything it writes is counted.
    const auto start = Clock::now();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const fs::path err = out.string() + ".err";
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&st, argv[0], &fa, nullptr, argv.data(), environ) != 0) st = -1;
    posix_spawn_file_actions_destroy(&fa);
    if (st <= 0) return t;
    std::this_thread::sleep_for(span);
    t.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::kill(st, SIGINT);
    ::waitpid(st, nullptr, 0);
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) {
        // "<tid>  name(args...": a call made; "<... name resumed>" lines are its end.
        std::size_t at = 0;
        const pid_t tid = static_cast<pid_t>(std::strtol(line.c_str(), nullptr, 10));
        at = line.find_first_not_of("0123456789 ");
        if (at == std::string::npos || line.compare(at, 4, "<...") == 0) continue;
        const std::size_t paren = line.find('(', at);
        if (paren == std::string::npos) continue;
        const std::string name = line.substr(at, paren - at);
        if (name.empty() || name.find(' ') != std::string::npos) continue;
        if (tid == events_tid) {
            ++t.events_calls[name];
            ++t.events_total;
            if (name == "statx" && line.find(file_name) != std::string::npos) ++t.batches;
        } else if (tid == ui_tid) {
            ++t.ui_calls[name];
            ++t.ui_total;
        }
    }
    if (t.batches == 0) {
        std::ifstream e(err);
        const std::string text((std::istreambuf_iterator<char>(e)), {});
        std::printf("  strace saw no batch (%d calls of the events thread, %d of the UI): %s\n", t.events_total,
                    t.ui_total, text.substr(0, 400).c_str());
    }
    return t;
}

std::string calls_text(const std::map<std::string, int>& calls, int batches) {
    std::vector<std::pair<int, std::string>> v;
    for (const auto& [name, n] : calls) v.emplace_back(n, name);
    std::sort(v.rbegin(), v.rend());
    std::string out;
    for (const auto& [n, name] : v) {
        char b[96];
        std::snprintf(b, sizeof b, "%s%s %.2f", out.empty() ? "" : ", ", name.c_str(),
                      static_cast<double>(n) / std::max(1, batches));
        out += b;
    }
    return out;
}

// A window's share of a core, % (nothing subtracted): the dir-events thread, the UI thread, the process.
struct Shares {
    double events = 0, ui = 0, process = 0;
};
Shares shares_of(const EventsDelta& d) {
    return {d.events_ms / d.seconds / 10.0, d.ui_ms / d.seconds / 10.0, d.process_ms / d.seconds / 10.0};
}

struct EventsRun {
    EventsDelta quiet, written;
    Traced traced;
    // Per batch, the written window less the quiet one (batches from strace's rate).
    double batches = 0;
    double events_per_batch_ms = 0, ui_per_batch_ms = 0, process_per_batch_ms = 0;
    double events_waits_per_batch = 0, ui_waits_per_batch = 0;
    double events_percent = 0, ui_percent = 0, process_percent = 0;  // above quiet, % of a core
    double ticks_percent = 0, written_ticks_percent = 0;  // the process by clock ticks: above quiet, and all
    // The written window's own share of a core, and the quiet one's (nothing subtracted): a quiet window
    // that costs more than the written one makes "above quiet" less than what the writes cost.
    Shares written_share, quiet_share;
    bool ok = false;
};

// One run of `program` at `folder` (its file `log` rewritten ten times a second by a forked process).
EventsRun events_run(const fs::path& program, const fs::path& folder, const fs::path& log, std::chrono::seconds span) {
    EventsRun r;
    ::setenv("FOLVIN_GUI_PROGRAM", program.c_str(), 1);
    gui::App app("watch-bench-events");
    if (!app.ready()) {
        std::printf("  no Xvfb\n");
        return r;
    }
    app.launch({folder.string()});
    if (!app.wait_for_window(60s)) {
        std::printf("  no window: %s\n", app.stderr_text().c_str());
        return r;
    }
    settle(app.pid);
    pid_t events_tid = 0;
    for (int i = 0; i < 200 && !events_tid; ++i) {
        for (const auto& [tid, name] : tasks_of(app.pid))
            if (name == "dir-events") events_tid = tid;
        if (!events_tid) std::this_thread::sleep_for(50ms);
    }
    if (!events_tid) {
        std::printf("  no dir-events thread\n");
        end_program(app);
        return r;
    }
    const auto window = [&] {
        const auto t0 = Clock::now();
        const EventsSnapshot a = events_snapshot(app.pid, events_tid);
        std::this_thread::sleep_for(span);
        const EventsSnapshot b = events_snapshot(app.pid, events_tid);
        return events_delta(a, b, std::chrono::duration<double>(Clock::now() - t0).count());
    };
    const pid_t writer = start_log_writer(log.string(), std::nullopt);  // until killed
    std::this_thread::sleep_for(1s);
    r.written = window();
    r.traced = trace_threads(events_tid, app.pid, log.filename().string(), 8s, app.root.path / "strace.txt");
    if (writer > 0) {
        ::kill(writer, SIGKILL);
        ::waitpid(writer, nullptr, 0);
    }
    // The quiet window after the writes (the last batch reported first): by then the program has long
    // settled from its start.
    std::this_thread::sleep_for(2s);
    r.quiet = window();
    end_program(app);
    if (r.traced.batches == 0 || r.traced.seconds <= 0) {
        std::printf("  no batches seen by strace\n");
        return r;
    }
    r.batches = r.traced.batches / r.traced.seconds * r.written.seconds;
    const double scale = r.written.seconds / r.quiet.seconds;  // the quiet window as long as the written one
    const auto above = [&](double w, double q) { return w - q * scale; };
    r.events_per_batch_ms = above(r.written.events_ms, r.quiet.events_ms) / r.batches;
    r.ui_per_batch_ms = above(r.written.ui_ms, r.quiet.ui_ms) / r.batches;
    r.process_per_batch_ms = above(r.written.process_ms, r.quiet.process_ms) / r.batches;
    r.events_waits_per_batch =
        above(static_cast<double>(r.written.events_waits), static_cast<double>(r.quiet.events_waits)) / r.batches;
    r.ui_waits_per_batch = above(static_cast<double>(r.written.ui_waits), static_cast<double>(r.quiet.ui_waits)) / r.batches;
    r.events_percent = above(r.written.events_ms, r.quiet.events_ms) / r.written.seconds / 10.0;
    r.ui_percent = above(r.written.ui_ms, r.quiet.ui_ms) / r.written.seconds / 10.0;
    r.process_percent = above(r.written.process_ms, r.quiet.process_ms) / r.written.seconds / 10.0;
    r.ticks_percent = above(r.written.ticks_ms, r.quiet.ticks_ms) / r.written.seconds / 10.0;
    r.written_ticks_percent = r.written.ticks_ms / r.written.seconds / 10.0;
    r.written_share = shares_of(r.written);
    r.quiet_share = shares_of(r.quiet);
    r.ok = true;
    return r;
}

void print_events_run(const char* who, int round, const EventsRun& r) {
    if (!r.ok) {
        std::printf("  %s round %d: no figures\n", who, round);
        return;
    }
    std::printf("  %s round %d: %.0f batches in %.1f s; written: dir-events %.1f ms, UI %.1f ms, process %.1f ms "
                "(ticks %.0f ms = %.3f %% of a core); quiet %.1f s after: dir-events %.1f ms, UI %.1f ms, process "
                "%.1f ms (ticks %.0f ms)\n",
                who, round, r.batches, r.written.seconds, r.written.events_ms, r.written.ui_ms, r.written.process_ms,
                r.written.ticks_ms, r.written_ticks_percent, r.quiet.seconds, r.quiet.events_ms, r.quiet.ui_ms,
                r.quiet.process_ms, r.quiet.ticks_ms);
    std::printf("    per batch above quiet: dir-events %.3f ms, UI %.3f ms, process %.3f ms; share of a core above quiet: "
                "dir-events %.3f %%, UI %.3f %%, process %.3f %% (ticks %.3f %%) [goal <= 0.5 %%]\n",
                r.events_per_batch_ms, r.ui_per_batch_ms, r.process_per_batch_ms, r.events_percent, r.ui_percent,
                r.process_percent, r.ticks_percent);
    std::printf("    share of a core while written, nothing subtracted: dir-events %.3f %%, UI %.3f %%, process %.3f %% "
                "[goal <= 0.5 %%]; while quiet: dir-events %.3f %%, UI %.3f %%, process %.3f %% (the floor)\n",
                r.written_share.events, r.written_share.ui, r.written_share.process, r.quiet_share.events,
                r.quiet_share.ui, r.quiet_share.process);
    std::printf("    wake-ups per batch above quiet: dir-events %.2f, UI %.2f; strace over %.1f s (%d batches): "
                "dir-events %.2f calls per batch (%s); UI %.2f calls per batch (ticks included)\n",
                r.events_waits_per_batch, r.ui_waits_per_batch, r.traced.seconds, r.traced.batches,
                static_cast<double>(r.traced.events_total) / r.traced.batches,
                calls_text(r.traced.events_calls, r.traced.batches).c_str(),
                static_cast<double>(r.traced.ui_total) / r.traced.batches);
}

void window_events(const fs::path& folder) {
    const fs::path log = folder / "watch-bench-growing.log";
    std::ofstream(log, std::ios::binary) << "the log's first line\n";
    const std::size_t files = static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
    std::printf("3e. %zu files shown, one rewritten 10x/s by another process for 20 s vs 20 quiet s after "
                "(CPU from /proc/<pid>/task/*/schedstat; batches and calls from strace, 8 s)\n",
                files);
    std::vector<std::pair<std::string, fs::path>> programs{{"this", folvin::test::gui::program_path()}};
    if (g_other) programs.emplace_back("other", *g_other);
    std::map<std::string, std::vector<EventsRun>> runs;
    const char* before = std::getenv("FOLVIN_GUI_PROGRAM");
    const std::string saved = before ? before : "";
    for (int k = 0; k < g_events_rounds; ++k) {
        for (std::size_t i = 0; i < programs.size(); ++i) {
            // Alternating, the other first on odd rounds.
            const auto& [who, program] = programs[(i + static_cast<std::size_t>(k)) % programs.size()];
            std::printf("  machine: %s\n", folvin::bench::machine_load().c_str());
            runs[who].push_back(events_run(program, folder, log, 20s));
            print_events_run(who.c_str(), k + 1, runs[who].back());
            std::fflush(stdout);
        }
    }
    if (before)
        ::setenv("FOLVIN_GUI_PROGRAM", saved.c_str(), 1);
    else
        ::unsetenv("FOLVIN_GUI_PROGRAM");
    for (const auto& [who, program] : programs) {
        std::vector<double> ev, ui, pr, evp, uip, prp, tkp, wtp, evw, uiw, evc, bps, wev, wui, wpr, qev, qui, qpr;
        for (const EventsRun& r : runs[who]) {
            if (!r.ok) continue;
            ev.push_back(r.events_per_batch_ms);
            ui.push_back(r.ui_per_batch_ms);
            pr.push_back(r.process_per_batch_ms);
            evp.push_back(r.events_percent);
            uip.push_back(r.ui_percent);
            prp.push_back(r.process_percent);
            tkp.push_back(r.ticks_percent);
            wtp.push_back(r.written_ticks_percent);
            bps.push_back(r.batches / r.written.seconds);
            evw.push_back(r.events_waits_per_batch);
            uiw.push_back(r.ui_waits_per_batch);
            evc.push_back(static_cast<double>(r.traced.events_total) / r.traced.batches);
            for (const auto& [to, share] : {std::pair{&wev, r.written_share.events}, {&wui, r.written_share.ui},
                                            {&wpr, r.written_share.process}, {&qev, r.quiet_share.events},
                                            {&qui, r.quiet_share.ui}, {&qpr, r.quiet_share.process}})
                to->push_back(share);
        }
        if (ev.empty()) continue;
        std::printf("  %s (%s), medians of %zu runs: per batch dir-events %.3f ms, UI %.3f ms, process %.3f ms; "
                    "share of a core above quiet: dir-events %.3f %%, UI %.3f %%, process %.3f %% (ticks %.3f %%) "
                    "[goal <= 0.5 %%]; the whole process while written (ticks) %.3f %%; %.2f batches/s; wake-ups per "
                    "batch dir-events %.2f, UI %.2f; dir-events calls per batch %.2f\n",
                    who.c_str(), program.c_str(), ev.size(), quantile(ev, 0.5), quantile(ui, 0.5), quantile(pr, 0.5),
                    quantile(evp, 0.5), quantile(uip, 0.5), quantile(prp, 0.5), quantile(tkp, 0.5), quantile(wtp, 0.5),
                    quantile(bps, 0.5), quantile(evw, 0.5), quantile(uiw, 0.5), quantile(evc, 0.5));
        std::printf("  %s: share of a core while written, its own (nothing subtracted): dir-events %.3f %%, UI %.3f %%, "
                    "process %.3f %% [goal <= 0.5 %%]; while quiet (the floor): dir-events %.3f %%, UI %.3f %%, process "
                    "%.3f %%; ratio written / quiet, process: %.2f\n",
                    who.c_str(), quantile(wev, 0.5), quantile(wui, 0.5), quantile(wpr, 0.5), quantile(qev, 0.5),
                    quantile(qui, 0.5), quantile(qpr, 0.5), quantile(wpr, 0.5) / std::max(1e-6, quantile(qpr, 0.5)));
    }
    std::error_code ec;
    fs::remove(log, ec);
}

void window_section(const fs::path& big, const std::set<std::string>& skip) {
    std::printf("\n== 3. The real program (private Xvfb, lavapipe; CPU from /proc: the process's clock ticks, "
                "threads' scheduler statistics) ==\n");
    std::printf("machine before: %s\n", folvin::bench::machine_load().c_str());
    if (!skip.contains("window-tree")) {
        window_flat(g_root / "f1k");
        window_flat(big);
        window_tree(g_root / "win-tree-1k", 8, 124, true);
        window_tree(g_root / "win-tree-48k", 400, 120, true);
        window_tree(big, 0, 0, false);
    }
    // Expand All past the events' limit, idle: the ticks compare the folders past it.
    if (!skip.contains("window-cap")) window_tree(g_root / "win-cap", 6063, 5, false);
    if (!skip.contains("window-events")) window_events(g_root / "f1k");
    std::printf("machine after: %s\n", folvin::bench::machine_load().c_str());
}
#endif

}  // namespace

int main(int argc, char** argv) {
    std::optional<fs::path> big;
    std::set<std::string> skip;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.starts_with("--big=")) {
            big = fs::path(a.substr(6));
        } else if (a.starts_with("--other=")) {
            g_other = fs::path(a.substr(8));
        } else if (a.starts_with("--events-rounds=")) {
            g_events_rounds = std::max(1, std::atoi(a.c_str() + 16));
        } else if (a.starts_with("--rounds=")) {
            g_rounds = std::max(1, std::atoi(a.c_str() + 9));
        } else if (a.starts_with("--skip=")) {
            std::string s = a.substr(7);
            for (std::size_t at = 0; at <= s.size();) {
                const std::size_t comma = std::min(s.find(',', at), s.size());
                skip.insert(s.substr(at, comma - at));
                at = comma + 1;
            }
        }
    }
    const char* tmp = std::getenv("TMPDIR");
    g_root = fs::path(tmp ? tmp : "/tmp") / "folvin-watch-bench";
    fs::create_directories(g_root);
    if (!big) {
        big = g_root / "f1m";
        if (!skip.contains("events") || (!skip.contains("window") && !skip.contains("window-tree")))
            make_flat(*big, 1000000);
    }
    std::printf("watch_bench: %u cores; %s\n", std::thread::hardware_concurrency(), folvin::bench::machine_load().c_str());
    if (!skip.contains("ui")) ui_section();
    if (!skip.contains("events")) events_section(*big);
    if (!skip.contains("cap")) cap_section();
#ifdef FOLVIN_WATCH_BENCH_WINDOW
    make_flat(g_root / "f1k", 1000);
    if (!skip.contains("window")) window_section(*big, skip);
#endif
    return 0;
}
