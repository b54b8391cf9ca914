// The Tab record: creation and dropping, the visible rows, count labels and filter hint, view
// settings, row queries and the row metrics the views share.
#include "panes/tab.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <new>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include "base/utf8.h"
#include "files/folder_watch.h"
#include "files/fuzzy.h"
#include "files/listing.h"
#include "files/sorting.h"
#include "files/write_room.h"
#include "platform/fn_profiler.h"
#include "platform/memory.h"
#include "settings/settings_values.h"
#include "ui/formatting.h"

namespace folvin::panes {

namespace fs = std::filesystem;

// fetch_add answers the value from before the increment, so callers on different threads never
// share a number; relaxed order is enough because the number publishes no other memory.
std::uint64_t next_listing_generation() { return LISTING_GENERATION.fetch_add(1, std::memory_order_relaxed); }

namespace {

SharedFlag make_flag(bool value) { return std::make_shared<std::atomic<bool>>(value); }

float spacing() { return settings::SPACING.load(std::memory_order_relaxed); }

// A null flag is accepted because a default-built or moved-from Tab holds none, and its destructor
// still comes through here.
void set_flag(const SharedFlag& f) {
    if (f) f->store(true, std::memory_order_relaxed);
}

files::SortOrder order_of(bool ascending) {
    return ascending ? files::SortOrder::ascending : files::SortOrder::descending;
}

// Lists of more rows than this are written in parallel, into memory mapped before it is written.
constexpr std::size_t PARALLEL_FILL_ROWS = 16 * 1024;

// Grows `out` by `n` values to be written in parallel, its new memory mapped at once when they are many.
template <class T>
void grow_for_parallel_writes(std::vector<T>& out, std::size_t n) {
    const std::size_t from = out.size();
    // The test is on the rows added, not on the resulting size: adding 20,000 rows to 5 reserves
    // ahead, adding 5 to 20,000 does not.
    if (n >= PARALLEL_FILL_ROWS) files::reserve_for_writing(out, from + n, files::room_ahead(from + n));
    // All new elements exist before any worker starts, so the parallel writes that follow never
    // grow the vector, which would move it under the other workers.
    out.resize(from + n);
}

// Appends value_at(0) … value_at(n - 1) to `out`, on all cores when they are many.
template <class T, class F>
void append_parallel(std::vector<T>& out, std::size_t n, F&& value_at) {
    const std::size_t from = out.size();
    grow_for_parallel_writes(out, n);
    if (n < PARALLEL_FILL_ROWS) {
        for (std::size_t i = 0; i < n; ++i) out[from + i] = value_at(i);
        return;
    }
    // Each index is written by one task only, so no lock is needed, but value_at runs on several
    // threads at once and must not change shared state. Ranges of 8192 or fewer are not split
    // further.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 8192), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t i = r.begin(); i != r.end(); ++i) out[from + i] = value_at(i);
    });
}

template <class T, class F>
void fill_parallel(std::vector<T>& out, std::size_t n, F&& value_at) {
    // clear keeps the capacity, so a vector filled again reuses its memory when the new rows fit.
    out.clear();
    append_parallel(out, n, std::forward<F>(value_at));
}

std::vector<std::uint32_t> iota_indices(std::size_t n) {
    std::vector<std::uint32_t> v;
    fill_parallel(v, n, [](std::size_t i) { return static_cast<std::uint32_t>(i); });
    return v;
}

}  // namespace

// ---- Creation and dropping ----

Tab Tab::from_listing(const ui::TextShaper& text, fs::path location, files::Listing listing) {
    Tab t;
    // The location is set before take_listing, which files the rows under the key of that path; a
    // later assignment would leave the children under the wrong folder.
    t.location = std::move(location);
    t.take_listing(std::move(listing));
    const std::size_t n = t.entries.size();
    t.empty_label = text("");
    t.title = location_title(t.location);
    t.title_label = text(t.title);
    t.trail_path = t.location;
    t.trail_segments = path_segments(t.location);
    t.trail_labels = build_trail_labels(text, t.trail_segments);
    // Placeholders only: the real counts exist once rebuild_view has run, and relabel_counts at
    // the end replaces both labels.
    t.folder_count_label = text("0");
    t.file_count_label = text("0");
    t.filter_hint_label = text(filter_hint_text(n, 0, false));
    if (is_welcome_location(t.location)) t.start_page = build_start_page_rows(text);
    t.generation = next_listing_generation();
    t.cancel_flag = make_flag(false);
    // Starts true so that the first worker to report finds it set, swaps it to false and wakes the
    // loop.
    t.stats_wake_flag = make_flag(true);
    // The three column vectors run in parallel, one element per column, and must keep the same
    // length.
    t.columns = {t.location};
    t.column_selected = {std::nullopt};
    t.column_scroll = {0.0f};
    t.history = {t.location};
    t.history_index = 0;
    t.filter_field = ui::TextField::make(text);
    // One past the last segment, so no segment's index reaches it.
    t.first_missing_segment = t.trail_segments.size();
    const ui::PaneMetrics m = ui::PaneMetrics::default_metrics();
    t.content_top = m.strip_height + m.nav_height + 4 * spacing();
    // Comes after the listing, the location and the settings are in place, since the rows are
    // computed from them; the counts can be labelled only after it.
    t.rebuild_view();
    t.relabel_counts(text);
    return t;
}

