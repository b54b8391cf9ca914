// A stand-in for a file system that keeps no modes or owners (a FAT image mounted through FUSE
// answers chmod and chown with ENOSYS or EPERM; exFAT through FUSE takes chmod and keeps 0777) and
// that has no no-replace rename (renameat2 with RENAME_NOREPLACE answers EINVAL, link EPERM, and
// fusefat refuses to rename a folder over an empty one): preloaded (LD_PRELOAD) into a test's child
// task, it answers so for everything under a chosen folder, and passes every other call on. Set by
// support/refused_attributes.h:
//   FOLVIN_REFUSE_UNDER   the folder
//   FOLVIN_REFUSE_ERRNO   the error number of refused modes and owners
//   FOLVIN_REFUSE_CALLS   a list of: "modes" (chmod and the like fail), "owners" (chown and the like
//                         fail), "ignored-modes" (chmod and the like succeed and leave 0777, and
//                         new folders get 0777),
//                         "renames" (no RENAME_NOREPLACE, no hard links, no rename over a folder)
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace {

enum class Kind { mode, owner, ignored_mode, rename };

const char* token(Kind kind) {
    switch (kind) {
        case Kind::mode: return "modes";
        case Kind::owner: return "owners";
        case Kind::ignored_mode: return "ignored-modes";
        case Kind::rename: return "renames";
    }
    return "";
}

const char* refused_folder() {
    static const std::string folder = [] {
        const char* under = ::getenv("FOLVIN_REFUSE_UNDER");
        if (!under || !*under) return std::string();
        char buf[PATH_MAX];
        return std::string(::realpath(under, buf) ? buf : under);
    }();
    return folder.empty() ? nullptr : folder.c_str();
}

bool refuses(Kind kind) {
    const char* calls = ::getenv("FOLVIN_REFUSE_CALLS");
    if (!calls) return false;
    // Whole tokens of the comma-separated list ("modes" is no part of "ignored-modes").
    const std::string list = std::string(",") + calls + ",";
    return list.find(std::string(",") + token(kind) + ",") != std::string::npos;
}

int refusal_errno() {
    const char* e = ::getenv("FOLVIN_REFUSE_ERRNO");
    return e ? ::atoi(e) : ENOSYS;
}

bool below_folder(const std::string& path) {
    const char* folder = refused_folder();
    if (!folder) return false;
    const std::size_t n = ::strlen(folder);
    return path.compare(0, n, folder) == 0 && (path.size() == n || path[n] == '/');
}

std::string fd_path(int fd) {
    char link[64], buf[PATH_MAX];
    if (fd == AT_FDCWD) return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
    ::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, buf, sizeof buf - 1);
    return n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
}

// The path `name` names from the folder `dirfd`, with the folders above its last component resolved.
std::string full_path(int dirfd, const char* name) {
    std::string p = name && *name == '/' ? std::string(name) : fd_path(dirfd) + (name && *name ? "/" + std::string(name) : "");
    const std::size_t slash = p.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return p;
    char buf[PATH_MAX];
    const std::string parent = p.substr(0, slash);
    if (!::realpath(parent.c_str(), buf)) return p;
    return std::string(buf) + p.substr(slash);
}

bool refuse_path(Kind kind, int dirfd, const char* name) {
    if (!refuses(kind) || !below_folder(full_path(dirfd, name))) return false;
    errno = refusal_errno();
    return true;
}

bool refuse_fd(Kind kind, int fd) {
    if (!refuses(kind) || !below_folder(fd_path(fd))) return false;
    errno = refusal_errno();
    return true;
}

bool affected_path(Kind kind, int dirfd, const char* name) { return refuses(kind) && below_folder(full_path(dirfd, name)); }
bool affected_fd(Kind kind, int fd) { return refuses(kind) && below_folder(fd_path(fd)); }

