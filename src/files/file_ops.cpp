#include "files/file_ops.h"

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

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// What a cross-file-system move copied, so that only those source entries are removed.
struct CopiedEntry {
    fs::path path;
    dev_t dev;
    ino_t ino;
    off_t size;
    timespec mtime;
    bool is_dir;
};
using Manifest = std::vector<CopiedEntry>;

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

CopyResult copy_file(const fs::path& src, const fs::path& dst, const struct stat& st, bool durable,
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
    if (!ec && durable && ::fsync(out.fd) != 0) ec = last_error();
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
    if (manifest) manifest->push_back({src, before.st_dev, before.st_ino, before.st_size, before.st_mtim, false});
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

CopyResult copy_entry(const fs::path& src, const fs::path& dst, bool durable, Manifest* manifest) {
    struct stat st;
    if (::lstat(src.c_str(), &st) != 0) return {last_error()};

    if (S_ISREG(st.st_mode)) return copy_file(src, dst, st, durable, manifest);

    if (S_ISLNK(st.st_mode)) {
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
        ssize_t n = ::readlink(src.c_str(), target.data(), target.size());
        if (n < 0) return {last_error()};
        if (static_cast<std::size_t>(n) >= target.size()) return {std::make_error_code(std::errc::device_or_resource_busy)};
        target.resize(static_cast<std::size_t>(n));
        if (::symlink(target.c_str(), dst.c_str()) != 0) return {last_error()};
        timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, dst.c_str(), times, AT_SYMLINK_NOFOLLOW);
        if (manifest) manifest->push_back({src, st.st_dev, st.st_ino, st.st_size, st.st_mtim, false});
        return {{}, true};
    }

    if (S_ISFIFO(st.st_mode)) {
        if (::mkfifo(dst.c_str(), st.st_mode & 07777) != 0) return {last_error()};
        if (manifest) manifest->push_back({src, st.st_dev, st.st_ino, st.st_size, st.st_mtim, false});
        return {{}, true};
    }

    if (!S_ISDIR(st.st_mode)) return {std::make_error_code(std::errc::not_supported)};

    // Read the entries before the destination exists, so a destination inside the source is
    // never copied into itself.
    int sfd = ::open(src.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sfd < 0) return {last_error()};
    std::error_code list_ec;
    auto names = list_names(sfd, list_ec);
    if (list_ec) return {list_ec};

    if (::mkdir(dst.c_str(), 0700) != 0) return {last_error()};
    struct stat dst_st;
    if (::lstat(dst.c_str(), &dst_st) != 0) return {last_error(), true};
    if (manifest) manifest->push_back({src, st.st_dev, st.st_ino, st.st_size, st.st_mtim, true});

    for (const auto& name : names) {
        fs::path child = src / name;
        struct stat cst;
        if (::lstat(child.c_str(), &cst) == 0 && cst.st_dev == dst_st.st_dev && cst.st_ino == dst_st.st_ino) continue;
        CopyResult r = copy_entry(child, dst / name, durable, manifest);
        if (r.ec) return {r.ec, true};
    }
    if (::chmod(dst.c_str(), st.st_mode & 07777) != 0) return {last_error(), true};
    timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, dst.c_str(), times, AT_SYMLINK_NOFOLLOW);
    if (durable) {
        Fd d(::open(dst.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (d.fd < 0 || ::fsync(d.fd) != 0) return {last_error(), true};
    }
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

// Removes the source entries a move copied, only when they are still the ones copied; entries
// that appeared or changed meanwhile stay (and keep their folders).
void remove_copied(const Manifest& manifest) {
    for (auto it = manifest.rbegin(); it != manifest.rend(); ++it) {
        struct stat st;
        if (::lstat(it->path.c_str(), &st) != 0) continue;
        if (st.st_dev != it->dev || st.st_ino != it->ino) continue;
        if (it->is_dir) {
            ::rmdir(it->path.c_str());
        } else if (st.st_size == it->size && same_time(st.st_mtim, it->mtime)) {
            ::unlink(it->path.c_str());
        }
    }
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

// Moves to another file system: copy, flush, check, then remove the copied source entries.
CopyResult move_across(const fs::path& src, const fs::path& dst) {
    if (!parent_writable(src)) return {last_error()};
    Manifest manifest;
    CopyResult r = copy_entry(src, dst, true, &manifest);
    if (r.ec) {
        if (r.created) {
            if (auto top = fs::path(dst); !top.empty()) remove_at(AT_FDCWD, top.c_str());
        }
        return {r.ec, false};
    }
    {
        Fd d(::open(dst.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (d.fd >= 0) ::fsync(d.fd);
    }
    remove_copied(manifest);
    return {{}, true};
}

bool lies_within(const fs::path& inner, const fs::path& outer) { return path_starts_with(inner, outer); }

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

std::expected<void, std::error_code> copy_recursive(const fs::path& source, const fs::path& destination) {
    CopyResult r = copy_entry(source, destination, false, nullptr);
    if (r.ec) return std::unexpected(r.ec);
    return {};
}

std::expected<void, std::error_code> remove_path(const fs::path& path) {
    if (auto e = remove_at(AT_FDCWD, path.c_str())) return std::unexpected(e);
    return {};
}

std::expected<fs::path, std::error_code> place_item(const fs::path& source, const fs::path& folder,
                                                    const fs::path& name, bool move) {
    const std::string& n = name.native();
    for (std::uint32_t k = 0; k < candidate_count; ++k) {
        fs::path target = folder / candidate_name(n, k);
        std::error_code ec;
        if (move) {
            ec = rename_raw(source, target);
            if (ec == std::errc::cross_device_link) {
                CopyResult r = move_across(source, target);
                if (!r.ec) return target;
                ec = r.ec;
            }
            if (!ec) return target;
        } else {
            CopyResult r = copy_entry(source, target, false, nullptr);
            if (!r.ec) return target;
            // A copy that made its target and then failed leaves what it copied at that name.
            if (r.created) return std::unexpected(r.ec);
            ec = r.ec;
        }
        if (ec != std::errc::file_exists) return std::unexpected(ec);
    }
    return std::unexpected(std::make_error_code(std::errc::file_exists));
}

std::optional<TransferRecord> transfer_one(const fs::path& destination_folder, const fs::path& source, bool move) {
    fs::path src = clean_path(source);
    fs::path dest = clean_path(destination_folder);
    // A trailing separator does not hide the last name ("/a/b/" is b); a root or ".." has none.
    if (src.filename().empty() || src.filename() == "..") return std::nullopt;
    if (lies_within(dest, src)) return std::nullopt;
    {
        // The same test on the real locations, so a destination reached through a link into the
        // source is caught too.
        std::error_code e1, e2;
        fs::path real_dest = fs::weakly_canonical(dest, e1);
        struct stat st;
        if (::lstat(src.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            fs::path real_src = fs::canonical(src, e2);
            if (!e1 && !e2 && lies_within(real_dest, real_src)) return std::nullopt;
        }
    }
    if (move && src.parent_path() == dest) return std::nullopt;
    auto placed = place_item(src, dest, src.filename(), move);
    if (!placed) return std::nullopt;
    return TransferRecord{src, *placed, move};
}

std::vector<TransferRecord> batch_transfer(const fs::path& destination_folder, const std::vector<fs::path>& sources,
                                           bool move) {
    std::vector<TransferRecord> out;
    for (const auto& s : sources)
        if (auto r = transfer_one(destination_folder, s, move)) out.push_back(std::move(*r));
    return out;
}

RenameOutcome rename_paths(const std::vector<RenamePair>& pairs) {
    RenameOutcome out;
    bool two_phase = false;
    // A pair whose new path is taken by an item outside the list is refused before anything
    // moves, so that no other item of the list is staged for nothing.
    std::vector<bool> refused(pairs.size(), false);
    {
        std::vector<std::string> olds;
        for (const auto& p : pairs) olds.push_back(base::to_lower(p.old_path.native()));
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            auto n = base::to_lower(pairs[i].new_path.native());
            bool among_old = false;
            for (const auto& o : olds)
                if (o == n) among_old = true;
            two_phase = two_phase || among_old;
            if (!among_old && path_occupied(pairs[i].new_path)) refused[i] = true;
        }
    }
    std::vector<bool> done(pairs.size(), false);
    if (!two_phase) {
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            if (refused[i] || rename_raw(pairs[i].old_path, pairs[i].new_path)) ++out.failed;
            else done[i] = true;
        }
    } else {
        std::vector<std::optional<fs::path>> staged(pairs.size());
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            if (refused[i]) {
                ++out.failed;
                continue;
            }
            fs::path parent = pairs[i].old_path.parent_path();
            if (parent.empty()) {
                ++out.failed;
                continue;
            }
            bool placed = false;
            for (std::uint32_t k = 0; k < 10000; ++k) {
                fs::path tmp = parent / fmt::format("~folvin-rename-{}-{}.tmp", i, k);
                std::error_code e = rename_raw(pairs[i].old_path, tmp);
                if (!e) {
                    staged[i] = tmp;
                    placed = true;
                    break;
                }
                if (e != std::errc::file_exists) break;
            }
            if (!placed) ++out.failed;
        }
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            if (!staged[i]) continue;
            if (!rename_raw(*staged[i], pairs[i].new_path)) {
                done[i] = true;
                continue;
            }
            ++out.failed;
            // Put the item back under its old name rather than leave it under the temporary one.
            (void)rename_raw(*staged[i], pairs[i].old_path);
        }
    }
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (!done[i]) continue;
        move_path_tags(pairs[i].old_path, pairs[i].new_path);
        out.done.push_back(pairs[i]);
    }
    return out;
}

void paste_files_task(const fs::path& destination, const std::vector<fs::path>& sources, bool move,
                      const WakeFn& wake) {
    auto records = batch_transfer(destination, sources, move);
    std::uint64_t done = records.size();
    std::uint64_t failed = sources.size() > done ? sources.size() - done : 0;
    for (const auto& r : records) {
        if (r.moved) move_path_tags(r.source, r.destination);
        else copy_path_tags(r.source, r.destination);
    }
    if (!records.empty()) push_undo_record(UndoRecord{UndoKind::paste, std::move(records), {}});
    push_op_feedback(OpFeedbackKind::pasted, done, failed);
    request_repaint();
    if (wake) wake();
}

void delete_files_task(const std::vector<fs::path>& paths, const WakeFn& wake) {
    if (!ensure_trash_dir()) {
        push_op_feedback(OpFeedbackKind::deleted, 0, paths.size());
        PENDING_FILE_OPS.fetch_sub(1, std::memory_order_acq_rel);
        if (wake) wake();
        return;
    }
    std::vector<TransferRecord> records;
    for (const auto& p : paths) {
        auto trash = trash_dir_for(clean_path(p));
        if (!trash) continue;
        if (auto r = transfer_one(*trash, p, true)) records.push_back(std::move(*r));
    }
    std::uint64_t done = records.size();
    std::uint64_t failed = paths.size() - done;
    if (!records.empty()) push_undo_record(UndoRecord{UndoKind::deletion, std::move(records), {}});
    push_op_feedback(OpFeedbackKind::deleted, done, failed);
    request_repaint();
    // The count drops before the wake, so a woken UI never sees a finished deletion as running.
    PENDING_FILE_OPS.fetch_sub(1, std::memory_order_acq_rel);
    if (wake) wake();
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
