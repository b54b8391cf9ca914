// A USB stick in the real window, mounted through FUSE as the desktop mounts one without the kernel's
// drivers (FAT through fusefat, exFAT through exfat-fuse): a folder renamed with F2 on the FAT stick,
// which moves it entry by entry there, leaves the window answering keys while it goes; a folder deleted
// there reaches the desktop trash whole when the program ends; files pasted there keep their dates; a
// folder holding a link arrives without the link, and the paste says so.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <string>

#include "gui/details_rows.h"
#include "gui/toast_watch.h"
#include "support/fuse_stick.h"

namespace folvin::test::gui {
namespace {

namespace fs = std::filesystem;
using rows::row_centre;
using namespace toasts;

std::size_t entries_in(const fs::path& dir) {
    std::error_code ec;
    std::size_t n = 0;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) ++n;
    return n;
}

// F2 on a folder of 500 files on the FAT stick, which fusefat can rename only by moving its entries
// into a new folder one by one (seconds): the window answers a key while that goes on (before, it froze
// until the last entry had moved), and the folder ends whole under its new name.
TEST(GuiStickKeeping, F2OfABigFolderOnTheFatStickLeavesTheWindowAnswering) {
    // The stick's items are made on its image before it is mounted.
    TempDir made;
    constexpr std::size_t kFiles = 500;
    fs::create_directories(made.path / "in/Big");
    for (std::size_t i = 0; i < kFiles; ++i)
        std::ofstream(made.path / "in/Big" / ("f" + std::to_string(1000 + i) + ".txt")) << i;
    for (const char* n : {"c.txt", "d.txt", "e.txt"}) std::ofstream(made.path / "in" / n) << n;
    auto stick = std::make_unique<FuseStick>();
    mount_fuse_stick(*stick, StickKind::fat, "gui-keep-f2-big", made.path);
    if (!stick->ok) GTEST_SKIP() << stick->why;
    App app("stick-keep-f2-big");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    const fs::path in = stick->top / "in";
    ASSERT_EQ(entries_in(in / "Big"), kFiles);
    TempDir other;
    auto base = start_two_panes(app, in, other.path);
    ASSERT_TRUE(base) << app.stderr_text();

    ASSERT_TRUE(app.input_then_wait("selected", [&] { app.click(kLeftX, row_centre(0)); }));
    ASSERT_TRUE(app.input_then_wait("box", [&] { app.key("F2"); }));
    app.chord("Control_L+a");
    app.type("Moved");
    app.key("Return");
    ASSERT_TRUE(wait_for([&] { return fs::exists(in / "Moved"); }, std::chrono::seconds(20))) << app.stderr_text();
    // A key while the entries move: the focus goes down a row.
    ASSERT_TRUE(app.input_then_wait("answers", [&] { app.key("Down"); })) << "the window did not answer";
    EXPECT_TRUE(fs::exists(in / "Big")) << "the window answered only once the rename had ended";
    EXPECT_LT(entries_in(in / "Moved"), kFiles);

    ASSERT_TRUE(wait_for([&] { return !fs::exists(in / "Big") && entries_in(in / "Moved") == kFiles; },
                         std::chrono::seconds(120)))
        << app.stderr_text();
    EXPECT_EQ(read_file(in / "Moved/f1499.txt"), "499");
    auto told = app.screenshot_showing("told", [&](const RgbaImage& img) { return toast_width(*base, img) > 0; },
                                       std::chrono::seconds(20));
    ASSERT_TRUE(told);
    EXPECT_EQ(failure_toast_ink(*told), 0u) << "the rename is reported as failed";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// A folder of photos deleted with the Delete key on the FAT stick, then the program quit (Ctrl+Q): at
// exit the folder reaches the stick's desktop trash with every photo whole and its record (before, the
// desktop trash got the folder empty and the photos' clusters were lost), and the stick's file system
// is clean.
TEST(GuiStickKeeping, AFolderDeletedOnTheFatStickReachesTheDesktopTrashWholeAtExit) {
    auto stick = std::make_unique<FuseStick>();
    mount_fuse_stick(*stick, StickKind::fat, "gui-keep-exit-trash");
    if (!stick->ok) GTEST_SKIP() << stick->why;
    App app("stick-keep-exit-trash");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    const fs::path in = stick->top / "in";
    fs::create_directories(in / "Photos");
    for (int i = 1; i <= 3; ++i)
        std::ofstream(in / "Photos" / ("p" + std::to_string(i) + ".jpg")) << std::string(20000 + i, static_cast<char>('a' + i));
    std::ofstream(in / "stays.txt") << "stays";
    const auto photos = files_below(in / "Photos");
    TempDir other;
    auto base = start_two_panes(app, in, other.path);
    ASSERT_TRUE(base) << app.stderr_text();

    ASSERT_TRUE(app.input_then_wait("selected", [&] { app.click(kLeftX, row_centre(0)); }));
    app.key("Delete");
    ASSERT_TRUE(wait_for([&] { return !fs::exists(in / "Photos"); }, std::chrono::seconds(20))) << app.stderr_text();
    auto told = app.screenshot_showing("deleted", [&](const RgbaImage& img) { return toast_width(*base, img) > 0; },
                                       std::chrono::seconds(20));
    ASSERT_TRUE(told);
    EXPECT_EQ(failure_toast_ink(*told), 0u) << "the deletion is reported as failed";
    app.chord("Control_L+q");
    ASSERT_EQ(app.wait_for_exit(std::chrono::seconds(60)), 0) << app.stderr_text();

    const fs::path trash = stick->top / (".Trash-" + std::to_string(::getuid()));
    EXPECT_EQ(files_below(trash / "files/Photos"), photos) << "the desktop trash got the folder without its photos";
    EXPECT_NE(read_file(trash / "info/Photos.trashinfo").find("\nPath=in/Photos\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(in / "Photos"));
    EXPECT_EQ(read_file(in / "stays.txt"), "stays");
    stick->unmount_now();
    if (const fs::path checker = find_program("fsck.vfat"); !checker.empty()) {
        EXPECT_TRUE(run_quietly({checker.string(), "-n", stick->image.string()})) << "fsck.vfat finds lost clusters";
    }
}

class GuiStickKeeping : public ::testing::TestWithParam<StickKind> {};

// A file dated 2020 copied onto the stick with Ctrl+C and Ctrl+V keeps its date there (fusefat dated it
// with the moment of the paste).
TEST_P(GuiStickKeeping, APastedFileKeepsItsDate) {
    auto stick = std::make_unique<FuseStick>();
    mount_fuse_stick(*stick, GetParam(), "gui-keep-dates-" + stick_label(GetParam()));
    if (!stick->ok) GTEST_SKIP() << stick->why;
    App app("stick-keep-dates-" + stick_label(GetParam()));
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir d;
    d.write("src/old.txt", "old");
    const timespec old{1577836800, 0};
    const timespec times[2] = {old, old};
    ASSERT_EQ(::utimensat(AT_FDCWD, (d.path / "src/old.txt").c_str(), times, 0), 0);
    const fs::path in = stick->top / "in";
    fs::create_directories(in);
    auto base = start_two_panes(app, d.path / "src", in);
    ASSERT_TRUE(base) << app.stderr_text();

    ASSERT_TRUE(app.input_then_wait("selected", [&] { app.click(kLeftX, row_centre(0)); }));
    app.chord("Control_L+c");
    app.click(kRightX, row_centre(8));
    app.chord("Control_L+v");
    ASSERT_TRUE(wait_for([&] { return read_file(in / "old.txt") == "old"; }, std::chrono::seconds(20))) << app.stderr_text();
    ASSERT_TRUE(toast_came_and_went(app, *base));
    struct stat st;
    ASSERT_EQ(::lstat((in / "old.txt").c_str(), &st), 0);
    EXPECT_LT(std::llabs(static_cast<long long>(st.st_mtim.tv_sec) - old.tv_sec), 2) << "dated " << st.st_mtim.tv_sec;
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// A folder holding a file and a link to it, copied onto the stick: the file arrives, the link is left
// out, and the toast is no failure (before: "Paste failed: Function not implemented", nothing arrived).
TEST_P(GuiStickKeeping, AFolderWithALinkArrivesWithoutIt) {
    auto stick = std::make_unique<FuseStick>();
    mount_fuse_stick(*stick, GetParam(), "gui-keep-links-" + stick_label(GetParam()));
    if (!stick->ok) GTEST_SKIP() << stick->why;
    App app("stick-keep-links-" + stick_label(GetParam()));
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir d;
    d.write("src/LinkDir/f.txt", "eff");
    ASSERT_EQ(::symlink("f.txt", (d.path / "src/LinkDir/ln").c_str()), 0);
    const fs::path in = stick->top / "in";
    fs::create_directories(in);
    auto base = start_two_panes(app, d.path / "src", in);
    ASSERT_TRUE(base) << app.stderr_text();

    ASSERT_TRUE(app.input_then_wait("selected", [&] { app.click(kLeftX, row_centre(0)); }));
    app.chord("Control_L+c");
    app.click(kRightX, row_centre(8));
    app.chord("Control_L+v");
    ASSERT_TRUE(wait_for([&] { return read_file(in / "LinkDir/f.txt") == "eff"; }, std::chrono::seconds(20)))
        << app.stderr_text();
    auto told = app.screenshot_showing("told", [&](const RgbaImage& img) { return toast_width(*base, img) > 0; },
                                       std::chrono::seconds(20));
    ASSERT_TRUE(told);
    told = app.settled("settled");
    ASSERT_TRUE(told);
    EXPECT_EQ(failure_toast_ink(*told), 0u) << "the paste is reported as failed";
    EXPECT_FALSE(fs::exists(fs::symlink_status(in / "LinkDir/ln")));
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sticks, GuiStickKeeping, ::testing::Values(StickKind::fat, StickKind::exfat),
                         StickCaseName{});

}  // namespace
}  // namespace folvin::test::gui
