#pragma once
// Showing a folder in the desktop's file manager (Linux: the default application of inode/directory,
// passing over this program's own desktop entry, which may have been made the folder handler).
#include <expected>
#include <optional>
#include <filesystem>
#include <string>

#include "platform/service_error.h"

namespace folvin::platform {

// The desktop entry id of the file manager that would be used; none when there is no other
// application for folders.
std::optional<std::string> file_manager_app_id();

// Opens the folder there; `unavailable` when no file manager other than this program is registered.
std::expected<void, ServiceError> open_in_file_manager(const std::filesystem::path& folder);

}  // namespace folvin::platform
