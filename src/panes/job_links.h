#pragma once
// What the background work of the tabs reports through: the senders of the UI's statistics, child
// listing and folder-watch channels, the wake function, and the cache of finished folder statistics.
// The operations that change what a pane lists take these, so that they start the work their new rows
// need (folder statistics above all) themselves.
#include <cstdint>
#include <utility>

#include "files/channel.h"
#include "files/entry.h"
#include "files/folder_stats.h"
#include "files/folder_watch.h"
#include "files/listing_job.h"
#include "files/op_feedback.h"
#include "panes/path_keys.h"

namespace folvin::panes {

// A folder's finished statistics as the cache keeps them: the figures, the Unix time (seconds) they were
// stored, and when their count began and how long it took. A look at the folder applies them at once and
// counts it again when it changed since (or the count has aged), the figures showing meanwhile.
struct CachedDirStats {
    files::FolderStats stats;
    std::uint64_t stored = 0;
    files::CountTiming timing;
};
// Finished statistics by folder path.
using DirStatsCache = PathMap<CachedDirStats>;

struct TabJobLinks {
    files::Sender<files::DirStatsUpdate> dir_stats;
    files::Sender<files::ChildListing> children;
    files::Sender<files::FolderWatchMessage> dir_watch;
    files::WakeFn wake;
    const DirStatsCache* stats_cache = nullptr;
    files::FolderMonitor* monitor = nullptr;  // the change events of the focused folder, where offered
};

}  // namespace folvin::panes
