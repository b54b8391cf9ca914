#include "files/file_ops.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <limits>
#include <string>
#include <cstring>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <tbb/task_arena.h>
#include <thread>
#include <time.h>
#include <unistd.h>

#include "files/names.h"
#include "files/op_journal.h"
#include "files/tags.h"
#include "files/trash.h"
#include "files/undo.h"
#include "base/unicode.h"
#include "platform/dir_reader.h"
#include "platform/file_times.h"
#include "platform/folders.h"
#include "platform/log.h"
#include "platform/mounts.h"
#include "platform/process.h"
#include "platform/signature.h"
#include "base/utf8.h"
#include "settings/i18n.h"
#include "platform/thread_name.h"

namespace folvin::files {

namespace fs = std::filesystem;

namespace {

std::error_code errno_code(int e) { return {e, std::generic_category()}; }
std::error_code last_error() { return errno_code(errno); }

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int release() { return std::exchange(fd, -1); }
};

struct FileId {
    dev_t dev;
    ino_t ino;
    bool operator==(const FileId&) const = default;
};

// What a copy copied, so that a move removes only those source entries.
using Manifest = std::vector<CopiedEntry>;

void note_copied(Manifest* manifest, const fs::path& relative, const struct stat& st) {
    if (!manifest) return;
    manifest->push_back({relative, st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
                         S_ISDIR(st.st_mode), st.st_mode, st.st_uid, st.st_gid, st.st_atim.tv_sec, st.st_atim.tv_nsec});
}

// What one recursive copy carries along.
struct CopyContext {
    Manifest* manifest = nullptr;               // the entries copied, for a move
    std::vector<SkippedEntry>* skipped = nullptr;  // entries left out; none: they fail the copy
    // The identity of the item's top copy once made: the copy never descends into it, so a
    // destination that turns out to lie inside the source ends the copy instead of growing.
    std::optional<FileId> top;
    // The target refused a mode or an owner of something copied (see keeps_no_attribute), or took
    // the mode and kept one of its own.
    bool modes_not_kept = false;
    // The source's file system keeps no modes nor owners (platform::keeps_no_modes): the copies get the
    // modes of new items instead, 0666 for a file and 0777 for a folder less `creation_mask`, as cp gives
    // them, not the 0777 (or 0700) every item reads there; and a target that keeps none either loses
    // nothing of them.
    bool source_keeps_no_modes = false;
    mode_t creation_mask = 022;
    // The rules of the target's file system where they refuse names this system takes (FAT and exFAT):
    // an entry inside the item whose name it does not take is left out (into `skipped`) with why.
    platform::NameRules target_names;
};

// Notes in `ctx` whether the file system of `source` keeps no modes.
void look_at_source(CopyContext& ctx, const fs::path& source) {
    const auto type = platform::file_system_type(source);
    ctx.source_keeps_no_modes = type && platform::keeps_no_modes(*type);
    if (ctx.source_keeps_no_modes) ctx.creation_mask = static_cast<mode_t>(platform::file_creation_mask());
}

// The mode a copy of an item of this stat gets (see CopyContext::source_keeps_no_modes).
mode_t wanted_mode(const struct stat& st, const CopyContext& ctx) {
    if (!ctx.source_keeps_no_modes) return st.st_mode & 07777;
    return (S_ISDIR(st.st_mode) ? 0777 : 0666) & ~ctx.creation_mask;
}

struct CopyResult {
    std::error_code ec;
    bool created = false;  // the destination item was made by this copy
};

// ---- Owner and extended attributes ----

// Whether the refusal `e` to set a mode or an owner says that the target file system cannot keep
// it (FAT and others through FUSE, some network file systems), as cp takes it: the copy stands
// without it. Any other error (an I/O error) fails the copy.
bool keeps_no_attribute(int e) { return e == ENOSYS || e == EPERM || e == ENOTSUP || e == EOPNOTSUPP; }

bool in_own_groups(gid_t gid) {
    if (gid == ::getegid()) return true;
    const int n = ::getgroups(0, nullptr);
    if (n <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(n));
    const int got = ::getgroups(n, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// Gives the copy the source's owner and group where this process may: root all of it, others
// their own user and the groups they are in. What is not the process's to give (another user's
// file) is left as it was made, without a word, as cp does. When the target refuses what the
// process may give, `ctx` notes that owners were not kept, unless the source's file system keeps
// none (every item there reads the owner of the mount): there was none to keep. Other errors are
// the copy's.
template <class Chown>
std::error_code copy_owner(Chown chown_to, const struct stat& st, CopyContext& ctx) {
    if (chown_to(st.st_uid, st.st_gid) == 0) return {};
    int e = errno;
    const bool root = ::geteuid() == 0;
    const uid_t uid = root || st.st_uid == ::geteuid() ? st.st_uid : static_cast<uid_t>(-1);
    const gid_t gid = root || in_own_groups(st.st_gid) ? st.st_gid : static_cast<gid_t>(-1);
    if (uid == static_cast<uid_t>(-1) && gid == static_cast<gid_t>(-1)) return {};
    if (uid != st.st_uid || gid != st.st_gid) {
        if (chown_to(uid, gid) == 0) return {};
        e = errno;
    }
    // EINVAL: an owner the target cannot name (a user namespace without it, a small id range).
    if (!keeps_no_attribute(e) && e != EINVAL) return errno_code(e);
    if (!ctx.source_keeps_no_modes) ctx.modes_not_kept = true;
    return {};
}
std::error_code copy_owner_fd(int fd, const struct stat& st, CopyContext& ctx) {
    return copy_owner([&](uid_t u, gid_t g) { return ::fchown(fd, u, g); }, st, ctx);
}
std::error_code copy_owner_path(const fs::path& p, const struct stat& st, CopyContext& ctx) {
    return copy_owner([&](uid_t u, gid_t g) { return ::lchown(p.c_str(), u, g); }, st, ctx);
}

// Gives the copy the mode it wants (wanted_mode); a target that keeps none leaves the copy as it made
// it and `ctx` notes it. A target that takes the call and keeps a mode of its own (exFAT through FUSE
// answers every chmod with success) is found out by looking at what the copy has then.
template <class Chmod, class Stat>
std::error_code copy_mode(Chmod chmod_to, Stat stat_copy, const struct stat& st, CopyContext& ctx) {
    const mode_t mode = wanted_mode(st, ctx);
    // From a file system that keeps no modes there was none to keep: nothing to say when the target
    // keeps none either.
    const bool had_one = !ctx.source_keeps_no_modes;
    if (chmod_to(mode) == 0) {
        struct stat now;
        if (had_one && (stat_copy(now) != 0 || (now.st_mode & 07777) != mode)) ctx.modes_not_kept = true;
        return {};
    }
    const int e = errno;
    if (!keeps_no_attribute(e)) return errno_code(e);
    if (had_one) ctx.modes_not_kept = true;
    return {};
}

// Copies the extended attributes that can be copied (user.* tags of other programs, access
// control lists, and the rest where permitted); one that cannot be set is left out.
template <class List, class Get, class Set>
void copy_xattrs(List list, Get get, Set set) {
    std::vector<char> names(1024);
    ssize_t n;
    while ((n = list(names.data(), names.size())) < 0 && errno == ERANGE) {
        const ssize_t need = list(nullptr, 0);
        if (need <= 0) return;
        names.resize(static_cast<std::size_t>(need) + 256);
    }
    if (n <= 0) return;
    std::vector<char> value(4096);
    for (const char* name = names.data(); name < names.data() + n; name += std::strlen(name) + 1) {
        ssize_t v;
        while ((v = get(name, value.data(), value.size())) < 0 && errno == ERANGE) {
            const ssize_t need = get(name, nullptr, 0);
            if (need <= 0) break;
            value.resize(static_cast<std::size_t>(need) + 256);
        }
        if (v >= 0) (void)set(name, value.data(), static_cast<std::size_t>(v));
    }
}
void copy_xattrs_fd(int in, int out) {
    copy_xattrs([&](char* b, std::size_t s) { return ::flistxattr(in, b, s); },
                [&](const char* n, void* b, std::size_t s) { return ::fgetxattr(in, n, b, s); },
                [&](const char* n, const void* b, std::size_t s) { return ::fsetxattr(out, n, b, s, 0); });
}
void copy_xattrs_path(const fs::path& in, const fs::path& out) {
    copy_xattrs([&](char* b, std::size_t s) { return ::llistxattr(in.c_str(), b, s); },
                [&](const char* n, void* b, std::size_t s) { return ::lgetxattr(in.c_str(), n, b, s); },
                [&](const char* n, const void* b, std::size_t s) { return ::lsetxattr(out.c_str(), n, b, s, 0); });
}

// ---- Folders of our own, made writable for a moment ----

bool refused(int e) { return e == EACCES || e == EPERM; }

// Runs `step` (an unlink or rmdir inside the folder `dir_fd`) and, when it is refused in a folder
// of our own, runs it again with the owner's write permission for that moment.
template <class Step>
int with_owner_write(int dir_fd, bool own, Step step) {
    if (step() == 0) return 0;
    if (!own || !refused(errno)) return -1;
    OwnerWriteAccess access(dir_fd);
    if (!access.changed) return -1;
    return step();
}

// The folder that holds `p`, opened for the steps above; -1 when it cannot be opened.
int open_parent(const fs::path& p) {
    fs::path parent = p.parent_path();
    return ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

std::error_code copy_file_data(int in, int out, off_t size) {
    off_t done = 0;
    bool use_range = true;
    while (done < size) {
        std::size_t want = static_cast<std::size_t>(std::min<off_t>(size - done, off_t(1) << 30));
        ssize_t n;
        if (use_range) {
            n = ::copy_file_range(in, nullptr, out, nullptr, want, 0);
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                          errno == EPERM)) {
                use_range = false;
                continue;
            }
        } else {
            char buf[1 << 16];
            n = ::read(in, buf, std::min(want, sizeof buf));
            if (n > 0) {
                ssize_t w = 0;
                while (w < n) {
                    ssize_t m = ::write(out, buf + w, static_cast<std::size_t>(n - w));
                    if (m < 0) {
                        if (errno == EINTR) continue;
                        return last_error();
                    }
                    w += m;
                }
            }
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        if (n == 0) break;  // the source became shorter
        done += n;
    }
    if (done != size) return std::make_error_code(std::errc::io_error);
    return {};
}

// Whether the item open as `fd`, as `now` shows it, is the one `then` showed though its number
// changed: where the file system numbers its items anew each time it reads them in (FAT, exFAT, FUSE),
// what it keeps tells it (its kind, and a file's size and time).
bool renumbered_same(int fd, const struct stat& now, const struct stat& then) {
    if (now.st_dev != then.st_dev || (now.st_mode & S_IFMT) != (then.st_mode & S_IFMT)) return false;
    if (platform::item_numbers(fd) != platform::ItemNumbers::none) return false;
    return S_ISDIR(now.st_mode) || (now.st_size == then.st_size && now.st_mtim.tv_sec == then.st_mtim.tv_sec &&
                                    now.st_mtim.tv_nsec == then.st_mtim.tv_nsec);
}

CopyResult copy_file(const fs::path& src, const fs::path& dst, const struct stat& st, const fs::path& relative,
                     CopyContext& ctx) {
    Fd in(::open(src.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.fd < 0) return {last_error()};
    struct stat before;
    if (::fstat(in.fd, &before) != 0) return {last_error()};
    if (!S_ISREG(before.st_mode) || before.st_dev != st.st_dev ||
        (before.st_ino != st.st_ino && !renumbered_same(in.fd, before, st)))
        return {std::make_error_code(std::errc::device_or_resource_busy)};
    Fd out(::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.fd < 0) return {last_error()};

    std::error_code ec = copy_file_data(in.fd, out.fd, before.st_size);
    // The owner first: a change of owner clears set-user-id bits, which the mode then puts back.
    if (!ec) ec = copy_owner_fd(out.fd, before, ctx);
    if (!ec)
        ec = copy_mode([&](mode_t m) { return ::fchmod(out.fd, m); }, [&](struct stat& now) { return ::fstat(out.fd, &now); },
                       before, ctx);
    if (!ec) copy_xattrs_fd(in.fd, out.fd);
    if (!ec) {
        timespec times[2] = {before.st_atim, before.st_mtim};
        ::futimens(out.fd, times);
    }
    // A program with a set-user-id or set-group-id bit: the digest of what was copied, for the undo of
    // a move (CopiedEntry::digest); read before the source is looked at again below.
    std::optional<FileDigest> digest;
    if (!ec && ctx.manifest && (before.st_mode & (S_ISUID | S_ISGID))) digest = platform::sha256_of_file(in.fd);
    if (!ec) {
        // The copy is good only when the source did not change while it was read.
        struct stat after;
        if (::fstat(in.fd, &after) != 0) ec = last_error();
        else if (after.st_size != before.st_size || !platform::same_time(after.st_mtim, before.st_mtim))
            ec = std::make_error_code(std::errc::device_or_resource_busy);
    }
    int fd = out.release();
    if (::close(fd) != 0 && !ec) ec = last_error();
    if (ec) {
        ::unlink(dst.c_str());  // our own partial file
        return {ec, false};
    }
    note_copied(ctx.manifest, relative, before);
    if (digest) ctx.manifest->back().digest = digest;
    return {{}, true};
}

std::vector<std::string> list_names(int dirfd_owned, std::error_code& ec) {
    std::vector<std::string> names;
    DIR* d = ::fdopendir(dirfd_owned);
    if (!d) {
        ec = last_error();
        ::close(dirfd_owned);
        return names;
    }
    errno = 0;
    while (dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        names.emplace_back(n);
    }
    if (errno != 0) ec = last_error();
    ::closedir(d);
    return names;
}

// Why an entry of this type cannot be copied; none for the types a copy makes.
std::optional<std::string_view> uncopyable(mode_t mode) {
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device node";
    if (S_ISSOCK(mode)) return "a socket, which belongs to a running program";
    if (!S_ISREG(mode) && !S_ISDIR(mode) && !S_ISLNK(mode) && !S_ISFIFO(mode)) return "of an unknown type";
    return std::nullopt;
}

// Copies `src` to `dst` (which must not exist).
CopyResult copy_entry(const fs::path& src, const fs::path& dst, const fs::path& relative, CopyContext& ctx) {
    struct stat st;
    if (::lstat(src.c_str(), &st) != 0) return {last_error()};

    if (S_ISREG(st.st_mode)) return copy_file(src, dst, st, relative, ctx);

    if (S_ISLNK(st.st_mode)) {
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
        ssize_t n = ::readlink(src.c_str(), target.data(), target.size());
        if (n < 0) return {last_error()};
        if (static_cast<std::size_t>(n) >= target.size()) return {std::make_error_code(std::errc::device_or_resource_busy)};
        target.resize(static_cast<std::size_t>(n));
        if (::symlink(target.c_str(), dst.c_str()) != 0) {
            // A file system that holds no links (FAT and exFAT answer ENOSYS or EPERM): inside a folder
            // the link is left out with its reason and the rest goes on.
            const int e = errno;
            if (ctx.skipped && !relative.empty() && keeps_no_attribute(e)) {
                ctx.skipped->push_back({src, "a symbolic link, which the file system there cannot hold", true});
                return {{}, false};
            }
            return {errno_code(e)};
        }
        if (auto e = copy_owner_path(dst, st, ctx)) {
            ::unlink(dst.c_str());  // our own link
            return {e, false};
        }
        timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, dst.c_str(), times, AT_SYMLINK_NOFOLLOW);
        note_copied(ctx.manifest, relative, st);
        return {{}, true};
    }

    if (S_ISFIFO(st.st_mode)) {
        if (::mkfifo(dst.c_str(), wanted_mode(st, ctx)) != 0) return {last_error()};
        if (auto e = copy_owner_path(dst, st, ctx)) {
            ::unlink(dst.c_str());  // our own fifo
            return {e, false};
        }
        note_copied(ctx.manifest, relative, st);
        return {{}, true};
    }

    if (!S_ISDIR(st.st_mode)) return {std::make_error_code(std::errc::not_supported)};
    if (ctx.top && ctx.top->dev == st.st_dev && ctx.top->ino == st.st_ino) return {std::make_error_code(std::errc::too_many_symbolic_link_levels)};

    // Read the entries before the destination exists, so a destination inside the source is
    // never copied into itself.
    int sfd = ::open(src.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sfd < 0) return {last_error()};
    std::error_code list_ec;
    auto names = list_names(sfd, list_ec);
    if (list_ec) return {list_ec};

    if (::mkdir(dst.c_str(), 0700) != 0) return {last_error()};
    if (!ctx.top) {
        struct stat dst_st;
        if (::lstat(dst.c_str(), &dst_st) != 0) return {last_error(), true};
        ctx.top = FileId{dst_st.st_dev, dst_st.st_ino};
    }
    note_copied(ctx.manifest, relative, st);

    std::error_code first;
    for (const auto& name : names) {
        const fs::path from = src / name;
        // Device nodes and sockets cannot be copied: left out with their reason, the rest goes on.
        struct stat est;
        if (ctx.skipped && ::lstat(from.c_str(), &est) == 0)
            if (auto why = uncopyable(est.st_mode)) {
                ctx.skipped->push_back({from, std::string(*why)});
                continue;
            }
        // So are names the file system there does not take (fusefat answers EPERM, exfat-fuse ENOENT),
        // before anything is made for them.
        if (ctx.skipped)
            if (auto problem = refused_by(ctx.target_names, name)) {
                ctx.skipped->push_back(
                    {from, fmt::format("under a name that {} does not take", problem->file_system), false, *problem});
                continue;
            }
        CopyResult r = copy_entry(from, dst / name, relative / name, ctx);
        if (r.ec) {
            first = r.ec;
            break;
        }
    }
    // The folder gets its owner, mode, attributes and times also when the copy stopped inside it,
    // so that what was copied never stands with the working mode 0700.
    if (auto e = copy_owner_path(dst, st, ctx); e && !first) first = e;
    if (auto e = copy_mode([&](mode_t m) { return ::chmod(dst.c_str(), m); },
                           [&](struct stat& now) { return ::lstat(dst.c_str(), &now); }, st, ctx);
        e && !first)
        first = e;
    copy_xattrs_path(src, dst);
    timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, dst.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return {first, true};
}

// Removes `name` inside the folder `parent_fd` (AT_FDCWD for a path), folders with their
// contents, without following links. Goes on after an error and gives the first one. With `own`
// (an item of the program's own: a copy, something in a trash folder) a folder that refuses the
// removal of its entries, or their listing, is opened to its owner for that moment.
std::error_code remove_at(int parent_fd, const char* name, bool own) {
    struct stat st;
    if (::fstatat(parent_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
    if (!S_ISDIR(st.st_mode)) {
        if (with_owner_write(parent_fd, own, [&] { return ::unlinkat(parent_fd, name, 0); }) != 0) return last_error();
        return {};
    }
    std::error_code first;
    int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && own && refused(errno)) {
        // A folder of ours without read permission for its owner: given it, as it is going anyway.
        if (::fchmodat(parent_fd, name, (st.st_mode & 07777) | 0700, 0) == 0)
            fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) return last_error();
    int keep = ::dup(fd);
    if (keep < 0) {
        ::close(fd);
        return last_error();
    }
    Fd dir(keep);
    struct stat again;
    if (::fstat(dir.fd, &again) != 0 || again.st_dev != st.st_dev ||
        (again.st_ino != st.st_ino && !renumbered_same(dir.fd, again, st))) {
        ::close(fd);
        return std::make_error_code(std::errc::device_or_resource_busy);
    }
    std::error_code list_ec;
    auto names = list_names(fd, list_ec);
    if (list_ec) first = list_ec;
    {
        // Entries of a read-only folder of ours go with the owner's write permission, all at once.
        std::optional<OwnerWriteAccess> access;
        if (own && (again.st_mode & 0300) != 0300) access.emplace(dir.fd);
        for (const auto& n : names)
            if (auto e = remove_at(dir.fd, n.c_str(), own); e && !first) first = e;
    }
    if (with_owner_write(parent_fd, own, [&] { return ::unlinkat(parent_fd, name, AT_REMOVEDIR); }) != 0 && !first)
        first = last_error();
    return first;
}

// Whether the item at `p`, as `st` shows it, is the entry copied, by what the file system keeps of it:
// its device and number, or where the numbers are handed out anew at each look (FAT, exFAT, FUSE:
// `numbers_tell` false) its kind alone; a file's size and time are looked at by the caller.
bool still_copied_item(const struct stat& st, const CopiedEntry& e, bool numbers_tell) {
    if (st.st_dev != e.dev) return false;
    if (numbers_tell) return st.st_ino == e.ino;
    return S_ISDIR(st.st_mode) == e.is_dir && (e.mode == 0 || (st.st_mode & S_IFMT) == (e.mode & S_IFMT));
}

// Whether the item numbers of the file system holding `source` tell its items apart from one look to
// the next.
bool numbers_tell_items(const fs::path& source) {
    Fd parent(open_parent(source));
    return parent.fd >= 0 && platform::item_numbers(parent.fd) != platform::ItemNumbers::none;
}

// Removes one source entry a move copied, only while it is still the one copied. Gives why it stays
// at the source, 0 when it does not: the error of its removal, or EBUSY when it changed since it was
// copied (an entry that is gone, or that another item took the place of, has nothing to stay). With
// `own_source` the source is a copy of the program's own (an undo moving it back), whose read-only
// folders are opened to their owner for the removal.
int remove_copied_entry(const fs::path& source, const CopiedEntry& e, bool own_source, bool numbers_tell) {
    const fs::path p = e.relative.empty() ? source : source / e.relative;
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) return 0;                  // gone already
    if (!still_copied_item(st, e, numbers_tell)) return 0;        // another item took its place
    const bool same = e.is_dir || (st.st_size == e.size && st.st_mtim.tv_sec == e.mtime_sec &&
                                   st.st_mtim.tv_nsec == e.mtime_nsec);
    if (!same) return EBUSY;
    Fd parent(open_parent(p));
    if (parent.fd < 0) return errno;
    const std::string leaf = p.filename().native();
    const int flags = e.is_dir ? AT_REMOVEDIR : 0;
    return with_owner_write(parent.fd, own_source, [&] { return ::unlinkat(parent.fd, leaf.c_str(), flags); }) != 0
               ? errno
               : 0;
}

// Why part of a move stayed at its source: the first entry's reason other than a folder left
// holding what stayed in it.
std::error_code stay_reason(const std::vector<int>& stays) {
    int folder_kept = 0;
    for (const int e : stays) {
        if (e == 0) continue;
        if (e != ENOTEMPTY && e != EEXIST) return errno_code(e);
        folder_kept = e;
    }
    return folder_kept ? errno_code(folder_kept) : std::error_code{};
}

// The processor time the calling thread has used.
std::chrono::nanoseconds thread_time() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// Runs `step` for each of `n` removals, on as many threads as there are cores; or, where the first
// removals show that a removal waits on the disk (its journal, a discard of the freed blocks) more than
// it works, on many more, so that those waits overlap (on a disk mounted with discard, 10,000 files
// took 14.6 s one after another, 3.1 s two at once and 0.4 s thirty-two at once; on a tmpfs, where
// nothing waits, thirty-two at once took twice as long as two). `width` keeps what the first removals
// showed for the calls that follow on the same removals' disk: they are not timed again.
void remove_in_flight(std::size_t n, const std::function<void(std::size_t)>& step, std::optional<std::size_t>& width) {
    constexpr std::size_t first = 16, most = 32, per_lane = 16;
    std::size_t k = 0;
    if (!width) {
        const auto began = std::chrono::steady_clock::now();
        const auto worked = thread_time();
        for (; k < std::min(n, first); ++k) step(k);
        // Too few to tell: the next call times its own.
        if (k < first) return;
        const bool waits = std::chrono::steady_clock::now() - began > 2 * (thread_time() - worked);
        width = waits ? most : static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
    }
    std::atomic<std::size_t> next{k};
    const auto lane = [&] {
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < n;) step(i);
    };
    std::vector<std::thread> lanes;
    for (std::size_t i = 1; i < std::min(*width, (n - k + per_lane - 1) / per_lane); ++i)
        if (auto t = platform::start_named_thread("file-remove", lane)) lanes.push_back(std::move(*t));
        else break;  // the lanes started, and this thread, do the rest
    lane();
    for (auto& t : lanes) t.join();
}

// Removes the source entries the moves copied and gives, for each move, why each entry stays at the
// source, 0 for those that do not (entries that appeared meanwhile stay, and so do their folders).
// On a journaling file system every removal waits on the journal (on a busy disk, milliseconds:
// 50,000 removals one after another took minutes where their copies took seconds); removals in
// flight together share those waits, so the entries go many at once (remove_in_flight): first every
// file and link, then the folders, deepest first, each folder after what it held. A source of the
// program's own (a copy in a trash folder that an undo moves back) has its folders opened to their
// owner first, every one that is still the folder copied, as they are going anyway: its removals then
// never open a folder while another one closes it.
std::vector<std::vector<int>> remove_copied(const std::vector<const StagedMove*>& moves) {
    struct Unit {
        std::size_t move, entry, rank;  // rank: files highest, then folders by depth
    };
    constexpr std::size_t file_rank = std::numeric_limits<std::size_t>::max();
    std::vector<std::vector<int>> stays(moves.size());
    std::vector<char> numbers_tell(moves.size());
    std::vector<Unit> units;
    for (std::size_t m = 0; m < moves.size(); ++m) {
        const Manifest& manifest = moves[m]->copied;
        stays[m].assign(manifest.size(), 0);
        numbers_tell[m] = numbers_tell_items(moves[m]->source);
        if (moves[m]->own_source)
            for (const CopiedEntry& e : manifest) {
                if (!e.is_dir) continue;
                const fs::path p = e.relative.empty() ? moves[m]->source : moves[m]->source / e.relative;
                struct stat st;
                if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && still_copied_item(st, e, numbers_tell[m]) &&
                    (st.st_mode & 0700) != 0700)
                    (void)::chmod(p.c_str(), (st.st_mode & 07777) | 0700);
            }
        for (std::size_t i = 0; i < manifest.size(); ++i) {
            const CopiedEntry& e = manifest[i];
            const auto depth = static_cast<std::size_t>(std::distance(e.relative.begin(), e.relative.end()));
            units.push_back({m, i, e.is_dir ? depth : file_rank});
        }
    }
    std::stable_sort(units.begin(), units.end(), [](const Unit& a, const Unit& b) { return a.rank > b.rank; });
    std::optional<std::size_t> width;
    for (std::size_t begin = 0; begin < units.size();) {
        std::size_t end = begin;
        while (end < units.size() && units[end].rank == units[begin].rank) ++end;
        remove_in_flight(end - begin, [&](std::size_t k) {
            const Unit& u = units[begin + k];
            stays[u.move][u.entry] = remove_copied_entry(moves[u.move]->source, moves[u.move]->copied[u.entry],
                                                         moves[u.move]->own_source, numbers_tell[u.move]);
        }, width);
        begin = end;
    }
    return stays;
}

// Drops from a placed copy every entry that stayed at the source, so the copy holds exactly what
// moved. The copy is the program's own: a read-only folder in it (copied with the mode of its
// source) is opened to its owner for that moment. Gives false when nothing of the copy is left.
bool trim_copy(const fs::path& copy, const Manifest& manifest, const std::vector<int>& stays) {
    for (std::size_t i = manifest.size(); i-- > 0;) {
        if (!stays[i]) continue;
        fs::path p = manifest[i].relative.empty() ? copy : copy / manifest[i].relative;
        Fd parent(open_parent(p));
        if (parent.fd < 0) continue;
        const std::string leaf = p.filename().native();
        // A folder is kept when it holds what moved.
        (void)with_owner_write(parent.fd, true, [&] {
            return ::unlinkat(parent.fd, leaf.c_str(), manifest[i].is_dir ? AT_REMOVEDIR : 0);
        });
    }
    struct stat st;
    return ::lstat(copy.c_str(), &st) == 0;
}

// Gives `from` the name `to`, replacing nothing: the system's no-replace rename, else (the file system
// has none: FAT and exFAT through FUSE) a rename of several steps whose intent is noted as `intent` says.
std::error_code rename_raw(const fs::path& from, const fs::path& to, RenameIntent& intent) {
    // A name the file system there cannot hold (by its own rules, stricter than this system's) is
    // refused before anything is touched.
    if (to.has_filename() && refused_there(to.parent_path(), to.filename().native())) return name_not_allowed_error();
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    int e = errno;
    if (e == EINVAL || e == ENOSYS) {
        // Either the file system lacks the flag, or a folder would move into itself; the route of
        // several steps tells them apart.
        return rename_in_steps(from, to, intent);
    }
    if (e == ENOTEMPTY) e = EEXIST;
    if (e == EEXIST) {
        // The name taken may be the item's own in another case (each spelling has its own inode through
        // FUSE, so the system refuses it as taken): the change of case goes through a temporary name.
        struct stat from_st, to_st;
        if (::lstat(from.c_str(), &from_st) == 0 && ::lstat(to.c_str(), &to_st) == 0 &&
            is_item_itself(from, to, from_st, to_st))
            return change_case_in_steps(from, to, from_st, intent);
    }
    return errno_code(e);
}

bool parent_writable(const fs::path& p) {
    fs::path parent = p.parent_path();
    if (parent.empty()) parent = ".";
    return ::access(parent.c_str(), W_OK | X_OK) == 0;
}

bool lies_within(const fs::path& inner, const fs::path& outer) { return path_starts_with(inner, outer); }

std::optional<FileId> folder_id(const fs::path& p) {
    struct stat st;
    if (::stat(p.empty() ? "." : p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

// The identities of a folder and of every folder above it, as ".." leads up from the folder
// itself, so links on the way are resolved as the system resolves them.
std::vector<FileId> folder_chain(const fs::path& folder) {
    std::vector<FileId> out;
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    while (fd >= 0) {
        struct stat st;
        if (::fstat(fd, &st) != 0) break;
        FileId id{st.st_dev, st.st_ino};
        if (!out.empty() && out.back() == id) break;  // the root is its own parent
        out.push_back(id);
        int up = ::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = up;
    }
    if (fd >= 0) ::close(fd);
    return out;
}

bool holds(const std::vector<FileId>& ids, FileId id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// Whether any real folder below the open folder `dir` is one of `ids`. Folders that cannot be read
// are not looked into (a copy cannot descend into them either).
bool tree_reaches(int dir, const std::vector<FileId>& ids) {
    int fd = ::dup(dir);
    if (fd < 0) return false;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return false;
    }
    bool found = false;
    while (dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (n == "." || n == ".." || (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN)) continue;
        struct stat st;
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (holds(ids, {st.st_dev, st.st_ino})) {
            found = true;
            break;
        }
        Fd child(::openat(::dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (child.fd >= 0 && tree_reaches(child.fd, ids)) {
            found = true;
            break;
        }
    }
    ::closedir(d);
    return found;
}

std::error_code loop_error() { return std::make_error_code(std::errc::too_many_symbolic_link_levels); }

std::atomic<std::uint64_t> g_staging_serial{0};

// The bytes of the files an item holds (links are not followed), counted until they pass `limit`.
std::uint64_t item_bytes(const fs::path& p, std::uint64_t limit) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) return 0;
    if (!S_ISDIR(st.st_mode)) return S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0;
    std::error_code list_ec;
    std::uint64_t total = 0;
    for (const auto& name : list_names(fd, list_ec)) {
        total += item_bytes(p / name, limit - total);
        if (total > limit) break;
    }
    return total;
}

// fusefat answers a write or a new entry on a full stick with EPERM ("Operation not permitted"). A copy
// of `source` into `where` refused so, where the target has less room left than the item's files take
// (or none at all), is told as what it met: no space left on the device.
std::error_code full_target_as_such(std::error_code e, const fs::path& source, const fs::path& where) {
    if (e != std::errc::operation_not_permitted) return e;
    const auto space = platform::file_system_space(where, false);
    if (!space) return e;
    const std::uint64_t room = space->free_for_user;
    return room == 0 || item_bytes(source, room) > room ? errno_code(ENOSPC) : e;
}

// Copies `source` under a fresh staging name in `where`: the copy of a move or a copy, before it
// takes its name. The journal names each staging copy before it is made, and marks it complete.
std::expected<fs::path, std::error_code> stage_copy(const fs::path& source, const fs::path& where, CopyContext& ctx,
                                                    OpJournal* journal, std::size_t n, bool copy,
                                                    const fs::path& folder, const fs::path& name) {
    bool remade = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path staged = where / fmt::format(".~folvin-copy-{}-{}", ::getpid(), g_staging_serial.fetch_add(1));
        if (ctx.manifest) ctx.manifest->clear();
        const std::size_t skipped_before = ctx.skipped ? ctx.skipped->size() : 0;
        ctx.top.reset();
        ctx.modes_not_kept = false;
        if (journal) journal->item(n, copy, source, staged, folder, name);
        CopyResult r = copy_entry(source, staged, {}, ctx);
        if (!r.ec) {
            struct stat st;
            if (journal && ::lstat(staged.c_str(), &st) == 0) journal->done(n, st.st_dev, st.st_ino);
            return staged;
        }
        if (r.created) remove_at(AT_FDCWD, staged.c_str(), true);
        if (ctx.skipped) ctx.skipped->resize(skipped_before);
        // A staging folder another operation of this process just removed as empty: made again.
        if (r.ec == std::errc::no_such_file_or_directory && !r.created && !remade &&
            where.filename().native().starts_with("folvin Staging ")) {
            remade = true;
            if (!platform::create_private_folders(where)) continue;
        }
        if (r.ec != std::errc::file_exists || r.created) return std::unexpected(full_target_as_such(r.ec, source, where));
    }
    return std::unexpected(std::make_error_code(std::errc::file_exists));
}

// Renames `from` to `folder`/name or its first free numbered variant. `taking`, when given, gets each
// name that is free when looked at, just before it is taken (a journal notes it: where no rename
// replaces nothing at once, the item may stand there in part when the process is killed).
std::expected<fs::path, std::error_code> rename_to_free_name(
    const fs::path& from, const fs::path& folder, const std::string& name, RenameIntent& intent,
    const std::function<void(const fs::path&)>& taking = {}) {
    for (std::uint32_t k = 0; k < candidate_count; ++k) {
        fs::path target = folder / candidate_name(name, k);
        if (taking) {
            if (path_occupied(target)) continue;
            taking(target);
        }
        std::error_code ec = rename_raw(from, target, intent);
        if (!ec) return target;
        if (ec != std::errc::file_exists) return std::unexpected(ec);
    }
    return std::unexpected(std::make_error_code(std::errc::file_exists));
}

std::error_code flush_folder(const fs::path& folder, bool whole_file_system) {
    Fd d(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.fd < 0) return last_error();
    if ((whole_file_system ? ::syncfs(d.fd) : ::fsync(d.fd)) != 0) return last_error();
    return {};
}

bool is_staging_folder(const fs::path& dir) { return dir.filename().native().starts_with("folvin Staging "); }

}  // namespace

fs::path clean_path(const fs::path& p) {
    fs::path n = p.lexically_normal();
    while (!n.empty() && n.filename().empty() && n.has_relative_path()) n = n.parent_path();
    return n;
}

std::expected<void, std::error_code> rename_noreplace(const fs::path& from, const fs::path& to) {
    RenameIntent own;
    return rename_noreplace(from, to, own);
}

std::expected<void, std::error_code> rename_noreplace(const fs::path& from, const fs::path& to, RenameIntent& intent) {
    if (auto e = rename_raw(from, to, intent)) return std::unexpected(e);
    return {};
}

std::expected<fs::path, RenameFailure> rename_in_place(const fs::path& from, std::string_view new_name,
                                                      std::uint64_t* undo_serial, const PickedItem* picked) {
    // The item picked, still at its path: another item there is not renamed in its place.
    if (picked) {
        PickedItem item = *picked;
        item.path = from;
        if (auto found = find_picked(item, FollowRenamed::no); !found)
            return std::unexpected(RenameFailure{RenameFailure::Kind::changed, {}, {}, found.error().now});
    }
    const fs::path parent = from.parent_path();
    // This system's rules and those of the file system the item is on (FAT and exFAT refuse more).
    if (auto problem = target_name_problem(parent, new_name)) {
        if (!problem->file_system.empty()) {
            RefusedNames refused;
            refused.add(new_name, *problem);
            log_refused_names(refused);
        }
        return std::unexpected(RenameFailure{RenameFailure::Kind::invalid_name, *problem, {}});
    }
    if (parent.empty() || parent == from || !from.has_filename())
        return std::unexpected(RenameFailure{RenameFailure::Kind::system, {}, errno_code(EINVAL)});
    if (!path_occupied(from)) return std::unexpected(RenameFailure{RenameFailure::Kind::vanished, {}, {}});
    const fs::path to = parent / fs::path(std::string(new_name));
    // A rename of several steps (on a stick) notes its intent in a journal of its own, which goes before
    // the tags move: a journal left by a kill means that no tag moved yet.
    std::optional<OpJournal> journal;
    RenameIntent intent{&journal, JournaledOp::rename};
    const std::error_code e = rename_raw(from, to, intent);
    if (journal) journal->finish();
    if (e) {
        if (intent.split)
            return std::unexpected(RenameFailure{RenameFailure::Kind::system, {}, e, {},
                                                 RenamePair{intent.split->first, intent.split->second}});
        if (e == std::errc::file_exists) return std::unexpected(RenameFailure{RenameFailure::Kind::exists, {}, e});
        if (e == std::errc::no_such_file_or_directory && !path_occupied(from))
            return std::unexpected(RenameFailure{RenameFailure::Kind::vanished, {}, e});
        if (e == folder_move_refused()) return std::unexpected(RenameFailure{RenameFailure::Kind::folder_move, {}, e});
        return std::unexpected(RenameFailure{RenameFailure::Kind::system, {}, e});
    }
    move_path_tags(from, to);
    const std::uint64_t serial = push_undo_record(UndoRecord{UndoKind::rename, {}, {RenamePair{from, to}}});
    if (undo_serial) *undo_serial = serial;
    return to;
}

std::string rename_failure_text(const RenameFailure& failure, const fs::path& from, std::string_view new_name) {
    using settings::tr;
    const std::string old_name = base::lossy_utf8(from.filename().native());
    const std::string name = base::lossy_utf8(new_name);
    switch (failure.kind) {
        case RenameFailure::Kind::invalid_name:
            // A name refused by the file system there, not by this system: which name, and where.
            if (!failure.name_problem.file_system.empty()) {
                RefusedNames refused;
                refused.add(new_name, failure.name_problem);
                return refused_names_text(refused);
            }
            return name_problem_text(failure.name_problem);
        case RenameFailure::Kind::exists:
            return fmt::format(fmt::runtime(tr("“{}”已存在", "\u201c{}\u201d already exists")), name);
        case RenameFailure::Kind::vanished:
            return fmt::format(fmt::runtime(tr("“{}”已不存在", "\u201c{}\u201d is no longer there")), old_name);
        case RenameFailure::Kind::changed:
            return fmt::format(fmt::runtime(tr("“{}”已不是选中的那一项，未重命名",
                                               "\u201c{}\u201d is no longer the item that was picked: it was not renamed")),
                               old_name);
        case RenameFailure::Kind::system:
        case RenameFailure::Kind::folder_move: break;
    }
    return fmt::format(fmt::runtime(tr("无法重命名“{}”：{}", "Could not rename \u201c{}\u201d: {}")), old_name,
                       failure.error.message());
}

std::expected<void, std::error_code> copy_recursive(const fs::path& source, const fs::path& destination) {
    CopyContext ctx;
    CopyResult r = copy_entry(source, destination, {}, ctx);
    if (r.ec) return std::unexpected(r.ec);
    return {};
}

std::expected<void, std::error_code> remove_path(const fs::path& path) {
    if (auto e = remove_at(AT_FDCWD, path.c_str(), false)) return std::unexpected(e);
    return {};
}

std::expected<void, std::error_code> remove_own_tree(const fs::path& path) {
    if (auto e = remove_at(AT_FDCWD, path.c_str(), true)) return std::unexpected(e);
    return {};
}

OwnerWriteAccess::OwnerWriteAccess(int fd) : dir_fd(fd) { open_up(); }

OwnerWriteAccess::OwnerWriteAccess(const fs::path& folder)
    : dir_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)), owns_fd(true) {
    open_up();
}

