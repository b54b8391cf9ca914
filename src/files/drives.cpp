/*
 * Turns the list of mounted volumes into drive roots, titles, disk space, icon names and table
 * rows. list_drive_roots and this_pc_rows fetch a new list and store it in known_mounts; the other
 * queries search that stored list under known_mutex and fetch one themselves only if none was
 * stored before. A volume mounted since is therefore unknown to them until the next listing.
 */
#include "files/drives.h"

#include <mutex>

#include "settings/settings_values.h"
#include "base/utf8.h"

namespace folvin::files {

namespace {

// The volumes found by the last listing of drive roots; read by is_drive_root.
std::mutex known_mutex;
// Empty until the first listing. A listing that finds no volume stores an empty vector, which
// still counts as loaded.
std::optional<std::vector<platform::MountInfo>> known_mounts;

std::vector<platform::MountInfo> refresh_known(const DriveSource& source) {
    // Fetched before the lock is taken, so a slow listing does not hold up threads that read the
    // stored one. A source without a mounts function yields no volumes.
    auto mounts = source.mounts ? source.mounts() : std::vector<platform::MountInfo>{};
    std::lock_guard lock(known_mutex);
    known_mounts = mounts;
    return mounts;
}

// Lists the volumes once, on first use.
void load_known_once() {
    bool loaded;
    {
        std::lock_guard lock(known_mutex);
        loaded = known_mounts.has_value();
    }
    // The lock must be released by now, since refresh_known takes the same non-recursive mutex.
    // Two threads may both get here and list twice; the later result stays. Once set, the list is
    // replaced but never reset, so callers may dereference it.
    if (!loaded) refresh_known(system_drive_source());
}

std::optional<platform::MountInfo> known_mount(const std::filesystem::path& root) {
    load_known_once();
    std::lock_guard lock(known_mutex);
    for (auto& m : *known_mounts) {
        // Returned as a copy, because another thread may replace the list as soon as the lock is
        // gone.
        if (settings::same_path(m.mount_point, root)) return m;
    }
    return std::nullopt;
}

std::optional<std::string> kept_label(const std::optional<std::string>& label) {
    // Trimming serves only to detect a blank label; one that is kept retains its outer spaces.
    if (!label || base::trim_text(*label, base::is_ascii_space).empty()) return std::nullopt;
    return base::lossy_utf8(*label);
}

}  // namespace

DriveSource system_drive_source() {
    return DriveSource{
        .mounts = [] { return platform::user_mounts(); },
        .space = [](const platform::MountInfo& m) {
            return platform::file_system_space(m.mount_point, m.is_network, std::chrono::milliseconds(300));
        },
    };
}

std::vector<std::filesystem::path> list_drive_roots() {
    std::vector<std::filesystem::path> roots;
    for (auto& m : refresh_known(system_drive_source())) roots.push_back(m.mount_point);
    return roots;
}

std::optional<DiskSpace> disk_space(const std::filesystem::path& root) {
    auto m = known_mount(root);
    // A root that is not in the stored list is treated as local.
    bool network = m ? m->is_network : false;
    auto s = platform::file_system_space(root, network);
    // A total of zero counts as no answer, so callers never receive a DiskSpace with a zero total.
    if (!s || s->total == 0) return std::nullopt;
    return DiskSpace{s->free_for_user, s->total, s->total_free};
}

VolumeInfo volume_info(const std::filesystem::path& root) {
    auto m = known_mount(root);
    if (!m) return {};
    return VolumeInfo{kept_label(m->label), m->fs_type};
}

bool is_drive_root(const std::filesystem::path& path) {
    if (path.empty()) return false;
    // Paths made only of slashes are roots without a look at the volumes.
    if (path.native().find_first_not_of('/') == std::string::npos) return true;
    return known_mount(path).has_value();
}

std::vector<std::string> drive_roots_in(const std::filesystem::path& folder) {
    load_known_once();
    std::vector<std::string> names;
    std::lock_guard lock(known_mutex);
    for (const auto& m : *known_mounts) {
        std::filesystem::path p = m.mount_point.lexically_normal();
        // "/mnt/data/" has an empty file name, so its parent "/mnt/data" is used. "/" has no
        // relative part, stays as it is and is skipped by the next test.
        if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
        if (!p.has_filename()) continue;
        if (settings::same_path(p.parent_path(), folder)) names.push_back(p.filename().native());
    }
    return names;
}

// Not the plain opposite of is_drive_root: both are false for an empty path.
bool is_not_drive_root(const std::filesystem::path& path) { return !path.empty() && !is_drive_root(path); }

std::string_view local_disk_text(bool english) { return english ? "Local Disk" : "本地磁盘"; }

std::string drive_title(const std::optional<std::string>& label, const std::filesystem::path& root) {
    // The English text stands in for a missing label whatever the display language: "Local Disk
    // (/mnt/data)".
    std::string title = label ? *label : std::string(local_disk_text(true));
    title += " (";
    title += base::lossy_utf8(root.native());
    title += ")";
    return title;
}

std::string path_display_title(const std::filesystem::path& path) {
    if (!path.empty()) {
        if (auto m = known_mount(path)) return drive_title(kept_label(m->label), m->mount_point);
    }
    return base::lossy_utf8(path.native());
}

std::vector<FileEntry> this_pc_rows(const DriveSource& source, bool english) {
    std::vector<FileEntry> rows;
    // Also replaces the stored list, so later queries answer from the volumes of this source.
    for (const auto& m : refresh_known(source)) {
        FileEntry e;
        e.name = drive_title(kept_label(m.label), m.mount_point);
        // The path keeps its raw bytes, while the title above has malformed ones replaced and
        // could not be used to open the folder.
        e.path = m.mount_point.native();
        e.type_text = local_disk_text(english);
        e.is_dir = true;
        std::optional<platform::SpaceInfo> space = source.space ? source.space(m) : std::nullopt;
        if (space && space->total > 0) {
            e.drive = DriveInfo{m.fs_type, space->free_for_user, space->total};
            e.stats = FolderStats{0, 0, space->total, true};
            e.size = space->total;
        } else if (!m.fs_type.empty()) {
            // Without a usable size the row still carries the file system type, with zeros for
            // free and total; with neither, drive is left unset.
            e.drive = DriveInfo{m.fs_type, 0, 0};
        }
        rows.push_back(std::move(e));
    }
    return rows;
}

std::vector<std::string> drive_icon_names(const std::filesystem::path& root) {
    auto m = known_mount(root);
    // Network is tested first, so a volume that is both network and removable gets the remote
    // icon. An unknown root falls through to the last pair.
    if (m && m->is_network) return {"folder-remote", "drive-harddisk"};
    if (m && m->is_removable) return {"drive-removable-media", "drive-harddisk"};
    return {"drive-harddisk", "folder"};
}

}  // namespace folvin::files
