// The rows of folders opened in place, measured in this process through the program's own loop steps (the
// wake's drain, the flush, the follow step), on a UI state as the program makes it:
//
// 1. A folder of 300,000 files (and, with --open=300k,1m, of 1,000,000) opened by its arrow, against the
//    same folder opened flat (navigated into), with its folders first and mixed with its files: wall
//    time until its last row is among the tab's rows, and this thread's CPU time
//    (CLOCK_THREAD_CPUTIME_ID) per turn of the loop meanwhile, drawing not included (a turn is what
//    the loop does before it draws a frame). Ratio of the walls, arrow / flat (goal <= 1.5), the
//    per-turn CPU's p99 (goal <= 8 ms), and with two sizes the arrow's wall per row of the bigger
//    folder against the smaller's (goal: about 1, the cost growing with the rows).
// 2. A file made and a file removed inside a folder of 100,000 files opened by its arrow, against the
//    same changes in that folder shown flat: this thread's CPU for every turn the change causes
//    (goal <= 4 ms), and the ratio to the flat case.
// 3. A file removed under Expand All in a tree of 1,000 and of 48,400 rows, the focus on the middle
//    row: this thread's CPU of the change taken into the tab (Tab::apply_folder_changes), and the
//    ratio of the two (goal: flat); and apart, the part no removal from rows kept as sorted vectors
//    avoids (the rows after the gone one moving up one place, measured alone at the same places),
//    with the ratio of what is left.
//
// 4. New files in a shown folder of 100,000 and of 1,000,000 files, shown flat and opened by its arrow:
//    the first file made (this thread's CPU for all the turns it causes, goal <= 4 ms), then 5,000 files
//    made at once by another thread (the greatest turn, goal <= 8 ms, and the CPU of all), each with its
//    ratio to the same in a folder of 1,000 files (the cost of the rows alone); and the CPU of the
//    process's other threads (CLOCK_PROCESS_CPUTIME_ID less this thread's: the pool's work for the burst,
//    the folders' counts among it, the watch's, and the making of the files, the same in every case) from
//    the burst until they are quiet again, with the wall time until then, against the same in a folder
//    of 1,000 files.
//
//   tree_rows_bench [--big=FOLDER] [--rounds=N] [--skip=open,change,remove,grow] [--open=300k,1m]
//                   [--grouping=folders,mixed] [--grow=100k,1m]
//
// FOLDER: a folder of 300,000 files to use (else one is made under $TMPDIR/folvin-tree-bench and kept
// for later runs; so is the folder of 1,000,000 files section 4 uses).
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/glue/drain.h"
#include "app/glue/flush.h"
#include "app/lifecycle/bench.h"
#include "app/ui_state.h"
#include "bench_stats.h"
#include "flat_folder.h"
#include "files/folder_watch.h"
#include "files/listing.h"
#include "panes/tab_jobs.h"

namespace fs = std::filesystem;
using folvin::app::thread_cpu_ms;
using folvin::bench::Clock;
using folvin::bench::make_flat;
using folvin::bench::quantile;
using namespace std::chrono_literals;

namespace {

fs::path g_root;
int g_rounds = 3;

folvin::ui::TextShaper plain_shaper() {
    return folvin::ui::TextShaper{[](std::string_view s) {
        folvin::render::TextLabel l;
        l.text = std::string(s);
        return l;
    }};
}

// A UI state on one tab, turned as the program's loop turns it.
struct Rig {
    folvin::ui::TextShaper text = plain_shaper();
    std::shared_ptr<std::atomic<int>> wakes = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<folvin::app::UiState> ui;
    std::optional<folvin::app::Instant> last_flush, deadline;
    int seen_wakes = 0;
    std::vector<double> turn_ms;  // this thread's CPU per turn, while recording
    std::vector<double> follow_ms;  // of which in the follow step (the watch of the folders shown)

