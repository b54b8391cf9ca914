// Folder reading with getdents64 and metadata with statx, relative to the folder's handle.
#include "platform/dir_reader.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace folvin::platform {

namespace {

// The record layout of getdents64 (the C library exposes no declaration for it).
struct LinuxDirent64 {
    std::uint64_t d_ino;
    std::int64_t d_off;
    // Length of the whole record with name and padding; the next record starts this many bytes
    // further on.
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

// Unknown is kept apart from other: some file systems don't fill in the type, and then only a stat
// can tell. FIFOs, sockets and devices become other.
RecordType type_of(unsigned char d_type) {
    switch (d_type) {
        case DT_REG: return RecordType::file;
        case DT_DIR: return RecordType::folder;
        case DT_LNK: return RecordType::symlink;
        case DT_UNKNOWN: return RecordType::unknown;
        default: return RecordType::other;
    }
}

RecordStat from_statx(const struct statx& sx) {
    RecordStat st;
    st.is_dir = S_ISDIR(sx.stx_mode);
    st.is_symlink = S_ISLNK(sx.stx_mode);
    st.is_special = !S_ISREG(sx.stx_mode) && !st.is_dir && !st.is_symlink;
    if (S_ISFIFO(sx.stx_mode)) st.special_kind = SpecialKind::fifo;
    else if (S_ISSOCK(sx.stx_mode)) st.special_kind = SpecialKind::socket;
    else if (S_ISCHR(sx.stx_mode)) st.special_kind = SpecialKind::char_device;
    else if (S_ISBLK(sx.stx_mode)) st.special_kind = SpecialKind::block_device;
    st.size = sx.stx_size;
    st.mtime_sec = sx.stx_mtime.tv_sec;
    st.mtime_nsec = sx.stx_mtime.tv_nsec;
    // Joined into one number so that two results can be compared for being on the same device, as
    // open_dir_beneath does.
    st.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    st.inode = sx.stx_ino;
    // Not every file system records a birth time. The returned mask tells whether the field was
    // filled in; if not, the birth fields keep their defaults.
    st.has_birth = (sx.stx_mask & STATX_BTIME) != 0;
    if (st.has_birth) {
        st.birth_sec = sx.stx_btime.tv_sec;
        st.birth_nsec = sx.stx_btime.tv_nsec;
    }
    return st;
}

constexpr unsigned STAT_MASK = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_INO | STATX_BTIME;

std::expected<RecordStat, std::error_code> statx_at(int dir_fd, const char* name, int flags) {
    struct statx sx;
    if (::statx(dir_fd, name, flags, STAT_MASK, &sx) != 0) {
        return std::unexpected(std::error_code(errno, std::generic_category()));
    }
    return from_statx(sx);
}

}  // namespace

// The source's handle becomes -1, so just one of the two readers closes it. pos and end are
// offsets, not pointers, and stay right for the moved buffer.
DirReader::DirReader(DirReader&& other) noexcept
    : fd(std::exchange(other.fd, -1)),
      buffer(std::move(other.buffer)),
      pos(other.pos),
      end(other.end),
      finished(other.finished) {}

DirReader& DirReader::operator=(DirReader&& other) noexcept {
    // Moving onto itself would otherwise close the handle that is about to be kept.
    if (this != &other) {
        if (fd >= 0) ::close(fd);
        fd = std::exchange(other.fd, -1);
        buffer = std::move(other.buffer);
        pos = other.pos;
        end = other.end;
        finished = other.finished;
    }
    return *this;
}

DirReader::~DirReader() {
    if (fd >= 0) ::close(fd);
}

namespace {

// Returns the bytes filled, 0 at the end of the folder, or a negative number with errno set. A
// call interrupted by a signal is repeated.
long read_records(int fd, char* into, std::size_t bytes) {
    for (;;) {
        long n = ::syscall(SYS_getdents64, fd, into, bytes);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

}  // namespace

// Steps through a block filled by getdents64, with pos as the cursor between calls; start it at 0
// for a new block. The returned name is a view into the block and dies when the block is
// overwritten.
std::optional<DirRecord> next_record_in(std::span<const char> block, std::size_t& pos) {
    while (pos < block.size()) {
        auto* d = reinterpret_cast<const LinuxDirent64*>(block.data() + pos);
        // Advanced before the name is checked, so a skipped record isn't met again.
        pos += d->d_reclen;
        const char* name = d->d_name;
        // Skips exactly "." and ".."; names such as ".git" or "..." get through.
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        return DirRecord{std::string_view(name, std::strlen(name)), type_of(d->d_type), d->d_ino};
    }
    return std::nullopt;
}

// Serves records from the buffer and refills it once pos reaches end. The record's name is valid
// until the next call, which may refill the buffer. A failed read ends the listing just as the end
// of the folder does.
std::optional<DirRecord> DirReader::next() {
    for (;;) {
        if (pos >= end) {
            if (finished || fd < 0) return std::nullopt;
            long n = read_records(fd, buffer.data(), buffer.size());
            if (n <= 0) {
                finished = true;
                return std::nullopt;
            }
            pos = 0;
            end = static_cast<std::size_t>(n);
        }
        // A block holding nothing but the dot entries yields no record; the loop then reads the
        // next block instead of ending early.
        if (auto rec = next_record_in(std::span<const char>(buffer.data(), end), pos)) return rec;
    }
}

// Reads raw records into the caller's memory, to be parsed with next_record_in. It bypasses the
// reader's own buffer but moves the same folder position, so mixing it with next() splits the
// records between the two.
std::size_t read_record_block(DirReader& reader, std::span<char> bytes) {
    if (reader.finished || reader.fd < 0) return 0;
    long n = read_records(reader.fd, bytes.data(), bytes.size());
    if (n <= 0) {
        reader.finished = true;
        return 0;
    }
    return static_cast<std::size_t>(n);
}

std::expected<DirReader, std::error_code> open_dir(const std::filesystem::path& folder, std::size_t buffer_bytes,
                                                   bool follow_link) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW));
    if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    DirReader r;
    r.fd = fd;
    // At least 4096 bytes, because getdents64 fails when not even one record fits: 0 becomes 4096,
    // 16384 stays.
    r.buffer.resize(buffer_bytes < 4096 ? 4096 : buffer_bytes);
    return r;
}

