#pragma once
// Drives on Linux: the mounted volumes a user cares about (mount points take the place of drive
// letters), their space and labels, their titles, and the This PC listing built from them.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "files/entry.h"
#include "platform/mounts.h"

namespace folvin::files {

// One space query: bytes free for the user, total bytes, total free bytes.
struct DiskSpace {
    std::uint64_t free_for_user = 0;
    std::uint64_t total = 0;
    std::uint64_t total_free = 0;
};

struct VolumeInfo {
    std::optional<std::string> label;  // kept only when not blank (untrimmed)
    std::string fs_name;
};

// Where the drive functions get the mount table and space from (tests give their own).
struct DriveSource {
    std::function<std::vector<platform::MountInfo>()> mounts;
    std::function<std::optional<platform::SpaceInfo>(const platform::MountInfo&)> space;
};

// The system's mount table and statvfs; network file systems are asked on a helper thread and
// given up after 300 ms.
DriveSource system_drive_source();

// The mount points of the user-relevant volumes, in mount-table order. Refreshes the list that
// is_drive_root consults.
std::vector<std::filesystem::path> list_drive_roots();

// Space of the volume holding `root`; none when the query fails, does not answer in time (network
// mounts) or reports a total of 0.
std::optional<DiskSpace> disk_space(const std::filesystem::path& root);

// Label and file-system type of the volume mounted at `root`.
VolumeInfo volume_info(const std::filesystem::path& root);

// True for "/" and for the mount point of a user-relevant volume (as last listed).
bool is_drive_root(const std::filesystem::path& path);
// The names of a folder's children that are drive roots (as is_drive_root says of their paths).
std::vector<std::string> drive_roots_in(const std::filesystem::path& folder);
// A non-empty path that is not a drive root.
bool is_not_drive_root(const std::filesystem::path& path);

// "<label> (<mount path>)", or "Local Disk (<mount path>)" without a label; the fallback title
// is the same in both languages (only the type text of drive rows follows the language).
std::string drive_title(const std::optional<std::string>& label, const std::filesystem::path& root);

// A drive root's title; any other path its text (bad bytes as U+FFFD).
std::string path_display_title(const std::filesystem::path& path);

// The type text of drive rows.
std::string_view local_disk_text(bool english);

// The This PC rows of the given volumes (unordered; list_location orders them).
std::vector<FileEntry> this_pc_rows(const DriveSource& source, bool english);

// Icon names for a drive root: removable, network or fixed drive.
std::vector<std::string> drive_icon_names(const std::filesystem::path& root);

}  // namespace folvin::files
