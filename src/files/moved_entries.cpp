/*
 * Packs the entries of a finished copy into small fixed-size rows and rebuilds each entry when it
 * is read. Names lie end to end in one string, a row pointing to its parent folder's row instead
 * of repeating the path, and equal mode and owner sets are stored once. Sizes and times are 32-bit
 * offsets, with those that do not fit kept in a side list. The constructor fills all of this in
 * row order, which the binary searches on reading depend on.
 */
#include "files/moved_entries.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <sys/stat.h>
#include <tuple>
#include <unordered_map>

#include "files/file_ops.h"

namespace folvin::files {

namespace {

using Field = MovedEntries::Field;

// `value - base` where it fits in a row's 32 bits; else WIDE, with the value noted in `wide`.
std::uint32_t narrow(std::int64_t value, std::int64_t base, std::uint32_t index, Field field,
                     std::vector<MovedEntries::Wide>& wide) {
    const std::int64_t v = value - base;
    // With base 1000, 1005 is stored as 5. An offset equal to WIDE is refused too, since that
    // value is the marker.
    if (value >= base && v < static_cast<std::int64_t>(MovedEntries::WIDE)) return static_cast<std::uint32_t>(v);
    wide.push_back({index, field, value});
    return MovedEntries::WIDE;
}

std::int64_t widen(const MovedEntries& list, std::uint32_t value, std::int64_t base, std::size_t index, Field field) {
    if (value != MovedEntries::WIDE) return base + value;
    // The search needs `wide` sorted by row, then field. The constructor appends in that order as
    // long as its narrow calls follow the order of Field's values.
    const auto it = std::lower_bound(list.wide.begin(), list.wide.end(), std::pair{index, field},
                                     [](const MovedEntries::Wide& w, const std::pair<std::size_t, Field>& key) {
                                         return std::pair<std::size_t, Field>{w.index, w.field} < key;
                                     });
    return it != list.wide.end() && it->index == index && it->field == field ? it->value : base + value;
}

// A row stores only where its name ends; it begins where the previous one ended. For "ab" and
// "cde" the ends are 2 and 5, so row 1 is the 3 bytes from 2.
std::string_view name_of(const MovedEntries& list, std::size_t i) {
    const std::size_t begin = i == 0 ? 0 : list.rows[i - 1].name_end;
    return std::string_view(list.names).substr(begin, list.rows[i].name_end - begin);
}

}  // namespace

MovedEntries::MovedEntries(std::span<const CopiedEntry> entries) {
    if (entries.empty()) return;
    rows.reserve(entries.size());
    base_sec = entries.front().mtime_sec;
    // One base serves both times, and as the smallest of them it keeps each offset from going
    // negative: times 1000, 1020 and 990 give base 990 and offsets 10, 30 and 0.
    for (const CopiedEntry& e : entries) base_sec = std::min({base_sec, e.mtime_sec, e.atime_sec});
    // The folders met so far, by their paths relative to the top (views into `entries`).
    std::unordered_map<std::string_view, std::uint32_t> folders;
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, std::uint32_t> kind_of;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const CopiedEntry& e = entries[i];
        const auto index = static_cast<std::uint32_t>(i);
        const std::string_view relative = e.relative.native();
        Row r;
        // An entry names the folder it lies in when that came before it; else its whole relative path
        // is its name.
        std::string_view name = relative;
        r.parent = NO_PARENT;
        // With "a/b" already met as row 1, "a/b/c.txt" gets parent 1 and name "c.txt". If only "a"
        // was met, it has no parent and keeps its whole path.
        if (const auto slash = relative.rfind('/'); slash != std::string_view::npos && slash > 0) {
            if (const auto it = folders.find(relative.substr(0, slash)); it != folders.end()) {
                r.parent = it->second;
                name = relative.substr(slash + 1);
            }
        }
        names.append(name);
        r.name_end = static_cast<std::uint32_t>(names.size());
        // The size of `kinds` before the push is the index a new kind then gets; a known kind
        // keeps its first index.
        const auto [kind, added] = kind_of.try_emplace({e.mode, e.uid, e.gid}, static_cast<std::uint32_t>(kinds.size()));
        if (added) kinds.push_back({e.mode, e.uid, e.gid});
        r.attributes = kind->second;
        r.size = narrow(e.size, 0, index, Field::size, wide);
        r.mtime_sec = narrow(e.mtime_sec, base_sec, index, Field::mtime_sec, wide);
        r.mtime_nsec = narrow(e.mtime_nsec, 0, index, Field::mtime_nsec, wide);
        r.atime_sec = narrow(e.atime_sec, base_sec, index, Field::atime_sec, wide);
        r.atime_nsec = narrow(e.atime_nsec, 0, index, Field::atime_nsec, wide);
        rows.push_back(r);
        // Only entries with a digest take space here, and their indexes ascend, as the lookup in
        // operator[] needs.
        if (e.digest) digests.push_back({index, *e.digest});
        // Added after its own row is complete, so a parent's index is always lower than its
        // child's and the walk up in operator[] ends.
        if (S_ISDIR(e.mode)) folders.emplace(relative, index);
    }
    names.shrink_to_fit();
    kinds.shrink_to_fit();
    wide.shrink_to_fit();
    digests.shrink_to_fit();
}

