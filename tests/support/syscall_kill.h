#pragma once
// A process killed (SIGKILL) at a chosen system call, as a crash or a power cut would stop it: the
// call is never made. strace's fault injection does it, for a child task started under strace or
// for a running program strace attaches to.
#include <sys/types.h>
#include <sys/wait.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace folvin::test {

struct SyscallKill {
    std::string syscall;  // "syncfs", "renameat2", "openat", ...
    int when = 1;         // the n-th matching call
    // Only calls that name this path, or pass a descriptor of it.
    std::optional<std::filesystem::path> path;
};

// Why the kill cannot be arranged here (no strace, no ptrace); none when it can.
std::optional<std::string> syscall_kill_unavailable();

// Starts the named child task (support/child_task.h) under strace, killed at that call. The pid is
// strace's, which ends as its tracee did (killed by SIGKILL).
pid_t spawn_child_task_killed_at(const std::string& task, const std::vector<std::string>& args, const SyscallKill& kill);

// Attaches strace to a running process and every one of its threads, to kill it at that call;
// gives strace's pid once every thread is traced (or -1).
pid_t attach_killer(pid_t target, const SyscallKill& kill);

// Whether the child task (under strace) ended killed by SIGKILL.
inline ::testing::AssertionResult ended_killed(pid_t child) {
    if (child <= 0) return ::testing::AssertionFailure() << "not started";
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return ::testing::AssertionFailure() << "not waited for";
    if ((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) || (WIFEXITED(status) && WEXITSTATUS(status) == 137))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "status " << status;
}

}  // namespace folvin::test