    explicit Rig(const fs::path& location, folvin::panes::Grouping grouping = folvin::panes::Grouping::folders_first) {
        folvin::panes::Tab tab = folvin::panes::Tab::open(text, location);
        auto w = wakes;
        ui = folvin::app::UiState::make(text, folvin::panes::PaneTree::make(std::move(tab), 900), 876,
                                        [w] { w->fetch_add(1); });
        // Another grouping, as the bottom bar's button sets it.
        if (grouping != this->tab().grouping) {
            this->tab().grouping = grouping;
            this->tab().rebuild_view();
        }
    }
    folvin::panes::Tab& tab() { return ui->panes.focused_tab(); }

    bool due() {
        const int w = wakes->load();
        const bool woken = w != seen_wakes;
        seen_wakes = w;
        const bool flush_due = deadline ? Clock::now() >= *deadline : ui->anything_parked();
        return woken || flush_due;
    }
    // One turn: the wake's drain, the flush, the follow step; this thread's CPU in it, milliseconds.
    double turn() {
        const double t0 = thread_cpu_ms();
        folvin::app::drain_channels(*ui, text);
        const auto now = Clock::now();
        folvin::app::flush_ui(*ui, folvin::app::FlushTiming{last_flush, deadline, [] { return Clock::now(); }}, now,
                              text);
        // What the frame's upkeep starts: the counts of the folder rows shown, and the reading of the
        // rows' sizes and times.
        folvin::panes::load_shown_dir_stats(ui->panes, text, ui->job_links());
        folvin::panes::begin_row_metadata(ui->panes.root);
        const double f0 = thread_cpu_ms();
        folvin::panes::follow_shown_folders(ui->panes, ui->job_links(), ui->shown_thumb_folders);
        last_follow_ms = thread_cpu_ms() - f0;
        return thread_cpu_ms() - t0;
    }
    double last_follow_ms = 0;
    // Turns the loop when due until `done` holds or the limit passes; false on the limit.
    bool run_until(const std::function<bool()>& done, std::chrono::seconds limit, bool record) {
        const auto end = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() > end) return false;
            if (due()) {
                const double ms = turn();
                if (record) {
                    turn_ms.push_back(ms);
                    follow_ms.push_back(last_follow_ms);
                }
            } else {
                std::this_thread::sleep_for(500us);
            }
        }
        return true;
    }
    // Turns until half a second passes without a wake and nothing is parked.
    void settle() {
        for (int i = 0; i < 40; ++i) {
            const int w = wakes->load();
            const auto end = Clock::now() + 500ms;
            run_until([&] { return Clock::now() >= end; }, 2s, false);
            if (wakes->load() == w && !ui->anything_parked()) break;
        }
    }
};

std::size_t count_entries(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
}

// ---- 1. Opening a big folder ----

struct OpenFigures {
    std::vector<double> flat_wall_ms, flat_cpu_ms, arrow_wall_ms, arrow_cpu_ms, ratios;
    std::vector<double> arrow_first_ms;  // until the listing's first rows are among the tab's (the listing's own time)
    std::vector<double> arrow_turn_ms;  // every turn of every arrow opening
    std::vector<double> arrow_taking_ms;  // the same without the follow step (the rows taken in)
    std::vector<double> arrow_follow_ms;  // the follow step of the turn that starts watching the folder
};

const char* grouping_text(folvin::panes::Grouping g) {
    return g == folvin::panes::Grouping::mixed ? "folders mixed with files" : "folders first";
}

