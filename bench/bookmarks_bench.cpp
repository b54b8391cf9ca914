// A config.ini with 20,000 bookmarks: what they add to the start-up and to every frame (wall time).
//
// In the process: reading and applying config.ini, then building the sidebar (one row per bookmark,
// shaped when it comes into view), with 20,000 bookmarks against the same file without them; the
// part the UI thread still does when the rows were made on the settings thread; and the question the
// navigation bar asks every frame (is this folder bookmarked?). Beside them the honest floor: the
// labels of 20,000 rows shaped alone, which the sidebar cannot do without, and a bare hash-set
// insert of the 20,000 paths. With an X server (run under xvfb-run -a) it also starts the real
// program with --bench-startup on both files and prints the time to its first presented frame.
//
//   bookmarks_bench [path/to/folvin]
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/folders.h"
#include "render/text.h"
#include "settings/config.h"
#include "settings/settings_values.h"
#include "sidebar/sidebar_model.h"
#include "bench_stats.h"
#include "program_run.h"


namespace {

namespace fs = std::filesystem;
using namespace folvin;
using bench::Clock;
using bench::median;
using bench::median_ms;

constexpr int kBookmarks = 20'000;
constexpr int kRuns = 7;

std::string bookmark_path(int i) { return "/srv/projects/client-" + std::to_string(i / 100) + "/job-" + std::to_string(i); }

std::string config_text(int bookmarks) {
    std::string text = "schema = 1\nagreement_accepted = 1\nshow_hidden = false\n";
    for (int i = 0; i < bookmarks; ++i) text += "bookmark = " + bookmark_path(i) + "\n";
    // A few duplicates, written differently, that the reader drops.
    for (int i = 0; i < bookmarks / 100; ++i) text += "bookmark = " + bookmark_path(i) + "/\n";
    return text;
}

// Reads and applies config.ini, then builds the sidebar, as the start-up does.
double start_work_ms(const std::string& text, const ui::TextShaper& shaper) {
    return median_ms(kRuns, [&] {
        settings::restore_default_settings();
        settings::apply_parsed_config(settings::ParsedConfig::parse(text));
        sidebar::Sidebar sb = sidebar::build_sidebar(shaper, sidebar::StorageSource{});
        if (sb.sections.empty()) std::abort();
    });
}

// Time to the first presented frame of the real program (its own start-up report), in ms.
std::optional<double> first_frame_ms(const fs::path& program, const fs::path& root) {
    const fs::path out = root / "startup.json";
    fs::remove(out);
    fs::remove(root / "config/folvin/session.ini");
    const pid_t pid = bench::spawn_program(
        program, {"--bench-startup", "--bench-out=" + out.string(), (root / "home").string()}, root);
    if (pid <= 0) return std::nullopt;
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::ifstream in(out);
    auto j = nlohmann::json::parse(in, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    for (const auto& s : j["steps"])
        if (s["label"] == "first frame presented") return s["t_ms"].get<double>();
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    render::FontSystem fonts;
    const ui::TextShaper shaper(fonts);
    const std::string with = config_text(kBookmarks), without = config_text(0);

    start_work_ms(with, shaper);  // warm the font caches
    const double none = start_work_ms(without, shaper);
    const double full = start_work_ms(with, shaper);
    std::size_t rows = 0;
    {
        settings::apply_parsed_config(settings::ParsedConfig::parse(with));
        rows = settings::bookmark_paths().size();
    }

    // The steps one by one.
    const double parse_ms = median_ms(kRuns, [&] {
        if (settings::ParsedConfig::parse(with).bookmarks.empty()) std::abort();
    });
    const settings::ParsedConfig parsed = settings::ParsedConfig::parse(with);
    const double apply_ms = median_ms(kRuns, [&] {
        settings::restore_default_settings();
        settings::apply_parsed_config(parsed);
    });
    const double sidebar_ms = median_ms(kRuns, [&] {
        sidebar::Sidebar sb = sidebar::build_sidebar(shaper, sidebar::StorageSource{});
        if (sb.sections.empty()) std::abort();
    });

    // The program reads config.ini on a thread of its own while the window is made; the UI thread
    // then applies what was read and builds the sidebar from the rows made there.
    const double ahead_ms = median_ms(kRuns, [&] {
        settings::ParsedConfig c = settings::ParsedConfig::parse(with);
        c.bookmarks = settings::unique_bookmarks(std::move(c.bookmarks));
        c.bookmarks_unique = true;
        if (sidebar::make_bookmark_rows(c.bookmarks).items.empty()) std::abort();
    });
    const double ui_thread_ms = [&] {
        std::vector<double> samples;
        for (int i = 0; i < kRuns; ++i) {
            settings::ParsedConfig c = settings::ParsedConfig::parse(with);
            c.bookmarks = settings::unique_bookmarks(std::move(c.bookmarks));
            c.bookmarks_unique = true;
            sidebar::BookmarkRows rows = sidebar::make_bookmark_rows(c.bookmarks);
            settings::restore_default_settings();
            const auto t = Clock::now();
            settings::apply_parsed_config(std::move(c));
            sidebar::Sidebar sb = sidebar::build_sidebar(shaper, sidebar::StorageSource{}, std::move(rows));
            samples.push_back(bench::ms_since(t));
            if (sb.sections.empty()) std::abort();
        }
        return median(samples);
    }();
    const double ui_thread_none = median_ms(kRuns, [&] {
        settings::restore_default_settings();
        settings::apply_parsed_config(settings::ParsedConfig::parse(without));
        sidebar::Sidebar sb = sidebar::build_sidebar(shaper, sidebar::StorageSource{}, sidebar::BookmarkRows{});
        if (sb.sections.empty()) std::abort();
    });
    settings::apply_parsed_config(parsed);

    // The floor: the labels alone, and a bare hash set of the paths.
    std::vector<std::string> names;
    for (int i = 0; i < kBookmarks; ++i) names.push_back("job-" + std::to_string(i));
    const double labels = median_ms(kRuns, [&] {
        std::size_t w = 0;
        for (const auto& n : names) w += shaper(n).text.size();
        if (w == 0) std::abort();
    });
    const double set = median_ms(kRuns, [&] {
        std::unordered_set<std::string> s;
        s.reserve(kBookmarks);
        for (int i = 0; i < kBookmarks; ++i) s.insert(bookmark_path(i));
        if (s.size() != kBookmarks) std::abort();
    });

    // The first frame with the sidebar shown makes the rows in view ready (labels, icons).
    const double view_only_ms = [&] {
        std::vector<double> samples;
        for (int i = 0; i < kRuns; ++i) {
            sidebar::Sidebar sb = sidebar::build_sidebar(shaper, sidebar::StorageSource{});
            sb.open = 1;
            const auto t = Clock::now();
            if (!sidebar::prepare_rows_in_view(sb, shaper, 640)) std::abort();
            samples.push_back(bench::ms_since(t));
        }
        return median(samples);
    }();

    // Every frame asks whether the focused folder is bookmarked.
    settings::apply_parsed_config(settings::ParsedConfig::parse(with));
    sidebar::Sidebar sb = sidebar::build_sidebar(shaper, sidebar::StorageSource{});
    const fs::path asked = "/home/user/Documents";
    std::vector<double> per_frame;
    for (int i = 0; i < 1000; ++i) {
        const auto t = Clock::now();
        if (sidebar::is_bookmarked(sb, asked)) std::abort();
        per_frame.push_back(bench::ms_since(t));
    }

    std::printf("%d bookmarks in config.ini (%zu rows after dropping %d duplicates), wall time, median of %d runs, "
                "%u cores:\n",
                kBookmarks, rows, kBookmarks / 100, kRuns, std::thread::hardware_concurrency());
    std::printf("  read + apply config.ini + build the sidebar: %8.2f ms  (without bookmarks %.2f ms)\n", full, none);
    std::printf("  added by the bookmarks:                      %8.2f ms\n", full - none);
    std::printf("    of which: read config.ini %.2f ms, apply it (de-duplicate) %.2f ms, build the sidebar %.2f ms\n",
                parse_ms, apply_ms, sidebar_ms);
    std::printf("  read ahead on the settings thread (read, de-duplicate, make the rows): %.2f ms\n", ahead_ms);
    std::printf("  on the UI thread with the rows made ahead: apply + build the sidebar %.2f ms (without bookmarks "
                "%.2f ms): added %.2f ms\n",
                ui_thread_ms, ui_thread_none, ui_thread_ms - ui_thread_none);
    std::printf("  first frame with the sidebar shown, rows in view made ready: %.2f ms\n", view_only_ms);
    std::printf("  floor: 20,000 labels shaped alone:           %8.2f ms  ratio added/floor %.2f\n", labels,
                (full - none) / labels);
    std::printf("  floor: bare hash set of 20,000 paths:        %8.2f ms\n", set);
    std::printf("  is the focused folder bookmarked? per frame: %8.4f ms (median of 1000)\n", median(per_frame));

    if (!std::getenv("DISPLAY")) {
        std::printf("real program: skipped, it needs an X server (run under xvfb-run -a)\n");
        return 0;
    }
    const fs::path program =
        argc > 1 ? fs::path(argv[1]) : fs::canonical("/proc/self/exe").parent_path().parent_path() / "folvin";
    const fs::path root = platform::temp_dir() / "folvin-bookmarks-bench";
    for (const char* d : {"home", "config/folvin", "data", "cache"}) fs::create_directories(root / d);
    std::vector<double> ff_none, ff_full;
    for (int i = 0; i < kRuns; ++i) {
        for (bool full_file : {false, true}) {
            std::ofstream(root / "config/folvin/config.ini", std::ios::trunc) << (full_file ? with : without);
            if (auto ms = first_frame_ms(program, root)) (full_file ? ff_full : ff_none).push_back(*ms);
        }
    }
    if (ff_none.empty() || ff_full.empty()) {
        std::printf("real program: no start-up report\n");
        return 0;
    }
    const double a = median(ff_none), b = median(ff_full);
    std::printf("real program, first frame presented (wall): %.1f ms with %d bookmarks, %.1f ms without; ratio %.2f\n", b,
                kBookmarks, a, b / a);
    return 0;
}
