#pragma once
// The desktop's trash (Linux: the freedesktop Trash through GIO), which records each item's
// original location so that the file manager can restore it.
#include <expected>
#include <filesystem>
#include <string>

namespace folvin::platform {

// Moves one item to the system trash. Fails (as a value) with the system's message.
std::expected<void, std::string> move_to_system_trash(const std::filesystem::path& path);

}  // namespace folvin::platform
