/*
 * Orders rows of a listing by column and rows of a filter result by score. compare_entries and
 * compare_filtered_rows define the two orders; for longer lists the sorts copy what a comparison
 * needs into compact records and sort those in parallel, so a change to an order has to be made in
 * both forms. Name keys sit in NameKeys as one byte buffer plus an end offset per row, where an
 * empty range means that the name is its own key. Keys are found by row index, so each insertion,
 * removal or move of a row must be repeated on them.
 */
#include "files/sorting.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <tbb/parallel_sort.h>
#include <tbb/parallel_for.h>

#include "platform/memory.h"

namespace folvin::files {

namespace {

// Compares bytes as unsigned values, which for UTF-8 gives code point order; a text that is a
// prefix of the other comes first.
std::strong_ordering bytes_cmp(std::string_view a, std::string_view b) {
    int c = a.compare(b);
    return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

// Grouping decides when exactly one of the two is a folder; equal otherwise.
std::strong_ordering group_cmp(bool a_dir, bool b_dir, Grouping grouping) {
    if (grouping == Grouping::mixed || a_dir == b_dir) return std::strong_ordering::equal;
    bool a_first = grouping == Grouping::folders_first ? a_dir : !a_dir;
    return a_first ? std::strong_ordering::less : std::strong_ordering::greater;
}

// Two drives reuse the columns for other values: modified compares the type text, type the file
// system name, folders the free space, files the total, size the used fraction. A drive paired
// with another row goes through the plain columns below.
std::strong_ordering column_cmp(const FileEntry& a, const FileEntry& b, std::string_view ka, std::string_view kb,
                                SortKey key) {
    if (a.drive && b.drive) {
        switch (key) {
            case SortKey::name: return bytes_cmp(ka, kb);
            case SortKey::modified: return bytes_cmp(name_key(a.type_text), name_key(b.type_text));
            case SortKey::type: return bytes_cmp(name_key(a.drive->fs_name), name_key(b.drive->fs_name));
            case SortKey::folders: return a.drive->free <=> b.drive->free;
            case SortKey::files: return a.drive->total <=> b.drive->total;
            case SortKey::size: {
                float fa = fraction_used(a.drive->free, a.drive->total);
                float fb = fraction_used(b.drive->free, b.drive->total);
                if (fa < fb) return std::strong_ordering::less;
                if (fa > fb) return std::strong_ordering::greater;
                return std::strong_ordering::equal;  // equal or unordered
            }
        }
        return std::strong_ordering::equal;
    }
    switch (key) {
        case SortKey::name: return bytes_cmp(ka, kb);
        case SortKey::modified:
            // A missing time sorts before a present one when ascending. Two missing times are
            // equal, which leaves the pair to the name.
            if (!a.modified || !b.modified) return a.modified.has_value() <=> b.modified.has_value();
            return *a.modified <=> *b.modified;
        case SortKey::type: return bytes_cmp(name_key(a.type_text), name_key(b.type_text));
        // Rows whose statistics are absent count as 0 and tie with rows that really hold none.
        case SortKey::folders: return (a.stats ? a.stats->folders : 0) <=> (b.stats ? b.stats->folders : 0);
        case SortKey::files: return (a.stats ? a.stats->files : 0) <=> (b.stats ? b.stats->files : 0);
        case SortKey::size: return a.size <=> b.size;
    }
    return std::strong_ordering::equal;
}

std::strong_ordering reversed(std::strong_ordering o) { return 0 <=> o; }

}  // namespace

// With total 100 and free 25 this gives 0.75. Free above total counts as nothing used instead of
// wrapping below zero, and a total of 0 gives 0 rather than a division by zero. The result stays
// within 0 to 1, and sort_indices relies on it never being negative.
float fraction_used(std::uint64_t free, std::uint64_t total) {
    if (total == 0) return 0.0f;
    std::uint64_t used = free > total ? 0 : total - free;
    return static_cast<float>(static_cast<double>(used) / static_cast<double>(total));
}

// Grouping is decided before the order is applied, so folders_first keeps folders on top when
// descending too. The tie-break on the name does turn round: descending by size, two files of 10
// bytes named "a" and "b" come as "b", "a".
std::strong_ordering compare_entries(const FileEntry& a, const FileEntry& b, std::string_view key_a,
                                     std::string_view key_b, SortKey key, SortOrder order, Grouping grouping) {
    if (auto g = group_cmp(a.is_dir, b.is_dir, grouping); g != 0) return g;
    bool desc = order == SortOrder::descending;
    if (auto c = column_cmp(a, b, key_a, key_b, key); c != 0) return desc ? reversed(c) : c;
    auto n = bytes_cmp(key_a, key_b);
    return desc ? reversed(n) : n;
}

// A cheap scan that spares making a key for plain lower-case ASCII names. False means the name is
// its own key; true only means that one has to look, as "é" gives true though it is lower-case
// already.
bool may_need_lowering(std::string_view name) {
    for (char c : name) {
        auto u = static_cast<unsigned char>(c);
        if (u >= 0x80 || (u >= 'A' && u <= 'Z')) return true;
    }
    return false;
}

namespace {

// Appends the key of `name` to `bytes` when it differs from the name; returns the new end.
std::size_t append_key(KeyBytes& bytes, std::string_view name) {
    // The second test catches names such as "é" that were lowered for nothing. They add no bytes,
    // and the unchanged end makes an empty range, which NameKeyView::key answers with the name
    // itself.
    if (may_need_lowering(name)) {
        std::string key = name_key(name);
        if (key != name) bytes.insert(bytes.end(), key.begin(), key.end());
    }
    return bytes.size();
}

// Offsets are kept in 32 bits. Going past them throws, since a truncated offset would point into
// another row's key.
std::uint32_t key_end(std::size_t end) {
    if (end > UINT32_MAX) throw std::length_error("name keys exceed 4 GiB");
    return static_cast<std::uint32_t>(end);
}

}  // namespace

void NameKeys::clear() {
    bytes.clear();
    ends.clear();
}

// Only the ends are reserved; how many bytes the keys will need is not known from the count.
void NameKeys::reserve(std::size_t count) { ends.reserve(count); }

// Pushing "abc", "Foo" and "bar" into an empty object gives the ends 0, 3, 3: only "Foo" stores
// bytes, and the other two have empty ranges.
void NameKeys::push_back(std::string_view name) { ends.push_back(key_end(append_key(bytes, name))); }

// Copies the keys of rows `first` up to but not including `last`, and moves their ends to the new
// place. With other.ends {3, 3, 8}, rows 1 to 3 and 10 bytes already here, bytes 3 to 8 are
// copied, the shift is 7 and the new ends are 10 and 15.
void NameKeys::append(const NameKeys& other, std::size_t first, std::size_t last) {
    if (first >= last) return;
    const std::uint32_t from = first == 0 ? 0 : other.ends[first - 1];
    const std::uint32_t to = other.ends[last - 1];
    const std::size_t at = bytes.size();
    // Called for its check alone: it throws before anything is resized, so an append that would be
    // too long leaves the keys as they were.
    key_end(at + (to - from));
    bytes.resize(at + (to - from));
    if (to > from) std::memcpy(bytes.data() + at, other.bytes.data() + from, to - from);
    const std::size_t n = ends.size();
    ends.resize(n + (last - first));
    // Signed, because the source range may start further along its buffer than the place it is
    // copied to.
    const auto shift = static_cast<std::int64_t>(at) - static_cast<std::int64_t>(from);
    for (std::size_t i = first; i < last; ++i)
        ends[n + (i - first)] = static_cast<std::uint32_t>(static_cast<std::int64_t>(other.ends[i]) + shift);
}

// The indices must be ascending, distinct and in range, because a single cursor follows them; a
// repeated one would hold it back and the later ones would be kept. Erasing {1} from ends {3, 5,
// 9} moves bytes 5 to 9 down to 3 and leaves the ends {3, 7}.
void NameKeys::erase(std::span<const std::uint32_t> indices) {
    if (indices.empty()) return;
    const std::size_t n = ends.size();
    const std::size_t first = indices.front();
    std::uint32_t prev = first == 0 ? 0 : ends[first - 1];  // where the entry before i ended, as it was
    std::uint32_t kept_bytes = prev;
    std::size_t kept = first, d = 0;
    for (std::size_t i = first; i < n; ++i) {
        const std::uint32_t begin = prev, end = ends[i];
        prev = end;
        if (d < indices.size() && indices[d] == i) {
            ++d;
            continue;
        }
        const std::uint32_t len = end - begin;
        // Kept keys only move towards the front, yet source and target may overlap, hence memmove.
        // `kept` never passes `i`, so the ends written below have been read already.
        if (len > 0 && kept_bytes != begin) std::memmove(bytes.data() + kept_bytes, bytes.data() + begin, len);
        kept_bytes += len;
        ends[kept++] = kept_bytes;
    }
    ends.resize(kept);
    bytes.resize(kept_bytes);
}

// Puts the last row's key in the place of `index` and drops the last row, matching a removal that
// fills the gap with the last entry. There must be at least one row, and `index` must be valid.
// With ends {2, 5, 9} and index 0, the 4-byte last key replaces 2 bytes, the middle key moves up
// by 2 and the ends become {4, 7}.
void NameKeys::replace_with_last(std::uint32_t index) {
    const std::size_t last = ends.size() - 1;
    if (index == last) {
        ends.pop_back();
        bytes.resize(ends.empty() ? 0 : ends.back());
        return;
    }
    const std::uint32_t at = index == 0 ? 0 : ends[index - 1];
    const std::uint32_t old_len = ends[index] - at;
    // Since `index` lies before `last` here, there is an entry before the last one to read.
    const std::uint32_t last_begin = ends[last - 1];
    // A copy, because the buffer is cut and shifted over these bytes before they are written back.
    const std::string key(bytes.data() + last_begin, ends[last] - last_begin);
    const auto new_len = static_cast<std::uint32_t>(key.size());
    ends.pop_back();
    bytes.resize(last_begin);
    if (new_len != old_len) {
        // The keys after the entry's move by the difference of the two lengths.
        const std::uint32_t tail = ends.back() - ends[index];
        // Growing comes before the move and shrinking after it, so the bytes read and written stay
        // inside the buffer in both cases.
        if (new_len > old_len) bytes.resize(bytes.size() + (new_len - old_len));
        std::memmove(bytes.data() + at + new_len, bytes.data() + at + old_len, tail);
        if (new_len < old_len) bytes.resize(bytes.size() - (old_len - new_len));
        // Subtracting first cannot go below zero: each of these ends includes the old key's
        // length.
        for (std::size_t i = index + 1; i < ends.size(); ++i) ends[i] = ends[i] - old_len + new_len;
        ends[index] = at + new_len;
    }
    if (new_len > 0) std::memcpy(bytes.data() + at, key.data(), new_len);
}

// Each block writes only its own range of `ends` and its own buffer, so the tasks need no lock.
// For 2500 entries there are three blocks, the last covering rows 2048 to 2499.
NameKeys build_name_keys(std::span<const FileEntry> entries) {
    // Blocks lower-case their names apart, each into a buffer of its own, with ends relative to
    // that buffer; the buffers are then joined in order.
    constexpr std::size_t BLOCK = 1024;
    const std::size_t n = entries.size();
    NameKeys out;
    out.ends.resize(n);
    std::vector<KeyBytes> parts((n + BLOCK - 1) / BLOCK);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, parts.size(), 1), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t b = r.begin(); b != r.end(); ++b) {
            const std::size_t end = std::min(n, (b + 1) * BLOCK);
            for (std::size_t i = b * BLOCK; i < end; ++i) out.ends[i] = key_end(append_key(parts[b], entries[i].name));
        }
    });
    std::size_t total = 0;
    for (const auto& p : parts) total += p.size();
    out.bytes.reserve(total);
    for (std::size_t b = 0; b < parts.size(); ++b) {
        // Taken before the block's bytes are added, as it is where they will start. If the first
        // block made 300 bytes, an end of 120 in the second becomes 420.
        const std::uint32_t base = key_end(out.bytes.size());
        const std::size_t end = std::min(n, (b + 1) * BLOCK);
        for (std::size_t i = b * BLOCK; i < end; ++i) out.ends[i] = key_end(std::size_t{base} + out.ends[i]);
        out.bytes.insert(out.bytes.end(), parts[b].begin(), parts[b].end());
    }
    return out;
}

