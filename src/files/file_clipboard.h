#pragma once
// Copy, cut and paste of files through the desktop clipboard, plus the in-process record of what
// this program last put there (it knows a cut as a cut, lets views dim cut items, and stands in
// when the desktop clipboard cannot be used).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "files/op_feedback.h"
#include "files/picked_items.h"
#include "settings/settings_values.h"

namespace folvin::files {

struct ClipboardPathHash {
    std::size_t operator()(const std::filesystem::path& p) const noexcept { return std::filesystem::hash_value(p); }
};

// mode: 0 copy, 1 cut.
struct FileClipboard {
    std::vector<std::filesystem::path> paths;
    std::uint8_t mode = 0;
    // A cut's paths once more, for the views that ask of every item they draw whether it is cut
    // (a search through the list cost each item as much as the whole list).
    std::unordered_set<std::filesystem::path, ClipboardPathHash> cut_set;
    // The desktop clipboard took the list too (the record then only mirrors it).
    bool on_desktop = false;
};

inline settings::RwLocked<std::optional<FileClipboard>> FILE_CLIPBOARD;

struct ClipboardPaste {
    std::vector<std::filesystem::path> paths;
    bool cut = false;
    bool operator==(const ClipboardPaste&) const = default;
};

// Puts the paths on the desktop clipboard and in the record, and reports them (copied or cut).
// An empty list does nothing at all.
void write_files_to_clipboard(const std::vector<std::filesystem::path>& paths, std::uint8_t mode);
// The same for items a person picked: each is looked for first (files/picked_items.h), and one whose
// path another item holds now is left off the clipboard and reported as failed.
void write_picked_to_clipboard(std::span<const PickedItem> items, std::uint8_t mode);

// The desktop clipboard's file list; the record when the clipboard cannot be read or holds no
// file list. The program's own cut wins over the clipboard's word when the lists are the same set.
// A cut the desktop clipboard took from this program is over once another program holds the
// clipboard without a file list (it emptied the clipboard after pasting the cut) or with other
// files: the record is dropped then. A file list there that cannot be used (an entry that is no local
// file: another host, an escaped separator or NUL) gives none, never the record, and sets `unusable`
// when given.
std::optional<ClipboardPaste> read_files_from_clipboard(bool* unusable = nullptr);

// From now on, each time another program takes the desktop clipboard (from this one, or from
// another, or anew to offer something else), a background read asks what it holds there. A cut of
// ours that is no longer there (pasted elsewhere, or other files put there) leaves the record at
// once, so that the views stop dimming its items; the same cut handed back there (a paste that moved
// nothing) comes back to the record while nothing else was put there, and its items look cut again.
// Either way `wake` is called.
void follow_clipboard_taken(WakeFn wake);

// Whether a cut left the record or came back to it since the last call, by follow_clipboard_taken.
bool take_cut_changed();

// Empties the record (the desktop clipboard stays as it is).
void clear_file_clipboard();

// True when the record is a cut that holds the path.
bool is_cut_path(const std::filesystem::path& path);

// The record's mode; 0 without a record.
std::uint8_t file_clipboard_mode();

// The paste of every route (Ctrl+V, the context menu): reads the clipboard and starts "file-paste"
// into `destination` (an existing folder). A cut is pasted once: before the paste runs the record is
// cleared and this program takes the desktop clipboard with nothing to offer, whoever made the cut;
// a paste that moved nothing (refused, or every item failed) puts the cut back where nothing else
// has been put since. Into a tag listing nothing is pasted and a feedback record says why. False
// when there was nothing to paste; a file list on the clipboard that cannot be used (another host,
// an escaped separator) is nothing to paste, and a feedback record says that it could not be used.
bool paste_files_from_clipboard(const std::filesystem::path& destination, WakeFn wake);

}  // namespace folvin::files
