#pragma once
// What the folder watch reports, taken into the panes: the items of a shown folder changed (their rows
// taken in place), or a folder is to be listed again (and its listing, when it comes, replaces its
// rows); then the folder counts that changed with them.
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "files/file_ops.h"
#include "files/folder_watch.h"
#include "files/listing_job.h"
#include "panes/tab.h"
#include "ui/text_shaper.h"

namespace folvin::app {

struct UiState;

// A watch report for a shown tab (nothing for one no tab has now). True when what it changed shows.
bool take_watch_message(UiState& ui, files::FolderWatchMessage message, const ui::TextShaper& shaper);
// A folder listed again because it changed: its rows replace the tab's. The tab's own folder that could
// not be read, or could not be before, is reloaded whole (its notice comes or goes). True when what it
// changed shows.
bool take_relisting(UiState& ui, files::ChildListing listing, const ui::TextShaper& shaper);
// Big folders listed again whose comparison with their rows ended on the pool: taken as take_relisting
// takes a listing. True when what they changed shows.
bool take_compared_listings(UiState& ui, const ui::TextShaper& shaper);
// The next slice of every folder's untaken changes, in every tab, again while `more` says so. True when
// what they changed shows.
bool take_untaken_changes(UiState& ui, const ui::TextShaper& shaper, const std::function<bool()>& more);

// What a file operation of the program changed: every shown tab that lists one of these folders (its
// location, a folder opened in its tree or by expanded mode, a column's) lists that folder again now
// and takes its rows in place; a tab whose own folder cannot be read any more is reloaded whole, and
// the focused tab of a tag listing or This PC is listed whole.
void relist_touched_folders(UiState& ui, const std::vector<std::filesystem::path>& touched,
                            const ui::TextShaper& shaper);

// Items this program renamed (the pairs done, with their items' places at its end, as rename_paths gives
// them): what the user had on them and in them follows them to their new paths in every pane (the
// selection, the focus, the folders opened in the tree, the column chain, a tab's location, the rename
// box and the batch-rename rows), folders opened in them are listed at their new paths, and the watch's
// later report of the same renames is not followed again.
void carry_renamed_items(UiState& ui, std::span<const files::RenamePair> done, const ui::TextShaper& shaper);
// The same, and every pane showing the folders the items are in lists those folders again now.
void take_renamed_items(UiState& ui, std::span<const files::RenamePair> done, const ui::TextShaper& shaper);

// A watch reload of a leaf's tab: the folder changed, and so did the counts of every folder above it;
// a folder that went away or came (again) is counted afresh, never from what was cached for it.
void reload_watched_folder(UiState& ui, std::uint32_t leaf_id, const ui::TextShaper& shaper);
// Drops the cached counts of the changed paths and of every folder above them; answers those keys.
panes::PathSet forget_cached_counts(UiState& ui, const std::vector<std::filesystem::path>& changed);
// Drops the cached counts of the changed paths and of every folder above them, and counts those folders
// again wherever a tab shows them.
void recount_changed_folders(UiState& ui, const std::vector<std::filesystem::path>& changed,
                             const ui::TextShaper& shaper);

}  // namespace folvin::app
