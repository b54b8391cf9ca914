#pragma once
// Rebuilds of a big tab's visible rows (filter, sort) and of its selection (select-all) on the
// pool, so that a key press costs the UI thread a few microseconds whatever the folder's size: the
// job reads views of the tab's buffers, a newer request cancels the older, and the result replaces
// the rows or the selection when ready (Tab::apply_view_jobs, on the UI thread after a wake).
//
// While a job runs, the UI thread changes none of what it reads: whatever changes the entries,
// their name keys or the children lists first calls Tab::settle_view_jobs, and folder statistics
// that arrive while a job reads the rows' numbers wait in the tab until it ends.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tbb/task_group.h>
#include <vector>

#include "panes/pane_tree.h"
#include "panes/path_keys.h"
#include "panes/tab.h"

namespace folvin::panes {

// Tabs with at least this many rows compute filtered and sorted rows, and select-all, on the pool.
inline constexpr std::size_t ASYNC_VIEW_ROWS = 20'000;

struct ViewJob {
    enum class Kind : std::uint8_t { rows, select_all };
    Kind kind = Kind::rows;
    tbb::task_group_context context;  // stops the job's parallel loops when it is cancelled
    std::atomic<bool> stop{false};    // cancelled: superseded, or the tab's rows are about to change
    std::atomic<bool> done{false};    // set once the job reads nothing of the tab any more
    bool reads_numbers = false;       // sorts by a statistics column (folders, files, size)
    bool taken = false;               // its result was taken (UI thread)
    // Rows sorted by size or time wait, not yet queued, until the rows listed names first have their
    // size and time (UI thread; the job reads nothing meanwhile).
    bool waits_for_metadata = false;

    // Rows: what they are computed from, and the answer.
    FlatViewInputs inputs;
    FlatView view;

    // Select-all: the entries of the rows to select (every entry when `every_entry`, so the UI thread
    // copies no row indices), and the keys of their paths.
    std::span<const files::FileEntry> entries;
    std::vector<std::uint32_t> selected_entries;
    bool every_entry = false;
    std::uint64_t selection_epoch = 0;
    PathSet selection;

    explicit ViewJob(FlatViewInputs in) : inputs(std::move(in)) {}

    // The context forgets its cancellation once the job's wait ends, so the job keeps its own.
    void cancel() {
        stop.store(true, std::memory_order_release);
        context.cancel_group_execution();
    }
    bool cancelled() const { return stop.load(std::memory_order_acquire); }
};

// A folder listed again, compared with the tab's rows of it on the pool (listing_differences): a
// change of the tab's buffers stops it, and it runs again after.
struct ListingComparison {
    files::ChildListing listing;
    std::string folder_key;
    std::optional<ComparedRows> rows;  // what it reads of the tab, taken when it was queued
    std::atomic<bool> stop{false};  // the tab's rows are about to change, or a newer listing replaced it
    std::atomic<bool> done{false};  // set once it reads nothing of the tab any more
    // Queued, running or ended: one queued and not yet begun is ended by the UI thread at once, without
    // waiting for a worker of the pool to take it.
    enum Phase : int { queued, running, ended };
    std::atomic<int> phase{queued};
    bool finished = false;          // it walked both lists to their ends (pool; read once done)
    std::optional<HeldChanges> differences;  // none when the fresh rows are not in listing order
    bool dropped = false;           // replaced by a newer listing of the folder (UI thread)
    files::WakeFn wake;             // wakes the loop when it ends
};

// What a fresh listing of a folder changes of its rows: the fresh rows (by their places in the listing)
// that are new or show otherwise, and the names gone.
struct ListingDifferences {
    std::vector<std::uint32_t> changed;
    std::vector<std::string> gone;

    // The changes, their rows moved out of the listing.
    HeldChanges take(std::vector<files::FileEntry>& fresh) &&;
};

// A folder's rows against a fresh listing of it, both in listing order. None when the fresh rows are not
// in that order, or when `stop` said so.
std::optional<ListingDifferences> listing_differences(const ComparedRows& rows, std::span<const files::FileEntry> fresh,
                                                      const std::function<bool()>& stop = {});

// Takes the finished jobs of every tab; true when an active tab changed.
bool apply_finished_view_jobs(PaneNode& root, const ui::TextShaper& text);

}  // namespace folvin::panes