OpenFigures open_figures(const fs::path& big, folvin::panes::Grouping grouping) {
    const std::size_t n = count_entries(big);
    const fs::path parent = big.parent_path();
    OpenFigures f;
    for (int round = 0; round < g_rounds; ++round) {
        // Flat: the folder navigated into; its rows are listed before the call returns.
        {
            Rig r(parent, grouping);
            r.settle();
            const auto t0 = Clock::now();
            const double c0 = thread_cpu_ms();
            r.tab().navigate(r.text, big);
            r.turn();
            const double wall = folvin::bench::ms_since(t0), cpu = thread_cpu_ms() - c0;
            if (r.tab().rows.size() != n) std::printf("  flat: %zu rows of %zu\n", r.tab().rows.size(), n);
            f.flat_wall_ms.push_back(wall);
            f.flat_cpu_ms.push_back(cpu);
        }
        // By its arrow: the listing on the pool, its rows taken by the flushes.
        {
            Rig r(parent, grouping);
            r.settle();
            const std::size_t before = r.tab().rows.size();
            const std::string key = folvin::panes::path_key(big);
            const auto t0 = Clock::now();
            const double c0 = thread_cpu_ms();
            folvin::panes::toggle_folder_expanded(r.ui->panes, r.ui->panes.focused_leaf_id, big, r.text,
                                                  r.ui->job_links());
            std::optional<double> first;
            const bool done = r.run_until(
                [&] {
                    if (!first && r.tab().rows.size() > before) first = folvin::bench::ms_since(t0);
                    return r.tab().listed.contains(key) && r.tab().rows.size() == before + n;
                },
                600s, true);
            const double wall = folvin::bench::ms_since(t0), cpu = thread_cpu_ms() - c0;
            f.arrow_first_ms.push_back(first.value_or(wall));
            if (!done) std::printf("  arrow: did not finish (%zu rows of %zu)\n", r.tab().rows.size(), before + n);
            f.arrow_wall_ms.push_back(wall);
            f.arrow_cpu_ms.push_back(cpu);
            f.arrow_turn_ms.insert(f.arrow_turn_ms.end(), r.turn_ms.begin(), r.turn_ms.end());
            for (std::size_t k = 0; k < r.turn_ms.size(); ++k) f.arrow_taking_ms.push_back(r.turn_ms[k] - r.follow_ms[k]);
            if (!r.follow_ms.empty()) f.arrow_follow_ms.push_back(*std::max_element(r.follow_ms.begin(), r.follow_ms.end()));
            f.ratios.push_back(wall / f.flat_wall_ms.back());
        }
    }
    return f;
}

void print_open_figures(const OpenFigures& f) {
    using folvin::bench::median;
    std::printf("  flat (navigated into): last row listed after median %.1f ms wall; UI-thread CPU %.1f ms (the floor)\n",
                median(f.flat_wall_ms), median(f.flat_cpu_ms));
    std::printf("  by its arrow: last row listed after median %.1f ms wall; UI-thread CPU %.1f ms in all\n",
                median(f.arrow_wall_ms), median(f.arrow_cpu_ms));
    std::printf("    of which until its first rows are in (the listing on the pool): median %.1f ms; the rest, "
                "its rows taken into the tree: median %.1f ms\n",
                median(f.arrow_first_ms), median(f.arrow_wall_ms) - median(f.arrow_first_ms));
    std::printf("    ratio arrow / flat, wall (median of %zu alternating pairs): %.2f [goal <= 1.5]; least %.2f, greatest "
                "%.2f\n",
                f.ratios.size(), median(f.ratios), quantile(f.ratios, 0), quantile(f.ratios, 1));
    std::printf("    UI-thread CPU per turn of the loop meanwhile (drawing not included): median %.3f ms, p99 %.3f ms "
                "[goal <= 8 ms], greatest %.3f ms (%zu turns)\n",
                quantile(f.arrow_turn_ms, 0.5), quantile(f.arrow_turn_ms, 0.99), quantile(f.arrow_turn_ms, 1),
                f.arrow_turn_ms.size());
    std::printf("      of which the rows taken in (the turn without its follow step): median %.3f ms, p99 %.3f ms, "
                "greatest %.3f ms; the follow step that starts watching the folder (inotify_add_watch, which the "
                "flat opening pays in its wall too): median %.3f ms\n",
                quantile(f.arrow_taking_ms, 0.5), quantile(f.arrow_taking_ms, 0.99), quantile(f.arrow_taking_ms, 1),
                quantile(f.arrow_follow_ms, 0.5));
}

