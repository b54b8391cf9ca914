// The program's window as a person sees and uses it: rows of a folder, resizing, the start page or the
// restored workspace, quitting with the close button and with SIGTERM, the settings files left as they
// were, no display at all, and the caption's maximize requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gui/details_rows.h"
#include "gui/gui_harness.h"

// Last: Xlib's macros collide with names of the headers above.
#include <X11/Xlib.h>

namespace folvin::test::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// At scale 1 the window is 900 × 640; the one pane starts 6 px in; its details rows start below the tab
// strip (30), the navigation bar (28), a 4-px gap and the column header (22); rows are 22 px tall.
constexpr std::uint32_t kWidth = 900, kHeight = 640;
using rows::kFirstRowTop;
using rows::kRowHeight;
using rows::row_ink;

void make_folder(const TempDir& dir, int files) {
    for (int i = 0; i < files; ++i) dir.write("file-" + std::to_string(i) + ".txt", "x");
    dir.mkdir("a-folder");
}

TEST(GuiWindow, StartsOnAFolderAndShowsItsRows) {
    App app("rows");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    make_folder(folder, 5);
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    Geometry g = app.geometry();
    EXPECT_EQ(g.width, kWidth);
    EXPECT_EQ(g.height, kHeight);
    auto shot = app.screenshot_until("shown", [](const RgbaImage& img) { return row_ink(img, 0) > 20; });
    ASSERT_TRUE(shot);
    // Six rows (the folder, then five files) carry text; the rows below them are empty.
    for (std::uint32_t r = 0; r < 6; ++r) EXPECT_GT(row_ink(*shot, r), 20u) << "row " << r;
    for (std::uint32_t r = 8; r < 12; ++r) EXPECT_EQ(row_ink(*shot, r), 0u) << "row " << r;
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

TEST(GuiWindow, TheDesktopScaleFactorSizesTheWindowAndItsContent) {
    App app("scaled");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    make_folder(folder, 5);
    ASSERT_TRUE(app.launch({folder.path.string()}, {{"GDK_SCALE", "1.25"}}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    Geometry g = app.geometry();
    EXPECT_EQ(g.width, 1125u);
    EXPECT_EQ(g.height, 800u);
    // Rows are 1.25 times as tall and start 1.25 times as far down.
    auto band = [](const RgbaImage& img, std::uint32_t row) {
        const std::uint32_t top = (kFirstRowTop + row * kRowHeight) * 5 / 4;
        return ink_pixels(img, 50, top + 4, 375, top + kRowHeight * 5 / 4 - 4);
    };
    auto shot = app.screenshot_until("scaled", [&](const RgbaImage& img) { return band(img, 5) > 20; });
    ASSERT_TRUE(shot);
    for (std::uint32_t r = 0; r < 6; ++r) EXPECT_GT(band(*shot, r), 20u) << "row " << r;
    EXPECT_EQ(band(*shot, 8), 0u);
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

TEST(GuiWindow, TheListFollowsAResize) {
    App app("resize");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    make_folder(folder, 30);
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    auto before = app.screenshot_until("before", [](const RgbaImage& img) { return row_ink(img, 0) > 20; });
    ASSERT_TRUE(before);
    // Rows 25 and later lie below the bottom of the 640-px window.
    app.resize(1200, 900);
    ASSERT_TRUE(app.wait_for_size(1200, 900));
    auto after = app.screenshot_until("after", [](const RgbaImage& img) {
        return img.height == 900 && row_ink(img, 28) > 20;
    });
    ASSERT_TRUE(after) << app.stderr_text();
    EXPECT_EQ(after->width, 1200u);
    EXPECT_GT(row_ink(*after, 28), 20u);
    // The close button moved with the right edge: its glyph is drawn near the new corner.
    EXPECT_GT(ink_pixels(*after, 1200 - 46, 6, 1200 - 6, 36), 10u);
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

TEST(GuiWindow, WithoutAFolderItShowsTheStartPageAndRestoresTheSessionNextTime) {
    TempDir folder;
    make_folder(folder, 3);
    fs::path config;
    {
        App app("start-page");
        if (!app.ready()) GTEST_SKIP() << "no Xvfb";
        ASSERT_TRUE(app.launch({}));
        ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
        // The lone start page shows no tab in the strip: only the new-tab button after the two left buttons.
        auto plus = [](const RgbaImage& img) { return ink_pixels(img, 90, 8, 116, 34); };
        auto shot = app.screenshot_until("start", [&](const RgbaImage& img) { return plus(img) > 5; });
        ASSERT_TRUE(shot);
        EXPECT_GT(plus(*shot), 5u);
        EXPECT_EQ(ink_pixels(*shot, 120, 8, 700, 34), 0u);
        app.signal(SIGTERM);
        EXPECT_EQ(app.wait_for_exit(), 0);
        // The start page is saved as the open tab.
        std::string session = read_file(app.settings_dir() / "session.ini");
        EXPECT_NE(session.find("@Welcome"), std::string::npos) << session;
    }
    {
        App app("restored");
        if (!app.ready()) GTEST_SKIP() << "no Xvfb";
        fs::create_directories(app.settings_dir());
        // A workspace saved on the folder comes back without an argument.
        {
            App writer("restored-writer");
            ASSERT_TRUE(writer.ready());
            ASSERT_TRUE(writer.launch({folder.path.string()}, {{"XDG_CONFIG_HOME", app.config.string()}}));
            ASSERT_TRUE(writer.wait_for_window()) << writer.stderr_text();
            writer.signal(SIGTERM);
            ASSERT_EQ(writer.wait_for_exit(), 0);
        }
        ASSERT_TRUE(app.launch({}));
        ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
        auto shot = app.screenshot_until("restored", [](const RgbaImage& img) { return row_ink(img, 3) > 20; });
        ASSERT_TRUE(shot);
        for (std::uint32_t r = 0; r < 4; ++r) EXPECT_GT(row_ink(*shot, r), 20u) << "row " << r;
        app.signal(SIGTERM);
        EXPECT_EQ(app.wait_for_exit(), 0);
    }
}

struct QuitCase {
    const char* name;
    bool close_button;
};

class GuiQuit : public ::testing::TestWithParam<QuitCase> {};

TEST_P(GuiQuit, WritesTheSessionWithTheOpenTab) {
    App app(std::string("quit-") + GetParam().name);
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    make_folder(folder, 2);
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_until("open", [](const RgbaImage& img) { return row_ink(img, 0) > 20; }));
    if (GetParam().close_button) {
        // The close button: the last of the three caption buttons, 40 wide, 6 px from the right and the top.
        app.click(static_cast<std::int32_t>(kWidth) - 6 - 20, 6 + 15);
    } else {
        app.signal(SIGTERM);
    }
    EXPECT_EQ(app.wait_for_exit(), 0) << app.stderr_text();
    std::string session = read_file(app.settings_dir() / "session.ini");
    EXPECT_NE(session.find(folder.path.string()), std::string::npos) << session;
}

INSTANTIATE_TEST_SUITE_P(Ways, GuiQuit, ::testing::Values(QuitCase{"close-button", true}, QuitCase{"sigterm", false}),
                         [](const auto& info) { return std::string(info.param.close_button ? "CloseButton" : "Sigterm"); });

TEST(GuiWindow, AStartAndAQuitLeaveTheSettingsFilesAsTheyWere) {
    App app("untouched");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    const fs::path dir = app.settings_dir();
    fs::create_directories(dir);
    const std::string config = "# my settings\nfont_size = 15\nsome_future_key = 7\n\nlanguage=en\n";
    const std::string tags = "# tags by hand\ntag 1 Red #e5484d\nunknown line here\n";
    const std::string layouts = "# layouts\nnot a layout line\n";
    std::ofstream(dir / "config.ini", std::ios::binary) << config;
    std::ofstream(dir / "tags.ini", std::ios::binary) << tags;
    std::ofstream(dir / "layouts.ini", std::ios::binary) << layouts;
    TempDir folder;
    make_folder(folder, 1);
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    app.signal(SIGTERM);
    ASSERT_EQ(app.wait_for_exit(), 0);
    EXPECT_EQ(read_file(dir / "config.ini"), config);
    EXPECT_EQ(read_file(dir / "tags.ini"), tags);
    EXPECT_EQ(read_file(dir / "layouts.ini"), layouts);
}

TEST(GuiWindow, WithoutADisplayItEndsAtOnceWithOneLine) {
    App app("no-display");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(app.launch({}, {{"DISPLAY", ":9999"}}));
    auto status = app.wait_for_exit(20s);
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    std::string err = app.stderr_text();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("display"), std::string::npos) << err;
}

// The requests the program sends to the root window (a window manager's part), read by a client of
// its own, in order: "move" (_NET_WM_MOVERESIZE), "maximize" and "restore" (_NET_WM_STATE adding or
// removing the maximized states). Made before the program starts, so that nothing is missed.
struct RootRequests {
    Display* d = nullptr;
    Atom move_resize = None, state = None, max_v = None, max_h = None;
    std::vector<std::string> seen;

    explicit RootRequests(const std::string& display) : d(XOpenDisplay(display.c_str())) {
        if (!d) return;
        XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
        move_resize = XInternAtom(d, "_NET_WM_MOVERESIZE", False);
        state = XInternAtom(d, "_NET_WM_STATE", False);
        max_v = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False);
        max_h = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
        XSync(d, False);
    }
    RootRequests(const RootRequests&) = delete;
    RootRequests& operator=(const RootRequests&) = delete;
    ~RootRequests() {
        if (d) XCloseDisplay(d);
    }

    std::size_t count(const std::string& what) const { return std::count(seen.begin(), seen.end(), what); }
    // Reads requests until `n` of the kind came (15 s at most); whether they did.
    bool wait_for(const std::string& what, std::size_t n = 1) {
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (count(what) < n && std::chrono::steady_clock::now() < deadline) {
            while (XPending(d) > 0) {
                XEvent ev;
                XNextEvent(d, &ev);
                if (ev.type != ClientMessage) continue;
                const XClientMessageEvent& m = ev.xclient;
                const bool maximized_state = Atom(m.data.l[1]) == max_v || Atom(m.data.l[1]) == max_h;
                if (m.message_type == move_resize)
                    seen.push_back("move");
                else if (m.message_type == state && maximized_state)
                    seen.push_back(m.data.l[0] == 1 ? "maximize" : "restore");
            }
            std::this_thread::sleep_for(20ms);
        }
        return count(what) >= n;
    }
};

// A double press on the empty caption asks the window system to maximize the window; the first press
// alone asks it to move the window. Without a window manager here, the test reads the requests the
// program sends to the root window, in order.
TEST(GuiWindow, ADoublePressOnTheEmptyCaptionMaximizes) {
    App app("caption-double");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    make_folder(folder, 2);
    RootRequests requests(app.x->display);
    ASSERT_TRUE(requests.d);
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    ASSERT_TRUE(app.settled("shown"));
    // Right of the one tab and its new-tab button, left of the caption buttons.
    app.click(500, 18);
    app.click(500, 18);
    EXPECT_TRUE(requests.wait_for("maximize")) << "the second press maximizes";
    ASSERT_FALSE(requests.seen.empty()) << "no request reached the root window";
    EXPECT_EQ(requests.seen.front(), "move") << "the first press moves";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// Without a window manager nobody maximizes the window: the maximize button keeps showing
// "maximize" (the window is not maximized), the window keeps its size, and a second press asks to
// maximize again rather than to restore.
TEST(GuiWindow, TheMaximizeButtonShowsTheStateTheWindowIsIn) {
    App app("maximize-without-wm");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    make_folder(folder, 2);
    RootRequests requests(app.x->display);
    ASSERT_TRUE(requests.d);
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    // The maximize button: the middle one of the three caption buttons, each 40 wide, 6 px from the
    // right; the pointer rests on the rows while the button is looked at, so that it is not hovered.
    const std::uint32_t x0 = kWidth - 6 - 80, x1 = kWidth - 6 - 40;
    app.move_pointer(450, 400);
    auto before = app.settled("before");
    ASSERT_TRUE(before);
    ASSERT_GT(ink_pixels(*before, x0, 6, x1, 36), 10u) << "no maximize glyph";
    app.click(static_cast<std::int32_t>(x0 + 20), 21);
    ASSERT_TRUE(requests.wait_for("maximize")) << "the press asked the window manager for nothing";
    app.move_pointer(450, 400);
    auto after = app.settled("after");
    ASSERT_TRUE(after);
    EXPECT_EQ(changed_pixels(*before, *after, x0, 6, x1, 36), 0u) << "the button turned into restore";
    const Geometry g = app.geometry();
    EXPECT_EQ(g.width, kWidth);
    EXPECT_EQ(g.height, kHeight);
    // A second press asks to maximize again.
    app.click(static_cast<std::int32_t>(x0 + 20), 21);
    EXPECT_TRUE(requests.wait_for("maximize", 2)) << "the second press did not ask to maximize";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

}  // namespace
}  // namespace folvin::test::gui
