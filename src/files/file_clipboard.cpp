#include "files/file_clipboard.h"

#include <set>

#include "files/file_ops.h"
#include "platform/file_clipboard.h"

namespace folvin::files {

namespace fs = std::filesystem;

void write_files_to_clipboard(const std::vector<fs::path>& paths, std::uint8_t mode) {
    if (paths.empty()) return;
    std::uint8_t m = mode == 1 ? 1 : 0;
    // A failure leaves the record as the stand-in, so a paste inside the program still works.
    (void)platform::put_files_on_clipboard(paths, m == 1);
    FILE_CLIPBOARD.write(FileClipboard{paths, m});
    push_op_feedback(m == 1 ? OpFeedbackKind::cut : OpFeedbackKind::copied, paths.size(), 0);
}

std::optional<ClipboardPaste> read_files_from_clipboard() {
    auto record = FILE_CLIPBOARD.read();
    std::optional<ClipboardPaste> own;
    if (record) own = ClipboardPaste{record->paths, record->mode == 1};

    auto system = platform::read_files_from_clipboard();
    if (!system || !*system || (*system)->paths.empty()) return own;
    auto& read = **system;
    if (record && record->paths.size() == read.paths.size()) {
        std::set<fs::path> mine(record->paths.begin(), record->paths.end());
        bool all = true;
        for (const auto& p : read.paths) all = all && mine.contains(p);
        if (all) return ClipboardPaste{std::move(read.paths), record->mode == 1};
    }
    return ClipboardPaste{std::move(read.paths), read.cut};
}

void clear_file_clipboard() { FILE_CLIPBOARD.write(std::nullopt); }

bool is_cut_path(const fs::path& path) {
    return FILE_CLIPBOARD.with_read([&](const std::optional<FileClipboard>& r) {
        if (!r || r->mode != 1) return false;
        for (const auto& p : r->paths)
            if (p == path) return true;
        return false;
    });
}

std::uint8_t file_clipboard_mode() {
    return FILE_CLIPBOARD.with_read([](const std::optional<FileClipboard>& r) -> std::uint8_t { return r ? r->mode : 0; });
}

bool paste_files_from_clipboard(const fs::path& destination, WakeFn wake) {
    auto paste = read_files_from_clipboard();
    if (!paste || paste->paths.empty()) return false;
    bool cut = paste->cut;
    spawn_paste_files(destination, std::move(paste->paths), cut, std::move(wake));
    if (cut) clear_file_clipboard();
    return true;
}

}  // namespace folvin::files
