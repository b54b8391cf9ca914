#pragma once
// Making the installed program the user's default application for folders (Linux: inode/directory in
// the [Default Applications] group of $XDG_CONFIG_HOME/mimeapps.list names folvin.desktop). Every other
// line of the file is kept as it is; switching off puts back the default that was there before.
#include <string>

#include "platform/integration.h"

namespace folvin::platform {

bool folder_handler_active(const IntegrationTarget& target);
// Memo: the default found before, for restore_folder_handler.
bool set_folder_handler(const IntegrationTarget& target, std::string& memo);
// Puts back what the memo holds when the program is still the default; a default the user chose since
// is left alone. Without a memo the program's default is removed, leaving the desktop's own choice.
bool restore_folder_handler(const IntegrationTarget& target, const std::string& memo);

}  // namespace folvin::platform
