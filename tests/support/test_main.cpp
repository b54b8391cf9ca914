// Test entry: points HOME, the XDG folders and TMPDIR into a private temporary root,
// so no test can write into the real user's settings, data or trash.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "support/child_task.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    // A process started for a test's child task runs only that, in its parent's folders.
    if (const auto status = folvin::test::run_child_task_if_asked(argc, argv)) return *status;
    // A peer that goes away (an X or bus connection, a pipe to a child) ends a write with EPIPE, which
    // the code under test reports, rather than killing the whole test process.
    std::signal(SIGPIPE, SIG_IGN);
    const fs::path& root = folvin::test::test_root();
    for (const char* sub : {"home", "config", "data", "cache", "tmp", "runtime"})
        fs::create_directories(root / sub);
    fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
    // No session bus: without an address libdbus (inside SDL) would try to autolaunch one, forking
    // this already threaded process, and a child stuck on a lock held at the fork never answers. Tests
    // that want a bus start their own.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    std::error_code ec;
    fs::remove_all(root, ec);
    return rc;
}
