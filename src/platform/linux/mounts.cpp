// The mount table from /proc/self/mountinfo, labels from /dev/disk/by-label, what a device holds from
// its boot sector, the udev database or the program serving it, space by statvfs.
#include "platform/mounts.h"
#include "platform/linux/small_texts.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <condition_variable>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

#include "platform/folders.h"

namespace folvin::platform {

namespace {

// Octal escapes of mountinfo fields ("\040" for a space) back to bytes.
std::string unescape_field(std::string_view s) {
    // Only a backslash followed by three octal digits is decoded: "\040" gives 0*64 + 4*8 + 0 =
    // 32, a space. Anything else, such as a backslash near the end, is copied as it stands.
    auto oct = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && oct(s[i + 1]) && oct(s[i + 2]) && oct(s[i + 3])) {
            out.push_back(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
            i += 3;
            continue;
        }
        out.push_back(s[i]);
    }
    return out;
}

// "\x20"-style escapes of udev's by-label names back to bytes.
std::string unescape_label(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Both digits are checked before std::stoi sees them, so it cannot throw here. "\x20"
        // becomes 2*16 + 0 = 32.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(s[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 3]))) {
            out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 2, 2)), nullptr, 16)));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// The views point into `line`, so its text must outlive them. A run of spaces counts as one
// separator and gives no empty field.
std::vector<std::string_view> split_spaces(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ') ++j;
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

bool starts_with_dir(std::string_view path, std::string_view dir) {
    if (!path.starts_with(dir)) return false;
    // The match must end at a path component: "/media" covers "/media/usb" but not "/media2". With
    // "/" as `dir` only "/" itself normally matches, which is why parse_mountinfo tests the root
    // separately.
    return path.size() == dir.size() || path[dir.size()] == '/';
}

// Kernel, runtime and image file systems nobody browses as a volume.
bool is_pseudo_fs(std::string_view t) {
    static constexpr std::array<std::string_view, 26> pseudo = {
        "proc",     "sysfs",      "devtmpfs",  "devpts",   "tmpfs",      "ramfs",   "cgroup",
        "cgroup2",  "securityfs", "pstore",    "bpf",      "debugfs",    "tracefs", "configfs",
        "fusectl",  "mqueue",     "hugetlbfs", "autofs",   "binfmt_misc", "efivarfs", "rpc_pipefs",
        "nsfs",     "squashfs",   "nfsd",      "selinuxfs", "fuse.portal"};
    if (std::find(pseudo.begin(), pseudo.end(), t) != pseudo.end()) return true;
    return t == "fuse.gvfsd-fuse" || t == "fuse.lxcfs" || t == "fuse.snapfuse";
}

// Folders whose mounts belong to the system, not to the user.
bool is_system_mount_point(std::string_view mp) {
    // This must come before the loop, because "/run" in the list would otherwise claim the
    // removable media mounted below it.
    if (starts_with_dir(mp, "/run/media")) return false;
    static constexpr std::array<std::string_view, 8> system_dirs = {"/proc", "/sys", "/dev",  "/run",
                                                                    "/snap", "/boot", "/var/lib", "/var/snap"};
    for (auto d : system_dirs) {
        if (starts_with_dir(mp, d)) return true;
    }
    return false;
}


}  // namespace

bool is_network_fs(std::string_view t) {
    static constexpr std::array<std::string_view, 14> net = {
        "nfs",  "nfs4",      "cifs",     "smb3",  "smbfs", "sshfs", "9p", "ceph", "glusterfs",
        "davfs", "afs",      "ncpfs",    "lustre", "gpfs"};
    if (std::find(net.begin(), net.end(), t) != net.end()) return true;
    // Every FUSE type counts as network here, including fuseblk for a local disk. For such mounts
    // user_mounts skips the look at the removable flag in sysfs.
    return t.starts_with("fuse.") || t == "fuse" || t == "fuseblk";
}

