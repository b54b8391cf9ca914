// The UI thread's work per frame in the icon grid, the details list and the column view:
// - the icon grid of a folder of made-up JPEG names scrolled 40 px a frame (turning back at the ends) at
//   each of the four icon sizes, and the details list the same way, for 1,000 and for 100,000 items:
//   the frame's upkeep (tab strips, shaped names near the view, thumbnail and large-icon requests of
//   the tiles in view, started on the decode pool, which fails them as the files do not exist) and the
//   collection of the display list, its lists kept from frame to frame as the program keeps them. What
//   is off screen must cost nothing: prints the UI thread's CPU time per frame (its own clock, so that
//   other work of the machine does not count in it), p50 and p99, against the 4-ms goal and the ratio
//   100,000 / 1,000 (the 1,000-item folder is the floor); beside them the page faults per frame
//   (the thread's minor faults) and the heap grow/shrink calls per frame: the brk, mmap/mremap and
//   munmap calls of the UI thread, counted by the kernel (see heap_calls.h) in a second run of the same
//   cases in a process of its own, as the counting slows those calls. Then the small and medium sizes
//   again with every item cut (Ctrl+A, Ctrl+X), whose fading is asked of each item drawn;
// - a column of 100,000 entries arriving while the column view is shown: the flushes that merge it
//   in slices plus the frame, each timed (UI-thread CPU); prints the longest frame against the 8-ms
//   goal and against the floor, a frame of the same view with nothing arriving;
// - the icon grid of 5,000 real JPEGs (hard links to one 12-megapixel photo in a temporary folder)
//   scrolled at 60 frames a second while their thumbnails decode on the program's decode pool and
//   arrive: each frame's upkeep, requests, display list, and the results taken in and "uploaded" (one
//   copy, as into the GPU's staging memory). Prints the p99 of each frame's wall time beside the UI
//   thread's CPU time, and where the difference went: frames in which the UI thread blocked (slept
//   on a lock, or on memory), its waits for a processor in the run queue, and the rest, time the
//   thread was neither running nor waiting in this system (a virtual machine's host ran something
//   else on its processor).
//
//   views_bench                    everything
//   views_bench grid               the icon grid and details cases only
//   views_bench arriving           the arriving thumbnails only
//   views_bench count-heap-calls   the second run (its counts, one line per case)
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "app/frame/frame_collect.h"
#include "app/frame/frame_render.h"
#include "app/frame/preview_step.h"
#include "app/glue/flush.h"
#include "app/lifecycle/bench.h"
#include "app/ui_state.h"
#include "bench_stats.h"
#include "heap_calls.h"
#include "jpeg_files.h"
#include "files/entry.h"
#include "files/file_clipboard.h"
#include "files/listing.h"
#include "panes/views/icon_grid.h"
#include "preview/decode_pool.h"
#include "render/text.h"
#include "settings/settings_values.h"
#include "ui/frame_builder.h"
#include "ui/layout_metrics.h"

namespace {

using namespace folvin;
using bench::Clock;
using bench::quantile;

// The calling thread's CPU time in milliseconds (the clock of the program's frame report): what the UI
// thread spends, whatever else the machine runs meanwhile.
using app::thread_cpu_ms;

constexpr std::uint32_t kW = 1280, kH = 800;

std::vector<files::FileEntry> pictures(std::size_t n, const std::string& folder) {
    std::vector<files::FileEntry> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        files::FileEntry e;
        e.name = "IMG_" + std::to_string(100000 + i) + ".jpg";
        e.path = folder + "/" + e.name;
        e.type_text = "JPEG image";
        e.size = 3'000'000 + i;
        out.push_back(std::move(e));
    }
    return out;
}

std::unique_ptr<app::UiState> window(const ui::TextShaper& shaper, panes::Tab tab) {
    auto ui = app::UiState::make(shaper, panes::PaneTree::make(std::move(tab), static_cast<float>(kW)),
                                 static_cast<float>(kW) - 24, [] {});
    ui->sidebar.open = 0;
    ui->sidebar.expanded = false;
    return ui;
}

// The display list's lists, kept from one frame to the next as the program keeps them.
ui::FrameStore g_frame_store;

