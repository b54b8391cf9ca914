/*
 * Settles which folder an installation uses and reads small files whole. Folder text becomes an
 * absolute, normalised path, while the default falls back from the user's data folder to the
 * program's own.
 */
#include "setup/install_paths.h"

#include <fstream>

#include "base/utf8.h"
#include "platform/folders.h"

namespace folvin::setup {

namespace fs = std::filesystem;

std::optional<fs::path> exe_dir() {
    auto exe = platform::exe_path();
    if (!exe || !exe->has_parent_path()) return std::nullopt;
    return exe->parent_path();
}

fs::path default_install_dir() {
    if (auto data = platform::local_data_dir()) return *data / "folvin";
    if (auto e = exe_dir()) return *e;
    return fs::path("folvin");
}

fs::path installed_executable(const fs::path& install_dir) {
    return install_dir / std::string(kInstalledExecutableName);
}

std::optional<fs::path> resolve_install_folder(std::string_view text) {
    const std::string_view t = base::trim_text(text, base::is_unicode_space);
    if (t.empty()) return std::nullopt;
    fs::path p;
    if (t == "~" || t.starts_with("~/")) {
        const auto home = platform::home_dir();
        if (!home) return std::nullopt;
        // For "~/apps", substr leaves "/apps"; relative_path drops the root, because joining an
        // absolute path would replace the home folder.
        p = *home / fs::path(std::string(t.substr(1))).relative_path();
    } else {
        p = fs::path(std::string(t));
    }
    std::error_code ec;
    if (p.is_relative()) p = fs::absolute(p, ec);
    if (ec) return std::nullopt;
    // Works on the text alone: "/a/../b" becomes "/b" without following symbolic links, and the
    // folder need not exist.
    p = p.lexically_normal();
    // "/a/b/" and "/a/b" are one folder.
    if (p.has_relative_path() && !p.has_filename()) p = p.parent_path();
    return p;
}

bool is_installation_file_name(std::string_view name) {
    return name == kInstalledExecutableName || name == kVersionFileName || name == kInstallRecordName;
}

std::optional<std::string> read_small_file(const fs::path& path, std::size_t cap) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string out;
    char buf[8192];
    // The last, short read fails yet still delivers bytes, so the gcount test keeps the tail.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        out.append(buf, static_cast<std::size_t>(in.gcount()));
        // Exactly cap bytes pass; a longer file gives none, not a cut text.
        if (out.size() > cap) return std::nullopt;
    }
    if (in.bad()) return std::nullopt;
    return out;
}

}  // namespace folvin::setup
