#include "files/file_ops.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "files/names.h"
#include "files/tags.h"
#include "files/trash.h"
#include "files/undo.h"
#include "base/unicode.h"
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

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// What a copy copied, so that a move removes only those source entries.
using Manifest = std::vector<CopiedEntry>;

void note_copied(Manifest* manifest, const fs::path& relative, const struct stat& st) {
    if (!manifest) return;
    manifest->push_back({relative, st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
                         S_ISDIR(st.st_mode)});
}

struct CopyResult {
    std::error_code ec;
    bool created = false;  // the destination item was made by this copy
};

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

CopyResult copy_file(const fs::path& src, const fs::path& dst, const struct stat& st, const fs::path& relative,
                     Manifest* manifest) {
    Fd in(::open(src.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.fd < 0) return {last_error()};
    struct stat before;
    if (::fstat(in.fd, &before) != 0) return {last_error()};
    if (!S_ISREG(before.st_mode) || before.st_ino != st.st_ino || before.st_dev != st.st_dev)
        return {std::make_error_code(std::errc::device_or_resource_busy)};
    Fd out(::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.fd < 0) return {last_error()};

    std::error_code ec = copy_file_data(in.fd, out.fd, before.st_size);
    if (!ec && ::fchmod(out.fd, before.st_mode & 07777) != 0) ec = last_error();
    if (!ec) {
        timespec times[2] = {before.st_atim, before.st_mtim};
        ::futimens(out.fd, times);
    }
    if (!ec) {
        // The copy is good only when the source did not change while it was read.
        struct stat after;
        if (::fstat(in.fd, &after) != 0) ec = last_error();
        else if (after.st_size != before.st_size || !same_time(after.st_mtim, before.st_mtim))
            ec = std::make_error_code(std::errc::device_or_resource_busy);
    }
    int fd = out.release();
    if (::close(fd) != 0 && !ec) ec = last_error();
    if (ec) {
        ::unlink(dst.c_str());  // our own partial file
        return {ec, false};
    }
    note_copied(manifest, relative, before);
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

// Copies `src` to `dst` (which must not exist). `top` is the identity of the item's top copy once
// made: the copy never descends into it, so a destination that turns out to lie inside the source
// ends the copy instead of growing without end.
CopyResult copy_entry(const fs::path& src, const fs::path& dst, const fs::path& relative, Manifest* manifest,
                      std::optional<FileId>& top) {
    struct stat st;
    if (::lstat(src.c_str(), &st) != 0) return {last_error()};

    if (S_ISREG(st.st_mode)) return copy_file(src, dst, st, relative, manifest);

    if (S_ISLNK(st.st_mode)) {
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
        ssize_t n = ::readlink(src.c_str(), target.data(), target.size());
        if (n < 0) return {last_error()};
        if (static_cast<std::size_t>(n) >= target.size()) return {std::make_error_code(std::errc::device_or_resource_busy)};
        target.resize(static_cast<std::size_t>(n));
        if (::symlink(target.c_str(), dst.c_str()) != 0) return {last_error()};
        timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, dst.c_str(), times, AT_SYMLINK_NOFOLLOW);
        note_copied(manifest, relative, st);
        return {{}, true};
    }

    if (S_ISFIFO(st.st_mode)) {
        if (::mkfifo(dst.c_str(), st.st_mode & 07777) != 0) return {last_error()};
        note_copied(manifest, relative, st);
        return {{}, true};
    }

    if (!S_ISDIR(st.st_mode)) return {std::make_error_code(std::errc::not_supported)};
    if (top && top->dev == st.st_dev && top->ino == st.st_ino) return {std::make_error_code(std::errc::too_many_symbolic_link_levels)};

    // Read the entries before the destination exists, so a destination inside the source is
    // never copied into itself.
    int sfd = ::open(src.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sfd < 0) return {last_error()};
    std::error_code list_ec;
    auto names = list_names(sfd, list_ec);
    if (list_ec) return {list_ec};

    if (::mkdir(dst.c_str(), 0700) != 0) return {last_error()};
    if (!top) {
        struct stat dst_st;
        if (::lstat(dst.c_str(), &dst_st) != 0) return {last_error(), true};
        top = FileId{dst_st.st_dev, dst_st.st_ino};
    }
    note_copied(manifest, relative, st);

    for (const auto& name : names) {
        CopyResult r = copy_entry(src / name, dst / name, relative / name, manifest, top);
        if (r.ec) return {r.ec, true};
    }
    if (::chmod(dst.c_str(), st.st_mode & 07777) != 0) return {last_error(), true};
    timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, dst.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return {{}, true};
}

// Removes `name` inside the folder `parent_fd` (AT_FDCWD for a path), folders with their
// contents, without following links. Goes on after an error and gives the first one.
std::error_code remove_at(int parent_fd, const char* name) {
    struct stat st;
    if (::fstatat(parent_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
    if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(parent_fd, name, 0) != 0) return last_error();
        return {};
    }
    std::error_code first;
    int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return last_error();
    int keep = ::dup(fd);
    if (keep < 0) {
        ::close(fd);
        return last_error();
    }
    Fd dir(keep);
    struct stat again;
    if (::fstat(dir.fd, &again) != 0 || again.st_ino != st.st_ino || again.st_dev != st.st_dev) {
        ::close(fd);
        return std::make_error_code(std::errc::device_or_resource_busy);
    }
    std::error_code list_ec;
    auto names = list_names(fd, list_ec);
    if (list_ec) first = list_ec;
    for (const auto& n : names)
        if (auto e = remove_at(dir.fd, n.c_str()); e && !first) first = e;
    if (::unlinkat(parent_fd, name, AT_REMOVEDIR) != 0 && !first) first = last_error();
    return first;
}

// Removes the source entries a move copied (children first), only while they are still the ones
// copied. Gives for each entry whether it stays at the source: its removal failed, or it changed
// since it was copied (entries that appeared meanwhile stay, and so do their folders).
std::vector<bool> remove_copied(const fs::path& source, const Manifest& manifest) {
    std::vector<bool> stays(manifest.size(), false);
    for (std::size_t i = manifest.size(); i-- > 0;) {
        const CopiedEntry& e = manifest[i];
        fs::path p = e.relative.empty() ? source : source / e.relative;
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0) continue;                     // gone already
        if (st.st_dev != e.dev || st.st_ino != e.ino) continue;          // another item took its place
        if (e.is_dir) {
            stays[i] = ::rmdir(p.c_str()) != 0;
        } else if (st.st_size == e.size && st.st_mtim.tv_sec == e.mtime_sec && st.st_mtim.tv_nsec == e.mtime_nsec) {
            stays[i] = ::unlink(p.c_str()) != 0;
        } else {
            stays[i] = true;
        }
    }
    return stays;
}

