#pragma once
// Scratch file systems for tests: a tmpfs mounted inside a mount namespace of the test process's
// own, so that it vanishes with the process even if the process crashes.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sched.h>
#include <string>
#include <sys/mount.h>

#include "support/temp_dir.h"

namespace folvin::test {

struct ScratchMount {
    std::filesystem::path top;
    bool ok = false;
    std::string why;  // why it could not be made
};

// Enters a private mount namespace, once per process; only possible while one thread runs.
inline bool enter_private_mounts(std::string& why) {
    static const std::string failure = [] {
        if (::unshare(CLONE_NEWNS) != 0) return std::string("no private mount namespace: ") + std::strerror(errno);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("cannot make mounts private: ") + std::strerror(errno);
        return std::string();
    }();
    why = failure;
    return failure.empty();
}

// A 16 MiB tmpfs at test_root()/name.
inline ScratchMount mount_scratch_tmpfs(const std::string& name, const char* options = "size=16m,mode=0755") {
    ScratchMount m;
    if (!enter_private_mounts(m.why)) return m;
    m.top = test_root() / name;
    std::filesystem::create_directories(m.top);
    if (::mount("tmpfs", m.top.c_str(), "tmpfs", 0, options) != 0) {
        m.why = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
        return m;
    }
    m.ok = true;
    return m;
}

// A read-only bind mount of a folder onto itself.
inline bool bind_read_only(const std::filesystem::path& folder) {
    return ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

inline void unmount(const std::filesystem::path& p) { ::umount2(p.c_str(), MNT_DETACH); }

}  // namespace folvin::test
