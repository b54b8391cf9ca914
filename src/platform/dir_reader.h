#pragma once
// Reading a folder's records and the metadata of one record, relative to the folder's handle.
//
// Records come in the file system's order; "." and ".." are never yielded. Names are raw bytes.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace folvin::platform {

// What the file system says of a record's type without a metadata query.
enum class RecordType : std::uint8_t { unknown = 0, file, folder, symlink, other };

struct DirRecord {
    std::string_view name;  // valid until the next call of DirReader::next
    RecordType type = RecordType::unknown;
    std::uint64_t inode = 0;  // the record's inode number as the folder gives it (a mount point's is the covered one)
};

// An open folder being read. Move-only; closes its handle when dropped.
struct DirReader {
    int fd = -1;
    std::vector<char> buffer;
    std::size_t pos = 0;
    std::size_t end = 0;
    bool finished = false;

    DirReader() = default;
    DirReader(DirReader&& other) noexcept;
    DirReader& operator=(DirReader&& other) noexcept;
    DirReader(const DirReader&) = delete;
    DirReader& operator=(const DirReader&) = delete;
    ~DirReader();

    // The next record, or none at the end (a failed read also ends the folder).
    std::optional<DirRecord> next();
};

// Reads the next block of records of an open folder into `bytes` (filled up to its size), so
// that another thread can take the records out of it with next_record_in; the number of bytes
// read, 0 at the end of the folder (a failed read also ends it). Not to be mixed with next().
std::size_t read_record_block(DirReader& reader, std::span<char> bytes);

// The next record of a block at or after `pos`, advancing `pos` past it; none at the block's end.
// The name stays valid, and NUL-terminated, as long as the block's bytes do.
std::optional<DirRecord> next_record_in(std::span<const char> block, std::size_t& pos);

// The most records a block of `bytes` bytes can hold.
constexpr std::size_t max_records_in_block(std::size_t bytes) { return bytes / 24; }

// Opens a folder for reading; the error when it cannot be opened or is not a folder.
// `buffer_bytes` is the size of the read buffer (bigger folders read faster with a bigger one).
// Without `follow_link`, a path whose last component is a symbolic link is not opened (ELOOP),
// so a walk never enters a link that replaced a folder after it was read.
std::expected<DirReader, std::error_code> open_dir(const std::filesystem::path& folder,
                                                   std::size_t buffer_bytes = 64 * 1024, bool follow_link = true);

// What an item that is neither a file, a folder nor a link is.
enum class SpecialKind : std::uint8_t { none = 0, fifo, socket, char_device, block_device };

// Metadata of one record, links not followed.
struct RecordStat {
    bool is_dir = false;      // a real folder (a link to a folder is not one)
    bool is_symlink = false;
    bool is_special = false;  // a device, a socket or a FIFO
    SpecialKind special_kind = SpecialKind::none;  // which one of them
    std::uint64_t size = 0;
    std::int64_t mtime_sec = 0;  // Unix seconds
    std::uint32_t mtime_nsec = 0;
    std::uint64_t device = 0;  // the file system the item lives on
    std::uint64_t inode = 0;   // the item's number on it
    // When the file system made the item, where it keeps that.
    bool has_birth = false;
    std::int64_t birth_sec = 0;
    std::uint32_t birth_nsec = 0;
};

// Metadata of `name` inside the folder open as `dir_fd`, links not followed, without triggering
// an automount and without asking a network server to refresh cached attributes.
std::expected<RecordStat, std::error_code> stat_record(int dir_fd, const char* name);

// Metadata of what the record `name` points at when it is a symbolic link (links followed), under the
// same conditions as stat_record.
std::expected<RecordStat, std::error_code> stat_record_target(int dir_fd, const char* name);

// Metadata of an open handle itself.
std::expected<RecordStat, std::error_code> stat_handle(int fd);

// Opens the folder `relative` below the folder open as `root_fd` for a walk that must stay inside
// it: no symbolic link is followed on the way and no mount point is crossed (a folder on another
// file system, or the same one mounted again, fails with EXDEV).
std::expected<DirReader, std::error_code> open_dir_beneath(int root_fd, const char* relative,
                                                           std::size_t buffer_bytes = 64 * 1024);

// Metadata of a path, links followed; none when it cannot be read.
std::expected<RecordStat, std::error_code> stat_path(const std::filesystem::path& path);

// Metadata of a path, links not followed.
std::expected<RecordStat, std::error_code> lstat_path(const std::filesystem::path& path);

}  // namespace folvin::platform

namespace folvin::platform {

// True when the open folder lies on a kernel pseudo file system (proc, sysfs, devtmpfs, devpts,
// mqueue, cgroup, debugfs, tracefs, securityfs, bpf, configfs, pstore, binfmt_misc, efivarfs,
// selinuxfs, fusectl, nsfs): walks never descend into those.
bool is_pseudo_file_system(int dir_fd);

// True when the open folder is /proc, /sys or /dev itself, however it was reached (a link, a
// bind mount, /dev as a plain tmpfs in a container): walks never descend into those.
bool is_kernel_tree_root(int dir_fd);

// How far the file system of the open folder keeps each item's inode number from one look to the
// next, so that the number tells the item: not at all on FAT or exFAT (the kernel's drivers number an
// item anew each time it is read in) nor on any FUSE mount (the numbers are handed out per lookup); in
// the items' metadata but not always in the folder's records on overlayfs (a merged folder's records
// may give the lower layer's numbers); in both elsewhere.
enum class ItemNumbers : std::uint8_t { none, in_metadata, in_records };
ItemNumbers item_numbers(int dir_fd);


// The names of a folder's records (a link in its place is not followed); empty when it cannot be
// read.
std::vector<std::string> entry_names(const std::filesystem::path& folder);

}  // namespace folvin::platform
