#pragma once
// Making a new folder under the first free name of a series ("untitled folder", "untitled folder 2", …).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace folvin::files {

// The highest number of the series: base, then base + " 2" … base + " 9998".
inline constexpr std::uint32_t kNewFolderLastNumber = 9998;

// The k-th name of the series: k = 1 the base itself, k >= 2 the base, a space and k.
std::string new_folder_name(std::string_view base, std::uint32_t k);

// Creates one folder (not its parents) in `folder` under the first name of the series that is free:
// each candidate is created with mkdir, and only a refusal because the name exists moves on to the
// next (no check before the create, so nothing can take the name in between). Any other refusal ends
// the series with that error; file_exists when every name is taken. On success the creation is
// recorded for undo (which removes the folder while it is still empty).
std::expected<std::filesystem::path, std::error_code> create_new_folder(const std::filesystem::path& folder,
                                                                         std::string_view base);

}  // namespace folvin::files
