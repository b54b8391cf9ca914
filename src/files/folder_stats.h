#pragma once
// Folder statistics: the recursive count of a folder's folders, files and bytes, run as one job
// per folder on the worker pool, reporting progress and the final count to the UI thread.
//
// The walk stays inside the folder: symbolic links are neither counted nor followed, and a folder
// on another file system (a mount point below) is counted as one folder but not entered. Counts
// saturate at the largest 64-bit value.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "files/channel.h"
#include "files/entry.h"
#include "files/listing_job.h"
#include "files/op_feedback.h"

namespace folvin::files {

// When a count began, as the file systems stamp a change made then (the kernel's coarse clock,
// nanoseconds since the epoch), and how long its walk took.
struct CountTiming {
    std::chrono::nanoseconds begun{0}, took{0};
};

// One folder's statistics for the tab of `tab_generation`: progress (complete false) or final, from the
// count `stats.count`. The entry index is a hint: when it no longer names the path, the entry is found by
// its path. A final one tells when its count began and how long it took.
struct DirStatsUpdate {
    std::uint64_t tab_generation = 0;
    std::filesystem::path path;
    FolderStats stats;
    std::optional<std::uint32_t> entry_index;
    CountTiming timing;
};

// Progress is reported each time the counted items grow by this many since the last report.
inline constexpr std::uint64_t DIR_STATS_PROGRESS_STEP = 100;
// Folders deeper than this below the counted folder are counted but not entered.
inline constexpr unsigned DIR_STATS_MAX_DEPTH = 511;

struct DirStatsJob {
    Sender<DirStatsUpdate> sender;
    std::filesystem::path folder;
    CancelFlag cancel;                          // the tab's cancel flag
    std::shared_ptr<std::atomic<bool>> wake_flag;  // the tab's stats wake flag: progress wakes swap it
    WakeFn wake;
    std::uint64_t generation = 0;
    std::uint32_t entry_index = 0;
    std::uint64_t count = 0;  // which count this is: its reports carry it
    // A count of a folder whose row shows a cached figure meanwhile: only its final count is reported, and
    // when `since` is given, only if the folder's own time is not before it at its file system's
    // resolution (it changed since the cached count began).
    bool quiet = false;
    std::optional<std::chrono::nanoseconds> since;
};

// A finished count is trusted without a look at its folder while less than this many times its walk's
// duration has passed since it began, so that counting a folder again as it is looked at takes at most a
// twenty-first of the time. Past that, a change deep inside (which moves no time of the folder's own)
// shows at the next look. `now` as CountTiming::begun.
inline constexpr int DIR_STATS_TRUST_FACTOR = 21;
bool count_trusted(const CountTiming& timing, std::chrono::nanoseconds now);

// Whether a folder may have changed since `since` (a count's begun time): its own time is not before it at
// its file system's resolution, or it cannot be read.
bool changed_since(const std::filesystem::path& folder, std::chrono::nanoseconds since);

// Adds with saturation at the largest value.
inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// Puts statistics into a folder's row as they are, with their byte count as the row's size (which a sort
// by size reads).
inline void store_folder_stats(FileEntry& row, const FolderStats& stats) {
    row.stats = stats;
    row.size = stats.bytes;
}

// Counts a folder. `progress` (may be empty) gets the running counts every
// DIR_STATS_PROGRESS_STEP items; it may run on any pool thread, one call at a time. Subfolders are
// counted in parallel on the pool. A folder that cannot be opened counts nothing and says so
// (`unreadable`; a subfolder that cannot be opened adds nothing); the walk stops early once `cancel`
// is set.
FolderStats walk_dir_stats(const std::filesystem::path& folder, const CancelFlag& cancel,
                           const std::function<void(const FolderStats&)>& progress);

// The job body: nothing when cancelled before or after the walk, nor for a quiet count of a folder that
// has not changed since; progress messages (none for a quiet count) wake the loop only when they swap the
// wake flag from true to false; the final message always wakes it.
void dir_stats_job(const DirStatsJob& job);

// Queues dir_stats_job on the pool.
void spawn_dir_stats(DirStatsJob job);

}  // namespace folvin::files
