/*
 * Hands results from the threads of file operations to the event loop. Producers append to lists,
 * and the take functions swap a list for an empty one, so that an entry is delivered once.
 * Finished operations have a mutex of their own in OP_FEEDBACK; changed paths and both lists of
 * renames share changed_mutex. Of these functions only push_op_feedback wakes the loop, so
 * whatever has to be seen on that wake must be stored before it is called.
 */
#include "files/op_feedback.h"

#include "files/file_ops.h"
#include "platform/wake.h"

#include <algorithm>
#include <utility>

namespace folvin::files {

OpFeedbackSlot OP_FEEDBACK;
std::atomic<bool> REPAINT_REQUESTED{false};
std::atomic<std::uint64_t> PENDING_FILE_OPS{0};

void FailureNote::add_reason(std::error_code e) {
    if (!reason) reason = e;
}

void FailureNote::add_stayed(const std::filesystem::path& item) {
    ++stayed;
    std::filesystem::path folder = item.parent_path();
    if (std::find(stayed_in.begin(), stayed_in.end(), folder) == stayed_in.end()) stayed_in.push_back(std::move(folder));
}

void push_op_feedback(OpFeedbackKind kind, std::uint64_t done, std::uint64_t failed, std::uint64_t skipped,
                      std::uint64_t undo_serial, std::uint64_t into_itself, bool modes_not_kept) {
    // Filled by position, so these values have to follow the order of the fields in OpFeedback;
    // the last `{}` is `why`.
    push_op_feedback(OpFeedback{done, failed, kind, skipped, undo_serial, into_itself, modes_not_kept, {}});
}

void push_op_feedback(OpFeedback feedback) {
    // Flags alone, such as modes_not_kept, do not count: a record with nothing counted or left out
    // is dropped and wakes nobody.
    if (feedback.done == 0 && feedback.failed == 0 && feedback.partial == 0 && feedback.skipped == 0 &&
        feedback.links_skipped == 0 && feedback.names_left_out.empty())
        return;
    {
        std::lock_guard lock(OP_FEEDBACK.mutex);
        OP_FEEDBACK.items.push_back(std::move(feedback));
    }
    // Called after the lock is released, so that the woken thread does not find the mutex still
    // held.
    platform::wake();
}

OpFeedback not_started_feedback(OpFeedbackKind kind, std::uint64_t items) {
    OpFeedback f{0, items, kind};
    f.why.add_reason(std::make_error_code(std::errc::resource_unavailable_try_again));
    return f;
}

std::vector<OpFeedback> take_op_feedback() {
    std::lock_guard lock(OP_FEEDBACK.mutex);
    return std::exchange(OP_FEEDBACK.items, {});
}

namespace {

std::mutex changed_mutex;
std::vector<std::filesystem::path> changed_paths;
std::vector<RenamePair> noted_renames;

}  // namespace

void request_repaint(const std::vector<std::filesystem::path>& changed) {
    if (!changed.empty()) {
        std::lock_guard lock(changed_mutex);
        changed_paths.insert(changed_paths.end(), changed.begin(), changed.end());
    }
    // Raised after the paths are in: a reader that saw the flag earlier could take a list without
    // them.
    REPAINT_REQUESTED.store(true, std::memory_order_release);
}

std::vector<std::filesystem::path> take_changed_paths() {
    std::lock_guard lock(changed_mutex);
    return std::exchange(changed_paths, {});
}

bool take_repaint_request() { return REPAINT_REQUESTED.exchange(false, std::memory_order_acq_rel); }

void note_renames(const std::vector<RenamePair>& done) {
    if (done.empty()) return;
    std::lock_guard lock(changed_mutex);
    noted_renames.insert(noted_renames.end(), done.begin(), done.end());
}

std::vector<RenamePair> take_noted_renames() {
    std::lock_guard lock(changed_mutex);
    return std::exchange(noted_renames, {});
}

namespace {
std::vector<RenamesUnderWay> announced_renames;
std::atomic<bool> renames_announced{false};
}  // namespace

std::shared_ptr<std::atomic<bool>> announce_renames(std::vector<RenamePair> plan) {
    auto renamed = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(changed_mutex);
    announced_renames.push_back({std::move(plan), renamed});
    renames_announced.store(true, std::memory_order_release);
    return renamed;
}

std::vector<RenamesUnderWay> take_announced_renames() {
    // The flag spares callers the mutex while nothing is announced; it changes only under the
    // mutex, which keeps it in step with the list.
    if (!renames_announced.load(std::memory_order_acquire)) return {};
    std::lock_guard lock(changed_mutex);
    renames_announced.store(false, std::memory_order_relaxed);
    return std::exchange(announced_renames, {});
}

}  // namespace folvin::files
