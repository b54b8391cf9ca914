#pragma once
// A USB stick as the desktop mounts one without the kernel's drivers: a FAT image mounted through
// FUSE (fusefat), or an exFAT image on a loop device mounted through FUSE (exfat-fuse). Both keep no
// modes or owners and have no no-replace rename. Made inside the test process's private mount
// namespace (files/scratch_mount.h), with the FUSE program run in the foreground as a child that
// dies with the test, so that a crashed test leaves no mount, no program and (the loop device is
// set to clear itself) no loop device behind. Not every machine can: `why` says what is missing
// (root, /dev/fuse, a loop device, the programs of the packages fusefat, exfat-fuse, exfatprogs,
// dosfstools).
#include <fcntl.h>
#include <linux/loop.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "files/scratch_mount.h"
#include "support/normal_user.h"
#include "support/temp_dir.h"

namespace folvin::test {

enum class StickKind { fat, exfat };

inline const char* stick_name(StickKind k) { return k == StickKind::fat ? "FAT" : "exFAT"; }
// The kind as a case of a parameterised test names it ("Fat", "Exfat"), and in lower case for the
// mounts, folders and windows a case makes ("fat", "exfat").
inline std::string stick_case_name(StickKind k) { return k == StickKind::fat ? "Fat" : "Exfat"; }
inline std::string stick_label(StickKind k) { return k == StickKind::fat ? "fat" : "exfat"; }
// The names of the cases of a test suite instantiated over StickKind.
struct StickCaseName {
    template <class ParamInfo>
    std::string operator()(const ParamInfo& info) const {
        return stick_case_name(info.param);
    }
};

// The program of that name on the PATH (or in the system folders, which a test's PATH may lack).
inline std::filesystem::path find_program(const std::string& name) {
    std::string dirs = std::getenv("PATH") ? std::getenv("PATH") : "";
    dirs += ":/usr/sbin:/sbin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::filesystem::path p = std::filesystem::path(dirs.substr(start, end - start)) / name;
        if (end > start && ::access(p.c_str(), X_OK) == 0) return p;
        start = end + 1;
    }
    return {};
}

// Runs a program to its end with its output dropped; whether it ended with status 0.
inline bool run_quietly(const std::vector<std::string>& argv) {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The ordinary user a stick is mounted for, as a desktop's mounter mounts one for the person who plugged
// it in: open to users other than root (allow_other), every item that user's.
struct StickUser {
    uid_t uid = 0;
    gid_t gid = 0;
};

struct FuseStick {
    StickKind kind = StickKind::fat;
    std::filesystem::path top;  // the mount point: the stick's top folder
    bool ok = false;
    std::string why;  // why the stick could not be mounted
    std::optional<StickUser> user;  // the ordinary user it is mounted for, if any

    FuseStick() = default;
    FuseStick(const FuseStick&) = delete;
    FuseStick& operator=(const FuseStick&) = delete;
    ~FuseStick() { unmount_now(); }

    // Unmounts and ends the FUSE program (the loop device clears itself with it). The program answers
    // one request at a time (see mount_image): a look at the top waits until it has ended whatever it was
    // doing (for a process killed in a system call, say), and once unmounted it ends by itself, having
    // written out what it holds; only one that does not is ended by a signal.
    void unmount_now() {
        if (!top.empty() && ok) {
            struct stat st;
            (void)::stat(top.c_str(), &st);
            ::umount2(top.c_str(), MNT_DETACH);
        }
        if (daemon > 0) {
            int status = 0;
            const auto ends_within = [&](std::chrono::seconds limit) {
                const auto deadline = std::chrono::steady_clock::now() + limit;
                while (::waitpid(daemon, &status, WNOHANG) == 0) {
                    if (std::chrono::steady_clock::now() > deadline) return false;
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                return true;
            };
            if (!ends_within(std::chrono::seconds(10))) {
                ::kill(daemon, SIGTERM);
                if (!ends_within(std::chrono::seconds(10))) {
                    ::kill(daemon, SIGKILL);
                    ::waitpid(daemon, &status, 0);
                }
            }
            daemon = -1;
        }
        if (loop_fd >= 0) ::close(loop_fd);
        loop_fd = -1;
        ok = false;
    }

    pid_t daemon = -1;
    int loop_fd = -1;
    std::filesystem::path image;
};

namespace detail {

// Sets `image` on a free loop device that clears itself when nothing holds it any more; the device's
// path, with its descriptor left open in `fd` (closed once the stick is mounted), or why not.
inline std::string attach_loop(const std::filesystem::path& image, int& fd, std::string& why) {
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) {
        why = "no /dev/loop-control";
        return {};
    }
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int n = ::ioctl(control, LOOP_CTL_GET_FREE);
        if (n < 0) break;
        const std::string dev = "/dev/loop" + std::to_string(n);
        const int dfd = ::open(dev.c_str(), O_RDWR | O_CLOEXEC);
        if (dfd < 0) continue;
        const int ifd = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
        if (ifd < 0 || ::ioctl(dfd, LOOP_SET_FD, ifd) != 0) {
            if (ifd >= 0) ::close(ifd);
            ::close(dfd);
            continue;  // taken by another process meanwhile
        }
        ::close(ifd);
        loop_info64 info{};
        info.lo_flags = LO_FLAGS_AUTOCLEAR;
        if (::ioctl(dfd, LOOP_SET_STATUS64, &info) != 0) {
            ::ioctl(dfd, LOOP_CLR_FD, 0);
            ::close(dfd);
            break;
        }
        ::close(control);
        fd = dfd;
        return dev;
    }
    ::close(control);
    why = "no free loop device";
    return {};
}

inline bool is_fuse_mount(const std::filesystem::path& p) {
    struct statfs s;
    return ::statfs(p.c_str(), &s) == 0 && s.f_type == 0x65735546;  // FUSE_SUPER_MAGIC
}

inline void mount_image(FuseStick& s);

}  // namespace detail

