// The desktop's applications as GIO knows them from desktop entries: the applications for a file's
// type and launching one with the file, and the folder handler that "Open in File Manager" uses, which
// passes over this program's own entry. Each case runs in a fresh process, so that GIO reads the entries
// the test wrote (it reads them once per process). Also the terminal's search order.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/file_manager.h"
#include "platform/open_with.h"
#include "platform/terminal.h"
#include "support/child_task.h"
#include "support/private_bus.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

namespace fs = std::filesystem;

bool wait_for_text(const fs::path& p, const std::string& want) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (read_file(p) != want) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// An application entry whose program writes its first argument into `log`.
void write_app(const fs::path& apps, const std::string& id, const std::string& name, const std::string& mime,
               const fs::path& log) {
    fs::create_directories(apps);
    const fs::path script = apps / (id + ".sh");
    std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << log.string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    std::ofstream(apps / (id + ".desktop")) << "[Desktop Entry]\nType=Application\nName=" << name
                                            << "\nExec=" << script.string() << " %f\nMimeType=" << mime << ";\n";
}

// args: the data folder, the config folder, the work folder. Exit 0 when every check holds.
int apps_task(const std::vector<std::string>& args) {
    ::setenv("XDG_DATA_HOME", args[0].c_str(), 1);
    // The system's folders stay for the type database; the test's own entries come first.
    ::setenv("XDG_DATA_DIRS", (args[0] + ":/usr/local/share:/usr/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", args[1].c_str(), 1);
    const fs::path work = args[2];
    const fs::path apps = fs::path(args[0]) / "applications";
    write_app(apps, "viewer", "Text Viewer", "text/plain", work / "viewer.log");
    write_app(apps, "folvin", "folvin", "inode/directory", work / "folvin.log");
    write_app(apps, "fm", "Files", "inode/directory", work / "fm.log");
    fs::create_directories(args[1]);
    // This program made itself the folder handler: the file manager is the other one.
    std::ofstream(fs::path(args[1]) / "mimeapps.list")
        << "[Default Applications]\ninode/directory=folvin.desktop\ntext/plain=viewer.desktop\n"
        << "[Added Associations]\ninode/directory=folvin.desktop;fm.desktop;\n";
    const fs::path file = work / "notes.txt";
    std::ofstream(file) << "hello";

    int failures = 0;
    auto check = [&](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "failed: %s\n", what);
            ++failures;
        }
    };
    const auto choices = platform::applications_for_file(file);
    check(!choices.empty() && choices.front() == platform::AppChoice{"viewer.desktop", "Text Viewer"},
          "the text viewer is offered for a .txt file");
    check(platform::launch_application("viewer.desktop", file).has_value(), "launch");
    check(wait_for_text(work / "viewer.log", file.string()), "the viewer got the file");
    check(!platform::launch_application("missing.desktop", file), "an unknown id fails");

    check(platform::file_manager_app_id() == std::optional<std::string>("fm.desktop"), "folvin's entry is passed over");
    check(platform::open_in_file_manager(work).has_value(), "open the folder");
    check(wait_for_text(work / "fm.log", work.string()), "the file manager got the folder");
    check(!fs::exists(work / "folvin.log"), "folvin was not started");
    return failures == 0 ? 0 : 1;
}
const RegisterChildTask apps_task_reg("gio-apps", apps_task);

TEST(ShellServices, ApplicationsForAFileTypeAndTheFileManagerPassOverThisProgram) {
    TempDir data, config, work;
    const pid_t pid = spawn_child_task("gio-apps", {data.path.string(), config.path.string(), work.path.string()});
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ShellServices, TerminalSearchOrder) {
    TempDir bin;
    EnvGuard path("PATH"), term("TERMINAL");
    auto make = [&](const char* name) {
        const fs::path p = bin.write(name, "#!/bin/sh\n");
        fs::permissions(p, fs::perms::owner_all);
        return p.string();
    };
    ::setenv("PATH", bin.path.c_str(), 1);
    ::unsetenv("TERMINAL");
    EXPECT_FALSE(platform::find_terminal());
    EXPECT_FALSE(platform::open_terminal_in(bin.path));
    const std::string xterm = make("xterm");
    EXPECT_EQ(platform::find_terminal(), xterm);
    const std::string konsole = make("konsole");
    EXPECT_EQ(platform::find_terminal(), konsole) << "the list's order";
    const std::string x = make("x-terminal-emulator");
    EXPECT_EQ(platform::find_terminal(), x) << "the system's choice before the list";
    // The user's own choice comes first; one that is not found counts for nothing.
    ::setenv("TERMINAL", "missing term", 1);
    EXPECT_EQ(platform::find_terminal(), x);
    const std::string mine = make("my term");
    ::setenv("TERMINAL", "my term", 1);  // one program name, never split
    EXPECT_EQ(platform::find_terminal(), mine);
    EXPECT_FALSE(platform::open_terminal_in("relative"));
}

TEST(ShellServices, NoPortalWithoutABus) {
    EnvGuard address("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    EXPECT_FALSE(platform::open_with_portal_available(250));
    if (!have_dbus_daemon()) return;
    TempDir dir;
    PrivateSessionBus bus(dir.path);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), 1);
    EXPECT_FALSE(platform::open_with_portal_available(2000)) << "a bus without a portal";
}

}  // namespace
}  // namespace folvin::test
