#pragma once
// What the start-up does for work an earlier process left unfinished, in the background (thread
// "file-recover", never blocking the window):
// - every file operation whose journal (op_journal.h) a process that no longer runs left behind is
//   finished when all its copies were complete (the copies take their names, or go on into the name
//   they stood under in part, and the moved sources go where they are still as they were copied: by
//   their times where both file systems keep them to the nanosecond, else by their bytes), or
//   undone when they were not (the staging copies go; every source is still in place);
//   renames of several steps (stepped_renames.h: F2 on a stick, a folder moved entry by entry) go on
//   from where their items are to the names asked for, or back to the first ones, by the names their
//   journal lines give; a finished F2 gets its undo record; a folder an exit was handing to the desktop
//   trash entry by entry that goes back stays deleted in its trash folder, nothing said, and its record
//   in that trash goes;
//   renames are finished once their plan was whole (the items not yet under their new names are
//   renamed there, and a finished batch rename gets its undo record);
//   a journal whose places cannot be reached (a stick taken away, another file system mounted where it
//   was) is left as it is, with nothing said, for a start that finds them;
// - the trash and staging folders such processes left empty go, and the volumes the recovery worked
//   in are looked at by this process's exit for their trash folders (trash.h);
// - the items an earlier exit kept because the desktop trash refused them (trash.h) are counted,
//   so that the user is told where they are and can delete them for good.
// The results reach the UI through RECOVERY_REPORTS and a wake-up; they become toasts.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "files/op_feedback.h"
#include "files/op_journal.h"
#include "files/trash.h"

namespace folvin::files {

// One interrupted operation and what became of it.
struct RecoveredOperation {
    JournaledOp op = JournaledOp::paste;
    bool move = false;      // its items were moved (else copied)
    bool finished = false;  // finished; else undone, everything left as it was before it
    std::uint64_t items = 0;   // items finished, or left as they were
    std::uint64_t failed = 0;  // items that could be neither finished nor found
    bool renamed = false;      // its items were renamed in place (a batch rename or its undo)
    std::uint64_t undo_serial = 0;  // the undo record of a finished batch rename (0: none)
    // Items moved only in part: entries that changed since they were copied stayed at the source
    // (nothing is lost; the changed entry is kept wherever it is newer).
    std::uint64_t partial = 0;
    // Items put back without every permission and owner recorded for them (an undo of a move).
    bool modes_not_restored = false;
    bool operator==(const RecoveredOperation&) const = default;
};

// Finishes or undoes the operation of one journal (the file is removed afterwards). `changed`, when
// given, gets the paths that went away or appeared (moved sources, placed copies, staging copies
// removed).
std::optional<RecoveredOperation> recover_journal(const std::filesystem::path& journal,
                                                  std::vector<std::filesystem::path>* changed = nullptr);

// Every journal that no process holds (its lock is free: its writer ended).
std::vector<RecoveredOperation> recover_interrupted_operations(std::vector<std::filesystem::path>* changed = nullptr);

struct RecoveryReport {
    std::vector<RecoveredOperation> operations;
    std::vector<KeptFolder> kept;  // items the desktop trash refused at an earlier exit
};

struct RecoveryReports {
    std::mutex mutex;
    std::vector<RecoveryReport> items;
};
extern RecoveryReports RECOVERY_REPORTS;
std::vector<RecoveryReport> take_recovery_reports();

// The body of "file-recover": recovers, looks for kept items, and posts a report when there is
// anything to tell, with the paths the recovery changed passed to request_repaint; then calls the
// wake function.
void startup_recovery_task(const WakeFn& wake);
void spawn_startup_recovery(WakeFn wake);

// Deletes for good the kept items the last report named (thread "file-delete-kept"); reports
// OpFeedbackKind::deleted_for_good.
void spawn_delete_kept_items(WakeFn wake);

}  // namespace folvin::files