void open_section(const std::vector<fs::path>& folders, const std::vector<folvin::panes::Grouping>& groupings) {
    std::printf("\n== 1. A big folder opened by its arrow, against the same folder opened flat ==\n");
    std::printf("machine before: %s\n", folvin::bench::machine_load().c_str());
    using folvin::bench::median;
    for (const folvin::panes::Grouping grouping : groupings) {
        std::vector<std::pair<std::size_t, double>> walls;  // (rows, the arrow's median wall)
        for (const fs::path& big : folders) {
            const std::size_t n = count_entries(big);
            std::printf("%zu files, %s:\n", n, grouping_text(grouping));
            const OpenFigures f = open_figures(big, grouping);
            print_open_figures(f);
            walls.emplace_back(n, median(f.arrow_wall_ms));
        }
        // The cost per row of the biggest folder against the smallest's.
        if (walls.size() > 1) {
            const auto& [n0, w0] = walls.front();
            const auto& [n1, w1] = walls.back();
            std::printf("  %s: the arrow's wall per row, %zu files / %zu files: %.2f [goal: about 1, growing with the rows]\n",
                        grouping_text(grouping), n1, n0,
                        (w1 / static_cast<double>(n1)) / std::max(1e-9, w0 / static_cast<double>(n0)));
        }
    }
    std::printf("machine after: %s\n", folvin::bench::machine_load().c_str());
}

// ---- 2. A change inside an opened folder ----

// One change on disk, then every turn it causes, from the wake until 400 ms pass without another:
// this thread's CPU in them, milliseconds; none when no wake came within 3 s.
std::optional<double> change_cost(Rig& r, const std::function<void()>& change) {
    r.settle();
    const int w0 = r.wakes->load();
    r.seen_wakes = w0;
    change();
    const auto limit = Clock::now() + 3s;
    while (r.wakes->load() == w0) {
        if (Clock::now() > limit) return std::nullopt;
        std::this_thread::sleep_for(200us);
    }
    double total = 0;
    for (;;) {
        const int w = r.wakes->load();
        const auto end = Clock::now() + 400ms;
        r.turn_ms.clear();
        r.run_until([&] { return Clock::now() >= end; }, 2s, true);
        for (double t : r.turn_ms) total += t;
        if (r.wakes->load() == w && !r.ui->anything_parked()) break;
    }
    return total;
}

void change_section(const fs::path& root) {
    constexpr std::size_t kFiles = 100'000;
    const fs::path box = root / "box";
    make_flat(box, kFiles);
    for (const char* name : {"alpha.txt", "beta.txt", "omega.txt"}) std::ofstream(root / name) << "x";
    std::printf("\n== 2. A change inside a folder of %zu files: opened by its arrow (a tree of %zu rows) and shown "
                "flat; this thread's CPU for every turn the change causes, drawing not included ==\n",
                kFiles, kFiles + 4);
    std::printf("machine before: %s\n", folvin::bench::machine_load().c_str());
    struct Case {
        const char* name;
        bool arrow;
        std::vector<double> made, removed;
    };
    Case cases[] = {{"opened by its arrow", true, {}, {}}, {"shown flat", false, {}, {}}};
    for (Case& c : cases) {
        Rig r(c.arrow ? root : box);
        r.turn();  // the follow step starts watching the shown folder
        if (c.arrow) {
            folvin::panes::toggle_folder_expanded(r.ui->panes, r.ui->panes.focused_leaf_id, box, r.text,
                                                  r.ui->job_links());
            const std::string key = folvin::panes::path_key(box);
            r.run_until([&] { return r.tab().listed.contains(key) && !r.ui->anything_parked(); }, 600s, false);
        }
        r.settle();
        const std::size_t rows = r.tab().rows.size();
        for (int k = 0; k < 5 * g_rounds; ++k) {
            const fs::path made = box / ("new-" + std::to_string(1000 + k) + ".txt");
            if (auto ms = change_cost(r, [&] { std::ofstream(made) << "n"; })) c.made.push_back(*ms);
            if (auto ms = change_cost(r, [&] { fs::remove(made); })) c.removed.push_back(*ms);
        }
        if (r.tab().rows.size() != rows) std::printf("  %s: %zu rows after, %zu before\n", c.name, r.tab().rows.size(), rows);
    }
    for (const char* what : {"a file made", "a file removed"}) {
        const bool made = std::strcmp(what, "a file made") == 0;
        const auto& arrow = made ? cases[0].made : cases[0].removed;
        const auto& flat = made ? cases[1].made : cases[1].removed;
        std::printf("%s:\n", what);
        std::printf("  opened by its arrow: UI-thread CPU median %.3f ms, p99 %.3f ms [goal <= 4 ms] (%zu changes)\n",
                    quantile(arrow, 0.5), quantile(arrow, 0.99), arrow.size());
        std::printf("  shown flat:          UI-thread CPU median %.3f ms, p99 %.3f ms (%zu changes)\n",
                    quantile(flat, 0.5), quantile(flat, 0.99), flat.size());
        std::printf("  ratio arrow / flat (medians): %.2f\n", quantile(arrow, 0.5) / std::max(1e-6, quantile(flat, 0.5)));
    }
    std::printf("machine after: %s\n", folvin::bench::machine_load().c_str());
}