// Makes a fresh image of that kind (64 MiB) and mounts it at test_root()/name. A FAT image can be filled
// with the items of the folder `fill` before it is mounted (through mtools): fusefat takes minutes to make
// a few hundred files in one folder, as it looks through the folder for each. With `user`, the stick is
// that user's, and the folders down to it let every user through.
inline void mount_fuse_stick(FuseStick& s, StickKind kind, const std::string& name,
                             const std::filesystem::path& fill = {}, std::optional<StickUser> user = {}) {
    namespace fs = std::filesystem;
    s.kind = kind;
    s.user = user;
    if (::geteuid() != 0) {
        s.why = "mounting a FUSE file system here needs root";
        return;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        s.why = "no usable /dev/fuse";
        return;
    }
    const fs::path mkfs = find_program(kind == StickKind::fat ? "mkfs.vfat" : "mkfs.exfat");
    const fs::path driver = find_program(kind == StickKind::fat ? "fusefat" : "mount.exfat-fuse");
    if (mkfs.empty() || driver.empty()) {
        s.why = kind == StickKind::fat ? "fusefat or mkfs.vfat (packages fusefat, dosfstools) is missing"
                                       : "mount.exfat-fuse or mkfs.exfat (packages exfat-fuse, exfatprogs) is missing";
        return;
    }
    if (!enter_private_mounts(s.why)) return;
    s.image = test_root() / (name + ".img");
    s.top = test_root() / name;
    fs::create_directories(s.top);
    std::error_code ec;
    fs::remove(s.image, ec);
    if (kind == StickKind::fat) {
        if (!run_quietly({mkfs.string(), "-C", s.image.string(), "65536"})) {
            s.why = "mkfs.vfat could not make an image";
            return;
        }
        if (!fill.empty()) {
            const fs::path mcopy = find_program("mcopy");
            if (mcopy.empty()) {
                s.why = "mcopy (package mtools) is missing";
                return;
            }
            std::vector<std::string> argv = {"/usr/bin/env", "MTOOLS_SKIP_CHECK=1", mcopy.string(), "-s", "-m", "-i",
                                             s.image.string()};
            for (const auto& e : fs::directory_iterator(fill)) argv.push_back(e.path().string());
            argv.push_back("::/");
            if (!run_quietly(argv)) {
                s.why = "mcopy could not fill the image";
                return;
            }
        }
    } else {
        {
            const int fd = ::open(s.image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0 || ::ftruncate(fd, 64 << 20) != 0) {
                if (fd >= 0) ::close(fd);
                s.why = "cannot make an image file";
                return;
            }
            ::close(fd);
        }
        if (!run_quietly({mkfs.string(), s.image.string()})) {
            s.why = "mkfs.exfat could not make an image";
            return;
        }
    }
    detail::mount_image(s);
}

// Mounts the stick's image again where it was: a stick taken away (unmount_now) and put back. Its items
// keep their names and contents, not their inode numbers.
inline void remount_fuse_stick(FuseStick& s) {
    s.unmount_now();
    s.why.clear();
    detail::mount_image(s);
}

// Unmounts the stick and runs the file system checker over its image without letting it mend anything:
// whether it found the file system clean.
inline bool checker_finds_it_clean(FuseStick& stick) {
    stick.unmount_now();
    const std::filesystem::path checker = find_program(stick.kind == StickKind::fat ? "fsck.vfat" : "fsck.exfat");
    if (checker.empty()) return true;  // nothing to check with
    return run_quietly({checker.string(), "-n", stick.image.string()});
}

namespace detail {

// Mounts `s.image` at `s.top` through the FUSE program of its kind.
inline void mount_image(FuseStick& s) {
    const StickKind kind = s.kind;
    const std::filesystem::path driver = find_program(kind == StickKind::fat ? "fusefat" : "mount.exfat-fuse");
    std::string device = s.image.string();
    if (kind == StickKind::exfat) {
        device = detail::attach_loop(s.image, s.loop_fd, s.why);
        if (device.empty()) return;
    }
    // fusefat in the foreground (-f); exfat-fuse stays in the foreground only with its debugging (-d),
    // whose output goes nowhere.
    std::string options = kind == StickKind::fat ? "rw+" : "";
    if (const auto& user = s.user) {
        options += std::string(options.empty() ? "" : ",") + "allow_other,uid=" + std::to_string(user->uid) +
                   ",gid=" + std::to_string(user->gid);
        let_users_through_to(s.top);
    }
    std::vector<std::string> argv{driver.string(), kind == StickKind::fat ? "-f" : "-d"};
    // fusefat answers one request at a time (-s): a request of a process killed part way is ended before
    // the next one begins, as it is long before a program is started again on a real stick.
    if (kind == StickKind::fat) argv.push_back("-s");
    if (!options.empty()) argv.insert(argv.end(), {"-o", options});
    argv.insert(argv.end(), {device, s.top.string()});
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        s.why = "cannot start the FUSE program";
        return;
    }
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(1);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    s.daemon = pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!detail::is_fuse_mount(s.top)) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            s.daemon = -1;
            s.why = std::string(stick_name(kind)) + " image could not be mounted through FUSE";
            return;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            s.why = std::string(stick_name(kind)) + " mount did not appear";
            s.unmount_now();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The mounted file system holds the loop device now; it clears itself when the mount goes.
    if (s.loop_fd >= 0) ::close(s.loop_fd);
    s.loop_fd = -1;
    s.ok = true;
}

}  // namespace detail

}  // namespace folvin::test
