#pragma once
// The background work a Tab asks for and the results it takes back: folder statistics (started per
// folder row, answered from the cache of finished counts where possible), child listings of
// expanded folders and expanded mode, and the watch of the focused Tab's folder.
//
// UI thread only. The workers get clones of the senders and the wake function in `TabJobLinks`.
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "files/channel.h"
#include "files/folder_stats.h"
#include "files/folder_watch.h"
#include "files/listing_job.h"
#include "panes/pane_tree.h"
#include "panes/path_keys.h"
#include "ui/text_shaper.h"

namespace folvin::panes {

// Finished statistics by folder path, with the Unix time (seconds) they were stored.
using DirStatsCache = PathMap<std::pair<files::FolderStats, std::uint64_t>>;

// What the jobs report through, and the cache of finished statistics.
struct TabJobLinks {
    files::Sender<files::DirStatsUpdate> dir_stats;
    files::Sender<files::ChildListing> children;
    files::Sender<files::FolderWatchMessage> dir_watch;
    files::WakeFn wake;
    const DirStatsCache* stats_cache = nullptr;
};

// Starts the child listings of a Tab under its generation.
void start_child_listings(const Tab& tab, std::vector<ListingRequest> jobs, const TabJobLinks& links);

// Expands or collapses a folder of a leaf's active tab and starts its listing when one is needed.
ExpandOutcome toggle_folder_expanded(PaneTree& tree, std::uint32_t leaf_id, const std::filesystem::path& folder,
                                     const ui::TextShaper& text, const TabJobLinks& links);

// Switches expanded mode of the focused leaf's active tab and starts its listings.
void toggle_focused_expanded(PaneTree& tree, const ui::TextShaper& text, const TabJobLinks& links);

// After rows were ingested into a tab: statistics for the new folders (outside expanded mode) or
// the next expanded-mode listings.
void continue_after_ingest(Tab& tab, std::span<const std::uint32_t> added, const TabJobLinks& links);

// Statistics of the given entries of a leaf's active tab: cached ones applied at once, jobs for the
// rest. Nothing for a missing leaf, This PC or the start page.
void load_dir_stats(PaneTree& tree, std::uint32_t leaf_id, std::span<const std::uint32_t> indices,
                    const ui::TextShaper& text, const TabJobLinks& links);
void load_leaf_dir_stats(PaneTree& tree, std::uint32_t leaf_id, const ui::TextShaper& text, const TabJobLinks& links);
void load_focused_dir_stats(PaneTree& tree, const ui::TextShaper& text, const TabJobLinks& links);

// Reloads a leaf's active tab and asks statistics for the folders that have none (new ones).
void reload_leaf_with_stats(PaneTree& tree, std::uint32_t leaf_id, const ui::TextShaper& text, const TabJobLinks& links);

// Applies parked statistics to every tab of every leaf (grouped by tab generation, in arrival
// order). Re-arms every tab's stats wake flag. Answers whether an active tab's entry changed;
// `finished` receives the complete statistics that were applied.
bool apply_dir_stats(PaneTree& tree, std::span<const files::DirStatsUpdate> updates, const ui::TextShaper& text,
                     std::vector<const files::DirStatsUpdate*>& finished);

// The fingerprint of the rows a tab lists for its own location (its children, else all rows); the
// folder watch compares a fresh scan with it.
std::uint64_t tab_listing_fingerprint(const Tab& tab);

// One tick of the folder watch: starts a "dir-watch" scan of the focused tab's folder. Nothing for
// This PC, the start page or a tag view, and nothing while the previous scan of the same tab still
// runs (a hung mount never gathers threads). Tells whether a scan was started.
bool spawn_dir_watch(PaneTree& tree, const TabJobLinks& links);

}  // namespace folvin::panes
