#pragma once
// The orders of a tab's rows: sort column, direction and grouping of folders and files, the
// comparison of two entries, the order of rows narrowed by a filter, and stable index sorts.
#include <compare>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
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

// The name keys of a listing, one per entry in entry order.
std::vector<std::string> build_name_keys(std::span<const FileEntry> entries);

// Reads the cached key of an index, lower-casing on the spot beyond the cached list.
struct NameKeyView {
    std::span<const FileEntry> entries;
    std::span<const std::string> keys;

    // `scratch` holds the key when it has to be computed.
    std::string_view key(std::uint32_t index, std::string& scratch) const;
};

// Grouping, then the higher score, then the smaller name key.
bool compare_filtered_rows(const FilteredRow& a, const FilteredRow& b, const NameKeyView& names, Grouping grouping);

// Stable sorts of entry indices by compare_entries, and of filtered rows.
void sort_indices(std::vector<std::uint32_t>& indices, const NameKeyView& names, SortKey key, SortOrder order,
                  Grouping grouping);
void sort_filtered_rows(std::vector<FilteredRow>& rows, const NameKeyView& names, Grouping grouping);

}  // namespace folvin::files
