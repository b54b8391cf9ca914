// The sidebar's file search over a home-like tree of about 200,000 entries with three tabs open
// (the home folder, home/Projects and home/Pictures): from the moment the 200-ms debounce ends
// (start_file_search) to the first results drawn (taken over by the 16-ms flush, labels shaped,
// the sidebar collected into a frame), and to the end of the search. Beside it the honest floor:
// the bare search job over the same roots with nobody reading, and a bare directory walk.
//
// The tree is built once under $FOLVIN_BENCH_DIR (default: the temporary folder) and kept.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "files/search.h"
#include "files/tags.h"
#include "platform/folders.h"
#include "render/text.h"
#include "settings/theme.h"
#include "sidebar/sidebar_draw.h"
#include "sidebar/sidebar_search.h"
#include "ui/frame_builder.h"
#include "bench_stats.h"

namespace {

namespace fs = std::filesystem;
using namespace folvin;
using bench::Clock;
using bench::median;

constexpr int RUNS = 7;
constexpr int FANOUT = 5;
constexpr int DEPTH = 4;
constexpr int FILES_PER_FOLDER = 31;
constexpr const char* QUERY = "invoice2023";

const char* const kTop[] = {"Documents", "Downloads", "Pictures", "Music", "Videos", "Projects", "Desktop", "Archive"};
const char* const kWords[] = {"notes", "photo", "track", "draft", "budget", "scan", "backup", "report",
                              "meeting", "trip", "thesis", "design", "build", "sample", "letter", "summary"};
const char* const kExt[] = {".txt", ".jpg", ".mp3", ".pdf", ".png", ".cpp", ".md", ".zip"};

std::size_t g_entries = 0;
std::size_t g_matches = 0;

void touch(const fs::path& p) {
    const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
}

void fill(const fs::path& dir, int depth, unsigned& seed) {
    fs::create_directory(dir);
    ++g_entries;
    for (int i = 0; i < FILES_PER_FOLDER; ++i) {
        seed = seed * 1103515245u + 12345u;
        std::string name = std::string(kWords[(seed >> 8) % 16]) + "_" + kWords[(seed >> 16) % 16] + "_" +
                           std::to_string(i) + kExt[(seed >> 4) % 8];
        // About one file in 650 is an invoice: some 300 matches in the whole tree.
        if ((seed >> 3) % 650 == 0) {
            name = "invoice2023_" + std::to_string(g_matches++) + ".pdf";
        }
        touch(dir / name);
        ++g_entries;
    }
    if (depth == DEPTH) return;
    for (int k = 0; k < FANOUT; ++k) fill(dir / (std::string(kWords[(k * 5 + depth) % 16]) + "_" + std::to_string(k)), depth + 1, seed);
}

fs::path build_tree() {
    const char* env = std::getenv("FOLVIN_BENCH_DIR");
    const fs::path base = (env ? fs::path(env) : platform::temp_dir()) / "folvin-sidebar-search-bench";
    const fs::path home = base / "home";
    if (fs::exists(base / "done")) return home;
    fs::remove_all(base);
    fs::create_directories(home);
    unsigned seed = 17;
    for (const char* t : kTop) fill(home / t, 0, seed);
    touch(base / "done");
    std::printf("built %zu entries (%zu matching) under %s\n", g_entries, g_matches, home.c_str());
    return home;
}

std::size_t bare_walk(const fs::path& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return 0;
    std::size_t n = 0;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        ++n;
        if (e->d_type == DT_DIR) n += bare_walk(dir / e->d_name);
    }
    ::closedir(d);
    return n;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main() {
    const fs::path home = build_tree();
    const std::vector<fs::path> tabs = {home, home / "Projects", home / "Pictures"};
    files::TAG_STORE.write(files::TagStore{});

    render::FontSystem fonts;
    const ui::TextShaper shaper(fonts);
    sidebar::Sidebar sb = sidebar::build_sidebar(shaper, sidebar::StorageSource{});
    sb.expanded = true;
    sb.open = 1;
    sidebar::SidebarDrawArgs draw;
    draw.theme = &settings::current_theme_colors();
    draw.window_height = 900;

    std::vector<double> first, end, floor_job, floor_walk;
    std::size_t shown = 0, entries_walked = 0;
    for (int run = 0; run < RUNS; ++run) {
        sidebar::clear_search(sb, shaper);
        sb.search.focused = true;
        sidebar::search_insert_text(sb, QUERY, shaper, 0);
        files::Receiver<files::SearchMessage> rx;
        const auto t0 = Clock::now();
        auto start = sidebar::start_file_search(sb, tabs, rx.sender(), [] {});
        if (!start) return 1;
        files::spawn_file_search(std::move(start->job));
        std::optional<Clock::duration> t_first;
        auto last_flush = t0 - std::chrono::seconds(1);
        while (true) {
            if (auto m = rx.recv_for(std::chrono::milliseconds(2))) {
                sidebar::park_search_message(sb, std::move(*m));
                for (auto& more : rx.drain()) sidebar::park_search_message(sb, std::move(more));
            }
            const auto now = Clock::now();
            if (sb.search.pending_changed && now - last_flush >= std::chrono::milliseconds(16)) {
                sidebar::flush_search_results(sb, shaper);
                ui::FrameBuilder b = ui::FrameBuilder::make(300, 900);
                sidebar::draw_sidebar(b, sb, draw);
                last_flush = Clock::now();
                if (!t_first && !sb.search.hits.empty()) t_first = last_flush - t0;
            }
            if (sb.search.ended && !sb.search.pending_changed) break;
        }
        const auto t_end = Clock::now() - t0;
        if (run == 0) continue;  // the first run warms the page cache
        first.push_back(t_first ? ms(*t_first) : -1);
        end.push_back(ms(t_end));
        shown = sb.search.hits.size();

        // Floor 1: the same job with nobody reading its channel.
        files::Receiver<files::SearchMessage> sink;
        auto plan = files::plan_file_search(QUERY, tabs);
        auto job = files::search_job_from_plan(std::move(*plan), sink.sender(), [] {}, files::make_cancel_flag(), 1);
        const auto j0 = Clock::now();
        files::file_search_job(job);
        floor_job.push_back(ms(Clock::now() - j0));
        // Floor 2: readdir of the same roots, no stat, no matching.
        const auto w0 = Clock::now();
        entries_walked = 0;
        for (const fs::path& r : tabs) entries_walked += bare_walk(r);
        floor_walk.push_back(ms(Clock::now() - w0));
    }
    const double f = median(first), e = median(end), j = median(floor_job), w = median(floor_walk);
    std::printf("sidebar search \"%s\", 3 tabs, %zu entries walked, %zu results shown (median wall time of %d warm "
                "runs)\n",
                QUERY, entries_walked, shown, RUNS - 1);
    std::printf("  first results drawn after the debounce: %8.1f ms   (goal <= 100 ms, aim 50 ms)\n", f);
    std::printf("  end of the search, last results drawn:  %8.1f ms\n", e);
    std::printf("  floor: bare search job alone:           %8.1f ms   ratio end/floor %.2f\n", j, e / j);
    std::printf("  floor: bare readdir walk (no matching): %8.1f ms   ratio end/walk %.2f\n", w, e / w);
    return 0;
}