// The cached keys may cover fewer rows than there are entries; for the rest the key is made in
// `scratch`. The view then points there, so `scratch` must live, unchanged, as long as the view is
// used. An index past the entries gives an empty key.
std::string_view NameKeyView::key(std::uint32_t index, std::string& scratch) const {
    if (index < ends.size()) {
        const std::uint32_t begin = index == 0 ? 0 : ends[index - 1];
        const std::uint32_t end = ends[index];
        return begin == end ? std::string_view(entries[index].name) : std::string_view(bytes.data() + begin, end - begin);
    }
    scratch = index < entries.size() ? name_key(entries[index].name) : std::string();
    return scratch;
}

// Higher scores come first, and the name decides between equal ones. Two scratch strings are
// needed, since both keys may have to be made here and one would overwrite the other.
bool compare_filtered_rows(const FilteredRow& a, const FilteredRow& b, const NameKeyView& names, Grouping grouping) {
    if (auto g = group_cmp(names.entries[a.index].is_dir, names.entries[b.index].is_dir, grouping); g != 0) return g < 0;
    if (a.score != b.score) return a.score > b.score;
    std::string sa, sb;
    return names.key(a.index, sa) < names.key(b.index, sb);
}

namespace {

// One row of a fast index sort: everything a comparison needs, packed together, so that the
// sort walks a compact array instead of the entries.
struct SortRecord {
    std::uint64_t number = 0;  // numeric column value (absent times as 0, present ones as ticks + 1)
    std::string_view text;     // lower-cased text column value
    std::string_view name;     // name key
    std::uint32_t index = 0;
    std::uint32_t position = 0;  // place in the input order (the stable sort's last word)
    std::uint8_t dir = 0;
};

// Drives show text under modified as well; this has to match the columns column_cmp compares as
// text.
bool is_text_column(SortKey key, bool drives) {
    return drives ? (key == SortKey::modified || key == SortKey::type) : key == SortKey::type;
}

}  // namespace

