#pragma once
// Shared pieces of the pane model tests: a shaper with fixed glyph widths and small helpers that
// read a Tab's visible rows as names.
#include <filesystem>
#include <string>
#include <vector>

#include "files/listing.h"
#include "panes/job_links.h"
#include "panes/tab.h"
#include "support/temp_dir.h"
#include "ui/fake_labels.h"

namespace folvin::test {

struct ModelFixtureBase {
    FakeShaper fake;
    ui::TextShaper text = fake.table();
};

// The channels the tabs' background work reports through, with a statistics cache, as the UI state has
// them.
struct JobChannels {
    files::Receiver<files::DirStatsUpdate> stats;
    files::Receiver<files::ChildListing> children;
    files::Receiver<files::FolderWatchMessage> watch;
    panes::DirStatsCache cache;
    panes::TabJobLinks links() const { return {stats.sender(), children.sender(), watch.sender(), [] {}, &cache}; }
};

// Names of the visible rows, in order.
inline std::vector<std::string> row_names(const panes::Tab& t) {
    std::vector<std::string> out;
    for (const auto& r : t.rows) out.push_back(t.entries[r.entry].name.str());
    return out;
}

// Names of the visible rows with their depth as leading dots.
inline std::vector<std::string> tree_names(const panes::Tab& t) {
    std::vector<std::string> out;
    for (const auto& r : t.rows) out.push_back(std::string(r.depth, '.') + t.entries[r.entry].name);
    return out;
}

// Lists a folder of the tab into it as an expanded child listing, as the expansion flush does.
inline void expand_loaded(panes::Tab& t, const std::filesystem::path& folder) {
    auto rows = files::list_location(folder);
    t.expanded.insert(panes::path_key(folder));
    t.ingest_children_chunk(folder, rows ? std::move(*rows) : std::vector<files::FileEntry>{}, true);
}

}  // namespace folvin::test
