// Runs the built program as a child process in the test's private HOME and XDG folders.
#include <gtest/gtest.h>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/private_x.h"
#include "support/temp_dir.h"
#include "support/time_limits.h"

extern char** environ;

using namespace folvin;
namespace fs = std::filesystem;

namespace {

const fs::path kProgram = fs::path(FOLVIN_BINARY_DIR) / "folvin";
// A failure guard for "ends at once" (a quit noticed only at the next wake-up of a later deadline would be
// seconds late); generous so a loaded machine never trips it, and grown for sanitizer builds, whose
// shutdown work (profiler table, settings files) alone can take longer than a plain build's guard.
constexpr auto kPromptExit = test::scaled_limit(std::chrono::seconds(5));

struct Child {
    pid_t pid = -1;
    int err_fd = -1;
    int out_fd = -1;
    std::string err;
    std::string out;

    static Child start(const fs::path& exe, const std::vector<std::string>& args) {
        Child c;
        int err_pipe[2], out_pipe[2];
        if (::pipe(err_pipe) != 0 || ::pipe(out_pipe) != 0) return c;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
        posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
        posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
        std::vector<std::string> all{exe.string()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&c.pid, exe.c_str(), &actions, nullptr, argv.data(), environ) != 0) c.pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(err_pipe[1]);
        ::close(out_pipe[1]);
        c.err_fd = err_pipe[0];
        c.out_fd = out_pipe[0];
        return c;
    }

    // Reads both streams until the error stream holds `needle` or both end; a generous guard keeps a
    // broken program from hanging the suite.
    bool read_until(const std::string& needle) {
        auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (needle.empty() || err.find(needle) == std::string::npos) {
            pollfd fds[2] = {{err_fd, POLLIN, 0}, {out_fd, POLLIN, 0}};
            int open = (err_fd >= 0) + (out_fd >= 0);
            if (open == 0) return needle.empty();
            if (std::chrono::steady_clock::now() > guard) return false;
            if (::poll(fds, 2, 1000) < 0) return false;
            for (int i = 0; i < 2; ++i) {
                int& fd = i == 0 ? err_fd : out_fd;
                if (fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buf[4096];
                ssize_t n = ::read(fd, buf, sizeof buf);
                if (n <= 0) {
                    ::close(fd);
                    fd = -1;
                } else {
                    (i == 0 ? err : out).append(buf, static_cast<std::size_t>(n));
                }
            }
        }
        return true;
    }

    // Waits for the end; the exit status, or -1 when killed by a signal.
    int finish() {
        read_until("");
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid) return -2;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// The program under test gets an X server of its own for the test's length, so a shared display
// busy with other tests never turns it away.
struct OwnDisplay {
    test::PrivateXServer server;
    std::string saved;
    OwnDisplay() {
        if (const char* d = std::getenv("DISPLAY")) saved = d;
        server = test::start_private_x({"-screen", "0", "1280x800x24", "-noreset"});
        if (!server.display.empty()) ::setenv("DISPLAY", server.display.c_str(), 1);
    }
    ~OwnDisplay() {
        test::stop_private_x(server);
        if (!saved.empty()) ::setenv("DISPLAY", saved.c_str(), 1);
    }
};

// Environment variables set for a child started meanwhile, put back when dropped.
struct ScopedEnv {
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    void set(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~ScopedEnv() {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else ::unsetenv(it->first.c_str());
        }
    }
};

}  // namespace

TEST(Program, TraceStartupPrintsTheMarksAndEndsCleanlyOnSigterm) {
    ASSERT_TRUE(fs::exists(kProgram)) << kProgram;
    OwnDisplay x;
    test::TempDir dir;
    fs::path bench = dir.path / "bench.json";
    Child c = Child::start(kProgram, {"--trace-startup", "--profile-fns", "--bench-out=" + bench.string()});
    ASSERT_GT(c.pid, 0);
    ASSERT_TRUE(c.read_until("main: App::new")) << c.err;
    auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(c.pid, SIGTERM), 0);
    EXPECT_EQ(c.finish(), 0) << c.err;
    // The signal wakes the loop at once; the bound only guards against a quit left to some later wake-up.
    EXPECT_LT(std::chrono::steady_clock::now() - sent, kPromptExit);

    auto enter = c.err.find("] main: enter ");
    auto loop = c.err.find("] main: EventLoop::new ");
    auto app = c.err.find("] main: App::new ");
    ASSERT_NE(enter, std::string::npos) << c.err;
    ASSERT_NE(loop, std::string::npos);
    ASSERT_NE(app, std::string::npos);
    EXPECT_LT(enter, loop);
    EXPECT_LT(loop, app);
    EXPECT_TRUE(c.err.starts_with("[T+")) << c.err;
    EXPECT_NE(c.err.find("ms)\n"), std::string::npos);
    // The reports after the loop were written: the profiler table and the timings file.
    EXPECT_NE(c.err.find("==== fn-profiler ====\nname "), std::string::npos) << c.err;
    // The timings hold the spans of the frames drawn before the signal (none when it came first).
    const std::string timings = test::read_file(bench);
    EXPECT_TRUE(timings.starts_with("{\"fn_timings\":[")) << timings;
    EXPECT_TRUE(timings.ends_with("]}")) << timings;
}

