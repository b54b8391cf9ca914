#pragma once
// The folder-listing job: lists a folder on the pool (column-view columns, tree expansion) and
// posts the rows to the UI thread through the listing channel, then wakes the loop.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "files/channel.h"
#include "files/entry.h"
#include "files/listing.h"
#include "files/op_feedback.h"

namespace folvin::files {

// Set by the tab when a job's result is no longer wanted.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

inline CancelFlag make_cancel_flag() { return std::make_shared<std::atomic<bool>>(false); }
inline bool is_cancelled(const CancelFlag& flag) { return flag && flag->load(std::memory_order_acquire); }

struct ChildListing;

// Memory the asker takes a listing's rows into, made ready on the pool once the rows are counted (what it
// holds is the asker's own; none when it wants none for that listing).
using RoomMaker = std::function<std::shared_ptr<void>(const ChildListing&)>;

// The rows of one folder for the tab of `generation`; empty when the folder could not be read.
struct ChildListing {
    std::filesystem::path path;
    std::vector<FileEntry> entries;  // `lead` blank rows, then the folder's
    std::uint64_t generation = 0;
    // The folder was listed again because it changed: its rows replace those the tab has for it.
    bool relist = false;
    bool failed = false;  // it could not be read
    bool resumed = false;  // the UI took some of its rows already; these are the rest
    std::size_t taken = 0;  // how many rows from the front the UI took (they are moved from), the blank ones too
    std::size_t lead = 0;   // the blank rows asked for ahead of the folder's (ListingOptions::lead)
    // The flag of the request it answers: a listing again whose request was replaced by a newer one is
    // told from that one's.
    CancelFlag request;
    // What the tab keeps beside the rows, worked out on the pool with them (`prepared`): each row's name
    // key, the rows' fingerprint, their distinct icon keys, and (listed names first) the path of each row
    // whose size and time are still to be read, by row, an empty text for the rest (none when no row
    // waits; by entry, the blank ones too). Rows made otherwise come without them, and the tab works them
    // out as it takes the rows.
    bool prepared = false;
    bool in_listing_order = false;  // the rows are in listing order (order_listing's)
    NameKeys name_keys;
    Fingerprint print;
    std::vector<IconKey> icon_keys;
    std::vector<RowText> pending_paths;
    std::shared_ptr<void> room;  // the asker's RoomMaker's

    // The folder's rows, without the blank ones ahead.
    std::size_t rows() const { return entries.size() - std::min(lead, entries.size()); }
};

struct ListingJob {
    Sender<ChildListing> sender;
    WakeFn wake;
    std::filesystem::path path;
    CancelFlag cancel;
    std::uint64_t generation = 0;
    ListingOptions options;  // copied from the settings when the job is queued
    bool relist = false;
    RoomMaker make_room;
};

// The job body: nothing at all when cancelled before or after the listing; otherwise sends the
// ChildListing and wakes the loop.
void folder_listing_job(ListingJob job);

// Queues folder_listing_job on the pool with the settings as they are now; returns at once.
// `relist`: the folder is listed again because it changed (its rows replace the tab's). `names_first`:
// a big folder's rows come before their sizes and times (ListingOptions::names_first), as the
// location's own listing does. `make_room`: called on the pool with the listing before it is sent.
// `lead`, `lead_from`: the blank rows ahead of a big folder's (ListingOptions::lead).
void spawn_child_listing(const Sender<ChildListing>& sender, const WakeFn& wake, std::uint64_t generation,
                         std::filesystem::path path, CancelFlag cancel, bool relist = false, bool names_first = false,
                         RoomMaker make_room = {}, std::size_t lead = 0, std::size_t lead_from = 0);

}  // namespace folvin::files
