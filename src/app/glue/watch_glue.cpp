#include "app/glue/watch_glue.h"

#include <algorithm>
#include <map>
#include <optional>

#include "app/glue/view_glue.h"
#include "app/ui_state.h"
#include "files/listing.h"
#include "panes/tab_jobs.h"

namespace folvin::app {

namespace fs = std::filesystem;

namespace {

// The folder rows a tab lists for its own location, as keys.
panes::PathSet own_folder_rows(const panes::Tab& tab) {
    panes::PathSet out;
    const auto it = tab.children.find(panes::path_key(tab.location));
    if (it == tab.children.end()) return out;
    for (std::uint32_t i : it->second)
        if (panes::is_plain_folder(tab.entries[i])) out.insert(panes::path_key(files::path_bytes(tab.entries[i])));
    return out;
}

// The tab of a generation: (leaf id, tab), the active tabs first (the watch follows those).
std::pair<std::uint32_t, panes::Tab*> tab_of(UiState& ui, std::uint64_t generation) {
    std::pair<std::uint32_t, panes::Tab*> found{0, nullptr};
    ui.panes.root.for_each_leaf([&](panes::PaneLeaf& leaf) {
        for (panes::Tab& t : leaf.tabs)
            if (!found.second && t.generation == generation) found = {leaf.id, &t};
    });
    return found;
}

bool is_active(UiState& ui, std::uint32_t leaf_id, const panes::Tab* tab) {
    const panes::PaneLeaf* leaf = ui.panes.root.find_leaf(leaf_id);
    return leaf && !leaf->tabs.empty() && &leaf->active_tab() == tab;
}

// After a folder's changes were taken into a tab: statistics for its new folders (expanded mode lists
// them instead, but still counts the location's own), and the counts of the folder, of every folder
// above it and of the folders that came or went.
void follow_up(UiState& ui, panes::Tab& tab, const fs::path& folder, const panes::FolderChanges& c,
               const ui::TextShaper& shaper) {
    if (!c.applied) return;
    if (c.bytes_grown != 0) {
        // Files written to in place: the sizes of the folders above them follow at once, and what the
        // cache kept of them is stale.
        panes::grow_folder_bytes(tab, folder, c.bytes_grown, shaper);
        forget_cached_counts(ui, {folder});
    }
    const panes::TabJobLinks links = ui.job_links();
    panes::continue_after_ingest(tab, c.added, links);
    if (tab.expanded_mode && panes::same_location(folder, tab.location)) tab.start_dir_stats(c.added, links.dir_stats, links.wake);
    // Folders whose own time moved are counted again, those above them too; one the watch follows has
    // its counts follow its own changes already.
    std::vector<fs::path> moved;
    for (const fs::path& f : c.moved_folders)
        if (!tab.followed.contains(panes::path_key(f))) moved.push_back(f);
    if (!moved.empty()) recount_changed_folders(ui, moved, shaper);
    if (!c.names) return;
    std::vector<fs::path> changed{folder};
    changed.insert(changed.end(), c.gone_folders.begin(), c.gone_folders.end());
    changed.insert(changed.end(), c.new_folders.begin(), c.new_folders.end());
    recount_changed_folders(ui, changed, shaper);
    ui.panes.reload_vanished_tabs(shaper);
}

// Folders renamed while they were open, to open again under their new names once the change is taken:
// those opened in the tree, and those whose column showed in the chain (with the column they were
// chosen in).
struct Reopen {
    std::vector<fs::path> tree;
    std::vector<std::pair<std::size_t, fs::path>> columns;
};

// Items renamed within a folder: what the user had on the old name (the rename box with what was
// typed in it, the selection, the focus) moves to the new one; an open folder is noted to open again.
Reopen carry_renames(UiState& ui, panes::Tab& tab, const fs::path& folder,
                     const std::vector<std::pair<std::string, std::string>>& renamed) {
    Reopen reopen;
    for (const auto& [from, to] : renamed) {
        const fs::path before = folder / from, after = folder / to;
        if (ui.rename_editor && panes::same_location(ui.rename_editor->target, before)) ui.rename_editor->target = after;
        const std::string old_key = panes::path_key(before);
        if (tab.selection.erase(old_key) > 0) {
            tab.selection.insert(panes::path_key(after));
            ++tab.selection_epoch;
        }
        if (tab.focus && panes::same_location(*tab.focus, before)) tab.focus = after;
        if (tab.anchor && panes::same_location(*tab.anchor, before)) tab.anchor = after;
        if (tab.expanded.contains(old_key)) reopen.tree.push_back(after);
        for (std::size_t k = 0; k + 1 < tab.columns.size() && k < tab.column_selected.size(); ++k)
            if (tab.column_selected[k] && panes::same_location(*tab.column_selected[k], before))
                reopen.columns.emplace_back(k, after);
    }
    return reopen;
}

void reopen_renamed(UiState& ui, panes::Tab& tab, const Reopen& reopen, const ui::TextShaper& shaper) {
    const panes::TabJobLinks links = ui.job_links();
    for (const fs::path& folder : reopen.tree) {
        if (!tab.child_of(panes::path_key(folder.parent_path()), folder.filename().native()) ||
            tab.expanded.contains(panes::path_key(folder)))
            continue;
        panes::ExpandResult r = tab.toggle_expanded(shaper, folder);
        if (r.request) panes::start_child_listings(tab, {std::move(*r.request)}, links);
    }
    for (const auto& [k, folder] : reopen.columns) {
        if (k >= tab.columns.size() || !tab.child_of(panes::path_key(folder.parent_path()), folder.filename().native()))
            continue;
        if (auto job = tab.open_column(k, folder, true)) panes::start_child_listings(tab, {std::move(*job)}, links);
    }
}

}  // namespace

panes::PathSet forget_cached_counts(UiState& ui, const std::vector<fs::path>& changed) {
    panes::PathSet stale = panes::paths_and_ancestors(changed);
    for (const auto& key : stale) ui.dir_stats_cache.erase(key);
    return stale;
}

void recount_changed_folders(UiState& ui, const std::vector<fs::path>& changed, const ui::TextShaper& shaper) {
    panes::recount_folder_stats(ui.panes, forget_cached_counts(ui, changed), shaper, ui.job_links());
}

void reload_watched_folder(UiState& ui, std::uint32_t leaf_id, const ui::TextShaper& shaper) {
    const panes::PaneLeaf* leaf = ui.panes.root.find_leaf(leaf_id);
    if (!leaf || leaf->tabs.empty()) return;
    const panes::PathSet before = own_folder_rows(leaf->active_tab());
    std::vector<fs::path> changed{leaf->active_tab().location};
    forget_cached_counts(ui, changed);  // before the reload, which would take them back
    ui.panes.reload_leaf(leaf_id, shaper, ui.job_links());
    const panes::PathSet after = own_folder_rows(leaf->active_tab());
    for (const auto& key : before)
        if (!after.contains(key)) changed.emplace_back(key);
    for (const auto& key : after)
        if (!before.contains(key)) changed.emplace_back(key);
    recount_changed_folders(ui, changed, shaper);
    ui.panes.reload_vanished_tabs(shaper);
}

bool take_watch_message(UiState& ui, files::FolderWatchMessage m, const ui::TextShaper& shaper) {
    auto [leaf_id, tab] = tab_of(ui, m.generation);
    if (!tab || !is_active(ui, leaf_id, tab)) return false;
    const bool own = panes::same_location(tab->location, m.path);
    if (m.relist) {
        if (own && tab->missing) {
            reload_watched_folder(ui, leaf_id, shaper);
            return true;
        }
        panes::relist_changed_folder(*tab, m.path, ui.job_links());
        return false;
    }
    const Reopen reopen = carry_renames(ui, *tab, m.path, m.renamed);
    const panes::FolderChanges c = tab->apply_folder_changes(shaper, m.path, std::move(m.rows), m.gone);
    reopen_renamed(ui, *tab, reopen, shaper);
    follow_up(ui, *tab, m.path, c, shaper);
    return c.shows;
}

void take_renamed_item(UiState& ui, const fs::path& from, const fs::path& to, const ui::TextShaper& shaper) {
    const fs::path folder = from.parent_path();
    const std::vector<std::pair<std::string, std::string>> renamed{{from.filename().native(), to.filename().native()}};
    std::vector<std::pair<std::uint32_t, Reopen>> reopen;
    ui.panes.root.for_each_leaf([&](panes::PaneLeaf& leaf) {
        if (leaf.tabs.empty()) return;
        panes::Tab& tab = leaf.active_tab();
        if (tab.listed.contains(panes::path_key(folder))) reopen.emplace_back(leaf.id, carry_renames(ui, tab, folder, renamed));
    });
    relist_touched_folders(ui, {folder}, shaper);
    for (const auto& [id, r] : reopen)
        if (panes::PaneLeaf* leaf = ui.panes.root.find_leaf(id); leaf && !leaf->tabs.empty())
            reopen_renamed(ui, leaf->active_tab(), r, shaper);
}

void relist_touched_folders(UiState& ui, const std::vector<fs::path>& touched, const ui::TextShaper& shaper) {
    panes::PathSet keys;
    for (const fs::path& p : touched) keys.insert(panes::path_key(p));
    std::vector<std::uint32_t> ids;
    ui.panes.root.collect_leaf_ids(ids);
    // Each folder is listed once, whichever panes show it.
    std::map<std::string, std::optional<std::vector<files::FileEntry>>> listed;
    for (std::uint32_t id : ids) {
        panes::PaneLeaf* leaf = ui.panes.root.find_leaf(id);
        if (!leaf || leaf->tabs.empty()) continue;
        panes::Tab& tab = leaf->active_tab();
        if (!panes::is_real_folder_location(tab.location)) {
            // A tag listing or This PC gathers its rows from anywhere: the focused one is listed whole.
            if (id == ui.panes.focused_leaf_id) ui.panes.reload_leaf(id, shaper, ui.job_links());
            continue;
        }
        const std::string own = panes::path_key(tab.location);
        std::vector<std::string> folders;
        for (const std::string& key : keys)
            if (tab.listed.contains(key)) folders.push_back(key);
        // Outer folders first: a folder's own change may take an inner one away.
        std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
            return std::count(a.begin(), a.end(), '/') < std::count(b.begin(), b.end(), '/');
        });
        for (const std::string& key : folders) {
            if (!tab.listed.contains(key)) continue;
            auto it = listed.find(key);
            if (it == listed.end()) {
                auto rows = files::list_location(fs::path(key));
                it = listed.emplace(key, rows ? std::optional(std::move(*rows)) : std::nullopt).first;
            }
            if (key == own && (!it->second || tab.missing)) {
                reload_watched_folder(ui, id, shaper);
                break;
            }
            std::vector<files::FileEntry> rows = it->second ? *it->second : std::vector<files::FileEntry>{};
            const panes::FolderChanges c = tab.apply_relisting(shaper, fs::path(key), std::move(rows));
            follow_up(ui, tab, fs::path(key), c, shaper);
        }
    }
}

bool take_relisting(UiState& ui, files::ChildListing listing, const ui::TextShaper& shaper) {
    auto [leaf_id, tab] = tab_of(ui, listing.generation);
    if (!tab) return false;
    const bool active = is_active(ui, leaf_id, tab);
    if (panes::same_location(tab->location, listing.path) && (listing.failed || tab->missing)) {
        if (!active) return false;
        reload_watched_folder(ui, leaf_id, shaper);
        return true;
    }
    const panes::FolderChanges c = tab->apply_relisting(shaper, listing.path, std::move(listing.entries));
    follow_up(ui, *tab, listing.path, c, shaper);
    return active && c.shows;
}

}  // namespace folvin::app