Tab Tab::make(const ui::TextShaper& text, fs::path location, std::vector<files::FileEntry> entries) {
    return from_listing(text, std::move(location), files::listing_of_rows(std::move(entries)));
}

// Replaces the entries, their keys and the children list without waiting for jobs that read them,
// so a tab already in use has to settle its view jobs first (settle_view_jobs). `location` must
// already be the listed folder.
void Tab::take_listing(files::Listing listing) {
    entries = std::move(listing.entries);
    sort_keys = std::move(listing.name_keys);
    watch_fingerprint = listing.fingerprint;
    // Both stay 0 for a listing in any other order, so no prefix of the entries is then taken as
    // sorted.
    ordered_rows = listing.in_listing_order ? entries.size() : 0;
    ordered_folders = listing.in_listing_order ? static_cast<std::size_t>(listing.folders) : 0;
    icon_keys.clear();
    icon_keys.insert(listing.icon_keys.begin(), listing.icon_keys.end());
    children.clear();
    listed.clear();
    const std::string key = path_key(location);
    // The location's children are all the entries, as indices 0 to n - 1; rows of folders opened
    // later are no part of this list.
    children.emplace(key, iota_indices(entries.size()));
    listed.insert(key);
    // The folders listed before are not followed any more: their fingerprints and relistings go.
    for (auto& [folder, flag] : pending_relists)
        if (flag) flag->store(true, std::memory_order_relaxed);
    pending_relists.clear();
    held_changes.clear();
    untaken_changes.clear();
    listing_prints.clear();
    listing_prints.emplace(key, listing.print);
    location_in_listing_order = listing.in_listing_order;
    just_listed.clear();
    just_listed.insert(key);
    // Tells whatever was worked out for the earlier epoch, such as the folders handed to the
    // watch's ticks, that it is out of date.
    ++listing_epoch;
    hold_row_metadata(std::move(listing.pending_paths));
}

namespace {

// A location's listing for a tab; a failed one gives no rows and the unreadable fingerprint.
std::pair<files::Listing, bool> listing_for_tab(std::expected<files::Listing, std::error_code> listed) {
    // The second value says whether the listing failed, which the rows alone cannot tell: an empty
    // folder has none either.
    if (listed) return {std::move(*listed), false};
    files::Listing none;
    // Keeps an unreadable location apart from an empty one when the folder watch compares
    // fingerprints.
    none.fingerprint = files::UNREADABLE_FINGERPRINT;
    return {std::move(none), true};
}

std::pair<files::Listing, bool> listing_for_tab(const fs::path& location, SortKey key) {
    return listing_for_tab(files::list_location_full(location, listing_options_for(key)));
}

}  // namespace

Tab Tab::open(const ui::TextShaper& text, fs::path location) {
    // Listed as a tab sorted by name; a sort by size or time it takes from its pane reads the rest
    // first.
    auto listed = files::list_location_full(location, listing_options_for(SortKey::name));
    // The listing is made in a statement of its own because `location` is moved here; as arguments
    // of one call, the move could happen before the path was read.
    return open_listed(text, std::move(location), std::move(listed));
}

Tab Tab::open_listed(const ui::TextShaper& text, fs::path location, std::expected<files::Listing, std::error_code> listed) {
    auto [listing, failed] = listing_for_tab(std::move(listed));
    Tab t = from_listing(text, std::move(location), std::move(listing));
    // Called for success as well as failure, so the notice is set from the listing's outcome
    // either way.
    t.set_missing_notice(text, failed);
    return t;
}

