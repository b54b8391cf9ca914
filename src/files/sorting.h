#pragma once
// The orders of a tab's rows: sort column, direction and grouping of folders and files, the
// comparison of two entries, the order of rows narrowed by a filter, and stable index sorts.
#include <compare>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "files/entry.h"
#include "settings/view_settings.h"

namespace folvin::files {

// SortKey (on This PC rows: name, type, file system, free space, total size, percentage used),
// SortOrder and Grouping are the shared view settings.
using settings::Grouping;
using settings::SortKey;
using settings::SortOrder;

// The fraction of a volume in use: (total − free, or 0 when free exceeds total) / total as a
// 32-bit float; 0 when total is 0.
float fraction_used(std::uint64_t free, std::uint64_t total);

// Grouping, then the sort column (This PC columns when both rows carry drive information),
// then the name keys; the direction reverses the column and the name tie-break, not the grouping.
std::strong_ordering compare_entries(const FileEntry& a, const FileEntry& b, std::string_view key_a,
                                     std::string_view key_b, SortKey key, SortOrder order, Grouping grouping);

// A row of a filtered view: the entry's index and its fuzzy score.
struct FilteredRow {
    std::uint32_t index = 0;
    std::int32_t score = 0;
};

// An allocator whose vectors leave the values they grow by unwritten, for buffers that are written
// whole right after they are sized (writing zeros first would touch the memory twice).
template <class T>
struct UnwrittenAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UnwrittenAllocator<U>;
    };
    UnwrittenAllocator() = default;
    template <class U>
    UnwrittenAllocator(const UnwrittenAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// Bytes of name keys, back to back.
using KeyBytes = std::vector<char, UnwrittenAllocator<char>>;

// The name keys of a listing, one per entry in entry order, kept in one buffer. Most names are
// their own key (already lower case): those store nothing and their key is the name itself, so
// an entry costs 4 bytes plus the bytes of a key that differs from its name. Both buffers live on
// the heap, so a view of them stays valid when the record is moved.
struct NameKeys {
    KeyBytes bytes;                   // the keys that differ from their names, back to back
    std::vector<std::uint32_t> ends;  // per entry, where its key ends in `bytes`; an empty range is the name

    std::size_t size() const { return ends.size(); }
    bool empty() const { return ends.empty(); }
    void clear();
    void reserve(std::size_t count);
    // Appends the key of the next entry's name.
    void push_back(std::string_view name);
    // Appends the keys of entries [first, last) of `other` (computed there already): their bytes in one
    // copy, their ends moved by the difference of the two lengths.
    void append(const NameKeys& other, std::size_t first, std::size_t last);
    // Takes out the keys of these entries (ascending, distinct); the keys after them move up.
    void erase(std::span<const std::uint32_t> indices);
    // Gives entry `index` the key of the last entry, which goes: only the keys between them move, and
    // none when the two keys have the same length (as two names that are their own keys do).
    void replace_with_last(std::uint32_t index);
    // The key of entry `index`, whose name is `name`.
    std::string_view key(std::uint32_t index, std::string_view name) const {
        const std::uint32_t begin = index == 0 ? 0 : ends[index - 1];
        const std::uint32_t end = ends[index];
        return begin == end ? name : std::string_view(bytes.data() + begin, end - begin);
    }
};

// Whether a name's key may differ from the name (it has upper-case ASCII or non-ASCII bytes).
bool may_need_lowering(std::string_view name);

// The name keys of a listing, one per entry in entry order.
NameKeys build_name_keys(std::span<const FileEntry> entries);

// Reads the cached key of an index, lower-casing on the spot beyond the cached list. Holds views of
// the rows and of the keys' buffers (not of their records), so it stays valid while the owner of
// the buffers is moved and they are not changed.
struct NameKeyView {
    std::span<const FileEntry> entries;
    std::span<const char> bytes;
    std::span<const std::uint32_t> ends;

    NameKeyView(std::span<const FileEntry> rows, const NameKeys& keys)
        : entries(rows), bytes(keys.bytes), ends(keys.ends) {}

    // `scratch` holds the key when it has to be computed.
    std::string_view key(std::uint32_t index, std::string& scratch) const;
};

// Grouping, then the higher score, then the smaller name key.
bool compare_filtered_rows(const FilteredRow& a, const FilteredRow& b, const NameKeyView& names, Grouping grouping);

// Stable sorts of entry indices by compare_entries, and of filtered rows.
void sort_indices(std::vector<std::uint32_t>& indices, const NameKeyView& names, SortKey key, SortOrder order,
                  Grouping grouping);
void sort_filtered_rows(std::vector<FilteredRow>& rows, const NameKeyView& names, Grouping grouping);

// A filtered row as the sort of a long list sees it. The first 16 bytes of the name key ride along as
// two big-endian words (zero past the key's end), so that most comparisons decide without reading
// the name.
struct FilteredSortRecord {
    std::uint64_t head0, head1;
    const char* key;
    std::uint32_t key_size;
    std::uint32_t index;     // the entry
    std::uint32_t position;  // the row's place in the list before the sort: ties keep this order
    std::int32_t score;
    std::uint8_t dir;
};

// The record of a row at `position` whose name key is `key` (which must outlive the sort).
FilteredSortRecord filtered_sort_record(FilteredRow row, std::uint32_t position, std::string_view key, bool dir);

// Sorts records in the order of compare_filtered_rows, equal ones by position, on all cores.
void sort_filtered_records(std::span<FilteredSortRecord> records, Grouping grouping);

}  // namespace folvin::files
