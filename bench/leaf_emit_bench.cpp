// Emitting one pane leaf (tab strip, navigation bar, details header and 40 visible rows) into the
// display list, for a tab of 1,000 and of 100,000 entries scrolled to its middle. What is off
// screen must cost nothing: the two times should match. Prints the median wall time of one emission for
// each size and their ratio (the 1,000-entry tab is the floor). Then the same with every row
// selected, and a folder row with 50,000 loaded descendants with one of them selected against
// nothing selected (its selection badge must not walk them every frame).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "files/entry.h"
#include "panes/details_list.h"
#include "panes/leaf_emit.h"
#include "panes/pane_tree.h"
#include "panes/path_keys.h"
#include "render/text.h"
#include "settings/settings_values.h"
#include "ui/frame_builder.h"
#include "ui/layout_metrics.h"
#include "bench_stats.h"

namespace {

using namespace folvin;
using bench::median;

constexpr uint32_t kWindowW = 1000;
constexpr float kLeafW = 900;
constexpr std::size_t kVisibleRows = 40;

std::vector<files::FileEntry> synthetic_entries(std::size_t n) {
    static const char* exts[] = {".txt", ".png", ".jpg", ".cpp", ".h", ".md", ".pdf", ""};
    std::vector<files::FileEntry> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        files::FileEntry e;
        const bool dir = i % 10 == 0;
        e.name = (dir ? "folder-" : "file-") + std::to_string(i) + (dir ? "" : exts[i % 8]);
        e.path = "/data/bench/" + e.name;
        e.type_text = dir ? "Folder" : "File";
        e.is_dir = dir;
        if (dir) e.stats = files::FolderStats{};
        e.size = i * 37;
        e.modified = files::filetime_from_unix(1709649000 + static_cast<int64_t>(i), 0);
        out.push_back(std::move(e));
    }
    return out;
}

struct Fixture {
    panes::PaneLeaf leaf;
    panes::LeafRect rect;
};

Fixture make_fixture(std::size_t n, const ui::TextShaper& text) {
    panes::Tab tab = panes::Tab::make(text, "/data/bench", synthetic_entries(n));
    // 40 rows in view: the leaf is rows top + 40 rows + the bottom bar tall.
    const ui::PaneMetrics m = ui::PaneMetrics::default_metrics();
    const float bottom = panes::bottom_bar_height(1, 0);
    const float h = m.rows_top() + static_cast<float>(kVisibleRows) * m.row_height + bottom;
    tab.list_scroll = static_cast<float>(tab.rows.size() / 2) * m.row_height;
    // A selection and a focus near the middle.
    const std::size_t mid = tab.rows.size() / 2;
    tab.selection.insert(panes::path_key(files::path_bytes(tab.entries[tab.rows[mid + 2].entry])));
    tab.focus = files::path_bytes(tab.entries[tab.rows[mid + 5].entry]);
    const auto [first, last] = panes::list_visible_range(tab.list_scroll, h, bottom, tab.rows.size(), m.rows_top());
    panes::ensure_row_labels(tab, text, first, last);
    Fixture f{panes::PaneLeaf::make(1, std::move(tab), kLeafW), panes::LeafRect{1, 6, 6, kLeafW, h}};
    if (last - first != kVisibleRows) std::fprintf(stderr, "visible rows: %zu\n", last - first);
    return f;
}