// ---- 3. A removal under Expand All ----

// A tree of `folders` folders d000 … with `files` files f-0000.txt … each: made afresh.
void make_tree(const fs::path& root, std::size_t folders, std::size_t files) {
    fs::remove_all(root);
    for (std::size_t d = 0; d < folders; ++d) {
        char dn[32];
        std::snprintf(dn, sizeof dn, "d%03zu", d);
        fs::create_directories(root / dn);
        for (std::size_t f = 0; f < files; ++f) {
            char fn[32];
            std::snprintf(fn, sizeof fn, "f-%04zu.txt", f);
            std::ofstream(root / dn / fn) << "x";
        }
    }
}

// CPU of removals taken into the tab (Tab::apply_folder_changes with one name gone), each file of the
// tree's first folders in turn, milliseconds; and, for each, the CPU of what no removal from the sorted
// rows can avoid: the rows and the order after the gone row moving up one place (two vectors of the
// tab's sizes, VisibleRow and entry index, each losing the element at the gone row's place).
struct RemovalFigures {
    std::vector<double> total_ms, tail_ms, rest_ms;
    std::vector<double> focused_ms;  // removals of the focused file (the focus goes to the next row)
    std::size_t rows = 0;
};

RemovalFigures removal_costs(const fs::path& root, std::size_t folders, std::size_t files) {
    make_tree(root, folders, files);
    Rig r(root);
    folvin::panes::toggle_focused_expanded(r.ui->panes, r.text, r.ui->job_links());
    r.run_until(
        [&] {
            const auto& t = r.tab();
            return t.listed.size() >= folders + 1 && t.pending_listings.empty() && t.expansion_queue.empty() &&
                   !r.ui->anything_parked();
        },
        120s, false);
    RemovalFigures out;
    out.rows = r.tab().rows.size();
    // The focus on the middle row, as the program has one once the list was clicked or moved in.
    r.tab().focus = fs::path(folvin::files::path_bytes(r.tab().entries[r.tab().rows[r.tab().rows.size() / 2].entry]));
    std::vector<folvin::panes::VisibleRow> rows_copy(r.tab().rows.size());
    std::vector<std::uint32_t> order_copy(r.tab().tree_order.size());
    std::unordered_map<std::string, std::size_t> row_at;
    for (std::size_t i = 0; i < r.tab().rows.size(); ++i)
        row_at.emplace(folvin::files::path_bytes(r.tab().entries[r.tab().rows[i].entry]), i);
    for (int k = 0; k < 40 * g_rounds; ++k) {
        char dn[32], fn[32];
        std::snprintf(dn, sizeof dn, "d%03zu", static_cast<std::size_t>(k) % folders);
        std::snprintf(fn, sizeof fn, "f-%04zu.txt", static_cast<std::size_t>(k) / folders % files);
        const std::vector<std::string> gone{fn};
        // The gone row's place as the rows were before the removals (a few rows off at most: no scan of
        // the rows here, which would bring them into the cache for the removal).
        const auto place = row_at.find((root / dn / fn).native());
        const double t0 = thread_cpu_ms();
        const auto c = r.tab().apply_folder_changes(r.text, root / dn, {}, gone);
        const double ms = thread_cpu_ms() - t0;
        if (!c.applied || place == row_at.end()) continue;
        const std::size_t at = std::min(place->second, r.tab().rows.size());
        rows_copy.resize(r.tab().rows.size() + 1);
        order_copy.resize(r.tab().rows.size() + 1);
        const double t1 = thread_cpu_ms();
        rows_copy.erase(rows_copy.begin() + static_cast<std::ptrdiff_t>(at));
        order_copy.erase(order_copy.begin() + static_cast<std::ptrdiff_t>(at));
        const double tail = thread_cpu_ms() - t1;
        out.total_ms.push_back(ms);
        out.tail_ms.push_back(tail);
        out.rest_ms.push_back(ms - tail);
    }
    // The focused file removed, from the last files of each folder in turn.
    for (int k = 0; k < 10 * g_rounds; ++k) {
        char dn[32], fn[32];
        std::snprintf(dn, sizeof dn, "d%03zu", static_cast<std::size_t>(k) % folders);
        std::snprintf(fn, sizeof fn, "f-%04zu.txt", files - 1 - static_cast<std::size_t>(k) / folders % files);
        r.tab().focus = root / dn / fn;
        const std::vector<std::string> gone{fn};
        const double t0 = thread_cpu_ms();
        const auto c = r.tab().apply_folder_changes(r.text, root / dn, {}, gone);
        const double ms = thread_cpu_ms() - t0;
        const bool moved_on = r.tab().focus && r.tab().focus->native() != (root / dn / fn).native();
        if (c.applied && moved_on) out.focused_ms.push_back(ms);
    }
    return out;
}

