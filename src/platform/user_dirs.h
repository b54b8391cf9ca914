#pragma once
// The user's well-known folders (Desktop, Documents, Downloads, Pictures, Music, Videos) as the
// desktop names them. Linux: $XDG_CONFIG_HOME/user-dirs.dirs as xdg-user-dirs writes it, so the
// folders may carry localised names.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace folvin::platform {

enum class UserDir : std::uint8_t { desktop = 0, documents = 1, downloads = 2, pictures = 3, music = 4, videos = 5 };
inline constexpr std::size_t USER_DIR_COUNT = 6;

// The configured folder of each kind; none where the file does not set one (or sets the home
// folder itself, which the desktop reads as "no such folder").
using UserDirs = std::array<std::optional<std::filesystem::path>, USER_DIR_COUNT>;

// The folders a user-dirs.dirs text sets: lines XDG_<NAME>_DIR="$HOME/…" or "/…", with
// backslash escapes; comments, other keys and relative values are ignored.
UserDirs parse_user_dirs(std::string_view text, const std::filesystem::path& home);

// The folders of the running user (read from the file each call; empty without a home folder).
UserDirs user_dirs();

// The icon-theme name of a folder the desktop knows: "user-home" for the home folder, and for the
// user folders (where user-dirs.dirs puts them, else at their usual names in the home folder)
// "user-desktop", "folder-documents", "folder-download", "folder-pictures", "folder-music" and
// "folder-videos"; none for any other folder.
std::optional<std::string_view> special_folder_icon_name(const std::filesystem::path& folder);

}  // namespace folvin::platform
