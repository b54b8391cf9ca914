#pragma once
// The size and time of rows listed names first (metadata_pending): read for the rows a frame shows
// as it shows them, and for all of them by one job on the pool after the rows are on screen.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "files/entry.h"

namespace folvin::files {

// What a row's metadata query found.
struct RowMetadata {
    std::uint64_t size = 0;
    FileTime modified = 0;
    bool known = false;  // false: it could not be read (the item went since the listing)
};

// Reads one pending row's metadata now (links not followed).
RowMetadata read_row_metadata(const FileEntry& e);

// Writes what was read into a row and ends its pending state. A folder keeps its size (its
// statistics own it); a row whose metadata could not be read keeps no size and no time.
void settle_row_metadata(FileEntry& e, const RowMetadata& m);

// The metadata of a listing's pending rows, read on the pool. The UI thread hands it over, then only
// looks at `done`; the pool only writes `values` and then sets `done`.
struct RowMetadataJob {
    std::filesystem::path folder;   // the folder listed
    std::vector<RowText> paths;     // by row: each pending row's path, an empty text for the rest
    std::vector<RowMetadata> values;  // by row, as `paths`
    std::atomic<bool> cancelled{false};
    std::atomic<bool> done{false};
    // The UI thread's own: handed to the pool; rows written from `values` so far, and rows missed
    // there (moved or new since the job began).
    bool started = false;
    std::size_t applied = 0;
    std::size_t missed = 0;
};

// Starts the job on the pool (once; `started` tells); it wakes the event loop when done (also when
// cancelled).
void spawn_row_metadata(const std::shared_ptr<RowMetadataJob>& job);

}  // namespace folvin::files
