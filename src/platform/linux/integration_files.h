#pragma once
// The file work the Linux integrations share: desktop entry texts (escaping, Exec quoting, the key that
// marks an entry as the program's own), the rewriting of mimeapps.list, and writing small files without
// ever replacing one the program did not write.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/integration.h"

namespace folvin::platform {

// ---- Desktop entries ----

// A value of type string: "\" as "\\", line feed, tab and carriage return as "\n", "\t", "\r", and a
// leading space as "\s".
std::string desktop_string_value(std::string_view text);
// The inverse of desktop_string_value (an unknown escape keeps its character).
std::string desktop_string_unescape(std::string_view value);
// One argument of an Exec line, before the string escaping: in double quotes, with '"', '`', '$' and
// '\' escaped by a backslash, and '%' doubled (the field-code escape).
std::string desktop_exec_argument(std::string_view argument);

// The key whose value names the install folder an entry was written for.
inline constexpr std::string_view kInstallFolderKey = "X-Folvin-Install-Folder";
inline constexpr std::string_view kFolderMimeType = "inode/directory";

// The program's desktop entry for an installation (with or without the folder type in MimeType).
std::string desktop_entry_text(const IntegrationTarget& target, bool open_with);
// The value of a key in the [Desktop Entry] group, unescaped; none when absent.
std::optional<std::string> desktop_entry_value(std::string_view text, std::string_view key);
// Whether the entry was written by the program (for any installation), and for this installation.
bool entry_written_by_us(std::string_view text);
bool entry_is_ours(std::string_view text, const IntegrationTarget& target);
// Whether the entry's MimeType lists the folder type.
bool entry_lists_folder_type(std::string_view text);

// $XDG_DATA_HOME/applications, where the program's desktop entries go; none when it is not known.
std::optional<std::filesystem::path> applications_dir();
// Writes an entry of the program's at `path`: replaces one the program wrote (for any installation),
// creates it when the name is free, and refuses any other file.
bool put_own_entry(const std::filesystem::path& path, std::string_view text, unsigned mode);

// ---- mimeapps.list ----

struct MimeappsEdit {
    std::string text;  // the whole new file
    std::string memo;  // what was there before, for restore_default_app
};
// Makes `desktop_id` the first default of `mime` in [Default Applications] (the group and the file
// text may be empty). Every other line is kept byte for byte.
MimeappsEdit set_default_app(std::string_view text, std::string_view mime, std::string_view desktop_id);
// The default applications of `mime` (the last line for it in [Default Applications]).
std::optional<std::string> default_apps(std::string_view text, std::string_view mime);
// Undoes set_default_app: while `desktop_id` is still the first default and the rest of the line is
// what the memo's saved line holds, that line comes back; otherwise only `desktop_id` is taken out of
// the line, every other entry staying as it is, and a line left empty goes (with a group the edit
// created, when that is empty again). A text whose line does not name `desktop_id` comes back
// unchanged.
std::string restore_default_app(std::string_view text, std::string_view mime, std::string_view desktop_id,
                                std::string_view memo);

// ---- Files ----

// The whole file; none when it cannot be read (a missing file is none too).
std::optional<std::string> read_text_file(const std::filesystem::path& path);
// Writes a new file: fails (EEXIST) when anything, a dangling link included, already has the name.
std::expected<void, int> create_new_file(const std::filesystem::path& path, std::string_view text, unsigned mode);
// Replaces an existing file's contents atomically (a temporary file beside it, then a rename), keeping
// its permission bits. A link is followed, so the file it points at is rewritten and the link stays.
std::expected<void, int> replace_file(const std::filesystem::path& path, std::string_view text);
// The temporary name replace_file gives the new contents of `path` in process `pid`:
// ".<name>.folvin-<pid>.tmp" beside it.
std::filesystem::path replacement_path(const std::filesystem::path& path, long pid);
// Deletes what a replace_file of `path` cut short left beside it (or beside the file a link at `path`
// points at): its temporary names of processes that no longer run. False when one could not be deleted.
bool remove_interrupted_replacements(const std::filesystem::path& path);
// Deletes a file (never a folder); true when it is gone.
bool delete_file(const std::filesystem::path& path);

}  // namespace folvin::platform