// One frame's UI-thread work short of the GPU: upkeep, preview requests and the display list.
std::size_t frame(app::UiState& ui, const ui::TextShaper& shaper) {
    const panes::PaneLayout l =
        panes::pane_layout(ui.panes.root, ui::pane_area_rect(ui.sidebar.open, ui.sidebar.width, kW, kH));
    app::layout_tab_strips(ui, l.leaves, kW);
    app::fit_details_columns(ui, l.leaves);
    app::clamp_scrolls(ui, l.leaves);
    app::preview_requests_step(ui, l.leaves, 1.0f / 60.0f);
    app::ensure_rows_shaped(ui, l.leaves, shaper);
    render::Frame f = app::collect_frame(ui, l, kW, kH, g_frame_store);
    const std::size_t items = f.rects.size() + f.glyphs.size();
    ui::recycle_frame(g_frame_store, std::move(f));
    return items;
}

// Runs `frames` frames, each after a scroll of 40 px of the focused tab, turning back at its ends;
// `run` does one frame's work.
template <class Run>
void scroll_frames(app::UiState& ui, int frames, Run&& run) {
    panes::Tab& tab = ui.panes.focused_tab();
    const std::size_t per_row =
        tab.view_mode == settings::ViewMode::icon_grid
            ? panes::grid_columns(static_cast<float>(kW) - 12, panes::icon_grid_metrics(tab.zoom_shown).cell_width)
            : 1;
    const float end = panes::view_item_height(tab.zoom_shown, tab.view_mode) * static_cast<float>(tab.rows.size() / per_row) -
                      static_cast<float>(kH);
    float step = 40;
    for (int i = 0; i < frames; ++i) {
        // Back and forth between the ends, as a person scrolls (a jump would be a different thing).
        if (tab.list_scroll + step > end || tab.list_scroll + step < 0) step = -step;
        tab.list_scroll = tab.list_scroll + step;
        run();
    }
}

// The calling thread's minor page faults so far.
long thread_faults() {
    rusage r{};
    getrusage(RUSAGE_THREAD, &r);
    return r.ru_minflt;
}

// A scrolled view: the icon grid at a size class, or the details list; with `cut_all` every item is
// cut first.
struct ScrollCase {
    const char* name;
    settings::ViewMode mode;
    std::uint8_t size_class;
    bool cut_all;
};

// The window showing the case's folder of n pictures, scrolled through 30 frames of warm-up. Cut items
// stay cut until the clipboard is cleared.
std::unique_ptr<app::UiState> case_window(const ui::TextShaper& shaper, const ScrollCase& c, std::size_t n) {
    const std::string folder = "/data/photos-" + std::to_string(n);
    panes::Tab tab = panes::Tab::make(shaper, folder, pictures(n, folder));
    tab.view_mode = c.mode;
    tab.zoom_level = c.mode == settings::ViewMode::icon_grid
                         ? static_cast<std::uint32_t>(settings::first_zoom_of_size_class(c.size_class))
                         : 0;
    tab.zoom_shown = static_cast<float>(tab.zoom_level);
    auto ui = window(shaper, std::move(tab));
    if (c.cut_all) {
        std::vector<std::filesystem::path> paths;
        for (const files::FileEntry& e : ui->panes.focused_tab().entries) paths.emplace_back(files::path_bytes(e));
        files::write_files_to_clipboard(paths, 1);
    }
    std::size_t items = 0;
    scroll_frames(*ui, 30, [&] { items += frame(*ui, shaper); });
    if (items == 0) std::fprintf(stderr, "nothing drawn\n");
    return ui;
}

