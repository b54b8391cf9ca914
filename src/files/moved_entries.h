#pragma once
// What the undo of a move to another file system keeps of every entry the move took, for as long as
// the undo stack holds the move: each entry's name (its folder's path is not repeated: an entry names
// the folder it lies in by its place in the list), its type, mode and owner (an index into the few
// distinct ones the move met), its size, and its modification and access times (seconds counted from
// the earliest time of the move, with nanoseconds): 32 bytes an entry besides its name's bytes, where a
// list of `CopiedEntry` with their relative paths takes about six times as much in all
// (bench/undo_record_bench.cpp). A file with a set-user-id or set-group-id bit keeps the digest of its
// bytes besides (36 bytes more).
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace folvin::files {

struct CopiedEntry;

// The SHA-256 digest of a file's bytes.
using FileDigest = std::array<std::uint8_t, 32>;

struct MovedEntries {
    // One entry, its fields in the order of the list given (`CopiedEntry` as it was at the source).
    struct Row {
        std::uint32_t parent = 0;     // the folder it lies in, by index; NO_PARENT: its name is relative to the top
        std::uint32_t name_end = 0;   // where its name ends in `names` (it begins where the previous one ends)
        std::uint32_t attributes = 0; // index into `kinds`
        std::uint32_t size = 0;       // or WIDE: in `wide`
        std::uint32_t mtime_sec = 0;  // after `base_sec`, or WIDE: in `wide`
        std::uint32_t mtime_nsec = 0; // or WIDE: in `wide`
        std::uint32_t atime_sec = 0;  // after `base_sec`, or WIDE: in `wide`
        std::uint32_t atime_nsec = 0; // or WIDE: in `wide`
        bool operator==(const Row&) const = default;
    };
    // A type with its mode bits and owner.
    struct Kind {
        std::uint32_t mode = 0;
        std::uint32_t uid = 0, gid = 0;
        bool operator==(const Kind&) const = default;
    };
    // A value that does not fit its row: a size of 4 GiB and more, a time more than 136 years after
    // the earliest one.
    enum class Field : std::uint8_t { size, mtime_sec, mtime_nsec, atime_sec, atime_nsec };
    struct Wide {
        std::uint32_t index = 0;
        Field field = Field::size;
        std::int64_t value = 0;
        bool operator==(const Wide&) const = default;
    };
    // The digest of the file at `index`.
    struct Digest {
        std::uint32_t index = 0;
        FileDigest bytes{};
        bool operator==(const Digest&) const = default;
    };
    static constexpr std::uint32_t NO_PARENT = UINT32_MAX;
    static constexpr std::uint32_t WIDE = UINT32_MAX;

    std::vector<Row> rows;
    std::string names;
    std::vector<Kind> kinds;
    std::vector<Wide> wide;  // by index, then field
    std::vector<Digest> digests;  // by index
    std::int64_t base_sec = 0;

    MovedEntries() = default;
    // Keeps `entries` (the item's top first, each folder before what it holds); their identities
    // (device and inode at the source) are not kept.
    explicit MovedEntries(std::span<const CopiedEntry> entries);

    std::size_t size() const { return rows.size(); }
    bool empty() const { return rows.empty(); }
    // The entry at `i` as it was given, with device and inode 0.
    CopiedEntry operator[](std::size_t i) const;
    // All of them at once.
    std::vector<CopiedEntry> entries() const;
    // The memory it holds besides itself.
    std::size_t heap_bytes() const;

    // Reads the entries one at a time, each made when it is read (a value, not a reference into
    // the list), so that a walk over a big move never holds more than one in full.
    struct Iterator {
        using iterator_concept = std::random_access_iterator_tag;
        using iterator_category = std::input_iterator_tag;
        using value_type = CopiedEntry;
        using difference_type = std::ptrdiff_t;
        using reference = CopiedEntry;

        const MovedEntries* list = nullptr;
        std::ptrdiff_t at = 0;

        CopiedEntry operator*() const;
        CopiedEntry operator[](difference_type n) const;
        Iterator& operator++() { ++at; return *this; }
        Iterator operator++(int) { Iterator old = *this; ++at; return old; }
        Iterator& operator--() { --at; return *this; }
        Iterator operator--(int) { Iterator old = *this; --at; return old; }
        Iterator& operator+=(difference_type n) { at += n; return *this; }
        Iterator& operator-=(difference_type n) { at -= n; return *this; }
        friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
        friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
        friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const Iterator& a, const Iterator& b) { return a.at - b.at; }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.at == b.at; }
        friend auto operator<=>(const Iterator& a, const Iterator& b) { return a.at <=> b.at; }
    };
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, static_cast<std::ptrdiff_t>(rows.size())}; }
    std::reverse_iterator<Iterator> rbegin() const;
    std::reverse_iterator<Iterator> rend() const;

    bool operator==(const MovedEntries&) const = default;
};

}  // namespace folvin::files
