// A batch rename of 2,000 files in the real window, and F2 that changes only the case of a folder on the
// FAT stick, the program killed (SIGKILL) half way through; then a fresh start: the renames are finished
// in the background, a toast says so, every item has its new name once, and Undo gives every item its
// old name back.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>

#include "gui/details_rows.h"
#include "gui/gui_harness.h"
#include "gui/toast_watch.h"
#include "support/fuse_stick.h"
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

// F2 many → MANY on the FAT stick: the folder moves entry by entry to a temporary name and on to the new
// one. Killed between the two, the next start used to say that it had finished the rename while the
// folder stayed hidden under the temporary name. Now it ends the rename, says so, lists the folder under
// its new name, and its Undo gives the old name back.
TEST(GuiInterruptedRename, AChangeOfCaseOnTheFatStickKilledHalfWayIsEndedByTheNextStart) {
    if (auto why = syscall_kill_unavailable()) GTEST_SKIP() << *why;
    auto stick = std::make_unique<FuseStick>();
    mount_fuse_stick(*stick, StickKind::fat, "gui-case-killed");
    if (!stick->ok) GTEST_SKIP() << stick->why;
    App app("interrupted-case");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    // Made through the mount: mtools gives a name of one case only a short name, shown in capitals.
    const fs::path in = stick->top / "in";
    fs::create_directories(in / "many");
    for (int i = 0; i < 20; ++i) std::ofstream(in / "many" / ("f" + std::to_string(100 + i))) << i;
    TempDir other;
    ASSERT_TRUE(toasts::start_two_panes(app, in, other.path)) << app.stderr_text();

    ASSERT_TRUE(app.input_then_wait("selected", [&] { app.click(toasts::kLeftX, row_centre(0)); }));
    ASSERT_TRUE(app.input_then_wait("box", [&] { app.key("F2"); }));
    app.chord("Control_L+a");
    app.type("MANY");
    // Killed as the folder of the new name is about to be made: every entry is under the temporary name.
    const pid_t killer = attach_killer(app.pid, SyscallKill{"mkdir", 1, in / "MANY"});
    ASSERT_GT(killer, 0) << "strace could not attach";
    app.key("Return");
    EXPECT_EQ(app.wait_for_exit(std::chrono::seconds(120)), -1) << "killed between the two halves";
    int status = 0;
    ::waitpid(killer, &status, 0);
    std::set<std::string> hidden;
    for (const auto& e : fs::directory_iterator(in)) hidden.insert(e.path().filename().string());
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_TRUE(hidden.begin()->starts_with(".~folvin-rename-")) << "the folder is under its temporary name";

    // A fresh start ends the rename in the background and says so.
    app.exit_status.reset();
    auto base = toasts::start_two_panes(app, in, other.path);
    ASSERT_TRUE(base) << app.stderr_text();
    EXPECT_TRUE(wait_for([&] {
        return app.stderr_text().find("an interrupted rename was finished: 1 items renamed") != std::string::npos;
    }, std::chrono::seconds(60))) << app.stderr_text();
    auto told = app.screenshot_showing("told", [&](const RgbaImage& img) { return toasts::toast_width(*base, img) > 0; },
                                       std::chrono::seconds(20));
    ASSERT_TRUE(told);
    EXPECT_EQ(names_in(in), std::vector<std::string>{"MANY"}) << "under its new name, nothing hidden";
    EXPECT_EQ(files_below(in / "MANY").size(), 20u);
    EXPECT_EQ(read_file(in / "MANY/f119"), "19");

    // The start's Undo gives the name the person knew back.
    app.chord("Control_L+z");
    EXPECT_TRUE(wait_for([&] { return names_in(in) == std::vector<std::string>{"many"}; }, std::chrono::seconds(60)))
        << app.stderr_text();
    EXPECT_EQ(files_below(in / "many").size(), 20u);
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
    EXPECT_TRUE(checker_finds_it_clean(*stick));
}

}  // namespace
}  // namespace folvin::test::gui