// Only raises flags and forgets the work; it waits for nothing. The cancel flag stays raised
// afterwards, so a tab that goes on living needs a fresh one for new jobs.
void Tab::cancel_jobs() {
    set_flag(cancel_flag);
    cancel_pending_listings();
    for (auto& [folder, flag] : pending_relists) set_flag(flag);
    pending_relists.clear();
    held_changes.clear();
    untaken_changes.clear();
}

Tab::~Tab() {
    cancel_jobs();
    // The metadata job has a cancel mark of its own, which cancel_jobs does not touch.
    if (metadata_job) metadata_job->cancelled.store(true);
    // Waits until no job reads the rows' buffers. It has to happen in the destructor's body,
    // because the entries, keys and children are freed right after it.
    settle_view_jobs();
}

Tab& Tab::operator=(Tab&& other) noexcept {
    // Without this test, assigning a tab to itself would destroy it and then move from the
    // destroyed object.
    if (this != &other) {
        // Running the destructor cancels and awaits the old tab's jobs before its buffers go;
        // moving field by field would free entries that a job may still be reading. The move
        // constructor must not throw, since no live object stands here between the two lines.
        this->~Tab();
        new (this) Tab(std::move(other));
    }
    return *this;
}

void drop_tab_slice(std::vector<Tab>& tabs) { tabs.clear(); }

std::vector<Tab> build_tabs_from_specs(const ui::TextShaper& text, const std::vector<SavedTabSpec>& specs) {
    std::vector<Tab> out;
    out.reserve(specs.size());
    for (const auto& s : specs) {
        TabViewSpec spec = s.view;
        // The saved icon size class decides the zoom; whatever zoom the saved view holds is
        // overwritten.
        spec.zoom_level = settings::first_zoom_of_size_class(s.icon_size_class);
        // Listed for the saved sort key, so a tab sorted by size or time has those values read
        // with the listing instead of after it.
        auto [listing, failed] = listing_for_tab(s.location, spec.sort_key);
        Tab t = Tab::from_listing(text, s.location, std::move(listing));
        t.apply_view_settings(spec);
        // The settings may have changed the sort, the view mode and so what is counted, which
        // makes the labels from_listing shaped stale.
        t.relabel_counts(text);
        t.set_missing_notice(text, failed);
        out.push_back(std::move(t));
    }
    return out;
}

// ---- Visible rows ----

