#pragma once
// Tests of what a normal user meets (permissions that root would pass by). Where the suite runs as
// root, such a test runs its work in a child task (support/child_task.h) that first becomes the
// user nobody; elsewhere the suite already is a normal user.
#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/child_task.h"
#include "support/temp_dir.h"

namespace folvin::test {

inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNobodyGroup = 65534;

// Gives every user search permission on the folders from the test root down to `p` (not `p` itself).
inline void let_users_through_to(const std::filesystem::path& p) {
    for (std::filesystem::path up = p.parent_path(); !up.empty(); up = up.parent_path()) {
        struct stat st;
        if (::stat(up.c_str(), &st) == 0) ::chmod(up.c_str(), (st.st_mode & 07777) | 0011);
        if (up == test_root() || up == up.parent_path()) break;
    }
}

// Gives the user nobody search permission on the folders from the test root down to `p`, and
// makes `p` and everything below it nobody's own.
inline void hand_to_nobody(const std::filesystem::path& p) {
    namespace fs = std::filesystem;
    let_users_through_to(p);
    ::lchown(p.c_str(), kNobody, kNobodyGroup);
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(p, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        ::lchown(it->path().c_str(), kNobody, kNobodyGroup);
}

// In a child task: drops root for the user nobody; false when that is not possible.
inline bool become_nobody() {
    return ::setgroups(0, nullptr) == 0 && ::setresgid(kNobodyGroup, kNobodyGroup, kNobodyGroup) == 0 &&
           ::setresuid(kNobody, kNobody, kNobody) == 0;
}

// In a child task: becomes nobody with `folder` as its data and temporary folder (where the program
// keeps its trash and staging folders), which nobody may write; false when that is not possible.
inline bool become_nobody_with_data_folder(const std::string& folder) {
    if (!become_nobody()) return false;
    ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
    ::setenv("TMPDIR", folder.c_str(), 1);
    return true;
}

// Runs a registered child task and waits for it: its exit status, or none when it did not exit.
inline std::optional<int> run_child_task(const std::string& name, const std::vector<std::string>& args) {
    const pid_t child = spawn_child_task(name, args);
    if (child <= 0) return std::nullopt;
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

// The exit status a child task gives when it could not become nobody.
inline constexpr int kCannotBecomeNobody = 90;

}  // namespace folvin::test
