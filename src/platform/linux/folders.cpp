/*
 * Finds the user's folders from the environment, with fallbacks, and creates folders open to their
 * owner alone. An environment value counts when it is absolute; else the lookup falls back,
 * settings to the configuration folder and that to the home folder. From these lookups, none means
 * that no source gave an absolute path; temp_dir ends at /tmp instead.
 */
#include "platform/folders.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace folvin::platform {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> env_path(const char* name) {
    const char* v = std::getenv(name);
    // The XDG rules ignore relative values.
    if (v && *v == '/') return fs::path(v);
    return std::nullopt;
}

}  // namespace

std::optional<fs::path> home_dir() {
    // HOME wins over the user database, so a program run with another HOME follows it.
    if (auto h = env_path("HOME")) return h;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir == '/')
        return fs::path(pw->pw_dir);
    return std::nullopt;
}

std::optional<fs::path> config_home_dir() {
    if (auto c = env_path("XDG_CONFIG_HOME")) return c;
    if (auto h = home_dir()) return *h / ".config";
    return std::nullopt;
}

std::optional<fs::path> settings_dir() {
    if (auto c = config_home_dir()) return *c / "folvin";
    return std::nullopt;
}

std::optional<fs::path> local_data_dir() {
    if (auto d = env_path("XDG_DATA_HOME")) return d;
    if (auto h = home_dir()) return *h / ".local" / "share";
    return std::nullopt;
}

fs::path temp_dir() {
    if (auto t = env_path("TMPDIR")) return *t;
    return fs::path("/tmp");
}

std::optional<fs::path> exe_path() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (ec || p.empty()) return std::nullopt;
    return p;
}

std::uint32_t process_id() { return static_cast<std::uint32_t>(::getpid()); }

std::error_code create_private_folders(const fs::path& folder) {
    if (folder.empty()) return std::make_error_code(std::errc::invalid_argument);
    // stat follows links, so a link to a folder counts as one. A folder already there keeps its
    // mode.
    struct stat st;
    if (::stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? std::error_code{} : std::make_error_code(std::errc::not_a_directory);
    const fs::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder)
        if (auto e = create_private_folders(parent)) return e;
    // mkdir's mode is narrowed by the umask, never widened, so 0700 stays 0700 or less; the owner's
    // bits are put back should a umask have taken them.
    if (::mkdir(folder.c_str(), 0700) != 0) {
        // Another process may have made the folder since the first look: that is success, not an
        // error.
        if (errno == EEXIST && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
        return {errno, std::generic_category()};
    }
    // With a umask of 0300 mkdir leaves 0400, which its owner could not enter.
    if (::stat(folder.c_str(), &st) == 0 && (st.st_mode & 0700) != 0700) ::chmod(folder.c_str(), 0700);
    return {};
}

}  // namespace folvin::platform
