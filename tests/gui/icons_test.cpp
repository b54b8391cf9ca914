// The icons the real window shows: the rows' icons from the user's icon theme (a theme of solid colours
// made for the test, so the result does not depend on the themes installed) and the window's own icon.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "gui/details_rows.h"
#include "gui/gui_harness.h"
#include "support/fake_icon_theme.h"

// Last: Xlib's macros collide with names of the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace folvin::test::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// At scale 1 the first details row starts 6 + 30 + 28 + 4 + 22 px down; rows are 22 px tall.
using rows::kFirstRowTop;
using rows::kRowHeight;

// How many pixels of the band [x0, x1) of a row are close to the colour.
std::size_t row_pixels_near(const RgbaImage& img, std::uint32_t row, std::uint32_t x0, std::uint32_t x1,
                            std::array<std::uint8_t, 3> rgb) {
    const std::uint32_t top = kFirstRowTop + row * kRowHeight;
    return pixels_near(img, x0, top, x1, top + kRowHeight, rgb);
}

TEST(GuiIcons, RowsShowTheThemesIcons) {
    App app("icons");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir theme;
    const fs::path share = make_solid_colour_theme(theme, app.config);
    TempDir folder;
    folder.mkdir("a-folder");
    for (int i = 0; i < 3; ++i) folder.write("file-" + std::to_string(i) + ".txt", "x");
    // The fake share folder first; the system's own stays after it for the content-type database.
    const char* system = std::getenv("XDG_DATA_DIRS");
    const std::string dirs = share.string() + ":" + (system && *system ? system : "/usr/local/share:/usr/share");
    ASSERT_TRUE(app.launch({folder.path.string()}, {{"XDG_DATA_DIRS", dirs}}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    // The icons sit before the names, in the first 60 pixels of the name column.
    auto shot = app.screenshot_until("theme", [](const RgbaImage& img) {
        return row_pixels_near(img, 0, 6, 80, {20, 200, 40}) >= 100 && row_pixels_near(img, 1, 6, 80, {230, 20, 20}) >= 100;
    });
    ASSERT_TRUE(shot);
    // A folder row shows the theme's folder icon, each file row its file icon (16 × 16, a few edge
    // pixels may blend).
    EXPECT_GE(row_pixels_near(*shot, 0, 6, 80, {20, 200, 40}), 200u);
    for (std::uint32_t r = 1; r <= 3; ++r) {
        EXPECT_GE(row_pixels_near(*shot, r, 6, 80, {230, 20, 20}), 200u) << "row " << r;
        EXPECT_EQ(row_pixels_near(*shot, r, 6, 80, {20, 200, 40}), 0u) << "row " << r;
    }
    // Rows below the list show no icon.
    EXPECT_EQ(row_pixels_near(*shot, 5, 6, 80, {230, 20, 20}), 0u);
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

TEST(GuiIcons, WithoutAThemeIconARowShowsTheDrawnGlyph) {
    App app("icon-glyphs");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    // A theme without any icon, and no other folder to look in.
    TempDir theme;
    theme.write("share/icons/FolvinTest/index.theme", "[Icon Theme]\nName=FolvinTest\nDirectories=16x16\n\n"
                                                      "[16x16]\nSize=16\nType=Fixed\n");
    std::filesystem::create_directories(app.config / "gtk-3.0");
    theme.write("settings.ini", "[Settings]\ngtk-icon-theme-name=FolvinTest\n");
    std::filesystem::copy_file(theme.path / "settings.ini", app.config / "gtk-3.0" / "settings.ini");
    TempDir folder;
    folder.mkdir("a-folder");
    folder.write("notes.zq9", "x");
    ASSERT_TRUE(app.launch({folder.path.string()}, {{"XDG_DATA_DIRS", (theme.path / "share").string()}}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    // The icon cell (16 × 16 before the name) differs from the row's background in both rows.
    auto icon_ink = [](const RgbaImage& img, std::uint32_t row) {
        const std::uint32_t top = kFirstRowTop + row * kRowHeight;
        return ink_pixels(img, 30, top, 58, top + kRowHeight);
    };
    auto shot = app.screenshot_until("glyphs", [&](const RgbaImage& img) {
        return icon_ink(img, 0) > 40 && icon_ink(img, 1) > 40;
    });
    ASSERT_TRUE(shot);
    EXPECT_GT(icon_ink(*shot, 0), 40u);
    EXPECT_GT(icon_ink(*shot, 1), 40u);
    EXPECT_EQ(icon_ink(*shot, 3), 0u);
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

TEST(GuiIcons, TheWindowCarriesTheProgramsIcon) {
    App app("window-icon");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    Display* d = static_cast<Display*>(app.display);
    const Atom net_wm_icon = XInternAtom(d, "_NET_WM_ICON", False);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, left = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(d, app.window, net_wm_icon, 0, 1 << 20, False, XA_CARDINAL, &type, &format, &n, &left,
                                 &data),
              Success);
    ASSERT_NE(data, nullptr);
    const auto* v = reinterpret_cast<const unsigned long*>(data);  // 32-bit items arrive as longs
    // One 64 × 64 image: width, height, then ARGB pixels.
    ASSERT_GE(n, 2u + 64u * 64u);
    EXPECT_EQ(v[0], 64u);
    EXPECT_EQ(v[1], 64u);
    // The corner lies outside the rounded tile (transparent); the middle of the tile is opaque.
    const unsigned long corner = v[2];
    const unsigned long middle = v[2 + 32 * 64 + 10];
    EXPECT_EQ(corner >> 24 & 0xff, 0u);
    EXPECT_EQ(middle >> 24 & 0xff, 0xffu);
    XFree(data);
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

}  // namespace
}  // namespace folvin::test::gui
