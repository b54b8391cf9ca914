// A Tab over a real 100,000-entry folder: the time of rebuild_view for sorted tree rows and for a
// filter query one character longer than the last, beside the bare matcher pass over the same
// names; and the memory the loaded Tab holds per entry beyond the name bytes.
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
#include <random>
#include <string>
#include <vector>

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

}  // namespace

int main() {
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
    std::printf("rebuild_view tree rows, by name:       median %.2f ms\n", tree_ms);
    std::printf("rebuild_view tree rows, by size:       median %.2f ms\n", tree_size_ms);
    std::printf("rebuild_view filter \"rep\"->\"repo\":     median %.2f ms (%zu rows)  [goal <= 20 ms]\n", filter_ms,
                filtered);
    std::printf("bare matcher pass, score only (1 thr): median %.2f ms (%zu matched)  ratio %.2f\n", bare_ms, matched,
                filter_ms / bare_ms);
    std::printf("bare matcher pass, with positions:     median %.2f ms  ratio %.2f\n", bare_pos_ms, filter_ms / bare_pos_ms);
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
