#include "panes/tab_jobs.h"

#include <algorithm>
#include <map>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "files/worker_pool.h"
#include "panes/details_list.h"
#include "platform/file_times.h"
#include "platform/fn_profiler.h"
#include "platform/wake.h"
#include "settings/settings_values.h"
#include "ui/formatting.h"

namespace folvin::panes {

namespace fs = std::filesystem;

namespace {

// The rows are in the order of a folder statistics column (a filter orders them by its match).
bool sorts_by_stats(const Tab& t) { return t.filter_query.empty() && reads_numbers(t.sort_key); }

// The number of a folder's statistics that a sort by `key` reads.
std::uint64_t stat_sorted_by(SortKey key, const files::FolderStats& s) {
    return key == SortKey::folders ? s.folders : key == SortKey::files ? s.files : s.bytes;
}

// Counts are numbered in the order they are asked, across every tab.
std::atomic<std::uint64_t> LAST_COUNT{0};

// Starts a count of entry `i` (a plain folder), which the row waits for from now on. A count over a
// figure the row shows (`quiet`) reports only its end, and with `since`, comes only when the folder
// changed since then.
void start_count(Tab& tab, std::uint32_t i, const files::Sender<files::DirStatsUpdate>& sender,
                 const files::WakeFn& wake, bool quiet = false, std::optional<std::chrono::nanoseconds> since = {}) {
    files::FileEntry& e = tab.entries[i];
    if (!e.stats) e.stats = files::FolderStats{};
    e.stats->count = LAST_COUNT.fetch_add(1, std::memory_order_relaxed) + 1;
    files::DirStatsJob job{sender, e.path.view(), tab.cancel_flag, tab.stats_wake_flag, wake, tab.generation, i};
    job.count = e.stats->count;
    job.quiet = quiet;
    job.since = since;
    files::spawn_dir_stats(std::move(job));
}

}  // namespace

std::uint64_t last_count_asked() { return LAST_COUNT.load(std::memory_order_relaxed); }

// ---- Tab members ----

void Tab::start_dir_stats(std::span<const std::uint32_t> indices, const files::Sender<files::DirStatsUpdate>& sender,
                          const files::WakeFn& wake) {
    for (std::uint32_t i : indices)
        if (i < entries.size() && gets_folder_stats(entries[i])) start_count(*this, i, sender, wake);
}

bool Tab::apply_dir_stat(const ui::TextShaper& text, const fs::path& path, std::optional<std::uint32_t> hint,
                         const files::FolderStats& stats) {
    const std::string& key = path.native();
    std::optional<std::uint32_t> index;
    if (hint && *hint < entries.size() && files::path_bytes(entries[*hint]) == key) index = hint;
    for (std::uint32_t i = 0; !index && i < entries.size(); ++i)
        if (files::path_bytes(entries[i]) == key) index = i;
    if (!index) return false;
    files::FileEntry& e = entries[*index];
    if (!e.is_dir) return false;
    // A count begun before the one the row waits for may end after it: its reports are not taken.
    if (stats.count != 0 && (!e.stats || e.stats->count != stats.count)) return false;
    files::FolderStats kept = stats;
    if (e.stats) kept.count = e.stats->count;
    if (view_job_reads_numbers()) {
        // A job sorts by these numbers now: they go into the row when it ends.
        deferred_stats.push_back(DeferredStat{*index, kept});
    } else {
        store_dir_stat(*index, kept);
    }
    if (auto it = entry_labels.find(*index); it != entry_labels.end() && it->second) {
        const std::array<std::string, 3> shown = folder_stats_cells(&stats);
        for (std::size_t i = 0; i < 3; ++i) it->second->cells[4 + i] = text(shown[i]);
    }
    return true;
}

void Tab::store_dir_stat(std::uint32_t index, const files::FolderStats& stats) {
    files::FileEntry& e = entries[index];
    if (sorts_by_stats(*this) && (!e.stats || stat_sorted_by(sort_key, *e.stats) != stat_sorted_by(sort_key, stats))) resort_due = true;
    files::store_folder_stats(e, stats);
}

// ---- Size and time of rows listed names first ----

bool reads_metadata(SortKey key) { return key == SortKey::modified || key == SortKey::size; }

files::ListingOptions listing_options_for(SortKey key) {
    files::ListingOptions o = files::ListingOptions::from_settings();
    o.names_first = !reads_metadata(key);
    return o;
}

files::ListingOptions Tab::listing_options() const { return listing_options_for(sort_key); }

void Tab::hold_row_metadata(std::vector<files::RowText> paths) {
    if (metadata_job) metadata_job->cancelled.store(true);
    metadata_job.reset();
    child_metadata_paths.clear();
    if (paths.empty()) return;
    metadata_job = std::make_shared<files::RowMetadataJob>();
    metadata_job->folder = location;
    metadata_job->paths = std::move(paths);
}

void Tab::hold_child_metadata(const fs::path& folder) {
    if (child_metadata_paths.empty() || metadata_job) return;
    metadata_job = std::make_shared<files::RowMetadataJob>();
    metadata_job->folder = folder;
    metadata_job->paths = std::exchange(child_metadata_paths, {});
}

void Tab::begin_row_metadata() {
    if (metadata_job) files::spawn_row_metadata(metadata_job);
}

void begin_row_metadata(PaneNode& root) {
    root.for_each_leaf([](PaneLeaf& leaf) {
        for (Tab& tab : leaf.tabs) tab.begin_row_metadata();
    });
}

void Tab::apply_row_metadata(files::RowMetadataJob* job, std::size_t first, std::size_t last, bool at_once) {
    platform::FnProfilerScope span("apply_row_metadata");
    // A row takes its value only while it is the very row the job read for (its path is the same
    // text, which the job keeps alive); rows that moved or came since are read again.
    std::atomic<std::size_t> missed{0};
    tbb::parallel_for(tbb::blocked_range<std::size_t>(first, last, 16384), [&](const tbb::blocked_range<std::size_t>& r) {
        std::size_t here = 0;
        // The folder of the rows read here last, looked at once for the items of all of its rows.
        std::filesystem::path folder;
        files::FolderIdentities identities;
        for (std::size_t i = r.begin(); i != r.end(); ++i) {
            files::FileEntry& e = entries[i];
            if (!e.metadata_pending) continue;
            const bool same = job && i < job->paths.size() && !job->paths[i].empty() &&
                              job->paths[i].data() == e.path.data() && job->paths[i].size() == e.path.size();
            if (same) {
                files::settle_row_metadata(e, job->values[i]);
            } else if (at_once) {
                std::filesystem::path parent = std::filesystem::path(e.path.view()).parent_path();
                if (parent != folder) {
                    identities = files::FolderIdentities::at(parent);
                    folder = std::move(parent);
                }
                files::settle_row_metadata(e, files::read_row_metadata(e, identities));
            } else {
                ++here;
            }
        }
        if (here) missed.fetch_add(here, std::memory_order_relaxed);
    });
    if (job) job->missed += missed.load();
}

bool Tab::take_row_metadata() {
    if (!metadata_job || !metadata_job->done.load(std::memory_order_acquire)) return false;
    // A sort or a selection on the pool reads the rows: the values wait until it ends.
    if (view_jobs_running()) return false;
    files::RowMetadataJob& job = *metadata_job;
    // A slice of the rows at a time, so that no turn of the loop writes a million of them.
    const std::size_t n = entries.size();
    const std::size_t last = std::min(n, job.applied + METADATA_SLICE);
    apply_row_metadata(&job, job.applied, last, false);
    job.applied = last;
    if (last < n) {
        platform::wake();
        return true;
    }
    std::shared_ptr<files::RowMetadataJob> finished = std::move(metadata_job);
    if (finished->missed > 0) {
        // Every row still waiting is read below, those of folders listed in place since as well.
        child_metadata_paths.clear();
        if (view_jobs_waiting()) {
            // Rows wait to be sorted by these values: the few missed are read now.
            apply_row_metadata(nullptr, 0, n, true);
        } else {
            std::vector<files::RowText> again(n);
            for (std::size_t i = 0; i < n; ++i)
                if (entries[i].metadata_pending) again[i] = entries[i].path;
            hold_row_metadata(std::move(again));
        }
    }
    // Rows of folders listed in place while the job ran get theirs now.
    if (!metadata_job && !child_metadata_paths.empty()) {
        const auto first = std::find_if(child_metadata_paths.begin(), child_metadata_paths.end(),
                                        [](const files::RowText& p) { return !p.empty(); });
        if (first == child_metadata_paths.end())
            child_metadata_paths.clear();
        else
            hold_child_metadata(fs::path(first->view()).parent_path());
    }
    files::release_on_pool(std::move(finished));  // a path per row
    start_rows_after_metadata();
    return true;
}

void Tab::await_row_metadata() {
    if (!reads_metadata(sort_key)) return;
    if (!metadata_job) {
        // Rows of folders listed in place whose job has not begun (their listing is still coming in).
        if (!child_metadata_paths.empty()) {
            await_reading_view_jobs();
            apply_row_metadata(nullptr, 0, entries.size(), true);
            child_metadata_paths.clear();
        }
        return;
    }
    child_metadata_paths.clear();  // every row still waiting is read below
    const std::shared_ptr<files::RowMetadataJob> job = std::move(metadata_job);
    await_reading_view_jobs();
    if (job->done.load(std::memory_order_acquire)) {
        // The rows written already keep their values; a row missed there is read now.
        if (job->missed > 0) job->applied = 0;
        apply_row_metadata(job.get(), job->applied, entries.size(), true);
        return;
    }
    // Not done: the pool may be busy with long walks (folder statistics) that the job queues behind,
    // so rather than wait for it, the rows still waiting are read here, on every core that is free.
    job->cancelled.store(true);
    apply_row_metadata(nullptr, 0, entries.size(), true);
}

// ---- Child listings ----

void start_child_listings(const Tab& tab, std::vector<ListingRequest> jobs, const TabJobLinks& links, bool relist) {
    // A big folder's listing comes with blank rows ahead for the tab's, to be taken whole if the tab has as
    // many when it comes (expanded mode asks for many at once, which could not all be) and its rows stand
    // in the listing's order.
    const std::size_t lead = relist || tab.expanded_mode || !tab.sorted_as_listed() ? 0 : tab.entries.size();
    for (auto& j : jobs)
        files::spawn_child_listing(links.children, links.wake, tab.generation, std::move(j.folder), std::move(j.cancel),
                                   relist, !relist && !reads_metadata(tab.sort_key),
                                   relist ? files::RoomMaker{} : row_room_maker(tab), lead, ROOM_ON_POOL_ROWS);
}

void relist_changed_folder(Tab& tab, const fs::path& folder, const TabJobLinks& links) {
    if (auto request = tab.request_relisting(folder)) start_child_listings(tab, {std::move(*request)}, links, true);
}

namespace {

// Counts the folders among `indices` whose count was never asked for (zeros, not complete, no count
// waited for) nor came.
void count_uncounted(Tab& tab, std::span<const std::uint32_t> indices, const ui::TextShaper& text, const TabJobLinks& links) {
    std::vector<std::uint32_t> need;
    for (std::uint32_t i : indices) {
        if (i >= tab.entries.size() || !gets_folder_stats(tab.entries[i])) continue;
        const auto& s = tab.entries[i].stats;
        if (!s || (s->count == 0 && !s->complete && s->folders == 0 && s->files == 0)) need.push_back(i);
    }
    if (!need.empty()) load_tab_dir_stats(tab, need, text, links);
}

}  // namespace

ExpandOutcome toggle_folder_expanded(PaneTree& tree, std::uint32_t leaf_id, const fs::path& folder,
                                     const ui::TextShaper& text, const TabJobLinks& links) {
    PaneLeaf* leaf = tree.root.find_leaf(leaf_id);
    if (!leaf || leaf->tabs.empty()) return ExpandOutcome::collapsed;
    Tab& tab = leaf->active_tab();
    ExpandResult r = tab.toggle_expanded(text, folder);
    if (r.request) start_child_listings(tab, {std::move(*r.request)}, links);
    if (r.outcome == ExpandOutcome::expanded) {
        // Opened from rows listed before (by expanded mode, which counts only the location's own
        // folders): those whose count never came are counted now; and the folder itself when its count
        // is behind its rows.
        const std::string key = path_key(folder);
        if (const auto it = tab.children.find(key); it != tab.children.end()) {
            count_uncounted(tab, it->second, text, links);
            recount_if_behind(tab, key, links);
        }
    }
    return r.outcome;
}

void toggle_focused_expanded(PaneTree& tree, const ui::TextShaper& text, const TabJobLinks& links) {
    platform::FnProfilerScope span("toggle_focused_expanded");
    Tab& tab = tree.focused_tab();
    start_child_listings(tab, tab.toggle_expanded_mode(text), links);
    if (!tab.expanded_mode) {
        // Back in the tree: the rows of opened folders that expanded mode listed were not counted.
        std::vector<std::uint32_t> shown;
        for (const VisibleRow& r : tab.rows)
            if (r.depth > 0) shown.push_back(r.entry);
        count_uncounted(tab, shown, text, links);
    }
}

namespace {

// Counts a folder row again from nothing (its cells show the count under way), without the cache.
void count_row_again(Tab& tab, std::uint32_t i, const TabJobLinks& links) {
    files::FileEntry& e = tab.entries[i];
    e.stats = files::FolderStats{};
    e.size = 0;
    tab.entry_labels.erase(i);  // shaped again, showing the count under way
    tab.start_dir_stats(std::span<const std::uint32_t>(&i, 1), links.dir_stats, links.wake);
}

}  // namespace

void recount_if_behind(Tab& tab, std::string_view folder, const TabJobLinks& links) {
    const auto listed = tab.children.find(folder);
    if (listed == tab.children.end()) return;
    const auto e = tab.entry_at(folder);
    if (!e) return;
    const files::FileEntry& row = tab.entries[*e];
    if (!gets_folder_stats(row) || !row.stats || !row.stats->complete || row.stats->unreadable) return;
    if (files::saturating_add(row.stats->folders, row.stats->files) >= listed->second.size()) return;
    count_row_again(tab, *e, links);
}

void continue_after_ingest(Tab& tab, std::span<const std::uint32_t> added, const TabJobLinks& links) {
    // The folder they came into, when a count says it holds fewer.
    if (!added.empty() && added.front() < tab.entries.size()) {
        const std::string_view child = files::path_bytes(tab.entries[added.front()]);
        if (const std::size_t slash = child.rfind('/'); slash != std::string_view::npos && slash != 0)
            recount_if_behind(tab, path_key(child.substr(0, slash)), links);
    }
    if (!tab.expanded_mode) {
        if (!added.empty()) tab.start_dir_stats(added, links.dir_stats, links.wake);
        return;
    }
    for (std::uint32_t i : added) tab.queue_expansion(i);
    start_child_listings(tab, tab.pump_expansion_queue(), links);
}

// ---- Folder statistics ----

namespace {

// Cached statistics applied at once, jobs for the rest. A cached count is counted again behind its
// figures when its folder changed since it began (which the job looks at) or it has aged.
void ask_dir_stats(Tab& tab, std::span<const std::uint32_t> indices, const ui::TextShaper& text,
                   const TabJobLinks& links) {
    std::vector<std::uint32_t> need;
    const std::chrono::nanoseconds now = platform::file_clock_now();
    for (std::uint32_t i : indices) {
        if (i >= tab.entries.size() || !gets_folder_stats(tab.entries[i])) continue;
        if (links.stats_cache) {
            const std::string_view bytes = files::path_bytes(tab.entries[i]);
            auto it = is_path_key(bytes) ? links.stats_cache->find(std::string_view(bytes))
                                         : links.stats_cache->find(path_key(bytes));
            if (it != links.stats_cache->end()) {
                // The count first: the figures go in as the row waits for it.
                const CachedDirStats& cached = it->second;
                const bool trusted = files::count_trusted(cached.timing, now);
                start_count(tab, i, links.dir_stats, links.wake, true,
                            trusted ? std::optional(cached.timing.begun) : std::nullopt);
                tab.apply_dir_stat(text, tab.entries[i].path.view(), i, cached.stats);
                continue;
            }
        }
        need.push_back(i);
    }
    tab.start_dir_stats(need, links.dir_stats, links.wake);
}

}  // namespace

void load_dir_stats(PaneTree& tree, std::uint32_t leaf_id, std::span<const std::uint32_t> indices,
                    const ui::TextShaper& text, const TabJobLinks& links) {
    PaneLeaf* leaf = tree.root.find_leaf(leaf_id);
    if (!leaf || leaf->tabs.empty()) return;
    load_tab_dir_stats(leaf->active_tab(), indices, text, links);
}

void load_tab_dir_stats(Tab& tab, std::span<const std::uint32_t> indices, const ui::TextShaper& text,
                        const TabJobLinks& links) {
    if (tab.location.empty() || is_welcome_location(tab.location)) return;
    if (indices.size() <= STATS_SLICE && tab.stats_queue.empty()) {
        ask_dir_stats(tab, indices, text, links);
        return;
    }
    // Many folders: asked a slice at a time after the frame (pump_dir_stats), so that showing the
    // rows never waits for them.
    tab.stats_queue.insert(tab.stats_queue.end(), indices.begin(), indices.end());
}

bool pump_dir_stats(PaneTree& tree, const ui::TextShaper& text, const TabJobLinks& links, std::size_t budget) {
    bool more = false;
    tree.root.for_each_leaf([&](PaneLeaf& leaf) {
        for (Tab& tab : leaf.tabs) {
            if (tab.stats_queue.empty()) continue;
            const std::size_t take = std::min(budget, tab.stats_queue.size());
            ask_dir_stats(tab, std::span<const std::uint32_t>(tab.stats_queue).first(take), text, links);
            tab.stats_queue.erase(tab.stats_queue.begin(), tab.stats_queue.begin() + static_cast<std::ptrdiff_t>(take));
            budget -= take;
            more |= !tab.stats_queue.empty();
        }
    });
    return more;
}

bool dir_stats_queued(const PaneTree& tree) {
    bool queued = false;
    tree.root.for_each_leaf([&](const PaneLeaf& leaf) {
        for (const Tab& tab : leaf.tabs) queued |= !tab.stats_queue.empty();
    });
    return queued;
}

bool changes_untaken(const PaneTree& tree) {
    bool untaken = false;
    tree.root.for_each_leaf([&](const PaneLeaf& leaf) {
        for (const Tab& tab : leaf.tabs) untaken = untaken || !tab.untaken_changes.empty();
    });
    return untaken;
}

void load_leaf_dir_stats(PaneTree& tree, std::uint32_t leaf_id, const ui::TextShaper& text, const TabJobLinks& links) {
    PaneLeaf* leaf = tree.root.find_leaf(leaf_id);
    if (!leaf || leaf->tabs.empty()) return;
    Tab& tab = leaf->active_tab();
    // Of rows in listing order only the leading folders need asking.
    std::vector<std::uint32_t> all;
    auto add = [&all](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) all.push_back(static_cast<std::uint32_t>(i));
    };
    if (tab.ordered_rows > 0) {
        all.reserve(tab.ordered_folders + (tab.entries.size() - tab.ordered_rows));
        add(0, tab.ordered_folders);
        add(tab.ordered_rows, tab.entries.size());
    } else {
        add(0, tab.entries.size());
    }
    load_tab_dir_stats(tab, all, text, links);
    tab.stats_requested = true;
}

