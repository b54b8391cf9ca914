#include "app/glue/watch_glue.h"

#include <algorithm>
#include <map>
#include <optional>
#include <span>

#include "app/glue/view_glue.h"
#include "app/ui_state.h"
#include "files/listing.h"
#include "files/worker_pool.h"
#include "menus/batch_rename.h"
#include "panes/moved_paths.h"
#include "panes/tab_jobs.h"
#include "panes/view_jobs.h"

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
// them instead, but still counts the location's own), and the counts: those of the folder and of every
// folder above it move by the items that came, went or were written to (other tabs that show them and do
// not follow the folder count them again), and the folders that came or went are counted again wherever
// they show.
void follow_up(UiState& ui, panes::Tab& tab, const fs::path& folder, const panes::FolderChanges& c,
               const ui::TextShaper& shaper) {
    if (!c.applied) return;
    const panes::TabJobLinks links = ui.job_links();
    std::vector<fs::path> changed;
    if (c.counts_known && (!c.counts.none() || c.names)) {
        // What the cache kept of them is stale.
        panes::move_folder_counts(tab, folder, c.counts, shaper);
        const std::string key = panes::path_key(folder);
        const panes::PathSet stale = forget_cached_counts(ui, {folder});
        if (c.names)
            panes::recount_folder_stats(ui.panes, stale, shaper, links, ui.counts_asked_before_changes,
                                        [&](const panes::Tab& t) { return &t != &tab && !t.followed.contains(key); });
    } else if (!c.counts_known) {
        changed.push_back(folder);
    }
    panes::continue_after_ingest(tab, c.added, links);
    if (tab.expanded_mode && panes::same_location(folder, tab.location)) tab.start_dir_stats(c.added, links.dir_stats, links.wake);
    // Folders whose own time moved are counted again, those above them too (one the watch follows has
    // its counts follow its own changes already).
    for (const fs::path& f : c.moved_folders)
        if (!tab.followed.contains(panes::path_key(f))) changed.push_back(f);
    if (c.names) {
        std::vector<fs::path> came_or_went = c.gone_folders;
        came_or_went.insert(came_or_went.end(), c.new_folders.begin(), c.new_folders.end());
        if (!came_or_went.empty()) {
            forget_cached_counts(ui, came_or_went);
            panes::PathSet own;
            for (const fs::path& f : came_or_went) own.insert(panes::path_key(f));
            panes::recount_folder_stats(ui.panes, own, shaper, links, ui.counts_asked_before_changes);
        }
    }
    if (!changed.empty()) recount_changed_folders(ui, changed, shaper);
    if (c.names) ui.panes.reload_vanished_tabs(shaper);
}

// Items renamed at once: the rename box, the batch-rename rows and every tab of every pane follow them
// (Tab::follow_moves), and the listings of the folders opened in them start at their new paths.
void carry_step(UiState& ui, std::span<const files::RenamePair> step, const ui::TextShaper& shaper) {
    const panes::PathMoves moves(step);
    if (moves.empty()) return;
    if (ui.rename_editor)
        if (auto to = moves.moved(ui.rename_editor->target)) ui.rename_editor->target = std::move(*to);
    if (ui.batch_rename) {
        menus::follow_batch_rename_moves(*ui.batch_rename, moves, shaper);
        if (auto to = moves.moved(ui.batch_rename_location)) ui.batch_rename_location = std::move(*to);
    }
    const panes::TabJobLinks links = ui.job_links();
    ui.panes.root.for_each_leaf([&](panes::PaneLeaf& leaf) {
        for (panes::Tab& tab : leaf.tabs) {
            std::vector<panes::ListingRequest> jobs = tab.follow_moves(shaper, moves);
            if (!jobs.empty()) panes::start_child_listings(tab, std::move(jobs), links);
        }
    });
}

// Renames the watch reports in a folder, followed once however many tabs it reports them for, and not
// again when this program made them. The tab that lists the folder tells which names held items
// before them (an exchange of two names is reported as two renames onto names that hold items).
void follow_watched_renames(UiState& ui, const panes::Tab& tab, const fs::path& folder, std::uint64_t turn,
                            std::span<const std::pair<std::string, std::string>> renamed, const ui::TextShaper& shaper) {
    const std::string key = panes::path_key(folder);
    const auto held = [&](std::string_view name) { return tab.child_of(key, name).has_value(); };
    const std::vector<files::RenamePair> net = ui.watched_renames.take(folder, turn, renamed, held);
    if (!net.empty()) carry_step(ui, net, shaper);
}

// Changes of a folder's items taken into a tab: the rows change in place and the counts follow. True
// when what they changed shows.
bool take_item_changes(UiState& ui, panes::Tab& tab, const fs::path& folder, panes::HeldChanges changes,
                       const ui::TextShaper& shaper) {
    const panes::FolderChanges c = tab.take_changes(shaper, folder, std::move(changes));
    follow_up(ui, tab, folder, c, shaper);
    return c.shows;
}

// After a folder listed again was taken into a tab: the counts that follow, then the changes reported
// while it was under way, in their order (any item changed after the listing read it is among them or
// reported later). True when what they changed shows.
bool finish_relisting(UiState& ui, panes::Tab& tab, const fs::path& folder, const panes::FolderChanges& c,
                      const ui::TextShaper& shaper) {
    follow_up(ui, tab, folder, c, shaper);
    bool shows = c.shows;
    for (panes::HeldChanges& held : tab.take_held_changes(folder))
        shows = take_item_changes(ui, tab, folder, std::move(held), shaper) || shows;
    return shows;
}

}  // namespace

panes::PathSet forget_cached_counts(UiState& ui, const std::vector<fs::path>& changed) {
    panes::PathSet stale = panes::paths_and_ancestors(changed);
    for (const auto& key : stale) ui.dir_stats_cache.erase(key);
    return stale;
}

