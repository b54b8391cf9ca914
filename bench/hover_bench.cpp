// The hover pass on every pointer move: the pointer sweeps the rows of a details list scrolled to its
// middle, for a folder of 1,000 and of 100,000 entries. The pass must cost the same for both (the
// 1,000-entry folder is the floor) and allocate nothing. Prints the median wall time of one move for each
// size, their ratio, and the allocations per move counted by a replaced operator new.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "app/input/pointer_hover.h"
#include "details_window.h"

namespace {
std::atomic<std::uint64_t> g_allocations{0};
}

void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace folvin;

constexpr std::uint32_t W = 1200, H = 900;
constexpr int kMoves = 4000;

struct Result {
    double median_ns = 0;
    double allocations_per_move = 0;
};

Result run(std::size_t entries, bool bars) {
    auto ui = bench::details_window(entries, "/data/bench/hover", W);

    // The pointer sweeps the list area up and down, over row bodies, check boxes and statistics cells.
    const ui::PaneMetrics m = ui::PaneMetrics::make(ui::tab_strip_height());
    const float top = bars ? 8 : 6 + m.rows_top() + 2;
    const float bottom = bars ? 6 + m.strip_height + m.nav_height - 2 : static_cast<float>(H) - 60;
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i < kMoves; ++i) {
        const float f = static_cast<float>(i % 200) / 200.0f;
        points.emplace_back(30.0 + (i * 37) % (W - 80), top + (bottom - top) * f);
    }
    for (int i = 0; i < 200; ++i) {  // warm-up: the layout lists take their room
        ui->cursor_x = points[i].first;
        ui->cursor_y = points[i].second;
        app::update_hover(*ui, W, H);
    }
    std::vector<double> samples;
    samples.reserve(kMoves);
    const std::uint64_t allocs_before = g_allocations.load();
    for (const auto& [x, y] : points) {
        ui->cursor_x = x;
        ui->cursor_y = y;
        const auto t0 = std::chrono::steady_clock::now();
        app::update_hover(*ui, W, H);
        const auto t1 = std::chrono::steady_clock::now();
        samples.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
    }
    const std::uint64_t allocs = g_allocations.load() - allocs_before;
    return {bench::median(std::move(samples)), static_cast<double>(allocs) / kMoves};
}

}  // namespace

int main() {
    const Result small = run(1'000, false);
    const Result big = run(100'000, false);
    const Result bars = run(100'000, true);
    std::printf("hover move, 1,000 entries:   median %.0f ns wall, %.2f allocations per move\n", small.median_ns,
                small.allocations_per_move);
    std::printf("hover move, 100,000 entries: median %.0f ns wall, %.2f allocations per move\n", big.median_ns,
                big.allocations_per_move);
    std::printf("ratio 100,000 / 1,000 (floor): %.2f\n", big.median_ns / small.median_ns);
    std::printf("over the tab strip and navigation bar, 100,000 entries: median %.0f ns wall, %.2f allocations per move\n",
                bars.median_ns, bars.allocations_per_move);
    return 0;
}
