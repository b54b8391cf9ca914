/*
 * Runs strace with its fault injection so that a chosen process gets SIGKILL at the n-th matching
 * system call. Both launchers start from the same strace options, add either a program to run or a
 * pid to attach to, and pass the words on to be spawned. The pid they return is strace's own, a
 * child of the caller, which has to wait for it.
 */
#include "support/syscall_kill.h"

#include <dirent.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

extern char** environ;

namespace folvin::test {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> strace_words(const SyscallKill& k) {
    std::vector<std::string> w{"strace", "-f", "-qq", "-o", "/dev/null"};
    if (k.path) {
        w.push_back("-P");
        w.push_back(k.path->string());
    }
    w.push_back("-e");
    w.push_back("trace=" + k.syscall);
    w.push_back("-e");
    w.push_back("inject=" + k.syscall + ":signal=KILL:when=" + std::to_string(k.when));
    return w;
}

// The words are taken by value because argv points into their buffers, which must stay alive and
// writable until posix_spawnp returns.
pid_t spawn_words(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, "strace", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

// The tracer of one thread (0: none).
long tracer_of(const fs::path& status) {
    std::ifstream in(status);
    std::string line;
    // "TracerPid:" has 10 characters, so the rest is a tab and the number; stol skips the tab. A
    // thread that ended meanwhile has no status file and gives -1, which matches no tracer.
    while (std::getline(in, line))
        if (line.starts_with("TracerPid:")) return std::stol(line.substr(10));
    return -1;
}

}  // namespace

std::optional<std::string> syscall_kill_unavailable() {
    // The probe runs once per process, and later calls return the stored answer.
    static const std::optional<std::string> why = []() -> std::optional<std::string> {
        pid_t pid = spawn_words({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=none", "true"});
        if (pid <= 0) return "strace is not installed";
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return "strace cannot trace here (ptrace not permitted)";
        return std::nullopt;
    }();
    return why;
}

pid_t spawn_child_task_killed_at(const std::string& task, const std::vector<std::string>& args, const SyscallKill& k) {
    std::error_code ec;
    // The link is resolved here because strace's own child would find strace behind it.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return -1;
    std::vector<std::string> words = strace_words(k);
    words.push_back(self.string());
    words.push_back("--folvin-child-task=" + task);
    words.insert(words.end(), args.begin(), args.end());
    return spawn_words(std::move(words));
}

pid_t attach_killer(pid_t target, const SyscallKill& k) {
    std::vector<std::string> words = strace_words(k);
    words.push_back("-p");
    words.push_back(std::to_string(target));
    const pid_t tracer = spawn_words(std::move(words));
    if (tracer <= 0) return -1;
    // Every thread of the target is traced once its TracerPid names strace.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        bool all = true, any = false;
        const fs::path tasks = "/proc/" + std::to_string(target) + "/task";
        std::error_code ec;
        for (const auto& t : fs::directory_iterator(tasks, ec)) {
            any = true;
            if (tracer_of(t.path() / "status") != tracer) all = false;
        }
        // A target without listed threads leaves `all` true, so `any` is needed to keep that from
        // passing as attached.
        if (any && all && !ec) return tracer;
        int status = 0;
        if (::waitpid(tracer, &status, WNOHANG) == tracer) return -1;  // strace gave up
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

}  // namespace folvin::test
