// A Tab over a real 100,000-entry folder: the wall time of rebuild_view for sorted tree rows and for a
// filter query one character longer than the last, beside the bare matcher pass over the same
// names; and the memory the loaded Tab holds per entry beyond the name bytes.
//
// With --big=FOLDER (say the 1,000,000-entry folder `listing_bench --keep` leaves), what a person
// waits for in a big tab (wall times): the UI thread's time per key typed into the filter (the request, then
// taking the answer) and the time from the key to the new rows, against the floor of the bare
// matcher over the same names on all cores; the same for a sort by another column and for
// select-all. Keys typed without waiting show that a newer key cancels the older match; they, the
// word asked alone and the filter's own work for it (compute_flat_view called directly) are timed in
// rounds alternating with the floor, and their medians printed. --profile runs only the filter's own
// work, --rounds times, for a profiler.
//
//   panes_bench [--big=FOLDER [--rounds=7] [--profile]]
//
// Memory is counted by the global allocation functions of this program (each live block with its
// usable size plus an 8-byte header), so the figure covers every container and string the Tab owns.
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <string_view>
#include <thread>

#include "files/fuzzy.h"
#include "files/listing.h"
#include "panes/tab.h"
#include "bench_stats.h"

namespace {

std::atomic<std::int64_t> g_live_bytes{0};

void* counted_alloc(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    g_live_bytes.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p) + 8), std::memory_order_relaxed);
    return p;
}

