#include "files/row_metadata.h"

#include <algorithm>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "files/listing.h"
#include "files/worker_pool.h"
#include "platform/dir_reader.h"
#include "platform/wake.h"

namespace folvin::files {

namespace {

RowMetadata metadata_of(const std::expected<platform::RecordStat, std::error_code>& st, const FolderIdentities& identities) {
    if (!st) return {};
    return RowMetadata{st->is_dir ? 0 : st->size, filetime_from_unix(st->mtime_sec, st->mtime_nsec), true,
                       identities.item_of(&*st)};
}

// The record name of `path` when it lies directly in `folder` (a NUL-terminated tail of the path);
// null when it does not.
const char* name_in(std::string_view folder, const RowText& path) {
    const std::string_view p = path.view();
    std::size_t skip = folder.size();
    if (!p.starts_with(folder)) return nullptr;
    if (folder.empty() || folder.back() != '/') {
        if (p.size() <= skip || p[skip] != '/') return nullptr;
        ++skip;
    }
    if (skip >= p.size() || p.find('/', skip) != std::string_view::npos) return nullptr;
    return path.c_str() + skip;
}

constexpr std::size_t CHUNK_ROWS = 2048;

void end_job(RowMetadataJob& job) {
    job.done.store(true, std::memory_order_release);
    job.done.notify_all();
    platform::wake();
}

// One task's share of the job: on every thread of the pool that is free, chunks are claimed and read
// until none is left (a cancelled job's chunks are claimed and skipped).
void run_chunks(RowMetadataJob& job) {
    const std::size_t n = job.paths.size();
    const std::size_t chunks = (n + CHUNK_ROWS - 1) / CHUNK_ROWS;
    std::call_once(job.sized, [&] { job.values.resize(n); });
    if (chunks == 0) return end_job(job);
    // The other task took every chunk already: nothing to open the folder for.
    if (job.next_chunk.load(std::memory_order_relaxed) >= chunks) return;
    const std::string_view folder = job.folder.native();
    auto dir = platform::open_dir(job.folder, 0);
    const int dir_fd = dir ? dir->fd : -1;
    const FolderIdentities identities = dir ? FolderIdentities::of(dir_fd) : FolderIdentities{};
    const auto lanes = static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, lanes, 1), [&](const tbb::blocked_range<std::size_t>&) {
        for (;;) {
            const std::size_t c = job.next_chunk.fetch_add(1);
            if (c >= chunks) return;
            if (!job.cancelled.load(std::memory_order_relaxed)) {
                for (std::size_t i = c * CHUNK_ROWS, end = std::min(n, i + CHUNK_ROWS); i != end; ++i) {
                    const RowText& path = job.paths[i];
                    if (path.empty()) continue;
                    const char* name = dir_fd >= 0 ? name_in(folder, path) : nullptr;
                    job.values[i] = metadata_of(name ? platform::stat_record(dir_fd, name)
                                                     : platform::lstat_path(std::filesystem::path(path.view())),
                                                identities);
                }
            }
            if (job.chunks_ended.fetch_add(1) + 1 == chunks) end_job(job);
        }
    }, tbb::simple_partitioner());
}

}  // namespace

RowMetadata read_row_metadata(const FileEntry& e, const FolderIdentities& identities) {
    return metadata_of(platform::lstat_path(std::filesystem::path(e.path.view())), identities);
}

void settle_row_metadata(FileEntry& e, const RowMetadata& m) {
    e.metadata_pending = false;
    if (!m.known) {
        e.modified.reset();
        if (!e.is_dir) e.size = 0;
        return;
    }
    e.modified = m.modified;
    if (!e.is_dir) e.size = m.size;
    // A row read from its folder takes the item as its metadata tells it (a number the folder's record
    // gave, now the item's own with its birth; none for a mount point).
    if (e.birth != 0 && m.item.listed()) {
        e.inode = m.item.inode;
        e.birth = m.item.birth;
    }
}

void spawn_row_metadata(const std::shared_ptr<RowMetadataJob>& job) {
    if (job->started) return;
    job->started = true;
    enqueue_pool_job([job] { run_chunks(*job); });
}

void hurry_row_metadata(const std::shared_ptr<RowMetadataJob>& job) {
    spawn_row_metadata(job);
    if (job->hurried || job->done.load(std::memory_order_acquire)) return;
    job->hurried = true;
    enqueue_interactive_job([job] { run_chunks(*job); });
}

}  // namespace folvin::files