// For the line "36 25 8:17 / /media/usb rw shared:1 - vfat /dev/sdb1 rw" the device is 8:17, the
// root field "/" marks a whole file system, and the mount is removable and kept. Rows that are not
// kept still matter until the end, for the home folder and for hiding.
std::vector<MountInfo> parse_mountinfo(std::string_view text, const std::filesystem::path& home) {
    struct Row {
        MountInfo info;
        bool keep = false;
        bool whole = false;  // the mount shows the root of its file system (not a bind of a sub-folder)
    };
    std::vector<Row> rows;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        auto f = split_spaces(line);
        // The number of optional fields before the dash varies, so the type and source are found
        // relative to it and not by a fixed index.
        auto dash = std::find(f.begin(), f.end(), std::string_view("-"));
        // The distance check guarantees that the two fields read after the dash exist.
        if (f.size() < 6 || dash == f.end() || std::distance(dash, f.end()) < 3) continue;
        Row r;
        r.info.device = std::string(f[2]);
        r.whole = f[3] == "/";
        r.info.mount_point = unescape_field(f[4]);
        r.info.fs_type = unescape_field(*(dash + 1));
        r.info.source = unescape_field(*(dash + 2));
        r.info.is_network = is_network_fs(r.info.fs_type);
        std::string_view mp = r.info.mount_point.native();
        r.info.is_removable = starts_with_dir(mp, "/media") || starts_with_dir(mp, "/run/media");
        // The order of these tests matters: the root is kept whatever its type, and the pseudo
        // types are dropped before the network test, which would accept "fuse.portal" or
        // "fuse.lxcfs" as a network mount.
        if (mp == "/") {
            r.keep = true;
        } else if (is_pseudo_fs(r.info.fs_type) || is_system_mount_point(mp)) {
            r.keep = false;
        } else if (r.info.is_network) {
            r.keep = true;
        } else {
            // A local mount must show a whole file system from a device node. A bind mount of a
            // sub-folder has another root field and is dropped.
            r.keep = r.whole && r.info.source.starts_with("/dev/");
        }
        rows.push_back(std::move(r));
    }
    // The file system of the home folder: the mount with the longest mount path above it.
    if (!home.empty()) {
        std::string_view h = home.native();
        std::ptrdiff_t best = -1;
        std::size_t best_len = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            std::string_view mp = rows[i].info.mount_point.native();
            bool above = mp == "/" || starts_with_dir(h, mp);
            // With equal lengths the later row wins, in step with the rule below that a later
            // mount hides an earlier one. For "/home/u" a mount at "/home" (5 bytes) beats "/" (1
            // byte).
            if (above && mp.size() >= best_len) {
                best = static_cast<std::ptrdiff_t>(i);
                best_len = mp.size();
            }
        }
        // This brings back a row the tests above dropped, for example a home folder on tmpfs or on
        // a bind mount.
        if (best >= 0 && rows[best].info.fs_type != "autofs") rows[best].keep = true;
    }
    std::vector<MountInfo> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].keep) continue;
        // A later mount over the same path hides this one.
        bool hidden = false;
        for (std::size_t j = i + 1; j < rows.size(); ++j) {
            // Rows that are not kept hide others too: a tmpfs mounted over a disk's folder removes
            // the disk from the result.
            if (rows[j].info.mount_point == rows[i].info.mount_point) hidden = true;
        }
        if (!hidden) out.push_back(rows[i].info);
    }
    return out;
}

// Several mounts can share one device number, as bind mounts do; the first matching line answers
// for them. The number is compared as text, such as "8:17".
std::optional<MountOfDevice> mount_of_device(dev_t dev) {
    const std::string device = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    auto text = read_whole_file("/proc/self/mountinfo");
    if (!text) return std::nullopt;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, end);
        // The last line may lack a newline. Then `end` equals the size, and removing one byte more
        // would be undefined.
        rest.remove_prefix(std::min(end + 1, rest.size()));
        const auto f = split_spaces(line);
        const auto dash = std::find(f.begin(), f.end(), std::string_view("-"));
        if (f.size() < 6 || dash == f.end() || std::distance(dash, f.end()) < 3 || f[2] != device) continue;
        return MountOfDevice{unescape_field(*(dash + 1)), unescape_field(*(dash + 2))};
    }
    return std::nullopt;
}