template <class F>
F next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// Whether a rename to `new_path` (from the folder `newdirfd`) would replace a folder: fusefat refuses
// that.
bool over_a_folder(int newdirfd, const char* new_path) {
    struct stat st;
    return ::fstatat(newdirfd, new_path, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// Whether a rename stays on one file system (the kernel answers EXDEV before the file system is asked).
bool one_file_system(int olddirfd, const char* old_path, int newdirfd, const char* new_path) {
    struct stat from, into;
    const std::string target = full_path(newdirfd, new_path);
    const std::string parent = target.substr(0, std::max<std::size_t>(1, target.find_last_of('/')));
    return ::fstatat(olddirfd, old_path, &from, AT_SYMLINK_NOFOLLOW) == 0 && ::stat(parent.c_str(), &into) == 0 &&
           from.st_dev == into.st_dev;
}

bool renames_refused(int olddirfd, const char* old_path, int newdirfd, const char* new_path) {
    return (affected_path(Kind::rename, olddirfd, old_path) || affected_path(Kind::rename, newdirfd, new_path)) &&
           one_file_system(olddirfd, old_path, newdirfd, new_path);
}

}  // namespace

extern "C" {

int chmod(const char* path, mode_t mode) {
    if (refuse_path(Kind::mode, AT_FDCWD, path)) return -1;
    static const auto real = next<int (*)(const char*, mode_t)>("chmod");
    if (affected_path(Kind::ignored_mode, AT_FDCWD, path)) mode = 0777;
    return real(path, mode);
}

int fchmod(int fd, mode_t mode) {
    if (refuse_fd(Kind::mode, fd)) return -1;
    static const auto real = next<int (*)(int, mode_t)>("fchmod");
    if (affected_fd(Kind::ignored_mode, fd)) mode = 0777;
    return real(fd, mode);
}

int fchmodat(int dirfd, const char* path, mode_t mode, int flags) {
    if (refuse_path(Kind::mode, dirfd, path)) return -1;
    static const auto real = next<int (*)(int, const char*, mode_t, int)>("fchmodat");
    if (affected_path(Kind::ignored_mode, dirfd, path)) mode = 0777;
    return real(dirfd, path, mode, flags);
}

int lchmod(const char* path, mode_t mode) {
    if (refuse_path(Kind::mode, AT_FDCWD, path)) return -1;
    static const auto real = next<int (*)(const char*, mode_t)>("lchmod");
    if (affected_path(Kind::ignored_mode, AT_FDCWD, path)) mode = 0777;
    return real(path, mode);
}

int chown(const char* path, uid_t owner, gid_t group) {
    if (refuse_path(Kind::owner, AT_FDCWD, path)) return -1;
    static const auto real = next<int (*)(const char*, uid_t, gid_t)>("chown");
    return real(path, owner, group);
}

int fchown(int fd, uid_t owner, gid_t group) {
    if (refuse_fd(Kind::owner, fd)) return -1;
    static const auto real = next<int (*)(int, uid_t, gid_t)>("fchown");
    return real(fd, owner, group);
}

int lchown(const char* path, uid_t owner, gid_t group) {
    if (refuse_path(Kind::owner, AT_FDCWD, path)) return -1;
    static const auto real = next<int (*)(const char*, uid_t, gid_t)>("lchown");
    return real(path, owner, group);
}

int fchownat(int dirfd, const char* path, uid_t owner, gid_t group, int flags) {
    if (refuse_path(Kind::owner, dirfd, path)) return -1;
    static const auto real = next<int (*)(int, const char*, uid_t, gid_t, int)>("fchownat");
    return real(dirfd, path, owner, group, flags);
}

// With "ignored-modes" a folder is made with 0777 whatever mode is asked, as exFAT shows every item.
int mkdir(const char* path, mode_t mode) {
    static const auto real = next<int (*)(const char*, mode_t)>("mkdir");
    static const auto real_chmod = next<int (*)(const char*, mode_t)>("chmod");
    if (real(path, mode) != 0) return -1;
    if (affected_path(Kind::ignored_mode, AT_FDCWD, path)) real_chmod(path, 0777);
    return 0;
}

int mkdirat(int dirfd, const char* path, mode_t mode) {
    static const auto real = next<int (*)(int, const char*, mode_t)>("mkdirat");
    static const auto real_chmod = next<int (*)(int, const char*, mode_t, int)>("fchmodat");
    if (real(dirfd, path, mode) != 0) return -1;
    if (affected_path(Kind::ignored_mode, dirfd, path)) real_chmod(dirfd, path, 0777, 0);
    return 0;
}

int renameat2(int olddirfd, const char* old_path, int newdirfd, const char* new_path, unsigned int flags) {
    if ((flags & RENAME_NOREPLACE) && renames_refused(olddirfd, old_path, newdirfd, new_path)) {
        errno = EINVAL;
        return -1;
    }
    if (renames_refused(olddirfd, old_path, newdirfd, new_path) && over_a_folder(newdirfd, new_path)) {
        errno = EPERM;
        return -1;
    }
    static const auto real = next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    return real(olddirfd, old_path, newdirfd, new_path, flags);
}

int renameat(int olddirfd, const char* old_path, int newdirfd, const char* new_path) {
    if (renames_refused(olddirfd, old_path, newdirfd, new_path) && over_a_folder(newdirfd, new_path)) {
        errno = EPERM;
        return -1;
    }
    static const auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
    return real(olddirfd, old_path, newdirfd, new_path);
}

int rename(const char* old_path, const char* new_path) {
    if (renames_refused(AT_FDCWD, old_path, AT_FDCWD, new_path) && over_a_folder(AT_FDCWD, new_path)) {
        errno = EPERM;
        return -1;
    }
    static const auto real = next<int (*)(const char*, const char*)>("rename");
    return real(old_path, new_path);
}

int link(const char* old_path, const char* new_path) {
    if (renames_refused(AT_FDCWD, old_path, AT_FDCWD, new_path)) {
        errno = EPERM;
        return -1;
    }
    static const auto real = next<int (*)(const char*, const char*)>("link");
    return real(old_path, new_path);
}

int linkat(int olddirfd, const char* old_path, int newdirfd, const char* new_path, int flags) {
    if (renames_refused(olddirfd, old_path, newdirfd, new_path)) {
        errno = EPERM;
        return -1;
    }
    static const auto real = next<int (*)(int, const char*, int, const char*, int)>("linkat");
    return real(olddirfd, old_path, newdirfd, new_path, flags);
}

}  // extern "C"
