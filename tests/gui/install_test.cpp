// The install page as a person uses it: the palette's "Install / Integrate" row, Enter installs into
// the private data folder, the page then shows the installed state with its Uninstall button, each
// integration switch puts its file in place, and Uninstall takes everything away again.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <optional>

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

// Starts the program in its home and opens the install page as a person does: the palette, its
// Install / Integrate row, Enter. The settled page; none when a step did not take effect.
std::optional<RgbaImage> open_install_page(App& app) {
    if (!app.launch({app.home.string()}, {{"PATH", "/usr/local/bin:/usr/bin:/bin"}}) || !app.wait_for_window()) {
        ADD_FAILURE() << app.stderr_text();
        return std::nullopt;
    }
    auto plain = app.settled("plain");
    if (!plain) return std::nullopt;
    app.chord("Control_L+Shift_L+p");
    if (!app.screenshot_until("palette", [&](const RgbaImage& img) {
            return changed_pixels(*plain, img, kPanelLeft + 20, kPanelTop + 60, kPanelLeft + 500, kPanelTop + 200) > 2000;
        }))
        return std::nullopt;
    app.type("install");
    auto listed = app.settled("listed");
    if (!listed) return std::nullopt;
    app.key("Return");
    auto page = app.screenshot_until("page", [&](const RgbaImage& img) {
        return changed_pixels(*listed, img, kPanelLeft + 20, kPanelTop + 230, kPanelLeft + 540, kPanelTop + 380) > 500;
    });
    if (!page) return std::nullopt;
    return app.settled("page");
}

// Enter on the page installs into $XDG_DATA_HOME/folvin; the page then shows the installed copy.
std::optional<RgbaImage> install_with_enter(App& app) {
    app.key("Return");
    if (!wait_for([&] { return fs::exists(app.data / "folvin" / "version.txt"); }, 60s)) {
        ADD_FAILURE() << app.stderr_text();
        return std::nullopt;
    }
    return app.screenshot_until("installed", uninstall_shown, 30s);
}

