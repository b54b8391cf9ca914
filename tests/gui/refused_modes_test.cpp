// A folder pasted in the real window onto a file system that keeps no modes or owners (a FAT image
// through FUSE, stood in for by a preloaded library that refuses chmod and chown there with ENOSYS):
// the folder arrives whole and the toast is no failure.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <map>
#include <string>

#include "files/scratch_mount.h"
#include "gui/details_rows.h"
#include "gui/saved_layouts.h"
#include "settings/session.h"
#include "support/refused_attributes.h"

namespace folvin::test::gui {
namespace {

namespace fs = std::filesystem;
using rows::row_centre;

// Two panes side by side at the default size without the sidebar.
constexpr std::int32_t kLeftX = 100, kRightX = 600;

TEST(GuiRefusedModes, AFolderPastedOntoAFileSystemWithoutModesArrivesWhole) {
    if (!fs::exists(refused_attributes_shim())) GTEST_SKIP() << "the preloaded library was not built";
    ScratchMount m = mount_scratch_tmpfs("gui-refusing");
    if (!m.ok) GTEST_SKIP() << m.why;
    App app("refused-modes");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir d;
    d.write("src/photos/a.txt", "alpha");
    d.write("src/photos/sub/b.txt", "beta");
    const fs::path dst = m.top / "stick";
    fs::create_directories(dst);
    fs::create_directories(app.settings_dir());
    std::ofstream(app.settings_dir() / "session.ini", std::ios::binary)
        << settings::format_session_ini(two_panes(d.path / "src", dst));
    std::map<std::string, std::string> env;
    for (const std::string& var : refusing_environment({m.top, ENOSYS, true, true})) {
        const auto eq = var.find('=');
        env[var.substr(0, eq)] = var.substr(eq + 1);
    }
    ASSERT_TRUE(app.launch({}, env));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_until("listed", [](const RgbaImage& img) { return rows::row_ink(img, 0) > 20; }));

    ASSERT_TRUE(app.input_then_wait("selected", [&] { app.click(kLeftX, row_centre(0)); }));
    app.chord("Control_L+c");
    app.click(kRightX, row_centre(8));
    app.chord("Control_L+v");
    // The toast band at the bottom of the window, around its middle, once a toast stands there.
    ASSERT_TRUE(app.screenshot_until("toast", [](const RgbaImage& img) { return ink_pixels(img, 300, 584, 600, 606) > 200; }));
    const auto told = app.settled("told");
    ASSERT_TRUE(told);
    EXPECT_EQ(failure_toast_ink(*told), 0u) << "the paste is reported as failed";
    EXPECT_EQ(read_file(dst / "photos/a.txt"), "alpha");
    EXPECT_EQ(read_file(dst / "photos/sub/b.txt"), "beta");
    EXPECT_EQ(read_file(d.path / "src/photos/a.txt"), "alpha") << "a copy leaves its source";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
    unmount(m.top);
}

}  // namespace
}  // namespace folvin::test::gui
