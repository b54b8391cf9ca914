#pragma once
// Result slots of the file operations: the counts each operation reports, the changed-files flag,
// the number of running deletions, and the wake function that tells the event loop to drain them.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "files/names.h"
#include "files/picked_items.h"

namespace folvin::files {

struct RenamePair;

// Posts a wake-up to the event loop. Workers call it right after storing a result.
using WakeFn = std::function<void()>;

enum class OpFeedbackKind : std::uint32_t {
    copied = 0,         // paths put on the clipboard
    cut = 1,
    pasted = 2,
    deleted = 3,
    undone = 4,
    folder_created = 5,
    renamed = 6,        // batch rename
    deleted_for_good = 7,  // items the desktop trash had refused, deleted on the user's word
    paste_into_tag_listing = 8,  // a paste into a tag listing, which is no folder: nothing was pasted
    clipboard_list_unusable = 9,  // the clipboard's file list named what is no local file: nothing was pasted
};

// What an operation knows of its failed items beyond their number: why the first one failed, and
// where the ones it could not put back still are.
struct FailureNote {
    // The system's reason for the first failed item that has one (empty when none is known, or when
    // every failure is counted by a reason of its own, as `into_itself` is).
    std::error_code reason;
    // Failed items that still stand where the operation found them (the items an undo could not put
    // back, in a trash folder or where a paste had put them), and the folders that hold them:
    // distinct, in the order of the items.
    std::uint64_t stayed = 0;
    std::vector<std::filesystem::path> stayed_in;
    // Failed items whose names the file system there does not take (a name with ":" on a FAT stick).
    RefusedNames refused;
    // Items left alone because another item holds the path they were picked at (files/picked_items.h).
    std::vector<ChangedItem> changed;
    // A folder moved entry by entry that could neither finish nor go back (its stick taken away): the
    // folder it came from and the one it was going to, which now hold what it held between them. The
    // next start that finds them ends the move.
    std::vector<std::filesystem::path> split;

    // Keeps `e` when no reason is kept yet.
    void add_reason(std::error_code e);
    // Counts an item that stays at `item`, noting its folder.
    void add_stayed(const std::filesystem::path& item);
    bool operator==(const FailureNote&) const = default;
};

struct OpFeedback {
    std::uint64_t done = 0;
    std::uint64_t failed = 0;
    OpFeedbackKind kind = OpFeedbackKind::copied;
    std::uint64_t skipped = 0;  // special entries a copy left out (device nodes, sockets); links: links_skipped
    std::uint64_t undo_serial = 0;  // the undo record the operation left (its toast's Undo), 0 for none
    // Of the failed items of a paste: folders that would have gone into themselves (the target folder
    // is the item or lies inside it).
    std::uint64_t into_itself = 0;
    // Items arrived without the modes or owners of their sources: the target file system keeps none.
    // For an undo: items went back without the modes or owners they had before the operation.
    bool modes_not_kept = false;
    FailureNote why;  // of the failed items
    std::uint64_t links_skipped = 0;  // symbolic links a copy left out: the file system there holds none
    // Entries inside the items that a copy left out because the file system there does not take their
    // names (a name with ":" on a FAT stick); the rest of each item arrived.
    RefusedNames names_left_out;
    // Items of a paste that moved only in part, counted in neither `done` nor `failed`: what the target
    // could not take (a link, a name a stick refuses) stayed where it was, with the folders that hold it;
    // the rest arrived, and the undo merges it back. `partial_reason`: why the first of them kept part
    // of itself at the source, when that is more than the entries a copy left out (another program
    // changed one meanwhile, one could not be removed); empty otherwise.
    std::uint64_t partial = 0;
    std::error_code partial_reason;
    bool operator==(const OpFeedback&) const = default;
};

// The list of finished operations, drained by the UI thread on a wake.
struct OpFeedbackSlot {
    std::mutex mutex;
    std::vector<OpFeedback> items;
};
extern OpFeedbackSlot OP_FEEDBACK;

// Set by every file-operation thread when it ends; the UI swaps it to false and reloads the panes.
extern std::atomic<bool> REPAINT_REQUESTED;

// Running deletions and undos of deletions; the exit sequence waits for it to reach 0.
extern std::atomic<std::uint64_t> PENDING_FILE_OPS;

// Appends {done, failed, kind, skipped, undo_serial, into_itself, modes_not_kept} unless the counts
// are all 0, then calls the wake hook.
void push_op_feedback(OpFeedbackKind kind, std::uint64_t done, std::uint64_t failed, std::uint64_t skipped = 0,
                      std::uint64_t undo_serial = 0, std::uint64_t into_itself = 0, bool modes_not_kept = false);
// The same for a whole record.
void push_op_feedback(OpFeedback feedback);
// The record of an operation whose thread could not start: its `items` all failed, as the system
// gave no thread.
OpFeedback not_started_feedback(OpFeedbackKind kind, std::uint64_t items);

// Moves the whole list out (UI thread).
std::vector<OpFeedback> take_op_feedback();

// Raises the changed-files flag (release store), after adding the paths the operation changed (what
// went away and what appeared), so that the UI counts the folders above them again.
void request_repaint(const std::vector<std::filesystem::path>& changed = {});
// Takes the changed-files flag, leaving it false.
bool take_repaint_request();
// Takes the paths changed since the last call.
std::vector<std::filesystem::path> take_changed_paths();

// Items an operation thread renamed, each with the places its items have at the operation's end (as rename_paths gives its pairs done); noted before the repaint
// request, so that the UI moves what the user had on them along before it lists their folders again.
void note_renames(const std::vector<RenamePair>& done);
// Takes the renames noted since the last call, in the order noted.
std::vector<RenamePair> take_noted_renames();

// Renames a worker makes one by one while the UI goes on (a batch rename, an undo of renames): announced as the worker
// starts, so that the rows follow them meanwhile (what the user had on an item stays on it under its new
// name when the watch finds its old name gone first). `renamed` is set once the worker noted the renames
// it made (note_renames), before it tells its end.
struct RenamesUnderWay {
    std::vector<RenamePair> plan;
    std::shared_ptr<std::atomic<bool>> renamed;
};
// Announces a worker's plan; the flag it returns is the worker's to set.
std::shared_ptr<std::atomic<bool>> announce_renames(std::vector<RenamePair> plan);
// Takes the renames announced since the last call (UI thread).
std::vector<RenamesUnderWay> take_announced_renames();

}  // namespace folvin::files