void remove_section() {
    std::printf("\n== 3. A file removed under Expand All: this thread's CPU of the change taken into the tab "
                "(Tab::apply_folder_changes) ==\n");
    std::printf("machine before: %s\n", folvin::bench::machine_load().c_str());
    const RemovalFigures small = removal_costs(g_root / "tree-1k", 8, 124);
    const RemovalFigures big = removal_costs(g_root / "tree-48k", 400, 120);
    for (const RemovalFigures* f : {&small, &big}) {
        std::printf("  %6zu rows: median %.4f ms, p99 %.4f ms (%zu removals)\n", f->rows, quantile(f->total_ms, 0.5),
                    quantile(f->total_ms, 0.99), f->total_ms.size());
        std::printf("          of which the rows and the order after the gone row moving up (memmove, measured "
                    "alone): median %.4f ms; the rest: median %.4f ms\n",
                    quantile(f->tail_ms, 0.5), quantile(f->rest_ms, 0.5));
        std::printf("          the focused file removed: median %.4f ms, p99 %.4f ms (%zu removals)\n",
                    quantile(f->focused_ms, 0.5), quantile(f->focused_ms, 0.99), f->focused_ms.size());
    }
    std::printf("  ratio %zu rows / %zu rows (medians): %.2f [goal: flat, the cost of the change]\n", big.rows,
                small.rows, quantile(big.total_ms, 0.5) / std::max(1e-6, quantile(small.total_ms, 0.5)));
    std::printf("  ratio without the moving up (medians of the rest): %.2f\n",
                quantile(big.rest_ms, 0.5) / std::max(1e-6, quantile(small.rest_ms, 0.5)));
    std::printf("machine after: %s\n", folvin::bench::machine_load().c_str());
}

// ---- 4. New files in a big shown folder ----

// Makes `count` empty files <prefix><n>.txt in `dir`, as fast as the system allows.
void make_files(const fs::path& dir, const std::string& prefix, std::size_t count) {
    const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = prefix + std::to_string(100000 + i) + ".txt";
        const int fd = ::openat(d, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
    }
    ::close(d);
}

// The turns a change causes, recorded from its start until every row it makes is in and the loop is
// quiet again (400 ms without a wake, nothing parked): this thread's CPU in all of them, in the
// greatest, and the wall time until the last row was in.
struct TurnsFigures {
    double total_ms = 0, worst_ms = 0, wall_ms = 0;
    // The process's other threads from the change until they are quiet again (250 ms in which they took
    // less than 5 ms of CPU), and the wall time until then.
    double process_ms = 0, quiet_wall_ms = 0;
    bool complete = false;
};

// The CPU of every thread of this process but this one, milliseconds.
double others_cpu_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6 - thread_cpu_ms();
}