void order_entries(std::span<const files::FileEntry> entries, SortKey key, bool ascending, Grouping grouping,
                   const files::NameKeyView& names, std::string_view query, std::vector<VisibleRow>& out,
                   std::vector<std::uint32_t>& matches, const std::function<bool()>& cancelled) {
    // Without a query every entry becomes a row, in the asked sort; `matches` is left alone and
    // `cancelled` is not consulted.
    if (query.empty()) {
        std::vector<std::uint32_t> idx = iota_indices(entries.size());
        files::sort_indices(idx, names, key, order_of(ascending), grouping);
        out.reserve(out.size() + idx.size());
        for (auto i : idx) out.push_back(VisibleRow{i, 0, 0, 0, 0});
        return;
    }
    // A query that has text but leaves the matcher nothing to look for gives no rows, not all of
    // them.
    if (files::FuzzyMatcher(query).empty()) return;

    // Names are scored in blocks on the pool, each block with a matcher of its own, and each match
    // gets its sort record while its name is at hand. The blocks' results are joined in entry order,
    // each block copied on the pool to where the blocks before it end, so the match offsets lie in
    // entry order and the sort, whose ties keep entry order, gives the order a single pass would.
    struct Block {
        std::vector<files::FilteredSortRecord> records;
        std::vector<std::uint32_t> counts;   // per record, how many offsets it has in `offsets`
        std::vector<std::uint32_t> offsets;  // the records' match offsets, back to back
        // A deque, because appending to it leaves the earlier strings where they are: the sort
        // records refer to these keys by view.
        std::deque<std::string> made_keys;   // name keys past the cached ones, held for the sort
        std::size_t row_base = 0, offset_base = 0;  // where the block's rows and offsets go when joined
    };
    constexpr std::size_t BLOCK = 4096;
    const std::size_t n = entries.size();
    // Rounds up: 10,000 entries make (10,000 + 4,095) / 4,096 = 3 blocks, the last holding 1,808.
    // No entries make no blocks.
    std::vector<Block> blocks((n + BLOCK - 1) / BLOCK);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, blocks.size(), 1), [&](const tbb::blocked_range<std::size_t>& r) {
        // The matcher and the two buffers belong to one task and are reused for its blocks;
        // sharing them between tasks would be a race.
        files::FuzzyMatcher matcher(query);
        std::vector<std::uint32_t> positions;
        std::string scratch;
        for (std::size_t b = r.begin(); b != r.end(); ++b) {
            // Ends this task only; the others find the same answer at their own next block. The
            // half-filled blocks are dropped after the loop.
            if (cancelled && cancelled()) return;
            Block& blk = blocks[b];
            const std::size_t end = std::min(n, (b + 1) * BLOCK);
            for (std::size_t i = b * BLOCK; i < end; ++i) {
                const files::FileEntry& e = entries[i];
                positions.clear();
                auto score = matcher.score_with_positions(e.name, positions);
                // A score of 0 counts as a match only when it comes with positions.
                if (!score || (*score == 0 && positions.empty())) continue;
                std::sort(positions.begin(), positions.end());
                // The matcher gives byte offsets into the name already.
                blk.offsets.insert(blk.offsets.end(), positions.begin(), positions.end());
                blk.counts.push_back(static_cast<std::uint32_t>(positions.size()));
                const auto index = static_cast<std::uint32_t>(i);
                std::string_view key = names.key(index, scratch);
                // The key is either a view of a cached one or text just built in `scratch`, told
                // apart by its address. Built text is moved into the block and the view pointed at
                // it there, as the next row would overwrite the scratch string.
                if (key.data() == scratch.data()) key = blk.made_keys.emplace_back(std::move(scratch));
                blk.records.push_back(files::filtered_sort_record(
                    files::FilteredRow{index, static_cast<std::int32_t>(*score)}, index, key, names.entries[index].is_dir));
            }
        }
    });
    // Nothing has been appended yet, so a cancel up to here leaves `out` and `matches` as they
    // were.
    if (cancelled && cancelled()) return;
    std::size_t total = 0, total_offsets = 0;
    for (auto& b : blocks) {
        // Running totals: blocks with 3, 0 and 5 records get row bases 0, 3 and 3, and the total
        // is 8.
        b.row_base = total;
        b.offset_base = total_offsets;
        total += b.records.size();
        total_offsets += b.offsets.size();
    }
    // Match spans are absolute places in `matches`, so what the vector held before is counted in.
    const std::size_t match_base = matches.size();
    grow_for_parallel_writes(matches, total_offsets);
    platform::ScratchArray<files::FilteredSortRecord> records(total);
    struct Span {
        std::uint32_t begin, count;  // into `matches`
    };
    platform::ScratchArray<Span> span_of_row(total);  // by place in the joined rows
    // The bases give every block a stretch of its own in all three arrays, so the blocks are
    // written without locks. There is no cancel check inside: each slot is filled once this ends.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, blocks.size(), 1), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t b = r.begin(); b != r.end(); ++b) {
            const Block& blk = blocks[b];
            std::copy(blk.offsets.begin(), blk.offsets.end(),
                      matches.begin() + static_cast<std::ptrdiff_t>(match_base + blk.offset_base));
            // With the block's offsets starting at 10 and counts of 2 and 3, the rows get the
            // spans (10, 2) and (12, 3).
            auto at = static_cast<std::uint32_t>(match_base + blk.offset_base);
            for (std::size_t j = 0; j < blk.records.size(); ++j) {
                // The place in the joined rows keeps entry order and finds the row's span after the sort.
                files::FilteredSortRecord& rec = records[blk.row_base + j];
                rec = blk.records[j];
                rec.position = static_cast<std::uint32_t>(blk.row_base + j);
                span_of_row[blk.row_base + j] = Span{at, blk.counts[j]};
                at += blk.counts[j];
            }
        }
    });
    // A cancel here leaves the offsets already appended to `matches` with no rows that point at
    // them.
    if (cancelled && cancelled()) return;
    // Only the grouping is handed over: for a filtered list the sort key and the direction play no
    // part.
    files::sort_filtered_records(std::span<files::FilteredSortRecord>(records.data(), total), grouping);
    append_parallel(out, total, [&](std::size_t k) {
        const files::FilteredSortRecord& rec = records[k];
        // The sort has moved the records, so the span is looked up by the place the record had
        // before it, not by k.
        const Span s = span_of_row[rec.position];
        return VisibleRow{rec.index, 0, static_cast<std::uint32_t>(rec.score), s.begin, s.count};
    });
}