// Reorders the indices only; the entries stay where they are. Rows that compare equal keep their
// input order on both routes, the stable sort and the records.
void sort_indices(std::vector<std::uint32_t>& indices, const NameKeyView& names, SortKey key, SortOrder order,
                  Grouping grouping) {
    const auto& entries = names.entries;
    std::size_t with_drive = 0;
    for (auto i : indices) with_drive += entries[i].drive ? 1 : 0;
    if (indices.size() < 64 || (with_drive != 0 && with_drive != indices.size())) {
        // Small lists, and lists that mix drive rows with other rows (whose pairs compare by
        // different columns), use the comparison itself.
        std::stable_sort(indices.begin(), indices.end(), [&](std::uint32_t i, std::uint32_t j) {
            std::string si, sj;
            return compare_entries(entries[i], entries[j], names.key(i, si), names.key(j, sj), key, order, grouping) < 0;
        });
        return;
    }
    const bool drives = with_drive != 0;
    const bool text_column = key != SortKey::name && is_text_column(key, drives);
    // All three are sized before the tasks start and not resized afterwards: records hold views
    // into `texts` and `scratch`, and growing either vector could move the strings away from under
    // them.
    std::vector<SortRecord> recs(indices.size());
    std::vector<std::string> texts(text_column ? indices.size() : 0);
    std::vector<std::string> scratch(indices.size());
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, indices.size(), 1024), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t k = r.begin(); k != r.end(); ++k) {
            const std::uint32_t i = indices[k];
            const FileEntry& e = entries[i];
            SortRecord& rec = recs[k];
            rec.index = i;
            rec.position = static_cast<std::uint32_t>(k);
            rec.dir = e.is_dir ? 1 : 0;
            rec.name = names.key(i, scratch[k]);
            if (text_column) {
                texts[k] = name_key(drives && key == SortKey::type ? std::string_view(e.drive->fs_name) : std::string_view(e.type_text));
                rec.text = texts[k];
                continue;
            }
            if (drives) {
                switch (key) {
                    case SortKey::folders: rec.number = e.drive->free; break;
                    case SortKey::files: rec.number = e.drive->total; break;
                    // For floats that are not negative, the bit patterns order like the values:
                    // 0.5 is 0x3F000000 and 0.75 is 0x3F400000, so the fraction can be compared as
                    // an integer.
                    case SortKey::size: rec.number = std::bit_cast<std::uint32_t>(fraction_used(e.drive->free, e.drive->total)); break;
                    default: break;
                }
                continue;
            }
            switch (key) {
                case SortKey::modified:
                    // Adding 1 keeps a present time of 0 apart from an absent one, which is 0. The
                    // largest time stays as it is, since adding to it would wrap to 0 and make it
                    // look absent.
                    rec.number = e.modified ? (*e.modified == UINT64_MAX ? UINT64_MAX : *e.modified + 1) : 0;
                    break;
                case SortKey::folders: rec.number = e.stats ? e.stats->folders : 0; break;
                case SortKey::files: rec.number = e.stats ? e.stats->files : 0; break;
                case SortKey::size: rec.number = e.size; break;
                default: break;
            }
        }
    });
    const bool desc = order == SortOrder::descending;
    // The input position decides last, which makes this unstable sort give the stable order.
    auto less = [&](const SortRecord& a, const SortRecord& b) {
        // Follows the steps of compare_entries: grouping untouched by the direction, then column
        // and name, both reversed when descending. The position is not reversed, so equal rows
        // keep their input order in either direction.
        if (auto g = group_cmp(a.dir != 0, b.dir != 0, grouping); g != 0) return g < 0;
        std::strong_ordering c = std::strong_ordering::equal;
        if (key == SortKey::name) {
            c = bytes_cmp(a.name, b.name);
        } else if (text_column) {
            c = bytes_cmp(a.text, b.text);
        } else {
            c = a.number <=> b.number;
        }
        if (c == 0) c = bytes_cmp(a.name, b.name);
        if (c != 0) return desc ? c > 0 : c < 0;
        return a.position < b.position;
    };
    tbb::parallel_sort(recs.begin(), recs.end(), less);
    for (std::size_t k = 0; k < recs.size(); ++k) indices[k] = recs[k].index;
}