void recount_changed_folders(UiState& ui, const std::vector<fs::path>& changed, const ui::TextShaper& shaper) {
    panes::recount_folder_stats(ui.panes, forget_cached_counts(ui, changed), shaper, ui.job_links(),
                                ui.counts_asked_before_changes);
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
    if (m.moved_to) {
        // A folder lies elsewhere now (it, or a folder above it that nothing shows, was renamed): what
        // the user had in it follows it there in every tab, as when the watch of its parent reports its
        // rename, whichever tab the report came for (it may have gone behind another since).
        if (!ui.watched_renames.first_report(m.path, m.turn)) return false;
        const files::RenamePair moved[] = {{m.path, *m.moved_to}};
        carry_step(ui, moved, shaper);
        return true;
    }
    auto [leaf_id, tab] = tab_of(ui, m.generation);
    if (!tab || !is_active(ui, leaf_id, tab)) return false;
    // What the user had on renamed items follows them at once: a listing that comes later shows the
    // new names but cannot tell where the old ones went.
    if (!m.renamed.empty()) follow_watched_renames(ui, *tab, m.path, m.turn, m.renamed, shaper);
    // A location found missing is looked at again on any report of it (items of a folder back at its
    // path may be all the events tell).
    if (panes::same_location(tab->location, m.path) && tab->missing) {
        reload_watched_folder(ui, leaf_id, shaper);
        return true;
    }
    if (m.relist) {
        panes::relist_changed_folder(*tab, m.path, ui.job_links());
        return false;
    }
    panes::HeldChanges changes{std::move(m.rows), std::move(m.gone)};
    // A listing of the folder under way may have read it before these changes: they wait for it.
    if (tab->hold_changes(m.path, changes)) return false;
    return take_item_changes(ui, *tab, m.path, std::move(changes), shaper);
}

void carry_renamed_items(UiState& ui, std::span<const files::RenamePair> done, const ui::TextShaper& shaper) {
    // The watch reports these renames too, folder by folder, in a turn that has not begun reading yet
    // or one before: they are followed here already.
    const std::uint64_t reads = ui.folder_monitor ? ui.folder_monitor->reads() : 0;
    for (const std::vector<files::RenamePair>& step : panes::rename_steps(done)) ui.watched_renames.note_own(step, reads);
    // All at once: a folder opened in a renamed folder inside a renamed folder is looked for where it is
    // now, never at a path between (where it would not be found, and be closed).
    carry_step(ui, panes::whole_renames(done), shaper);
}

void take_renamed_items(UiState& ui, std::span<const files::RenamePair> done, const ui::TextShaper& shaper) {
    if (done.empty()) return;
    carry_renamed_items(ui, done, shaper);
    std::vector<fs::path> folders;
    for (const files::RenamePair& p : done) folders.push_back(p.new_path.parent_path());
    relist_touched_folders(ui, folders, shaper);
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
            // The changes held for a listing under way came before this one read the folder.
            tab.end_relisting(key);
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
    // A listing replaced by a newer request, or made needless by a listing read since, is dropped: it
    // may have read the folder before changes taken meanwhile.
    if (!tab->awaits_relisting(listing.path, listing.request)) return false;
    // A big folder is compared with its rows on the pool; its changes are taken when that ends.
    if (tab->compare_on_pool(listing, ui.wake)) return false;
    const panes::FolderChanges c = tab->apply_relisting(shaper, listing.path, std::move(listing.entries));
    return finish_relisting(ui, *tab, listing.path, c, shaper) && active;
}

bool take_compared_listings(UiState& ui, const ui::TextShaper& shaper) {
    bool shows = false;
    ui.panes.root.for_each_leaf([&](panes::PaneLeaf& leaf) {
        for (panes::Tab& tab : leaf.tabs) {
            if (tab.comparisons.empty()) continue;
            std::vector<std::shared_ptr<panes::ListingComparison>> ended = tab.take_comparisons();
            for (const auto& c : ended) {
                files::ChildListing& listing = c->listing;
                // A newer listing of the folder, or one read since, replaced it.
                if (!tab.awaits_relisting(listing.path, listing.request)) continue;
                const panes::FolderChanges changes =
                    c->differences ? tab.take_compared(shaper, listing.path, std::move(*c->differences))
                                   : tab.apply_relisting(shaper, listing.path, std::move(listing.entries));
                const bool changed = finish_relisting(ui, tab, listing.path, changes, shaper);
                shows = shows || (changed && &leaf.active_tab() == &tab);
            }
            if (!ended.empty()) files::release_on_pool(std::move(ended));  // a big folder's listing
        }
    });
    return shows;
}

bool take_untaken_changes(UiState& ui, const ui::TextShaper& shaper, const std::function<bool()>& more) {
    std::vector<std::uint32_t> ids;
    ui.panes.root.collect_leaf_ids(ids);
    bool shows = false;
    do {
        bool left = false;
        for (std::uint32_t id : ids) {
            panes::PaneLeaf* leaf = ui.panes.root.find_leaf(id);
            if (!leaf) continue;
            for (panes::Tab& tab : leaf->tabs) {
                std::vector<std::string> folders;
                for (const auto& [key, queue] : tab.untaken_changes) folders.push_back(key);
                for (const std::string& key : folders) {
                    const panes::FolderChanges c = tab.take_untaken_slice(shaper, key);
                    follow_up(ui, tab, fs::path(key), c, shaper);
                    shows = shows || (c.shows && &leaf->active_tab() == &tab);
                }
                left = left || !tab.untaken_changes.empty();
            }
        }
        if (!left) break;
    } while (more());
    return shows;
}

}  // namespace folvin::app