// Builds a new entry on each call by walking up the parents for the path and widening the numbers.
// `i` must be below the row count; it is not checked.
CopiedEntry MovedEntries::operator[](std::size_t i) const {
    const Row& r = rows[i];
    // The relative path: the outermost folder's name (relative to the top), then each name below it.
    std::vector<std::size_t> chain;
    std::size_t length = 0;
    for (std::size_t k = i;; k = rows[k].parent) {
        chain.push_back(k);
        // The extra 1 is for a slash. "a/b/c.txt" counts 2 + 2 + 6 = 10, one more than its 9
        // characters, which only affects the reservation.
        length += name_of(*this, k).size() + 1;
        if (rows[k].parent == NO_PARENT) break;
    }
    std::string relative;
    relative.reserve(length);
    // The chain runs from the entry up to its outermost folder, so it is read backwards.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (it != chain.rbegin()) relative += '/';
        relative += name_of(*this, *it);
    }

    const Kind& kind = kinds[r.attributes];
    CopiedEntry e;
    e.relative = std::move(relative);
    e.size = widen(*this, r.size, 0, i, Field::size);
    e.mtime_sec = widen(*this, r.mtime_sec, base_sec, i, Field::mtime_sec);
    e.mtime_nsec = widen(*this, r.mtime_nsec, 0, i, Field::mtime_nsec);
    e.is_dir = S_ISDIR(kind.mode);
    e.mode = kind.mode;
    e.uid = kind.uid;
    e.gid = kind.gid;
    e.atime_sec = widen(*this, r.atime_sec, base_sec, i, Field::atime_sec);
    e.atime_nsec = widen(*this, r.atime_nsec, 0, i, Field::atime_nsec);
    const auto d = std::lower_bound(digests.begin(), digests.end(), i,
                                    [](const Digest& x, std::size_t index) { return x.index < index; });
    // The search stops at the first index not below `i`, which may belong to a later row; then the
    // entry has no digest.
    if (d != digests.end() && d->index == i) e.digest = d->bytes;
    return e;
}

// Undoes the packing for the whole list, so each path is held in full again.
std::vector<CopiedEntry> MovedEntries::entries() const {
    std::vector<CopiedEntry> out;
    out.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) out.push_back((*this)[i]);
    return out;
}

// Counts capacities, not sizes, since that is what is allocated; the 1 added to the names is the
// string's terminator.
std::size_t MovedEntries::heap_bytes() const {
    // A string keeps up to 15 bytes in itself.
    return rows.capacity() * sizeof(Row) + (names.capacity() > 15 ? names.capacity() + 1 : 0) +
           kinds.capacity() * sizeof(Kind) + wide.capacity() * sizeof(Wide) + digests.capacity() * sizeof(Digest);
}

// A reverse iterator reads the element before its base, so the one made from end() starts at the
// last row.
std::reverse_iterator<MovedEntries::Iterator> MovedEntries::rbegin() const { return std::reverse_iterator(end()); }
std::reverse_iterator<MovedEntries::Iterator> MovedEntries::rend() const { return std::reverse_iterator(begin()); }

// Returned by value: the entry exists only as this result, not in the list, so changing it leaves
// the rows as they are.
CopiedEntry MovedEntries::Iterator::operator*() const { return (*list)[static_cast<std::size_t>(at)]; }
CopiedEntry MovedEntries::Iterator::operator[](difference_type n) const {
    return (*list)[static_cast<std::size_t>(at + n)];
}

}  // namespace folvin::files
