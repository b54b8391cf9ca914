#include "files/file_clipboard.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

#include "files/file_ops.h"
#include "files/virtual_locations.h"
#include "platform/file_clipboard.h"
#include "platform/thread_name.h"

namespace folvin::files {

namespace fs = std::filesystem;

namespace {

FileClipboard make_record(const std::vector<fs::path>& paths, std::uint8_t mode, bool on_desktop) {
    FileClipboard record{paths, mode};
    if (mode == 1) record.cut_set.insert(paths.begin(), paths.end());
    record.on_desktop = on_desktop;
    return record;
}

void forget_ended_cut();
bool has_ended_cut();

}  // namespace

namespace {

// Puts the paths on the clipboards; reports them, and the picked items left off it (`changed`).
void put_on_clipboard(const std::vector<fs::path>& paths, std::uint8_t mode, std::vector<ChangedItem> changed) {
    const std::uint8_t m = mode == 1 ? 1 : 0;
    if (!paths.empty()) {
        // A failure leaves the record as the stand-in, so a paste inside the program still works.
        const bool on_desktop = platform::put_files_on_clipboard(paths, m == 1).has_value();
        FILE_CLIPBOARD.write(make_record(paths, m, on_desktop));
        forget_ended_cut();
    }
    OpFeedback feedback{paths.size(), changed.size(), m == 1 ? OpFeedbackKind::cut : OpFeedbackKind::copied};
    feedback.why.changed = std::move(changed);
    push_op_feedback(std::move(feedback));
}

}  // namespace

void write_files_to_clipboard(const std::vector<fs::path>& paths, std::uint8_t mode) {
    if (paths.empty()) return;
    put_on_clipboard(paths, mode, {});
}

void write_picked_to_clipboard(std::span<const PickedItem> items, std::uint8_t mode) {
    if (items.empty()) return;
    PickedNow now = find_picked(items);
    put_on_clipboard(now.paths, mode, std::move(now.changed));
}

namespace {

std::atomic<bool> CUT_CHANGED{false};

// The last cut of ours that another program ended, while nothing else was put on the clipboard here:
// it stands again when the program that took it hands it back (its paste moved nothing).
std::mutex ENDED_CUT_MUTEX;
std::optional<std::vector<fs::path>> ENDED_CUT;

void forget_ended_cut() {
    std::lock_guard lock(ENDED_CUT_MUTEX);
    ENDED_CUT.reset();
}

bool has_ended_cut() {
    std::lock_guard lock(ENDED_CUT_MUTEX);
    return ENDED_CUT.has_value();
}

using ClipboardRead = std::expected<std::optional<platform::CopiedFiles>, std::string>;

// Whether a read of the desktop clipboard found it holding no file list (a failed read tells nothing).
bool holds_no_file_list(const ClipboardRead& read) { return read && (!*read || (*read)->paths.empty()); }

bool same_set(const std::vector<fs::path>& a, const std::vector<fs::path>& b) {
    if (a.size() != b.size()) return false;
    std::set<fs::path> mine(a.begin(), a.end());
    return std::all_of(b.begin(), b.end(), [&](const fs::path& p) { return mine.contains(p); });
}

// Whether the desktop clipboard, as read, no longer holds the cut `record`: another program holds it
// without a file list (it emptied it after pasting the cut, or holds something else) or with other
// files. The same files, whatever their word, are still the cut (a clipboard manager that takes the
// list over may offer it without one).
bool cut_is_gone(const FileClipboard& record, const ClipboardRead& read) {
    if (!read) return false;
    return holds_no_file_list(read) || !same_set(record.paths, (*read)->paths);
}

// After a read (`read`) of the desktop clipboard that another program holds: a cut of ours that is
// no longer there was pasted elsewhere or given up for something else, and is pasted nowhere again.
// Whether the record (`record`, read before) was dropped.
bool drop_cut_taken_away(const FileClipboard& record, const ClipboardRead& read) {
    if (record.mode != 1 || !record.on_desktop || !cut_is_gone(record, read) || platform::owns_file_clipboard())
        return false;
    bool dropped = false;
    FILE_CLIPBOARD.with_write([&](std::optional<FileClipboard>& r) {
        if (r && r->mode == 1 && r->paths == record.paths) {
            // Noted as ended before the record goes, so that no one sees neither.
            {
                std::lock_guard lock(ENDED_CUT_MUTEX);
                ENDED_CUT = record.paths;
            }
            r.reset();
            dropped = true;
        }
    });
    if (dropped) CUT_CHANGED.store(true, std::memory_order_release);
    return true;
}

// After a read (`read`) of the desktop clipboard that another program holds: the cut of ours it
// ended is a cut there again (handed back by a paste that moved nothing), and the record takes it
// back while it has nothing else. Whether it did.
bool take_back_handed_cut(const ClipboardRead& read) {
    if (!read || !*read || !(*read)->cut || platform::owns_file_clipboard()) return false;
    std::vector<fs::path> paths;
    {
        std::lock_guard lock(ENDED_CUT_MUTEX);
        if (!ENDED_CUT || !same_set(*ENDED_CUT, (*read)->paths)) return false;
        paths = *ENDED_CUT;
    }
    bool taken = false;
    FILE_CLIPBOARD.with_write([&](std::optional<FileClipboard>& r) {
        if (r) return;
        r = make_record(paths, 1, true);
        taken = true;
    });
    if (taken) CUT_CHANGED.store(true, std::memory_order_release);
    return taken;
}

// A cut whose paste moved nothing is on the clipboard again: on the desktop clipboard while it is
// still the one emptied for it (`emptied`), and in the record unless something was put there since.
void hand_back_cut(const std::vector<fs::path>& paths, bool emptied) {
    const bool on_desktop = emptied && platform::restore_unpasted_cut(paths);
    if (emptied && !on_desktop) return;  // the clipboard has moved on
    FILE_CLIPBOARD.with_write([&](std::optional<FileClipboard>& r) {
        if (!r) r = make_record(paths, 1, on_desktop);
    });
}

}  // namespace

std::optional<ClipboardPaste> read_files_from_clipboard(bool* unusable) {
    auto record = FILE_CLIPBOARD.read();
    auto system = platform::read_files_from_clipboard();
    const bool no_list = holds_no_file_list(system);
    if (record && drop_cut_taken_away(*record, system)) record.reset();
    std::optional<ClipboardPaste> own;
    if (record) own = ClipboardPaste{record->paths, record->mode == 1};
    if (system && *system && (*system)->unusable) {
        if (unusable) *unusable = true;
        return std::nullopt;
    }
    if (!system || no_list) return own;
    auto& read = **system;
    if (record && same_set(record->paths, read.paths)) return ClipboardPaste{std::move(read.paths), record->mode == 1};
    return ClipboardPaste{std::move(read.paths), read.cut};
}

void follow_clipboard_taken(WakeFn wake) {
    static std::atomic<std::uint64_t> latest{0};
    platform::on_file_clipboard_taken([wake] {
        const std::uint64_t turn = latest.fetch_add(1, std::memory_order_acq_rel) + 1;
        // Not on the clipboard's thread: the read waits on the program that holds the clipboard.
        (void)platform::spawn_named_thread("clipboard-taken", [wake, turn] {
            const auto follows = [] {
                auto record = FILE_CLIPBOARD.read();
                return record ? record->mode == 1 : has_ended_cut();
            };
            if (!follows()) return;
            // Off the UI thread the read waits for a slow owner as long as a put waits: one that gave
            // up would tell nothing, and the cut would look as it did.
            const auto read = platform::read_files_from_clipboard(platform::CLIPBOARD_WAIT_LIMIT);
            // Owners that changed meanwhile (the empty clipboard of a paste, then the cut handed back)
            // each start a read: only the latest read's word counts, so that an earlier one that
            // came back later cannot undo what the clipboard says now. The word is taken on the
            // record as it is then, one read at a time: a later read decides on what an earlier one
            // did, never on what it saw before it.
            static std::mutex one_at_a_time;
            std::lock_guard lock(one_at_a_time);
            if (latest.load(std::memory_order_acquire) != turn) return;
            auto record = FILE_CLIPBOARD.read();
            if (record && record->mode != 1) return;
            const bool changed = record ? drop_cut_taken_away(*record, read) : take_back_handed_cut(read);
            if (changed && wake) wake();
        });
    });
}

bool take_cut_changed() { return CUT_CHANGED.exchange(false, std::memory_order_acq_rel); }

void clear_file_clipboard() {
    FILE_CLIPBOARD.write(std::nullopt);
    forget_ended_cut();
}

bool is_cut_path(const fs::path& path) {
    return FILE_CLIPBOARD.with_read([&](const std::optional<FileClipboard>& r) {
        return r && r->mode == 1 && r->cut_set.contains(path);
    });
}

std::uint8_t file_clipboard_mode() {
    return FILE_CLIPBOARD.with_read([](const std::optional<FileClipboard>& r) -> std::uint8_t { return r ? r->mode : 0; });
}

bool paste_files_from_clipboard(const fs::path& destination, WakeFn wake) {
    bool unusable = false;
    auto read = read_files_from_clipboard(&unusable);
    // A file list that names what is no local file (another host, an escaped separator): nothing is
    // pasted, and the user is told that the list could not be used.
    if (unusable) {
        push_op_feedback(OpFeedbackKind::clipboard_list_unusable, 0, 1);
        return false;
    }
    if (!read || read->paths.empty()) return false;
    // A tag listing gathers tagged items from anywhere: it is no folder to put files into. Nothing is
    // pasted (a cut stays on the clipboard), and the user is told why.
    if (parse_tag_location(destination)) {
        push_op_feedback(OpFeedbackKind::paste_into_tag_listing, 0, read->paths.size());
        return true;
    }
    if (!read->cut) {
        spawn_paste_files(destination, std::move(read->paths), false, std::move(wake));
        return true;
    }
    // A cut is pasted once: neither the record nor the desktop clipboard offers those files again
    // (after an undo a second paste would move them once more), in this program or any other.
    clear_file_clipboard();
    const bool emptied = platform::empty_clipboard_for_pasted_cut(read->paths).has_value();
    // A paste that moved nothing hands the cut back before the wake, so that the woken UI finds it
    // on the clipboard.
    std::vector<fs::path> paths = std::move(read->paths);
    spawn_paste_files(destination, paths, true, std::move(wake), [paths, emptied] { hand_back_cut(paths, emptied); });
    return true;
}

}  // namespace folvin::files