void load_focused_dir_stats(PaneTree& tree, const ui::TextShaper& text, const TabJobLinks& links) {
    load_leaf_dir_stats(tree, tree.focused_leaf_id, text, links);
}

bool load_shown_dir_stats(PaneTree& tree, const ui::TextShaper& text, const TabJobLinks& links) {
    std::vector<std::uint32_t> ids;
    tree.root.for_each_leaf([&](const PaneLeaf& leaf) {
        if (!leaf.tabs.empty() && !leaf.active_tab().stats_requested) ids.push_back(leaf.id);
    });
    for (std::uint32_t id : ids) load_leaf_dir_stats(tree, id, text, links);
    return !ids.empty();
}

PathSet paths_and_ancestors(std::span<const fs::path> paths) {
    PathSet out;
    for (const fs::path& p : paths) {
        std::string key = path_key(p);
        while (!key.empty()) {
            if (!out.insert(key).second) break;  // the rest above it is in already
            const auto slash = key.rfind('/');
            if (slash == std::string::npos) break;
            key.resize(slash == 0 ? (key.size() > 1 ? 1 : 0) : slash);
        }
    }
    return out;
}

namespace {

// The folder entries of a tab that get statistics and whose paths are among the keys, ascending. A tab
// of a real folder has each entry in the list of the folder it was listed from, so those of a few paths
// are found there; others (a tag view, This PC, more paths than entries) are looked through.
std::vector<std::uint32_t> counted_folders_at(const Tab& tab, const PathSet& keys) {
    std::vector<std::uint32_t> out;
    if (is_real_folder_location(tab.location) && keys.size() < tab.entries.size()) {
        for (const std::string& key : keys) {
            const auto slash = key.rfind('/');
            if (slash == std::string::npos || slash + 1 == key.size()) continue;
            const std::string_view folder = slash == 0 ? std::string_view("/") : std::string_view(key).substr(0, slash);
            if (const auto e = tab.child_of(folder, std::string_view(key).substr(slash + 1));
                e && gets_folder_stats(tab.entries[*e]))
                out.push_back(*e);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string scratch;
    for (std::uint32_t i = 0; i < tab.entries.size(); ++i) {
        if (!gets_folder_stats(tab.entries[i])) continue;
        const std::string_view bytes = files::path_bytes(tab.entries[i]);
        if (keys.contains(key_view(bytes, scratch))) out.push_back(i);
    }
    return out;
}

}  // namespace

namespace {

// The statistics a folder row has, or will have once a job reading the rows' numbers ends.
const files::FolderStats* row_stats(const Tab& tab, std::uint32_t i) {
    for (auto d = tab.deferred_stats.rbegin(); d != tab.deferred_stats.rend(); ++d)
        if (d->index == i) return &d->stats;
    const files::FileEntry& e = tab.entries[i];
    return e.stats ? &*e.stats : nullptr;
}

}  // namespace

void recount_folder_stats(PaneTree& tree, const PathSet& stale, const ui::TextShaper& text, const TabJobLinks& links,
                          std::uint64_t asked_before, const std::function<bool(const Tab&)>& which) {
    if (stale.empty()) return;
    tree.root.for_each_leaf([&](PaneLeaf& leaf) {
        for (Tab& tab : leaf.tabs) {
            if (which && !which(tab)) continue;
            std::vector<std::uint32_t> again;
            for (std::uint32_t i : counted_folders_at(tab, stale)) {
                files::FileEntry& e = tab.entries[i];
                if (!gets_folder_stats(e) || !e.stats) continue;
                const files::FolderStats& s = *e.stats;
                // A count not yet asked (still to be, or never: expanded mode's deeper rows), or asked after
                // the change was known, reads the folder after it. One asked before that has told nothing
                // yet may have read it already: it is asked again.
                if (!s.complete && s.folders == 0 && s.files == 0 && s.bytes == 0 && (s.count == 0 || s.count > asked_before))
                    continue;
                // One under way that has told something may have read the folder before the change: when it
                // was asked before, it is counted once more when it ends, rather than begun again at each
                // change (a burst brings one a flush).
                if (!s.complete && (s.folders > 0 || s.files > 0 || s.bytes > 0)) {
                    if (s.count == 0 || s.count <= asked_before) tab.counts_behind.insert(path_key(files::path_bytes(e)));
                    continue;
                }
                e.stats = files::FolderStats{};
                e.size = 0;
                tab.entry_labels.erase(i);  // shaped again, showing the count under way
                again.push_back(i);
            }
            if (!again.empty()) load_tab_dir_stats(tab, again, text, links);
        }
    });
}

void move_folder_counts(Tab& tab, const fs::path& folder, CountsMoved by, const ui::TextShaper& text) {
    if (by.none()) return;
    const auto moved = [](std::uint64_t n, std::int64_t d) {
        return d < 0 ? n - std::min(n, static_cast<std::uint64_t>(-d)) : files::saturating_add(n, static_cast<std::uint64_t>(d));
    };
    // Up from the folder, through the rows of the folders the tab lists.
    fs::path at(path_key(folder));
    while (at.has_relative_path()) {
        const fs::path parent = at.parent_path();
        const auto e = tab.child_of(path_key(parent), at.filename().native());
        if (!e) break;
        const files::FolderStats* now = gets_folder_stats(tab.entries[*e]) ? row_stats(tab, *e) : nullptr;
        if (now && now->complete && !now->unreadable) {
            files::FolderStats stats = *now;
            stats.folders = moved(stats.folders, by.folders);
            stats.files = moved(stats.files, by.files);
            stats.bytes = moved(stats.bytes, by.bytes);
            tab.apply_dir_stat(text, at, e, stats);
        } else if (now && !now->complete && (now->folders > 0 || now->files > 0 || now->bytes > 0)) {
            // A count under way may have read the folder before the change.
            tab.counts_behind.insert(at.native());
        }
        at = parent;
    }
}

std::vector<fs::path> follow_finished_counts(PaneTree& tree, std::vector<const files::DirStatsUpdate*>& finished,
                                             const TabJobLinks& links) {
    std::vector<fs::path> above;
    tree.root.for_each_leaf([&](PaneLeaf& leaf) {
        for (Tab& tab : leaf.tabs) {
            if (tab.counts_behind.empty() && tab.counted_alone.empty()) continue;
            for (const files::DirStatsUpdate*& u : finished) {
                if (!u || u->tab_generation != tab.generation) continue;
                std::string key = path_key(u->path);
                if (tab.counts_behind.erase(key)) {
                    std::optional<std::uint32_t> e = u->entry_index;
                    if (!e || *e >= tab.entries.size() || !entry_has_key(tab.entries[*e], key)) e = tab.entry_at(key);
                    if (e && gets_folder_stats(tab.entries[*e])) count_row_again(tab, *e, links);
                    u = nullptr;  // not kept in the cache: the count begun now replaces it
                    continue;
                }
                if (tab.counted_alone.erase(key) && (u->stats.folders > 0 || u->stats.files > 0))
                    above.push_back(u->path.parent_path());
            }
        }
    });
    std::erase(finished, nullptr);
    return above;
}

bool apply_dir_stats(PaneTree& tree, std::span<const files::DirStatsUpdate> updates, const ui::TextShaper& text,
                     std::vector<const files::DirStatsUpdate*>& finished) {
    std::map<std::uint64_t, std::vector<const files::DirStatsUpdate*>> by_tab;
    for (const auto& u : updates) by_tab[u.tab_generation].push_back(&u);
    bool changed = false;
    tree.root.for_each_leaf([&](PaneLeaf& leaf) {
        for (std::size_t t = 0; t < leaf.tabs.size(); ++t) {
            Tab& tab = leaf.tabs[t];
            if (tab.stats_wake_flag) tab.stats_wake_flag->store(true, std::memory_order_relaxed);
            auto group = by_tab.find(tab.generation);
            if (group == by_tab.end()) continue;
            for (const files::DirStatsUpdate* u : group->second) {
                if (!tab.apply_dir_stat(text, u->path, u->entry_index, u->stats)) continue;
                if (t == leaf.active) changed = true;
                if (u->stats.complete) finished.push_back(u);
            }
        }
    });
    return changed;
}

bool resorts_due(const PaneTree& tree) {
    bool due = false;
    tree.root.for_each_leaf([&](const PaneLeaf& leaf) {
        for (const Tab& tab : leaf.tabs) due = due || tab.resort_due;
    });
    return due;
}

bool resort_by_stats(PaneTree& tree, const ui::TextShaper& text, std::chrono::steady_clock::time_point now) {
    bool changed = false;
    tree.root.for_each_leaf([&](PaneLeaf& leaf) {
        for (std::size_t t = 0; t < leaf.tabs.size(); ++t) {
            Tab& tab = leaf.tabs[t];
            if (!tab.resort_due || (tab.resorted_at && now - *tab.resorted_at < RESORT_SPACING)) continue;
            tab.resort_due = false;
            if (!sorts_by_stats(tab)) continue;  // the sort or the filter changed since
            tab.resorted_at = now;
            // The focused file, else the top one, stays where it is on screen.
            const ViewKept kept(tab, true);
            tab.refresh_soon(text);
            changed = changed || t == leaf.active;
        }
    });
    return changed;
}

// ---- Folder watch ----

std::uint64_t tab_listing_fingerprint(const Tab& tab) {
    files::Fingerprint f;
    const auto it = tab.children.find(path_key(tab.location));
    if (it != tab.children.end()) {
        for (std::uint32_t i : it->second) f.add(tab.entries[i].name, tab.entries[i].is_dir);
    } else {
        for (const auto& e : tab.entries) f.add(e.name, e.is_dir);
    }
    return f.value();
}

namespace {

// The fingerprint of the rows a tab has for one of its folders (as a key; `own_key` is its location's):
// the location's as listed, another's as kept with its rows.
std::uint64_t followed_fingerprint(const Tab& tab, std::string_view own_key, std::string_view folder_key) {
    if (folder_key == own_key) return tab.watch_fingerprint;
    const auto it = tab.listing_prints.find(folder_key);
    return it == tab.listing_prints.end() ? files::UNREADABLE_FINGERPRINT : it->second.value();
}

// The stamps of the rows a tab has for one of its folders (what they show of their items' sizes and
// times); none while some of them wait for theirs (listed names first), or the folder has no rows.
std::optional<std::uint64_t> followed_stamps(const Tab& tab, std::string_view folder_key) {
    const auto it = tab.children.find(folder_key);
    if (it == tab.children.end()) return std::nullopt;
    std::uint64_t sum = 0;
    for (std::uint32_t i : it->second) {
        const files::FileEntry& e = tab.entries[i];
        if (e.metadata_pending) return std::nullopt;
        sum += files::item_stamp(e.name, e.is_dir, e.is_dir ? 0 : e.size, e.modified);
    }
    return sum;
}

// The active tab of every leaf, where it shows a real folder; the other tabs follow nothing from now on.
std::vector<Tab*> shown_folder_tabs(PaneTree& tree) {
    std::vector<Tab*> shown;
    tree.root.for_each_leaf([&](PaneLeaf& leaf) {
        for (std::size_t i = 0; i < leaf.tabs.size(); ++i) {
            Tab& t = leaf.tabs[i];
            if (i == leaf.active && is_real_folder_location(t.location)) {
                shown.push_back(&t);
            } else {
                t.followed.clear();
                t.just_listed.clear();
                t.event_watched.clear();
                t.ticked_folders.reset();
            }
        }
    });
    return shown;
}

// What the folders a tab's ticks compare depend on besides the change events: which folders it lists
// (and their rows' names), its view and the hidden setting.
std::array<std::uint64_t, 4> ticked_key(const Tab& tab) {
    return {tab.listing_epoch, tab.watch_fingerprint, static_cast<std::uint64_t>(tab.view_mode),
            settings::SHOW_HIDDEN.load(std::memory_order_relaxed) ? 1u : 0u};
}

// The followed folders of a tab that no change events watch, with their rows' fingerprints: kept from
// one tick to the next while what they depend on stays (follow_shown_folders drops them when the events
// watch other folders). A location found missing is among them whatever watches it: its watch may
// follow the folder elsewhere (into a trash, from where it may come back), and no event at its path
// tells that a folder is there again.
const std::shared_ptr<const std::vector<files::ScanFolder>>& ticked_folders(Tab& tab) {
    const std::array<std::uint64_t, 4> key = ticked_key(tab);
    if (tab.ticked_folders && tab.ticked_for == key) return tab.ticked_folders;
    const std::string own = path_key(tab.location);
    auto folders = std::make_shared<std::vector<files::ScanFolder>>();
    for (const std::string& folder : tab.followed_folders())
        if (!tab.event_watched.contains(folder) || (tab.missing && folder == own))
            folders->push_back({fs::path(folder), followed_fingerprint(tab, own, folder), std::nullopt});
    tab.ticked_folders = std::move(folders);
    tab.ticked_for = key;
    return tab.ticked_folders;
}

// Starts a "dir-watch" scan of some of a tab's folders; unless `at_once`, not before twenty-one times
// the last scan's duration has passed since it started. A scan at once (folders shown again) compares
// the sizes and times of their items too; a tick's scan (`folders` empty) compares the tab's ticked
// folders, on the tab's own thread.
bool start_folder_scan(Tab& tab, const std::vector<std::string>& folders, const TabJobLinks& links,
                       std::chrono::steady_clock::time_point now, bool at_once, std::vector<files::ScanRow> rows = {}) {
    const std::shared_ptr<const std::vector<files::ScanFolder>> kept =
        at_once ? nullptr : ticked_folders(tab);
    const bool any_folder = at_once ? !folders.empty() : !kept->empty();
    if (!any_folder && rows.empty()) return false;
    if (tab.watch_running && tab.watch_running->load(std::memory_order_acquire)) return false;
    if (!tab.watch_running) tab.watch_running = std::make_shared<std::atomic<bool>>(false);
    if (!tab.watch_scan_ns) tab.watch_scan_ns = std::make_shared<std::atomic<std::int64_t>>(0);
    // The last scan's cost sets the earliest next one of the folders; the rows are compared on every tick.
    const std::chrono::nanoseconds last(tab.watch_scan_ns->load(std::memory_order_relaxed));
    const bool folders_due = at_once || !tab.watch_scan_started || now >= *tab.watch_scan_started + 21 * last;
    if (!folders_due && rows.empty()) return false;
    std::vector<files::ScanFolder> scan;
    const std::string own = path_key(tab.location);
    if (folders_due && at_once) {
        scan.reserve(folders.size());
        for (const std::string& key : folders)
            scan.push_back({fs::path(key), followed_fingerprint(tab, own, key), followed_stamps(tab, key)});
    }
    // A tick's scan compares the folders by their own times first; one at once reads them all.
    if (!at_once && !tab.watch_times) tab.watch_times = std::make_shared<files::FolderTimes>();
    files::DirWatchScan job{links.dir_watch, std::move(scan), links.wake, tab.generation};
    job.running = tab.watch_running;
    job.duration_ns = tab.watch_scan_ns;
    job.rows = std::move(rows);
    if (!at_once && folders_due) {
        job.times = tab.watch_times;
        job.kept = kept;
    }
    tab.watch_running->store(true, std::memory_order_release);
    bool started = false;
    if (at_once) {
        started = files::spawn_dir_watch(std::move(job));
    } else {
        if (!tab.watch_thread) tab.watch_thread = std::make_shared<files::DirWatchThread>();
        started = tab.watch_thread->run(std::move(job));
    }
    if (!started) {
        tab.watch_running->store(false, std::memory_order_release);
        return false;
    }
    if (folders_due && any_folder) tab.watch_scan_started = now;
    return true;
}

// The rows a tab shows that the tick compares, with what they show (not those whose size and time are
// still being read: the listing's own job brings them): the plain folder rows, by their time; and the
// file rows in folders no change events watch, by their size and time (written in place, a file moves
// neither its folder's time nor its names).
std::vector<files::ScanRow> shown_scan_rows(const Tab& tab, std::span<const ShownEntries> shown) {
    std::vector<files::ScanRow> rows;
    for (const ShownEntries& s : shown) {
        if (s.generation != tab.generation) continue;
        for (std::uint32_t i : s.entries) {
            if (i >= tab.entries.size()) continue;
            const files::FileEntry& e = tab.entries[i];
            if (e.metadata_pending) continue;
            if (gets_folder_stats(e)) {
                rows.push_back({fs::path(e.path.view()), e.modified});
                continue;
            }
            if (e.is_dir || e.drive) continue;
            const std::string_view bytes = files::path_bytes(e);
            const std::size_t slash = bytes.rfind('/');
            if (slash == std::string_view::npos) continue;
            const std::string folder = path_key(slash == 0 ? std::string_view("/") : bytes.substr(0, slash));
            if (tab.followed.contains(folder) && !tab.event_watched.contains(folder))
                rows.push_back({fs::path(bytes), e.modified, e.size});
        }
    }
    return rows;
}

// What the watch follows of the panes, as a few numbers per leaf.
std::vector<std::uint64_t> followed_state_of(PaneTree& tree) {
    std::vector<std::uint64_t> state;
    state.push_back(settings::SHOW_HIDDEN.load(std::memory_order_relaxed) ? 1 : 0);
    tree.root.for_each_leaf([&](const PaneLeaf& leaf) {
        state.push_back(leaf.id);
        if (leaf.tabs.empty()) return;
        const Tab& t = leaf.active_tab();
        state.push_back(t.generation);
        state.push_back(t.listing_epoch);
        state.push_back(static_cast<std::uint64_t>(t.view_mode));
        state.push_back(t.watch_fingerprint);
    });
    return state;
}

}  // namespace

void follow_shown_folders(PaneTree& tree, const TabJobLinks& links, std::span<const fs::path> thumbnails,
                          std::chrono::steady_clock::time_point now) {
    std::vector<std::uint64_t> state = followed_state_of(tree);
    const bool same_thumbnails =
        std::equal(thumbnails.begin(), thumbnails.end(), tree.followed_thumbnails.begin(), tree.followed_thumbnails.end());
    if (state == tree.followed_state && same_thumbnails) return;
    platform::FnProfilerScope span("follow_shown_folders");
    tree.followed_state = std::move(state);
    if (!same_thumbnails) tree.followed_thumbnails.assign(thumbnails.begin(), thumbnails.end());
    const std::vector<Tab*> shown = shown_folder_tabs(tree);
    const bool show_hidden = settings::SHOW_HIDDEN.load(std::memory_order_relaxed);
    std::vector<std::vector<std::string>> keys(shown.size());
    std::vector<std::string> own(shown.size());
    // Each tab's folders in the order the watch takes them: every tab's location and column chain
    // before any folder opened in any tab, so that the events' limit never leaves a tab's own folder to
    // the ticks for another tab's opened ones. (tab, key) pairs.
    std::vector<std::pair<std::size_t, std::size_t>> order;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        keys[i] = shown[i]->followed_folders();
        own[i] = path_key(shown[i]->location);
    }
    std::vector<std::size_t> lead(shown.size(), 0);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const Tab& t = *shown[i];
        PathSet chain;
        if (t.view_mode == ViewMode::column_view)
            for (std::size_t k = 1; k < t.columns.size(); ++k) chain.insert(path_key(t.columns[k]));
        while (lead[i] < keys[i].size() && (lead[i] == 0 || chain.contains(keys[i][lead[i]]))) ++lead[i];
        for (std::size_t k = 0; k < lead[i]; ++k) order.emplace_back(i, k);
    }
    for (std::size_t i = 0; i < shown.size(); ++i)
        for (std::size_t k = lead[i]; k < keys[i].size(); ++k) order.emplace_back(i, k);
    // Rows came or went (no folder did, so the same folders are followed): their fingerprints are all
    // the watch takes, and every tab follows what it followed.
    if (links.monitor && same_thumbnails) {
        std::vector<files::FolderMonitor::Fingerprinted> now;
        now.reserve(order.size());
        for (const auto& [i, k] : order)
            now.push_back({keys[i][k], shown[i]->generation, followed_fingerprint(*shown[i], own[i], keys[i][k]), show_hidden});
        if (links.monitor->take_fingerprints(now)) {
            for (Tab* t : shown) t->just_listed.clear();
            return;
        }
    }
    std::vector<files::FolderMonitor::Target> targets;
    targets.reserve(order.size());
    std::vector<std::vector<std::size_t>> place(shown.size());  // per tab and key: its target's place
    for (std::size_t i = 0; i < shown.size(); ++i) place[i].resize(keys[i].size());
    // The targets followed anew whose rows were not listed just now, by their place: they may have
    // changed while nothing followed them (the tab was behind another, the folder was closed), their
    // items written to as well as made or removed.
    std::map<std::size_t, files::FolderMonitor::Target> anew;
    for (const auto& [i, k] : order) {
        const Tab& t = *shown[i];
        const std::string& key = keys[i][k];
        place[i][k] = targets.size();
        targets.push_back({fs::path(key), t.generation, followed_fingerprint(t, own[i], key), show_hidden});
        if (!t.followed.contains(key) && !t.just_listed.contains(key)) anew.emplace(targets.size() - 1, targets.back());
    }
    std::vector<bool> watched(targets.size(), false);
    if (links.monitor) {
        watched = links.monitor->follow(std::move(targets), {thumbnails.begin(), thumbnails.end()});
        tree.ticked_thumbnails = links.monitor->unwatched_thumbnails();
    } else {
        tree.ticked_thumbnails.assign(thumbnails.begin(), thumbnails.end());
    }
    for (std::size_t i = 0; i < shown.size(); ++i) {
        Tab& t = *shown[i];
        PathSet followed;
        followed.reserve(keys[i].size());
        std::vector<std::string> stale;  // followed anew, neither listed since nor watched by events
        t.event_watched.clear();
        for (std::size_t k = 0; k < keys[i].size(); ++k) {
            const std::size_t at = place[i][k];
            const std::string& key = keys[i][k];
            const bool events = at < watched.size() && watched[at];
            if (events) t.event_watched.insert(key);
            // Compared at once: by the change events where they watch it, else by a scan.
            if (const auto a = anew.find(at); a != anew.end()) {
                if (events)
                    links.monitor->check(std::move(a->second), followed_stamps(t, key));
                else
                    stale.push_back(key);
            }
            followed.insert(key);
        }
        t.followed = std::move(followed);
        t.just_listed.clear();
        t.ticked_folders.reset();  // the events may watch other folders now
        start_folder_scan(t, stale, links, now, true);
    }
}

