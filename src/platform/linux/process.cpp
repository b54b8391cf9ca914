/*
 * Starts other programs through posix_spawn and reads facts about the running process from /proc.
 * Both starters copy their arguments, because argv wants writable strings, and pass the copies to
 * argv_of. start_program returns once the spawn is done, while run_program blocks its caller until
 * the child ends or the limit passes.
 */
#include "platform/process.h"
#include "platform/linux/small_texts.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace folvin::platform {

namespace {

// The pointers borrow from program and args, so both must stay alive and unmodified until the
// spawn call returns.
std::vector<char*> argv_of(std::string& program, std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(program.data());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

bool start_program(const std::filesystem::path& program, const std::vector<std::string>& args) {
    pid_t pid = 0;
    std::string path = program.native();
    std::vector<std::string> copy = args;
    std::vector<char*> argv = argv_of(path, copy);
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) return false;
    // In a session of its own the child has no tie to our controlling terminal, so a Ctrl-C or
    // hangup there does not reach it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    const int rc = posix_spawn(&pid, path.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    return rc == 0;
}

std::optional<int> run_program(const std::string& name, const std::vector<std::string>& args,
                               std::chrono::milliseconds limit) {
    std::string program = name;
    std::vector<std::string> copy = args;
    std::vector<char*> argv = argv_of(program, copy);
    posix_spawn_file_actions_t files;
    if (posix_spawn_file_actions_init(&files) != 0) return std::nullopt;
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // Unlike posix_spawn above, this searches PATH when the name holds no slash.
    const int rc = posix_spawnp(&pid, program.c_str(), &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (rc != 0) return std::nullopt;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        // A child ended by a signal has no exit code and gives none, as a timeout does.
        if (r == pid) return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
        if (r < 0) return std::nullopt;
        // After SIGKILL the blocking waitpid collects the child, so no zombie stays behind.
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::filesystem::path running_program_file() { return "/proc/self/exe"; }

unsigned file_creation_mask() {
    // umask() itself can only be read by setting it, which races with other threads' creates.
    const auto status = read_whole_file("/proc/self/status");
    if (!status) return 022;
    const std::size_t at = status->find("\nUmask:");
    if (at == std::string::npos) return 022;
    unsigned mask = 0;
    // 7 is the length of "\nUmask:"; the newline ties the match to the start of a line. The digits
    // are octal: "0022" adds up to 18, which is 022.
    std::size_t i = at + 7;
    while (i < status->size() && ((*status)[i] == '\t' || (*status)[i] == ' ')) ++i;
    bool any = false;
    for (; i < status->size() && (*status)[i] >= '0' && (*status)[i] <= '7'; ++i, any = true)
        mask = mask * 8 + static_cast<unsigned>((*status)[i] - '0');
    return any ? mask & 0777 : 022;
}

}  // namespace folvin::platform
