#pragma once
// The folder watch: a short-lived "dir-watch" thread rescans the focused tab's folder, reduces
// it to a 64-bit fingerprint of its (name, folder flag) pairs and reports only a change.
#include <atomic>
#include <cstddef>
#include <memory>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

#include "files/channel.h"
#include "files/entry.h"
#include "files/op_feedback.h"
#include "platform/folder_events.h"

namespace folvin::files {

// SipHash-1-3 (one compression round, three finalisation rounds), fed incrementally.
struct SipHash13 {
    std::uint64_t v0, v1, v2, v3;
    std::uint64_t tail = 0;     // bytes not yet folded in, little-endian
    std::size_t tail_len = 0;
    std::uint64_t total = 0;

    explicit SipHash13(std::uint64_t k0 = 0, std::uint64_t k1 = 0);
    void update(const void* data, std::size_t len);
    std::uint64_t finish() const;
};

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
    std::uint64_t value() const { return (count * FINGERPRINT_COUNT_FACTOR) ^ sum; }
};

// The fingerprint of rows (the UI computes it over the tab's rows of its own folder).
std::uint64_t listing_fingerprint(std::span<const FileEntry> entries);

// A fresh fingerprint of a location: 0 for This PC, the start page and tag listings,
// UNREADABLE_FINGERPRINT when the folder cannot be opened, else the fingerprint of its records
// (names beginning with "." left out unless `show_hidden`; links are not folders).
std::uint64_t scan_fingerprint(const std::filesystem::path& location, bool show_hidden);

struct FolderWatchMessage {
    std::filesystem::path path;
    std::uint64_t generation = 0;
};

struct DirWatchScan {
    Sender<FolderWatchMessage> sender;
    std::filesystem::path path;
    WakeFn wake;
    std::uint64_t fingerprint = 0;  // what the UI computed from the tab's rows
    std::uint64_t generation = 0;
    bool show_hidden = false;       // SHOW_HIDDEN when the scan was started
    // Set by the starter while the scan runs, cleared when it ends (the next tick of the same tab
    // is skipped until then).
    std::shared_ptr<std::atomic<bool>> running;
    // Receives how long the scan took, in nanoseconds, before `running` is cleared.
    std::shared_ptr<std::atomic<std::int64_t>> duration_ns;
};

// The body of one scan: sends (path, generation) and wakes the loop only when the fresh
// fingerprint differs; clears `running` at its end. Tells whether it reported.
bool dir_watch_scan(const DirWatchScan& scan);

// Starts one scan on a detached "dir-watch" thread with SHOW_HIDDEN as it is now.
bool spawn_dir_watch(const Sender<FolderWatchMessage>& sender, std::filesystem::path path, const WakeFn& wake,
                     std::uint64_t fingerprint, std::uint64_t generation,
                     std::shared_ptr<std::atomic<bool>> running = nullptr,
                     std::shared_ptr<std::atomic<std::int64_t>> duration_ns = nullptr);

// The watch of one folder by the system's change events, for folders whose file system reports
// every change (local ones): a long-lived "dir-events" thread waits for events of the folder and,
// once a burst of them has settled, runs the same fingerprint scan as a tick does, reporting only a
// changed fingerprint, once per change. An idle folder costs nothing.
struct FolderMonitor {
    // What is watched, and the fingerprint of the rows shown for it.
    struct Target {
        std::filesystem::path path;
        std::uint64_t generation = 0;
        std::uint64_t fingerprint = 0;
        bool show_hidden = false;
        bool operator==(const Target&) const = default;
    };

    // Starts the thread; none when the system offers no change events.
    static std::shared_ptr<FolderMonitor> start(Sender<FolderWatchMessage> sender, WakeFn wake);

    // Follows a new target (none: watches nothing). True when its folder is watched by events, so
    // that no tick needs to scan it; false when it is to be scanned on ticks (a network or FUSE file
    // system, a folder that cannot be watched or no longer exists). Cheap when nothing changed.
    bool follow(const std::optional<Target>& target);
    // Ends the thread (it is not joined).
    void stop();

    // How many scans the events have started (for tests and benchmarks).
    std::uint64_t scans() const { return scan_count.load(std::memory_order_relaxed); }

    // The thread's side.
    void run();

    std::mutex mutex;
    std::optional<Target> target;
    bool watched = false;
    bool stopping = false;
    std::optional<std::uint64_t> reported;  // the fingerprint last reported for the target
    platform::FolderEvents events;
    Sender<FolderWatchMessage> sender;
    WakeFn wake;
    std::atomic<std::uint64_t> scan_count{0};
};

}  // namespace folvin::files