TurnsFigures turns_of(Rig& r, std::size_t rows_after, const std::function<void()>& change) {
    r.settle();
    r.seen_wakes = r.wakes->load();
    r.turn_ms.clear();
    const auto t0 = Clock::now();
    const double p0 = others_cpu_ms();
    std::thread writer(change);
    TurnsFigures f;
    f.complete = r.run_until([&] { return r.tab().rows.size() == rows_after; }, 120s, true);
    f.wall_ms = folvin::bench::ms_since(t0);
    writer.join();
    for (;;) {
        const int w = r.wakes->load();
        const auto end = Clock::now() + 400ms;
        r.run_until([&] { return Clock::now() >= end; }, 2s, true);
        if (r.wakes->load() == w && !r.ui->anything_parked()) break;
    }
    for (double t : r.turn_ms) {
        f.total_ms += t;
        f.worst_ms = std::max(f.worst_ms, t);
    }
    f.complete = f.complete && r.tab().rows.size() == rows_after;
    // The pool's work the change started (the folders' counts among it), turning the loop meanwhile,
    // for two minutes at most.
    const auto limit = Clock::now() + 120s;
    for (double last = others_cpu_ms(); Clock::now() < limit;) {
        const auto end = Clock::now() + 250ms;
        r.run_until([&] { return Clock::now() >= end; }, 2s, false);
        const double now = others_cpu_ms();
        if (now - last < 5) break;
        last = now;
    }
    f.process_ms = others_cpu_ms() - p0;
    f.quiet_wall_ms = folvin::bench::ms_since(t0);
    return f;
}

