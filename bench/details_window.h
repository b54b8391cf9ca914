/*
 * Builds UI state for benchmarks in memory from generated entries. synthetic_entries makes the
 * list and empty_label_shaper the shaper; details_window puts both into a single tab of a pane
 * tree, then sets strip height, column widths and scroll position itself.
 */
#pragma once
// The window of the pointer benchmarks: one pane whose details list shows `n` made-up entries (every
// tenth a folder, long names), columns fitted and the list scrolled to its middle; labels are empty.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/ui_state.h"
#include "bench_stats.h"
#include "files/entry.h"
#include "ui/layout_metrics.h"

namespace folvin::bench {

inline std::vector<files::FileEntry> synthetic_entries(std::size_t n, const std::string& folder) {
    std::vector<files::FileEntry> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        files::FileEntry e;
        const bool dir = i % 10 == 0;
        e.name = (dir ? "folder-with-a-longer-name-" : "file-with-a-longer-name-") + std::to_string(i);
        e.path = folder + "/" + e.name;
        e.type_text = dir ? "Folder" : "File";
        e.is_dir = dir;
        if (dir) e.stats = files::FolderStats{};
        // Sizes grow with the index, so entry 3 gets 111 and entry 10 gets 370.
        e.size = i * 37;
        out.push_back(std::move(e));
    }
    return out;
}

inline const ui::TextShaper& empty_label_shaper() {
    // One shaper for the whole process, so the returned reference stays valid after the call.
    static const ui::TextShaper shaper([](std::string_view) { return render::TextLabel{}; });
    return shaper;
}

inline std::unique_ptr<app::UiState> details_window(std::size_t n, const std::string& folder, std::uint32_t width) {
    const ui::TextShaper& shaper = empty_label_shaper();
    panes::Tab tab = panes::Tab::make(shaper, folder, synthetic_entries(n, folder));
    auto ui = app::UiState::make(shaper, panes::PaneTree::make(std::move(tab), static_cast<float>(width)),
                                 static_cast<float>(width) - 24, [] {});
    ui->sidebar.open = 0;
    // A reference into the returned state: the settings below reach the caller through it.
    panes::PaneLeaf& leaf = ui->panes.focused_leaf();
    leaf.tab_strip_height = ui::tab_strip_height();
    leaf.refit_columns(static_cast<float>(width) - 12);
    panes::Tab& t = leaf.active_tab();
    // The division is on integers, before the cast: 1001 rows give row 500, times the row height.
    t.list_scroll = static_cast<float>(t.rows.size() / 2) * ui::row_height();
    return ui;
}

}  // namespace folvin::bench