bool spawn_dir_watch(PaneTree& tree, const TabJobLinks& links, std::chrono::steady_clock::time_point now,
                     std::span<const ShownEntries> shown, std::span<const ShownPicture> pictures) {
    bool started = false;
    for (Tab* t : shown_folder_tabs(tree)) started = start_folder_scan(*t, {}, links, now, false, shown_scan_rows(*t, shown)) || started;
    // The folders whose thumbnails show that no events watch, by their own times, and the pictures
    // they draw, by their sizes and times.
    if (!tree.ticked_thumbnails.empty()) {
        if (!tree.thumbnail_scan_running) tree.thumbnail_scan_running = std::make_shared<std::atomic<bool>>(false);
        if (!tree.thumbnail_times) tree.thumbnail_times = std::make_shared<files::FolderTimes>();
        if (!tree.thumbnail_scan_running->load(std::memory_order_acquire)) {
            files::DirWatchScan job{links.dir_watch, {}, links.wake, 0};
            job.running = tree.thumbnail_scan_running;
            job.times = tree.thumbnail_times;
            job.thumbnails = tree.ticked_thumbnails;
            for (const auto& [picture, stamp] : pictures)
                if (std::find(job.thumbnails.begin(), job.thumbnails.end(), picture.parent_path()) != job.thumbnails.end())
                    job.pictures.emplace_back(picture, stamp);
            tree.thumbnail_scan_running->store(true, std::memory_order_release);
            if (!tree.thumbnail_thread) tree.thumbnail_thread = std::make_shared<files::DirWatchThread>();
            if (tree.thumbnail_thread->run(std::move(job)))
                started = true;
            else
                tree.thumbnail_scan_running->store(false, std::memory_order_release);
        }
    }
    return started;
}

}  // namespace folvin::panes
