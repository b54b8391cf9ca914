#pragma once
// A shortcut to the installed program on the user's desktop (Linux: folvin.desktop in the XDG desktop
// folder, executable and marked trusted, as desktops that run launchers from the desktop expect).
#include <filesystem>
#include <optional>

#include "platform/integration.h"

namespace folvin::platform {

// The user's desktop folder when it exists (xdg-user-dirs' setting, else ~/Desktop); it is never created.
std::optional<std::filesystem::path> desktop_folder();

bool desktop_shortcut_present(const IntegrationTarget& target);
// False without a desktop folder, or when a file of that name that is not ours is there.
bool create_desktop_shortcut(const IntegrationTarget& target);
// True when the shortcut is gone, was never ours, or there is no desktop folder to hold one. What a
// rewrite of it cut short left beside it goes too.
bool remove_desktop_shortcut(const IntegrationTarget& target);

}  // namespace folvin::platform