// The UI thread's CPU time of each of `frames` frames, its minor page faults per frame and, with a
// counter, its heap grow/shrink calls over the frames.
struct Timed {
    std::vector<double> cpu_ms;
    double faults = 0;
    bench::HeapCalls calls;
};
Timed time_case(const ui::TextShaper& shaper, const ScrollCase& c, std::size_t n, int frames,
                const bench::HeapCallCounter* counter = nullptr) {
    auto ui = case_window(shaper, c, n);
    Timed t;
    t.cpu_ms.reserve(static_cast<std::size_t>(frames));
    const bench::HeapCalls calls0 = counter ? counter->now() : bench::HeapCalls{};
    const long f0 = thread_faults();
    scroll_frames(*ui, frames, [&] {
        const double t0 = thread_cpu_ms();
        frame(*ui, shaper);
        t.cpu_ms.push_back(thread_cpu_ms() - t0);
    });
    t.faults = static_cast<double>(thread_faults() - f0) / frames;
    if (counter) t.calls = counter->now() - calls0;
    if (c.cut_all) files::clear_file_clipboard();
    return t;
}

// The calling thread's time on a processor and waiting for one in the run queue, in milliseconds
// (the scheduler's own count), and its voluntary context switches: sleeps on a lock, a page, a wait.
struct ThreadTimes {
    double running = 0, queued = 0;
    long blocks = 0;
};
ThreadTimes thread_times() {
    ThreadTimes t;
    std::ifstream in("/proc/thread-self/schedstat");
    long long run_ns = 0, wait_ns = 0;
    in >> run_ns >> wait_ns;
    t.running = static_cast<double>(run_ns) / 1e6;
    t.queued = static_cast<double>(wait_ns) / 1e6;
    rusage r{};
    getrusage(RUSAGE_THREAD, &r);
    t.blocks = r.ru_nvcsw;
    return t;
}

// A 12-megapixel baseline JPEG with a camera photo's amount of detail.
bool write_photo(const std::filesystem::path& path, std::uint32_t w, std::uint32_t h) {
    std::uint32_t noise = 12345;
    return bench::write_jpeg(path, w, h, 90, false, [&](std::uint32_t y, std::vector<std::uint8_t>& row) {
        for (std::uint32_t x = 0; x < w; ++x) {
            noise = noise * 1664525u + 1013904223u;
            std::uint8_t* p = row.data() + static_cast<std::size_t>(x) * 3;
            p[0] = static_cast<std::uint8_t>(x * 255 / w + (noise >> 28));
            p[1] = static_cast<std::uint8_t>(y * 255 / h + ((noise >> 20) & 15));
            p[2] = static_cast<std::uint8_t>(((x / 40) ^ (y / 40)) * 7 + ((noise >> 12) & 15));
        }
    });
}