namespace {

// Mixed grouping is left out because a listing keeps folders and files apart; files first still
// qualifies, as its two runs only swap places.
bool is_listing_sort(SortKey key, bool ascending, Grouping grouping) {
    return key == SortKey::name && ascending && grouping != Grouping::mixed;
}

// Rows for the listed entries at positions of range a, then of range b (depth 0, no matches).
void rows_of_ranges(std::vector<VisibleRow>& out, std::span<const std::uint32_t> list,
                    std::pair<std::size_t, std::size_t> a, std::pair<std::size_t, std::size_t> b) {
    const std::size_t na = a.second - a.first, nb = b.second - b.first;
    fill_parallel(out, na + nb, [&](std::size_t i) {
        // Ranges exclude their end. With a = {0, 2} and b = {5, 8}, rows 0 and 1 read positions 0
        // and 1, and row 2 reads 5 + (2 - 2) = 5.
        const std::size_t at = i < na ? a.first + i : b.first + (i - na);
        return VisibleRow{list[at], 0, 0, 0, 0};
    });
}

}  // namespace

FlatView compute_flat_view(const FlatViewInputs& in, const std::function<bool()>& cancelled) {
    FlatView v;
    // Counts before it removes the hidden kinds, so the totals include what is not shown: 4
    // folders and 6 files with files hidden give 4 rows but still count 6 files. Removing rows
    // leaves their offsets in `matches`, which harms no other row since spans are absolute.
    auto count_and_keep_kinds = [&] {
        const std::uint64_t folders = tbb::parallel_reduce(
            tbb::blocked_range<std::size_t>(0, v.rows.size(), 16384), std::uint64_t{0},
            [&](const tbb::blocked_range<std::size_t>& r, std::uint64_t sum) {
                for (std::size_t k = r.begin(); k != r.end(); ++k) sum += in.entries[v.rows[k].entry].is_dir ? 1 : 0;
                return sum;
            },
            std::plus<>());
        v.folder_count = folders;
        v.file_count = v.rows.size() - folders;
        if (!(in.show_folders && in.show_files)) {
            std::erase_if(v.rows, [&](const VisibleRow& r) {
                return in.entries[r.entry].is_dir ? !in.show_folders : !in.show_files;
            });
        }
    };
    if (!in.query.empty()) {
        // A query searches every loaded entry, those of folders opened below the location too;
        // `top` is not used.
        order_entries(in.entries, in.sort_key, in.ascending, in.grouping, in.names, in.query, v.rows, v.matches,
                      cancelled);
        count_and_keep_kinds();
        return v;
    }
    if (is_listing_sort(in.sort_key, in.ascending, in.grouping) && in.top_in_order) {
        // The location's rows in listing order are already sorted: its folders, then its files.
        const std::size_t n = in.top.size();
        // A binary search for the first file, which works only because all folders come before the
        // files in this order.
        const auto f = static_cast<std::size_t>(
            std::partition_point(in.top.begin(), in.top.end(), [&](std::uint32_t e) { return in.entries[e].is_dir; }) -
            in.top.begin());
        const std::pair<std::size_t, std::size_t> folders{0, in.show_folders ? f : 0};
        // A hidden kind becomes an empty range: with 3 folders and 7 files and folders hidden, the
        // ranges are {0, 0} and {3, 10}.
        const std::pair<std::size_t, std::size_t> files{f, in.show_files ? n : f};
        if (in.grouping == Grouping::folders_first) {
            rows_of_ranges(v.rows, in.top, folders, files);
        } else {
            rows_of_ranges(v.rows, in.top, files, folders);
        }
        // Taken from the whole list, so these counts include a hidden kind just as
        // count_and_keep_kinds does.
        v.folder_count = f;
        v.file_count = n - f;
        return v;
    }
    // Sorted as a copy, since `top` is a view of the tab's own children list, whose order must
    // stay.
    std::vector<std::uint32_t> idx(in.top.begin(), in.top.end());
    files::sort_indices(idx, in.names, in.sort_key, order_of(in.ascending), in.grouping);
    // The rows and both counts are still empty here; the caller must not show this result.
    if (cancelled && cancelled()) return v;
    fill_parallel(v.rows, idx.size(), [&](std::size_t i) { return VisibleRow{idx[i], 0, 0, 0, 0}; });
    count_and_keep_kinds();
    return v;
}

