#pragma once
// The trash folders of the running process. Deleted items are only moved here while the program
// runs; the exit sequence hands them to the system trash.
//
// The main trash folder is "folvin Trash <pid>" in the program's data folder
// ($XDG_DATA_HOME/folvin), which survives a crash, unlike a RAM-backed /tmp. An item on another
// file system goes to a trash folder of the same name on its own file system
// (<mount top>/.folvin-trash-<uid>/folvin Trash <pid>, private to the user), so that deleting it
// stays a rename; when that folder cannot be made the item is copied into the main one.
#include <expected>
#include <filesystem>
#include <system_error>
#include <vector>

namespace folvin::files {

// The main trash folder (not created here). Without a data folder it lies in the temporary folder.
std::filesystem::path trash_dir();

// Creates the main trash folder with its missing parents.
std::expected<std::filesystem::path, std::error_code> ensure_trash_dir();

// The trash folder an item is moved into: the main one, or the one on the item's own file system.
// Creates it. Fails only when the main trash folder cannot be created and no other one fits.
std::expected<std::filesystem::path, std::error_code> trash_dir_for(const std::filesystem::path& item);

// Every trash folder this process created or used, the main one first.
std::vector<std::filesystem::path> trash_dirs_in_use();

}  // namespace folvin::files
