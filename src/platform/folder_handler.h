#pragma once
// Making the installed program the user's default application for folders (Linux: inode/directory in
// the [Default Applications] group of $XDG_CONFIG_HOME/mimeapps.list names first a hidden desktop entry
// of the installation's own, folvin-<digest of its folder>.desktop, so that installations in different
// folders never undo each other's default). Every other line of the file is kept as it is; switching
// off puts back the default that was there before, or takes only the installation's entry out of it.
#include <string>

#include "platform/integration.h"

namespace folvin::platform {

// What the install page calls this integration here.
IntegrationName folder_handler_name();

bool folder_handler_active(const IntegrationTarget& target);
// Memo: the default found before, for restore_folder_handler.
bool set_folder_handler(const IntegrationTarget& target, std::string& memo);
// Puts back the line the memo holds while this installation is still the default and the rest of the
// line is unchanged; otherwise takes only this installation's entry out of the line, so a default the
// user chose since, and every other entry, stays. Also takes away the entry the default named, and
// what rewrites of the two files cut short left beside them.
bool restore_folder_handler(const IntegrationTarget& target, const std::string& memo);

}  // namespace folvin::platform