// A folder of 1,000 rows whose first folder row holds 50,000 loaded descendants (listed by an
// expansion and folded away again): every frame that folder's row asks how many of them are selected.
Fixture make_loaded_fixture(const ui::TextShaper& text, bool select_one) {
    panes::Tab tab = panes::Tab::make(text, "/data/bench", synthetic_entries(1'000));
    const std::string big(files::path_bytes(tab.entries[tab.rows.front().entry]));
    std::vector<files::FileEntry> below;
    below.reserve(50'000);
    for (std::size_t i = 0; i < 500; ++i) {
        files::FileEntry d;
        d.name = "sub-" + std::to_string(i);
        d.path = big + "/" + d.name;
        d.type_text = "Folder";
        d.is_dir = true;
        d.stats = files::FolderStats{};
        below.push_back(std::move(d));
    }
    tab.ingest_children_chunk(big, std::move(below), true);
    for (std::size_t i = 0; i < 500; ++i) {
        const std::string sub = big + "/sub-" + std::to_string(i);
        std::vector<files::FileEntry> files;
        files.reserve(99);
        for (std::size_t k = 0; k < 99; ++k) {
            files::FileEntry e;
            e.name = "f-" + std::to_string(k) + ".txt";
            e.path = sub + "/" + e.name;
            e.type_text = "File";
            files.push_back(std::move(e));
        }
        tab.ingest_children_chunk(sub, std::move(files), true);
    }
    tab.rebuild_view();
    if (select_one) tab.toggle_select(text, big + "/sub-250/f-50.txt");
    const ui::PaneMetrics m = ui::PaneMetrics::default_metrics();
    const float bottom = panes::bottom_bar_height(1, 0);
    const float h = m.rows_top() + static_cast<float>(kVisibleRows) * m.row_height + bottom;
    const auto [first, last] = panes::list_visible_range(0, h, bottom, tab.rows.size(), m.rows_top());
    panes::ensure_row_labels(tab, text, first, last);
    return Fixture{panes::PaneLeaf::make(1, std::move(tab), kLeafW), panes::LeafRect{1, 6, 6, kLeafW, h}};
}

// One round: the time of one emission, averaged over `per_round` emissions.
double round_ns(const Fixture& f, const panes::LeafEmitArgs& args, int per_round) {
    std::size_t items = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < per_round; ++i) {
        ui::FrameBuilder b = ui::FrameBuilder::make(kWindowW, static_cast<uint32_t>(f.rect.h + 12));
        panes::emit_pane_leaf(b, f.leaf, f.rect, args);
        items += b.layer(0).glyphs.size() + b.layer(0).rects.size();
    }
    const auto t1 = std::chrono::steady_clock::now();
    if (items == 0) std::fprintf(stderr, "nothing emitted\n");
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / per_round;
}

// Rounds of the fixtures taken in turn, so that the load of the machine falls on each alike.
std::vector<double> interleaved_medians(const std::vector<const Fixture*>& fixtures, const panes::LeafEmitArgs& args,
                                        int rounds, int per_round) {
    std::vector<std::vector<double>> samples(fixtures.size());
    for (int r = 0; r < rounds; ++r) {
        for (std::size_t i = 0; i < fixtures.size(); ++i) samples[i].push_back(round_ns(*fixtures[i], args, per_round));
    }
    std::vector<double> out;
    for (auto& s : samples) out.push_back(median(std::move(s)));
    return out;
}

}  // namespace

int main() {
    settings::FONT_SIZE = 14.0f;
    settings::SPACING = 1.0f;
    settings::LANGUAGE = 1;
    render::FontSystem fonts;
    const ui::TextShaper text(fonts);

    const render::TextLabel plus = text("+"), close = text("\u00d7"), left = text("\u2190"), right = text("\u2192"),
                            up = text("\u2191"), down = text("\u2193"), tri_down = text("\u25be"),
                            tri_right = text("\u25b8"), ellipsis = text("\u2026"), check = text("\u2713"),
                            name = text("Name"), slash = text("/");
    const auto headers = panes::build_column_header_labels(text);
    std::array<render::TextLabel, 10> digits;
    for (int i = 0; i < 10; ++i) digits[i] = text(std::to_string(i));
    const panes::LeafLabels labels{&plus, &close, &left, &right, &up, &down, &tri_down, &tri_right, &ellipsis,
                                   &check, &name, &headers, &digits, &slash};
    const panes::PaneHover hover;
    panes::LeafServices services;
    services.icon_slot = [](const files::IconKey& k) -> std::optional<uint32_t> {
        return k.kind == files::IconKey::Kind::folder ? std::optional<uint32_t>(0) : std::optional<uint32_t>(1);
    };
    panes::LeafEmitArgs args;
    args.labels = &labels;
    args.hover = &hover;
    args.services = &services;
    args.focused = true;

    const Fixture small = make_fixture(1'000, text);
    const Fixture large = make_fixture(100'000, text);
    interleaved_medians({&small, &large}, args, 3, 200);  // warm-up
    const auto times = interleaved_medians({&small, &large}, args, 61, 200);
    const double t_small = times[0], t_large = times[1];
    std::printf("emit_pane_leaf, 40 visible rows:\n");
    std::printf("  1,000 entries:   %8.2f us wall per leaf (the floor)\n", t_small / 1000.0);
    std::printf("  100,000 entries: %8.2f us wall per leaf\n", t_large / 1000.0);
    std::printf("  ratio 100,000 / 1,000: %.2f\n", t_large / t_small);

    // With every row selected the header's select-all box asks whether all visible rows are
    // selected every frame; the answer is cached in the tab until the selection or the rows change,
    // so the cost must not grow with the number of rows.
    auto select_all = [](Fixture& f) {
        panes::Tab& tab = f.leaf.active_tab();
        for (const auto& row : tab.rows) tab.selection.insert(panes::path_key(files::path_bytes(tab.entries[row.entry])));
    };
    Fixture all_small = make_fixture(1'000, text);
    Fixture all_large = make_fixture(100'000, text);
    select_all(all_small);
    select_all(all_large);
    interleaved_medians({&all_small, &all_large}, args, 3, 50);  // warm-up
    const auto all = interleaved_medians({&all_small, &all_large}, args, 31, 100);
    std::printf("  all rows selected, 1,000 entries:   %8.2f us wall per leaf\n", all[0] / 1000.0);
    std::printf("  all rows selected, 100,000 entries: %8.2f us wall per leaf\n", all[1] / 1000.0);
    std::printf("  ratio all selected 100,000 / 1,000: %.2f\n", all[1] / all[0]);

    // A folder row with 50,000 loaded descendants, one of them selected: its count badge is kept per
    // change of the selection, so the row costs what it costs with nothing selected (the floor).
    const Fixture none = make_loaded_fixture(text, false);
    const Fixture one = make_loaded_fixture(text, true);
    interleaved_medians({&none, &one}, args, 3, 50);  // warm-up
    const auto loaded = interleaved_medians({&none, &one}, args, 31, 100);
    std::printf("  50,000 loaded descendants, nothing selected: %8.2f us wall per leaf (the floor)\n", loaded[0] / 1000.0);
    std::printf("  50,000 loaded descendants, one selected:     %8.2f us wall per leaf\n", loaded[1] / 1000.0);
    std::printf("  ratio one selected / nothing selected: %.2f (goal: at most 2)\n", loaded[1] / loaded[0]);
    return 0;
}
