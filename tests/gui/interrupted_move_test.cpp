// A cut-paste to another file system in the real window, the program killed (SIGKILL) at the copy,
// the flush of the copies, their final rename or the removal of the sources; then a fresh start:
// the move is finished or cleanly undone in the background, a toast says which, and every file is
// there exactly once.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <fstream>
#include <map>

#include "files/scratch_mount.h"
#include "gui/details_rows.h"
#include "gui/saved_layouts.h"
#include "settings/session.h"
#include "support/syscall_kill.h"

namespace folvin::test::gui {
namespace {

namespace fs = std::filesystem;
using rows::row_centre;

constexpr int kFiles = 12;
// Two panes side by side at the default size without the sidebar: the left one x 6 … 447, the
// right one from 453.
constexpr std::int32_t kLeftX = 100, kRightX = 600;

std::string file_name(int i) { return "f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".txt"; }

std::map<std::string, std::string> files_in(const fs::path& dir) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(dir, ec)) out[e.path().filename().string()] = read_file(e.path());
    return out;
}

// The toast band at the bottom of the window, around its middle.
std::size_t toast_ink(const RgbaImage& img) { return ink_pixels(img, 300, 584, 600, 606); }

struct Phase {
    const char* name;
    std::function<SyscallKill(const fs::path& src, const fs::path& dst)> at;
    bool finished;
};

class GuiInterruptedMove : public ::testing::TestWithParam<Phase> {};

TEST_P(GuiInterruptedMove, TheNextStartFinishesOrUndoesItAndSaysWhich) {
    const Phase p = GetParam();
    if (auto why = syscall_kill_unavailable()) GTEST_SKIP() << *why;
    ScratchMount m = mount_scratch_tmpfs(std::string("gui-kill-") + p.name);
    if (!m.ok) GTEST_SKIP() << m.why;
    App app(std::string("interrupted-move-") + p.name);
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";

    TempDir d;
    const fs::path src = d.path / "src", dst = m.top / "dst";
    for (int i = 0; i < kFiles; ++i) d.write("src/" + file_name(i), std::string(4096 + i, char('a' + i)));
    fs::create_directories(dst);
    const auto before = files_in(src);
    const settings::LayoutNode two = two_panes(src, dst);
    fs::create_directories(app.settings_dir());
    std::ofstream(app.settings_dir() / "session.ini", std::ios::binary) << settings::format_session_ini(two);

    ASSERT_TRUE(app.launch({}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_until("listed", [](const RgbaImage& img) { return rows::row_ink(img, kFiles - 1) > 20; }));
    const pid_t killer = attach_killer(app.pid, p.at(src, dst));
    ASSERT_GT(killer, 0) << "strace could not attach";

    // Select every file of the left pane, cut, focus the right pane and paste.
    ASSERT_TRUE(app.input_then_wait("selected", [&] { app.click(kLeftX, row_centre(0)); }));
    ASSERT_TRUE(app.input_then_wait("all", [&] { app.chord("Control_L+a"); }));
    ASSERT_TRUE(app.input_then_wait("cut", [&] { app.chord("Control_L+x"); }));
    app.click(kRightX, row_centre(8));
    app.chord("Control_L+v");
    EXPECT_EQ(app.wait_for_exit(), -1) << "killed at the " << p.name;
    int status = 0;
    ::waitpid(killer, &status, 0);
    if (!p.finished) {
        EXPECT_TRUE(files_in(dst).empty()) << "nothing stands under its final name unfinished";
    }

    // A fresh start: the move is finished or undone in the background, and a toast says which.
    app.exit_status.reset();
    ASSERT_TRUE(app.launch({}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    const std::string said = p.finished ? "an interrupted paste was finished: 12 items moved"
                                        : "an interrupted paste was undone";
    EXPECT_TRUE(wait_for([&] { return app.stderr_text().find(said) != std::string::npos; })) << app.stderr_text();
    auto toast = app.screenshot_until("toast", [](const RgbaImage& img) { return toast_ink(img) > 200; });
    ASSERT_TRUE(toast);
    EXPECT_GT(toast_ink(*toast), 200u) << "a toast tells what was done";

    if (p.finished) {
        EXPECT_EQ(files_in(dst), before);
        EXPECT_TRUE(files_in(src).empty()) << "no file is both moved and left";
    } else {
        EXPECT_EQ(files_in(src), before);
        EXPECT_TRUE(files_in(dst).empty());
    }
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(m.top, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        EXPECT_FALSE(it->path().filename().string().starts_with(".~folvin-copy-")) << it->path();
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
    unmount(m.top);
}

INSTANTIATE_TEST_SUITE_P(
    Kill, GuiInterruptedMove,
    ::testing::Values(
        Phase{"copy", [](const fs::path& s, const fs::path&) { return SyscallKill{"openat", 1, s / file_name(5)}; }, false},
        Phase{"flush", [](const fs::path&, const fs::path&) { return SyscallKill{"syncfs", 1, {}}; }, false},
        // The first rename onto a final name is the attempt that finds another file system.
        Phase{"rename", [](const fs::path&, const fs::path& d) { return SyscallKill{"renameat2", 2, d / file_name(0)}; },
              true},
        Phase{"removal", [](const fs::path& s, const fs::path&) { return SyscallKill{"unlinkat", 3, s}; }, true}),
    [](const ::testing::TestParamInfo<Phase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace folvin::test::gui
