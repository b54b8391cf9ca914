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
// The user's MIME cache of desktop entries, which update-desktop-database writes (Linux:
// mimeinfo.cache beside the menu entry): whether it exists.
bool mime_cache_present();
// Deletes the cache when it lists nothing; true when there is no cache afterwards. A cache that lists
// anything stays.
bool remove_empty_mime_cache();
// Memo: what the operation found, for remove_open_with.
bool add_open_with(const IntegrationTarget& target, std::string& memo);
bool remove_open_with(const IntegrationTarget& target, const std::string& memo);

}  // namespace folvin::platform
