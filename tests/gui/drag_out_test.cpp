// Dragging files out to another program: the XDND source against a small drop target of our own on
// the X server, driven with real pointer input (XTest). A target that never answers does not hold
// the drag. And the whole path in the real program: a file row dragged out of its window lands on
// the target.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <thread>

#include "platform/drag_out.h"
#include "gui/gui_harness.h"
#include "platform/file_uri.h"
#include "support/temp_dir.h"

// Last: Xlib's macros collide with names of the headers above.
#include "gui/xdnd_drop_target.h"

#include <X11/extensions/XTest.h>

namespace folvin::test {
namespace {

using namespace std::chrono_literals;

using gui::DropTarget;

// Presses the left button at (50, 50), moves over the target and releases there, on a thread of its
// own while the drag runs: over a target, once the drag has found it (it sent the target a position).
std::thread drive_pointer(Display* d, DropTarget* target) {
    XTestFakeMotionEvent(d, -1, 50, 50, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XSync(d, False);
    return std::thread([d, target] {
        std::this_thread::sleep_for(60ms);
        XTestFakeMotionEvent(d, -1, 180, 190, CurrentTime);
        XSync(d, False);
        std::this_thread::sleep_for(120ms);
        XTestFakeMotionEvent(d, -1, 200, 200, CurrentTime);
        XSync(d, False);
        if (target) (void)target->wait_for_position();
        else std::this_thread::sleep_for(120ms);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XSync(d, False);
    });
}

// A drag of `paths` while the pointer presses at (50, 50), moves over the target (if any) and releases.
std::expected<platform::DragOutcome, std::string> drag_over_target(const std::vector<std::filesystem::path>& paths,
                                                                   const platform::DragOutOptions& options,
                                                                   DropTarget* target) {
    Display* input = XOpenDisplay(nullptr);
    if (!input) return std::unexpected(std::string("no input connection"));
    std::thread driver = drive_pointer(input, target);
    auto outcome = platform::drag_files_out(paths, options);
    driver.join();
    XCloseDisplay(input);
    return outcome;
}

// A private X server for the test, made the process's display while the test runs: the pointer is
// shared by everything on a server, so the drags must not meet other tests' input.
struct PrivateDisplay {
    std::optional<gui::XServer> server;
    std::optional<std::string> previous;
    PrivateDisplay() {
        if (auto s = gui::XServer::start(800, 600)) server.emplace(std::move(*s));
        if (!server) return;
        if (const char* d = std::getenv("DISPLAY")) previous = d;
        ::setenv("DISPLAY", server->display.c_str(), 1);
    }
    ~PrivateDisplay() {
        if (previous)
            ::setenv("DISPLAY", previous->c_str(), 1);
        else
            ::unsetenv("DISPLAY");
    }
    bool ready() const { return server.has_value(); }
};

TEST(DragOut, TheDropTargetGetsTheFilesAsUrisAndAsGnomeCopiedFiles) {
    PrivateDisplay x;
    if (!x.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir dir;
    const auto a = dir.write("one file.txt", "1");
    const auto b = dir.write("two.txt", "2");
    DropTarget target(false);
    ASSERT_TRUE(target.d);
    const auto outcome = drag_over_target({a, b}, {}, &target);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(*outcome, platform::DragOutcome::dropped);
    std::lock_guard l(target.m);
    EXPECT_EQ(target.uris, platform::format_uri_list({a, b}));
    EXPECT_EQ(target.gnome, platform::format_gnome_copied_files({a, b}, false));
    EXPECT_EQ(target.action_seen, XInternAtom(target.d, "XdndActionCopy", False));
}

TEST(DragOut, ATargetThatNeverAnswersIsGivenUp) {
    PrivateDisplay x;
    if (!x.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir dir;
    const auto a = dir.write("a.txt", "1");
    DropTarget target(true);
    ASSERT_TRUE(target.d);
    platform::DragOutOptions options;
    options.answer_limit = 150ms;
    const auto start = std::chrono::steady_clock::now();
    const auto outcome = drag_over_target({a}, options, &target);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(*outcome, platform::DragOutcome::timed_out);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST(DragOut, ReleasedOverNoTargetIsCancelledAndAnEmptyListFails) {
    PrivateDisplay x;
    if (!x.ready()) GTEST_SKIP() << "no Xvfb";
    EXPECT_FALSE(platform::drag_files_out({}, {}));
    TempDir dir;
    const auto a = dir.write("a.txt", "1");
    const auto outcome = drag_over_target({a}, {}, nullptr);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, platform::DragOutcome::cancelled);
}

// The real program: a file row pressed, dragged past the threshold and out of the window over another
// program's window, and released there; that program receives the file's URI.
TEST(GuiDragOut, AFileRowDraggedOutOfTheWindowDropsItsUriOnTheTarget) {
    gui::App app("drag-out");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    const auto file = folder.write("notes.txt", "x");
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    // At scale 1 a lone pane's first details row starts below the tab strip (30), the navigation bar
    // (28), a 4-px gap and the column header (22), 6 px in; rows are 22 px tall.
    constexpr std::int32_t kRowX = 6 + 60, kRowY = 6 + 30 + 28 + 4 + 22 + 11;
    auto row = [](const RgbaImage& img) { return gui::ink_pixels(img, 46, kRowY - 8, 286, kRowY + 8); };
    auto shown = app.screenshot_until("listed", [&](const RgbaImage& img) { return row(img) > 20; });
    ASSERT_TRUE(shown);
    ASSERT_GT(row(*shown), 20u) << "no file row";

    // The target stands right of the window, on the same (private) server.
    const gui::Geometry g = app.geometry();
    const int target_x = g.x + static_cast<int>(g.width) + 60, target_y = g.y + 100;
    DropTarget target(false, app.x->display.c_str(), target_x, target_y, 200);
    ASSERT_TRUE(target.d);

    Display* d = static_cast<Display*>(app.display);
    app.move_pointer(kRowX, kRowY);
    ::usleep(50'000);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XSync(d, False);
    ::usleep(50'000);
    app.move_pointer(kRowX + 10, kRowY + 4);  // past the drag threshold, still inside
    ::usleep(80'000);
    // Out of the window's right edge, then over the target's middle, where it stays a while.
    const std::int32_t over_x = target_x + 100 - g.x, over_y = target_y + 100 - g.y;
    constexpr int kSteps = 8;
    for (int i = 1; i <= kSteps; ++i) {
        app.move_pointer(kRowX + 10 + (over_x - kRowX - 10) * i / kSteps, kRowY + 4 + (over_y - kRowY - 4) * i / kSteps);
        ::usleep(40'000);
    }
    // Released once the program's drag has found the target (it sent it a position).
    EXPECT_TRUE(target.wait_for_position()) << "the drag never reached the target";
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);

    const auto end = std::chrono::steady_clock::now() + 5s;
    while (target.received_uris().empty() && std::chrono::steady_clock::now() < end) ::usleep(20'000);
    EXPECT_EQ(target.received_uris(), platform::format_uri_list({file})) << app.stderr_text();
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0) << app.stderr_text();
}

}  // namespace
}  // namespace folvin::test