TEST(Program, WithoutTraceNothingIsTracedAndSigintEndsItToo) {
    OwnDisplay x;
    Child c = Child::start(kProgram, {"--bench-startup-not", "/nonexistent/start"});
    ASSERT_GT(c.pid, 0);
    // Nothing is printed to wait for; a signal arriving before the quit signals are blocked ends the
    // process by the default action, so trace with a second run instead and only check the untraced
    // output here.
    Child t = Child::start(kProgram, {"--trace-startup"});
    ASSERT_TRUE(t.read_until("main: App::new")) << t.err;
    auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(t.pid, SIGINT), 0);
    EXPECT_EQ(t.finish(), 0) << t.err;
    EXPECT_LT(std::chrono::steady_clock::now() - sent, kPromptExit);
    ASSERT_EQ(::kill(c.pid, SIGTERM), 0);
    c.finish();
    EXPECT_EQ(c.err.find("[T+"), std::string::npos) << c.err;
}

TEST(Program, UninstallRemovesTheInstalledCopyAndRunsNothingElse) {
    // An installation folder of the test's own: $XDG_DATA_HOME/folvin holds what other tests of this
    // process left there (their data files), and the removal takes the folder away only when it is empty.
    test::TempDir data;
    const fs::path install = data.path / "folvin";
    fs::create_directories(install);
    fs::copy_file(kProgram, install / "folvin", fs::copy_options::overwrite_existing);
    // An installation is a folder with its version; only such a folder is emptied.
    std::ofstream(install / "version.txt") << "0.1.0\n";
    ScopedEnv env;
    env.set("LC_ALL", "en_US.UTF-8");
    Child c = Child::start(install / "folvin", {"--uninstall", "--trace-startup"});
    ASSERT_GT(c.pid, 0);
    EXPECT_EQ(c.finish(), 0) << c.err;
    EXPECT_EQ(c.err.find("[T+"), std::string::npos) << c.err;
    // One line says what went.
    EXPECT_EQ(c.out, "Removed the installation in " + install.string() + "\n");
    EXPECT_FALSE(fs::exists(install / "folvin"));
    EXPECT_FALSE(fs::exists(install));
    // The program in the build folder is no installation: it stays.
    EXPECT_TRUE(fs::exists(kProgram));
}

TEST(Program, UninstallLeavesAFolderWithoutAnInstalledVersionAlone) {
    test::TempDir dir;
    fs::copy_file(kProgram, dir.path / "folvin");
    dir.write("notes.txt", "mine");
    // The user's default folder handlers, an installed copy's first, stay as they are.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(config, nullptr);
    const fs::path mimeapps = fs::path(config) / "mimeapps.list";
    const std::string handlers = "[Default Applications]\ninode/directory=folvin.desktop;pcmanfm.desktop;thunar.desktop;\n";
    std::ofstream(mimeapps) << handlers;
    ScopedEnv env;
    env.set("LC_ALL", "en_US.UTF-8");
    Child c = Child::start(dir.path / "folvin", {"--uninstall"});
    ASSERT_GT(c.pid, 0);
    EXPECT_EQ(c.finish(), 0) << c.err;
    EXPECT_TRUE(fs::exists(dir.path / "folvin"));
    EXPECT_TRUE(fs::exists(dir.path / "notes.txt"));
    EXPECT_EQ(test::read_file(mimeapps), handlers);
    EXPECT_EQ(c.out, "No installation found in " + dir.path.string() + "\n");
    fs::remove(mimeapps);
}

TEST(Program, UninstallSpeaksTheLanguageTheWindowWouldUse) {
    // The locale's, unless config.ini names another.
    struct Case {
        const char* locale;
        const char* config_language;  // nullptr: no config.ini
        bool chinese;
    };
    const Case cases[] = {
        {"zh_CN.UTF-8", nullptr, true},
        {"en_US.UTF-8", "zh", true},
        {"zh_CN.UTF-8", "en", false},
    };
    for (const Case& k : cases) {
        test::TempDir dir;
        fs::copy_file(kProgram, dir.path / "folvin");
        ScopedEnv env;
        env.set("LC_ALL", k.locale);
        env.set("XDG_CONFIG_HOME", (dir.path / "config").string());
        if (k.config_language) dir.write("config/folvin/config.ini", std::string("language = ") + k.config_language + "\n");
        Child c = Child::start(dir.path / "folvin", {"--uninstall"});
        ASSERT_GT(c.pid, 0);
        EXPECT_EQ(c.finish(), 0) << c.err;
        EXPECT_EQ(c.out, k.chinese ? dir.path.string() + " 中没有找到安装\n"
                                   : "No installation found in " + dir.path.string() + "\n")
            << k.locale;
    }
}