void counted_free(void* p) noexcept {
    if (!p) return;
    g_live_bytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p) + 8), std::memory_order_relaxed);
    std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace {

namespace fs = std::filesystem;
using folvin::bench::Clock;
using folvin::bench::median;
using folvin::bench::ms_since;

constexpr std::size_t ENTRY_COUNT = 100'000;
constexpr int RUNS = 21;

// Names of a busy download folder: a stem of two words, a running number and an extension.
std::vector<std::string> make_names() {
    static const char* stems[] = {"report", "final", "IMG", "draft", "src", "main", "notes", "budget", "photo",
                                  "backup", "invoice", "readme", "config", "test", "Résumé", "项目", "data"};
    static const char* exts[] = {".txt", ".png", ".jpg", ".cpp", ".h", ".md", ".pdf", "", ".tar.gz", ".json"};
    std::mt19937_64 rng(20261214);
    std::vector<std::string> out;
    out.reserve(ENTRY_COUNT);
    for (std::size_t i = 0; i < ENTRY_COUNT; ++i) {
        const auto r = rng();
        out.push_back(std::string(stems[r % 17]) + ((r >> 8) % 2 ? "_" : " ") + stems[(r >> 16) % 17] + "-" +
                      std::to_string(i) + exts[(r >> 24) % 10]);
    }
    return out;
}

template <class F>
double median_ms(F&& f) {
    return folvin::bench::median_ms(RUNS, std::forward<F>(f));
}

// What a person waits for in a big tab; see the head of this file.
void big_folder(const fs::path& folder, int rounds, bool profile) {
    using namespace std::chrono_literals;
    folvin::ui::TextShaper text{[](std::string_view s) {
        folvin::render::TextLabel l;
        l.text = std::string(s);
        return l;
    }};
    const std::string load_before = folvin::bench::machine_load();
    folvin::panes::Tab tab = folvin::panes::Tab::open(text, folder);
    const std::size_t n = tab.entries.size();
    std::printf("\nbig tab: %zu entries in %s, every figure wall time (%u cores; before: %s)\n", n, folder.c_str(),
                std::thread::hardware_concurrency(), load_before.c_str());

    // Waits for the answer of the running job and takes it, turning as the event loop does on a wake
    // (the rows' answer, then a slice of the rows' size and time where a names-first listing left them
    // out); the UI thread's share and the wait.
    struct Landed {
        double take_ms = 0, wait_ms = 0;
        std::size_t slices = 0;   // turns that wrote size and time into rows
        double slice_ms = 0;      // the longest of them
    };
    auto land = [&](Clock::time_point since) {
        Landed l;
        for (;;) {
            const auto a = Clock::now();
            const bool changed = tab.apply_view_jobs(text);
            const double t = ms_since(a);
            if (changed) {
                l.take_ms = t;
                break;
            }
            const auto b = Clock::now();
            if (tab.take_row_metadata()) {
                ++l.slices;
                l.slice_ms = std::max(l.slice_ms, ms_since(b));
                continue;
            }
            std::this_thread::sleep_for(100us);
        }
        l.wait_ms = ms_since(since);
        return l;
    };

    if (profile) {
        // Only the filter's own work for "report", over and over, for a profiler.
        const folvin::panes::FlatViewInputs in = tab.flat_view_inputs("report");
        for (int r = 0; r < rounds; ++r) {
            const auto a = Clock::now();
            const std::size_t rows = folvin::panes::compute_flat_view(in).rows.size();
            std::printf("  compute_flat_view \"report\": %.1f ms (%zu rows)\n", ms_since(a), rows);
        }
        return;
    }

    // The floor: the bare matcher over every name on all cores, counting the matches.
    auto floor_ms = [&](const std::string& q) {
        std::vector<double> t;
        for (int i = 0; i < 5; ++i) {
            const auto a = Clock::now();
            tbb::enumerable_thread_specific<folvin::files::FuzzyMatcher> matchers([&] { return folvin::files::FuzzyMatcher(q); });
            std::atomic<std::size_t> matched{0};
            tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 16384), [&](const auto& r) {
                auto& m = matchers.local();
                std::size_t k = 0;
                for (std::size_t i = r.begin(); i != r.end(); ++i) k += m.score(tab.entries[i].name).has_value();
                matched.fetch_add(k, std::memory_order_relaxed);
            });
            t.push_back(ms_since(a));
        }
        return median(std::move(t));
    };

    // Typing "report" one key at a time, each answer awaited.
    const std::string word = "report";
    std::vector<double> request_ms, take_ms;
    for (std::size_t k = 1; k <= word.size(); ++k) {
        tab.filter_field.text = word.substr(0, k);
        const auto a = Clock::now();
        tab.apply_filter_text(text);
        request_ms.push_back(ms_since(a));
        const Landed l = land(a);
        take_ms.push_back(l.take_ms);
        const double fl = floor_ms(tab.filter_field.text);
        std::printf("  key %zu \"%s\": UI thread %.3f ms to ask + %.3f ms to take the rows; rows after %.1f ms "
                    "(%zu rows); floor (bare matcher, all cores) %.1f ms; ratio %.2f\n",
                    k, tab.filter_field.text.c_str(), request_ms.back(), l.take_ms, l.wait_ms, tab.rows.size(), fl,
                    l.wait_ms / fl);
    }
    std::printf("  UI thread per key: greatest %.3f ms (ask), %.3f ms (take)  [goal <= 8 ms]\n",
                *std::max_element(request_ms.begin(), request_ms.end()),
                *std::max_element(take_ms.begin(), take_ms.end()));

    // The same keys typed without waiting: each cancels the match before it.
    auto clear_filter = [&] {
        tab.filter_field.text.clear();
        tab.apply_filter_text(text);
        (void)land(Clock::now());
    };
    double burst_max = 0, burst_take = 0;
    auto type_without_waiting = [&] {
        clear_filter();
        const auto burst = Clock::now();
        for (std::size_t k = 1; k <= word.size(); ++k) {
            tab.filter_field.text = word.substr(0, k);
            const auto a = Clock::now();
            tab.apply_filter_text(text);
            burst_max = std::max(burst_max, ms_since(a));
        }
        const Landed b = land(burst);
        burst_take = std::max(burst_take, b.take_ms);
        return b.wait_ms;
    };
    // The word asked at once from no filter: the time to its rows.
    auto ask_alone = [&] {
        clear_filter();
        tab.filter_field.text = word;
        const auto a = Clock::now();
        tab.apply_filter_text(text);
        return land(a).wait_ms;
    };
    // The filter's own work for the word, called directly (all cores, no job or wake-up around it).
    const folvin::panes::FlatViewInputs inputs = tab.flat_view_inputs(word);
    std::size_t own_rows = 0;
    auto own_work = [&] {
        const auto a = Clock::now();
        own_rows = folvin::panes::compute_flat_view(inputs).rows.size();
        return ms_since(a);
    };
    // Rounds alternating with the floor, so that the machine's load hits both alike.
    folvin::bench::PairedRatios burst, alone, own;
    for (int r = 0; r < rounds; ++r) {
        burst.add(floor_ms(word), type_without_waiting());
        alone.add(floor_ms(word), ask_alone());
        own.add(floor_ms(word), own_work());
    }
    std::printf("  six keys without waiting: UI thread greatest %.3f ms per key, %.3f ms to take; rows of \"%s\" "
                "(%zu rows) from the first key, %d rounds [goal <= 300 ms]:\n  ",
                burst_max, burst_take, tab.filter_query.c_str(), tab.rows.size(), rounds);
    burst.print("    against the floor", "rows after");
    std::printf("  \"%s\" asked alone, from the key to its rows [goal <= 1.5x the floor]:\n  ", word.c_str());
    alone.print("    against the floor", "rows after");
    std::printf("  \"%s\": the filter's own work (compute_flat_view, %zu rows):\n  ", word.c_str(), own_rows);
    own.print("    against the floor", "own work");

    // Sorting by size and selecting all, without a filter.
    tab.filter_field.text.clear();
    tab.apply_filter_text(text);
    (void)land(Clock::now());
    {
        const auto a = Clock::now();
        tab.toggle_sort(folvin::settings::SortKey::size);
        const double ask = ms_since(a);
        const Landed l = land(a);
        std::printf("  sort by size: UI thread %.3f ms to ask + %.3f ms to take, %zu turns writing rows' size and "
                    "time of at most %.3f ms [goal <= 8 ms]; rows after %.1f ms\n",
                    ask, l.take_ms, l.slices, l.slice_ms, l.wait_ms);
    }
    {
        const auto a = Clock::now();
        tab.select_all_visible(text);
        const double ask = ms_since(a);
        const Landed l = land(a);
        std::printf("  select all: UI thread %.3f ms to ask + %.3f ms to take; selection after %.1f ms (%zu selected)\n",
                    ask, l.take_ms, l.wait_ms, tab.selection.size());
    }
    std::printf("  after: %s\n", folvin::bench::machine_load().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<fs::path> big;
    int rounds = 7;
    bool profile = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a.starts_with("--big=")) big = fs::path(a.substr(6));
        else if (a.starts_with("--rounds=")) rounds = std::max(1, std::atoi(argv[i] + 9));
        else if (a == "--profile") profile = true;
    }
    if (big) {
        big_folder(*big, rounds, profile);
        return 0;
    }
    const fs::path root = fs::temp_directory_path() / ("folvin-panes-bench-" + std::to_string(::getpid()));
    fs::create_directories(root);
    const auto names = make_names();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const fs::path p = root / names[i];
        if (i % 20 == 0) {
            fs::create_directory(p);
        } else {
            const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd >= 0) ::close(fd);
        }
    }

    folvin::ui::TextShaper text{[](std::string_view s) {
        folvin::render::TextLabel l;
        l.text = std::string(s);
        return l;
    }};

    // The listing alone, for the share of the file model's rows.
    double listing_per_entry = 0;
    {
        const std::int64_t b0 = g_live_bytes.load();
        auto listing = folvin::files::list_location(root);
        std::size_t nb = 0;
        for (const auto& e : *listing) nb += e.name.size();
        listing_per_entry = static_cast<double>(g_live_bytes.load() - b0 - static_cast<std::int64_t>(nb)) /
                            static_cast<double>(listing->size());
    }

    const std::int64_t before = g_live_bytes.load();
    folvin::panes::Tab tab = folvin::panes::Tab::open(text, root);
    const std::int64_t held = g_live_bytes.load() - before;
    std::size_t name_bytes = 0;
    for (const auto& e : tab.entries) name_bytes += e.name.size();
    const std::size_t n = tab.entries.size();

    // Tree rows, sorted by name and by size.
    const double tree_ms = median_ms([&] { tab.rebuild_view(); });
    tab.sort_key = folvin::settings::SortKey::size;
    const double tree_size_ms = median_ms([&] { tab.rebuild_view(); });
    tab.sort_key = folvin::settings::SortKey::name;

    // Typing one more character into the filter: "repo" after "rep".
    double filter_ms = 0;
    {
        std::vector<double> t;
        for (int i = 0; i < RUNS; ++i) {
            tab.filter_query = "rep";
            tab.rebuild_view();
            tab.filter_query = "repo";
            const auto a = Clock::now();
            tab.rebuild_view();
            t.push_back(ms_since(a));
        }
        filter_ms = median(std::move(t));
    }
    const std::size_t filtered = tab.rows.size();

    // The bare matcher pass over the same names, on one thread.
    std::size_t matched = 0;
    const double bare_ms = median_ms([&] {
        folvin::files::FuzzyMatcher m("repo");
        matched = 0;
        for (const auto& e : tab.entries)
            if (m.score(e.name)) ++matched;
    });
    std::vector<std::uint32_t> positions;
    const double bare_pos_ms = median_ms([&] {
        folvin::files::FuzzyMatcher m("repo");
        for (const auto& e : tab.entries) {
            positions.clear();
            (void)m.score_with_positions(e.name, positions);
        }
    });

    // What the visible rows add, measured alone.
    tab.filter_query.clear();
    tab.rebuild_view();
    const std::size_t rows_bytes = tab.rows.capacity() * sizeof(folvin::panes::VisibleRow);

    std::printf("panes_bench: %zu entries (%zu folders) in %s\n", n, tab.folder_count, root.c_str());
    std::printf("rebuild_view tree rows, by name:       median %.2f ms wall\n", tree_ms);
    std::printf("rebuild_view tree rows, by size:       median %.2f ms wall\n", tree_size_ms);
    std::printf("rebuild_view filter \"rep\"->\"repo\":     median %.2f ms wall (%zu rows)  [goal <= 20 ms]\n", filter_ms,
                filtered);
    std::printf("bare matcher pass, score only (1 thr): median %.2f ms wall (%zu matched)  ratio %.2f\n", bare_ms, matched,
                filter_ms / bare_ms);
    std::printf("bare matcher pass, with positions:     median %.2f ms wall  ratio %.2f\n", bare_pos_ms, filter_ms / bare_pos_ms);
    const double per_entry = static_cast<double>(held - static_cast<std::int64_t>(name_bytes)) / static_cast<double>(n);
    std::printf("memory of the loaded tab: %.1f bytes/entry beyond %zu name bytes (%.1f per entry)  [goal <= 250]\n",
                per_entry, name_bytes, static_cast<double>(name_bytes) / static_cast<double>(n));
    std::printf("  of which the listing's rows: %.1f bytes/entry (FileEntry record %zu, its strings and path);"
                " the tab's own: %.1f bytes/entry (sort keys, visible rows of %zu bytes, child indices, icon keys)\n",
                listing_per_entry, sizeof(folvin::files::FileEntry), per_entry - listing_per_entry,
                sizeof(folvin::panes::VisibleRow));
    (void)rows_bytes;

    fs::remove_all(root);
    return 0;
}
