#pragma once
// The background work a Tab asks for and the results it takes back: folder statistics (started per
// folder row, answered from the cache of finished counts where possible), child listings of
// expanded folders and expanded mode, and the watch of the folders the panes show.
//
// UI thread only. The workers get clones of the senders and the wake function in `TabJobLinks`.
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "files/channel.h"
#include "files/folder_stats.h"
#include "files/folder_watch.h"
#include "files/listing_job.h"
#include "panes/job_links.h"
#include "panes/pane_tree.h"
#include "panes/path_keys.h"
#include "ui/text_shaper.h"

namespace folvin::panes {

// Once a frame is out: starts the jobs that read the size and time of rows listed names first, in
// every tab of every leaf.
void begin_row_metadata(PaneNode& root);

// Starts the child listings of a Tab under its generation; `relist`: of folders it lists already, which
// changed (their rows replace the tab's when they come).
void start_child_listings(const Tab& tab, std::vector<ListingRequest> jobs, const TabJobLinks& links,
                          bool relist = false);
// Lists a folder of the tab again because it changed (one listing at a time per folder: a newer one
// replaces one under way). Nothing for a folder the tab does not list.
void relist_changed_folder(Tab& tab, const std::filesystem::path& folder, const TabJobLinks& links);

// Expands or collapses a folder of a leaf's active tab and starts its listing when one is needed.
ExpandOutcome toggle_folder_expanded(PaneTree& tree, std::uint32_t leaf_id, const std::filesystem::path& folder,
                                     const ui::TextShaper& text, const TabJobLinks& links);

// Switches expanded mode of the focused leaf's active tab and starts its listings.
void toggle_focused_expanded(PaneTree& tree, const ui::TextShaper& text, const TabJobLinks& links);

// After rows were ingested into a tab, or a listing of it ended with none: statistics for the new
// folders (outside expanded mode) or the next expanded-mode listings, and the folder of the first counted
// again when it is behind them (recount_if_behind). In expanded mode every listing that ends frees a place
// for the next folder waiting, so it is called for an empty one too.
void continue_after_ingest(Tab& tab, std::span<const std::uint32_t> added, const TabJobLinks& links);
// A folder the tab lists (a key) whose count says it holds fewer items than the tab lists in it (counted
// empty just before its first file came, and opened since) is counted again.
void recount_if_behind(Tab& tab, std::string_view folder, const TabJobLinks& links);

// Statistics of the given entries of a leaf's active tab: cached ones applied at once, jobs for the
// rest. Nothing for a missing leaf, This PC or the start page.
void load_dir_stats(PaneTree& tree, std::uint32_t leaf_id, std::span<const std::uint32_t> indices,
                    const ui::TextShaper& text, const TabJobLinks& links);
// The same for a tab of any leaf (a tab behind others counts too: its results land by generation).
void load_tab_dir_stats(Tab& tab, std::span<const std::uint32_t> indices, const ui::TextShaper& text,
                        const TabJobLinks& links);
// Folders beyond this many are asked for in slices by pump_dir_stats.
inline constexpr std::size_t STATS_SLICE = 512;
// Asks the statistics of at most `budget` queued folders; true when more are queued.
bool pump_dir_stats(PaneTree& tree, const ui::TextShaper& text, const TabJobLinks& links, std::size_t budget = STATS_SLICE * 4);
bool dir_stats_queued(const PaneTree& tree);
// Whether a tab has changes of a folder's items not yet taken (a big one is taken a slice a flush).
bool changes_untaken(const PaneTree& tree);
// Statistics of every row of a leaf's active tab; the tab then counts as asked (`stats_requested`).
void load_leaf_dir_stats(PaneTree& tree, std::uint32_t leaf_id, const ui::TextShaper& text, const TabJobLinks& links);
void load_focused_dir_stats(PaneTree& tree, const ui::TextShaper& text, const TabJobLinks& links);
// Statistics for every pane whose shown tab has not asked for them since its last listing (a tab that
// comes forward, a restored layout). True when any were asked for.
bool load_shown_dir_stats(PaneTree& tree, const ui::TextShaper& text, const TabJobLinks& links);

// The paths (as keys) and every folder above each of them: the folders whose counts a change at those
// paths makes stale.
PathSet paths_and_ancestors(std::span<const std::filesystem::path> paths);
// Counts again every folder row, in every tab of every leaf (those `which` takes, when given), whose path
// is in `stale` and whose count had come in (or was coming in); a row still waiting for a count that has
// told nothing keeps waiting for it when that count was asked after `asked_before` (a last_count_asked()
// taken before the change was known), as a row whose count was never asked does, and one whose count
// asked before has told something is counted once more when that count ends. Cached statistics of those
// folders must be dropped first.
void recount_folder_stats(PaneTree& tree, const PathSet& stale, const ui::TextShaper& text, const TabJobLinks& links,
                          std::uint64_t asked_before = 0, const std::function<bool(const Tab&)>& which = {});
// The number of the last folder count asked, in any tab (counts are numbered from 1 as they are asked).
std::uint64_t last_count_asked();

// Items came into `folder`, went from it or were written to in place, as the tab saw: the complete counts
// of that folder and of every folder above it that the tab shows as a row move `by` that at once,
// without counting anything again; a count under way there is counted once more when it ends.
void move_folder_counts(Tab& tab, const std::filesystem::path& folder, CountsMoved by, const ui::TextShaper& text);

// After statistics were applied (`finished`: the complete ones): a row whose count began before a change
// it may not have seen is counted once more, its count taken out of `finished` (not to be cached); and
// the folders above new folders whose first count found items are given back, to be counted again.
std::vector<std::filesystem::path> follow_finished_counts(PaneTree& tree,
                                                          std::vector<const files::DirStatsUpdate*>& finished,
                                                          const TabJobLinks& links);

// Applies parked statistics to every tab of every leaf (grouped by tab generation, in arrival
// order). Re-arms every tab's stats wake flag. Answers whether an active tab's entry changed;
// `finished` receives the complete statistics that were applied.
bool apply_dir_stats(PaneTree& tree, std::span<const files::DirStatsUpdate> updates, const ui::TextShaper& text,
                     std::vector<const files::DirStatsUpdate*>& finished);

// Whether a tab's rows wait to be sorted again by statistics that came in (Tab::resort_due).
bool resorts_due(const PaneTree& tree);
// Sorts again the rows of every tab sorted by a folder statistics column whose statistics changed since
// they were sorted, once RESORT_SPACING has passed since its last such sort; the focused file when it
// shows, else the top one, keeps its place on screen. True when an active tab's rows were asked for.
bool resort_by_stats(PaneTree& tree, const ui::TextShaper& text, std::chrono::steady_clock::time_point now);

// The fingerprint of the rows a tab lists for its own location (its children, else all rows); the
// folder watch compares a fresh scan with it.
std::uint64_t tab_listing_fingerprint(const Tab& tab);

// Points the folder watch at what the panes show now: every folder whose rows the active tab of each
// leaf shows (its location, the folders opened in its tree or by expanded mode, its column chain) and
// the folders whose thumbnails are shown. Cheap when nothing changed (after every turn of the loop). A
// folder followed anew whose rows were not listed just now (a tab shown again, a folder opened again
// from its cached rows) is compared with its rows at once: by the change events where they watch it,
// else by a scan started now.
void follow_shown_folders(PaneTree& tree, const TabJobLinks& links,
                          std::span<const std::filesystem::path> thumbnails = {},
                          std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// The entries a tab (by its generation) shows on screen now.
struct ShownEntries {
    std::uint64_t generation = 0;
    std::vector<std::uint32_t> entries;
};

// A picture a shown folder thumbnail draws, with the stamp it was drawn from.
using ShownPicture = std::pair<std::filesystem::path, files::FileStamp>;

// One tick of the folder watch. Where change events watch a shown folder nothing is scanned; the
// others (no events, network and FUSE file systems, folders past the events' limit) are scanned by a
// "dir-watch" thread per tab, at most one in twenty-one times the last one's duration (so reading big
// folders over a network takes at most a twentieth of the time). The same thread compares the folder
// rows on screen (`shown`) by their folders' own times, on every tick: a folder whose time moved shows
// its new time and is counted again; and the file rows on screen in folders no events watch by their
// sizes and times (a file written in place shows its new size and time). The folders whose thumbnails
// show that no events watch are compared by their own times, and the pictures they draw (`pictures`)
// by their sizes and times. Each tab's scans run on one thread of its own, kept between ticks; the
// folders it compares are kept too while what the tab follows stays. Nothing for This PC, the start
// page or a tag view, and nothing while the previous scan of the same tab still runs (a hung mount
// never gathers threads). Tells whether a scan was started.
bool spawn_dir_watch(PaneTree& tree, const TabJobLinks& links,
                     std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now(),
                     std::span<const ShownEntries> shown = {}, std::span<const ShownPicture> pictures = {});

}  // namespace folvin::panes
