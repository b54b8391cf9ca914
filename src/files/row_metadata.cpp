#include "files/row_metadata.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "files/worker_pool.h"
#include "platform/dir_reader.h"
#include "platform/wake.h"

namespace folvin::files {

namespace {

RowMetadata metadata_of(const std::expected<platform::RecordStat, std::error_code>& st) {
    if (!st) return {};
    return RowMetadata{st->is_dir ? 0 : st->size, filetime_from_unix(st->mtime_sec, st->mtime_nsec), true};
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

void read_all(RowMetadataJob& job) {
    job.values.resize(job.paths.size());
    const std::string_view folder = job.folder.native();
    auto dir = platform::open_dir(job.folder, 0);
    const int dir_fd = dir ? dir->fd : -1;
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, job.paths.size(), 2048), [&](const auto& r) {
        if (job.cancelled.load(std::memory_order_relaxed)) return;
        for (std::size_t i = r.begin(); i != r.end(); ++i) {
            const RowText& path = job.paths[i];
            if (path.empty()) continue;
            const char* name = dir_fd >= 0 ? name_in(folder, path) : nullptr;
            job.values[i] = metadata_of(name ? platform::stat_record(dir_fd, name)
                                             : platform::lstat_path(std::filesystem::path(path.view())));
        }
    });
}

}  // namespace

RowMetadata read_row_metadata(const FileEntry& e) {
    return metadata_of(platform::lstat_path(std::filesystem::path(e.path.view())));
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
}

void spawn_row_metadata(const std::shared_ptr<RowMetadataJob>& job) {
    if (job->started) return;
    job->started = true;
    enqueue_pool_job([job] {
        if (!job->cancelled.load()) read_all(*job);
        job->done.store(true, std::memory_order_release);
        job->done.notify_all();
        platform::wake();
    });
}

}  // namespace folvin::files
