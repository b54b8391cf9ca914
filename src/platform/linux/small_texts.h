#pragma once
// Small texts the Linux side reads: whole configuration files (mount table, theme indexes,
// user-dirs.dirs, GTK settings) and values of the X resource database string.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace folvin::platform {

// The whole file as bytes; none when it cannot be opened.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// The value of resource `name` in an X resource database string ("name:\tvalue" lines; white space
// around the name is ignored), untrimmed; none when no line names it.
std::optional<std::string_view> x_resource_value(std::string_view resources, std::string_view name);

}  // namespace folvin::platform
