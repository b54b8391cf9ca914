#pragma once
// The size and time of rows listed names first (metadata_pending): read for the rows a frame shows
// as it shows them, and for all of them by one job on the pool after the rows are on screen.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "files/entry.h"
#include "files/listing.h"

namespace folvin::files {

// What a row's metadata query found.
struct RowMetadata {
    std::uint64_t size = 0;
    FileTime modified = 0;
    bool known = false;  // false: it could not be read (the item went since the listing)
    ItemId item;         // the item read
};

// Reads one pending row's metadata now (links not followed). `identities`: of the row's folder, for the
// item read (none without: a row read only for what it shows).
RowMetadata read_row_metadata(const FileEntry& e, const FolderIdentities& identities = {});

// Writes what was read into a row and ends its pending state. A folder keeps its size (its
// statistics own it); a row whose metadata could not be read keeps no size and no time. A row that
// tells its item (its folder's number of it) takes the item read, or none when that lies on another
// device (a mount point).
void settle_row_metadata(FileEntry& e, const RowMetadata& m);

// The metadata of a listing's pending rows, read on the pool. The UI thread hands it over, then only
// looks at `done`; the pool only writes `values` and then sets `done`.
//
// The rows are read in chunks that every task running the job claims in turn: the job's own task,
// queued behind the pool's background work, and a second one queued before it when somebody waits
// for the values (hurry_row_metadata). Whichever finishes the last chunk sets `done`.
struct RowMetadataJob {
    std::filesystem::path folder;   // the folder listed
    std::vector<RowText> paths;     // by row: each pending row's path, an empty text for the rest
    std::vector<RowMetadata> values;  // by row, as `paths`
    std::atomic<bool> cancelled{false};
    std::atomic<bool> done{false};
    std::once_flag sized;                     // `values` is sized by the first task to run
    std::atomic<std::size_t> next_chunk{0};   // the next chunk a task may claim
    std::atomic<std::size_t> chunks_ended{0};
    // The UI thread's own: handed to the pool, and hurried; rows written from `values` so far, and
    // rows missed there (moved or new since the job began).
    bool started = false;
    bool hurried = false;
    std::size_t applied = 0;
    std::size_t missed = 0;
};

// Starts the job on the pool behind its background work (once; `started` tells); it wakes the event
// loop when done (also when cancelled).
void spawn_row_metadata(const std::shared_ptr<RowMetadataJob>& job);
// Somebody waits for the values: a second task runs the job's remaining chunks before the pool's
// background work (once; the job is started too when it was not).
void hurry_row_metadata(const std::shared_ptr<RowMetadataJob>& job);

}  // namespace folvin::files
