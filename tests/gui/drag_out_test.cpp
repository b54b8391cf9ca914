// Dragging files out to another program: the XDND source against a small drop target of our own on
// the X server, driven with real pointer input (XTest). A target that never answers does not hold
// the drag.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/drag_out.h"
#include "gui/gui_harness.h"
#include "platform/file_uri.h"
#include "support/temp_dir.h"

// Last: Xlib's macros collide with names of the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace folvin::test {
namespace {

using namespace std::chrono_literals;

// A window at (100, 100), 200 × 200, that announces XDND 5 and takes drops: it accepts every position
// (unless silent), asks for the files as text/uri-list and as x-special/gnome-copied-files, and then
// says it finished.
struct DropTarget {
    Display* d = nullptr;
    Window w = 0;
    bool silent = false;
    std::atomic<bool> stop{false};
    std::thread thread;
    std::mutex m;
    std::string uris, gnome;
    Atom action_seen = None;

    explicit DropTarget(bool silent_target) : silent(silent_target) {
        d = XOpenDisplay(nullptr);
        if (!d) return;
        w = XCreateSimpleWindow(d, DefaultRootWindow(d), 100, 100, 200, 200, 0, 0, 0);
        long version = 5;
        XChangeProperty(d, w, XInternAtom(d, "XdndAware", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&version), 1);
        XMapRaised(d, w);
        XSync(d, False);
        thread = std::thread([this] { run(); });
    }
    ~DropTarget() {
        stop = true;
        if (thread.joinable()) thread.join();
        if (d) XCloseDisplay(d);
    }

    std::string read_property(Atom prop) {
        Atom type = None;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        std::string out;
        if (XGetWindowProperty(d, w, prop, 0, 1 << 20, True, AnyPropertyType, &type, &format, &n, &after, &data) ==
                Success &&
            data)
            out.assign(reinterpret_cast<char*>(data), n);
        if (data) XFree(data);
        return out;
    }

    void reply(Window source, Atom type, long l1, long l2) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = source;
        ev.xclient.message_type = type;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(w);
        ev.xclient.data.l[1] = l1;
        ev.xclient.data.l[4] = l2;
        XSendEvent(d, source, False, NoEventMask, &ev);
        XFlush(d);
    }

    void run() {
        const Atom position = XInternAtom(d, "XdndPosition", False), status = XInternAtom(d, "XdndStatus", False),
                   drop = XInternAtom(d, "XdndDrop", False), finished = XInternAtom(d, "XdndFinished", False),
                   selection = XInternAtom(d, "XdndSelection", False),
                   uri_list = XInternAtom(d, "text/uri-list", False),
                   gnome_type = XInternAtom(d, "x-special/gnome-copied-files", False),
                   prop = XInternAtom(d, "FOLVIN_DROP", False);
        Window source = 0;
        while (!stop) {
            while (XPending(d) > 0) {
                XEvent ev;
                XNextEvent(d, &ev);
                if (silent) continue;
                if (ev.type == ClientMessage && ev.xclient.message_type == position) {
                    source = static_cast<Window>(ev.xclient.data.l[0]);
                    {
                        std::lock_guard l(m);
                        action_seen = static_cast<Atom>(ev.xclient.data.l[4]);
                    }
                    reply(source, status, 1, ev.xclient.data.l[4]);
                } else if (ev.type == ClientMessage && ev.xclient.message_type == drop) {
                    XConvertSelection(d, selection, uri_list, prop, w, CurrentTime);
                    XFlush(d);
                } else if (ev.type == SelectionNotify && ev.xselection.property != None) {
                    const std::string got = read_property(ev.xselection.property);
                    if (ev.xselection.target == uri_list) {
                        {
                            std::lock_guard l(m);
                            uris = got;
                        }
                        XConvertSelection(d, selection, gnome_type, prop, w, CurrentTime);
                        XFlush(d);
                    } else {
                        {
                            std::lock_guard l(m);
                            gnome = got;
                        }
                        reply(source, finished, 1, 0);
                    }
                }
            }
            std::this_thread::sleep_for(2ms);
        }
    }
};

// Presses the left button at (50, 50), moves over the target and releases there, on a thread of its
// own while the drag runs.
std::thread drive_pointer(Display* d) {
    XTestFakeMotionEvent(d, -1, 50, 50, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XSync(d, False);
    return std::thread([d] {
        std::this_thread::sleep_for(60ms);
        XTestFakeMotionEvent(d, -1, 180, 190, CurrentTime);
        XSync(d, False);
        std::this_thread::sleep_for(120ms);
        XTestFakeMotionEvent(d, -1, 200, 200, CurrentTime);
        XSync(d, False);
        std::this_thread::sleep_for(120ms);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XSync(d, False);
    });
}

// A drag of `paths` while the pointer presses at (50, 50), moves over the target and releases.
std::expected<platform::DragOutcome, std::string> drag_over_target(const std::vector<std::filesystem::path>& paths,
                                                                   const platform::DragOutOptions& options) {
    Display* input = XOpenDisplay(nullptr);
    if (!input) return std::unexpected(std::string("no input connection"));
    std::thread driver = drive_pointer(input);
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
    const auto outcome = drag_over_target({a, b}, {});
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
    const auto outcome = drag_over_target({a}, options);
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
    const auto outcome = drag_over_target({a}, {});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, platform::DragOutcome::cancelled);
}

}  // namespace
}  // namespace folvin::test