namespace {

// Packs up to 8 bytes from `at` so that the first weighs most, which lets one integer comparison
// stand for a byte-wise one. Missing bytes are zero: "ab" gives 0x6162000000000000, and an `at`
// past the end gives 0.
std::uint64_t big_endian_word(std::string_view key, std::size_t at) {
    std::uint64_t w = 0;
    if (at < key.size()) std::memcpy(&w, key.data() + at, std::min<std::size_t>(8, key.size() - at));
    return std::endian::native == std::endian::little ? std::byteswap(w) : w;
}

// Whether a goes before b in the order of compare_filtered_rows, the position deciding last.
// Differing heads order two keys as their bytes do (a key ending inside the head reads as zero
// there, below every byte it is compared with, or else the heads agree); equal heads leave the rest
// of the keys to compare.
bool filtered_record_less(const FilteredSortRecord& a, const FilteredSortRecord& b, Grouping grouping) {
    if (auto g = group_cmp(a.dir != 0, b.dir != 0, grouping); g != 0) return g < 0;
    if (a.score != b.score) return a.score > b.score;
    if (a.head0 != b.head0) return a.head0 < b.head0;
    if (a.head1 != b.head1) return a.head1 < b.head1;
    // With equal heads, the first 16 bytes agree, or as many as the shorter key has. Keys of 20
    // and 18 bytes go on with their last 4 and 2 bytes; a key that ends here comes before one with
    // more.
    const std::uint32_t same = std::min({16u, a.key_size, b.key_size});
    if (auto c = bytes_cmp(std::string_view(a.key + same, a.key_size - same), std::string_view(b.key + same, b.key_size - same));
        c != 0)
        return c < 0;
    return a.position < b.position;
}

}  // namespace

