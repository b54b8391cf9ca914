#pragma once
// The mounted file systems a user cares about, and their space.
//
// The mount table is filtered to real volumes: the root, the file system that holds the home
// folder, block-device volumes (removable ones included) and network mounts. Kernel and runtime
// mounts (proc, sys, dev, cgroup, tmpfs, bind mounts of sub-folders, snap images) are left out.
// Space queries of network file systems run on a helper thread with a time bound, so a hung
// server never blocks the caller for longer than that bound.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folvin::platform {

struct MountInfo {
    std::filesystem::path mount_point;  // raw bytes of the mount path
    std::string fs_type;                // "ext4", "nfs4", "fuse.sshfs" …
    std::string source;                 // "/dev/sda1", "server:/export" …
    std::string device;                 // "major:minor"
    std::optional<std::string> label;   // volume label when the system knows one
    bool is_network = false;
    bool is_removable = false;
};

// True for file-system types served over a network (nfs, cifs, smb3, sshfs and other fuse
// file systems, 9p, ceph …), whose queries can hang.
bool is_network_fs(std::string_view fs_type);

// The user-relevant mounts of a mountinfo text (the format of /proc/self/mountinfo), in table
// order, without duplicates of one mount point (the last mount over a path wins). `home` is the
// user's home folder; the mount that holds it is kept whatever its type.
std::vector<MountInfo> parse_mountinfo(std::string_view text, const std::filesystem::path& home);

// The user-relevant mounts of this process, with labels and removable flags filled in.
std::vector<MountInfo> user_mounts();

// The type of the file system that holds `path` as the mount table names it for the path's device
// ("ext4", "vfat", "fuse.fusefat", "fuseblk" …); none when it cannot be told.
std::optional<std::string> file_system_type(const std::filesystem::path& path);

// The type and source (the device or the FUSE program's name) of the mount of device `dev`, as the
// mount table names them; none when the table does not list it.
struct MountOfDevice {
    std::string type;
    std::string source;
};
std::optional<MountOfDevice> mount_of_device(dev_t dev);

// The file system on the block device `device` ("exfat", "vfat", "ntfs" …) as any user can learn it: a
// FUSE mount of a device shows only "fuseblk" in the mount table, and the device itself is root's to
// read. By its boot sector where this process may read the device; else as the desktop's device
// database (udev) recorded it when the device came; else by the program that serves its mount, whose
// arguments name the device and are open to every user in /proc. None when nothing tells.
std::optional<std::string> device_file_system(const std::string& device);

// The file system a udev record names (the text of /run/udev/data/b<major>:<minor>, whose line
// "E:ID_FS_TYPE=exfat" says it); none when it names none.
std::optional<std::string> udev_record_file_system(std::string_view record);

// The file system a FUSE program serves ("exfat" for exfat-fuse, "ntfs" for ntfs-3g), by its arguments
// (NUL-separated, as /proc/<pid>/cmdline gives them), when they name `device`; none for any other
// program or device.
std::optional<std::string> fuse_program_file_system(std::string_view arguments, std::string_view device);

// Whether a file system of that type keeps no permission modes of its own (FAT, exFAT and NTFS,
// through the kernel's drivers or through FUSE): every item there reads one mode (0777, or 0700 on
// fusefat) that says nothing about the item.
bool keeps_no_modes(std::string_view fs_type);

// Whether a file system of that type loses what a folder holds when the folder is renamed (FAT through
// fusefat): a folder there can only be renamed by moving its entries into a new one.
bool renames_lose_folder_contents(std::string_view fs_type);

struct SpaceInfo {
    std::uint64_t free_for_user = 0;
    std::uint64_t total = 0;
    std::uint64_t total_free = 0;
};

// Runs `query` on a helper thread and waits at most `bound` for it. While an earlier query of the
// same `key` has not come back, none is returned at once and no new thread is started. None
// also when the query itself gives none.
std::optional<SpaceInfo> bounded_space_query(const std::string& key, std::function<std::optional<SpaceInfo>()> query,
                                             std::chrono::milliseconds bound);

// Space of the file system holding `path` (statvfs). With `bounded`, the query runs on a helper
// thread and is given up after `bound`; a mount whose earlier query has not come back yet is not
// asked again until it does. None when the query fails, times out or reports a total of 0.
std::optional<SpaceInfo> file_system_space(const std::filesystem::path& path, bool bounded,
                                           std::chrono::milliseconds bound = std::chrono::milliseconds(300));

}  // namespace folvin::platform