// Describes a link itself, whereas stat_record_target follows it. Both accept attributes the
// kernel has cached, which spares network file systems a round trip but may be slightly out of
// date.
std::expected<RecordStat, std::error_code> stat_record(int dir_fd, const char* name) {
    return statx_at(dir_fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC);
}

std::expected<RecordStat, std::error_code> stat_record_target(int dir_fd, const char* name) {
    return statx_at(dir_fd, name, AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC);
}

std::expected<RecordStat, std::error_code> stat_handle(int fd) {
    // The empty name with AT_EMPTY_PATH makes statx describe the handle itself.
    return statx_at(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC);
}

std::expected<DirReader, std::error_code> open_dir_beneath(int root_fd, const char* relative,
                                                           std::size_t buffer_bytes) {
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;
    // The kernel refuses paths that leave root_fd through ".." or an absolute path, links at any
    // component, and mount crossings.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV;
    long fd = ::syscall(SYS_openat2, root_fd, relative, &how, sizeof how);
    if (fd < 0 && errno == ENOSYS) {
        // Kernels before 5.6: no link as the last component, then the device must be the root's.
        // (A link in the middle of `relative` is still followed there.)
        fd = ::openat(root_fd, relative, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            auto a = stat_handle(root_fd);
            auto b = stat_handle(static_cast<int>(fd));
            if (!a || !b || a->device != b->device) {
                ::close(static_cast<int>(fd));
                // Set after the close, which may change errno. It is the code openat2 gives for a
                // mount crossing, so callers see the same error on both routes. A failed stat
                // counts as a crossing too.
                errno = EXDEV;
                fd = -1;
            }
        }
    }
    if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    DirReader r;
    r.fd = static_cast<int>(fd);
    r.buffer.resize(buffer_bytes < 4096 ? 4096 : buffer_bytes);
    return r;
}

