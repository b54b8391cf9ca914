// The install page as a person uses it: the palette's "Install / Integrate" row, Enter installs into
// the private data folder, the page then shows the installed state with its Uninstall button, each
// integration switch puts its file in place, and Uninstall takes everything away again.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include "gui/gui_harness.h"

namespace folvin::test::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// At 900 × 640 the palette's panel is 556 wide from x 172 and 460 tall from y 54. On the install page
// the Install button is at (194, 206) 120 × 34 and Uninstall 12 px right of it; switch k is 34 × 18 at
// (672, 294 + 34 k).
constexpr std::int32_t kPanelLeft = 172, kPanelTop = 54;
constexpr std::int32_t kInstallX = 194 + 60, kButtonY = 206 + 17;
constexpr std::int32_t kUninstallX = 194 + 120 + 12 + 48;
constexpr std::int32_t kSwitchX = 672 + 17;
std::int32_t switch_y(int k) { return 294 + 34 * k + 9; }

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The Uninstall button (shown only for an installed copy) has its label's ink.
bool uninstall_shown(const RgbaImage& img) {
    return ink_pixels(img, kUninstallX - 40, kButtonY - 10, kUninstallX + 40, kButtonY + 10) > 20;
}

TEST(GuiInstall, InstallsSwitchesEachIntegrationAndUninstalls) {
    App app("install");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    fs::create_directories(app.home / "Desktop");
    const fs::path folder = app.data / "folvin";
    ASSERT_TRUE(app.launch({app.home.string()}, {{"PATH", "/usr/local/bin:/usr/bin:/bin"}}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    auto plain = app.settled("plain");
    ASSERT_TRUE(plain);

    // The palette, its Install / Integrate row, Enter: the install page with the default folder.
    app.chord("Control_L+Shift_L+p");
    ASSERT_TRUE(app.screenshot_until("palette", [&](const RgbaImage& img) {
        return changed_pixels(*plain, img, kPanelLeft + 20, kPanelTop + 60, kPanelLeft + 500, kPanelTop + 200) > 2000;
    }));
    app.type("install");
    auto listed = app.settled("listed");
    ASSERT_TRUE(listed);
    app.key("Return");
    auto page = app.screenshot_until("page", [&](const RgbaImage& img) {
        return changed_pixels(*listed, img, kPanelLeft + 20, kPanelTop + 230, kPanelLeft + 540, kPanelTop + 380) > 500;
    });
    ASSERT_TRUE(page);
    page = app.settled("page");
    ASSERT_TRUE(page);
    EXPECT_FALSE(uninstall_shown(*page)) << "nothing is installed yet";

    // Enter installs into $XDG_DATA_HOME/folvin; the page then shows the installed copy.
    app.key("Return");
    ASSERT_TRUE(wait_for([&] { return fs::exists(folder / "version.txt"); }, 60s)) << app.stderr_text();
    auto installed = app.screenshot_until("installed", uninstall_shown, 30s);
    ASSERT_TRUE(installed && uninstall_shown(*installed));
    EXPECT_EQ(fs::file_size(folder / "folvin"), fs::file_size(program_path()));
    EXPECT_TRUE(fs::exists(app.data / "applications" / "folvin.desktop"));
    // The status line changed from "Not installed (running standalone)" to "Installed · latest version".
    EXPECT_GT(changed_pixels(*page, *installed, kPanelLeft + 20, kPanelTop + 90, kPanelLeft + 400, kPanelTop + 140), 50u);

    // Each switch, and the file it puts in place.
    const std::function<bool()> effects[] = {
        [&] { return fs::exists(app.home / "Desktop" / "folvin.desktop"); },
        [&] {
            return read_text(app.data / "applications" / "folvin.desktop").find("MimeType=inode/directory;") !=
                   std::string::npos;
        },
        [&] { return fs::is_symlink(app.home / ".local" / "bin" / "folvin"); },
        [&] { return read_text(app.config / "mimeapps.list").find("inode/directory=folvin-") != std::string::npos; },
    };
    for (int k = 0; k < 4; ++k) {
        app.click(kSwitchX, switch_y(k));
        EXPECT_TRUE(wait_for(effects[k], 20s)) << "switch " << k;
    }
    EXPECT_EQ(fs::read_symlink(app.home / ".local" / "bin" / "folvin"), folder / "folvin");
    auto all_on = app.settled("all-on");
    ASSERT_TRUE(all_on);
    // Switching the desktop shortcut off again takes it away.
    app.click(kSwitchX, switch_y(0));
    EXPECT_TRUE(wait_for([&] { return !fs::exists(app.home / "Desktop" / "folvin.desktop"); }, 20s));

    // Uninstall: the folder and every integration go.
    app.screenshot_until("before-uninstall", [&](const RgbaImage& img) { return uninstall_shown(img); });
    app.click(kUninstallX, kButtonY);
    ASSERT_TRUE(wait_for([&] { return !fs::exists(folder); }, 30s)) << app.stderr_text();
    EXPECT_TRUE(wait_for([&] { return !fs::exists(app.data / "applications" / "folvin.desktop"); }, 10s));
    EXPECT_FALSE(fs::exists(fs::symlink_status(app.home / ".local" / "bin" / "folvin")));
    EXPECT_EQ(read_text(app.config / "mimeapps.list").find("folvin"), std::string::npos);
    auto removed = app.screenshot_until("uninstalled", [](const RgbaImage& img) { return !uninstall_shown(img); }, 20s);
    ASSERT_TRUE(removed);
    EXPECT_FALSE(uninstall_shown(*removed));

    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

}  // namespace
}  // namespace folvin::test::gui
