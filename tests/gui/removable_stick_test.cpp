// A USB stick in the real window, as the desktop mounts one without the kernel's drivers: a FAT image
// through fusefat and an exFAT image through exfat-fuse (on a loop device), where the machine allows;
// otherwise a tmpfs with a preloaded library that answers as those file systems do (no no-replace
// rename, no hard links, no modes or owners kept). Files and folders pasted there arrive, F2 renames
// there and its undo gives the old name back, a move there and its undo give back every mode and
// owner, a deletion there is undone whole, and a move of a folder holding a link is told in part and
// undone from its toast — each toast telling no failure.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "files/scratch_mount.h"
#include "gui/details_rows.h"
#include "gui/toast_watch.h"
#include "support/fuse_stick.h"
#include "support/refused_attributes.h"

namespace folvin::test::gui {
namespace {

namespace fs = std::filesystem;
using rows::row_centre;
using namespace toasts;

// A stick for one test: a real FUSE mount, or the stand-in with the environment the program needs.
struct Stick {
    std::unique_ptr<FuseStick> fuse;
    ScratchMount scratch;
    fs::path top;
    std::map<std::string, std::string> env;
    std::string why;  // why there is none
    ~Stick() {
        if (scratch.ok) unmount(scratch.top);
    }
};

void make_stick(Stick& s, StickKind kind, const std::string& name) {
    s.fuse = std::make_unique<FuseStick>();
    mount_fuse_stick(*s.fuse, kind, name);
    if (s.fuse->ok) {
        s.top = s.fuse->top;
        ::testing::Test::RecordProperty("stick", "a FUSE mount");
        return;
    }
    ::testing::Test::RecordProperty("stick", "the stand-in (" + s.fuse->why + ")");
    if (!fs::exists(refused_attributes_shim())) {
        s.why = s.fuse->why + "; the preloaded library was not built";
        return;
    }
    s.scratch = mount_scratch_tmpfs(name);
    if (!s.scratch.ok) {
        s.why = s.fuse->why + "; " + s.scratch.why;
        return;
    }
    s.top = s.scratch.top;
    for (const std::string& var :
         refusing_environment(kind == StickKind::fat ? fat_stick(s.top) : exfat_stick(s.top))) {
        const auto eq = var.find('=');
        s.env[var.substr(0, eq)] = var.substr(eq + 1);
    }
}

mode_t mode_of(const fs::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class GuiRemovableStick : public ::testing::TestWithParam<StickKind> {};

// A file and a folder copied onto the stick with Ctrl+C and Ctrl+V: both arrive, and the toast is no
// failure ("Paste failed" before: no name could be given there).
TEST_P(GuiRemovableStick, PasteOntoTheStickArrives) {
    Stick stick;
    make_stick(stick, GetParam(), "gui-stick-paste-" + stick_label(GetParam()));
    if (stick.top.empty()) GTEST_SKIP() << stick.why;
    App app("stick-paste-" + stick_label(GetParam()));
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir d;
    d.write("src/a.txt", "alpha");
    d.write("src/photos/b.txt", "beta");
    const fs::path in = stick.top / "in";
    fs::create_directories(in);
    auto base = start_two_panes(app, d.path / "src", in, stick.env);
    ASSERT_TRUE(base) << app.stderr_text();

    ASSERT_TRUE(app.input_then_wait("selected", [&] { app.click(kLeftX, row_centre(0)); }));
    ASSERT_TRUE(app.input_then_wait("all", [&] { app.chord("Control_L+a"); }));
    app.chord("Control_L+c");
    app.click(kRightX, row_centre(8));
    app.chord("Control_L+v");
    ASSERT_TRUE(wait_for([&] { return read_file(in / "a.txt") == "alpha" && read_file(in / "photos/b.txt") == "beta"; },
                         std::chrono::seconds(20)))
        << app.stderr_text();
    auto told = app.screenshot_showing("told", [&](const RgbaImage& img) { return toast_width(*base, img) > 0; },
                                       std::chrono::seconds(20));
    ASSERT_TRUE(told);
    told = app.settled("settled");
    ASSERT_TRUE(told);
    EXPECT_EQ(failure_toast_ink(*told), 0u) << "the paste is reported as failed";
    EXPECT_EQ(read_file(d.path / "src/a.txt"), "alpha") << "a copy leaves its source";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// F2 on a file of the stick takes the new name, and Ctrl+Z gives the old one back ("Operation not
// permitted" before).
TEST_P(GuiRemovableStick, F2RenamesThereAndCtrlZGivesTheOldNameBack) {
    Stick stick;
    make_stick(stick, GetParam(), "gui-stick-rename-" + stick_label(GetParam()));
    if (stick.top.empty()) GTEST_SKIP() << stick.why;
    App app("stick-rename-" + stick_label(GetParam()));
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    const fs::path in = stick.top / "in";
    fs::create_directories(in);
    std::ofstream(in / "a.txt") << "alpha";
    TempDir other;
    auto base = start_two_panes(app, in, other.path, stick.env);
    ASSERT_TRUE(base) << app.stderr_text();

    ASSERT_TRUE(app.input_then_wait("selected", [&] { app.click(kLeftX, row_centre(0)); }));
    ASSERT_TRUE(app.input_then_wait("box", [&] { app.key("F2"); }));
    app.type("c.txt");
    app.key("Return");
    ASSERT_TRUE(wait_for([&] { return read_file(in / "c.txt") == "alpha"; })) << app.stderr_text();
    EXPECT_FALSE(fs::exists(in / "a.txt"));
    app.chord("Control_L+z");
    ASSERT_TRUE(wait_for([&] { return read_file(in / "a.txt") == "alpha"; })) << "the rename was undone";
    EXPECT_FALSE(fs::exists(in / "c.txt"));
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// A private folder cut and pasted onto the stick (which keeps no modes or owners), then Ctrl+Z: every
// item is back with its mode (and, running as root, the owner of a file of another user), and the
// toast says "Undone" — before, everything came back 0777 and owned by root.
TEST_P(GuiRemovableStick, UndoOfAMoveFromTheStickGivesBackModesAndOwners) {
    Stick stick;
    make_stick(stick, GetParam(), "gui-stick-move-" + stick_label(GetParam()));
    if (stick.top.empty()) GTEST_SKIP() << stick.why;
    App app("stick-move-undo-" + stick_label(GetParam()));
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir d;
    d.write("src/Private/key.txt", "key");
    d.write("src/Private/tool.sh", "#!/bin/sh");
    d.write("src/Private/notes.txt", "notes");
    const fs::path priv = d.path / "src/Private";
    const std::map<std::string, mode_t> modes{{"key.txt", 0600}, {"tool.sh", 0750}, {"notes.txt", 0640}, {"", 0700}};
    for (const auto& [rel, mode] : modes) ASSERT_EQ(::chmod((priv / rel).c_str(), mode), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown((priv / "notes.txt").c_str(), 4321, 4321), 0);
    }
    const fs::path in = stick.top / "in";
    fs::create_directories(in);
    auto base = start_two_panes(app, d.path / "src", in, stick.env);
    ASSERT_TRUE(base) << app.stderr_text();

    ASSERT_TRUE(paste_first_row_across(app, "Control_L+x"));
    ASSERT_TRUE(wait_for([&] { return read_file(in / "Private/key.txt") == "key" && !fs::exists(priv); },
                         std::chrono::seconds(20)))
        << app.stderr_text();
    ASSERT_TRUE(toast_came_and_went(app, *base));

    auto told = undo_toast(app, *base);
    ASSERT_TRUE(told);
    ASSERT_TRUE(wait_for([&] { return read_file(priv / "key.txt") == "key" && !fs::exists(in / "Private"); }))
        << app.stderr_text();
    EXPECT_EQ(failure_toast_ink(*told), 0u) << "the undo says something was not put back";
    for (const auto& [rel, mode] : modes) EXPECT_EQ(mode_of(priv / rel), mode) << rel;
    struct stat st;
    if (root && ::lstat((priv / "notes.txt").c_str(), &st) == 0) {
        EXPECT_EQ(st.st_uid, 4321u);
    }
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// A file deleted on the stick (into a trash folder on the stick, or the home's one where the stick
// cannot hold one), then Ctrl+Z: the file is back and the toast says "Undone" — before, it said so
// while the file stayed in the trash folder.
TEST_P(GuiRemovableStick, UndoOfADeletionThereBringsTheFileBack) {
    Stick stick;
    make_stick(stick, GetParam(), "gui-stick-delete-" + stick_label(GetParam()));
    if (stick.top.empty()) GTEST_SKIP() << stick.why;
    App app("stick-delete-undo-" + stick_label(GetParam()));
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    const fs::path in = stick.top / "in";
    fs::create_directories(in);
    std::ofstream(in / "a.txt") << "alpha";
    TempDir other;
    auto base = start_two_panes(app, in, other.path, stick.env);
    ASSERT_TRUE(base) << app.stderr_text();

    ASSERT_TRUE(app.input_then_wait("selected", [&] { app.click(kLeftX, row_centre(0)); }));
    app.key("Delete");
    ASSERT_TRUE(wait_for([&] { return !fs::exists(in / "a.txt"); }, std::chrono::seconds(20))) << app.stderr_text();
    ASSERT_TRUE(toast_came_and_went(app, *base));

    auto told = undo_toast(app, *base);
    ASSERT_TRUE(told);
    ASSERT_TRUE(wait_for([&] { return read_file(in / "a.txt") == "alpha"; })) << app.stderr_text();
    EXPECT_EQ(failure_toast_ink(*told), 0u) << "the undo is reported as failed";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// A folder holding a symbolic link, cut and pasted onto the stick: its files move, the link stays where
// it was, and the toast tells the move in part in no danger colour, offering its undo (before: "Paste
// failed: Directory not empty" in the danger colour, without one). The toast's Undo puts the folder back
// whole where it was.
TEST_P(GuiRemovableStick, AMoveOfAFolderHoldingALinkIsToldInPartAndItsToastUndoesIt) {
    Stick stick;
    make_stick(stick, GetParam(), "gui-stick-link-" + stick_label(GetParam()));
    if (stick.top.empty()) GTEST_SKIP() << stick.why;
    if (!stick.fuse || !stick.fuse->ok) GTEST_SKIP() << "the stand-in holds links: " << stick.fuse->why;
    App app("stick-link-move-" + stick_label(GetParam()));
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir d;
    d.write("src/LinkDir/f.txt", "eff");
    d.write("src/LinkDir/sub/g.txt", "gee");
    const fs::path moved = d.path / "src/LinkDir";
    ASSERT_EQ(::symlink("f.txt", (moved / "ln").c_str()), 0);
    const fs::path in = stick.top / "in";
    fs::create_directories(in);
    auto base = start_two_panes(app, d.path / "src", in, stick.env);
    ASSERT_TRUE(base) << app.stderr_text();

    ASSERT_TRUE(paste_first_row_across(app, "Control_L+x"));
    ASSERT_TRUE(wait_for([&] { return read_file(in / "LinkDir/sub/g.txt") == "gee" && !fs::exists(moved / "f.txt"); },
                         std::chrono::seconds(20)))
        << app.stderr_text();
    // The paste's toast (far wider than "Cut 1 item" before it) once its stripe shows in full: light for a
    // move told in part, the danger colour for a failure.
    auto told = app.screenshot_showing(
        "told",
        [&](const RgbaImage& img) {
            return toast_width(*base, img) > 400 && (stripe_columns(img, kInfoStripe) > 0 || danger_ink(img) > 0);
        },
        std::chrono::seconds(20));
    ASSERT_TRUE(told);
    EXPECT_EQ(danger_ink(*told), 0u) << "the move in part is told as a failure";
    EXPECT_TRUE(fs::is_symlink(moved / "ln")) << "the link is not lost";
    const auto undo = toast_action_point(*base, *told);
    ASSERT_TRUE(undo);
    app.click(undo->first, undo->second);
    EXPECT_TRUE(wait_for([&] { return read_file(moved / "sub/g.txt") == "gee" && !fs::exists(in / "LinkDir"); },
                         std::chrono::seconds(20)))
        << "the toast's Undo did not put the folder back";
    EXPECT_EQ(read_file(moved / "f.txt"), "eff");
    EXPECT_TRUE(fs::is_symlink(moved / "ln"));
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sticks, GuiRemovableStick, ::testing::Values(StickKind::fat, StickKind::exfat),
                         StickCaseName{});

}  // namespace
}  // namespace folvin::test::gui
