#pragma once
// The undo stack of file operations and the undo threads ("file-undo", "file-undo-rename").
#include <cstdint>
#include <vector>

#include "files/file_ops.h"
#include "files/op_feedback.h"
#include "settings/settings_values.h"

namespace folvin::files {

enum class UndoKind : std::uint8_t { paste = 0, deletion = 1, rename = 2, new_folder = 3 };

struct UndoRecord {
    UndoKind kind = UndoKind::paste;
    std::vector<TransferRecord> transfers;  // paste and deletion
    std::vector<RenamePair> renames;        // rename
    std::vector<std::filesystem::path> created;  // new folder: removed by undo only while still empty
    // Names the operation for a toast's Undo button: given by push_undo_record, from 1 up, and kept
    // when a record whose undo could not start goes back on the stack.
    std::uint64_t serial = 0;
    bool operator==(const UndoRecord&) const = default;
};

// Newest last; no size limit. Taken whole by the exit sequence.
inline settings::RwLocked<std::vector<UndoRecord>> UNDO_STACK;

// Pushes the record, giving it the next serial unless it has one; returns its serial.
std::uint64_t push_undo_record(UndoRecord record);
// Moves the whole stack out, leaving it empty.
std::vector<UndoRecord> take_undo_records();

// Copies undone during the run, each moved into a trash folder: source is the path the user knew
// the copy by, destination where it is now. The exit sequence hands them to the desktop trash from
// that known path, so that the desktop trash records it as their origin.
inline settings::RwLocked<std::vector<TransferRecord>> UNDONE_COPIES;
std::vector<TransferRecord> take_undone_copies();

struct UndoOutcome {
    std::uint64_t done = 0;
    std::uint64_t failed = 0;
    FailureNote why;  // why the first item failed, and where those that stayed are
    // Items went back without the modes or owners they had before the operation.
    bool modes_not_kept = false;
};

// Reverses transfers, newest first: a moved item goes back to its former path (or a numbered
// name beside it when that is taken again), a copy is moved into the trash folder. Tags follow.
// An item that could not be put back counts as failed, with its reason; one that still stands
// where the operation had put it (in a trash folder, say) is noted there.
UndoOutcome undo_transfers(const std::vector<TransferRecord>& records);

// Thread bodies. The move undo decrements PENDING_FILE_OPS at its end when `from_deletion`.
void undo_move_task(const std::vector<TransferRecord>& records, bool from_deletion, const WakeFn& wake);
void undo_rename_task(const std::vector<RenamePair>& reversed_pairs, const WakeFn& wake,
                      const std::shared_ptr<std::atomic<bool>>& renamed = {});
// Removes each created folder that is still an empty folder (anything put into it keeps it).
void undo_new_folder_task(const std::vector<std::filesystem::path>& created, const WakeFn& wake);

// Pops the newest record and starts its undo thread; answers the record's serial, 0 when nothing
// started (the stack is empty, or the thread could not start and the record went back).
std::uint64_t undo_last_file_op(WakeFn wake);
// The same for the operation of `serial` only while it is still the newest (a toast's Undo button:
// once a later operation was done, or this one undone, the button undoes nothing). Serial 0 stands
// for whichever is newest.
std::uint64_t undo_file_op(std::uint64_t serial, WakeFn wake);

}  // namespace folvin::files