// Drops from a placed copy every entry that stayed at the source, so the copy holds exactly what
// moved. Gives false when nothing of the copy is left.
bool trim_copy(const fs::path& copy, const Manifest& manifest, const std::vector<bool>& stays) {
    for (std::size_t i = manifest.size(); i-- > 0;) {
        if (!stays[i]) continue;
        fs::path p = manifest[i].relative.empty() ? copy : copy / manifest[i].relative;
        if (manifest[i].is_dir) ::rmdir(p.c_str());  // kept when it holds what moved
        else ::unlink(p.c_str());
    }
    struct stat st;
    return ::lstat(copy.c_str(), &st) == 0;
}

// Where renameat2 cannot refuse to replace: create the target exclusively, then rename over it.
std::error_code rename_noreplace_fallback(const fs::path& from, const fs::path& to) {
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) return last_error();
    if (S_ISDIR(st.st_mode)) {
        if (::mkdir(to.c_str(), 0700) != 0) return last_error();
        if (::rename(from.c_str(), to.c_str()) != 0) {
            auto e = last_error();
            ::rmdir(to.c_str());
            return e;
        }
        return {};
    }
    if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0) return last_error();
    if (::unlink(from.c_str()) != 0) {
        auto e = last_error();
        ::unlink(to.c_str());
        return e;
    }
    return {};
}

