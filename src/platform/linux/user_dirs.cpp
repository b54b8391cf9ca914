/*
 * Reads the user's XDG folders from user-dirs.dirs and matches a folder to a themed icon name.
 * user_dirs locates the file and passes its text to parse_user_dirs, which skips lines it cannot
 * use. special_folder_icon_name compares a path with home and then with those folders. The tables
 * of keys, usual names and icons share one index, the folder kind, so their orders must agree.
 */
#include "platform/user_dirs.h"
#include "base/utf8.h"
#include "platform/linux/small_texts.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/folders.h"

namespace folvin::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, USER_DIR_COUNT> kKeys = {
    "XDG_DESKTOP_DIR", "XDG_DOCUMENTS_DIR", "XDG_DOWNLOAD_DIR", "XDG_PICTURES_DIR", "XDG_MUSIC_DIR", "XDG_VIDEOS_DIR"};

std::string_view trim(std::string_view s) { return base::trim_text(s, base::is_ascii_space); }

// The quoted value with its escapes undone; none when it is not one double-quoted string.
std::optional<std::string> unquote(std::string_view v) {
    if (v.size() < 2 || v.front() != '"') return std::nullopt;
    std::string out;
    for (std::size_t i = 1; i < v.size(); ++i) {
        const char c = v[i];
        if (c == '\\') {
            // The character after a backslash is taken as it is, so "a\"b" gives a"b and the inner
            // quote does not end the value. A backslash with nothing after it leaves the string
            // unclosed.
            if (++i >= v.size()) return std::nullopt;
            out.push_back(v[i]);
        } else if (c == '"') {
            // Only white space may follow the closing quote.
            if (!trim(v.substr(i + 1)).empty()) return std::nullopt;
            return out;
        } else {
            out.push_back(c);
        }
    }
    return std::nullopt;
}

}  // namespace

UserDirs parse_user_dirs(std::string_view text, const fs::path& home) {
    UserDirs dirs;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = trim(text.substr(0, nl));
        // The rest is advanced before any `continue`, so a skipped line cannot stall the loop. A
        // last line without a newline is still parsed.
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (line.empty() || line.front() == '#') continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = trim(line.substr(0, eq));
        std::size_t kind = USER_DIR_COUNT;
        for (std::size_t k = 0; k < USER_DIR_COUNT; ++k)
            if (key == kKeys[k]) kind = k;
        if (kind == USER_DIR_COUNT) continue;
        const auto value = unquote(trim(line.substr(eq + 1)));
        if (!value) continue;
        fs::path p;
        if (value->starts_with("$HOME")) {
            const std::string_view rest = std::string_view(*value).substr(5);
            if (!rest.empty() && rest.front() != '/') continue;  // "$HOMEX" is no path below home
            // For "$HOME/Music" the rest is "/Music". Its leading slash must go, since joining an
            // absolute path would discard home.
            p = home / fs::path(std::string(rest)).relative_path();
        } else if (value->starts_with('/')) {
            p = fs::path(*value);
        } else {
            continue;
        }
        // A folder equal to home means the desktop turned this kind off.
        if (p.lexically_normal().native() == home.lexically_normal().native() ||
            p.lexically_normal() == (home / "").lexically_normal())
            continue;
        // A later usable line for the same kind replaces an earlier one.
        dirs[kind] = p;
    }
    return dirs;
}

UserDirs user_dirs() {
    const auto home = home_dir();
    if (!home) return {};
    fs::path file;
    // A relative or empty value is ignored in favour of ~/.config.
    if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && *c == '/')
        file = fs::path(c) / "user-dirs.dirs";
    else
        file = *home / ".config" / "user-dirs.dirs";
    const auto text = read_whole_file(file);
    if (!text) return {};
    return parse_user_dirs(*text, *home);
}

std::optional<std::string_view> special_folder_icon_name(const fs::path& folder) {
    const auto home = home_dir();
    if (!home || home->empty() || folder.empty()) return std::nullopt;
    // Compared as written, without the trailing separator; links are not followed.
    auto plain = [](const fs::path& p) {
        // "/home/u/Music/" and "/home/u/x/../Music" both become "/home/u/Music", while "/" keeps
        // its only slash.
        std::string t = p.lexically_normal().native();
        while (t.size() > 1 && t.back() == '/') t.pop_back();
        return t;
    };
    const std::string wanted = plain(folder);
    if (wanted == plain(*home)) return "user-home";
    constexpr std::array<std::string_view, USER_DIR_COUNT> kUsualNames = {"Desktop", "Documents", "Downloads",
                                                                         "Pictures", "Music",     "Videos"};
    constexpr std::array<std::string_view, USER_DIR_COUNT> kIcons = {
        "user-desktop", "folder-documents", "folder-download", "folder-pictures", "folder-music", "folder-videos"};
    const UserDirs dirs = user_dirs();
    for (std::size_t k = 0; k < USER_DIR_COUNT; ++k) {
        // A kind with no entry falls back to its usual name under home, so icons work without a
        // config file.
        const fs::path place = dirs[k] ? *dirs[k] : *home / std::string(kUsualNames[k]);
        if (wanted == plain(place)) return kIcons[k];
    }
    return std::nullopt;
}

}  // namespace folvin::platform
