// The UI thread's work per frame in the icon grid and the column view:
// - the icon grid of a folder of made-up JPEG names scrolled 40 px a frame (turning back at the ends) at each of the four icon
//   sizes, for 1,000 and for 100,000 items: the frame's upkeep (tab strips, shaped names near the
//   view, thumbnail and large-icon requests of the tiles in view, started on the decode pool, which
//   fails them as the files do not exist) and the collection of the display list. What is off
//   screen must cost nothing: prints the p99 of each and the ratio 100,000 / 1,000 (the 1,000-item
//   folder is the floor), against the 4-ms goal; then the small and medium sizes again with every
//   item cut (Ctrl+A, Ctrl+X), whose fading is asked of each item drawn;
// - a column of 100,000 entries arriving while the column view is shown: the flushes that merge it
//   in slices plus the frame, each timed; prints the longest frame against the 8-ms goal and against
//   the floor, a frame of the same view with nothing arriving;
// - the icon grid of 5,000 real JPEGs (hard links to one 12-megapixel photo in a temporary folder)
//   scrolled at 60 frames a second while their thumbnails decode on the program's decode pool and
//   arrive: each frame's upkeep, requests, display list, and the results taken in and "uploaded" (one
//   copy, as into the GPU's staging memory). Prints the p99 of each frame's wall time beside the UI
//   thread's CPU time, and where the difference went: frames in which the UI thread blocked (slept
//   on a lock, or on memory), its waits for a processor in the run queue, and the rest, time the
//   thread was neither running nor waiting in this system (a virtual machine's host ran something
//   else on its processor). `views_bench arriving` runs only this case.
#include <stdlib.h>
#include <time.h>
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
#include <vector>

#include "app/frame/frame_collect.h"
#include "app/frame/frame_render.h"
#include "app/frame/preview_step.h"
#include "app/glue/flush.h"
#include "app/ui_state.h"
#include "bench_stats.h"
#include "jpeg_files.h"
#include "files/entry.h"
#include "files/file_clipboard.h"
#include "files/listing.h"
#include "panes/views/icon_grid.h"
#include "preview/decode_pool.h"
#include "render/text.h"
#include "settings/settings_values.h"
#include "ui/layout_metrics.h"

