#pragma once
// Where the program is installed, and its removal.
#include <filesystem>
#include <optional>

namespace folvin::setup {

// The folder of the running executable; none when it cannot be determined.
std::optional<std::filesystem::path> exe_dir();

// The per-user installation folder: "folvin" under the local data folder ($XDG_DATA_HOME, default
// ~/.local/share) when that is known; otherwise the executable's folder; otherwise the relative "folvin".
std::filesystem::path default_install_dir();

// The executable inside an installation folder.
std::filesystem::path installed_executable(const std::filesystem::path& install_dir);

// True when the folder is the per-user installation folder (the same folder, links resolved).
// Only such a folder is ever emptied or removed by the uninstall.
bool is_installation_dir(const std::filesystem::path& folder);

// Removes the program's system integrations of that installation (menu entry, shortcut, PATH link,
// folder handler, version file). True when any step failed. Nothing is installed by this build yet,
// so there is nothing of ours to remove: false.
bool remove_installation(const std::filesystem::path& install_dir);

// The end of an uninstall: deletes the installed executable (the running program may be it; Linux lets a
// running executable be unlinked) and then the folder when it is empty. Does nothing unless the folder
// is the installation folder. Symlinks are removed, never followed. True when both are gone.
bool remove_program_files(const std::filesystem::path& install_dir);

}  // namespace folvin::setup
