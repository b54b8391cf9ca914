// A folder held by an O_PATH descriptor: the kernel keeps the link /proc/self/fd/<fd> naming the
// folder's current path through renames of it and of the folders above it.
#include "platform/folder_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <utility>

namespace folvin::platform {

std::optional<FolderHandle> FolderHandle::open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    FolderHandle h;
    h.fd = fd;
    return h;
}

FolderHandle::FolderHandle(FolderHandle&& other) noexcept : fd(std::exchange(other.fd, -1)) {}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) ::close(fd);
        fd = std::exchange(other.fd, -1);
    }
    return *this;
}

FolderHandle::~FolderHandle() {
    if (fd >= 0) ::close(fd);
}

std::optional<std::filesystem::path> FolderHandle::where() const {
    if (fd < 0) return std::nullopt;
    // A removed folder has no links left (its link then ends in " (deleted)", which a real name may
    // also do: the count tells).
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_nlink == 0) return std::nullopt;
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    // The path read names this very folder, unless the folder moved on before it was looked at (read
    // again: the link follows it), or the path was read inside a detached mount (unmounted lazily, as a
    // busy stick is ejected), which names its folders from that mount's own top: what lies there from
    // here, if anything, is another folder, read alike every time.
    std::string last;
    for (int look = 0; look < 16; ++look) {
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
        target.resize(static_cast<std::size_t>(n));
        // A path outside what this process sees (another root) is not a path from here.
        if (target.front() != '/') return std::nullopt;
        struct stat there;
        if (::lstat(target.c_str(), &there) == 0 && there.st_dev == st.st_dev && there.st_ino == st.st_ino)
            return std::filesystem::path(std::move(target));
        if (target == last) return std::nullopt;
        last = std::move(target);
    }
    // Moved on every time it was looked for: where it was last seen.
    return std::filesystem::path(std::move(last));
}

}  // namespace folvin::platform
