#pragma once
// Opening a file to read what it holds when its name may lead to anything: a FIFO, a device or a
// socket is refused without waiting on it (a FIFO with no writer would block an open for good), and
// the version opened is kept, so that a reader can tell whether the file changed while it read.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <system_error>

namespace folvin::platform {

// What tells one version of a file from another: the file itself, its size and its time.
struct FileVersion {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtime_sec = 0;
    std::uint32_t mtime_nsec = 0;
    bool operator==(const FileVersion&) const = default;
};

// An open regular file, read-only. Move-only; closes its handle when dropped.
struct RegularFile {
    int fd = -1;
    FileVersion version;  // as it was opened

    RegularFile() = default;
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    // The file's size and time are still those it was opened with.
    bool unchanged() const;
    // unchanged(), and `path` still leads to this file (it was not replaced, renamed or deleted).
    bool unchanged_at(const std::filesystem::path& path) const;
};

// Opens the file at `path` (links followed) for reading without ever blocking in the open; anything
// but a regular file fails with std::errc::invalid_argument.
std::expected<RegularFile, std::error_code> open_regular_file(const std::filesystem::path& path);

}  // namespace folvin::platform
