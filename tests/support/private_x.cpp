/*
 * Runs Xvfb as a child process and switches the DISPLAY variable around it. start_private_x()
 * draws random display numbers and hands them to try_start() until one attempt yields a display;
 * stop_private_x() also cleans up after an attempt that gave no answer. PrivateDisplay and
 * NoDisplay change the environment of the whole process and remember the earlier value to put it
 * back.
 */
#include "support/private_x.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>

extern char** environ;

namespace folvin::test {

namespace {

// One attempt on display `number`; the server writes the number to the pipe once it listens.
PrivateXServer try_start(unsigned number, const std::vector<std::string>& extra_args) {
    PrivateXServer s;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return s;
    std::vector<std::string> args = {"Xvfb", ":" + std::to_string(number), "-displayfd", std::to_string(fds[1]),
                                     "-nolisten", "tcp"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    std::vector<char*> argv;
    // The pointers are taken only once args is complete, since a growing vector would move the
    // strings.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], fds[1]);  // keeps the write end across exec
    // Neither of the test's own outputs: a server left behind by a test that crashed must not keep the
    // test runner waiting for the end of that output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return s;
    }
    std::string got;
    pollfd p{fds[0], POLLIN, 0};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Ends on a full line, at the end of the pipe or after about ten seconds; poll wakes at least
    // every 200 ms so that the deadline is checked.
    while (std::chrono::steady_clock::now() < end) {
        if (::poll(&p, 1, 200) <= 0) continue;
        char buf[32];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;  // the server ended (display taken) without answering
        got.append(buf, static_cast<std::size_t>(n));
        if (got.find('\n') != std::string::npos) break;
    }
    ::close(fds[0]);
    while (!got.empty() && (got.back() == '\n' || got.back() == '\r')) got.pop_back();
    // Set before the check below, because stop_private_x() finds the child by this pid.
    s.pid = pid;
    if (got.empty()) {
        stop_private_x(s);
        return s;
    }
    // An answer of "1234" and a newline was trimmed to "1234" above and gives ":1234".
    s.display = ":" + got;
    return s;
}

}  // namespace

PrivateXServer start_private_x(const std::vector<std::string>& extra_args) {
    // The pid is mixed in so that test processes started at the same moment are unlikely to draw
    // the same numbers.
    std::minstd_rand rng(static_cast<unsigned>(::getpid()) ^
                         static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Gives 200 to 20199.
        const unsigned number = 200 + static_cast<unsigned>(rng() % 20000);
        PrivateXServer s = try_start(number, extra_args);
        if (!s.display.empty()) return s;
    }
    return {};
}

void stop_private_x(PrivateXServer& server) {
    // Only a real child is signalled: kill() with -1 would reach every process the user may
    // signal. Resetting the pid below makes a second call do nothing.
    if (server.pid > 0) {
        ::kill(server.pid, SIGTERM);
        ::waitpid(server.pid, nullptr, 0);
    }
    server.pid = -1;
    server.display.clear();
}

void PrivateDisplay::start() {
    if (const char* d = std::getenv("DISPLAY")) saved = d;
    // With -noreset the server keeps its state when its last client disconnects.
    server = start_private_x({"-screen", "0", "64x64x24", "-noreset"});
    display = server.display.empty() ? saved : server.display;
    if (!server.display.empty()) ::setenv("DISPLAY", display.c_str(), 1);
}

void PrivateDisplay::stop() {
    stop_private_x(server);
    if (!saved.empty()) ::setenv("DISPLAY", saved.c_str(), 1);
}

NoDisplay::NoDisplay() {
    // An unset and an empty DISPLAY both leave `saved` empty, and the destructor then restores
    // nothing.
    if (const char* d = std::getenv("DISPLAY")) saved = d;
    ::unsetenv("DISPLAY");
}

NoDisplay::~NoDisplay() {
    if (!saved.empty()) ::setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace folvin::test
