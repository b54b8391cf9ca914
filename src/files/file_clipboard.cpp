#include "files/file_clipboard.h"

#include <set>

#include "files/file_ops.h"
#include "files/virtual_locations.h"
#include "platform/file_clipboard.h"

namespace folvin::files {

namespace fs = std::filesystem;

void write_files_to_clipboard(const std::vector<fs::path>& paths, std::uint8_t mode) {
    if (paths.empty()) return;
    std::uint8_t m = mode == 1 ? 1 : 0;
    // A failure leaves the record as the stand-in, so a paste inside the program still works.
    (void)platform::put_files_on_clipboard(paths, m == 1);
    FileClipboard record{paths, m};
    if (m == 1) record.cut_set.insert(paths.begin(), paths.end());
    FILE_CLIPBOARD.write(std::move(record));
    push_op_feedback(m == 1 ? OpFeedbackKind::cut : OpFeedbackKind::copied, paths.size(), 0);
}

namespace {

// What a paste takes, and whether it came from the desktop clipboard (not from the record).
struct ReadClipboard {
    ClipboardPaste paste;
    bool from_desktop = false;
};

std::optional<ReadClipboard> read_clipboard() {
    auto record = FILE_CLIPBOARD.read();
    std::optional<ReadClipboard> own;
    if (record) own = ReadClipboard{ClipboardPaste{record->paths, record->mode == 1}, false};

    auto system = platform::read_files_from_clipboard();
    if (!system || !*system || (*system)->paths.empty()) return own;
    auto& read = **system;
    if (record && record->paths.size() == read.paths.size()) {
        std::set<fs::path> mine(record->paths.begin(), record->paths.end());
        bool all = true;
        for (const auto& p : read.paths) all = all && mine.contains(p);
        if (all) return ReadClipboard{ClipboardPaste{std::move(read.paths), record->mode == 1}, true};
    }
    return ReadClipboard{ClipboardPaste{std::move(read.paths), read.cut}, true};
}

}  // namespace

std::optional<ClipboardPaste> read_files_from_clipboard() {
    auto read = read_clipboard();
    if (!read) return std::nullopt;
    return std::move(read->paste);
}

void clear_file_clipboard() { FILE_CLIPBOARD.write(std::nullopt); }

bool is_cut_path(const fs::path& path) {
    return FILE_CLIPBOARD.with_read([&](const std::optional<FileClipboard>& r) {
        return r && r->mode == 1 && r->cut_set.contains(path);
    });
}

std::uint8_t file_clipboard_mode() {
    return FILE_CLIPBOARD.with_read([](const std::optional<FileClipboard>& r) -> std::uint8_t { return r ? r->mode : 0; });
}

bool paste_files_from_clipboard(const fs::path& destination, WakeFn wake) {
    auto read = read_clipboard();
    if (!read || read->paste.paths.empty()) return false;
    // A tag listing gathers tagged items from anywhere: it is no folder to put files into. Nothing is
    // pasted (a cut stays on the clipboard), and the user is told why.
    if (parse_tag_location(destination)) {
        push_op_feedback(OpFeedbackKind::paste_into_tag_listing, 0, read->paste.paths.size());
        return true;
    }
    const bool cut = read->paste.cut;
    if (cut) {
        // A cut is pasted once: neither the record nor this program's hold on the desktop clipboard
        // offers those files again (after an undo a second paste would move them once more).
        clear_file_clipboard();
        if (read->from_desktop) platform::give_up_pasted_cut(read->paste.paths);
    }
    spawn_paste_files(destination, std::move(read->paste.paths), cut, std::move(wake));
    return true;
}

}  // namespace folvin::files
