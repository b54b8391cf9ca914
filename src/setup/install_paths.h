#pragma once
// Where the program is installed, and the files of an installation.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace folvin::setup {

// The folder of the running executable; none when it cannot be determined.
std::optional<std::filesystem::path> exe_dir();

// The per-user installation folder: "folvin" under the local data folder ($XDG_DATA_HOME, default
// ~/.local/share) when that is known; otherwise the executable's folder; otherwise the relative "folvin".
std::filesystem::path default_install_dir();

// The executable inside an installation folder.
std::filesystem::path installed_executable(const std::filesystem::path& install_dir);

// The folder a typed folder text names: white space trimmed, a leading "~" for the home folder, a
// relative path taken from the working folder, "." and ".." folded. None for an empty text.
std::optional<std::filesystem::path> resolve_install_folder(std::string_view text);

// The names of the files an installation writes into its folder; nothing else there is ever deleted.
inline constexpr std::string_view kInstalledExecutableName = "folvin";
inline constexpr std::string_view kVersionFileName = "version.txt";
inline constexpr std::string_view kInstallRecordName = "install-record.json";
bool is_installation_file_name(std::string_view name);
// The name the program is copied under before it is renamed into place.
inline constexpr std::string_view kCopyTemporaryName = ".folvin.install.tmp";

// A small file of an installation as bytes; none when it cannot be read or is longer than `cap`.
std::optional<std::string> read_small_file(const std::filesystem::path& path, std::size_t cap = 1 << 20);

}  // namespace folvin::setup
