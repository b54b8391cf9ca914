#pragma once
// Where the program keeps its files, and a few facts about the running process.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

namespace folvin::platform {

// The per-user settings folder of the program (Linux: $XDG_CONFIG_HOME/folvin, default ~/.config/folvin).
// Absent when neither the variable nor a home folder is known. The folder is not created here.
std::optional<std::filesystem::path> settings_dir();

// The per-user configuration folder ($XDG_CONFIG_HOME, default ~/.config), without "folvin".
std::optional<std::filesystem::path> config_home_dir();

// The per-user local data folder (Linux: $XDG_DATA_HOME, default ~/.local/share), without "folvin".
std::optional<std::filesystem::path> local_data_dir();

// The user's home folder ($HOME, else the password database).
std::optional<std::filesystem::path> home_dir();

// The folder for temporary files ($TMPDIR, else /tmp).
std::filesystem::path temp_dir();

// The running executable, and the folder that holds it.
std::optional<std::filesystem::path> exe_path();

std::uint32_t process_id();

// Creates a folder and every missing folder above it, each private to the user (0700 whatever the
// umask), as the base-directory rules ask of the folders a program makes for itself. Folders that
// exist keep their modes. An error when a level cannot be made or is not a folder.
std::error_code create_private_folders(const std::filesystem::path& folder);

}  // namespace folvin::platform
