#pragma once
// The program's entry in the desktop's application menu (Linux: folvin.desktop in
// $XDG_DATA_HOME/applications). Written at installation, removed at uninstallation; the "Open with"
// integration (open_with.h) adds its folder type to the same entry.
#include <filesystem>
#include <optional>

#include "platform/integration.h"

namespace folvin::platform {

// The entry exists and was written for this installation.
bool menu_entry_present(const IntegrationTarget& target);
// Writes the entry, keeping the "Open with" state of an entry of ours that is already there. False
// when the folder cannot be written into it or a file of the same name that is not ours is there.
bool write_menu_entry(const IntegrationTarget& target);
// Deletes the entry when it is ours for this installation, and what a rewrite of it cut short left
// beside it; true when it is gone or was never ours.
bool remove_menu_entry(const IntegrationTarget& target);
// The install folder the entry there was written for; none when there is no entry of ours.
std::optional<std::filesystem::path> menu_entry_folder();

}  // namespace folvin::platform