void Tab::collect_tree_rows(const fs::path& folder, std::uint32_t depth, std::vector<VisibleRow>& out) const {
    const auto it = children.find(path_key(folder));
    // A folder opened while its listing has brought nothing yet shows its own row with nothing
    // below it.
    if (it == children.end()) return;
    std::vector<std::uint32_t> idx = it->second;
    // Spares the sort for the location's own children when they already stand in the asked order;
    // the children of an opened folder are sorted every time.
    const bool in_order = grouping == Grouping::folders_first && sort_key == SortKey::name && ascending &&
                          location_in_listing_order && same_location(folder, location);
    if (!in_order)
        files::sort_indices(idx, files::NameKeyView{entries, sort_keys}, sort_key, order_of(ascending), grouping);
    for (auto i : idx) {
        out.push_back(VisibleRow{i, depth, 0, 0, 0});
        const files::FileEntry& e = entries[i];
        // With no folder opened, the path keys are not built at all; building one per folder row
        // is the costly part of this loop.
        if (is_plain_folder(e) && !expanded.empty()) {
            const std::string k = path_key(files::path_bytes(e));
            // Goes down right after the folder's own row, so its children follow it directly, one
            // level deeper. An opened folder inside a closed one is never reached and stays
            // hidden.
            if (expanded.contains(k)) collect_tree_rows(fs::path(k), depth + 1, out);
        }
    }
}

// Builds expanded mode's rows from the order kept in `tree_order`, so showing or hiding a kind
// needs no new sort. Both kinds are counted, shown or not.
void Tab::filter_tree_rows() {
    ++selection_epoch;
    rows.clear();
    row_matches.clear();
    folder_count = file_count = 0;
    rows.reserve(tree_order.size());
    for (auto i : tree_order) {
        const bool dir = entries[i].is_dir;
        (dir ? folder_count : file_count) += 1;
        if (dir ? show_folders : show_files) rows.push_back(VisibleRow{i, 0, 0, 0, 0});
    }
}

void Tab::rebuild_view() {
    platform::FnProfilerScope span("rebuild_view");
    // Comes first: the jobs may still be reading the buffers, and settling them can put a query
    // asked for but not yet shown into `filter_query`, which the branches below test.
    settle_view_jobs();
    rows_outdated = false;
    // Size and time have to be in the entries before a sort by them; it follows the settling
    // because it writes into entries the jobs read.
    await_row_metadata();
    ++selection_epoch;
    // The hover is a row index, which may mean another file once the rows are rebuilt.
    hovered_row.reset();
    std::vector<VisibleRow> out;
    std::vector<std::uint32_t> matches;
    // A filter wins over expanded mode, and expanded mode over folders opened by their arrows; the
    // tree is built only when neither applies.
    if (filter_query.empty() && expanded_mode) {
        order_entries(entries, sort_key, ascending, grouping, files::NameKeyView{entries, sort_keys}, {}, out, matches);
        order_ties_by_folder(out);
        tree_order.clear();
        tree_order.reserve(out.size());
        for (const auto& r : out) tree_order.push_back(r.entry);
        filter_tree_rows();
        return;
    }
    if (!filter_query.empty() || expanded.empty()) {
        FlatView v = compute_flat_view(flat_view_inputs(filter_query));
        rows = std::move(v.rows);
        row_matches = std::move(v.matches);
        folder_count = v.folder_count;
        file_count = v.file_count;
        return;
    }
    out.reserve(entries.size());
    collect_tree_rows(location, 0, out);
    folder_count = file_count = 0;
    for (const auto& r : out) (entries[r.entry].is_dir ? folder_count : file_count) += 1;
    if (!(show_folders && show_files)) {
        // Runs after the tree is collected, so with folders hidden the files inside opened folders
        // stay, at the depth they had.
        std::erase_if(out, [&](const VisibleRow& r) { return entries[r.entry].is_dir ? !show_folders : !show_files; });
    }
    rows = std::move(out);
    // Empty on this path: it clears the offsets of an earlier filter.
    row_matches = std::move(matches);
}

FlatViewInputs Tab::flat_view_inputs(std::string query) const {
    // Static because the result holds a view of the list, which must outlive this call even when
    // the location has no children list.
    static const std::vector<std::uint32_t> no_rows;
    const auto it = children.find(path_key(location));
    const std::vector<std::uint32_t>& top = it != children.end() ? it->second : no_rows;
    // Apart from the query, which is moved in, the lists are views of the tab's buffers: they hold
    // only until the entries, keys or children change.
    return FlatViewInputs{entries,   files::NameKeyView{entries, sort_keys},
                          top,       std::move(query),
                          sort_key,  ascending,
                          grouping,  show_folders,
                          show_files, location_in_listing_order};
}

void Tab::refresh(const ui::TextShaper& text) {
    rebuild_view();
    relabel_counts(text);
    relabel_filter_hint(text);
}

void Tab::relabel_counts(const ui::TextShaper& text) {
    const auto [folders, files] = shown_counts();
    folder_count_label = text(ui::format_count(folders));
    file_count_label = text(ui::format_count(files));
    // Remembers what these labels count, so that sync_column_counts shapes them again only when
    // that differs.
    counted_column = counted_column_now();
}

