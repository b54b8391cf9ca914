// Folder statistics and expanded mode on a tree of 200,000 files in 2,000 folders (40 folders of 49
// subfolders each, 100 files per folder), built in a temporary folder and removed at the end.
//
// 1. walk_dir_stats of the whole tree against `du -s --apparent-size` on the same tree, both warm
//    (median wall time of 5 runs each); prints the ratio (goal ≤ 1).
// 2. Expanded mode of the tree through the real flush: every listing is ingested 256 rows per
//    flush and merged into the sorted order; prints the UI-thread flush steps, this thread's CPU time
//    (CLOCK_THREAD_CPUTIME_ID, goal ≤ 8 ms) and wall time (which a loaded machine stretches).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/glue/flush.h"
#include "app/lifecycle/bench.h"
#include "app/ui_state.h"
#include "files/folder_stats.h"
#include "panes/tab_jobs.h"
#include "settings/settings_values.h"
#include "bench_stats.h"

namespace {

using namespace folvin;
namespace fs = std::filesystem;
using bench::Clock;
using bench::median;

constexpr int kTop = 40, kSub = 49, kFilesPerFolder = 100;

void make_files(const fs::path& folder, int salt) {
    fs::create_directories(folder);
    for (int i = 0; i < kFilesPerFolder; ++i) {
        const fs::path p = folder / ("file-" + std::to_string(i) + ".dat");
        const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::perror("create");
            std::exit(1);
        }
        if (::ftruncate(fd, (i * 37 + salt) % 9000) != 0) std::perror("ftruncate");
        ::close(fd);
    }
}

fs::path build_tree() {
    const fs::path root = fs::temp_directory_path() / ("folvin-stats-bench-" + std::to_string(::getpid()));
    fs::remove_all(root);
    int salt = 0;
    for (int t = 0; t < kTop; ++t) {
        const fs::path top = root / ("top-" + std::to_string(t));
        make_files(top, salt++);
        for (int s = 0; s < kSub; ++s) make_files(top / ("sub-" + std::to_string(s)), salt++);
    }
    return root;
}

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double time_du(const fs::path& root) {
    const std::string cmd = "du -s --apparent-size '" + root.string() + "' > /dev/null";
    const auto t0 = Clock::now();
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "du failed\n");
    return seconds_since(t0);
}

files::FolderStats last_stats;
double time_walk(const fs::path& root) {
    const auto t0 = Clock::now();
    last_stats = files::walk_dir_stats(root, files::make_cancel_flag(), [](const files::FolderStats&) {});
    return seconds_since(t0);
}

void bench_statistics(const fs::path& root) {
    time_du(root);  // warm the caches
    time_walk(root);
    std::vector<double> du, walk;
    for (int i = 0; i < 5; ++i) {
        du.push_back(time_du(root));
        walk.push_back(time_walk(root));
    }
    const double d = median(du), w = median(walk);
    std::printf("folder statistics of %d folders, %d files:\n", kTop * (1 + kSub), kTop * (1 + kSub) * kFilesPerFolder);
    std::printf("  counted: %llu folders, %llu files, %llu bytes\n", static_cast<unsigned long long>(last_stats.folders),
                static_cast<unsigned long long>(last_stats.files), static_cast<unsigned long long>(last_stats.bytes));
    std::printf("  du -s --apparent-size: %8.1f ms wall (the floor)\n", d * 1000);
    std::printf("  walk_dir_stats:        %8.1f ms wall\n", w * 1000);
    std::printf("  ratio walk / du: %.2f (goal <= 1)\n", w / d);
}

void bench_expanded_mode(const fs::path& root) {
    const ui::TextShaper text([](std::string_view s) {
        render::TextLabel l;
        l.text = std::string(s);
        l.width = 7.0f * static_cast<float>(s.size());
        return l;
    });
    panes::PaneTree tree = panes::PaneTree::make(panes::Tab::open(text, root), 1000);
    std::unique_ptr<app::UiState> ui = app::UiState::make(text, std::move(tree), 1000, [] {});
    std::optional<app::Instant> last, deadline;
    const auto t0 = Clock::now();
    panes::toggle_focused_expanded(ui->panes, text, ui->job_links());
    double longest = 0;
    std::vector<double> walls, cpus;
    std::size_t flushes = 0;
    const panes::Tab& tab = ui->panes.focused_tab();
    // Until every listing started has been ingested (past 49,999 entries no more are started).
    while (!tab.pending_listings.empty() || !tab.expansion_queue.empty() || ui->anything_parked()) {
        // What the wake handler does: park the listings that arrived.
        if (auto m = ui->children_chan.rx.recv_for(std::chrono::milliseconds(50))) ui->parked_children.push_back(std::move(*m));
        for (auto& m : ui->children_chan.rx.drain()) ui->parked_children.push_back(std::move(m));
        ui->parked_dir_stats.clear();
        // One flush, as the loop runs it when its 16-ms deadline comes (the spacing itself is skipped).
        last.reset();
        const auto s0 = Clock::now();
        const double c0 = app::thread_cpu_ms();
        app::flush_ui(*ui, app::FlushTiming{last, deadline, [] { return Clock::now(); }}, Clock::now(), text);
        const double cpu = app::thread_cpu_ms() - c0;
        const double took = seconds_since(s0);
        if (std::getenv("FOLVIN_BENCH_TRACE") && cpu > 4)
            std::fprintf(stderr, "flush %zu: %.2f ms CPU, %.2f ms wall, entries %zu, order %zu\n", flushes, cpu,
                         took * 1000, tab.entries.size(), tab.tree_order.size());
        longest = std::max(longest, took);
        walls.push_back(took * 1000);
        cpus.push_back(cpu);
        ++flushes;
        if (seconds_since(t0) > 300) {
            std::fprintf(stderr, "expanded mode did not finish\n");
            break;
        }
    }
    std::printf("expanded mode of the tree:\n");
    std::printf("  %zu entries shown after %zu flushes in %.1f s wall (truncated: %s)\n", tab.rows.size(), flushes,
                seconds_since(t0), tab.truncated ? "yes" : "no");
    std::printf("  UI-thread flush steps, this thread's CPU: median %.2f ms, p99 %.2f ms, longest %.2f ms (goal <= 8); "
                "over 4 ms: %zd of %zu\n",
                bench::quantile(cpus, 0.5), bench::quantile(cpus, 0.99), bench::quantile(cpus, 1),
                std::count_if(cpus.begin(), cpus.end(), [](double c) { return c > 4; }), cpus.size());
    std::printf("  UI-thread flush steps, wall: median %.2f ms, p99 %.2f ms, longest %.2f ms (%s)\n",
                bench::quantile(walls, 0.5), bench::quantile(walls, 0.99), longest * 1000,
                bench::machine_load().c_str());
}

}  // namespace

int main() {
    settings::LANGUAGE = 1;
    const auto t0 = Clock::now();
    const fs::path root = build_tree();
    std::printf("tree built in %.1f s wall\n", seconds_since(t0));
    bench_statistics(root);
    bench_expanded_mode(root);
    fs::remove_all(root);
    return 0;
}
