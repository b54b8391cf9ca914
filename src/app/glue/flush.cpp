#include "app/glue/flush.h"

#include <algorithm>
#include <map>
#include <numeric>

#include "app/glue/watch_glue.h"
#include "app/ui_state.h"
#include "files/sorting.h"
#include "files/worker_pool.h"
#include "platform/fn_profiler.h"
#include "sidebar/sidebar_search.h"
#include "ui/fatal.h"

namespace folvin::app {

namespace {

std::uint64_t unix_now_seconds() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        std::max<std::int64_t>(0, duration_cast<seconds>(system_clock::now().time_since_epoch()).count()));
}

// Applies the statistics to every tab of that generation; true when a visible entry changed.
bool apply_dir_stats(UiState& ui, const std::vector<DirStatsUpdate>& updates, const ui::TextShaper& shaper) {
    std::vector<const DirStatsUpdate*> finished;
    const bool changed = panes::apply_dir_stats(ui.panes, updates, shaper, finished);
    // A count that began before a change it may not have seen is begun again (and not cached); the
    // folders above new folders that hold items are counted again.
    const std::vector<std::filesystem::path> above = panes::follow_finished_counts(ui.panes, finished, ui.job_links());
    const std::uint64_t stamp = unix_now_seconds();
    for (const DirStatsUpdate* u : finished) {
        // The figures of no count of any tab: a row they are applied to keeps waiting for its own.
        files::FolderStats figures = u->stats;
        figures.count = 0;
        ui.dir_stats_cache[panes::path_key(u->path)] = {figures, stamp, u->timing};
    }
    if (!above.empty()) recount_changed_folders(ui, above, shaper);
    return changed;
}

struct Ingested {
    std::uint32_t leaf = 0;
    std::size_t tab = 0;
    std::vector<std::uint32_t> added;
    std::vector<std::uint32_t> folders;  // those of them that are folders (their statistics, expanded mode's walk)
    std::vector<std::string> listed;     // the folders (keys) they came into, whose own counts may be behind them
    bool tree = false;  // some of the rows show in the tree (not only in a column of the column view)
    bool listing_order = true;  // each folder's rows came from listings in listing order
    std::string folder;         // the folder (a key) all of them came from, if one
    bool one_folder = true;
};

// A listing whose rows show only in a column of the column view: its folder is in the tab's column
// chain, not expanded, and no expanded mode or filter puts its rows in the tab's rows.
bool fills_column_only(const panes::Tab& tab, const std::filesystem::path& folder) {
    if (tab.expanded_mode || !tab.filter_query.empty() || tab.expanded.contains(panes::path_key(folder))) return false;
    for (std::size_t k = 1; k < tab.columns.size(); ++k)
        if (panes::same_location(tab.columns[k], folder)) return true;
    return false;
}

// The tab of a listing's generation, as (leaf id, tab index).
std::optional<std::pair<std::uint32_t, std::size_t>> tab_of(UiState& ui, const std::vector<std::uint32_t>& leaf_ids,
                                                           std::uint64_t generation) {
    for (std::uint32_t id : leaf_ids) {
        panes::PaneLeaf* leaf = ui.panes.root.find_leaf(id);
        if (!leaf) ui::fatal("id from collect");
        for (std::size_t t = 0; t < leaf->tabs.size(); ++t)
            if (leaf->tabs[t].generation == generation) return std::pair{id, t};
    }
    return std::nullopt;
}

