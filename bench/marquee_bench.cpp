// A marquee drag over a details list scrolled to its middle, for a folder of 1,000 and of 100,000
// entries: the pointer, held down on the list's background, sweeps up and down over the rows in view.
// One move must cost the same for both sizes (the 1,000-entry folder is the floor): the work follows the
// rows the marquee covers, never the folder's size. Prints the median wall time of one move for each size and
// their ratio, and the same for 100,000 entries that were all selected before the press; then a Ctrl
// marquee over a selection of 1,000 and of 100,000 entries.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app/input/pointer_gesture.h"
#include "app/input/pointer_hover.h"
#include "details_window.h"
#include "panes/pane_hit.h"

namespace {

using namespace folvin;

constexpr std::uint32_t W = 1200, H = 900;

struct Result {
    double median_ns = 0;
    std::size_t selected = 0;  // rows the last move left selected
};

// `all_selected_first`: every row was selected before the press (Ctrl+A, then a marquee elsewhere);
// `ctrl`: the marquee adds to that selection. `moves` after 20 moves of warm-up.
Result run(std::size_t entries, bool all_selected_first, bool ctrl = false, int moves = 2000) {
    const ui::TextShaper& shaper = bench::empty_label_shaper();
    auto ui = bench::details_window(entries, "/data/bench/marquee", W);
    panes::PaneLeaf& leaf = ui->panes.focused_leaf();
    panes::Tab& t = leaf.active_tab();
    if (all_selected_first) t.select_all_visible(shaper);

    // The press: on the background right of the names, a third of the way down the list.
    const ui::PaneMetrics m = ui::PaneMetrics::make(ui::tab_strip_height());
    const float top = 6 + m.rows_top() + 2, bottom = static_cast<float>(H) - 60;
    const float press_x = 700, press_y = top + (bottom - top) / 3;
    const panes::LeafRect* r = app::hover_layout(*ui, W, H).find(leaf.id);
    if (!r) return {};
    ui->gesture = app::PointerGesture{app::kGestureMarquee, leaf.id};
    ui->gesture.press_x = press_x;
    ui->gesture.press_y = press_y;
    ui->gesture.offset = app::marquee_anchor(leaf, *r, press_y);
    ui->gesture.ctrl = ctrl;
    if (ctrl) ui->marquee_base = t.selected_paths();

    std::vector<double> samples;
    samples.reserve(static_cast<std::size_t>(moves));
    for (int i = 0; i < moves + 20; ++i) {
        const float f = static_cast<float>(i % 200) / 200.0f;
        ui->cursor_x = press_x + 40 + (i * 7) % 200;
        ui->cursor_y = top + (bottom - top) * f;
        const auto t0 = std::chrono::steady_clock::now();
        app::move_gesture(*ui, shaper, W, H);
        const auto t1 = std::chrono::steady_clock::now();
        if (i >= 20) samples.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
    }
    return {bench::median(std::move(samples)), t.selection.size()};
}

}  // namespace

int main() {
    const Result small = run(1'000, false);
    const Result big = run(100'000, false);
    const Result after_all = run(100'000, true);
    std::printf("marquee move, 1,000 entries:   median %.0f ns wall (%zu rows selected at the end)\n", small.median_ns,
                small.selected);
    std::printf("marquee move, 100,000 entries: median %.0f ns wall (%zu rows selected at the end)\n", big.median_ns,
                big.selected);
    std::printf("ratio 100,000 / 1,000 (floor): %.2f\n", big.median_ns / small.median_ns);
    std::printf("marquee move, 100,000 entries all selected before the press: median %.0f ns wall (%zu rows selected "
                "at the end), ratio to the floor %.2f\n",
                after_all.median_ns, after_all.selected, after_all.median_ns / small.median_ns);
    // With Ctrl the marquee adds to what was selected: every move puts the whole base back.
    const Result ctrl_small = run(1'000, true, true, 200);
    const Result ctrl_big = run(100'000, true, true, 10);
    std::printf("marquee move with Ctrl over 1,000 selected entries:   median %.0f ns wall\n", ctrl_small.median_ns);
    std::printf("marquee move with Ctrl over 100,000 selected entries: median %.0f ns wall, ratio %.2f\n",
                ctrl_big.median_ns, ctrl_big.median_ns / ctrl_small.median_ns);
    return 0;
}
