#pragma once
// FileEntry, one row of a listing, with its drive information and folder statistics, the name
// key every listing is ordered by, and the timestamp form rows carry.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace folvin::files {

// 100-ns intervals since 1601-01-01 UTC (the Windows FILETIME count), the time form of rows.
using FileTime = std::uint64_t;

inline constexpr std::int64_t FILETIME_UNIX_EPOCH_SECONDS = 11'644'473'600;

// A Unix time as FILETIME ticks; times before 1601 give 0.
FileTime filetime_from_unix(std::int64_t seconds, std::uint32_t nanoseconds);
// FILETIME ticks as Unix seconds (rounded down).
std::int64_t unix_seconds_from_filetime(FileTime ticks);

// Capacity of a This PC row.
struct DriveInfo {
    std::string fs_name;      // "ext4", "nfs4" …; empty when unknown
    std::uint64_t free = 0;   // bytes available to the user; 0 when unknown
    std::uint64_t total = 0;  // bytes of the volume; 0 when unknown
    bool operator==(const DriveInfo&) const = default;
};

// Counts of a folder, filled in later by the folder-statistics job.
struct FolderStats {
    std::uint64_t folders = 0;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    bool complete = false;
    bool operator==(const FolderStats&) const = default;
};

struct FileEntry {
    std::string name;                 // display name, valid UTF-8 (bad bytes shown as U+FFFD)
    std::filesystem::path path;       // the item's full path, raw bytes as the file system gave them
    std::string type_text;            // "Folder" / "文件夹" or the type name of the file
    std::optional<DriveInfo> drive;   // This PC rows only
    std::optional<FolderStats> stats; // folders: present (zeros, not complete); files: absent
    std::uint64_t size = 0;
    std::optional<FileTime> modified;
    bool is_dir = false;
};

// The row's path as the file system's bytes. Code outside the listing reads the path through this,
// so the row's own representation of it can change.
inline const std::string& path_bytes(const FileEntry& e) { return e.path.native(); }

// The sort key of a name: full Unicode lower-casing, compared as UTF-8 bytes (code-point order).
std::string name_key(std::string_view name);

// The text a folder row shows as its type.
std::string_view folder_type_text(bool english);

}  // namespace folvin::files