void OwnerWriteAccess::open_up() {
    struct stat st;
    if (dir_fd < 0 || ::fstat(dir_fd, &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & 0700) == 0700) return;
    saved = st.st_mode & 07777;
    changed = ::fchmod(dir_fd, saved | 0700) == 0;
}

OwnerWriteAccess::~OwnerWriteAccess() {
    if (changed) ::fchmod(dir_fd, saved);
    if (owns_fd && dir_fd >= 0) ::close(dir_fd);
}

bool lies_inside_item(const fs::path& folder, const fs::path& item) {
    return lies_within(clean_path(folder), clean_path(item));
}

bool inside_itself(const fs::path& source, const fs::path& folder, bool whole_tree) {
    struct stat st;
    if (::lstat(source.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    auto chain = folder_chain(folder);
    if (holds(chain, {st.st_dev, st.st_ino})) return true;
    if (!whole_tree || chain.empty()) return false;
    Fd dir(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return dir.fd >= 0 && tree_reaches(dir.fd, chain);
}

MoveBatch::MoveBatch() = default;
MoveBatch::MoveBatch(MoveBatch&&) noexcept = default;
MoveBatch& MoveBatch::operator=(MoveBatch&&) noexcept = default;
MoveBatch::~MoveBatch() = default;

std::size_t MoveBatch::add(const fs::path& source, const fs::path& folder, const fs::path& name,
                           const std::optional<fs::path>& staging, bool copy, bool own_source) {
    std::size_t ticket = outcomes.size();
    // A name the file system there cannot hold: nothing is copied or touched for it.
    const platform::NameRules names_there = platform::name_rules_at(folder);
    if (auto problem = refused_by(names_there, name.native())) {
        refused.add(name.native(), *problem);
        outcomes.push_back(std::unexpected(name_not_allowed_error()));
        return ticket;
    }
    if (!copy) {
        // A rename of several steps here (on a stick) is journaled as this operation.
        RenameIntent intent{&journal, op, ticket};
        auto moved = rename_to_free_name(source, folder, name.native(), intent);
        if (moved || moved.error() != std::errc::cross_device_link) {
            outcomes.push_back(moved ? std::expected<Placement, std::error_code>(Placement{*moved, false})
                                     : std::unexpected(moved.error()));
            return ticket;
        }
    }
    // A copy, or a move to another file system: copied now under a staging name, named after
    // finish(). The copy must not land inside the item itself (a bind mount of one of its folders),
    // and a moved source must be removable.
    if (inside_itself(source, folder, true)) {
        outcomes.push_back(std::unexpected(loop_error()));
        return ticket;
    }
    if (!copy && !own_source && !parent_writable(source)) {
        outcomes.push_back(std::unexpected(last_error()));
        return ticket;
    }
    // Staged on the folder's own mount: in the staging folder given, in the per-process staging
    // folder of that mount, or under a hidden name in the folder itself.
    if (!journal_tried) {
        journal_tried = true;
        if (!journal)
            if (auto j = OpJournal::create(op)) journal.emplace(std::move(*j));
    }
    fs::path where = folder;
    if (staging) {
        where = *staging;
    } else {
        auto known = std::find_if(staging_into.begin(), staging_into.end(), [&](auto& s) { return s.first == folder; });
        if (known == staging_into.end()) {
            // The journal names a staging folder before it is made at the top of a volume, so that a
            // kill before any copy is in it does not leave it (or its holder) there for good.
            staging_into.emplace_back(folder, staging_dir_into(folder, [&](const fs::path& dir) {
                                          if (journal) journal->folder(dir);
                                      }));
            known = staging_into.end() - 1;
        }
        if (known->second) where = *known->second;
    }
    StagedMove m{ticket, source, folder, name, {}, {}, copy, own_source};
    CopyContext ctx;
    ctx.manifest = &m.copied;
    look_at_source(ctx, source);
    ctx.skipped = &skipped;
    ctx.target_names = names_there;
    auto staged_at = stage_copy(source, where, ctx, journal ? &*journal : nullptr, ticket, copy, folder, name);
    if (!staged_at) {
        if (journal) journal->failed(ticket);
        outcomes.push_back(std::unexpected(staged_at.error()));
        return ticket;
    }
    m.staged = *staged_at;
    m.modes_not_kept = ctx.modes_not_kept;
    outcomes.push_back(std::unexpected(std::make_error_code(std::errc::operation_in_progress)));
    staged.push_back(std::move(m));
    return ticket;
}

void MoveBatch::finish() {
    auto fail = [&](StagedMove& m, const fs::path& copy, std::error_code ec) {
        remove_at(AT_FDCWD, copy.c_str(), true);  // our own copy; the source is untouched
        if (journal) journal->failed(m.ticket);
        outcomes[m.ticket] = std::unexpected(ec);
    };
    // 1. The copies of moves reach the disk: one flush per target file system. (A copy's source
    // stays whatever happens, so copies are not flushed.)
    std::vector<std::pair<dev_t, std::error_code>> flushed;
    for (auto& m : staged) {
        if (m.copy) continue;
        auto dev = folder_id(m.staged.parent_path());
        std::error_code ec = dev ? std::error_code{} : last_error();
        if (dev) {
            auto it = std::find_if(flushed.begin(), flushed.end(), [&](auto& f) { return f.first == dev->dev; });
            if (it == flushed.end()) {
                flushed.emplace_back(dev->dev, flush_folder(m.staged.parent_path(), true));
                it = flushed.end() - 1;
            }
            ec = it->second;
        }
        if (ec) fail(m, m.staged, ec);
    }
    if (journal && !staged.empty()) journal->copied();
    // 2. The copies take their names, and the folders that changed are flushed, so that no source
    // entry is removed before its copy is on the disk under its own name.
    std::vector<fs::path> folders;
    std::vector<fs::path> targets(staged.size());
    for (std::size_t i = 0; i < staged.size(); ++i) {
        auto& m = staged[i];
        if (!outcomes[m.ticket] && outcomes[m.ticket].error() != std::errc::operation_in_progress) continue;
        // A copy that takes its name in several steps (on a stick) notes them in the journal.
        RenameIntent intent{&journal, op, m.ticket};
        auto placed = rename_to_free_name(m.staged, m.folder, m.name.native(), intent, [&](const fs::path& target) {
            if (journal) journal->placing(m.ticket, target);
        });
        if (!placed) {
            fail(m, m.staged, placed.error());
            continue;
        }
        if (journal) journal->placed(m.ticket, *placed);
        targets[i] = *placed;
        for (const fs::path& f : {m.folder, m.staged.parent_path()})
            if (std::find(folders.begin(), folders.end(), f) == folders.end()) folders.push_back(f);
    }
    std::vector<fs::path> unflushed;
    for (const auto& f : folders)
        if (flush_folder(f, false)) unflushed.push_back(f);
    if (journal) journal->flush();
    // 3. The copied source entries of the moves go; what stays is dropped from the copy.
    std::vector<std::size_t> removing;
    for (std::size_t i = 0; i < staged.size(); ++i) {
        auto& m = staged[i];
        if (targets[i].empty()) continue;
        if (m.copy) {
            outcomes[m.ticket] = Placement{targets[i], false, m.modes_not_kept};
            continue;
        }
        if (std::find(unflushed.begin(), unflushed.end(), m.folder) != unflushed.end() ||
            std::find(unflushed.begin(), unflushed.end(), m.staged.parent_path()) != unflushed.end()) {
            fail(m, targets[i], std::make_error_code(std::errc::io_error));
            continue;
        }
        removing.push_back(i);
    }
    std::vector<const StagedMove*> moves;
    for (const std::size_t i : removing) moves.push_back(&staged[i]);
    const auto stays_of = remove_copied(moves);
    for (std::size_t k = 0; k < removing.size(); ++k) {
        const std::size_t i = removing[k];
        auto& m = staged[i];
        const auto& stays = stays_of[k];
        const std::error_code why = stay_reason(stays);
        // The manifest goes with the placement (for the undo); the staged move is done with it.
        if (!why) {
            outcomes[m.ticket] = Placement{targets[i], false, m.modes_not_kept, {}, std::move(m.copied)};
        } else if (trim_copy(targets[i], m.copied, stays)) {
            outcomes[m.ticket] = Placement{targets[i], true, m.modes_not_kept, why, std::move(m.copied)};
        } else {
            outcomes[m.ticket] = std::unexpected(std::make_error_code(std::errc::device_or_resource_busy));
        }
    }
    // 4. The operation is over: the staging folders it left empty go, then its journal (which a kill
    // meanwhile leaves to the next start, for those folders). A staging folder made on a target's
    // mount goes also when every copy into it failed, so that a failed paste leaves nothing on that
    // volume.
    if (journal) journal->ended();
    std::vector<fs::path> emptied;
    auto add_emptied = [&](const fs::path& dir) {
        if (is_staging_folder(dir) && std::find(emptied.begin(), emptied.end(), dir) == emptied.end()) emptied.push_back(dir);
    };
    for (const auto& m : staged) add_emptied(m.staged.parent_path());
    for (const auto& [folder, dir] : staging_into)
        if (dir) add_emptied(*dir);
    for (const auto& dir : emptied) remove_trash_folder(dir);
    if (journal) journal->finish();
    journal.reset();
    journal_tried = false;
    for (const auto& entry : skipped)
        platform::log(platform::LogLevel::warn, "folvin::files", "{} was not copied: it is {}", entry.path.native(),
                      entry.reason);
    staged.clear();
}

std::expected<Placement, std::error_code> place_item(const fs::path& source, const fs::path& folder,
                                                     const fs::path& name, bool move) {
    MoveBatch batch;
    batch.add(source, folder, name, std::nullopt, !move);
    batch.finish();
    return batch.outcomes.front();
}

TransferOutcome transfer_items(const std::vector<TransferItem>& items, bool move, JournaledOp op) {
    TransferOutcome out;
    std::vector<std::optional<std::pair<fs::path, std::size_t>>> pending(items.size());
    MoveBatch batch;
    batch.op = op;
    for (std::size_t i = 0; i < items.size(); ++i) {
        fs::path src = clean_path(items[i].source);
        fs::path dest = clean_path(items[i].folder);
        // A trailing separator does not hide the last name ("/a/b/" is b); a root or ".." has none.
        if (src.filename().empty() || src.filename() == "..") continue;
        if (lies_within(dest, src) || inside_itself(src, dest, false)) {
            ++out.into_itself;
            continue;
        }
        if (move) {
            // Already in that folder, whatever the path that names it: nothing to do.
            auto from = folder_id(src.parent_path()), to = folder_id(dest);
            if (from && to && *from == *to) {
                ++out.already_there;
                continue;
            }
        }
        pending[i] = std::pair{src, batch.add(src, dest, src.filename(), items[i].staging, !move)};
    }
    batch.finish();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!pending[i]) continue;
        auto& o = batch.outcomes[pending[i]->second];
        // A copy that would have landed inside the item itself (a bind mount of one of its folders).
        if (!o && o.error() == loop_error()) ++out.into_itself;
        else if (!o && !out.first_error) out.first_error = o.error();
        if (!o) continue;
        TransferRecord r{pending[i]->first, o->target, move, o->partial, MovedEntries(o->moved_entries)};
        if (!r.partial) ++out.complete;
        else if (!out.partial_reason) out.partial_reason = o->partial_reason;
        out.modes_not_kept = out.modes_not_kept || o->modes_not_kept;
        out.records.push_back(std::move(r));
    }
    out.skipped = std::move(batch.skipped);
    out.refused = std::move(batch.refused);
    log_refused_names(out.refused);
    return out;
}

std::vector<TransferRecord> batch_transfer(const fs::path& destination_folder, const std::vector<fs::path>& sources,
                                           bool move) {
    std::vector<TransferItem> items;
    for (const auto& s : sources) items.push_back({s, destination_folder, std::nullopt});
    return transfer_items(items, move).records;
}

namespace {

// The entries the copies left out, as the feedback counts them: links apart from the special files,
// and names the file system there does not take by name.
void count_skipped(OpFeedback& feedback, const std::vector<SkippedEntry>& skipped) {
    for (const SkippedEntry& e : skipped) {
        if (e.name_problem) feedback.names_left_out.add(e.path.filename().native(), *e.name_problem);
        else ++(e.link ? feedback.links_skipped : feedback.skipped);
    }
}

}  // namespace

namespace {

// The paste of paths found for picked items; `changed`: picked items left alone, failed.
std::size_t paste_found(const fs::path& destination, const std::vector<fs::path>& sources, std::vector<ChangedItem> changed,
                        bool move, const WakeFn& wake);
// The deletion of paths found for picked items; `changed` as for the paste.
void delete_found(const std::vector<fs::path>& paths, std::vector<ChangedItem> changed, const WakeFn& wake);

}  // namespace

std::size_t paste_files_task(const fs::path& destination, const std::vector<fs::path>& sources, bool move,
                             const WakeFn& wake) {
    return paste_found(destination, sources, {}, move, wake);
}

std::size_t paste_picked_task(const fs::path& destination, const std::vector<PickedItem>& sources, bool move,
                              const WakeFn& wake) {
    PickedNow now = find_picked(sources);
    return paste_found(destination, now.paths, std::move(now.changed), move, wake);
}

void delete_files_task(const std::vector<fs::path>& paths, const WakeFn& wake) { delete_found(paths, {}, wake); }

void delete_picked_task(const std::vector<PickedItem>& items, const WakeFn& wake) {
    PickedNow now = find_picked(items);
    delete_found(now.paths, std::move(now.changed), wake);
}

namespace {

// Counts picked items left alone as failed, names them, and adds their paths to those changed (their
// folders are listed again: the rows show the items there now).
void count_changed(OpFeedback& feedback, std::vector<ChangedItem> changed, std::vector<fs::path>& paths) {
    feedback.failed += changed.size();
    for (const ChangedItem& c : changed) paths.push_back(c.path);
    feedback.why.changed = std::move(changed);
}

std::size_t paste_found(const fs::path& destination, const std::vector<fs::path>& sources,
                        std::vector<ChangedItem> changed_items, bool move, const WakeFn& wake) {
    std::vector<TransferItem> items;
    for (const auto& s : sources) items.push_back({s, destination, std::nullopt});
    TransferOutcome outcome = transfer_items(items, move, JournaledOp::paste);
    auto& records = outcome.records;
    const std::uint64_t done = outcome.complete;
    // A move that left part of its item at the source (what the target cannot hold) moved in part: it
    // neither failed nor was done whole.
    const std::uint64_t partial = records.size() - done;
    // A cut pasted into the folder it is in has nothing to do, and nothing failed: not counted.
    const std::uint64_t counted = sources.size() - std::min<std::uint64_t>(outcome.already_there, sources.size());
    std::uint64_t failed = counted > done + partial ? counted - done - partial : 0;
    for (const auto& r : records) {
        // A partial move leaves its path (and the tags on it) where it was.
        if (r.moved && !r.partial) move_path_tags(r.source, r.destination);
        else if (!r.moved) copy_path_tags(r.source, r.destination);
    }
    std::vector<fs::path> changed = changed_paths_of(records);
    const std::size_t placed = records.size();
    const std::uint64_t serial =
        records.empty() ? 0 : push_undo_record(UndoRecord{UndoKind::paste, std::move(records), {}});
    OpFeedback feedback{done, failed, OpFeedbackKind::pasted, 0, 0, outcome.into_itself, outcome.modes_not_kept};
    count_skipped(feedback, outcome.skipped);
    // A move in part is where the toast offers the undo: it merges each item back whole.
    feedback.partial = partial;
    if (partial != 0) feedback.undo_serial = serial;
    // A folder kept for what stayed in it (ENOTEMPTY) kept what the copy left out, which the feedback
    // counts by itself, or what another program put there meanwhile: no reason of the system's.
    if (outcome.partial_reason != std::errc::directory_not_empty && outcome.partial_reason != std::errc::file_exists)
        feedback.partial_reason = outcome.partial_reason;
    if (failed != 0) feedback.why.add_reason(outcome.first_error);
    feedback.why.refused = std::move(outcome.refused);
    count_changed(feedback, std::move(changed_items), changed);
    push_op_feedback(std::move(feedback));
    request_repaint(changed);
    if (wake) wake();
    return placed;
}

void delete_found(const std::vector<fs::path>& paths, std::vector<ChangedItem> changed_items, const WakeFn& wake) {
    OpFeedback feedback{0, 0, OpFeedbackKind::deleted};
    if (auto main = ensure_trash_dir(); !main) {
        feedback.failed = paths.size();
        feedback.why.add_reason(main.error());
        std::vector<fs::path> changed;
        count_changed(feedback, std::move(changed_items), changed);
        push_op_feedback(std::move(feedback));
        PENDING_FILE_OPS.fetch_sub(1, std::memory_order_acq_rel);
        if (wake) wake();
        return;
    }
    std::vector<TransferItem> items;
    for (const auto& p : paths) {
        auto trash = trash_dir_for(clean_path(p));
        if (!trash) {
            feedback.why.add_reason(trash.error());
            continue;
        }
        // An item from another file system is copied through the staging folder beside the trash
        // folder, made (and named in the journal) only then: a deletion that is a rename leaves none.
        items.push_back({p, *trash, std::nullopt});
    }
    TransferOutcome outcome = transfer_items(items, true, JournaledOp::deletion);
    auto& records = outcome.records;
    const std::uint64_t done = outcome.complete;
    std::uint64_t failed = paths.size() - done;
    std::vector<fs::path> changed = changed_paths_of(records);
    const std::uint64_t serial =
        records.empty() ? 0 : push_undo_record(UndoRecord{UndoKind::deletion, std::move(records), {}});
    feedback.done = done;
    feedback.failed = failed;
    count_skipped(feedback, outcome.skipped);
    feedback.undo_serial = serial;
    feedback.modes_not_kept = outcome.modes_not_kept;
    // An item that moved into the trash folder only in part counts as failed here, with its reason.
    if (failed != 0) {
        feedback.why.add_reason(outcome.first_error);
        feedback.why.add_reason(outcome.partial_reason);
    }
    count_changed(feedback, std::move(changed_items), changed);
    push_op_feedback(std::move(feedback));
    request_repaint(changed);
    // The count drops before the wake, so a woken UI never sees a finished deletion as running.
    PENDING_FILE_OPS.fetch_sub(1, std::memory_order_acq_rel);
    if (wake) wake();
}

}  // namespace

std::vector<fs::path> changed_paths_of(const std::vector<TransferRecord>& records) {
    std::vector<fs::path> out;
    out.reserve(records.size() * 2);
    for (const TransferRecord& r : records) {
        if (r.moved) out.push_back(r.source);
        out.push_back(r.destination);
    }
    return out;
}

void spawn_paste_files(fs::path destination, std::vector<fs::path> sources, bool move, WakeFn wake,
                       std::function<void()> if_nothing_placed) {
    spawn_paste_picked(std::move(destination), picked_paths(sources), move, std::move(wake), std::move(if_nothing_placed));
}

void spawn_paste_picked(fs::path destination, std::vector<PickedItem> sources, bool move, WakeFn wake,
                        std::function<void()> if_nothing_placed) {
    auto n = sources.size();
    bool started = platform::spawn_named_thread(
        "file-paste",
        [destination = std::move(destination), sources = std::move(sources), move, wake, if_nothing_placed] {
            if (paste_picked_task(destination, sources, move, {}) == 0 && if_nothing_placed) if_nothing_placed();
            if (wake) wake();
        });
    if (!started) {
        if (if_nothing_placed) if_nothing_placed();
        push_op_feedback(not_started_feedback(OpFeedbackKind::pasted, n));
        if (wake) wake();
    }
}

std::vector<fs::path> renamed_paths(const std::vector<RenamePair>& done) {
    std::vector<fs::path> changed;
    for (const RenamePair& p : done) {
        changed.push_back(p.old_path);
        changed.push_back(p.new_path);
    }
    return changed;
}


void folder_rename_task(const fs::path& from, const std::string& new_name, const WakeFn& wake,
                        const std::optional<PickedItem>& picked) {
    std::uint64_t serial = 0;
    const auto renamed = rename_in_place(from, new_name, &serial, picked ? &*picked : nullptr);
    OpFeedback feedback{renamed ? 1u : 0u, renamed ? 0u : 1u, OpFeedbackKind::renamed, 0, serial};
    std::vector<RenamePair> done;
    if (renamed) {
        done.push_back({from, *renamed});
    } else {
        const RenameFailure& why = renamed.error();
        if (why.kind == RenameFailure::Kind::changed)
            feedback.why.changed.push_back(ChangedItem{from, why.now});
        else
            feedback.why.add_reason(why.kind == RenameFailure::Kind::exists ? std::make_error_code(std::errc::file_exists)
                                    : why.error                            ? why.error
                                                                           : std::make_error_code(std::errc::no_such_file_or_directory));
        if (why.split) feedback.why.split = {why.split->old_path, why.split->new_path};
    }
    note_renames(done);
    push_op_feedback(std::move(feedback));
    request_repaint(renamed ? renamed_paths(done) : std::vector<fs::path>{from});
    if (wake) wake();
}

void spawn_folder_rename(fs::path from, std::string new_name, WakeFn wake, std::optional<PickedItem> picked) {
    const bool started = platform::spawn_named_thread(
        "file-rename", [from = std::move(from), new_name = std::move(new_name), wake, picked = std::move(picked)] {
            folder_rename_task(from, new_name, wake, picked);
        });
    if (!started) {
        push_op_feedback(not_started_feedback(OpFeedbackKind::renamed, 1));
        if (wake) wake();
    }
}

void spawn_delete_files(std::vector<fs::path> paths, WakeFn wake) { spawn_delete_picked(picked_paths(paths), std::move(wake)); }

void spawn_delete_picked(std::vector<PickedItem> items, WakeFn wake) {
    if (items.empty()) return;
    auto n = items.size();
    PENDING_FILE_OPS.fetch_add(1, std::memory_order_acq_rel);
    bool started = platform::spawn_named_thread(
        "file-delete", [items = std::move(items), wake] { delete_picked_task(items, wake); });
    if (!started) {
        PENDING_FILE_OPS.fetch_sub(1, std::memory_order_acq_rel);
        push_op_feedback(not_started_feedback(OpFeedbackKind::deleted, n));
        if (wake) wake();
    }
}

}  // namespace folvin::files
