// The folders of a Tab as the folder watch follows them, and their items' changes on disk taken into
// the tab in place: rows made, gone or rewritten, each in its listed folder, with what the user picked,
// opened and typed kept where its paths still exist. Nothing is listed again but the folder that
// changed, and nothing here reads the disk.
#include <algorithm>
#include <iterator>
#include <ranges>
#include <functional>
#include <unordered_set>

#include "base/utf8.h"
#include "files/file_types.h"
#include "files/sorting.h"
#include "panes/moved_paths.h"
#include "panes/tab.h"
#include "panes/view_jobs.h"
#include "platform/fn_profiler.h"

namespace folvin::panes {

namespace fs = std::filesystem;

namespace {

// The item's name as the file system has it: the last component of its row's path.
std::string_view raw_name(const files::FileEntry& e) { return files::file_name_of(files::path_bytes(e)); }

bool same_kind(const files::FileEntry& a, const files::FileEntry& b) {
    return a.is_dir == b.is_dir && a.folder_link == b.folder_link && a.file_link == b.file_link && a.special == b.special;
}

// Moves `counts` by an item that came (`sign` 1) or went (-1) as folder statistics count it: a file (a
// special file too) by itself and its size, a plain folder by itself and, when it went, by its own count;
// links are not counted. False when that is not known: a row whose size, or a folder whose count, is not
// in yet.
bool count_item(CountsMoved& counts, const files::FileEntry& e, std::int64_t sign) {
    if (e.folder_link || e.file_link) return true;
    if (gets_folder_stats(e)) {
        counts.folders += sign;
        if (sign > 0) return true;
        if (!e.stats || !e.stats->complete || e.stats->unreadable) return false;
        counts.folders -= static_cast<std::int64_t>(e.stats->folders);
        counts.files -= static_cast<std::int64_t>(e.stats->files);
        counts.bytes -= static_cast<std::int64_t>(e.stats->bytes);
        return true;
    }
    if (e.is_dir) return true;  // a drive: not in a folder's count
    if (e.metadata_pending) return false;
    counts.files += sign;
    counts.bytes += sign * static_cast<std::int64_t>(e.size);
    return true;
}

}  // namespace

namespace {

// The first i in [from, n) for which `before(i)` holds (false up to some point, true from there on), n
// when none: probes from `from` at doubling distances, then halves the last gap, so an answer `gap`
// places on costs O(log gap) probes.
template <class Before>
std::size_t gallop(std::size_t from, std::size_t n, const Before& before) {
    std::size_t lo = from, hi = n, step = 1;
    for (;;) {
        const std::size_t probe = lo + step - 1;
        if (probe >= n) break;
        if (before(probe)) {
            hi = probe;
            break;
        }
        lo = probe + 1;
        step *= 2;
    }
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (before(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// Puts `make(added[k])` into `order` before the element at `at[k]` (ascending places in the order as it
// is; order.size() for its end), the earlier k first among equal places. The vector grows in its own
// storage and every element after the first place moves once, from the back: no copy of the whole order
// is made, whose fresh pages a big tree would pay for at every chunk.
template <class T, class Make>
void insert_at_places(std::vector<T>& order, std::span<const std::size_t> at, std::span<const std::uint32_t> added,
                      Make make) {
    if (added.empty()) return;
    std::size_t src = order.size();
    order.resize(order.size() + added.size());
    std::size_t dst = order.size();
    for (std::size_t k = added.size(); k-- > 0;) {
        const auto from = order.begin() + static_cast<std::ptrdiff_t>(at[k]);
        std::move_backward(from, order.begin() + static_cast<std::ptrdiff_t>(src), order.begin() + static_cast<std::ptrdiff_t>(dst));
        dst -= src - at[k];
        src = at[k];
        order[--dst] = make(added[k]);
    }
}

// Merges `added` (entry indices sorted by `less`) into `order` (sorted by it too, each element naming its
// entry through `entry_of`), each after the equal ones already there. Each added index finds its place by
// galloping on from the place of the one before, so a merge costs O(added × log gap) comparisons (new rows
// that all sort after the old, as the chunks of one listing do, cost one each), and the elements after the
// first place move once.
template <class T, class EntryOf, class MakeT, class Less>
void merge_sorted(std::vector<T>& order, std::span<const std::uint32_t> added, EntryOf entry_of, MakeT make,
                  const Less& less) {
    std::vector<std::size_t> at;
    at.reserve(added.size());
    std::size_t from = 0;
    for (std::uint32_t a : added) {
        from = gallop(from, order.size(), [&](std::size_t i) { return less(a, entry_of(order[i])); });
        at.push_back(from);
    }
    insert_at_places(order, at, added, make);
}

}  // namespace

void merge_sorted_indices(std::vector<std::uint32_t>& order, std::span<const std::uint32_t> added,
                          const std::function<bool(std::uint32_t, std::uint32_t)>& less) {
    merge_sorted(
        order, added, [](std::uint32_t e) { return e; }, [](std::uint32_t e) { return e; }, less);
}

// ---- Which folders ----

std::vector<std::string> Tab::followed_folders() const {
    std::vector<std::string> out;
    if (!is_real_folder_location(location)) return out;
    // The folders named first (the location, the columns', the opened ones) are few; in expanded mode
    // every listed folder follows them, each once.
    const std::string own = path_key(location);
    std::vector<std::string> columns_keys;
    if (view_mode == ViewMode::column_view)
        for (std::size_t k = 1; k < columns.size(); ++k) columns_keys.push_back(path_key(columns[k]));
    std::unordered_set<std::string_view, KeyedPathHash, PathKeyEq> seen;
    seen.insert(own);
    if (expanded_mode) out.reserve(listed.size() + 1);
    out.push_back(own);
    const auto add = [&](std::string_view key) {
        if (const auto at = listed.find(key); at != listed.end() && seen.insert(*at).second) out.emplace_back(*at);
    };
    for (const std::string& key : columns_keys) add(key);
    for (const std::string& key : expanded) add(key);
    if (expanded_mode) {
        const bool location_only = seen.size() == 1;
        for (const std::string& key : listed)
            if (location_only ? key != own : !seen.contains(key)) out.push_back(key);
    }
    return out;
}

// ---- Finding and placing a folder's items ----

std::optional<std::uint32_t> Tab::child_of(std::string_view folder_key, std::string_view name) const {
    const auto it = children.find(folder_key);
    if (it == children.end()) return std::nullopt;
    const std::vector<std::uint32_t>& list = it->second;
    const auto named = [&](std::uint32_t e) { return raw_name(entries[e]) == name; };
    const bool ordered = location_in_listing_order || folder_key != path_key(location);
    if (!ordered) {
        const auto at = std::find_if(list.begin(), list.end(), named);
        return at == list.end() ? std::nullopt : std::optional(*at);
    }
    // In listing order: the folders, then the files, each by name key; an item of either kind is
    // looked for among both, in the run of rows whose key is its name's.
    const files::NameKeyView names{entries, sort_keys};
    const std::string key = files::name_key(base::lossy_utf8(name));
    std::string scratch;
    const auto files_from =
        std::partition_point(list.begin(), list.end(), [&](std::uint32_t e) { return entries[e].is_dir; });
    for (auto [lo, hi] : {std::pair(list.begin(), files_from), std::pair(files_from, list.end())}) {
        auto at = std::lower_bound(lo, hi, key, [&](std::uint32_t e, const std::string& k) { return names.key(e, scratch) < k; });
        for (; at != hi && names.key(*at, scratch) == key; ++at)
            if (named(*at)) return *at;
    }
    return std::nullopt;
}

namespace {

// Puts new entries into their folder's children list: each at its place in listing order (folders
// first, then name key, after the rows of an equal key) when the list is in that order, else at its end.
// Many come in one merge, the list's items after the first place moving once.
void place_children(const Tab& t, std::vector<std::uint32_t>& list, std::span<const std::uint32_t> added, bool ordered) {
    if (!ordered) {
        list.insert(list.end(), added.begin(), added.end());
        return;
    }
    const files::NameKeyView names{t.entries, t.sort_keys};
    std::string a, b;
    const auto before = [&](std::uint32_t x, std::uint32_t y) {
        const bool dx = t.entries[x].is_dir, dy = t.entries[y].is_dir;
        if (dx != dy) return dx;
        return names.key(x, a) < names.key(y, b);
    };
    std::vector<std::uint32_t> sorted(added.begin(), added.end());
    std::stable_sort(sorted.begin(), sorted.end(), before);
    merge_sorted_indices(list, sorted, before);
}

}  // namespace

// ---- Taking entries out ----

namespace {

// The folder of an entry path (key form): the bytes before its last separator, "/" for an item of the root.
std::string_view parent_bytes(std::string_view path) {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// The children list of the folder an entry is in, if the tab has one.
std::vector<std::uint32_t>* parent_list(Tab& t, std::uint32_t e) {
    const std::string_view folder = parent_bytes(files::path_bytes(t.entries[e]));
    const auto it = is_path_key(folder) ? t.children.find(folder) : t.children.find(path_key(folder));
    return it == t.children.end() ? nullptr : &it->second;
}

// The entry an element of the order or of the rows names.
inline std::uint32_t& entry_of(std::uint32_t& e) { return e; }
inline std::uint32_t& entry_of(VisibleRow& r) { return r.entry; }
inline std::uint32_t entry_of(const std::uint32_t& e) { return e; }
inline std::uint32_t entry_of(const VisibleRow& r) { return r.entry; }

// Whether entry `a` stands before entry `b` in expanded mode's order: by the tab's sort, then by index.
bool stands_before(const Tab& t, std::uint32_t a, std::uint32_t b) {
    const auto c = t.compare_entries(a, b);
    return c < 0 || (c == 0 && a < b);
}

// Where entry `e` stands in `v` (expanded mode's order or its rows), v.size() when it is not there:
// found by a binary search, or by a walk should `v` not be in that order (a sort by a number read
// since it was sorted).
template <class T>
std::size_t place_in_order(const Tab& t, const std::vector<T>& v, std::uint32_t e) {
    const auto below = [&](const T& x, std::uint32_t y) { return stands_before(t, entry_of(x), y); };
    auto at = std::lower_bound(v.begin(), v.end(), e, below);
    if (at == v.end() || entry_of(*at) != e)
        at = std::find_if(v.begin(), v.end(), [&](const T& x) { return entry_of(x) == e; });
    return static_cast<std::size_t>(at - v.begin());
}

// The row of entry `e`: searched for in expanded mode's rows (sorted by its order), else walked to.
std::optional<std::size_t> row_of_entry(const Tab& t, std::uint32_t e) {
    const auto named = [&](const VisibleRow& r) { return r.entry == e; };
    const std::size_t at = t.expanded_mode && t.filter_query.empty() && t.tree_order.size() == t.entries.size()
                               ? place_in_order(t, t.rows, e)
                               : static_cast<std::size_t>(std::find_if(t.rows.begin(), t.rows.end(), named) - t.rows.begin());
    return at < t.rows.size() ? std::optional(at) : std::nullopt;
}

// Takes the elements at `at` (places in `v`, ascending and distinct) out of `v` in one pass: the
// elements between two of them move up once, from the first place on.
template <class T, class Place>
void erase_places(std::vector<T>& v, std::span<const Place> at) {
    if (at.empty()) return;
    const auto place = [&](std::size_t i) { return v.begin() + static_cast<std::ptrdiff_t>(i); };
    auto w = place(at.front());
    for (std::size_t k = 0; k < at.size(); ++k) w = std::move(place(at[k]) + 1, k + 1 < at.size() ? place(at[k + 1]) : v.end(), w);
    v.erase(w, v.end());
}

// The places of a few entries, ascending and distinct.
std::span<const std::size_t> sorted_places(std::vector<std::size_t>& at) {
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    return at;
}

// Up to this many entries taken out at once are dealt with one by one (what one change of the disk
// takes); more go through a pass over every entry after the first.
constexpr std::size_t FEW = 8;

// Takes a few entries out of expanded mode's rows by moving the last entry into each one's place:
// only the indices of the entries taken out and of those moved change, so the cost is the change's
// (a few searches of the order, and the rows after the first one taken out moving up once), not the
// tree's. The order and the rows stay sorted as a full sort leaves them: equal rows stand by index,
// so a moved entry goes before the equal ones whose index is now above its own. False, with nothing
// done, where this does not apply: the location's rows in listing order (their index is their order)
// or a folder with its listed items.
bool remove_by_moving_last(Tab& t, std::span<const std::uint32_t> doomed) {
    if (!t.expanded_mode || !t.filter_query.empty() || t.tree_order.size() != t.entries.size() ||
        doomed.size() > FEW || doomed.front() < t.ordered_rows)
        return false;
    for (std::uint32_t d : doomed)
        if (t.entries[d].is_dir && t.children.contains(path_key(files::path_bytes(t.entries[d])))) return false;
    const auto before = [&](std::uint32_t a, std::uint32_t b) { return stands_before(t, a, b); };
    const auto find_entry = [&](const auto& v, std::uint32_t e) { return place_in_order(t, v, e); };
    // Where entry `e` stands in the order and in the rows (the rows' end for an entry of a kind they do
    // not show). With every row shown (folders and files), the rows are the order itself, place for
    // place: one search finds both.
    const auto places_of = [&](std::uint32_t e) {
        const std::size_t in_order = find_entry(t.tree_order, e);
        if (in_order < t.rows.size() && t.rows[in_order].entry == e) return std::pair(in_order, in_order);
        const bool shown = t.entries[e].is_dir ? t.show_folders : t.show_files;
        return std::pair(in_order, shown ? find_entry(t.rows, e) : t.rows.size());
    };
    // Names the element at `at` as `to` (below its index), which goes before the equal ones now above
    // it: those stand right before it, and the first of them is found by galloping back from it.
    const auto rename_at = [&](auto& v, std::size_t at, std::uint32_t to) {
        if (at >= v.size()) return;
        std::size_t lo = 0, hi = at;
        for (std::size_t step = 1; step <= hi; step *= 2) {
            const std::size_t probe = hi - step;
            if (before(entry_of(v[probe]), to)) {
                lo = probe + 1;
                break;
            }
            hi = probe;
        }
        const auto place = [&](std::size_t i) { return v.begin() + static_cast<std::ptrdiff_t>(i); };
        const auto first = std::partition_point(place(lo), place(hi), [&](auto& x) { return before(entry_of(x), to); });
        auto moved = std::move(v[at]);
        entry_of(moved) = to;
        std::move_backward(first, place(at), place(at + 1));
        *first = std::move(moved);
    };
    // 1. The rows of the entries taken out leave the order and the rows together, found while every
    // entry still holds its own item.
    {
        std::vector<std::size_t> in_order, in_rows;
        for (std::uint32_t d : doomed) {
            const auto [o, r] = places_of(d);
            if (o < t.tree_order.size()) in_order.push_back(o);
            if (r < t.rows.size()) in_rows.push_back(r);
        }
        erase_places(t.tree_order, sorted_places(in_order));
        erase_places(t.rows, sorted_places(in_rows));
    }
    // 2. Each place taken out, from the highest, takes the last entry (none is taken out by then: those
    // above were dealt with first).
    for (std::size_t k = doomed.size(); k-- > 0;) {
        const std::uint32_t d = doomed[k];
        const auto last = static_cast<std::uint32_t>(t.entries.size() - 1);
        if (std::vector<std::uint32_t>* list = parent_list(t, d)) std::erase(*list, d);
        std::erase(t.stats_queue, d);
        std::erase_if(t.deferred_stats, [&](const Tab::DeferredStat& s) { return s.index == d; });
        t.entry_labels.erase(d);
        if (d != last) {
            if (std::vector<std::uint32_t>* list = parent_list(t, last)) std::replace(list->begin(), list->end(), last, d);
            const auto [order_at, row_at] = places_of(last);
            t.entries[d] = std::move(t.entries[last]);
            t.sort_keys.replace_with_last(d);
            rename_at(t.tree_order, order_at, d);
            rename_at(t.rows, row_at, d);
            std::replace(t.stats_queue.begin(), t.stats_queue.end(), last, d);
            for (Tab::DeferredStat& s : t.deferred_stats)
                if (s.index == last) s.index = d;
            if (auto l = t.entry_labels.extract(last)) {
                l.key() = d;
                t.entry_labels.insert(std::move(l));
            }
        } else {
            t.sort_keys.replace_with_last(d);
        }
        t.entries.pop_back();
    }
    return true;
}

}  // namespace


void Tab::remove_entries(std::span<const std::uint32_t> doomed) {
    if (doomed.empty()) return;
    platform::FnProfilerScope span("remove_entries");
    settle_view_jobs();
    if (!remove_by_moving_last(*this, doomed)) remove_by_compacting(doomed);
    hovered_row.reset();
    column_hover.reset();
    ++selection_epoch;
}

void Tab::remove_by_compacting(std::span<const std::uint32_t> doomed) {
    constexpr std::uint32_t GONE = UINT32_MAX;
    const std::size_t n = entries.size();
    const std::uint32_t first = doomed.front();
    // The number of entries taken out below `bound`.
    const auto before = [&](std::size_t bound) {
        return static_cast<std::size_t>(std::lower_bound(doomed.begin(), doomed.end(), bound) - doomed.begin());
    };
    // Where an entry lands: those before the first one taken out stay; each after it moves up by the
    // number taken out before it. A few taken out are counted on the spot; many go through a table of
    // every entry from the first.
    const bool few = doomed.size() <= FEW;
    std::vector<std::uint32_t> to;
    if (!few) {
        to.resize(n - first);
        std::size_t d = 0;
        std::uint32_t next = first;
        for (std::size_t i = first; i < n; ++i) {
            if (d < doomed.size() && doomed[d] == i) {
                to[i - first] = GONE;
                ++d;
            } else {
                to[i - first] = next++;
            }
        }
    }
    const auto moved = [&](std::uint32_t i) -> std::uint32_t {
        if (i < first) return i;
        if (!few) return to[i - first];
        return std::binary_search(doomed.begin(), doomed.end(), i) ? GONE : i - static_cast<std::uint32_t>(before(i));
    };
    const auto remap = [&](std::vector<std::uint32_t>& v) {
        std::size_t w = 0;
        for (std::uint32_t i : v) {
            const std::uint32_t m = moved(i);
            if (m != GONE) v[w++] = m;
        }
        v.resize(w);
    };
    // The rows, each run between two taken out moved up at once, and their keys.
    erase_places(entries, doomed);
    sort_keys.erase(doomed);
    // Every index into them.
    for (auto& [folder, list] : children) remap(list);
    remap(tree_order);
    remap(stats_queue);
    {
        std::size_t w = 0;
        for (const VisibleRow& r : rows) {
            const std::uint32_t m = moved(r.entry);
            if (m == GONE) continue;
            rows[w] = r;
            rows[w++].entry = m;
        }
        rows.resize(w);
    }
    std::erase_if(deferred_stats, [&](DeferredStat& d) {
        const std::uint32_t m = d.index < n ? moved(d.index) : GONE;
        d.index = m;
        return m == GONE;
    });
    if (!entry_labels.empty()) {
        std::unordered_map<std::uint32_t, std::unique_ptr<EntryLabels>> labels;
        labels.reserve(entry_labels.size());
        for (auto& [i, l] : entry_labels)
            if (const std::uint32_t m = i < n ? moved(i) : GONE; m != GONE) labels.emplace(m, std::move(l));
        entry_labels = std::move(labels);
    }
    ordered_folders -= before(ordered_folders);
    ordered_rows -= before(ordered_rows);
}

// ---- Changes of a folder's items ----

FolderChanges Tab::apply_folder_changes(const ui::TextShaper& text, const fs::path& folder,
                                        std::vector<files::FileEntry> fresh, std::span<const std::string> gone) {
    platform::FnProfilerScope span("apply_folder_changes");
    FolderChanges out;
    const std::string fkey = path_key(folder);
    if (!listed.contains(fkey) || !children.contains(fkey)) return out;
    settle_view_jobs();
    // Rows that come or go above the top row move the scroll with them.
    const ViewKept kept(*this, false);
    const std::string own_key = path_key(location);
    const bool ordered = location_in_listing_order || fkey != own_key;
    // The picks whose paths' rows go or come to show other items, looked for among the folder's rows
    // once the change is in (keep_lost_picks).
    const PickKeys picks = pick_keys();
    std::vector<LostPick> lost;
    const bool any_pick = !selection.empty() || !picks.focus.empty() || !picks.anchor.empty();
    const auto lose_pick = [&](std::uint32_t e, files::ItemId was) {
        if (!any_pick) return;
        const std::string_view bytes = files::path_bytes(entries[e]);
        const std::string key = is_path_key(bytes) ? std::string(bytes) : path_key(bytes);
        if (auto p = pick_at(picks, key, was)) lost.push_back(std::move(*p));
    };

    // 1. What goes: the items named gone, and those whose name now holds an item of another kind, each
    // with everything listed below it.
    std::vector<std::uint32_t> doomed, direct;
    std::vector<std::uint32_t> stack;
    const auto doom = [&](std::uint32_t e) {
        lose_pick(e, files::item_id(entries[e]));
        direct.push_back(e);
        stack.push_back(e);
        while (!stack.empty()) {
            const std::uint32_t i = stack.back();
            stack.pop_back();
            doomed.push_back(i);
            if (!entries[i].is_dir) continue;
            if (const auto c = children.find(path_key(files::path_bytes(entries[i]))); c != children.end())
                stack.insert(stack.end(), c->second.begin(), c->second.end());
        }
    };
    for (const std::string& name : gone)
        if (const auto e = child_of(fkey, name)) doom(*e);
    // The items named gone, looked up for each fresh row (a relisting may name thousands of both).
    std::sort(direct.begin(), direct.end());
    const std::size_t named_gone = direct.size();
    const auto is_named_gone = [&](std::uint32_t e) {
        return std::binary_search(direct.begin(), direct.begin() + static_cast<std::ptrdiff_t>(named_gone), e);
    };
    // 2. What stays and changed in place, and what comes.
    std::vector<files::FileEntry> coming;
    std::vector<std::uint32_t> in_place;  // entries changed in place
    bool changed_in_place = false, focus_moved = false;
    for (files::FileEntry& f : fresh) {
        const auto e = child_of(fkey, raw_name(f));
        if (e && !is_named_gone(*e)) {
            files::FileEntry& row = entries[*e];
            if (same_kind(row, f)) {
                // Another item of the same kind under the name (two names exchanged, a file saved anew):
                // a pick of the one that was there goes looking for it.
                const files::ItemId was = files::item_id(row), now = files::item_id(f);
                if (now.known() && now != was) lose_pick(*e, was);
                in_place.push_back(*e);
                row.inode = f.inode;
                row.birth = f.birth;
                // A folder's size is its statistics' count; a file's change of size is its folders' too.
                if (!row.is_dir) {
                    if (row.metadata_pending)
                        out.counts_known = false;  // what it was counted as is not known
                    else if (!row.file_link)
                        out.counts.bytes += static_cast<std::int64_t>(f.size) - static_cast<std::int64_t>(row.size);
                    row.size = f.size;
                }
                if (gets_folder_stats(row) && row.modified && f.modified && *row.modified != *f.modified)
                    out.moved_folders.emplace_back(files::path_bytes(row));
                row.modified = f.modified;
                row.type_text = f.type_text;
                // Read now: a job reading the size and time of rows listed names first leaves it alone.
                row.metadata_pending = false;
                // Its labels are shaped again (a drawn row: they were built) whatever else makes it show.
                const bool drawn = entry_labels.erase(*e) > 0;
                out.shows = out.shows || drawn || (focus && path_key(*focus) == files::path_bytes(row));
                changed_in_place = true;
                continue;
            }
            doom(*e);
        }
        coming.push_back(std::move(f));
    }

    // 3. Take out what goes, with the folders, selections, focus and columns that were theirs.
    if (!doomed.empty()) {
        std::sort(doomed.begin(), doomed.end());
        doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
        std::sort(direct.begin(), direct.end());
        files::Fingerprint& print = listing_prints[fkey];
        for (std::uint32_t e : direct) {
            print.remove(entries[e].name, entries[e].is_dir);
            out.counts_known = count_item(out.counts, entries[e], -1) && out.counts_known;
        }
        const auto is_doomed = [&](std::uint32_t e) { return std::binary_search(doomed.begin(), doomed.end(), e); };
        PathSet gone_keys;
        const std::optional<std::string> focus_key = focus ? std::optional(path_key(*focus)) : std::nullopt;
        std::optional<std::uint32_t> focus_goes;
        for (std::uint32_t e : doomed) {
            std::string key = path_key(files::path_bytes(entries[e]));
            if (focus_key && key == *focus_key) focus_goes = e;
            if (is_plain_folder(entries[e])) {
                if (std::binary_search(direct.begin(), direct.end(), e))
                    out.gone_folders.emplace_back(files::path_bytes(entries[e]));
                children.erase(key);
                listed.erase(key);
                expanded.erase(key);
                listing_prints.erase(key);
                just_listed.erase(key);
                if (const auto p = pending_listings.find(key); p != pending_listings.end()) {
                    if (p->second) p->second->store(true, std::memory_order_relaxed);
                    pending_listings.erase(p);
                }
                end_relisting(key);
                counts_behind.erase(key);
                counted_alone.erase(key);
            }
            gone_keys.insert(std::move(key));
        }
        // The focus, when its row goes, goes to the row that takes its place: the next row that stays,
        // else the one before (its row is looked for only then, by its entry).
        std::optional<fs::path> next_focus;
        if (focus_goes) {
            if (const auto at = row_of_entry(*this, *focus_goes)) {
                for (std::size_t r = *at + 1; r < rows.size() && !next_focus; ++r)
                    if (!is_doomed(rows[r].entry)) next_focus = fs::path(files::path_bytes(entries[rows[r].entry]));
                for (std::size_t r = *at; r-- > 0 && !next_focus;)
                    if (!is_doomed(rows[r].entry)) next_focus = fs::path(files::path_bytes(entries[rows[r].entry]));
            }
        }
        std::erase_if(expansion_queue, [&](const fs::path& p) { return gone_keys.contains(path_key(p)); });
        // An item this program is renaming on a worker keeps the selection, the anchor and the focus
        // under its new name (renames_under_way).
        PathMoves onward;
        onward.keys = renames_under_way;
        const auto onward_path = [&](const fs::path& p) { return onward.empty() ? std::nullopt : onward.moved(p); };
        if (!selection.empty()) {
            std::vector<std::string> renamed;
            std::erase_if(selection, [&](const std::string& k) {
                if (!gone_keys.contains(k)) return false;
                if (auto to = onward.empty() ? std::nullopt : onward.moved(std::string_view(k))) renamed.push_back(std::move(*to));
                return true;
            });
            for (std::string& k : renamed) selection.insert(std::move(k));
        }
        if (anchor && gone_keys.contains(path_key(*anchor))) anchor = onward_path(*anchor);
        if (focus && gone_keys.contains(path_key(*focus))) {
            auto renamed = onward_path(*focus);
            focus = renamed ? std::move(renamed) : std::move(next_focus);
            focus_moved = true;
        }
        // The column chain ends at the column whose selected item went.
        for (std::size_t k = 0; k < column_selected.size(); ++k) {
            if (!column_selected[k] || !gone_keys.contains(path_key(*column_selected[k]))) continue;
            columns.resize(k + 1);
            column_selected.resize(k + 1);
            column_scroll.resize(k + 1);
            column_selected[k].reset();
            break;
        }
        // Expanded mode's counts, over every row of its order, lose the rows that go (take_new_rows
        // adds the new ones, or counts again).
        if (expanded_mode && filter_query.empty() && tree_order.size() == entries.size()) {
            for (std::uint32_t e : doomed) (entries[e].is_dir ? folder_count : file_count) -= 1;
        } else if (tree_rows_mergeable() && expanded.empty()) {
            // The rows are the location's items, each once.
            if (fkey == own_key)
                for (std::uint32_t e : direct) (entries[e].is_dir ? folder_count : file_count) -= 1;
        } else if (tree_rows_mergeable()) {
            // The tree's counts are of its rows, which show every item of the opened folders.
            for (const VisibleRow& r : rows)
                if (is_doomed(r.entry)) (entries[r.entry].is_dir ? folder_count : file_count) -= 1;
        }
        // The direct children list of the folder loses them too (remove_entries drops every index).
        remove_entries(doomed);
    }

    // 4. New rows, each at its place in the folder's list; a selected folder's new items are selected.
    if (!coming.empty()) {
        // Into the room kept ahead: the rows already there do not move.
        keep_room_ahead(fkey, coming.size());
        files::Fingerprint& print = listing_prints[fkey];
        const bool carry_selection = selection.contains(fkey);
        out.added.reserve(coming.size());
        for (files::FileEntry& f : coming) {
            const auto index = static_cast<std::uint32_t>(entries.size());
            sort_keys.push_back(f.name);
            icon_keys.insert(files::IconKey::for_path(fs::path(files::path_bytes(f)), f.is_dir));
            if (carry_selection) selection.insert(path_key(files::path_bytes(f)));
            print.add(f.name, f.is_dir);
            out.counts_known = count_item(out.counts, f, 1) && out.counts_known;
            if (gets_folder_stats(f)) counted_alone.insert(path_key(files::path_bytes(f)));
            if (is_plain_folder(f)) out.new_folders.emplace_back(files::path_bytes(f));
            entries.push_back(std::move(f));
            out.added.push_back(index);
        }
        place_children(*this, children[fkey], out.added, ordered);
    }
    if (fkey == own_key && listing_prints.contains(fkey)) watch_fingerprint = listing_prints[fkey].value();
    // 5. The picks whose items the rows do not show where they were picked (a rename followed before its
    // rows came), against the rows this change brought: found where the rows show them.
    if (!picked_as.empty()) {
        std::sort(in_place.begin(), in_place.end());
        const auto brought = [&](std::uint32_t e) {
            return std::binary_search(in_place.begin(), in_place.end(), e) ||
                   std::find(out.added.begin(), out.added.end(), e) != out.added.end();
        };
        for (auto it = picked_as.begin(); it != picked_as.end();) {
            const std::string& key = it->first;
            const auto e = parent_bytes(key) == fkey ? entry_at(key) : std::nullopt;
            if (!e || !brought(*e) || std::any_of(lost.begin(), lost.end(), [&](const LostPick& p) { return p.key == key; })) {
                ++it;
                continue;
            }
            if (files::item_id(entries[*e]) == it->second) {
                it = picked_as.erase(it);
                continue;
            }
            if (auto p = pick_at(picks, key, {})) lost.push_back(std::move(*p));
            ++it;
        }
    }
    if (!lost.empty()) {
        keep_lost_picks(std::move(lost), children[fkey]);
        out.shows = true;
    }
    forget_unpicked();
    out.names = !doomed.empty() || !coming.empty();
    out.applied = out.names || changed_in_place;
    if (!out.applied) return out;
    out.shows = out.shows || out.names || reads_metadata(sort_key);
    if (out.names) ++listing_epoch;
    ++selection_epoch;
    if (out.names)
        take_new_rows(text, out.added);
    else if (reads_metadata(sort_key))
        refresh_soon(text);  // rows sorted by size or time are sorted again
    if (focus_moved && view_mode == ViewMode::gallery) sync_gallery_to_focus();
    return out;
}

bool merges_new_rows(SortKey key) { return key == SortKey::name || key == SortKey::modified; }

namespace {

// New entries sorted by `less`, in the order they came where they are already (a listing's chunk, in
// listing order, is so under a sort by name), turned round where they came in strictly the other order
// (the same under a sort by name from the last), else by a stable sort.
template <class Less>
void sort_added(std::vector<std::uint32_t>& added, const Less& less) {
    if (std::is_sorted(added.begin(), added.end(), less)) return;
    const auto not_after = [&](std::uint32_t a, std::uint32_t b) { return !less(b, a); };
    if (std::adjacent_find(added.begin(), added.end(), not_after) == added.end()) {
        std::reverse(added.begin(), added.end());
        return;
    }
    std::stable_sort(added.begin(), added.end(), less);
}

}  // namespace

bool Tab::tree_rows_mergeable() const {
    // Rows sorted by a value that may still be read (a size or time of a row listed names first) or
    // that comes later (the statistics of folders) are sorted again; so is a tree whose folders are
    // left out (their items would stand under no row), and rows whose rebuild was cancelled (they may
    // not be in the order asked for). The location's rows with no folder opened are a tree of one level.
    return !expanded_mode && filter_query.empty() && show_folders && show_files && merges_new_rows(sort_key) &&
           !(metadata_job && reads_metadata(sort_key)) && !rows_outdated;
}

bool Tab::merge_into_tree(std::span<const std::uint32_t> new_entries, NewRowsFrom from) {
    if (!tree_rows_mergeable()) return false;
    // A new folder already opened with its items listed would bring them as well: the rows are built again.
    // One folder's rows in its listing's order have their folders first.
    const bool folders_first = from.listing_order && !from.folder.empty();
    for (std::uint32_t a : new_entries) {
        const files::FileEntry& e = entries[a];
        if (folders_first && !e.is_dir) break;
        if (!is_plain_folder(e)) continue;
        const std::string k = path_key(files::path_bytes(e));
        if (const auto c = children.find(k); expanded.contains(k) && c != children.end() && !c->second.empty())
            return false;
    }
    // The new entries by their folder, in the order they came (those of one folder are not copied unless
    // they need sorting).
    std::vector<std::pair<std::string, std::vector<std::uint32_t>>> groups;
    std::size_t last = 0;
    if (!from.folder.empty()) groups.emplace_back(std::string(from.folder), std::vector<std::uint32_t>{});
    for (std::uint32_t a : from.folder.empty() ? new_entries : std::span<const std::uint32_t>{}) {
        const std::string_view path = files::path_bytes(entries[a]);
        // Most come after one of the same folder: its key begins the path, and no separator follows
        // after the one behind it.
        if (!groups.empty()) {
            const std::string& g = groups[last].first;
            const std::size_t name_at = g.size() == 1 && g[0] == '/' ? 1 : g.size() + 1;
            if (path.size() > name_at && path.starts_with(g) && path[name_at - 1] == '/' &&
                path.find('/', name_at) == std::string_view::npos) {
                groups[last].second.push_back(a);
                continue;
            }
        }
        const std::string_view folder = parent_bytes(path);
        if (groups.empty() || groups[last].first != folder) {
            std::string key = is_path_key(folder) ? std::string(folder) : path_key(folder);
            const auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == key; });
            last = static_cast<std::size_t>(it - groups.begin());
            if (it == groups.end()) {
                groups.emplace_back(std::move(key), std::vector<std::uint32_t>{});
                if (groups.size() == 1) groups.back().second.reserve(new_entries.size());
            }
        }
        groups[last].second.push_back(a);
    }
    const std::string own = path_key(location);
    const auto less = [&](std::uint32_t a, std::uint32_t b) { return compare_entries(a, b) < 0; };
    for (auto& [folder, copied] : groups) {
        std::span<const std::uint32_t> added = from.folder.empty() ? std::span<const std::uint32_t>(copied) : new_entries;
        // Where the folder's items stand: the whole rows for the location's, else the rows below the
        // folder's own row deeper than it. A folder not opened, or inside a closed one, shows none of them.
        std::size_t begin = 0, end = rows.size();
        std::uint32_t depth = 0;
        if (folder != own) {
            if (!expanded.contains(folder)) continue;
            const std::string_view above = parent_bytes(folder);
            const auto e = child_of(above, std::string_view(folder).substr(above.size() == 1 ? 1 : above.size() + 1));
            if (!e) continue;
            const auto row = std::find_if(rows.begin(), rows.end(), [&](const VisibleRow& r) { return r.entry == *e; });
            if (row == rows.end()) continue;
            depth = row->depth + 1;
            begin = static_cast<std::size_t>(row - rows.begin()) + 1;
        }
        // The folder's own items among those rows, in order (all of them, unless a folder among them is
        // open); each new one goes before the first that sorts after it (with everything under that one),
        // after the last otherwise. The rows under the folder end at the first less deep, found in the
        // same pass.
        std::vector<std::size_t> nested;
        bool flat = true;
        // With no folder opened below it, the folder's rows are its items that were there before these,
        // every one shown: they end where those do (checked at that place), found without walking them.
        const bool none_opened_below = [&] {
            if (folder == own) return expanded.empty();
            for (const std::string& k : expanded)
                if (k.size() > folder.size() && k.starts_with(folder) && (folder == "/" || k[folder.size()] == '/')) return false;
            return true;
        }();
        const auto items_before = [&] {
            const auto c = children.find(folder);
            return c == children.end() || c->second.size() < added.size() ? std::optional<std::size_t>()
                                                                           : std::optional(c->second.size() - added.size());
        }();
        if (none_opened_below && items_before && begin + *items_before <= rows.size() &&
            (*items_before == 0 || rows[begin + *items_before - 1].depth == depth) &&
            (begin + *items_before == rows.size() || rows[begin + *items_before].depth < depth)) {
            end = begin + *items_before;
        } else if (folder != own) {
            end = begin;
            for (; end < rows.size() && rows[end].depth >= depth; ++end) flat = flat && rows[end].depth == depth;
        } else {
            for (std::size_t i = begin; i < end && flat; ++i) flat = rows[i].depth == depth;
        }
        if (!flat)
            for (std::size_t i = begin; i < end; ++i)
                if (rows[i].depth == depth) nested.push_back(i);
        const std::size_t items = flat ? end - begin : nested.size();
        const auto item_row = [&](std::size_t k) { return flat ? begin + k : nested[k]; };
        if (added.empty()) continue;
        // One folder's rows in its listing's order have their folders first: the count of each is where
        // the files begin.
        const std::size_t dirs =
            folders_first ? static_cast<std::size_t>(std::partition_point(added.begin(), added.end(),
                                                                          [&](std::uint32_t a) { return entries[a].is_dir; }) -
                                                      added.begin())
                          : static_cast<std::size_t>(std::count_if(added.begin(), added.end(),
                                                                   [&](std::uint32_t a) { return entries[a].is_dir; }));
        folder_count += dirs;
        file_count += added.size() - dirs;
        // A listing's rows come in the order of a sort by name, ascending, folders first.
        if (!(from.listing_order && sort_key == SortKey::name && ascending && grouping == settings::Grouping::folders_first)) {
            if (!from.folder.empty()) copied.assign(added.begin(), added.end());
            sort_added(copied, less);
            added = copied;
        }
        const auto sorts_before = [&](std::uint32_t a) {
            return [&, a](std::size_t k) { return less(a, rows[item_row(k)].entry); };
        };
        std::size_t from = gallop(0, items, sorts_before(added.front()));
        if (from == items) {
            // All of them after the folder's last item (the next chunk of its listing): in one block,
            // made in place at the end of the rows (most often) or in a gap opened for them.
            const auto row_of = [depth](std::uint32_t a) { return VisibleRow{a, depth, 0, 0, 0}; };
            if (end == rows.size()) {
                std::ranges::copy(added | std::views::transform(row_of), std::back_inserter(rows));
                continue;
            }
            const auto at = rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(end), added.size(), VisibleRow{0, depth, 0, 0, 0});
            for (std::size_t k = 0; k < added.size(); ++k) at[static_cast<std::ptrdiff_t>(k)].entry = added[k];
            continue;
        }
        std::vector<std::size_t> at;
        at.reserve(added.size());
        for (std::uint32_t a : added) {
            from = gallop(from, items, sorts_before(a));
            at.push_back(from < items ? item_row(from) : end);
        }
        insert_at_places(rows, at, added, [depth](std::uint32_t a) { return VisibleRow{a, depth, 0, 0, 0}; });
    }
    row_matches.clear();
    hovered_row.reset();
    ++selection_epoch;
    return true;
}

void Tab::take_new_rows(const ui::TextShaper& text, std::span<const std::uint32_t> new_entries, NewRowsFrom from) {
    const ViewKept kept(*this, false);
    // Expanded mode's order takes the new rows where they belong (the rows that went are out of it
    // already), when its sort allows it; so does the tree of folders opened by their arrows; otherwise
    // the rows are built again.
    const bool mergeable = expanded_mode && filter_query.empty() && merges_new_rows(sort_key) &&
                           tree_order.size() + new_entries.size() == entries.size();
    if (mergeable) {
        std::vector<std::uint32_t> added(new_entries.begin(), new_entries.end());
        const auto less = [&](std::uint32_t a, std::uint32_t b) { return compare_entries(a, b) < 0; };
        sort_added(added, less);
        merge_sorted_indices(tree_order, added, less);
        // The rows are that order with the folders or the files left out when they do not show: the new
        // ones that show go to the same places among them, and the counts, of the whole order, take
        // every new one (those of the rows that went were taken out with them).
        std::vector<std::uint32_t> shown;
        shown.reserve(added.size());
        for (std::uint32_t a : added) {
            const bool dir = entries[a].is_dir;
            (dir ? folder_count : file_count) += 1;
            if (dir ? show_folders : show_files) shown.push_back(a);
        }
        merge_sorted(
            rows, shown, [](const VisibleRow& r) { return r.entry; },
            [](std::uint32_t e) { return VisibleRow{e, 0, 0, 0, 0}; }, less);
        row_matches.clear();
        ++selection_epoch;
        relabel_counts(text);
        relabel_filter_hint(text);
        return;
    }
    if (merge_into_tree(new_entries, from)) {
        relabel_counts(text);
        relabel_filter_hint(text);
        return;
    }
    rows_outdated = false;
    refresh_soon(text);
}

namespace {

// Whether a fresh row shows the same as the tab's row of its name: the same kind, time and type, and
// for a file the same size, read. A row listed names first whose size and time the tab's job is still
// reading is the same when its kind is (`metadata_reading`): the job brings them as they are when it
// reads them (a big folder listed again before the job is through would otherwise take every row again).
bool same_row(bool metadata_reading, const files::FileEntry& row, const files::FileEntry& f) {
    if (row.metadata_pending && metadata_reading) return same_kind(row, f) && files::item_id(row) == files::item_id(f);
    return same_kind(row, f) && files::item_id(row) == files::item_id(f) && row.modified == f.modified &&
           row.type_text == f.type_text && (row.is_dir || (row.size == f.size && !row.metadata_pending));
}

}  // namespace

ComparedRows Tab::compared_rows(std::string_view folder_key) const {
    ComparedRows out{entries, files::NameKeyView{entries, sort_keys}, {}, metadata_job != nullptr};
    if (const auto it = children.find(folder_key); it != children.end()) out.list = it->second;
    return out;
}

HeldChanges ListingDifferences::take(std::vector<files::FileEntry>& fresh) && {
    HeldChanges out{{}, std::move(gone)};
    out.rows.reserve(changed.size());
    for (std::uint32_t j : changed) out.rows.push_back(std::move(fresh[j]));
    return out;
}

// A folder's rows against a fresh listing of it, both in listing order (folders first, then name key):
// found in one walk of the two side by side, each row's key read as it stands (a hash of every name, or
// a search for each fresh row, costs a big folder many times more). None, to be compared another way,
// when the fresh rows are not in that order; none as well when `stop` says so (checked now and then).
std::optional<ListingDifferences> listing_differences(const ComparedRows& t, std::span<const files::FileEntry> fresh,
                                                      const std::function<bool()>& stop) {
    const files::NameKeyView& names = t.names;
    const std::span<const std::uint32_t> list = t.list;
    std::string scratch_a, scratch_b;
    const auto fresh_key = [&](std::size_t j, std::string& scratch) -> std::string_view {
        const std::string_view name = fresh[j].name;
        return files::may_need_lowering(name) ? std::string_view(scratch = files::name_key(name)) : name;
    };
    // -1, 0, 1: (kind, key) of the first before, equal to or after the second (folders first).
    const auto order = [](bool dir_a, std::string_view a, bool dir_b, std::string_view b) {
        if (dir_a != dir_b) return dir_a ? -1 : 1;
        const int c = a.compare(b);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    };
    // The rows are named by their places: they are moved once the walk has seen them all in order.
    ListingDifferences out;
    std::size_t i = 0, j = 0, steps = 0;
    const std::size_t n = list.size(), m = fresh.size();
    std::string last_key, scratch_c, scratch_d;
    bool last_dir = true;
    while (i < n || j < m) {
        if ((++steps & 4095) == 0 && stop && stop()) return std::nullopt;
        const std::string_view ka = i < n ? names.key(list[i], scratch_a) : std::string_view();
        const std::string_view kb = j < m ? fresh_key(j, scratch_b) : std::string_view();
        const bool da = i < n && t.entries[list[i]].is_dir, db = j < m && fresh[j].is_dir;
        // The fresh rows are checked to be in order as they are read.
        if (j < m && j > 0 && order(last_dir, last_key, db, kb) > 0) return std::nullopt;
        const int c = i >= n ? 1 : j >= m ? -1 : order(da, ka, db, kb);
        if (c < 0) {
            out.gone.emplace_back(raw_name(t.entries[list[i++]]));
            continue;
        }
        last_key.assign(kb);
        last_dir = db;
        if (c > 0) {
            out.changed.push_back(static_cast<std::uint32_t>(j++));
            continue;
        }
        // Rows of one key on both sides (names that differ in case only, most often one each): matched
        // by their names.
        std::size_t i_end = i + 1, j_end = j + 1;
        while (i_end < n && t.entries[list[i_end]].is_dir == da && names.key(list[i_end], scratch_c) == ka) ++i_end;
        while (j_end < m && fresh[j_end].is_dir == db && fresh_key(j_end, scratch_d) == kb) ++j_end;
        if (i_end == i + 1 && j_end == j + 1) {
            const files::FileEntry& row = t.entries[list[i]];
            if (raw_name(row) != raw_name(fresh[j])) {
                out.gone.emplace_back(raw_name(row));
                out.changed.push_back(static_cast<std::uint32_t>(j));
            } else if (!same_row(t.metadata_reading, row, fresh[j])) {
                out.changed.push_back(static_cast<std::uint32_t>(j));
            }
        } else {
            std::vector<bool> matched(j_end - j, false);
            for (std::size_t a = i; a < i_end; ++a) {
                const files::FileEntry& row = t.entries[list[a]];
                std::size_t b = j;
                while (b < j_end && (matched[b - j] || raw_name(fresh[b]) != raw_name(row))) ++b;
                if (b == j_end) {
                    out.gone.emplace_back(raw_name(row));
                    continue;
                }
                matched[b - j] = true;
                if (!same_row(t.metadata_reading, row, fresh[b])) out.changed.push_back(static_cast<std::uint32_t>(b));
            }
            for (std::size_t b = j; b < j_end; ++b)
                if (!matched[b - j]) out.changed.push_back(static_cast<std::uint32_t>(b));
        }
        i = i_end;
        j = j_end;
    }
    return out;
}

FolderChanges Tab::apply_relisting(const ui::TextShaper& text, const fs::path& folder,
                                   std::vector<files::FileEntry> fresh) {
    const std::string fkey = path_key(folder);
    // This listing ends the one under way (whichever read the folder later, its result is not wanted
    // after this one); the changes held for it stay for the caller to take after it (take_held_changes).
    cancel_relisting(fkey);
    const auto it = children.find(fkey);
    if (!listed.contains(fkey) || it == children.end()) return {};
    if (compares_in_one_walk(fkey))
        if (auto diff = listing_differences(compared_rows(fkey), fresh))
            return take_compared(text, folder, std::move(*diff).take(fresh));
    // What the tab has that the folder no longer holds.
    std::unordered_set<std::string_view> there;
    there.reserve(fresh.size());
    for (const files::FileEntry& f : fresh) there.insert(raw_name(f));
    std::vector<std::string> gone;
    for (std::uint32_t e : it->second) {
        const std::string_view name = raw_name(entries[e]);
        if (!there.contains(name)) gone.emplace_back(name);
    }
    // Rows that are as the tab has them need not come again.
    std::vector<files::FileEntry> changed;
    for (files::FileEntry& f : fresh) {
        const auto e = child_of(fkey, raw_name(f));
        if (e && same_row(metadata_job != nullptr, entries[*e], f)) continue;
        changed.push_back(std::move(f));
    }
    return take_compared(text, folder, HeldChanges{std::move(changed), std::move(gone)});
}

FolderChanges Tab::take_compared(const ui::TextShaper& text, const fs::path& folder, HeldChanges differences) {
    const std::string fkey = path_key(folder);
    cancel_relisting(fkey);
    if (!listed.contains(fkey) || !children.contains(fkey)) return {};
    // The listing read the folder after every change not yet taken: those it already shows.
    untaken_changes.erase(fkey);
    just_listed.insert(fkey);
    return take_changes(text, folder, std::move(differences));
}

bool Tab::compares_in_one_walk(std::string_view folder_key) const {
    return location_in_listing_order || folder_key != path_key(location);
}

namespace {

// The first slice of changes: every name gone, the rows that come under those names (taken with them,
// so that an item replaced by another of its name never goes missing between two slices, with the
// focus on it), then rows up to `most` in all, from the back (the rows of one report are of distinct
// items, in no order that matters). What is left stays in `from`.
HeldChanges first_slice(HeldChanges& from, std::size_t most) {
    HeldChanges slice;
    slice.gone = std::exchange(from.gone, {});
    std::vector<files::FileEntry>& rows = from.rows;
    // The rows that come under names gone, put last.
    auto begin = rows.end();
    if (!slice.gone.empty() && rows.size() > most) {
        const std::unordered_set<std::string_view> gone(slice.gone.begin(), slice.gone.end());
        begin = std::partition(rows.begin(), rows.end(), [&](const files::FileEntry& f) { return !gone.contains(raw_name(f)); });
    }
    const auto at = std::min(begin, rows.end() - static_cast<std::ptrdiff_t>(std::min(most, rows.size())));
    slice.rows.assign(std::make_move_iterator(at), std::make_move_iterator(rows.end()));
    rows.erase(at, rows.end());
    return slice;
}

}  // namespace

FolderChanges Tab::take_changes(const ui::TextShaper& text, const fs::path& folder, HeldChanges changes) {
    std::string key = path_key(folder);
    if (const auto q = untaken_changes.find(key); q != untaken_changes.end()) {
        q->second.push_back(std::move(changes));
        return {};
    }
    if (changes.rows.size() <= CHANGE_SLICE_ROWS) return apply_folder_changes(text, folder, std::move(changes.rows), changes.gone);
    // All of it a slice at a time, the first with the next flush's (not in the turn that brought it, which
    // may have paid for a listing or a comparison already).
    untaken_changes[std::move(key)].push_back(std::move(changes));
    return {};
}

FolderChanges Tab::take_untaken_slice(const ui::TextShaper& text, std::string_view folder_key) {
    const auto q = untaken_changes.find(folder_key);
    if (q == untaken_changes.end()) return {};
    // The folder (a key) outlives the queue, which goes once its last slice is taken.
    const fs::path folder{std::string(folder_key)};
    HeldChanges slice = first_slice(q->second.front(), CHANGE_SLICE_ROWS);
    if (q->second.front().rows.empty()) q->second.pop_front();
    if (q->second.empty()) untaken_changes.erase(q);
    return apply_folder_changes(text, folder, std::move(slice.rows), slice.gone);
}

std::optional<ListingRequest> Tab::request_relisting(const fs::path& folder) {
    std::string key = path_key(folder);
    if (!listed.contains(key)) return std::nullopt;
    // A listing under way may have read the folder before this change: the new one replaces it. The
    // changes held came before this request, so the new listing reads the folder after them.
    end_relisting(key);
    SharedFlag flag = std::make_shared<std::atomic<bool>>(false);
    pending_relists[key] = flag;
    return ListingRequest{fs::path(std::move(key)), std::move(flag)};
}

bool Tab::awaits_relisting(const fs::path& folder, const SharedFlag& request) const {
    const auto p = pending_relists.find(path_key(folder));
    return p != pending_relists.end() && request && p->second == request;
}

bool Tab::hold_changes(const fs::path& folder, HeldChanges& changes) {
    std::string key = path_key(folder);
    if (!pending_relists.contains(key)) return false;
    held_changes[std::move(key)].push_back(std::move(changes));
    return true;
}

std::vector<HeldChanges> Tab::take_held_changes(const fs::path& folder) {
    const auto it = held_changes.find(path_key(folder));
    if (it == held_changes.end()) return {};
    std::vector<HeldChanges> out = std::move(it->second);
    held_changes.erase(it);
    return out;
}

void Tab::cancel_relisting(std::string_view folder_key) {
    if (const auto p = pending_relists.find(folder_key); p != pending_relists.end()) {
        if (p->second) p->second->store(true, std::memory_order_relaxed);
        pending_relists.erase(p);
    }
}

void Tab::end_relisting(std::string_view folder_key) {
    cancel_relisting(folder_key);
    if (const auto h = held_changes.find(folder_key); h != held_changes.end()) held_changes.erase(h);
    if (const auto u = untaken_changes.find(folder_key); u != untaken_changes.end()) untaken_changes.erase(u);
}

}  // namespace folvin::panes
