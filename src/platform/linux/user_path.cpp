/*
 * Decides whether the program can be started by name, and arranges it with a symbolic link in
 * ~/.local/bin. The program counts as reachable when its folder is listed in PATH or when that
 * link points at its executable. Adding creates the link only if neither holds, and removing
 * deletes only a link that points at the executable. PATH itself is read but never changed.
 */
#include "platform/user_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "base/utf8.h"
#include "platform/folders.h"
#include "platform/linux/integration_files.h"

namespace folvin::platform {

namespace fs = std::filesystem;

// " /opt/x// " becomes "/opt/x", and "/" stays as it is.
std::string normalized_path_key(std::string_view entry) {
    std::string_view t = base::trim_text(entry, base::is_unicode_space);
    while (t.size() > 1 && t.back() == '/') t.remove_suffix(1);
    return std::string(t);
}

bool path_text_contains(std::string_view path_text, std::string_view folder) {
    const std::string key = normalized_path_key(folder);
    if (key.empty()) return false;
    while (true) {
        const std::size_t colon = path_text.find(':');
        const std::string_view entry = path_text.substr(0, colon);
        if (!base::trim_text(entry, base::is_unicode_space).empty() && normalized_path_key(entry) == key) return true;
        // The last entry has no colon after it, so it is compared before the loop ends.
        if (colon == std::string_view::npos) return false;
        path_text.remove_prefix(colon + 1);
    }
}

namespace {

std::optional<fs::path> link_path() {
    const auto home = home_dir();
    if (!home) return std::nullopt;
    return *home / ".local" / "bin" / "folvin";
}

bool folder_on_path(const IntegrationTarget& target) {
    const char* path = std::getenv("PATH");
    return path && path_text_contains(path, target.folder.native());
}

bool link_is_ours(const fs::path& link, const IntegrationTarget& target) {
    std::error_code ec;
    const fs::path to = fs::read_symlink(link, ec);
    // Compares the target as stored in the link. A missing file or one that is not a link gives an
    // error, so it counts as not ours.
    return !ec && to == target.executable;
}

}  // namespace

bool path_contains_dir(const IntegrationTarget& target) {
    if (target.folder.empty()) return false;
    if (folder_on_path(target)) return true;
    const auto link = link_path();
    return link && link_is_ours(*link, target);
}

bool add_to_path(const IntegrationTarget& target) {
    if (target.folder.empty()) return false;
    if (folder_on_path(target)) return true;
    const auto link = link_path();
    // A relative link target would be resolved from the link's own folder.
    if (!link || integration_path_problem(target.executable) == IntegrationPathProblem::relative) return false;
    if (link_is_ours(*link, target)) return true;
    std::error_code ec;
    // An error here is not reported, because symlink() then fails and gives the result.
    fs::create_directories(link->parent_path(), ec);
    // symlink() never replaces: a file of that name that is not ours stays, and this fails.
    return ::symlink(target.executable.c_str(), link->c_str()) == 0;
}

bool remove_from_path(const IntegrationTarget& target) {
    const auto link = link_path();
    // With no link of ours there is nothing to undo, which counts as success.
    if (!link || !link_is_ours(*link, target)) return true;
    return delete_file(*link);
}

}  // namespace folvin::platform