void grow_section(const fs::path& root, const std::string& sizes) {
    constexpr std::size_t kBurst = 5'000;
    std::printf("\n== 4. New files in a shown folder, shown flat (navigated into) and opened by its arrow: the first "
                "file made, then a burst of %zu files made by another thread as fast as it can; this thread's CPU "
                "(UI thread) for every turn they cause, drawing not included ==\n",
                kBurst);
    std::printf("machine before: %s\n", folvin::bench::machine_load().c_str());
    struct Figures {
        std::vector<double> first_total, first_worst, burst_total, burst_worst, burst_wall, burst_process, burst_quiet;
        int incomplete = 0;
    };
    std::vector<std::size_t> counts{1'000};
    if (sizes.find("100k") != std::string::npos) counts.push_back(100'000);
    if (sizes.find("1m") != std::string::npos) counts.push_back(1'000'000);
    std::map<std::pair<std::size_t, bool>, Figures> all;
    for (std::size_t n : counts) {
        const fs::path box = root / ("files-" + std::to_string(n)) / "box";
        make_flat(box, n);
        for (const bool arrow : {false, true}) {
            Figures& fig = all[{n, arrow}];
            for (int round = 0; round < g_rounds; ++round) {
                {
                    Rig r(arrow ? box.parent_path() : box);
                    const auto* monitor = r.ui->folder_monitor.get();
                    const std::uint64_t scans = monitor ? monitor->scans() : 0;
                    r.turn();  // the follow step starts watching the shown folder
                    if (arrow) {
                        folvin::panes::toggle_folder_expanded(r.ui->panes, r.ui->panes.focused_leaf_id, box, r.text,
                                                              r.ui->job_links());
                        const std::string key = folvin::panes::path_key(box);
                        r.run_until([&] { return r.tab().listed.contains(key) && !r.ui->anything_parked(); }, 600s,
                                    false);
                    }
                    // A folder of many entries has its watch started on the events thread, which then compares
                    // it with its rows: the folder is shown as a person has it once that is done.
                    if (monitor && n >= 100'000)
                        r.run_until([&] { return monitor->scans() > scans; }, 120s, false);
                    r.settle();
                    const std::size_t rows = r.tab().rows.size();
                    const TurnsFigures first = turns_of(r, rows + 1, [&] { make_files(box, "first-", 1); });
                    const TurnsFigures burst = turns_of(r, rows + 1 + kBurst, [&] { make_files(box, "burst-", kBurst); });
                    if (!first.complete || !burst.complete) {
                        ++fig.incomplete;
                        std::printf("  %zu files, %s: %zu rows after, %zu wanted\n", n, arrow ? "arrow" : "flat",
                                    r.tab().rows.size(), rows + 1 + kBurst);
                    }
                    fig.first_total.push_back(first.total_ms);
                    fig.first_worst.push_back(first.worst_ms);
                    fig.burst_total.push_back(burst.total_ms);
                    fig.burst_worst.push_back(burst.worst_ms);
                    fig.burst_wall.push_back(burst.wall_ms);
                    fig.burst_process.push_back(burst.process_ms);
                    fig.burst_quiet.push_back(burst.quiet_wall_ms);
                }
                // The folder as it was, for the next round (nothing shows it now).
                for (const auto& e : fs::directory_iterator(box)) {
                    const std::string name = e.path().filename().native();
                    if (name.starts_with("first-") || name.starts_with("burst-")) fs::remove(e.path());
                }
            }
        }
    }
    using folvin::bench::median;
    for (const bool arrow : {false, true}) {
        const Figures& floor = all[{1'000, arrow}];
        std::printf("%s:\n", arrow ? "opened by its arrow" : "shown flat");
        for (std::size_t n : counts) {
            const Figures& f = all[{n, arrow}];
            std::printf("  %9zu files: the first file made: UI-thread CPU median %.3f ms (all its turns), greatest "
                        "%.3f ms [goal <= 4 ms]; ratio to the floor (a folder of 1,000 files) %.2f\n",
                        n, median(f.first_total), quantile(f.first_total, 1),
                        median(f.first_total) / std::max(1e-3, median(floor.first_total)));
            std::printf("  %9s        %zu files made at once: the greatest UI turn median %.3f ms, greatest %.3f ms "
                        "[goal <= 8 ms]; UI-thread CPU in all median %.1f ms, ratio to the floor %.2f; wall until "
                        "the last row is in median %.0f ms (%d of %zu rounds incomplete)\n",
                        "", kBurst, median(f.burst_worst), quantile(f.burst_worst, 1), median(f.burst_total),
                        median(f.burst_total) / std::max(1e-3, median(floor.burst_total)), median(f.burst_wall),
                        f.incomplete, f.first_total.size());
            std::printf("  %9s        the process's other threads from the burst until they are quiet: CPU median %.0f "
                        "ms, ratio to the floor %.2f; wall until quiet median %.0f ms\n",
                        "", median(f.burst_process), median(f.burst_process) / std::max(1e-3, median(floor.burst_process)),
                        median(f.burst_quiet));
        }
    }
    std::printf("machine after: %s\n", folvin::bench::machine_load().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<fs::path> big;
    std::string skip, grow_sizes = "100k,1m", open_sizes = "300k", grouping_words = "folders,mixed";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--big=", 0) == 0) big = a.substr(6);
        if (a.rfind("--rounds=", 0) == 0) g_rounds = std::max(1, std::atoi(a.c_str() + 9));
        if (a.rfind("--skip=", 0) == 0) skip = a.substr(7);
        if (a.rfind("--grow=", 0) == 0) grow_sizes = a.substr(7);
        if (a.rfind("--open=", 0) == 0) open_sizes = a.substr(7);
        if (a.rfind("--grouping=", 0) == 0) grouping_words = a.substr(11);
    }
    const char* tmp = std::getenv("TMPDIR");
    g_root = fs::path(tmp && *tmp ? tmp : "/tmp") / "folvin-tree-bench";
    fs::create_directories(g_root);
    if (skip.find("open") == std::string::npos) {
        std::vector<fs::path> folders;
        if (open_sizes.find("300k") != std::string::npos) {
            folders.push_back(big.value_or(g_root / "open" / "big"));
            if (!big) make_flat(folders.back(), 300'000);
        }
        if (open_sizes.find("1m") != std::string::npos) {
            // The folder section 4 grows, as it is between its runs.
            folders.push_back(g_root / "grow" / "files-1000000" / "box");
            make_flat(folders.back(), 1'000'000);
        }
        std::vector<folvin::panes::Grouping> groupings;
        if (grouping_words.find("folders") != std::string::npos) groupings.push_back(folvin::panes::Grouping::folders_first);
        if (grouping_words.find("mixed") != std::string::npos) groupings.push_back(folvin::panes::Grouping::mixed);
        open_section(folders, groupings);
    }
    if (skip.find("change") == std::string::npos) change_section(g_root / "change");
    if (skip.find("remove") == std::string::npos) remove_section();
    if (skip.find("grow") == std::string::npos) grow_section(g_root / "grow", grow_sizes);
    return 0;
}
