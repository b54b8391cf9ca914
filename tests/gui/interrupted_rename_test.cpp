// A batch rename of 2,000 files in the real window, the program killed (SIGKILL) half way through
// the renames; then a fresh start: the renames are finished in the background, a toast says so, every
// file has its new name once, and Undo gives every file its old name back.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <set>

#include "gui/details_rows.h"
#include "gui/gui_harness.h"
#include "support/syscall_kill.h"

namespace folvin::test::gui {
namespace {

namespace fs = std::filesystem;
using rows::row_centre;

constexpr int kFiles = 2000;

std::string file_name(int i, const char* ext) {
    char b[40];
    std::snprintf(b, sizeof b, "photo %04d.%s", i, ext);
    return b;
}

// How many of the files are there under the names with that extension, and whether anything else is.
struct Census {
    int old_names = 0, new_names = 0, others = 0;
};
Census census(const fs::path& dir) {
    Census c;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(dir, ec)) {
        const std::string n = e.path().filename().string();
        if (n.ends_with(".jpg")) ++c.old_names;
        else if (n.ends_with(".jpeg")) ++c.new_names;
        else ++c.others;
    }
    return c;
}

// The toast band at the bottom of the window, around its middle.
std::size_t toast_ink(const RgbaImage& img) { return ink_pixels(img, 300, 584, 600, 606); }

TEST(GuiInterruptedRename, TheNextStartFinishesTheRenamesSaysSoAndUndoesThemAsOneStep) {
    if (auto why = syscall_kill_unavailable()) GTEST_SKIP() << *why;
    App app("interrupted-rename");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir d;
    for (int i = 0; i < kFiles; ++i) std::ofstream(d.path / file_name(i, "jpg")) << i;

    ASSERT_TRUE(app.launch({d.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_until("listed", [](const RgbaImage& img) { return rows::rows_with_text(img, 3) == 3; }));
    // Every file selected, the bar open, the pattern and the replacement typed.
    ASSERT_TRUE(app.input_then_wait("focused", [&] { app.click(200, row_centre(0)); }));
    ASSERT_TRUE(app.input_then_wait("all", [&] { app.chord("Control_L+a"); }));
    ASSERT_TRUE(app.input_then_wait("bar", [&] { app.chord("Control_L+F2"); }));
    app.type("jpg$");
    app.key("Tab");
    ASSERT_TRUE(app.input_then_wait("typed", [&] { app.type("jpeg"); }));
    // Killed at the rename of the 1,001st file: 1,000 files have their new names, the rest not yet.
    const pid_t killer = attach_killer(app.pid, SyscallKill{"renameat2", 1, d.path / file_name(1000, "jpeg")});
    ASSERT_GT(killer, 0) << "strace could not attach";
    app.key("Return");
    EXPECT_EQ(app.wait_for_exit(std::chrono::seconds(60)), -1) << "killed during the renames";
    int status = 0;
    ::waitpid(killer, &status, 0);
    const Census cut = census(d.path);
    EXPECT_GT(cut.new_names, 0);
    EXPECT_GT(cut.old_names, 0) << "the kill came half way";
    EXPECT_EQ(cut.old_names + cut.new_names + cut.others, kFiles);

    // A fresh start: the renames are finished in the background, and a toast says so.
    app.exit_status.reset();
    ASSERT_TRUE(app.launch({d.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    EXPECT_TRUE(wait_for([&] {
        return app.stderr_text().find("an interrupted rename was finished: 2000 items renamed") != std::string::npos;
    })) << app.stderr_text();
    auto toast = app.screenshot_until("toast", [](const RgbaImage& img) { return toast_ink(img) > 200; });
    ASSERT_TRUE(toast);
    EXPECT_GT(toast_ink(*toast), 200u) << "a toast tells what was done";
    const Census done = census(d.path);
    EXPECT_EQ(done.new_names, kFiles) << "every file has its new name";
    EXPECT_EQ(done.old_names, 0);
    EXPECT_EQ(done.others, 0) << "no temporary name and nothing else is left";
    std::ifstream in(d.path / file_name(1500, "jpeg"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "1500");

    // The renames are one undoable step, as if the killed program had ended them.
    app.chord("Control_L+z");
    EXPECT_TRUE(wait_for([&] { return census(d.path).old_names == kFiles; }, std::chrono::seconds(30)))
        << app.stderr_text();
    EXPECT_EQ(census(d.path).new_names, 0);
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

}  // namespace
}  // namespace folvin::test::gui