// The icon grid (medium icons) of 5,000 real JPEGs scrolled 40 px a frame at 60 frames a second while
// their thumbnails arrive. Prints p50 / p99 of each frame's wall and UI-thread CPU time.
void thumbnails_arriving(const ui::TextShaper& shaper) {
    namespace fs = std::filesystem;
    char dir_template[] = "/tmp/folvin-views-bench-XXXXXX";
    if (!mkdtemp(dir_template)) {
        std::fprintf(stderr, "no temporary folder\n");
        return;
    }
    const fs::path dir = dir_template;
    const fs::path photo = dir / ".photo.jpg";
    if (!write_photo(photo, 4000, 3000)) {
        std::fprintf(stderr, "cannot write %s\n", photo.c_str());
        return;
    }
    constexpr std::size_t kPictures = 5'000;
    for (std::size_t i = 0; i < kPictures; ++i) {
        const fs::path link = dir / ("IMG_" + std::to_string(100000 + i) + ".jpg");
        if (::link(photo.c_str(), link.c_str()) != 0) {
            std::fprintf(stderr, "cannot link %s\n", link.c_str());
            fs::remove_all(dir);
            return;
        }
    }
    auto listed = files::list_location(dir);
    if (!listed) {
        std::fprintf(stderr, "cannot list %s\n", dir.c_str());
        fs::remove_all(dir);
        return;
    }
    panes::Tab tab = panes::Tab::make(shaper, dir, std::move(*listed));
    tab.view_mode = settings::ViewMode::icon_grid;
    tab.zoom_level = static_cast<std::uint32_t>(settings::first_zoom_of_size_class(1));
    tab.zoom_shown = static_cast<float>(tab.zoom_level);
    auto ui = window(shaper, std::move(tab));

    std::vector<std::uint8_t> staging;
    std::size_t arrived = 0;
    const auto upload = [&](std::uint64_t, std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> rgba) {
        staging.resize(static_cast<std::size_t>(w) * h * 4);
        std::memcpy(staging.data(), rgba.data(), std::min(staging.size(), rgba.size()));
        ++arrived;
        return preview::UploadAnswer{};
    };
    panes::Tab& shown = ui->panes.focused_tab();
    const panes::IconGridMetrics m = panes::icon_grid_metrics(shown.zoom_shown);
    const std::size_t columns = panes::grid_columns(static_cast<float>(kW) - 12, m.cell_width);
    const float end = m.cell_height * static_cast<float>(shown.rows.size() / columns) - static_cast<float>(kH);
    constexpr int kFrames = 1'500;
    const auto period = std::chrono::microseconds(16'667);
    std::vector<double> wall, cpu, queued, elsewhere;
    std::size_t blocked_frames = 0;
    double blocked_wall = 0;
    wall.reserve(kFrames);
    cpu.reserve(kFrames);
    float step = 40;
    const auto start = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
        std::this_thread::sleep_until(start + period * i);
        if (shown.list_scroll + step > end || shown.list_scroll + step < 0) step = -step;
        shown.list_scroll = shown.list_scroll + step;
        const ThreadTimes s0 = thread_times();
        const auto w0 = Clock::now();
        const double c0 = thread_cpu_ms();
        frame(*ui, shaper);
        preview::drain_preview_channels(ui->preview);
        preview::ingest_decoded_images(ui->preview, upload);
        cpu.push_back(thread_cpu_ms() - c0);
        wall.push_back(bench::ms_since(w0));
        const ThreadTimes s1 = thread_times();
        queued.push_back(s1.queued - s0.queued);
        if (s1.blocks != s0.blocks) {
            ++blocked_frames;
            blocked_wall += wall.back();
        } else {
            elsewhere.push_back(std::max(0.0, wall.back() - (s1.running - s0.running) - queued.back()));
        }
    }
    std::printf("icon grid of %zu real 12-megapixel JPEGs, medium icons, scrolled 40 px a frame at 60 frames a second "
                "while thumbnails arrive (%zu arrived in %d frames, %zu decode workers):\n",
                kPictures, arrived, kFrames, ui->preview.pool ? ui->preview.pool->workers : 0);
    std::printf("  wall ms per frame:       p50 %6.3f, p99 %6.3f, longest %6.3f (goal p99 <= 4 ms)\n",
                quantile(wall, 0.5), quantile(wall, 0.99), *std::max_element(wall.begin(), wall.end()));
    std::printf("  UI-thread CPU ms/frame:  p50 %6.3f, p99 %6.3f, longest %6.3f\n", quantile(cpu, 0.5),
                quantile(cpu, 0.99), *std::max_element(cpu.begin(), cpu.end()));
    std::printf("  ratio wall p99 / CPU p99: %.2f\n", quantile(wall, 0.99) / quantile(cpu, 0.99));
    std::printf("  frames in which the UI thread blocked (a lock, a page): %zu of %d, %.1f ms in them\n", blocked_frames,
                kFrames, blocked_wall);
    std::printf("  waiting for a processor in the run queue: p99 %.3f ms, longest %.3f ms\n", quantile(queued, 0.99),
                *std::max_element(queued.begin(), queued.end()));
    std::printf("  neither running nor waiting here (the host's): p99 %.3f ms, longest %.3f ms\n",
                quantile(elsewhere, 0.99), elsewhere.empty() ? 0.0 : *std::max_element(elsewhere.begin(), elsewhere.end()));
    ui.reset();
    fs::remove_all(dir);
}

}  // namespace

