#pragma once
// Offering the installed program in the desktop's "Open with" lists of folders (Linux: the menu entry's
// MimeType lists inode/directory, then update-desktop-database refreshes the user's MIME cache when it
// is installed).
#include <string>

#include "platform/integration.h"

namespace folvin::platform {

// What the install page calls this integration here.
IntegrationName open_with_name();

bool open_with_present(const IntegrationTarget& target);
// Memo: what the operation found, for remove_open_with.
bool add_open_with(const IntegrationTarget& target, std::string& memo);
bool remove_open_with(const IntegrationTarget& target, const std::string& memo);

}  // namespace folvin::platform