std::optional<std::string> file_system_type(const std::filesystem::path& path) {
    struct stat st;
    // lstat makes a symbolic link answer for the file system that holds the link, not for its
    // target's.
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    auto mount = mount_of_device(st.st_dev);
    if (!mount) return std::nullopt;
    return std::move(mount->type);
}

namespace {

// What a block device holds, by its boot sector: exFAT and FAT name themselves there. Only a block
// device is read (a FUSE program may give its mount any source), and only where this process may.
std::optional<std::string> boot_sector_file_system(const std::string& device) {
    // The path may name anything until fstat has looked at it, so the open must neither wait on a
    // FIFO nor take a terminal as the controlling one.
    const int fd = ::open(device.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st;
    char sector[512] = {};
    // The type is checked on the open descriptor, so the check and the read concern the same file.
    // Any failure becomes -1 and leaves through the length test below.
    const ssize_t got = ::fstat(fd, &st) == 0 && S_ISBLK(st.st_mode) ? ::pread(fd, sector, sizeof sector, 0) : -1;
    ::close(fd);
    // The last field compared below covers bytes 82 to 86, so a shorter read could not be judged.
    if (got < 90) return std::nullopt;
    const std::string_view s(sector, static_cast<std::size_t>(got));
    if (s.substr(3, 8) == "EXFAT   ") return "exfat";
    if (s.substr(54, 5) == "FAT12" || s.substr(54, 5) == "FAT16" || s.substr(82, 5) == "FAT32") return "vfat";
    return std::nullopt;
}

// The device database's record of a block device (world-readable; absent where no udev runs).
std::optional<std::string> recorded_file_system(const std::string& device) {
    struct stat st;
    // st_rdev, used below, is the number of the device itself; st_dev would be that of the file
    // system holding its node.
    if (::stat(device.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return std::nullopt;
    const auto record = read_whole_file("/run/udev/data/b" + std::to_string(major(st.st_rdev)) + ":" +
                                        std::to_string(minor(st.st_rdev)));
    if (!record) return std::nullopt;
    return udev_record_file_system(*record);
}

// The FUSE programs that serve block devices, by the names they are started under (a mount helper
// "mount.<type>" or the program itself), and the file system each serves.
struct FuseProgram {
    std::string_view name, file_system;
};
constexpr std::array<FuseProgram, 8> kFusePrograms{{{"mount.exfat-fuse", "exfat"},
                                                    {"mount.exfat", "exfat"},
                                                    {"exfat-fuse", "exfat"},
                                                    {"ntfs-3g", "ntfs"},
                                                    {"lowntfs-3g", "ntfs"},
                                                    {"mount.ntfs-3g", "ntfs"},
                                                    {"mount.lowntfs-3g", "ntfs"},
                                                    {"mount.ntfs", "ntfs"}}};

// The kernel keeps a process's name to 15 bytes (/proc/<pid>/comm).
constexpr std::size_t kProcessNameBytes = 15;

// The program serving the FUSE mount of `device`, looked for among the running processes: those named
// as a FUSE program of a block device first (their short names cost no look at their memory), then
// their arguments.
std::optional<std::string> serving_program_file_system(const std::string& device) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string pid = it->path().filename().native();
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        // A process can end between the listing and this read; it is then skipped.
        auto comm = read_whole_file(it->path() / "comm");
        if (!comm) continue;
        // The kernel ends the name with a newline, which would defeat the comparison below.
        if (!comm->empty() && comm->back() == '\n') comm->pop_back();
        const bool named = std::any_of(kFusePrograms.begin(), kFusePrograms.end(), [&](const FuseProgram& p) {
            // The table name is cut as the kernel cuts it: "mount.exfat-fuse" has 16 bytes and
            // shows up as "mount.exfat-fus".
            return p.name.substr(0, kProcessNameBytes) == *comm;
        });
        if (!named) continue;
        // The short name is only a first filter. The full program name and the device are checked
        // in the arguments, and the search goes on when they do not fit.
        if (const auto arguments = read_whole_file(it->path() / "cmdline"))
            if (auto type = fuse_program_file_system(*arguments, device)) return type;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> udev_record_file_system(std::string_view record) {
    constexpr std::string_view key = "E:ID_FS_TYPE=";
    while (!record.empty()) {
        const std::size_t end = std::min(record.find('\n'), record.size());
        const std::string_view line = record.substr(0, end);
        record.remove_prefix(std::min(end + 1, record.size()));
        // "E:ID_FS_TYPE=vfat" gives "vfat". A key with an empty value is passed over.
        if (line.starts_with(key) && line.size() > key.size()) return std::string(line.substr(key.size()));
    }
    return std::nullopt;
}

// The arguments are separated by NUL bytes, as in /proc/<pid>/cmdline. "/usr/bin/ntfs-3g",
// "/dev/sdb1", "/media/usb" with the device "/dev/sdb1" gives "ntfs". The device must be spelled
// exactly as in the arguments; a link to it does not match.
std::optional<std::string> fuse_program_file_system(std::string_view arguments, std::string_view device) {
    // An empty device would otherwise match an empty argument.
    if (device.empty()) return std::nullopt;
    std::optional<std::string_view> serves;
    bool names_device = false;
    for (std::size_t k = 0; !arguments.empty(); ++k) {
        const std::size_t end = std::min(arguments.find('\0'), arguments.size());
        const std::string_view word = arguments.substr(0, end);
        arguments.remove_prefix(std::min(end + 1, arguments.size()));
        if (k == 0) {
            const std::string_view name = word.substr(word.rfind('/') == std::string_view::npos ? 0 : word.rfind('/') + 1);
            for (const FuseProgram& p : kFusePrograms)
                if (p.name == name) serves = p.file_system;
            // The first word is the program; if it is not in the table, no later argument can
            // change the answer.
            if (!serves) return std::nullopt;
        } else if (word == device) {
            names_device = true;
        }
    }
    if (!serves || !names_device) return std::nullopt;
    return std::string(*serves);
}

std::optional<std::string> device_file_system(const std::string& device) {
    // The sources run from the device's own data to the widest search. The boot sector needs read
    // access and names only FAT and exFAT, the database needs udev, and the last step walks all of
    // /proc.
    if (auto type = boot_sector_file_system(device)) return type;
    if (auto type = recorded_file_system(device)) return type;
    return serving_program_file_system(device);
}

bool keeps_no_modes(std::string_view t) {
    static constexpr std::array<std::string_view, 11> types = {
        "vfat", "msdos", "fat", "exfat", "ntfs", "ntfs3", "fuse.fusefat", "fuse.exfat", "fuse.exfat-fuse", "fuseblk",
        "fuse.ntfs-3g"};
    return std::find(types.begin(), types.end(), t) != types.end();
}

bool renames_lose_folder_contents(std::string_view t) { return t == "fuse.fusefat"; }

// Mounts and labels are joined by device number, not by path. A missing label folder leaves the
// labels empty but still returns the mounts.
std::vector<MountInfo> user_mounts() {
    auto text = read_whole_file("/proc/self/mountinfo");
    if (!text) return {};
    std::vector<MountInfo> mounts = parse_mountinfo(*text, home_dir().value_or(std::filesystem::path()));
    // Labels: /dev/disk/by-label/<label> links to the device node.
    std::vector<std::pair<dev_t, std::string>> labels;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/dev/disk/by-label", ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st;
        // stat follows the label's link, so st_rdev belongs to the device node behind it.
        if (::stat(it->path().c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
            labels.emplace_back(st.st_rdev, unescape_label(it->path().filename().native()));
        }
    }
    for (auto& m : mounts) {
        unsigned maj = 0, min = 0;
        // A number that cannot be parsed costs the mount its label and removable check, not its
        // place in the list.
        if (std::sscanf(m.device.c_str(), "%u:%u", &maj, &min) != 2) continue;
        dev_t dev = makedev(maj, min);
        for (auto& [d, label] : labels) {
            if (d == dev) m.label = label;
        }
        if (!m.is_removable && !m.is_network) {
            std::string base = "/sys/dev/block/" + m.device;
            // A partition has no removable attribute of its own; its disk does. The sysfs entry is
            // a link to the partition's directory, so ".." leads from there to the disk's
            // directory.
            for (const char* rel : {"/removable", "/../removable"}) {
                if (auto v = read_whole_file(base + rel); v && !v->empty() && (*v)[0] == '1') m.is_removable = true;
            }
        }
    }
    return mounts;
}

namespace {

std::optional<SpaceInfo> statvfs_space(const std::filesystem::path& path) {
    struct statvfs sv;
    if (::statvfs(path.c_str(), &sv) != 0) return std::nullopt;
    SpaceInfo s;
    // The block counts are in units of f_frsize; f_bsize stands in where that is zero. Widening
    // before multiplying keeps large sizes from overflowing a narrower type: 1000 blocks of 4096
    // bytes give 4096000.
    std::uint64_t unit = sv.f_frsize ? sv.f_frsize : sv.f_bsize;
    s.total = static_cast<std::uint64_t>(sv.f_blocks) * unit;
    // f_bavail leaves out the blocks reserved for privileged users, while f_bfree below includes
    // them.
    s.free_for_user = static_cast<std::uint64_t>(sv.f_bavail) * unit;
    s.total_free = static_cast<std::uint64_t>(sv.f_bfree) * unit;
    // File systems without storage of their own report zero blocks; they count as having no
    // answer, not as full.
    if (s.total == 0) return std::nullopt;
    return s;
}

// Space queries still out on a helper thread, by path; such a path is not asked again meanwhile.
std::mutex pending_mutex;
std::set<std::string> pending_paths;

// Shared by the helper thread and the waiting caller. Shared ownership keeps it alive for
// whichever finishes last, so a helper that answers after the timeout still writes to valid
// memory.
struct SpaceSlot {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    std::optional<SpaceInfo> result;
};

}  // namespace

// An empty result can mean that the key is still being asked, that no thread could be started,
// that time ran out, or that the query itself had no answer. A timeout does not cancel the helper:
// its key stays pending until the query returns, which limits a hanging path to one stuck thread.
std::optional<SpaceInfo> bounded_space_query(const std::string& key, std::function<std::optional<SpaceInfo>()> query,
                                             std::chrono::milliseconds bound) {
    {
        std::lock_guard lock(pending_mutex);
        if (!pending_paths.insert(key).second) return std::nullopt;
    }
    auto slot = std::make_shared<SpaceSlot>();
    try {
        // Everything is captured by value because the detached thread can outlive this call.
        std::thread([slot, key, query = std::move(query)] {
            auto r = query();
            {
                // The key is released before the result is published, so a caller that has its
                // answer can ask again at once without being refused. The inner scope also ends
                // this lock before the slot's is taken.
                std::lock_guard lock(pending_mutex);
                pending_paths.erase(key);
            }
            std::lock_guard lock(slot->mutex);
            slot->result = r;
            slot->done = true;
            slot->done_cv.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // No helper exists to release the key in this case; left in the set, it would block the
        // path for good.
        std::lock_guard lock(pending_mutex);
        pending_paths.erase(key);
        return std::nullopt;
    }
    std::unique_lock lock(slot->mutex);
    // The predicate covers a helper that finished before the wait began, as well as spurious
    // wakeups.
    if (!slot->done_cv.wait_for(lock, bound, [&] { return slot->done; })) return std::nullopt;
    return slot->result;
}

std::optional<SpaceInfo> file_system_space(const std::filesystem::path& path, bool bounded,
                                           std::chrono::milliseconds bound) {
    if (!bounded) return statvfs_space(path);
    // The path is copied into the query, since the helper may still use it after the caller's own
    // is gone.
    return bounded_space_query(path.native(), [path] { return statvfs_space(path); }, bound);
}

}  // namespace folvin::platform