// A column of 100,000 entries arriving while the column view shows its folder as the second column.
void column_arriving(const ui::TextShaper& shaper) {
    // The column view: a folder of 100,000 entries opened as the second column.
    std::vector<files::FileEntry> top;
    files::FileEntry big;
    big.name = "big";
    big.path = "/data/big";
    big.is_dir = true;
    big.type_text = "Folder";
    top.push_back(big);
    panes::Tab tab = panes::Tab::make(shaper, "/data", std::move(top));
    tab.view_mode = settings::ViewMode::column_view;
    auto ui = window(shaper, std::move(tab));
    panes::Tab& t = ui->panes.focused_tab();
    (void)t.open_column(0, "/data/big", true);
    for (int i = 0; i < 30; ++i) frame(*ui, shaper);
    std::vector<double> idle;
    for (int i = 0; i < 300; ++i) {
        const double t0 = thread_cpu_ms();
        frame(*ui, shaper);
        idle.push_back(thread_cpu_ms() - t0);
    }
    files::ChildListing listing;
    listing.path = "/data/big";
    listing.generation = t.generation;
    listing.entries.reserve(100'000);
    for (std::size_t i = 0; i < 100'000; ++i) {
        files::FileEntry e;
        e.name = "entry-" + std::to_string(100000 + i) + ".txt";
        e.path = "/data/big/" + e.name;
        e.type_text = "Text";
        listing.entries.push_back(std::move(e));
    }
    ui->parked_children.push_back(std::move(listing));
    std::optional<app::Instant> last, deadline;
    std::vector<double> filling;
    // Each frame: the flush that the loop runs 16 ms after the last, then the frame.
    app::Instant now = Clock::now();
    while (ui->anything_parked() && filling.size() < 10'000) {
        const double t0 = thread_cpu_ms();
        app::flush_ui(*ui, app::FlushTiming{last, deadline, [] { return Clock::now(); }}, now, shaper);
        const double t1 = thread_cpu_ms();
        frame(*ui, shaper);
        filling.push_back(thread_cpu_ms() - t0);
        if (thread_cpu_ms() - t0 > 8) std::printf("  frame %zu: flush %.3f ms, frame %.3f ms of UI-thread CPU\n", filling.size(), t1 - t0, thread_cpu_ms() - t1);
        now += std::chrono::milliseconds(16);
    }
    const double longest = *std::max_element(filling.begin(), filling.end());
    std::printf("column view, a column of 100,000 entries arriving (%zu frames, %zu rows in it):\n", filling.size(),
                t.column_entries(1).size());
    std::printf("  floor, a frame with nothing arriving, UI-thread CPU: p50 %.3f ms, longest %.3f ms\n", quantile(idle, 0.5),
                *std::max_element(idle.begin(), idle.end()));
    std::printf("  frames while it arrives (flush and frame), UI-thread CPU: p50 %.3f ms, p99 %.3f ms, longest %.3f ms (goal <= 8 ms)\n",
                quantile(filling, 0.5), quantile(filling, 0.99), longest);
    std::printf("  ratio longest / floor p50: %.2f\n", longest / quantile(idle, 0.5));
}

// The heap grow/shrink calls of the scrolled cases, counted in a process of their own that runs the
// same cases in the same order (so that its heap goes through the same states as this one's): the
// filter that counts them slows those calls and stays on its thread for good. One entry per case and
// size, or the reason there are none.
std::variant<std::vector<bench::HeapCalls>, std::string> heap_calls_of_a_second_run(std::size_t cases) {
    const std::string command = std::filesystem::canonical("/proc/self/exe").string() + " count-heap-calls";
    FILE* child = ::popen(command.c_str(), "r");
    if (!child) return std::string("cannot start ") + command;
    std::vector<bench::HeapCalls> calls(cases);
    std::string why_not = "no counts from " + command;
    std::size_t counted = 0;
    char line[512];
    while (std::fgets(line, sizeof line, child)) {
        unsigned long long k = 0, grow = 0, shrink = 0, mmap = 0, munmap = 0;
        if (std::sscanf(line, "heap calls %llu: %llu %llu %llu %llu", &k, &grow, &shrink, &mmap, &munmap) == 5 &&
            k < cases) {
            calls[k] = {grow, shrink, mmap, munmap};
            ++counted;
        } else if (std::string_view(line).starts_with("not counted: ")) {
            why_not = std::string(line + 13);
            if (!why_not.empty() && why_not.back() == '\n') why_not.pop_back();
        }
    }
    ::pclose(child);
    if (counted != cases) return why_not;
    return calls;
}

int main(int argc, char** argv) {
    const std::string_view only = argc > 1 ? std::string_view(argv[1]) : std::string_view();
    // The second run, which counts: the counter comes first, so that it sees every call of the cases.
    std::unique_ptr<bench::HeapCallCounter> counter;
    if (only == "count-heap-calls") {
        std::string why_not;
        counter = bench::HeapCallCounter::start_on_this_thread(why_not);
        if (!counter) {
            std::printf("not counted: %s\n", why_not.c_str());
            return 0;
        }
    }
    settings::FONT_SIZE = 14.0f;
    settings::SPACING = 1.0f;
    settings::LANGUAGE = 1;
    render::FontSystem fonts;
    const ui::TextShaper shaper(fonts);
    if (only == "arriving") {
        thumbnails_arriving(shaper);
        return 0;
    }

    using settings::ViewMode;
    const ScrollCase cases[] = {
        {"small", ViewMode::icon_grid, 0, false},          {"medium", ViewMode::icon_grid, 1, false},
        {"large", ViewMode::icon_grid, 2, false},          {"extra large", ViewMode::icon_grid, 3, false},
        {"details", ViewMode::details, 0, false},          {"small, all cut", ViewMode::icon_grid, 0, true},
        {"medium, all cut", ViewMode::icon_grid, 1, true},
    };
    const std::size_t sizes[] = {1'000, 100'000};
    constexpr int kFrames = 600;
    const std::string load_before = bench::machine_load();
    std::vector<Timed> timed;
    for (const ScrollCase& c : cases)
        for (const std::size_t n : sizes) timed.push_back(time_case(shaper, c, n, kFrames, counter.get()));
    const std::string load_after = bench::machine_load();
    if (counter) {
        for (std::size_t k = 0; k < timed.size(); ++k)
            std::printf("heap calls %zu: %llu %llu %llu %llu\n", k,
                        static_cast<unsigned long long>(timed[k].calls.brk_grow),
                        static_cast<unsigned long long>(timed[k].calls.brk_shrink),
                        static_cast<unsigned long long>(timed[k].calls.mmap),
                        static_cast<unsigned long long>(timed[k].calls.munmap));
        return 0;
    }

    if (only != "grid") {
        column_arriving(shaper);
        thumbnails_arriving(shaper);
    }
    const auto counted = heap_calls_of_a_second_run(timed.size());

    std::printf("icon grid and details list scrolled 40 px a frame, %d frames: UI-thread CPU ms per frame (the thread's "
                "own clock), p50 / p99, goal p99 <= 4 ms; the UI thread's minor page faults per frame; its heap "
                "grow/shrink calls per frame (brk moving the break up or down, mmap+mremap, munmap), counted by the kernel in a second run of the "
                "same frames in a process of its own\n",
                kFrames);
    std::printf("  load while timed: before %s; after %s\n", load_before.c_str(), load_after.c_str());
    if (const auto* why_not = std::get_if<std::string>(&counted))
        std::printf("  heap calls not counted: %s\n", why_not->c_str());
    std::size_t k = 0;
    for (const ScrollCase& c : cases) {
        double p99[2] = {0, 0};
        for (std::size_t s = 0; s < std::size(sizes); ++s, ++k) {
            const Timed& t = timed[k];
            p99[s] = quantile(t.cpu_ms, 0.99);
            std::printf("  %-15s %7zu items: CPU %6.3f / %6.3f ms; faults %6.1f", c.name, sizes[s], quantile(t.cpu_ms, 0.5),
                        p99[s], t.faults);
            if (const auto* calls = std::get_if<std::vector<bench::HeapCalls>>(&counted)) {
                const bench::HeapCalls& h = (*calls)[k];
                const double f = kFrames;
                std::printf("; heap calls %.2f (brk up %.2f, down %.2f; mmap %.2f, munmap %.2f)",
                            static_cast<double>(h.all()) / f, static_cast<double>(h.brk_grow) / f,
                            static_cast<double>(h.brk_shrink) / f, static_cast<double>(h.mmap) / f,
                            static_cast<double>(h.munmap) / f);
            }
            std::printf("\n");
        }
        std::printf("  %-15s ratio CPU p99 100,000 / 1,000: %.2f\n", c.name, p99[1] / p99[0]);
    }
    return 0;
}
