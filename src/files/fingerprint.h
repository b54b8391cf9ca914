#pragma once
// The fingerprint of a folder's listing: a 64-bit value that depends only on the set of its (name,
// folder flag) pairs, not on their order, sizes or times. The UI computes it over the rows it shows,
// the watch over a fresh enumeration; both must agree bit for bit.
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace folvin::files {

// SipHash-1-3 with zero keys over the name's bytes, 0xFF, and 1 for a folder or 0.
std::uint64_t hash_entry_key(std::string_view name, bool is_dir);

inline constexpr std::uint64_t FINGERPRINT_COUNT_FACTOR = 0x9E3779B97F4A7C15ull;
// The scan's answer for a folder that cannot be opened: differs from every readable listing's.
inline constexpr std::uint64_t UNREADABLE_FINGERPRINT = 0xFFFFFFFFFFFFFFFFull;

// Order-free fingerprint of a set of (name, folder flag) pairs: (count × factor) XOR the
// wrapping sum of hash_entry_key. Folded one pair at a time, so it never holds the listing.
struct Fingerprint {
    std::uint64_t count = 0;
    std::uint64_t sum = 0;
    void add(std::string_view name, bool is_dir) {
        ++count;
        sum += hash_entry_key(name, is_dir);
    }
    // Takes a pair out again (an item that went).
    void remove(std::string_view name, bool is_dir) {
        --count;
        sum -= hash_entry_key(name, is_dir);
    }
    std::uint64_t value() const { return (count * FINGERPRINT_COUNT_FACTOR) ^ sum; }
    bool operator==(const Fingerprint&) const = default;
};

// What the ticks' scans of folders found, for the next one (one scan at a time uses it): a folder's own
// time before it was read, with the fingerprint its rows matched then. A folder whose own time has not
// moved since is not read again, when that time was older than its reading by more than a time
// stamp's coarseness (a change within the same step of the clock would not move it).
struct FolderTime {
    std::uint64_t modified = 0;  // 100-ns ticks (FileTime)
    std::uint64_t fingerprint = 0;
    bool settled = false;  // the time was older than its reading by more than FOLDER_TIME_SETTLED
    std::uint64_t compared = 0;  // the clock (FileTime) of the scan that last compared it
};
using FolderTimes = std::map<std::string, FolderTime>;
inline constexpr std::chrono::seconds FOLDER_TIME_SETTLED{2};

}  // namespace folvin::files
