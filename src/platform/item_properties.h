#pragma once
// The desktop's properties dialog of a file or folder (Linux: a file manager's
// org.freedesktop.FileManager1.ShowItemProperties on the session bus).
#include <expected>
#include <filesystem>

#include "platform/service_error.h"

namespace folvin::platform {

// Shows the item's properties in the file manager that offers them; `unavailable` when no such
// service is on the session bus (or there is no bus).
std::expected<void, ServiceError> show_item_properties(const std::filesystem::path& path);

}  // namespace folvin::platform