namespace {

using namespace folvin;
using bench::Clock;
using bench::quantile;

// The calling thread's CPU time in milliseconds: what the UI thread spends, whatever else the machine
// runs meanwhile.
double thread_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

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

// One frame's UI-thread work short of the GPU: upkeep, preview requests and the display list.
std::size_t frame(app::UiState& ui, const ui::TextShaper& shaper) {
    const panes::PaneLayout l =
        panes::pane_layout(ui.panes.root, ui::pane_area_rect(ui.sidebar.open, ui.sidebar.width, kW, kH));
    app::layout_tab_strips(ui, l.leaves, kW);
    app::fit_details_columns(ui, l.leaves);
    app::clamp_scrolls(ui, l.leaves);
    app::preview_requests_step(ui, l.leaves, 1.0f / 60.0f);
    app::ensure_rows_shaped(ui, l.leaves, shaper);
    const render::Frame f = app::collect_frame(ui, l, kW, kH);
    return f.rects.size() + f.glyphs.size();
}

// Frame times (ms) of `frames` frames scrolling the grid 40 px at a time, turning back at its ends.
std::vector<double> scroll_grid(app::UiState& ui, const ui::TextShaper& shaper, int frames) {
    panes::Tab& tab = ui.panes.focused_tab();
    const panes::IconGridMetrics m = panes::icon_grid_metrics(tab.zoom_shown);
    const std::size_t columns = panes::grid_columns(static_cast<float>(kW) - 12, m.cell_width);
    const float end = m.cell_height * static_cast<float>(tab.rows.size() / columns) - static_cast<float>(kH);
    std::vector<double> t;
    t.reserve(static_cast<std::size_t>(frames));
    std::size_t items = 0;
    float step = 40;
    for (int i = 0; i < frames; ++i) {
        // Back and forth between the ends, as a person scrolls (a jump would be a different thing).
        if (tab.list_scroll + step > end || tab.list_scroll + step < 0) step = -step;
        tab.list_scroll = tab.list_scroll + step;
        const double t0 = thread_ms();
        items += frame(ui, shaper);
        t.push_back(thread_ms() - t0);
    }
    if (items == 0) std::fprintf(stderr, "nothing drawn\n");
    return t;
}

// Frame times of `frames` frames of the icon grid of n pictures at a size class; with `cut_all` every
// item is cut first.
std::vector<double> grid_frames(const ui::TextShaper& shaper, std::uint8_t size_class, std::size_t n, bool cut_all,
                                int frames) {
    const std::string folder = "/data/photos-" + std::to_string(n);
    panes::Tab tab = panes::Tab::make(shaper, folder, pictures(n, folder));
    tab.view_mode = settings::ViewMode::icon_grid;
    tab.zoom_level = static_cast<std::uint32_t>(settings::first_zoom_of_size_class(size_class));
    tab.zoom_shown = static_cast<float>(tab.zoom_level);
    auto ui = window(shaper, std::move(tab));
    if (cut_all) {
        std::vector<std::filesystem::path> paths;
        for (const files::FileEntry& e : ui->panes.focused_tab().entries) paths.emplace_back(files::path_bytes(e));
        files::write_files_to_clipboard(paths, 1);
    }
    scroll_grid(*ui, shaper, 30);  // warm-up
    std::vector<double> t = scroll_grid(*ui, shaper, frames);
    if (cut_all) files::clear_file_clipboard();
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
        const double c0 = thread_ms();
        frame(*ui, shaper);
        preview::drain_preview_channels(ui->preview);
        preview::ingest_decoded_images(ui->preview, upload);
        cpu.push_back(thread_ms() - c0);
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

int main(int argc, char** argv) {
    settings::FONT_SIZE = 14.0f;
    settings::SPACING = 1.0f;
    settings::LANGUAGE = 1;
    render::FontSystem fonts;
    const ui::TextShaper shaper(fonts);
    if (argc > 1 && std::string_view(argv[1]) == "arriving") {
        thumbnails_arriving(shaper);
        return 0;
    }

    std::printf("icon grid scrolled 40 px a frame, UI-thread CPU ms per frame (p50 / p99), goal p99 <= 4 ms:\n");
    struct Case {
        const char* name;
        std::uint8_t size_class;
        bool cut_all;
    };
    const Case cases[] = {{"small", 0, false},         {"medium", 1, false},         {"large", 2, false},
                          {"extra large", 3, false},   {"small, all cut", 0, true}, {"medium, all cut", 1, true}};
    for (const auto& [name, size_class, cut_all] : cases) {
        std::vector<double> p99;
        for (const std::size_t n : {std::size_t{1'000}, std::size_t{100'000}}) {
            const std::vector<double> t = grid_frames(shaper, size_class, n, cut_all, 600);
            p99.push_back(quantile(t, 0.99));
            std::printf("  %-15s %7zu items: %6.3f / %6.3f\n", name, n, quantile(t, 0.5), p99.back());
        }
        std::printf("  %-15s ratio p99 100,000 / 1,000: %.2f\n", name, p99[1] / p99[0]);
    }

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
        const double t0 = thread_ms();
        frame(*ui, shaper);
        idle.push_back(thread_ms() - t0);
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
        const double t0 = thread_ms();
        app::flush_ui(*ui, app::FlushTiming{last, deadline, [] { return Clock::now(); }}, now, shaper);
        const double t1 = thread_ms();
        frame(*ui, shaper);
        filling.push_back(thread_ms() - t0);
        if (thread_ms() - t0 > 8) std::printf("  frame %zu: flush %.3f ms, frame %.3f ms\n", filling.size(), t1 - t0, thread_ms() - t1);
        now += std::chrono::milliseconds(16);
    }
    const double longest = *std::max_element(filling.begin(), filling.end());
    std::printf("column view, a column of 100,000 entries arriving (%zu frames, %zu rows in it):\n", filling.size(),
                t.column_entries(1).size());
    std::printf("  floor, a frame with nothing arriving: p50 %.3f ms, longest %.3f ms\n", quantile(idle, 0.5),
                *std::max_element(idle.begin(), idle.end()));
    std::printf("  frames while it arrives: p50 %.3f ms, p99 %.3f ms, longest %.3f ms (goal <= 8 ms)\n",
                quantile(filling, 0.5), quantile(filling, 0.99), longest);
    std::printf("  ratio longest / floor p50: %.2f\n", longest / quantile(idle, 0.5));
    thumbnails_arriving(shaper);
    return 0;
}