// Stores a pointer to the key's bytes, not a copy, so they must stay in place until the sort is
// over.
FilteredSortRecord filtered_sort_record(FilteredRow row, std::uint32_t position, std::string_view key, bool dir) {
    return FilteredSortRecord{big_endian_word(key, 0),
                              big_endian_word(key, 8),
                              key.data(),
                              static_cast<std::uint32_t>(key.size()),
                              row.index,
                              position,
                              row.score,
                              static_cast<std::uint8_t>(dir ? 1 : 0)};
}

// The parallel sort is not stable by itself. Giving each record its own position leaves no two
// equal, and so fixes one result however the work is split.
void sort_filtered_records(std::span<FilteredSortRecord> records, Grouping grouping) {
    tbb::parallel_sort(records.begin(), records.end(), [grouping](const FilteredSortRecord& a, const FilteredSortRecord& b) {
        return filtered_record_less(a, b, grouping);
    });
}

void sort_filtered_rows(std::vector<FilteredRow>& rows, const NameKeyView& names, Grouping grouping) {
    const std::size_t n = rows.size();
    if (n < 64) {
        std::stable_sort(rows.begin(), rows.end(),
                         [&](const FilteredRow& a, const FilteredRow& b) { return compare_filtered_rows(a, b, names, grouping); });
        return;
    }
    // Records with the name keys looked up once, written and sorted on all cores; the keys past the
    // cached ones are made here and kept until the sort is over.
    platform::ScratchArray<FilteredSortRecord> records(n);
    std::vector<std::string> made_keys(n);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 4096), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t k = r.begin(); k != r.end(); ++k) {
            const std::uint32_t i = rows[k].index;
            records[k] = filtered_sort_record(rows[k], static_cast<std::uint32_t>(k), names.key(i, made_keys[k]),
                                              names.entries[i].is_dir);
        }
    });
    sort_filtered_records(std::span<FilteredSortRecord>(records.data(), n), grouping);
    // The records carry index and score themselves, so the rows can be overwritten in order
    // without a copy of the old ones.
    for (std::size_t k = 0; k < n; ++k) rows[k] = FilteredRow{records[k].index, records[k].score};
}

}  // namespace folvin::files