// One file gives "Filter 1 file..", one of a truncated listing "Filter 1+ files..", and five with
// two selected "2 selected · Filter 5 files..".
std::string filter_hint_text(std::uint64_t shown, std::size_t selected, bool truncated) {
    // The filter box's hints are the same in every language the window speaks.
    std::string hint = shown == 1 && !truncated
                           ? std::string("Filter 1 file..")
                           : "Filter " + std::to_string(shown) + (truncated ? "+" : "") + " files..";
    if (selected > 0) hint = std::to_string(selected) + " selected · " + hint;
    return hint;
}

void Tab::relabel_filter_hint(const ui::TextShaper& text) {
    const auto [folders, files] = shown_counts();
    filter_hint_label = text(filter_hint_text(folders + files, selection.size(), truncated));
}

void Tab::toggle_sort(SortKey key) {
    if (key == sort_key) {
        ascending = !ascending;
    } else {
        sort_key = key;
        ascending = true;
    }
    // When the job starts on the pool, the rows on screen keep their old order until its result is
    // taken.
    if (!start_rows_job(filter_query)) rebuild_view();
}

void Tab::apply_filter_text(const ui::TextShaper& text) {
    // A new query shows its rows from the first: an offset kept from the whole listing would open the
    // filtered list somewhere in its middle (or past its end).
    if (filter_query != filter_field.text) list_scroll = 0;
    hovered_row.reset();
    // `filter_query` is not set here: request_rows does that, at once or with the rows of a big
    // tab. The scroll test above therefore still compares with the query in force.
    request_rows(text, filter_field.text);
}

void Tab::apply_view_settings(const TabViewSpec& spec) {
    // Clamped while still signed: a negative level cast first would become a huge one.
    zoom_level = static_cast<std::uint32_t>(std::clamp(spec.zoom_level, 0, settings::MAX_ICON_ZOOM));
    // The drawn zoom is put straight at its goal, so applied settings do not ease in; the detail
    // panel's and its button's values below are set the same way.
    zoom_shown = static_cast<float>(zoom_level);
    // Values outside the range move to its nearest end, so a stored 30 becomes 44; `detail_size`
    // is taken as it is.
    strip_thumb_size = std::clamp(spec.strip_thumb_size, 44.0f, 150.0f);
    info_width = std::clamp(spec.info_width, 140.0f, 520.0f);
    detail_size = spec.detail_size;
    sort_key = spec.sort_key;
    view_mode = spec.view_mode;
    strip_side = spec.strip_side;
    info_side = spec.info_side;
    detail_side = spec.detail_side;
    grouping = spec.grouping;
    ascending = spec.ascending;
    strip_floating = spec.strip_floating;
    info_hidden = spec.info_hidden;
    detail_hidden = spec.detail_hidden;
    detail_panel_shown = detail_hidden ? 0.0f : 1.0f;
    detail_button_reveal = view_mode == ViewMode::details || view_mode == ViewMode::icon_grid ? 1.0f : 0.0f;
    // Comes before the gallery sync, which looks the focus up among the rows; the old rows would
    // give a wrong position.
    rebuild_view();
    if (view_mode == ViewMode::column_view) reset_columns();
    if (view_mode == ViewMode::gallery) sync_gallery_to_focus();
}

TabViewSpec Tab::view_spec() const {
    TabViewSpec s;
    s.zoom_level = static_cast<std::int32_t>(zoom_level);
    s.strip_thumb_size = strip_thumb_size;
    s.info_width = info_width;
    s.detail_size = detail_size;
    s.sort_key = sort_key;
    s.view_mode = view_mode;
    s.strip_side = strip_side;
    s.info_side = info_side;
    s.detail_side = detail_side;
    s.grouping = grouping;
    s.ascending = ascending;
    s.strip_floating = strip_floating;
    s.info_hidden = info_hidden;
    s.detail_hidden = detail_hidden;
    return s;
}

