#include "files/trash.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <optional>
#include <signal.h>
#include <sys/file.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "files/tags.h"
#include "platform/folders.h"

namespace folvin::files {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTrashPrefix = "folvin Trash ";
constexpr std::string_view kStagingPrefix = "folvin Staging ";

std::string trash_name() { return std::string(kTrashPrefix) + std::to_string(platform::process_id()); }

std::string holder_name() { return ".folvin-trash-" + std::to_string(::getuid()); }

// The process id in a trash or staging folder name; none for any other name.
std::optional<std::uint32_t> owner_pid(std::string_view name, bool& staging) {
    std::string_view rest;
    if (name.starts_with(kTrashPrefix)) {
        rest = name.substr(kTrashPrefix.size());
        staging = false;
    } else if (name.starts_with(kStagingPrefix)) {
        rest = name.substr(kStagingPrefix.size());
        staging = true;
    } else {
        return std::nullopt;
    }
    if (rest.empty() || rest.size() > 10) return std::nullopt;
    std::uint64_t pid = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return std::nullopt;
        pid = pid * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (pid == 0 || pid > 0xffffffffu) return std::nullopt;
    return static_cast<std::uint32_t>(pid);
}

bool process_gone(std::uint32_t pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

struct TrashRegistry {
    std::mutex mutex;
    std::vector<fs::path> dirs;                   // in order of first use
    std::map<dev_t, fs::path> by_device;          // file system -> its trash folder
    std::map<fs::path, int> held;                 // main trash folder -> the descriptor holding its lock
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
    {
        // A shared lock held for the life of the process tells other processes that this folder is
        // in use, also where they cannot see this process (another process-id namespace).
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        if (!r.held.contains(dir)) {
            int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) == 0) r.held.emplace(dir, fd);
            else if (fd >= 0) ::close(fd);
        }
    }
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
    fs::path outer = *top / holder_name();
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

fs::path staging_dir_beside(const fs::path& trash) {
    std::string name = trash.filename().native();
    if (name.starts_with(kTrashPrefix)) name = name.substr(kTrashPrefix.size());
    return trash.parent_path() / (std::string(kStagingPrefix) + name);
}

std::expected<fs::path, std::error_code> staging_dir_for(const fs::path& trash) {
    fs::path dir = staging_dir_beside(trash);
    if (auto e = ensure_private_dir(dir)) return std::unexpected(e);
    return dir;
}

AbandonedTrash::AbandonedTrash(AbandonedTrash&& o) noexcept
    : path(std::move(o.path)), staging(o.staging), lock_fd(std::exchange(o.lock_fd, -1)) {}

AbandonedTrash& AbandonedTrash::operator=(AbandonedTrash&& o) noexcept {
    if (this != &o) {
        if (lock_fd >= 0) ::close(lock_fd);
        path = std::move(o.path);
        staging = o.staging;
        lock_fd = std::exchange(o.lock_fd, -1);
    }
    return *this;
}

AbandonedTrash::~AbandonedTrash() {
    if (lock_fd >= 0) ::close(lock_fd);
}

std::vector<AbandonedTrash> claim_abandoned_trash() {
    // The places a trash folder can be in.
    std::vector<fs::path> places;
    auto add_place = [&](const fs::path& p) {
        if (std::find(places.begin(), places.end(), p) == places.end()) places.push_back(p);
    };
    add_place(trash_dir().parent_path());
    add_place(platform::temp_dir());
    // Of the other volumes, those this process used: looking at every mounted volume could wait
    // on one that does not answer.
    for (const auto& d : trash_dirs_in_use())
        if (d.parent_path().filename() == holder_name()) add_place(d.parent_path());

    std::vector<AbandonedTrash> out;
    const std::uint32_t self = platform::process_id();
    for (const auto& place : places) {
        if (place.filename() == holder_name()) {
            // A holder on a shared volume must be this user's own, closed to others.
            struct stat hs;
            if (::lstat(place.c_str(), &hs) != 0 || !S_ISDIR(hs.st_mode) || hs.st_uid != ::getuid() ||
                (hs.st_mode & 022) != 0)
                continue;
        }
        DIR* d = ::opendir(place.c_str());
        if (!d) continue;
        std::vector<std::string> names;
        while (dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
        ::closedir(d);
        for (const auto& name : names) {
            bool staging = false;
            auto pid = owner_pid(name, staging);
            if (!pid || *pid == self || !process_gone(*pid)) continue;
            fs::path dir = place / name;
            int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) continue;
            struct stat st;
            if (::fstat(fd, &st) != 0 || st.st_uid != ::getuid() || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                ::close(fd);
                continue;
            }
            AbandonedTrash a;
            a.path = dir;
            a.staging = staging;
            a.lock_fd = fd;
            out.push_back(std::move(a));
        }
    }
    return out;
}

bool remove_trash_folder(const fs::path& dir) {
    if (::rmdir(dir.c_str()) != 0 && errno != ENOENT) return false;
    // The per-file-system holder goes too when nothing else is in it.
    if (dir.parent_path().filename() == holder_name()) ::rmdir(dir.parent_path().c_str());
    return true;
}

}  // namespace folvin::files