std::error_code rename_raw(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    int e = errno;
    if (e == EINVAL || e == ENOSYS) {
        // Either the file system lacks the flag, or a folder would move into itself; the
        // fallback tells them apart by failing again in the second case.
        return rename_noreplace_fallback(from, to);
    }
    if (e == ENOTEMPTY) e = EEXIST;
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

// Copies `source` under a fresh staging name in `where`: the copy of a move, before its flush.
std::expected<fs::path, std::error_code> stage_copy(const fs::path& source, const fs::path& where, Manifest& manifest) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path staged = where / fmt::format(".~folvin-copy-{}-{}", ::getpid(), g_staging_serial.fetch_add(1));
        manifest.clear();
        std::optional<FileId> top;
        CopyResult r = copy_entry(source, staged, {}, &manifest, top);
        if (!r.ec) return staged;
        if (r.created) remove_at(AT_FDCWD, staged.c_str());
        if (r.ec != std::errc::file_exists || r.created) return std::unexpected(r.ec);
    }
    return std::unexpected(std::make_error_code(std::errc::file_exists));
}

// Renames `from` to `folder`/name or its first free numbered variant.
std::expected<fs::path, std::error_code> rename_to_free_name(const fs::path& from, const fs::path& folder,
                                                             const std::string& name) {
    for (std::uint32_t k = 0; k < candidate_count; ++k) {
        fs::path target = folder / candidate_name(name, k);
        std::error_code ec = rename_raw(from, target);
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

}  // namespace

fs::path clean_path(const fs::path& p) {
    fs::path n = p.lexically_normal();
    while (!n.empty() && n.filename().empty() && n.has_relative_path()) n = n.parent_path();
    return n;
}

std::expected<void, std::error_code> rename_noreplace(const fs::path& from, const fs::path& to) {
    if (auto e = rename_raw(from, to)) return std::unexpected(e);
    return {};
}

std::expected<fs::path, RenameFailure> rename_in_place(const fs::path& from, std::string_view new_name) {
    if (auto problem = platform::file_name_problem(new_name))
        return std::unexpected(RenameFailure{RenameFailure::Kind::invalid_name, *problem, {}});
    const fs::path parent = from.parent_path();
    if (parent.empty() || parent == from || !from.has_filename())
        return std::unexpected(RenameFailure{RenameFailure::Kind::system, {}, errno_code(EINVAL)});
    if (!path_occupied(from)) return std::unexpected(RenameFailure{RenameFailure::Kind::vanished, {}, {}});
    const fs::path to = parent / fs::path(std::string(new_name));
    if (auto e = rename_raw(from, to)) {
        if (e == std::errc::file_exists) return std::unexpected(RenameFailure{RenameFailure::Kind::exists, {}, e});
        if (e == std::errc::no_such_file_or_directory && !path_occupied(from))
            return std::unexpected(RenameFailure{RenameFailure::Kind::vanished, {}, e});
        return std::unexpected(RenameFailure{RenameFailure::Kind::system, {}, e});
    }
    move_path_tags(from, to);
    push_undo_record(UndoRecord{UndoKind::rename, {}, {RenamePair{from, to}}});
    return to;
}

std::string rename_failure_text(const RenameFailure& failure, const fs::path& from, std::string_view new_name) {
    using settings::tr;
    const std::string old_name = base::lossy_utf8(from.filename().native());
    const std::string name = base::lossy_utf8(new_name);
    switch (failure.kind) {
        case RenameFailure::Kind::invalid_name: return name_problem_text(failure.name_problem);
        case RenameFailure::Kind::exists:
            return fmt::format(fmt::runtime(tr("“{}”已存在", "\u201c{}\u201d already exists")), name);
        case RenameFailure::Kind::vanished:
            return fmt::format(fmt::runtime(tr("“{}”已不存在", "\u201c{}\u201d is no longer there")), old_name);
        case RenameFailure::Kind::system: break;
    }
    return fmt::format(fmt::runtime(tr("无法重命名“{}”：{}", "Could not rename \u201c{}\u201d: {}")), old_name,
                       failure.error.message());
}

std::expected<void, std::error_code> copy_recursive(const fs::path& source, const fs::path& destination) {
    std::optional<FileId> top;
    CopyResult r = copy_entry(source, destination, {}, nullptr, top);
    if (r.ec) return std::unexpected(r.ec);
    return {};
}

std::expected<void, std::error_code> remove_path(const fs::path& path) {
    if (auto e = remove_at(AT_FDCWD, path.c_str())) return std::unexpected(e);
    return {};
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

std::size_t MoveBatch::add(const fs::path& source, const fs::path& folder, const fs::path& name,
                           const std::optional<fs::path>& staging) {
    std::size_t ticket = outcomes.size();
    auto moved = rename_to_free_name(source, folder, name.native());
    if (moved || moved.error() != std::errc::cross_device_link) {
        outcomes.push_back(moved ? std::expected<Placement, std::error_code>(Placement{*moved, false})
                                 : std::unexpected(moved.error()));
        return ticket;
    }
    // Another file system: copy now, finish after the flush. The copy must not land inside the
    // item itself (a bind mount of one of its folders), and the source must be removable.
    if (inside_itself(source, folder, true)) {
        outcomes.push_back(std::unexpected(loop_error()));
        return ticket;
    }
    if (!parent_writable(source)) {
        outcomes.push_back(std::unexpected(last_error()));
        return ticket;
    }
    StagedMove m{ticket, source, folder, name, {}, {}};
    auto staged_at = stage_copy(source, staging.value_or(folder), m.copied);
    if (!staged_at) {
        outcomes.push_back(std::unexpected(staged_at.error()));
        return ticket;
    }
    m.staged = *staged_at;
    outcomes.push_back(std::unexpected(std::make_error_code(std::errc::operation_in_progress)));
    staged.push_back(std::move(m));
    return ticket;
}

void MoveBatch::finish() {
    auto fail = [&](StagedMove& m, const fs::path& copy, std::error_code ec) {
        remove_at(AT_FDCWD, copy.c_str());  // our own copy; the source is untouched
        outcomes[m.ticket] = std::unexpected(ec);
    };
    // 1. The copies' data reaches the disk: one flush per target file system.
    std::vector<std::pair<dev_t, std::error_code>> flushed;
    for (auto& m : staged) {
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
    // 2. The copies take their names, and the folders that changed are flushed, so that no source
    // entry is removed before its copy is on the disk under its own name.
    std::vector<fs::path> folders;
    std::vector<fs::path> targets(staged.size());
    for (std::size_t i = 0; i < staged.size(); ++i) {
        auto& m = staged[i];
        if (!outcomes[m.ticket] && outcomes[m.ticket].error() != std::errc::operation_in_progress) continue;
        auto placed = rename_to_free_name(m.staged, m.folder, m.name.native());
        if (!placed) {
            fail(m, m.staged, placed.error());
            continue;
        }
        targets[i] = *placed;
        for (const fs::path& f : {m.folder, m.staged.parent_path()})
            if (std::find(folders.begin(), folders.end(), f) == folders.end()) folders.push_back(f);
    }
    std::vector<fs::path> unflushed;
    for (const auto& f : folders)
        if (flush_folder(f, false)) unflushed.push_back(f);
    // 3. The copied source entries go; what stays is dropped from the copy.
    for (std::size_t i = 0; i < staged.size(); ++i) {
        auto& m = staged[i];
        if (targets[i].empty()) continue;
        if (std::find(unflushed.begin(), unflushed.end(), m.folder) != unflushed.end() ||
            std::find(unflushed.begin(), unflushed.end(), m.staged.parent_path()) != unflushed.end()) {
            fail(m, targets[i], std::make_error_code(std::errc::io_error));
            continue;
        }
        auto stays = remove_copied(m.source, m.copied);
        bool any_stays = std::find(stays.begin(), stays.end(), true) != stays.end();
        if (!any_stays) {
            outcomes[m.ticket] = Placement{targets[i], false};
        } else if (trim_copy(targets[i], m.copied, stays)) {
            outcomes[m.ticket] = Placement{targets[i], true};
        } else {
            outcomes[m.ticket] = std::unexpected(std::make_error_code(std::errc::device_or_resource_busy));
        }
    }
    staged.clear();
}

std::expected<Placement, std::error_code> place_item(const fs::path& source, const fs::path& folder,
                                                     const fs::path& name, bool move) {
    if (move) {
        MoveBatch batch;
        batch.add(source, folder, name);
        batch.finish();
        return batch.outcomes.front();
    }
    if (inside_itself(source, folder, true)) return std::unexpected(loop_error());
    const std::string& n = name.native();
    for (std::uint32_t k = 0; k < candidate_count; ++k) {
        fs::path target = folder / candidate_name(n, k);
        std::optional<FileId> top;
        CopyResult r = copy_entry(source, target, {}, nullptr, top);
        if (!r.ec) return Placement{target, false};
        // A copy that made its target and then failed leaves what it copied at that name.
        if (r.created || r.ec != std::errc::file_exists) return std::unexpected(r.ec);
    }
    return std::unexpected(std::make_error_code(std::errc::file_exists));
}

TransferOutcome transfer_items(const std::vector<TransferItem>& items, bool move) {
    struct Pending {
        fs::path source;
        std::size_t ticket;
    };
    std::vector<std::optional<Pending>> pending(items.size());
    std::vector<std::optional<TransferRecord>> copies(items.size());
    MoveBatch batch;
    for (std::size_t i = 0; i < items.size(); ++i) {
        fs::path src = clean_path(items[i].source);
        fs::path dest = clean_path(items[i].folder);
        // A trailing separator does not hide the last name ("/a/b/" is b); a root or ".." has none.
        if (src.filename().empty() || src.filename() == "..") continue;
        if (lies_within(dest, src) || inside_itself(src, dest, false)) continue;
        if (move) {
            // Already in that folder, whatever the path that names it: nothing to do.
            auto from = folder_id(src.parent_path()), to = folder_id(dest);
            if (from && to && *from == *to) continue;
            pending[i] = Pending{src, batch.add(src, dest, src.filename(), items[i].staging)};
        } else if (auto placed = place_item(src, dest, src.filename(), false)) {
            copies[i] = TransferRecord{src, placed->target, false, false};
        }
    }
    batch.finish();
    TransferOutcome out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::optional<TransferRecord> r = copies[i];
        if (pending[i]) {
            const auto& o = batch.outcomes[pending[i]->ticket];
            if (o) r = TransferRecord{pending[i]->source, o->target, true, o->partial};
        }
        if (!r) continue;
        if (!r->partial) ++out.complete;
        out.records.push_back(std::move(*r));
    }
    return out;
}

std::vector<TransferRecord> batch_transfer(const fs::path& destination_folder, const std::vector<fs::path>& sources,
                                           bool move) {
    std::vector<TransferItem> items;
    for (const auto& s : sources) items.push_back({s, destination_folder, std::nullopt});
    return transfer_items(items, move).records;
}

void paste_files_task(const fs::path& destination, const std::vector<fs::path>& sources, bool move,
                      const WakeFn& wake) {
    std::vector<TransferItem> items;
    for (const auto& s : sources) items.push_back({s, destination, std::nullopt});
    auto [records, done] = transfer_items(items, move);
    std::uint64_t failed = sources.size() > done ? sources.size() - done : 0;
    for (const auto& r : records) {
        // A partial move leaves its path (and the tags on it) where it was.
        if (r.moved && !r.partial) move_path_tags(r.source, r.destination);
        else if (!r.moved) copy_path_tags(r.source, r.destination);
    }
    std::vector<fs::path> changed = changed_paths_of(records);
    if (!records.empty()) push_undo_record(UndoRecord{UndoKind::paste, std::move(records), {}});
    push_op_feedback(OpFeedbackKind::pasted, done, failed);
    request_repaint(changed);
    if (wake) wake();
}

void delete_files_task(const std::vector<fs::path>& paths, const WakeFn& wake) {
    if (!ensure_trash_dir()) {
        push_op_feedback(OpFeedbackKind::deleted, 0, paths.size());
        PENDING_FILE_OPS.fetch_sub(1, std::memory_order_acq_rel);
        if (wake) wake();
        return;
    }
    std::vector<TransferItem> items;
    std::vector<std::pair<fs::path, std::optional<fs::path>>> staging_of;  // trash folder -> its staging folder
    for (const auto& p : paths) {
        auto trash = trash_dir_for(clean_path(p));
        if (!trash) continue;
        auto known = std::find_if(staging_of.begin(), staging_of.end(), [&](auto& s) { return s.first == *trash; });
        if (known == staging_of.end()) {
            auto staging = staging_dir_for(*trash);
            staging_of.emplace_back(*trash, staging ? std::optional<fs::path>(*staging) : std::nullopt);
            known = staging_of.end() - 1;
        }
        items.push_back({p, *trash, known->second});
    }
    auto [records, done] = transfer_items(items, true);
    std::uint64_t failed = paths.size() - done;
    std::vector<fs::path> changed = changed_paths_of(records);
    if (!records.empty()) push_undo_record(UndoRecord{UndoKind::deletion, std::move(records), {}});
    push_op_feedback(OpFeedbackKind::deleted, done, failed);
    request_repaint(changed);
    // The count drops before the wake, so a woken UI never sees a finished deletion as running.
    PENDING_FILE_OPS.fetch_sub(1, std::memory_order_acq_rel);
    if (wake) wake();
}

std::vector<fs::path> changed_paths_of(const std::vector<TransferRecord>& records) {
    std::vector<fs::path> out;
    out.reserve(records.size() * 2);
    for (const TransferRecord& r : records) {
        if (r.moved) out.push_back(r.source);
        out.push_back(r.destination);
    }
    return out;
}

void spawn_paste_files(fs::path destination, std::vector<fs::path> sources, bool move, WakeFn wake) {
    auto n = sources.size();
    bool started = platform::spawn_named_thread(
        "file-paste", [destination = std::move(destination), sources = std::move(sources), move, wake] {
            paste_files_task(destination, sources, move, wake);
        });
    if (!started) {
        push_op_feedback(OpFeedbackKind::pasted, 0, n);
        if (wake) wake();
    }
}

void spawn_delete_files(std::vector<fs::path> paths, WakeFn wake) {
    if (paths.empty()) return;
    auto n = paths.size();
    PENDING_FILE_OPS.fetch_add(1, std::memory_order_acq_rel);
    bool started = platform::spawn_named_thread(
        "file-delete", [paths = std::move(paths), wake] { delete_files_task(paths, wake); });
    if (!started) {
        PENDING_FILE_OPS.fetch_sub(1, std::memory_order_acq_rel);
        push_op_feedback(OpFeedbackKind::deleted, 0, n);
        if (wake) wake();
    }
}

}  // namespace folvin::files
