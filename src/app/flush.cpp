/*
 * Applies results that background work has parked in UiState to the tabs, in small portions so
 * that the UI thread stays responsive. flush_pending is the loop's way in; it calls flush_ui,
 * which runs the phases in order: folder statistics, expansion results, child listings, search
 * hits. Results find their tab by its generation, so those for a tab that is gone or has moved on
 * change no tab. What a budget leaves over stays parked, and a new deadline brings the loop back
 * for it.
 */
#include "app/flush.h"

#include <algorithm>
#include <map>

#include "app/ui_state.h"
#include "files/sorting.h"
#include "platform/fn_profiler.h"
#include "ui/fatal.h"

namespace folvin::app {

SearchFlushFn& search_flush_hook() {
    // One shared instance, created on first use and empty until a caller assigns through the
    // returned reference. flush_ui tests it before each call.
    static SearchFlushFn fn;
    return fn;
}

void merge_sorted_indices(std::vector<std::uint32_t>& order, std::span<const std::uint32_t> added,
                          const std::function<bool(std::uint32_t, std::uint32_t)>& less) {
    // Both inputs must already be sorted by less; one linear pass then joins them. On a tie the
    // existing row goes first, so old rows keep their order. With order {0, 1} named a and c, and
    // added {2} named b: 0 is taken, then 2, and the tail adds 1, giving {0, 2, 1}.
    std::vector<std::uint32_t> out;
    out.reserve(order.size() + added.size());
    std::size_t i = 0, j = 0;
    while (i < order.size() && j < added.size()) {
        if (less(added[j], order[i]))
            out.push_back(added[j++]);
        else
            out.push_back(order[i++]);
    }
    out.insert(out.end(), order.begin() + static_cast<std::ptrdiff_t>(i), order.end());
    out.insert(out.end(), added.begin() + static_cast<std::ptrdiff_t>(j), added.end());
    order = std::move(out);
}

namespace {

std::uint64_t unix_now_seconds() {
    using namespace std::chrono;
    // A clock set before 1970 gives a negative count; it becomes 0 here instead of wrapping to a
    // huge unsigned number.
    return static_cast<std::uint64_t>(
        std::max<std::int64_t>(0, duration_cast<seconds>(system_clock::now().time_since_epoch()).count()));
}

// Applies the statistics to every tab of that generation; true when a visible entry changed.
bool apply_dir_stats(UiState& ui, std::vector<DirStatsUpdate> updates) {
    bool changed = false;
    // Grouped by tab, keeping their order within a tab.
    std::map<std::uint64_t, std::vector<DirStatsUpdate*>> by_tab;
    // The groups hold pointers into updates, so that vector must not grow or shrink until the tabs
    // have been walked.
    for (auto& u : updates) by_tab[u.tab_generation].push_back(&u);
    const std::uint64_t stamp = unix_now_seconds();
    ui.panes.root.for_each_leaf([&](panes::PaneLeaf& leaf) {
        for (std::size_t t = 0; t < leaf.tabs.size(); ++t) {
            panes::Tab& tab = leaf.tabs[t];
            auto group = by_tab.find(tab.generation);
            if (group == by_tab.end()) continue;
            for (DirStatsUpdate* u : group->second) {
                const std::string& key = u->path.native();
                // The index sent with the update is only a hint, since the entries may have
                // changed since then. It counts only if the path there still matches; otherwise a
                // linear search takes the first entry with that path, and an update without a
                // match is skipped.
                std::optional<std::uint32_t> index;
                if (u->entry_index && *u->entry_index < tab.entries.size() &&
                    files::path_bytes(tab.entries[*u->entry_index]) == key)
                    index = u->entry_index;
                for (std::uint32_t i = 0; !index && i < tab.entries.size(); ++i)
                    if (files::path_bytes(tab.entries[i]) == key) index = i;
                if (!index) continue;
                files::FileEntry& e = tab.entries[*index];
                // Equal numbers leave the shaped label in place and ask for no redraw.
                if (e.stats == u->stats) continue;
                e.stats = u->stats;
                tab.entry_labels.erase(*index);  // shaped again with the new numbers
                // Hidden tabs get the numbers too, but only the active tab of a leaf makes a
                // redraw worthwhile.
                if (t == leaf.active) changed = true;
            }
        }
    });
    // Complete statistics are cached by path even when no tab took them; partial ones never enter
    // the cache.
    for (const auto& u : updates)
        if (u.stats.complete) ui.dir_stats_cache[u.path.native()] = {u.stats, stamp};
    return changed;
}

struct Ingested {
    std::uint32_t leaf = 0;
    std::size_t tab = 0;
    std::vector<std::uint32_t> added;
};

// The child-listing phase: at most kChildRowBudget rows. Returns the tabs that grew.
std::vector<Ingested> ingest_children(UiState& ui) {
    std::vector<std::uint32_t> leaf_ids;
    ui.panes.root.collect_leaf_ids(leaf_ids);
    std::vector<Ingested> grown;
    std::size_t budget = kChildRowBudget;
    while (budget > 0 && !ui.parked_children.empty()) {
        // Listings are taken from the back, so the one parked last goes first and removal is
        // cheap.
        files::ChildListing msg = std::move(ui.parked_children.back());
        ui.parked_children.pop_back();
        // With 100 rows of budget left and a listing of 250, 100 are taken, 150 go back to the
        // list and the loop ends. An empty listing takes 0 but still reaches its tab with last
        // set, and the loop moves on because it was popped.
        const std::size_t take = std::min(budget, msg.entries.size());
        std::vector<files::FileEntry> chunk(std::make_move_iterator(msg.entries.begin()),
                                            std::make_move_iterator(msg.entries.begin() + static_cast<std::ptrdiff_t>(take)));
        msg.entries.erase(msg.entries.begin(), msg.entries.begin() + static_cast<std::ptrdiff_t>(take));
        const bool last = msg.entries.empty();
        bool found = false;
        for (std::uint32_t id : leaf_ids) {
            panes::PaneLeaf* leaf = ui.panes.root.find_leaf(id);
            // The ids were collected from this same tree above and no leaf is removed in between,
            // so a missing one means a broken tree.
            if (!leaf) ui::fatal("id from collect");
            for (std::size_t t = 0; t < leaf->tabs.size() && !found; ++t) {
                panes::Tab& tab = leaf->tabs[t];
                if (tab.generation != msg.generation) continue;
                found = true;
                // New rows are recognised by the growth in size, which relies on chunks being
                // appended: 10 entries before and 13 after record the indices 10, 11 and 12.
                const auto before = static_cast<std::uint32_t>(tab.entries.size());
                tab.ingest_children_chunk(msg.path, std::move(chunk), last);
                const auto after = static_cast<std::uint32_t>(tab.entries.size());
                if (after > before) {
                    // A tab keeps one record however many listings reach it in this pass, so its
                    // view is updated once.
                    auto it = std::find_if(grown.begin(), grown.end(),
                                           [&](const Ingested& g) { return g.leaf == id && g.tab == t; });
                    if (it == grown.end()) it = grown.insert(grown.end(), Ingested{id, t, {}});
                    for (std::uint32_t i = before; i < after; ++i) it->added.push_back(i);
                }
            }
            if (found) break;
        }
        // Rows left wait at the end of the list (the next pass continues with them); a listing whose tab
        // is gone or has moved on is dropped.
        if (found && !last) ui.parked_children.push_back(std::move(msg));
        // Rows of a dropped listing are charged as well, which bounds the work of a pass.
        budget -= take;
    }
    return grown;
}

void show_grown(UiState& ui, std::vector<Ingested>& grown, const ui::TextShaper& shaper) {
    for (Ingested& g : grown) {
        panes::PaneLeaf* leaf = ui.panes.root.find_leaf(g.leaf);
        if (!leaf || g.tab >= leaf->tabs.size()) continue;
        panes::Tab& tab = leaf->tabs[g.tab];
        // Merging is a shortcut for rebuilding the view and needs a tree order that covers all the
        // older entries: with 13 entries of which 3 are new, it must hold 10. If the sizes
        // disagree, a merge would leave rows missing or doubled, so the view is rebuilt.
        const bool mergeable = tab.expanded_mode && tab.filter_query.empty() &&
                               (tab.sort_key == settings::SortKey::name || tab.sort_key == settings::SortKey::modified) &&
                               tab.tree_order.size() + g.added.size() == tab.entries.size();
        if (mergeable) {
            const files::NameKeyView names{tab.entries, tab.sort_keys};
            const auto order = tab.ascending ? settings::SortOrder::ascending : settings::SortOrder::descending;
            // The new indices are sorted with the same key, order and grouping that the merge
            // compares by, as the merge requires.
            files::sort_indices(g.added, names, tab.sort_key, order, tab.grouping);
            // Each side of a comparison has its own buffer, so both keys can be held at once.
            std::string sa, sb;
            merge_sorted_indices(tab.tree_order, g.added, [&](std::uint32_t a, std::uint32_t b) {
                return files::compare_entries(tab.entries[a], tab.entries[b], names.key(a, sa), names.key(b, sb),
                                              tab.sort_key, order, tab.grouping) < 0;
            });
            tab.filter_tree_rows();
        } else {
            tab.rebuild_view();
        }
        tab.relabel_counts(shaper);
        tab.relabel_filter_hint(shaper);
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
        // An earlier deadline is kept. Otherwise the wait ends 16 ms after the last flush: flushed
        // at 100 ms and called at 105 ms, the deadline is 116 ms.
        if (!timing.deadline) timing.deadline = *timing.last_flush + kFlushSpacing;
        return false;
    }
    bool redraw = false;
    // 4. Folder statistics.
    if (!ui.parked_dir_stats.empty()) {
        platform::FnProfilerScope span("flush_pending_dir_stats");
        // The parked list is emptied as it is handed over, so these updates are applied once.
        redraw |= apply_dir_stats(ui, std::exchange(ui.parked_dir_stats, {}));
    }
    // 5. Expansion results: removed within the budget, nothing applied.
    {
        platform::FnProfilerScope span("flush_pending_expanded");
        // Without a clock the measured time stays zero, so the budget never runs out and the whole
        // list is removed.
        const Instant begin = timing.clock ? timing.clock() : now;
        std::size_t removed = 0;
        while (removed < ui.parked_expanded.size() &&
               (timing.clock ? timing.clock() : begin) - begin < kExpansionBudget)
            ++removed;
        ui.parked_expanded.erase(ui.parked_expanded.begin(), ui.parked_expanded.begin() + static_cast<std::ptrdiff_t>(removed));
    }
    // 6. Child listings.
    if (!ui.parked_children.empty()) {
        platform::FnProfilerScope span("flush_pending_children");
        std::vector<Ingested> grown = ingest_children(ui);
        show_grown(ui, grown, shaper);
        // Growth in a hidden tab also asks for a redraw, unlike the statistics above.
        redraw |= !grown.empty();
    }
    // 7. Search results.
    if (ui.search_hits_pending) {
        if (search_flush_hook()) {
            redraw |= search_flush_hook()(ui);
        } else {
            // With no hook installed the hits are discarded and the flag cleared, so they do not
            // keep the flush deadline armed.
            ui.parked_search_hits.clear();
            ui.search_hits_pending = false;
        }
    }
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
    // The real clock is passed along because now stays fixed during the flush and could not
    // measure the expansion budget.
    FlushTiming timing{app.last_flush, app.flush_deadline, [] { return std::chrono::steady_clock::now(); }};
    if (flush_ui(*app.ui, timing, now, ui::TextShaper(*app.fonts))) app.request_redraw();
}

}  // namespace folvin::app
