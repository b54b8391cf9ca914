#pragma once
// A folder held by its identity rather than its path: wherever it is renamed or moved to, the handle
// still names it, and says where it lies now (the Linux form: an O_PATH descriptor, whose
// /proc/self/fd link names the folder's current path). It keeps the folder's place in the system's
// tables only; it does not read the folder or keep it open for reading.
#include <filesystem>
#include <optional>

namespace folvin::platform {

struct FolderHandle {
    int fd = -1;

    // Takes hold of the folder at `path` (a link is not followed); none when there is no folder there.
    static std::optional<FolderHandle> open(const std::filesystem::path& path);

    FolderHandle() = default;
    FolderHandle(FolderHandle&& other) noexcept;
    FolderHandle& operator=(FolderHandle&& other) noexcept;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    ~FolderHandle();

    // Where the folder lies now (the path found names this very folder); none when it was removed or
    // its place cannot be named from here (its file system unmounted, lazily too, or moved where this
    // process does not see it).
    std::optional<std::filesystem::path> where() const;
};

}  // namespace folvin::platform
