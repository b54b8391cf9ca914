// Folder expansion of a Tab: opening folders in the tree, expanded mode's queue of listings with
// its limits, the ingestion of listed children and the parent suffix of rows.
#include <algorithm>
#include <limits>
#include <numeric>
#include <utility>

#include "files/file_types.h"
#include "files/sorting.h"
#include "files/worker_pool.h"
#include "files/write_room.h"
#include "panes/details_list.h"
#include "panes/tab.h"
#include "platform/fn_profiler.h"

namespace folvin::panes {

namespace fs = std::filesystem;

namespace {

SharedFlag new_cancel_flag() { return std::make_shared<std::atomic<bool>>(false); }

constexpr std::size_t EXPANDED_MODE_RESERVE = 64 * 1024;

// Room for `more` elements, growing geometrically: chunks arrive one after another, and an exact
// reserve per chunk would move every entry on every chunk.
template <class T>
void grow_for(std::vector<T>& v, std::size_t more) {
    const std::size_t need = v.size() + more;
    if (need > v.capacity()) v.reserve(std::max(need, v.capacity() * 2));
}

// Room for `more` values, growing geometrically, its new memory mapped on all cores before it is written.
template <class T, class Allocator>
void room_for(std::vector<T, Allocator>& v, std::size_t more) {
    const std::size_t need = v.size() + more;
    if (need > v.capacity()) files::reserve_for_writing(v, std::max(need, v.capacity() * 2));
}

// Takes `room` for `v` when `v` lacks room for `need` values and `room` has it: what `v` holds moves
// there, and `v`'s old memory goes with the room. True when taken.
template <class T>
bool take_room(std::vector<T>& v, std::vector<T>& room, std::size_t need) {
    if (v.capacity() >= need || room.capacity() < need) return false;
    room.clear();
    room.insert(room.end(), std::make_move_iterator(v.begin()), std::make_move_iterator(v.end()));
    v.swap(room);
    return true;
}

// Room made ready for `need` values (the mapping of its pages on all cores).
template <class T>
std::vector<T> ready_room(std::size_t need) {
    std::vector<T> v;
    files::reserve_for_writing(v, need);
    return v;
}

}  // namespace

files::RoomMaker row_room_maker(const Tab& tab) {
    // What the tab holds now; more may come before the listing does (other listings, the watch's changes).
    const std::size_t entries = tab.entries.size(), rows = tab.rows.size();
    const bool rows_too = !tab.expanded_mode;
    return [entries, rows, rows_too](const files::ChildListing& l) -> std::shared_ptr<void> {
        const std::size_t count = l.rows();
        if (count < ROOM_ON_POOL_ROWS) return nullptr;
        const std::size_t spare = std::max<std::size_t>(ROOM_ON_POOL_ROWS, files::room_ahead(entries + count));
        auto room = std::make_shared<RowRoom>();
        // A listing with blank rows ahead brings the tab's rows and the paths still to be read in room of
        // its own.
        if (l.lead == 0) room->entries = ready_room<files::FileEntry>(entries + count + spare);
        room->list = ready_room<std::uint32_t>(count + files::room_ahead(count));
        if (l.lead > 0 && l.lead + count <= std::numeric_limits<std::uint32_t>::max()) {
            room->list.resize(count);
            std::iota(room->list.begin(), room->list.end(), static_cast<std::uint32_t>(l.lead));
            room->added = ready_room<std::uint32_t>(count);
            room->added.assign(room->list.begin(), room->list.end());
        }
        room->key_ends = ready_room<std::uint32_t>(entries + count + spare);
        if (rows_too) room->rows = ready_room<VisibleRow>(rows + count + spare);
        if (l.lead == 0 && !l.pending_paths.empty())
            room->metadata_paths = ready_room<files::RowText>(entries + count + spare);
        return room;
    };
}

namespace {

// Room for `count` more values in `v`: the room made for them when it holds them, else grown here.
template <class T>
void room_for(std::vector<T>& v, std::size_t count, std::vector<T>* made) {
    if (!made || !take_room(v, *made, v.size() + count)) room_for(v, count);
}

}  // namespace

void Tab::make_room_for_rows(const fs::path& folder, std::size_t count, bool pending, RowRoom* room) {
    // Jobs may read the rows where they are: they end before the rows move.
    settle_view_jobs();
    room_for(entries, count, room ? &room->entries : nullptr);
    room_for(children[path_key(folder)], count, room ? &room->list : nullptr);
    room_for(sort_keys.ends, count, room ? &room->key_ends : nullptr);
    if (!expanded_mode) room_for(rows, count, room ? &room->rows : nullptr);
    if (pending && !(room && take_room(child_metadata_paths, room->metadata_paths, entries.size() + count)))
        files::reserve_for_writing(child_metadata_paths, entries.size() + count);
}

namespace {

// Room for `count` more values in `v` with room kept ahead after them: what is ahead already, else the
// room made for them when it holds them, else grown here.
template <class T>
void grow_ahead(std::vector<T>& v, std::size_t count, std::vector<T>* made) {
    const std::size_t need = v.size() + count;
    if (v.capacity() >= need || (made && take_room(v, *made, need))) return;
    files::reserve_for_writing(v, need, files::room_ahead(need));
}

// Room made ready for `count` values and the room kept ahead of them, and as much again.
template <class T>
std::vector<T> room_with_ahead(std::size_t count) {
    return ready_room<T>(count + 2 * files::room_ahead(count));
}

}  // namespace

void Tab::keep_room_ahead(const std::string& folder_key, std::size_t count) {
    std::vector<std::uint32_t>& list = children[folder_key];
    const auto short_of = [&](const auto& v) { return v.capacity() < v.size() + count; };
    if (short_of(entries) || short_of(sort_keys.ends) || short_of(list) || short_of(rows) ||
        (expanded_mode && short_of(tree_order))) {
        // Jobs may read the rows where they are: they end before the rows move.
        settle_view_jobs();
        RowRoom* made = pooled_room && pooled_room->ready.load(std::memory_order_acquire) ? &pooled_room->room : nullptr;
        grow_ahead(entries, count, made ? &made->entries : nullptr);
        grow_ahead(sort_keys.ends, count, made ? &made->key_ends : nullptr);
        grow_ahead(list, count, made && pooled_room->folder == folder_key ? &made->list : nullptr);
        grow_ahead(rows, count, made ? &made->rows : nullptr);
        if (expanded_mode) grow_ahead(tree_order, count, made ? &made->order : nullptr);
        // What was not taken, and the memory the rows left, go on the pool.
        if (made) files::release_on_pool(std::exchange(pooled_room, nullptr));
    }
    // Half of the room ahead used: the next is made on the pool, from the sizes the rows have now.
    const std::size_t n = entries.size() + count;
    if (pooled_room || files::room_ahead(n) == 0 || entries.capacity() - n >= files::room_ahead(n) / 2) return;
    auto slot = std::make_shared<PooledRoom>();
    slot->folder = folder_key;
    const std::size_t in_list = list.size() + count, shown = rows.size() + count;
    const bool order = expanded_mode;
    pooled_room = slot;
    files::enqueue_pool_job([slot, n, in_list, shown, order] {
        RowRoom& room = slot->room;
        room.entries = room_with_ahead<files::FileEntry>(n);
        room.key_ends = room_with_ahead<std::uint32_t>(n);
        room.list = room_with_ahead<std::uint32_t>(in_list);
        room.rows = room_with_ahead<VisibleRow>(shown);
        if (order) room.order = room_with_ahead<std::uint32_t>(n);
        slot->ready.store(true, std::memory_order_release);
    });
}

EntryRange Tab::ingest_children_chunk(const fs::path& folder, std::vector<files::FileEntry> chunk, bool final,
                                      PreparedRows prepared) {
    return ingest_children_rows(folder, chunk, final, prepared);
}

namespace {

// A prepared listing's icons and fingerprint, taken with its first rows.
void take_companions(Tab& t, const files::ChildListing& l, files::Fingerprint& print) {
    t.icon_keys.insert(l.icon_keys.begin(), l.icon_keys.end());
    print.count += l.print.count;
    print.sum += l.print.sum;
}

// The folder's listing is in: it is listed (holding nothing when no row came), and the sizes and times
// of its rows listed names first are read next.
void end_listing(Tab& t, const fs::path& folder, const std::string& fkey) {
    t.children.try_emplace(fkey);  // an empty list: listed and holds nothing
    if (auto it = t.pending_listings.find(fkey); it != t.pending_listings.end()) t.pending_listings.erase(it);
    t.listed.insert(fkey);
    t.listing_prints.try_emplace(fkey);  // its rows' fingerprint, added up as they came
    t.just_listed.insert(fkey);
    ++t.listing_epoch;
    t.hold_child_metadata(folder);
}

}  // namespace

EntryRange Tab::ingest_children_rows(const fs::path& folder, std::span<files::FileEntry> chunk, bool final,
                                     PreparedRows prepared) {
    platform::FnProfilerScope span("ingest_children_chunk");
    settle_view_jobs();
    const std::string fkey = path_key(folder);
    const auto first = static_cast<std::uint32_t>(entries.size());
    // A folder whose listing is complete takes no more rows (late or repeated results).
    if (listed.contains(fkey)) return {first, first};
    if (!chunk.empty()) {
        auto& list = children[fkey];
        // The fingerprint the watch compares the folder with once it is listed, a chunk at a time.
        files::Fingerprint& print = listing_prints[fkey];
        const bool carry_selection = selection.contains(fkey);
        if (carry_selection) ++selection_epoch;
        grow_for(entries, chunk.size());
        grow_for(sort_keys.ends, chunk.size());
        grow_for(list, chunk.size());
        if (files::ChildListing* l = prepared.listing;
            l && l->prepared && prepared.from >= l->lead && prepared.from + chunk.size() <= l->entries.size()) {
            // Worked out on the pool with the rows: their keys come in one copy, the listing's icons and
            // fingerprint with its first chunk, and the paths of the rows whose sizes and times are still
            // to be read wait, by entry, for the job that reads them once the listing is in.
            // The name keys are the listing's rows' alone; the rest go by entry, the blank ones ahead too.
            const std::size_t from = prepared.from;
            sort_keys.append(l->name_keys, from - l->lead, from - l->lead + chunk.size());
            if (from == l->lead) take_companions(*this, *l, print);
            if (from < l->pending_paths.size()) {
                const std::size_t base = entries.size();
                const auto pending = [&](std::size_t k) {
                    return from + k < l->pending_paths.size() && chunk[k].metadata_pending ? std::move(l->pending_paths[from + k])
                                                                                           : files::RowText{};
                };
                if (child_metadata_paths.size() == base) {
                    // Made in place after the paths of the rows before (the room for them is kept).
                    for (std::size_t k = 0; k < chunk.size(); ++k) child_metadata_paths.push_back(pending(k));
                } else {
                    if (child_metadata_paths.size() < base + chunk.size()) child_metadata_paths.resize(base + chunk.size());
                    for (std::size_t k = 0; k < chunk.size() && from + k < l->pending_paths.size(); ++k)
                        if (chunk[k].metadata_pending) child_metadata_paths[base + k] = pending(k);
                }
            }
            for (auto& e : chunk) {
                list.push_back(static_cast<std::uint32_t>(entries.size()));
                if (carry_selection) selection.insert(path_key(files::path_bytes(e)));
                entries.push_back(std::move(e));
            }
            chunk = {};
        }
        // A file's icon is its extension's: a run of files of one extension (a listing in name order has
        // long ones) asks for the key once.
        std::string run_extension;
        bool in_run = false;
        for (auto& e : chunk) {
            const auto index = static_cast<std::uint32_t>(entries.size());
            sort_keys.push_back(e.name);
            const std::string_view bytes = files::path_bytes(e);
            std::string_view extension;
            bool has_extension = false;
            if (!e.is_dir)
                if (const auto x = files::file_extension(files::file_name_of(bytes))) {
                    extension = *x;
                    has_extension = true;
                }
            if (!has_extension || !in_run || extension != run_extension) {
                icon_keys.insert(files::IconKey::for_path(fs::path(bytes), e.is_dir));
                in_run = has_extension;
                if (has_extension) run_extension.assign(extension);
            }
            if (carry_selection) selection.insert(path_key(files::path_bytes(e)));
            print.add(e.name, e.is_dir);
            entries.push_back(std::move(e));
            list.push_back(index);
        }
    }
    if (final) end_listing(*this, folder, fkey);
    return {first, static_cast<std::uint32_t>(entries.size())};
}

std::optional<EntryRange> Tab::take_listing_whole(const fs::path& folder, files::ChildListing& l) {
    const std::size_t n = entries.size(), count = l.rows();
    if (l.lead == 0 || l.lead != n || sort_keys.size() != n || l.taken != l.lead || !l.prepared || count == 0 ||
        l.name_keys.size() != count || (!l.pending_paths.empty() && l.pending_paths.size() != l.entries.size()))
        return std::nullopt;
    // Rows in another order than the listing's are merged into the tree a slice at a time: all at once,
    // sorting them would cost one turn of the loop a comparison of every row.
    if (!sorted_as_listed()) return std::nullopt;
    const std::string fkey = path_key(folder);
    if (listed.contains(fkey) || children.contains(fkey) || selection.contains(fkey)) return std::nullopt;
    if (n + count > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    platform::FnProfilerScope span("take_listing_whole");
    // Jobs may read the rows where they are: they end before the rows move.
    settle_view_jobs();
    RowRoom* room = static_cast<RowRoom*>(l.room.get());
    // The tab's entries go into the blank rows, and the listing's vector becomes the tab's.
    for (std::size_t i = 0; i < n; ++i) l.entries[i] = std::move(entries[i]);
    entries.swap(l.entries);
    l.entries.clear();
    l.taken = l.lead + count;
    // The paths still to be read, by entry, the same way.
    if (!l.pending_paths.empty()) {
        for (std::size_t i = 0; i < std::min(n, child_metadata_paths.size()); ++i)
            l.pending_paths[i] = std::move(child_metadata_paths[i]);
        child_metadata_paths.swap(l.pending_paths);
        l.pending_paths.clear();
    }
    room_for(sort_keys.ends, count, room ? &room->key_ends : nullptr);
    sort_keys.append(l.name_keys, 0, count);
    auto& list = children[fkey];
    if (room && room->list.size() == count && room->list.front() == n) {
        list = std::move(room->list);
    } else {
        room_for(list, count, room ? &room->list : nullptr);
        list.resize(count);
        std::iota(list.begin(), list.end(), static_cast<std::uint32_t>(n));
    }
    if (!expanded_mode) room_for(rows, count, room ? &room->rows : nullptr);
    take_companions(*this, l, listing_prints[fkey]);
    end_listing(*this, folder, fkey);
    return EntryRange{static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(n + count)};
}

bool Tab::sorted_as_listed() const {
    return sort_key == SortKey::name && ascending && grouping == settings::Grouping::folders_first;
}

bool Tab::listing_under_way(const fs::path& folder) const {
    const std::string key = path_key(folder);
    return children.contains(key) && !listed.contains(key);
}

bool Tab::listing_known(const std::string& key) const {
    return listed.contains(key) || pending_listings.contains(key) || children.contains(key);
}

std::optional<ListingRequest> Tab::request_listing(const std::string& key) {
    if (listing_known(key)) return std::nullopt;
    SharedFlag flag = new_cancel_flag();
    pending_listings.emplace(key, flag);
    return ListingRequest{fs::path(key), std::move(flag)};
}

ExpandResult Tab::toggle_expanded(const ui::TextShaper& text, const fs::path& folder) {
    const std::string key = path_key(folder);
    if (auto it = expanded.find(key); it != expanded.end()) {
        expanded.erase(it);
        ++listing_epoch;
        if (auto p = pending_listings.find(key); p != pending_listings.end()) {
            if (p->second) p->second->store(true, std::memory_order_relaxed);
            pending_listings.erase(p);
        }
        refresh(text);
        return {ExpandOutcome::collapsed, std::nullopt};
    }
    expanded.insert(key);
    ++listing_epoch;
    refresh(text);
    std::optional<ListingRequest> request = request_listing(key);
    return {request ? ExpandOutcome::needs_listing : ExpandOutcome::expanded, std::move(request)};
}

bool Tab::row_has_expander(std::size_t row) const { return panes::row_has_expander(*this, row); }

void Tab::queue_expansion(std::size_t index) {
    // Expanded mode walks the tree: it never goes down a link to a folder (which may lead back up).
    if (index >= entries.size() || !is_plain_folder(entries[index]) || entries[index].folder_link) return;
    std::string key = path_key(files::path_bytes(entries[index]));
    if (listing_known(key)) return;
    expansion_queue.emplace_back(std::move(key));
}

std::vector<ListingRequest> Tab::pump_expansion_queue() {
    std::vector<ListingRequest> jobs;
    if (entries.size() > EXPANDED_MODE_ENTRY_LIMIT) {
        // Entries are left out only when a folder still waiting would have been listed.
        for (const fs::path& folder : expansion_queue) truncated |= !listing_known(path_key(folder));
        expansion_queue.clear();
        return jobs;
    }
    while (pending_listings.size() < EXPANDED_MODE_MAX_PENDING && !expansion_queue.empty()) {
        const std::string key = path_key(expansion_queue.front());
        expansion_queue.pop_front();
        if (auto request = request_listing(key)) jobs.push_back(std::move(*request));
    }
    return jobs;
}

void Tab::cancel_pending_listings() {
    for (auto& [path, flag] : pending_listings)
        if (flag) flag->store(true, std::memory_order_relaxed);
    pending_listings.clear();
}

std::vector<ListingRequest> Tab::toggle_expanded_mode(const ui::TextShaper& text) {
    settle_view_jobs();
    expanded_mode = !expanded_mode;
    ++listing_epoch;
    truncated = false;
    expansion_queue.clear();
    cancel_pending_listings();
    hovered_row.reset();
    refresh(text);
    if (!expanded_mode) return {};
    return queue_every_folder();
}

std::vector<ListingRequest> Tab::queue_every_folder() {
    settle_view_jobs();
    // Room for everything the mode lists before its entry limit stops it, so that no chunk
    // ingested by a flush has to move all the rows before it.
    grow_for(entries, EXPANDED_MODE_RESERVE);
    grow_for(sort_keys.ends, EXPANDED_MODE_RESERVE);
    for (std::size_t i = 0; i < entries.size(); ++i) queue_expansion(i);
    return pump_expansion_queue();
}

namespace {

// The entry of a folder (as a key) among the tab's rows; none for the location and folders above it.
std::optional<std::uint32_t> folder_entry(const Tab& t, std::string_view folder) {
    const std::size_t up = folder.rfind('/');
    if (up == std::string_view::npos || folder.size() <= 1) return std::nullopt;
    return t.child_of(up == 0 ? std::string_view("/") : folder.substr(0, up), folder.substr(up + 1));
}

// The entry of the folder an entry lies in.
std::optional<std::uint32_t> parent_entry(const Tab& t, std::uint32_t e) {
    const std::string_view path = files::path_bytes(t.entries[e]);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return std::nullopt;
    const std::string_view folder = path.substr(0, slash);
    return is_path_key(folder) ? folder_entry(t, folder) : folder_entry(t, path_key(folder));
}

std::strong_ordering compare_by_sort(const Tab& t, std::uint32_t a, std::uint32_t b) {
    const files::NameKeyView names{t.entries, t.sort_keys};
    std::string sa, sb;
    const auto order = t.ascending ? files::SortOrder::ascending : files::SortOrder::descending;
    return files::compare_entries(t.entries[a], t.entries[b], names.key(a, sa), names.key(b, sb), t.sort_key, order,
                                  t.grouping);
}

}  // namespace

std::strong_ordering Tab::compare_entries(std::uint32_t a, std::uint32_t b) const {
    const std::strong_ordering c = compare_by_sort(*this, a, b);
    if (c != 0 || !expanded_mode || a == b) return c;
    const std::optional<std::uint32_t> pa = parent_entry(*this, a), pb = parent_entry(*this, b);
    if (pa == pb) return std::strong_ordering::equal;
    if (!pa) return std::strong_ordering::less;
    if (!pb) return std::strong_ordering::greater;
    const std::strong_ordering up = compare_entries(*pa, *pb);
    return up != 0 ? up : *pa <=> *pb;
}

void Tab::order_ties_by_folder(std::vector<VisibleRow>& out) const {
    // Runs of rows the sort holds equal, found once.
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    for (std::size_t i = 0; i + 1 < out.size();) {
        std::size_t j = i + 1;
        while (j < out.size() && compare_by_sort(*this, out[i].entry, out[j].entry) == 0) ++j;
        if (j - i > 1) runs.emplace_back(i, j);
        i = j;
    }
    if (runs.empty()) return;
    // Each entry's folder as an entry (UINT32_MAX for the location's own), one look-up per folder.
    constexpr std::uint32_t TOP = UINT32_MAX;
    std::vector<std::uint32_t> parent(entries.size(), TOP);
    for (const auto& [folder, list] : children) {
        const std::optional<std::uint32_t> p = folder_entry(*this, folder);
        if (!p) continue;
        for (std::uint32_t e : list) parent[e] = *p;
    }
    // Each run in its folders' places; a folder's place may move with its own run, so again until
    // nothing moves (once per level of the tree at most).
    std::vector<std::uint32_t> place(entries.size(), 0);
    for (bool moved = true; moved;) {
        moved = false;
        for (std::size_t i = 0; i < out.size(); ++i) place[out[i].entry] = static_cast<std::uint32_t>(i);
        const auto folder_place = [&](std::uint32_t e) -> std::int64_t { return parent[e] == TOP ? -1 : place[parent[e]]; };
        for (const auto& [from, to] : runs) {
            const auto first = out.begin() + static_cast<std::ptrdiff_t>(from), last = out.begin() + static_cast<std::ptrdiff_t>(to);
            const auto by_folder = [&](const VisibleRow& a, const VisibleRow& b) { return folder_place(a.entry) < folder_place(b.entry); };
            if (std::is_sorted(first, last, by_folder)) continue;
            std::stable_sort(first, last, by_folder);
            moved = true;
        }
    }
}

std::string Tab::relative_entry_path(std::uint32_t entry) const {
    if (entry >= entries.size()) return {};
    return parent_suffix_text(location, files::path_bytes(entries[entry]));
}

}  // namespace folvin::panes