TEST(GuiInstall, InstallsSwitchesEachIntegrationAndUninstalls) {
    App app("install");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    fs::create_directories(app.home / "Desktop");
    const fs::path folder = app.data / "folvin";
    auto page = open_install_page(app);
    ASSERT_TRUE(page);
    EXPECT_FALSE(uninstall_shown(*page)) << "nothing is installed yet";

    // Enter installs into $XDG_DATA_HOME/folvin; the page then shows the installed copy.
    auto installed = install_with_enter(app);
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

// An installation removed from outside while the page shows it (another window's Uninstall, a shell):
// a switch first reads the installation again, so the page says it is gone and "Add to PATH" makes
// no link to the missing program.
TEST(GuiInstall, ASwitchReadsTheInstallationAgainAndWritesNothingForAProgramThatIsGone) {
    App app("install-removed");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    const fs::path folder = app.data / "folvin";
    const fs::path link = app.home / ".local" / "bin" / "folvin";
    ASSERT_TRUE(open_install_page(app));
    auto installed = install_with_enter(app);
    ASSERT_TRUE(installed && uninstall_shown(*installed));

    fs::remove_all(folder);
    app.click(kSwitchX, switch_y(2));
    auto reread = app.screenshot_until("reread", [](const RgbaImage& img) { return !uninstall_shown(img); }, 20s);
    ASSERT_TRUE(reread);
    EXPECT_FALSE(uninstall_shown(*reread)) << "the page still shows the removed installation";
    EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "a link to the missing program";

    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "a link to the missing program";
}

// The newest toast's box in the toasts' band at the bottom of the 900 × 640 window, found by what
// changed there since `before`: its left and right edge (a toast is as wide as its text).
std::optional<std::pair<std::uint32_t, std::uint32_t>> newest_toast(const RgbaImage& before, const RgbaImage& now) {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> edges;
    for (std::uint32_t x = 0; x < now.width && x < before.width; ++x) {
        if (changed_pixels(before, now, x, 590, x + 1, 600) < 5) continue;
        if (!edges) edges.emplace(x, x);
        edges->second = x;
    }
    return edges;
}

std::uint32_t toast_width(const RgbaImage& before, const RgbaImage& now) {
    const auto e = newest_toast(before, now);
    return e ? e->second - e->first + 1 : 0;
}

// Once a toast appears where there was none in `before`: the window when it has faded in.
std::optional<RgbaImage> toast_shown(App& app, const RgbaImage& before, const std::string& label) {
    if (!app.screenshot_until(label, [&](const RgbaImage& img) { return toast_width(before, img) > 0; }, 20s))
        return std::nullopt;
    return app.settled(label);
}

// Without a desktop folder the shortcut cannot be made. A fresh install with it on is partly done and
// its toast says why ("Installed, but no desktop shortcut: no desktop folder", some 400 px wide where
// "Installed, but some integrations failed" is some 300); so does the switch on the installed page
// ("No desktop shortcut: no desktop folder", some 300 px, where "Install failed" is the least width
// of a toast, 120).
TEST(GuiInstall, WithoutADesktopFolderTheShortcutIsReportedNotMadeAndWhy) {
    App app("install-no-desktop");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(open_install_page(app));
    app.click(kSwitchX, switch_y(0));
    auto wished = app.settled("wished");
    ASSERT_TRUE(wished);
    auto installed = install_with_enter(app);
    ASSERT_TRUE(installed && uninstall_shown(*installed));
    auto told = toast_shown(app, *wished, "told");
    ASSERT_TRUE(told);
    EXPECT_EQ(failure_toast_ink(*told), 0u) << "the install is partly done, not failed";
    EXPECT_GT(toast_width(*wished, *told), 350u) << "the toast does not say why";
    EXPECT_FALSE(fs::exists(app.home / "Desktop"));

    auto quiet = app.screenshot_until("quiet", [&](const RgbaImage& img) { return toast_width(*wished, img) == 0; }, 20s);
    ASSERT_TRUE(quiet && toast_width(*wished, *quiet) == 0);
    app.click(kSwitchX, switch_y(0));
    auto failed = toast_shown(app, *quiet, "failed");
    ASSERT_TRUE(failed);
    EXPECT_GT(failure_toast_ink(*failed), 20u);
    EXPECT_GT(toast_width(*quiet, *failed), 210u) << "the toast does not say why";
    EXPECT_FALSE(fs::exists(app.home / "Desktop"));

    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// Uninstall on a page whose installation was removed from outside: the toast says that no
// installation was found there (some 420 px wide) where it said "Uninstalled" (a toast's least width,
// 120), and the page then shows nothing installed.
TEST(GuiInstall, UninstallWhereNothingIsInstalledAnyMoreSaysSo) {
    App app("install-nothing-there");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    auto page = open_install_page(app);
    ASSERT_TRUE(page);
    auto installed = install_with_enter(app);
    ASSERT_TRUE(installed && uninstall_shown(*installed));
    // The install's own toast gone.
    auto quiet = app.screenshot_until("quiet", [&](const RgbaImage& img) { return toast_width(*page, img) == 0; }, 20s);
    ASSERT_TRUE(quiet && toast_width(*page, *quiet) == 0);
    fs::remove_all(app.data / "folvin");
    app.click(kUninstallX, kButtonY);
    auto told = toast_shown(app, *quiet, "told");
    ASSERT_TRUE(told);
    EXPECT_GT(toast_width(*quiet, *told), 300u) << "the toast does not say that nothing was there";
    auto rebuilt = app.screenshot_until("rebuilt", [](const RgbaImage& img) { return !uninstall_shown(img); }, 20s);
    ASSERT_TRUE(rebuilt);
    EXPECT_FALSE(uninstall_shown(*rebuilt));

    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

}  // namespace
}  // namespace folvin::test::gui
