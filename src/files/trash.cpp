#include "files/trash.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "files/tags.h"
#include "platform/folders.h"

namespace folvin::files {

namespace fs = std::filesystem;

namespace {

std::string trash_name() { return "folvin Trash " + std::to_string(platform::process_id()); }

struct TrashRegistry {
    std::mutex mutex;
    std::vector<fs::path> dirs;                   // in order of first use
    std::map<dev_t, fs::path> by_device;          // file system -> its trash folder
};

TrashRegistry& registry() {
    static TrashRegistry r;
    return r;
}

void remember(const fs::path& dir) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    for (const auto& d : r.dirs)
        if (d == dir) return;
    r.dirs.push_back(dir);
}

std::error_code errno_code() { return {errno, std::generic_category()}; }

// A private folder: made with 0700 or already there as a real folder owned by us and not
// writable by others.
std::error_code ensure_private_dir(const fs::path& p) {
    if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return errno_code();
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) return errno_code();
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 022) != 0)
        return std::make_error_code(std::errc::permission_denied);
    return {};
}

// The highest folder above `item` (or the item itself) on the same file system.
std::optional<fs::path> mount_top(const fs::path& item, dev_t dev) {
    fs::path p = item;
    while (true) {
        fs::path parent = p.parent_path();
        if (parent.empty() || parent == p) return p;
        struct stat st;
        if (::stat(parent.c_str(), &st) != 0) return std::nullopt;
        if (st.st_dev != dev) return p;
        p = parent;
    }
}

}  // namespace

fs::path trash_dir() {
    if (auto data = platform::local_data_dir()) return *data / "folvin" / trash_name();
    return platform::temp_dir() / trash_name();
}

std::expected<fs::path, std::error_code> ensure_trash_dir() {
    fs::path dir = trash_dir();
    std::error_code ec;
    fs::create_directories(dir.parent_path(), ec);
    if (ec) return std::unexpected(ec);
    if (auto e = ensure_private_dir(dir)) return std::unexpected(e);
    remember(dir);
    return dir;
}

std::expected<fs::path, std::error_code> trash_dir_for(const fs::path& item) {
    auto main = ensure_trash_dir();
    struct stat item_st;
    if (!item.is_absolute() || ::lstat(item.c_str(), &item_st) != 0) return main;
    if (main) {
        struct stat main_st;
        if (::stat(main->c_str(), &main_st) == 0 && main_st.st_dev == item_st.st_dev) return main;
    }
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        if (auto it = r.by_device.find(item_st.st_dev); it != r.by_device.end()) {
            if (!path_starts_with(it->second, item)) return it->second;
            return main;
        }
    }
    auto top = mount_top(item, item_st.st_dev);
    // A mount point itself cannot be renamed; neither can a folder that would hold its own trash.
    if (!top || *top == item) return main;
    fs::path outer = *top / (".folvin-trash-" + std::to_string(::getuid()));
    fs::path dir = outer / trash_name();
    if (ensure_private_dir(outer) || ensure_private_dir(dir)) return main;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        r.by_device.emplace(item_st.st_dev, dir);
    }
    remember(dir);
    return dir;
}

std::vector<fs::path> trash_dirs_in_use() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<fs::path> out;
    fs::path main = trash_dir();
    out.push_back(main);
    for (const auto& d : r.dirs)
        if (d != main) out.push_back(d);
    return out;
}

}  // namespace folvin::files