// The child-listing phase: at most kChildRowBudget rows of small tree listings, big ones while
// kTreeIngestBudget lasts, and column listings while kColumnIngestBudget lasts. Returns the tabs that grew
// or had a listing end.
std::vector<Ingested> ingest_children(UiState& ui, const std::function<Instant()>& clock) {
    std::vector<std::uint32_t> leaf_ids;
    ui.panes.root.collect_leaf_ids(leaf_ids);
    std::vector<Ingested> grown;
    std::size_t budget = kChildRowBudget;
    const auto now = [&] { return clock ? clock() : Instant{}; };
    const Instant begin = now();
    // Notes the rows of `range` (those of `msg`'s folder) taken into tab `t` of leaf `id`.
    const auto note = [&](std::uint32_t id, std::size_t t, const panes::Tab& tab, files::ChildListing& msg,
                          panes::EntryRange range, bool last, bool column, std::size_t coming) {
        // A listing that ended goes on to what follows it even with no rows (expanded mode's next folders
        // wait for its place).
        if (range.empty() && !last) return;
        auto it = std::find_if(grown.begin(), grown.end(), [&](const Ingested& g) { return g.leaf == id && g.tab == t; });
        if (it == grown.end()) it = grown.insert(grown.end(), Ingested{id, t, {}});
        if (!range.empty()) it->tree |= !column;
        it->listing_order = it->listing_order && msg.prepared && msg.in_listing_order;
        if (!range.empty()) {
            std::string key = panes::path_key(msg.path);
            if (!column && std::find(it->listed.begin(), it->listed.end(), key) == it->listed.end()) it->listed.push_back(key);
            if (it->folder.empty() && it->one_folder)
                it->folder = std::move(key);
            else if (it->folder != key)
                it->one_folder = false;
        }
        if (column) return;
        // A listing taken whole may bring them made on the pool.
        auto* room = static_cast<panes::RowRoom*>(msg.room.get());
        if (it->added.empty() && room && room->added.size() == range.size() && !range.empty() &&
            room->added.front() == range.begin) {
            it->added = std::move(room->added);
        } else {
            // A big listing's rows of this flush, gathered without moving them as they come. The room is
            // for every row still to come but only reserved: a flush takes what its time allows, and
            // mapping the rest ahead would cost each flush the rows left, which is what makes a big
            // listing taken a slice at a time cost more per row the longer it is.
            if (it->added.empty()) it->added.reserve(coming);
            const std::size_t at = it->added.size();
            it->added.resize(at + range.size());
            std::iota(it->added.begin() + static_cast<std::ptrdiff_t>(at), it->added.end(), range.begin);
        }
        // In listing order a folder's own folders come first.
        const bool folders_first = msg.prepared && msg.in_listing_order;
        for (std::uint32_t i = range.begin; i < range.end; ++i) {
            if (tab.entries[i].is_dir)
                it->folders.push_back(i);
            else if (folders_first)
                break;
        }
    };
    while (!ui.parked_children.empty()) {
        const auto owner = tab_of(ui, leaf_ids, ui.parked_children.back().generation);
        const bool column = owner && fills_column_only(ui.panes.root.find_leaf(owner->first)->tabs[owner->second],
                                                       ui.parked_children.back().path);
        const bool sliced = column || ui.parked_children.back().rows() >= kSlicedListingRows;
        if (sliced ? (clock && now() - begin >= (column ? kColumnIngestBudget : kTreeIngestBudget)) : budget == 0) break;
        files::ChildListing msg = std::move(ui.parked_children.back());
        ui.parked_children.pop_back();
        if (owner && !msg.resumed) {
            // A big listing that came with room ahead for the tab's rows is taken whole.
            const auto [id, t] = *owner;
            panes::Tab& tab = ui.panes.root.find_leaf(id)->tabs[t];
            if (const auto range = tab.listing_under_way(msg.path) ? std::nullopt : tab.take_listing_whole(msg.path, msg)) {
                note(id, t, tab, msg, *range, true, column, range->size());
                files::release_on_pool(std::move(msg));  // the tab's old rows, moved from, and the listing's keys
                continue;
            }
        }
        // The rows are taken from the front by moving past them: erasing them would move every row
        // left behind, each time, which costs a big listing's whole length per chunk.
        const std::size_t from = std::min(msg.taken, msg.entries.size());
        const std::size_t take = std::min(sliced ? kChildRowBudget : budget, msg.entries.size() - from);
        const std::span<files::FileEntry> chunk = std::span(msg.entries).subspan(from, take);
        msg.taken = from + take;
        const bool last = msg.taken == msg.entries.size();
        const bool found = owner.has_value();
        if (owner) {
            const auto [id, t] = *owner;
            panes::Tab& tab = ui.panes.root.find_leaf(id)->tabs[t];
            // A second listing of a folder whose rows are still coming in adds nothing: the one under way
            // brings them all.
            if (!msg.resumed && tab.listing_under_way(msg.path)) {
                msg.entries.clear();
            } else {
                // Room for the whole listing at its first chunk (a big one's made ready on the pool):
                // growing the rows by doubling as the chunks come would move them all at once, and
                // mapping it here would cost this thread a frame's worth of page faults.
                if (!msg.resumed)
                    tab.make_room_for_rows(msg.path, msg.rows(), !msg.pending_paths.empty(),
                                           static_cast<panes::RowRoom*>(msg.room.get()));
                const panes::EntryRange range =
                    tab.ingest_children_rows(msg.path, chunk, last, panes::PreparedRows{&msg, from});
                note(id, t, tab, msg, range, last, column, sliced ? msg.entries.size() - from : 0);
            }
        }
        // Rows left wait at the end of the list (the next pass continues with them); a listing whose tab
        // is gone or has moved on is dropped.
        if (found && msg.taken < msg.entries.size()) {
            msg.resumed = true;
            ui.parked_children.push_back(std::move(msg));
        } else if (msg.rows() >= kSlicedListingRows) {
            files::release_on_pool(std::move(msg));  // a big listing's emptied rows and its keys
        }
        if (!sliced) budget -= take;
    }
    return grown;
}

