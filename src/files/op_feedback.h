#pragma once
// Result slots of the file operations: the counts each operation reports, the changed-files flag,
// the number of running deletions, and the wake function that tells the event loop to drain them.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

namespace folvin::files {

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
};

struct OpFeedback {
    std::uint64_t done = 0;
    std::uint64_t failed = 0;
    OpFeedbackKind kind = OpFeedbackKind::copied;
    std::uint64_t skipped = 0;  // entries a copy left out (device nodes, sockets)
    std::uint64_t undo_serial = 0;  // the undo record the operation left (its toast's Undo), 0 for none
    // Of the failed items of a paste: folders that would have gone into themselves (the target folder
    // is the item or lies inside it).
    std::uint64_t into_itself = 0;
    // Items arrived without the modes or owners of their sources: the target file system keeps none.
    bool modes_not_kept = false;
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

// Moves the whole list out (UI thread).
std::vector<OpFeedback> take_op_feedback();

// Raises the changed-files flag (release store), after adding the paths the operation changed (what
// went away and what appeared), so that the UI counts the folders above them again.
void request_repaint(const std::vector<std::filesystem::path>& changed = {});
// Takes the changed-files flag, leaving it false.
bool take_repaint_request();
// Takes the paths changed since the last call.
std::vector<std::filesystem::path> take_changed_paths();

}  // namespace folvin::files
