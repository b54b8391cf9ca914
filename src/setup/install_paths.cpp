#include "setup/install_paths.h"

#include <cerrno>
#include <unistd.h>

#include "platform/folders.h"

namespace folvin::setup {

namespace fs = std::filesystem;

std::optional<fs::path> exe_dir() {
    auto exe = platform::exe_path();
    if (!exe || !exe->has_parent_path()) return std::nullopt;
    return exe->parent_path();
}

namespace {

std::optional<fs::path> per_user_install_dir() {
    auto data = platform::local_data_dir();
    if (!data) return std::nullopt;
    return *data / "folvin";
}

}  // namespace

fs::path default_install_dir() {
    if (auto d = per_user_install_dir()) return *d;
    if (auto e = exe_dir()) return *e;
    return fs::path("folvin");
}

fs::path installed_executable(const fs::path& install_dir) { return install_dir / "folvin"; }

bool is_installation_dir(const fs::path& folder) {
    auto install = per_user_install_dir();
    if (!install) return false;
    std::error_code ec;
    // Both must be real folders (not links to one) and the same one.
    if (fs::is_symlink(folder, ec) || !fs::is_directory(fs::symlink_status(folder, ec))) return false;
    bool same = fs::equivalent(folder, *install, ec);
    return !ec && same;
}

bool remove_installation(const fs::path&) { return false; }

bool remove_program_files(const fs::path& install_dir) {
    if (!is_installation_dir(install_dir)) return false;
    fs::path exe = installed_executable(install_dir);
    std::error_code ec;
    auto st = fs::symlink_status(exe, ec);
    if (!ec && fs::exists(st) && !fs::is_directory(st)) {
        if (::unlink(exe.c_str()) != 0) return false;
    }
    // rmdir removes the folder only when it is empty.
    return ::rmdir(install_dir.c_str()) == 0 || errno == ENOENT;
}

}  // namespace folvin::setup