void show_grown(UiState& ui, std::vector<Ingested>& grown, const ui::TextShaper& shaper) {
    for (Ingested& g : grown) {
        panes::PaneLeaf* leaf = ui.panes.root.find_leaf(g.leaf);
        if (!leaf || g.tab >= leaf->tabs.size()) continue;
        panes::Tab& tab = leaf->tabs[g.tab];
        // Rows of a column only, or none: the tab's own rows did not change.
        if (!g.tree || g.added.empty()) continue;
        tab.take_new_rows(shaper, g.added,
                          panes::NewRowsFrom{g.listing_order, g.one_folder ? std::string_view(g.folder) : std::string_view()});
    }
    // Statistics for the new folders, or expanded mode's next listings; and the folders they came into
    // whose counts say they hold fewer items (files alone may have come) are counted again.
    const panes::TabJobLinks links = ui.job_links();
    for (Ingested& g : grown) {
        panes::PaneLeaf* leaf = ui.panes.root.find_leaf(g.leaf);
        if (!leaf || g.tab >= leaf->tabs.size()) continue;
        for (const std::string& folder : g.listed) panes::recount_if_behind(leaf->tabs[g.tab], folder, links);
        panes::continue_after_ingest(leaf->tabs[g.tab], g.folders, links);
    }
}

}  // namespace

bool flush_ui(UiState& ui, FlushTiming timing, Instant now, const ui::TextShaper& shaper) {
    // 2. Nothing parked: no deadline.
    if (!ui.anything_parked()) {
        timing.deadline.reset();
        return false;
    }
    // 3. At most one flush per 16 ms.
    if (timing.last_flush && now - *timing.last_flush < kFlushSpacing) {
        if (!timing.deadline) timing.deadline = *timing.last_flush + kFlushSpacing;
        return false;
    }
    bool redraw = false;
    // 4. Folder statistics.
    if (!ui.parked_dir_stats.empty()) {
        platform::FnProfilerScope span("flush_pending_dir_stats");
        redraw |= apply_dir_stats(ui, std::exchange(ui.parked_dir_stats, {}), shaper);
    }
    // 4b. Folder statistics still to be asked, a slice per flush.
    if (panes::dir_stats_queued(ui.panes)) {
        platform::FnProfilerScope span("flush_queued_dir_stats");
        panes::pump_dir_stats(ui.panes, shaper, ui.job_links());
        redraw = true;  // statistics found in the cache were written into their cells
    }
    // 4c. Rows sorted by folder statistics that came in: sorted again, at most every RESORT_SPACING.
    if (panes::resorts_due(ui.panes)) {
        platform::FnProfilerScope span("flush_stats_resort");
        redraw |= panes::resort_by_stats(ui.panes, shaper, now);
    }
    // 5. Expansion results: removed within the budget, nothing applied.
    {
        platform::FnProfilerScope span("flush_pending_expanded");
        const Instant begin = timing.clock ? timing.clock() : now;
        std::size_t removed = 0;
        while (removed < ui.parked_expanded.size() &&
               (timing.clock ? timing.clock() : begin) - begin < kExpansionBudget)
            ++removed;
        ui.parked_expanded.erase(ui.parked_expanded.begin(), ui.parked_expanded.begin() + static_cast<std::ptrdiff_t>(removed));
    }
    // 6. Child listings; first the folders listed again because they changed, each taken whole in
    // place of the rows the tab had for it.
    if (std::any_of(ui.parked_children.begin(), ui.parked_children.end(), [](const auto& m) { return m.relist; })) {
        platform::FnProfilerScope span("flush_relistings");
        std::vector<files::ChildListing> relists;
        std::erase_if(ui.parked_children, [&](files::ChildListing& m) {
            if (!m.relist) return false;
            relists.push_back(std::move(m));
            return true;
        });
        for (files::ChildListing& m : relists) redraw = take_relisting(ui, std::move(m), shaper) || redraw;
    }
    // 6b. Big changes of folders' items, a slice per folder, again while the flush's budget lasts.
    if (panes::changes_untaken(ui.panes)) {
        platform::FnProfilerScope span("flush_untaken_changes");
        redraw = take_untaken_changes(ui, shaper, [&] { return timing.clock && timing.clock() - now < kChangeSliceBudget; }) ||
                 redraw;
    }
    if (!ui.parked_children.empty()) {
        platform::FnProfilerScope span("flush_pending_children");
        std::vector<Ingested> grown = ingest_children(ui, timing.clock);
        show_grown(ui, grown, shaper);
        redraw |= !grown.empty();
    }
    // 7. Search results.
    if (ui.sidebar.search.pending_changed) redraw |= sidebar::flush_search_results(ui.sidebar, shaper);
    // 9-10.
    timing.last_flush = now;
    if (ui.anything_parked())
        timing.deadline = now + kFlushSpacing;
    else
        timing.deadline.reset();
    return redraw;
}

void flush_pending(App& app, Instant now) {
    if (!app.window || !app.ui) return;
    FlushTiming timing{app.last_flush, app.flush_deadline, [] { return std::chrono::steady_clock::now(); }};
    if (flush_ui(*app.ui, timing, now, ui::TextShaper(*app.fonts))) app.request_redraw();
}

}  // namespace folvin::app
