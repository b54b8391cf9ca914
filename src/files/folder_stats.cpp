#include "files/folder_stats.h"

#include <mutex>
#include <string>
#include <tbb/task_group.h>

#include "files/listing.h"
#include "files/worker_pool.h"
#include "platform/dir_reader.h"
#include "platform/file_times.h"
#include "settings/settings_values.h"

namespace folvin::files {

namespace {

void add_saturating(std::atomic<std::uint64_t>& a, std::uint64_t v) {
    std::uint64_t cur = a.load(std::memory_order_relaxed);
    while (!a.compare_exchange_weak(cur, saturating_add(cur, v), std::memory_order_relaxed)) {
    }
}

// The shared state of one walk. Subfolders are opened relative to the counted folder's handle,
// so the kernel refuses links and mount crossings on the whole way down.
struct Walk {
    int root_fd = -1;
    const CancelFlag& cancel;
    const std::function<void(const FolderStats&)>& progress;
    std::atomic<std::uint64_t> folders{0}, files{0}, bytes{0};
    std::atomic<std::uint64_t> last_reported{0};
    std::mutex report_mutex;
    tbb::task_group tasks;

    FolderStats snapshot() const {
        return FolderStats{folders.load(std::memory_order_relaxed), files.load(std::memory_order_relaxed),
                           bytes.load(std::memory_order_relaxed), false};
    }

    void maybe_report() {
        const std::uint64_t t =
            saturating_add(folders.load(std::memory_order_relaxed), files.load(std::memory_order_relaxed));
        std::uint64_t last = last_reported.load(std::memory_order_relaxed);
        if (t < last || t - last < DIR_STATS_PROGRESS_STEP) return;
        if (!last_reported.compare_exchange_strong(last, t, std::memory_order_relaxed)) return;
        if (is_cancelled(cancel) || !progress) return;
        std::lock_guard lock(report_mutex);
        progress(snapshot());
    }

    // `relative` is "" for the counted folder itself.
    void folder(platform::DirReader& reader, const std::string& relative, unsigned depth) {
        const bool show_hidden = settings::SHOW_HIDDEN.load(std::memory_order_relaxed);
        std::string name;
        while (auto rec = reader.next()) {
            if (is_cancelled(cancel)) return;
            if (!show_hidden && is_hidden_name(rec->name)) continue;
            platform::RecordType type = rec->type;
            std::optional<platform::RecordStat> st;
            name.assign(rec->name);
            if (type == platform::RecordType::unknown) {
                auto s = platform::stat_record(reader.fd, name.c_str());
                if (!s) continue;  // gone meanwhile
                st = *s;
                type = s->is_symlink ? platform::RecordType::symlink
                       : s->is_dir   ? platform::RecordType::folder
                                     : platform::RecordType::file;
            }
            if (type == platform::RecordType::symlink) continue;
            if (type == platform::RecordType::folder) {
                add_saturating(folders, 1);
                if (depth + 1 <= DIR_STATS_MAX_DEPTH) {
                    std::string child = relative.empty() ? name : relative + '/' + name;
                    tasks.run([this, child = std::move(child), depth] {
                        if (is_cancelled(cancel)) return;
                        // A mount point, a folder replaced by a link or an unreadable one adds nothing.
                        auto sub = platform::open_dir_beneath(root_fd, child.c_str(), 32 * 1024);
                        if (sub) folder(*sub, child, depth + 1);
                    });
                }
            } else {
                if (!st) {
                    auto s = platform::stat_record(reader.fd, name.c_str());
                    if (s) st = *s;
                }
                add_saturating(files, 1);
                if (st) add_saturating(bytes, st->size);
            }
            maybe_report();
        }
    }
};

}  // namespace

FolderStats walk_dir_stats(const std::filesystem::path& folder, const CancelFlag& cancel,
                           const std::function<void(const FolderStats&)>& progress) {
    if (is_cancelled(cancel)) return {};
    auto reader = platform::open_dir(folder, 64 * 1024, /*follow_link=*/false);
    if (!reader) {
        // Gone, or a link (never entered): nothing to count. Anything else (no permission, an I/O
        // error) leaves its contents unknown.
        FolderStats none;
        const std::error_code e = reader.error();
        none.unreadable = e != std::errc::no_such_file_or_directory && e != std::errc::not_a_directory &&
                          e != std::errc::too_many_symbolic_link_levels;
        return none;
    }
    Walk walk{reader->fd, cancel, progress};
    // The counted folder's handle stays open until every subfolder task has ended.
    walk.tasks.run_and_wait([&] { walk.folder(*reader, std::string(), 0); });
    return walk.snapshot();
}

bool count_trusted(const CountTiming& timing, std::chrono::nanoseconds now) {
    return now - timing.begun < DIR_STATS_TRUST_FACTOR * timing.took;
}

bool changed_since(const std::filesystem::path& folder, std::chrono::nanoseconds since) {
    const auto st = platform::lstat_path(folder);
    if (!st) return true;
    const std::chrono::nanoseconds modified = platform::time_since_epoch(st->mtime_sec, st->mtime_nsec);
    // A change made after the count began is stamped no earlier than a step of the resolution before it
    // (a file system may cut a time down to its step).
    return modified + platform::time_resolution(folder) > since;
}

void dir_stats_job(const DirStatsJob& job) {
    if (is_cancelled(job.cancel)) return;
    if (job.since && !changed_since(job.folder, *job.since)) return;
    std::function<void(const FolderStats&)> report;
    if (!job.quiet) {
        report = [&job](const FolderStats& s) {
            FolderStats progress = s;
            progress.count = job.count;
            job.sender.send(DirStatsUpdate{job.generation, job.folder, progress, job.entry_index, {}});
            if (job.wake_flag && job.wake_flag->exchange(false) && job.wake) job.wake();
        };
    }
    // Read before the walk reads anything: a change it may have missed is stamped no earlier.
    CountTiming timing{platform::file_clock_now(), {}};
    const auto start = std::chrono::steady_clock::now();
    FolderStats stats = walk_dir_stats(job.folder, job.cancel, report);
    if (is_cancelled(job.cancel)) return;
    timing.took = std::chrono::steady_clock::now() - start;
    stats.complete = true;
    stats.count = job.count;
    job.sender.send(DirStatsUpdate{job.generation, job.folder, stats, job.entry_index, timing});
    if (job.wake) job.wake();
}

void spawn_dir_stats(DirStatsJob job) {
    auto shared = std::make_shared<DirStatsJob>(std::move(job));
    enqueue_pool_job([shared] { dir_stats_job(*shared); });
}

}  // namespace folvin::files
