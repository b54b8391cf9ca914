// Window icons and colour cursors on a real X server (Xvfb in the test run), and the cursor size.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_images.h"
#include "support/private_x.h"

namespace folvin::test {
namespace {

// The window tests keep an X server of their own: a server shared with the GUI tests running at the
// same time (which start, move and end windows and cursors) is not theirs to depend on.
test::PrivateDisplay g_x;

class WindowImages : public ::testing::Test {
public:
    static void SetUpTestSuite() { g_x.start(); }
    static void TearDownTestSuite() { g_x.stop(); }
};

struct SdlWindow {
    SDL_Window* window = nullptr;
    bool video = false;
    SdlWindow() {
        if (!std::getenv("DISPLAY") || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
        video = true;
        window = SDL_CreateWindow("folvin-test", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    }
    ~SdlWindow() {
        if (window) SDL_DestroyWindow(window);
        if (video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

// A w × h image: red rising from left to right, green from top to bottom, blue 50, alpha 200.
std::vector<uint8_t> gradient(uint32_t w, uint32_t h) {
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(x * 4);
            p[1] = uint8_t(y * 4);
            p[2] = 50;
            p[3] = 200;
        }
    }
    return px;
}

TEST_F(WindowImages, ImageViewsMustHoldExactlyTheirPixels) {
    std::vector<uint8_t> px(16 * 4);
    EXPECT_TRUE((platform::RgbaView{4, 4, px}.valid()));
    EXPECT_FALSE((platform::RgbaView{4, 3, px}.valid()));
    EXPECT_FALSE((platform::RgbaView{0, 0, {}}.valid()));
    std::vector<uint8_t> huge(size_t(4097) * 4);
    EXPECT_FALSE((platform::RgbaView{4097, 1, huge}.valid()));
}

TEST_F(WindowImages, WindowIconReachesTheXWindow) {
    SdlWindow win;
    if (!win.window) GTEST_SKIP() << "no X display for a window";
    const auto px = gradient(64, 64);
    ASSERT_TRUE(platform::set_window_icon(win.window, {64, 64, px}));
    EXPECT_FALSE(platform::set_window_icon(win.window, {64, 63, px}));
    EXPECT_FALSE(platform::set_window_icon(nullptr, {64, 64, px}));

    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(win.window, &info));
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
    Display* display = info.info.x11.display;
    const Atom net_wm_icon = XInternAtom(display, "_NET_WM_ICON", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(display, info.info.x11.window, net_wm_icon, 0, 1 << 20, False, XA_CARDINAL, &type,
                                 &format, &count, &after, &data),
              Success);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(format, 32);
    ASSERT_EQ(count, 2u + 64 * 64);
    const auto* v = reinterpret_cast<const unsigned long*>(data);
    EXPECT_EQ(v[0], 64u);
    EXPECT_EQ(v[1], 64u);
    // ARGB words; pixel (10, 20).
    const unsigned long p = v[2 + 20 * 64 + 10];
    EXPECT_EQ((p >> 24) & 0xff, 200u);
    EXPECT_EQ((p >> 16) & 0xff, 40u);
    EXPECT_EQ((p >> 8) & 0xff, 80u);
    EXPECT_EQ(p & 0xff, 50u);
    XFree(data);
}

TEST_F(WindowImages, ColorCursorIsMadeAndShown) {
    SdlWindow win;
    if (!win.window) GTEST_SKIP() << "no X display for a window";
    const auto px = gradient(48, 48);
    auto cursor = platform::make_color_cursor({48, 48, px}, 23, 500);  // hotspot clamped into the image
    ASSERT_TRUE(cursor.has_value()) << SDL_GetError() << " (video driver "
                                    << (SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "none") << ")";
    ASSERT_TRUE(static_cast<bool>(*cursor));
    platform::show_color_cursor(*cursor);
    EXPECT_EQ(SDL_GetCursor(), cursor->handle.get());
    EXPECT_FALSE(platform::make_color_cursor({48, 47, px}, 0, 0).has_value());
    SDL_SetCursor(SDL_GetDefaultCursor());
}

TEST_F(WindowImages, CursorSizeFromEnvironmentThenXResources) {
    EXPECT_EQ(platform::xresources_cursor_size("Xft.dpi:\t96\nXcursor.theme:\tAdwaita\nXcursor.size:\t48\n"), 48u);
    EXPECT_EQ(platform::xresources_cursor_size("Xcursor.size :  32"), 32u);
    EXPECT_EQ(platform::xresources_cursor_size("Xcursor.size:\tbig\n"), std::nullopt);
    EXPECT_EQ(platform::xresources_cursor_size("Xcursor.size:\t0\n"), std::nullopt);
    EXPECT_EQ(platform::xresources_cursor_size("Xft.dpi:\t96\n"), std::nullopt);

    std::optional<std::string> old;
    if (const char* v = std::getenv("XCURSOR_SIZE")) old = v;
    ::setenv("XCURSOR_SIZE", "64", 1);
    EXPECT_EQ(platform::user_cursor_size(), 64u);
    // An unusable value falls through to the display's resources (none on a bare Xvfb).
    ::setenv("XCURSOR_SIZE", "large", 1);
    const auto from_display = platform::user_cursor_size();
    if (from_display) {
        EXPECT_GT(*from_display, 0u);
    }
    if (old) ::setenv("XCURSOR_SIZE", old->c_str(), 1);
    else ::unsetenv("XCURSOR_SIZE");
}

}  // namespace
}  // namespace folvin::test
