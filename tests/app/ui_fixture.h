#pragma once
// A UI state without a window for the tests of the wake handler, the flush and the animations: one leaf
// (id 1) with one tab on a made-up listing, labels from a fixed-advance shaper.
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/ui_state.h"
#include "files/entry.h"
#include "ui/fake_labels.h"

namespace folvin::test {

inline files::FileEntry entry(const std::string& folder, const std::string& name, bool dir = false,
                              std::uint64_t size = 0) {
    files::FileEntry e;
    e.name = name;
    e.path = std::filesystem::path(folder) / name;
    e.is_dir = dir;
    e.size = size;
    if (dir) e.stats = files::FolderStats{};
    e.type_text = dir ? "Folder" : "File";
    return e;
}

struct UiFixture {
    FakeShaper counting;
    ui::TextShaper shaper = counting.table();
    std::unique_ptr<app::UiState> ui;
    // Counted apart from the fixture: a worker of the pool may still wake the window after the test.
    std::shared_ptr<std::atomic<int>> wakes = std::make_shared<std::atomic<int>>(0);

    explicit UiFixture(std::vector<files::FileEntry> entries = {}, const std::string& location = "/data") {
        panes::Tab tab = panes::Tab::make(shaper, location, std::move(entries));
        ui = app::UiState::make(shaper, panes::PaneTree::make(std::move(tab), 900), 876,
                                [w = wakes] { w->fetch_add(1); });
    }
    panes::Tab& tab() { return ui->panes.focused_tab(); }
};

}  // namespace folvin::test
