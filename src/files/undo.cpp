#include "files/undo.h"

#include <sys/stat.h>

#include "files/tags.h"
#include "files/trash.h"
#include "platform/thread_name.h"

namespace folvin::files {

namespace fs = std::filesystem;

void push_undo_record(UndoRecord record) {
    UNDO_STACK.with_write([&](std::vector<UndoRecord>& s) { s.push_back(std::move(record)); });
}

std::vector<UndoRecord> take_undo_records() {
    return UNDO_STACK.with_write([](std::vector<UndoRecord>& s) { return std::exchange(s, {}); });
}

UndoOutcome undo_transfers(const std::vector<TransferRecord>& records) {
    UndoOutcome out;
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        const TransferRecord& r = *it;
        struct stat st;
        if (::lstat(r.destination.c_str(), &st) != 0) {
            ++out.failed;
            continue;
        }
        if (r.moved) {
            fs::path parent = r.source.parent_path();
            if (parent.empty() || r.source.filename().empty()) {
                ++out.failed;
                continue;
            }
            std::error_code ec;
            fs::create_directories(parent, ec);
            auto placed = place_item(r.destination, parent, r.source.filename(), true);
            if (!placed) {
                ++out.failed;
                continue;
            }
            move_path_tags(r.destination, *placed);
            ++out.done;
        } else {
            // The copy goes into the trash folder rather than being destroyed: it may have been
            // edited since, and the exit sequence hands it to the system trash.
            auto trash = trash_dir_for(r.destination);
            if (!trash || !place_item(r.destination, *trash, r.destination.filename(), true)) {
                ++out.failed;
                continue;
            }
            remove_path_tags(r.destination);
            ++out.done;
        }
    }
    return out;
}

void undo_move_task(const std::vector<TransferRecord>& records, bool from_deletion, const WakeFn& wake) {
    UndoOutcome o = undo_transfers(records);
    push_op_feedback(OpFeedbackKind::undone, o.done, o.failed);
    request_repaint();
    if (from_deletion) PENDING_FILE_OPS.fetch_sub(1, std::memory_order_acq_rel);
    if (wake) wake();
}

void undo_rename_task(const std::vector<RenamePair>& reversed_pairs, const WakeFn& wake) {
    RenameOutcome o = rename_paths(reversed_pairs);
    push_op_feedback(OpFeedbackKind::undone, o.done.size(), o.failed);
    request_repaint();
    if (wake) wake();
}

bool undo_last_file_op(WakeFn wake) {
    auto popped = UNDO_STACK.with_write([](std::vector<UndoRecord>& s) -> std::optional<UndoRecord> {
        if (s.empty()) return std::nullopt;
        UndoRecord r = std::move(s.back());
        s.pop_back();
        return r;
    });
    if (!popped) return false;
    UndoRecord record = std::move(*popped);

    if (record.kind == UndoKind::rename) {
        std::vector<RenamePair> reversed;
        for (const auto& p : record.renames) reversed.push_back({p.new_path, p.old_path});
        auto n = reversed.size();
        if (!platform::spawn_named_thread("file-undo-rename", [reversed = std::move(reversed), wake] {
                undo_rename_task(reversed, wake);
            })) {
            push_op_feedback(OpFeedbackKind::undone, 0, n);
        }
        return true;
    }

    bool from_deletion = record.kind == UndoKind::deletion;
    if (from_deletion) PENDING_FILE_OPS.fetch_add(1, std::memory_order_acq_rel);
    auto records = record.transfers;
    auto n = records.size();
    if (!platform::spawn_named_thread("file-undo", [records = std::move(records), from_deletion, wake] {
            undo_move_task(records, from_deletion, wake);
        })) {
        // Nothing was undone: keep the record so that it can be tried again (and recycled at exit).
        push_undo_record(std::move(record));
        if (from_deletion) PENDING_FILE_OPS.fetch_sub(1, std::memory_order_acq_rel);
        push_op_feedback(OpFeedbackKind::undone, 0, n);
    }
    return true;
}

}  // namespace folvin::files
