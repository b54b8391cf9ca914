#include "platform/system_trash.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <gio/gio.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/folders.h"

namespace folvin::platform {

namespace fs = std::filesystem;

std::expected<void, std::string> move_to_system_trash(const std::filesystem::path& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    gboolean ok = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (ok) return {};
    std::string message = error && error->message ? error->message : "trash failed";
    if (error) g_error_free(error);
    return std::unexpected(std::move(message));
}

namespace {

std::string errno_text(int e) { return std::strerror(e); }

// A level of a trash folder: made private where it is missing; there it must be a real folder of this
// user (never a link). 0, or the error.
int ensure_trash_level(const fs::path& p) {
    if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return EACCES;
    return 0;
}

// The highest folder above `item` on the file system `dev`: the top of its volume.
std::optional<fs::path> volume_top(const fs::path& item, dev_t dev) {
    fs::path p = item;
    while (true) {
        const fs::path parent = p.parent_path();
        if (parent.empty() || parent == p) return p;
        struct stat st;
        if (::stat(parent.c_str(), &st) != 0) return std::nullopt;
        if (st.st_dev != dev) return p;
        p = parent;
    }
}

// `p` below `top`, as a path relative to it; none when it does not lie there.
std::optional<std::string> below(const fs::path& p, const fs::path& top) {
    const std::string& t = top.native();
    const std::string& s = p.native();
    if (t == "/") return s.size() > 1 && s[0] == '/' ? std::optional(s.substr(1)) : std::nullopt;
    if (s.size() <= t.size() + 1 || s.compare(0, t.size(), t) != 0 || s[t.size()] != '/') return std::nullopt;
    return s.substr(t.size() + 1);
}

std::string trash_info_text(const std::string& path) {
    gchar* escaped = g_uri_escape_string(path.c_str(), "/", FALSE);
    std::string out = "[Trash Info]\nPath=";
    out += escaped;
    g_free(escaped);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    out += "\nDeletionDate=";
    out += date;
    out += '\n';
    return out;
}

}  // namespace

std::expected<SystemTrashPlace, std::string> take_system_trash_place(const fs::path& item, const fs::path& origin) {
    struct stat st;
    if (::lstat(item.c_str(), &st) != 0) return std::unexpected(errno_text(errno));
    // The trash of the item's volume: the home trash on the file system of the data folder, else the
    // one at the top of the volume, whose record names the origin relative to that top.
    fs::path trash;
    std::string recorded;
    const std::optional<fs::path> data = local_data_dir();
    struct stat data_st;
    if (data && ::stat(data->c_str(), &data_st) == 0 && data_st.st_dev == st.st_dev) {
        trash = *data / "Trash";
        if (auto e = create_private_folders(trash)) return std::unexpected(e.message());
        recorded = origin.is_absolute() ? origin.native() : item.native();
    } else {
        const std::optional<fs::path> top = volume_top(item, st.st_dev);
        if (!top || *top == item) return std::unexpected(errno_text(EXDEV));
        trash = *top / (".Trash-" + std::to_string(::getuid()));
        if (const int e = ensure_trash_level(trash)) return std::unexpected(errno_text(e));
        auto relative = below(origin, *top);
        if (!relative) relative = below(item, *top);
        if (!relative) return std::unexpected(errno_text(EXDEV));
        recorded = *relative;
    }
    for (const char* level : {"files", "info"})
        if (const int e = ensure_trash_level(trash / level)) return std::unexpected(errno_text(e));
    const std::string text = trash_info_text(recorded);
    std::string name = origin.filename().native();
    if (name.empty()) name = item.filename().native();
    for (int k = 1; k <= 1000; ++k) {
        const std::string candidate = k == 1 ? name : name + "." + std::to_string(k);
        SystemTrashPlace place{trash / "files" / candidate, trash / "info" / (candidate + ".trashinfo")};
        struct stat there;
        if (::lstat(place.target.c_str(), &there) == 0) continue;
        if (errno != ENOENT) return std::unexpected(errno_text(errno));
        const int fd = ::open(place.record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return std::unexpected(errno_text(errno));
        // On the disk before the item moves, so that what lands in the trash always has its record.
        std::size_t written = 0;
        int e = 0;
        while (written < text.size() && e == 0) {
            const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EINTR) e = errno;
        }
        if (e == 0 && ::fsync(fd) != 0) e = errno;
        ::close(fd);
        if (e != 0) {
            ::unlink(place.record.c_str());
            return std::unexpected(errno_text(e));
        }
        return place;
    }
    return std::unexpected(errno_text(EEXIST));
}

void give_back_system_trash_place(const SystemTrashPlace& place) { ::unlink(place.record.c_str()); }

std::optional<SystemTrashPlace> system_trash_place_at(const fs::path& target) {
    const fs::path files = target.parent_path();
    if (!target.has_filename() || files.filename() != "files") return std::nullopt;
    // The home trash, or a volume's ".Trash-<uid>" (or ".Trash/<uid>", which others may have made).
    const fs::path trash = files.parent_path();
    const std::string uid = std::to_string(::getuid());
    const std::optional<fs::path> data = local_data_dir();
    const bool known = (data && trash == *data / "Trash") || trash.filename() == ".Trash-" + uid ||
                       (trash.filename() == uid && trash.parent_path().filename() == ".Trash");
    if (!known) return std::nullopt;
    return SystemTrashPlace{target, trash / "info" / (target.filename().native() + ".trashinfo")};
}

}  // namespace folvin::platform
