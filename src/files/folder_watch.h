#pragma once
// The folder watch: the folders the panes show are followed by the system's change events where it
// offers them (FolderMonitor); elsewhere a short-lived "dir-watch" thread rescans a shown tab's
// folder. Either reduces the folder to a 64-bit fingerprint of its (name, folder flag) pairs and
// reports only a change; items changed in place come as their rows, read again.
#include <atomic>
#include <cstddef>
#include <memory>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// The rows of the named items of a folder, read now as its listing makes them (links not followed; a
// link to a folder is a folder); names that are hidden (unless `show_hidden`) or can no longer be
// read are left out.
std::vector<FileEntry> read_item_rows(const std::filesystem::path& folder, const std::set<std::string>& names,
                                      bool show_hidden, bool english);

// A change of a watched folder: its names changed (or it went), or only some of its items changed
// in place (written to, touched), whose rows come read again.
struct FolderWatchMessage {
    std::filesystem::path path;
    // The tab the change is for (the generation it was watched under); 0, no tab's, for a folder
    // watched because its thumbnail is shown.
    std::uint64_t generation = 0;
    // Empty: the folder's names changed. Otherwise the rows of its items that changed in place.
    std::vector<FileEntry> changed_rows;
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

// The watch of the folders shown by the system's change events, for folders whose file system
// reports every change (local ones): a long-lived "dir-events" thread waits for their events and,
// once a burst of them has settled, runs the same fingerprint scan as a tick does for a folder whose
// names changed, reporting only a changed fingerprint, once per change; for items changed in place it
// reads their rows again and reports those. An idle folder costs nothing.
struct FolderMonitor {
    // A tab's folder that is watched, and the fingerprint of the rows shown for it.
    struct Target {
        std::filesystem::path path;
        std::uint64_t generation = 0;
        std::uint64_t fingerprint = 0;
        bool show_hidden = false;
        bool operator==(const Target&) const = default;
    };

    // Starts the thread; none when the system offers no change events.
    static std::shared_ptr<FolderMonitor> start(Sender<FolderWatchMessage> sender, WakeFn wake);

    // Follows these targets (the shown tabs) and the folders whose thumbnails are shown (a change of
    // their names is reported under generation 0), in place of what was followed. Answers, per target,
    // whether events watch its folder, so that no tick needs to scan it; false when it is to be scanned
    // on ticks (a network or FUSE file system, a folder that cannot be watched or no longer exists).
    // Cheap when nothing changed.
    std::vector<bool> follow(std::vector<Target> targets, std::vector<std::filesystem::path> thumbnails = {});
    // Compares a target's folder with its fingerprint once, soon (a tab shown again whose folder went
    // unwatched meanwhile); reported as a change of its names would be.
    void check(Target target);
    // Ends the thread (it is not joined).
    void stop();

    // How many fingerprint scans the events and checks have started (for tests and benchmarks).
    std::uint64_t scans() const { return scan_count.load(std::memory_order_relaxed); }

    // The thread's side.
    void run();

    std::mutex mutex;
    std::vector<Target> targets;
    std::vector<std::filesystem::path> thumbnails;
    std::vector<bool> watched;              // per target
    std::vector<Target> checks;             // asked for, not yet made
    std::map<std::string, int> watches;     // folder path → watch id
    std::set<int> ended;                    // watches the thread saw end (dropped by the next follow)
    bool stopping = false;
    // Per generation: the target's fingerprint and the fresh one last reported for it (a change is
    // reported once, even while the tab has not listed its folder again yet).
    std::map<std::uint64_t, std::pair<std::uint64_t, std::uint64_t>> reported;
    platform::FolderEvents events;
    Sender<FolderWatchMessage> sender;
    WakeFn wake;
    std::atomic<std::uint64_t> scan_count{0};
};

}  // namespace folvin::files