void apply_new_tab_view(Tab& tab, const Tab& current) {
    // Changes only the mode and the zoom. Neither affects which rows there are or their order, so
    // no rebuild is needed.
    const auto show = [&tab](ViewMode mode, std::uint32_t zoom) {
        tab.view_mode = mode;
        tab.zoom_level = zoom;
        tab.zoom_shown = static_cast<float>(zoom);
    };
    switch (settings::NEW_TAB_VIEW.load(std::memory_order_relaxed)) {
        case 1: show(ViewMode::details, 0); break;
        case 2:
            show(ViewMode::icon_grid, std::min<std::uint32_t>(settings::NEW_TAB_ICON_LEVEL.load(std::memory_order_relaxed),
                                                             settings::MAX_ICON_ZOOM));
            break;
        case 3:
            show(ViewMode::gallery, 0);
            tab.sync_gallery_to_focus();
            break;
        case 4:
            show(ViewMode::column_view, 0);
            tab.reset_columns();
            break;
        // Any other value copies the whole view of the current tab, sort and grouping included,
        // which rebuilds the rows.
        default: tab.apply_view_settings(current.view_spec()); break;
    }
}

void Tab::reset_entry_labels() { entry_labels.clear(); }

void Tab::sync_gallery_to_focus() {
    // Without a focus, or with one the filter hides, the gallery stands at the first item.
    std::size_t i = 0;
    if (focus)
        if (auto v = visible_index_of(*focus)) i = *v;
    // Target and shown position are set together, so the gallery jumps there instead of sliding.
    gallery_target = gallery_shown = static_cast<float>(i);
}

// ---- Row queries ----

std::span<const std::uint32_t> Tab::match_positions(const VisibleRow& row) const {
    // The sum is made in std::size_t so that it cannot wrap at 32 bits; a span reaching past the
    // pool gives no positions instead of a read out of bounds.
    if (row.match_count == 0 || std::size_t(row.match_begin) + row.match_count > row_matches.size()) return {};
    return std::span<const std::uint32_t>(row_matches).subspan(row.match_begin, row.match_count);
}

std::optional<fs::path> Tab::row_path(std::size_t i) const {
    if (i >= rows.size()) return std::nullopt;
    return fs::path(files::path_bytes(entries[rows[i].entry]));
}

// Entry paths come from listings and are already in key form; the full normalisation runs only
// when the bytes differ.
bool entry_has_key(const files::FileEntry& e, std::string_view key) {
    const std::string_view b = files::path_bytes(e);
    if (b == key) return true;
    // A path shorter than the key, or one that is itself in key form but differs, is answered no
    // without the cost of normalising it.
    if (b.size() < key.size() || is_path_key(b)) return false;
    return path_key(b) == key;
}

// The key is built once, then the rows are walked from the top, so the cost grows with the list. A
// path the filter hides or a closed folder holds is not found.
std::optional<std::size_t> Tab::visible_index_of(const fs::path& path) const {
    const std::string key = path_key(path);
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (entry_has_key(entries[rows[i].entry], key)) return i;
    return std::nullopt;
}

// Searches all loaded entries and answers an index into `entries`, not a row, so it finds a focus
// that no visible row shows.
std::optional<std::size_t> Tab::focused_entry_index() const {
    if (!focus) return std::nullopt;
    const std::string key = path_key(*focus);
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entry_has_key(entries[i], key)) return i;
    return std::nullopt;
}

bool Tab::is_focused_path(const fs::path& path) const { return focus && same_location(*focus, path); }

std::size_t Tab::row_count(float width) const {
    switch (view_mode) {
        case ViewMode::details: return rows.size();
        case ViewMode::icon_grid: {
            const std::size_t c = icon_grid_columns(width, zoom_shown);
            // Rounds up to whole lines: 10 items in 4 columns make (10 + 3) / 4 = 3.
            return (rows.size() + c - 1) / c;
        }
        // The other modes do not lay their items out as lines of rows.
        default: return 0;
    }
}

const render::TextLabel& Tab::cell_label(std::uint32_t entry, std::size_t cell) const {
    const auto it = entry_labels.find(entry);
    // An entry whose labels are not built yet, or a cell past the seventh, gets the empty label.
    // The reference points into the tab, so it must not be kept past a change of the labels.
    if (it == entry_labels.end() || !it->second || cell >= it->second->cells.size()) return empty_label;
    return it->second->cells[cell];
}

// ---- Row metrics ----

float rows_top_offset(ViewMode mode, const ui::PaneMetrics& metrics) {
    float top = metrics.strip_height + metrics.nav_height + 4 * spacing();
    // Details starts its rows one row height lower than the other modes.
    if (mode == ViewMode::details) top += metrics.row_height;
    return top;
}

float view_item_height(float zoom_shown, ViewMode mode) {
    // Only the icon grid's items change height with the zoom; the other modes ignore `zoom_shown`.
    if (mode == ViewMode::icon_grid) return icon_grid_cell_height(zoom_shown);
    return ui::row_height();
}

}  // namespace folvin::panes
