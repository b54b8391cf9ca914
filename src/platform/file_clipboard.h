#pragma once
// The desktop's clipboard as a carrier of file lists, so that copy, cut and paste work together
// with the system's file manager.
//
// Linux: the X11 CLIPBOARD selection. The program owns it from its own connection and a thread
// that answers other programs with x-special/gnome-copied-files ("copy"/"cut" and file URIs),
// text/uri-list and UTF8_STRING, until another program takes the clipboard; after a pasted cut it
// holds the clipboard with nothing to offer. Reading takes the same three, in that order, with
// local file URIs only (text that does not begin with a file URI is no file list; one that does is a
// list to use whole or not at all).
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_uri.h"

namespace folvin::platform {

// Puts the paths on the clipboard as a copy or a cut. Fails (as a value) without a display or
// when the clipboard could not be taken.
std::expected<void, std::string> put_files_on_clipboard(const std::vector<std::filesystem::path>& paths, bool cut);

// The longest a read keeps its caller (the UI thread) waiting on another program: about as long
// as a program waits for a busy clipboard before it gives up (ten tries 5 ms apart).
inline constexpr std::chrono::milliseconds CLIPBOARD_READ_LIMIT{50};
// The longest a put waits for the clipboard's owner thread to have taken the clipboard; a read off
// the window's thread waits as long for a slow owner.
inline constexpr std::chrono::milliseconds CLIPBOARD_WAIT_LIMIT{2000};

// The file list the clipboard holds, none when it holds no file list. Fails (as a value) without
// a display, and when the owner has not given its whole answer within `timeout` (the one limit for
// the whole read): what it holds is then unknown. While this process owns the clipboard its own
// list (or, after a pasted cut, none) is given back at once, without a round trip through the server.
std::expected<std::optional<CopiedFiles>, std::string> read_files_from_clipboard(
    std::chrono::milliseconds timeout = CLIPBOARD_READ_LIMIT);

// Whether this process owns the clipboard right now.
bool owns_file_clipboard();

// Called (on the clipboard's own thread, which it must not keep) each time another program takes
// the clipboard, from this process or from another one, or takes it again to offer something new
// (a cut it hands back), once this process has put something on the clipboard. Without the X
// server's owner notices (XFixes), only when another program takes it from this process. One at a
// time: a later call replaces the earlier.
void on_file_clipboard_taken(std::function<void()> taken);

// A cut is pasted once. Before its paste runs, the pasting process takes the clipboard itself with
// nothing to offer, whoever made the cut (the desktop's file managers empty the clipboard after
// pasting a cut), so that nobody, this program included, moves the files a second time. Fails (as a
// value) without a display or when the clipboard could not be taken.
std::expected<void, std::string> empty_clipboard_for_pasted_cut(const std::vector<std::filesystem::path>& paths);

// A paste of a cut that moved nothing (refused, or every item failed) hands the cut back: while this
// process still holds the clipboard it emptied for exactly `paths`, it offers them again as a cut, and
// takes the clipboard anew so that other programs following its owners hear of it.
// Whether it did (not when another program has taken the clipboard since, or anything was put there).
bool restore_unpasted_cut(const std::vector<std::filesystem::path>& paths);

}  // namespace folvin::platform