std::expected<RecordStat, std::error_code> stat_path(const std::filesystem::path& path) {
    return statx_at(AT_FDCWD, path.c_str(), AT_NO_AUTOMOUNT);
}

std::expected<RecordStat, std::error_code> lstat_path(const std::filesystem::path& path) {
    return statx_at(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT);
}

}  // namespace folvin::platform

#include <sys/vfs.h>

namespace folvin::platform {

// Judges by the file system's magic number. A handle that can't be queried counts as an ordinary
// file system.
bool is_pseudo_file_system(int dir_fd) {
    struct statfs sf;
    if (::fstatfs(dir_fd, &sf) != 0) return false;
    switch (static_cast<unsigned long>(sf.f_type)) {
        case 0x9fa0:      // proc
        case 0x62656572:  // sysfs
        case 0x1373:      // devtmpfs
        case 0x1cd1:      // devpts
        case 0x19800202:  // mqueue
        case 0x27e0eb:    // cgroup
        case 0x63677270:  // cgroup2
        case 0x64626720:  // debugfs
        case 0x74726163:  // tracefs
        case 0x73636673:  // securityfs
        case 0xcafe4a11:  // bpf
        case 0x62656570:  // configfs
        case 0x6165676c:  // pstore
        case 0x42494e4d:  // binfmt_misc
        case 0xde5e81e4:  // efivarfs
        case 0xf97cff8c:  // selinuxfs
        case 0x65735543:  // fusectl
        case 0x6e736673:  // nsfs
            return true;
        default:
            return false;
    }
}

// Tells where usable inode numbers for a folder's items come from: the directory records, the stat
// result, or nowhere. A failed query gives none, the cautious answer.
ItemNumbers item_numbers(int dir_fd) {
    struct statfs sf;
    if (::fstatfs(dir_fd, &sf) != 0) return ItemNumbers::none;
    switch (static_cast<unsigned long>(sf.f_type)) {
        case 0x65735546:  // FUSE
        case 0x4d44:      // FAT (msdos, vfat)
        case 0x2011bab0:  // exFAT
            return ItemNumbers::none;
        case 0x794c7630:  // overlayfs
            return ItemNumbers::in_metadata;
        default:
            return ItemNumbers::in_records;
    }
}

// Matches device and inode, so the path used to open the folder doesn't matter. Just the three
// roots match, not folders below them such as /proc/1.
bool is_kernel_tree_root(int dir_fd) {
    struct Identity {
        dev_t dev;
        ino_t ino;
    };
    // Filled once, on the first call; something mounted over these paths later isn't noticed. A
    // path that is missing is left out.
    static const std::vector<Identity> roots = [] {
        std::vector<Identity> out;
        for (const char* p : {"/proc", "/sys", "/dev"}) {
            struct stat st;
            if (::stat(p, &st) == 0 && S_ISDIR(st.st_mode)) out.push_back({st.st_dev, st.st_ino});
        }
        return out;
    }();
    struct stat st;
    if (::fstat(dir_fd, &st) != 0) return false;
    for (const auto& r : roots) {
        if (r.dev == st.st_dev && r.ino == st.st_ino) return true;
    }
    return false;
}

std::vector<std::string> entry_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    // A folder that can't be opened gives an empty list, the same as an empty folder. Names are
    // copied because the reader's view lasts only until its next call.
    if (auto reader = open_dir(folder, 16 * 1024, false))
        while (auto record = reader->next()) names.emplace_back(record->name);
    return names;
}

}  // namespace folvin::platform
