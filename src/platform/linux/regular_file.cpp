// open(O_NONBLOCK) then fstat on the open handle: the type checked is that of what was opened, not of
// what the name led to a moment before.
#include "platform/regular_file.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace folvin::platform {

namespace {

FileVersion version_of(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
            static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
}

}  // namespace

RegularFile::RegularFile(RegularFile&& other) noexcept : fd(std::exchange(other.fd, -1)), version(other.version) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) ::close(fd);
        fd = std::exchange(other.fd, -1);
        version = other.version;
    }
    return *this;
}

RegularFile::~RegularFile() {
    if (fd >= 0) ::close(fd);
}

bool RegularFile::unchanged() const {
    struct stat st{};
    return fd >= 0 && ::fstat(fd, &st) == 0 && version_of(st) == version;
}

bool RegularFile::unchanged_at(const std::filesystem::path& path) const {
    struct stat by_name{};
    return unchanged() && ::stat(path.c_str(), &by_name) == 0 &&
           static_cast<std::uint64_t>(by_name.st_dev) == version.device &&
           static_cast<std::uint64_t>(by_name.st_ino) == version.inode;
}

std::expected<RegularFile, std::error_code> open_regular_file(const std::filesystem::path& path) {
    RegularFile f;
    // Without O_NONBLOCK the open of a FIFO waits for a writer, and that of some devices for the
    // device; for a regular file the flag changes nothing.
    f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (f.fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    struct stat st{};
    if (::fstat(f.fd, &st) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    if (!S_ISREG(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    f.version = version_of(st);
    return f;
}

}  // namespace folvin::platform
