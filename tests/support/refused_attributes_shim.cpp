// A stand-in for a file system that keeps no modes or owners (a FAT image mounted through FUSE
// answers chmod and chown with ENOSYS or EPERM): preloaded (LD_PRELOAD) into a test's child task,
// it makes the calls that set modes or owners fail with a chosen error for everything under a
// chosen folder, and passes every other call on. Set by support/refused_attributes.h:
//   FOLVIN_REFUSE_UNDER   the folder
//   FOLVIN_REFUSE_ERRNO   the error number
//   FOLVIN_REFUSE_CALLS   "modes", "owners" or "modes,owners"
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

enum class Kind { mode, owner };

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
    return ::strstr(calls, kind == Kind::mode ? "modes" : "owners") != nullptr;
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

template <class F>
F next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int chmod(const char* path, mode_t mode) {
    if (refuse_path(Kind::mode, AT_FDCWD, path)) return -1;
    static const auto real = next<int (*)(const char*, mode_t)>("chmod");
    return real(path, mode);
}

int fchmod(int fd, mode_t mode) {
    if (refuse_fd(Kind::mode, fd)) return -1;
    static const auto real = next<int (*)(int, mode_t)>("fchmod");
    return real(fd, mode);
}

int fchmodat(int dirfd, const char* path, mode_t mode, int flags) {
    if (refuse_path(Kind::mode, dirfd, path)) return -1;
    static const auto real = next<int (*)(int, const char*, mode_t, int)>("fchmodat");
    return real(dirfd, path, mode, flags);
}

int lchmod(const char* path, mode_t mode) {
    if (refuse_path(Kind::mode, AT_FDCWD, path)) return -1;
    static const auto real = next<int (*)(const char*, mode_t)>("lchmod");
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

}  // extern "C"
