#pragma once
// A small XDND drop target of our own on an X server, for the tests of dragging files out: a window
// that announces XDND 5 and takes drops. It accepts every position (unless silent), asks for the files
// as text/uri-list and as x-special/gnome-copied-files, and then says it finished.
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

// Last: Xlib's macros collide with names of other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace folvin::test::gui {

struct DropTarget {
    Display* d = nullptr;
    Window w = 0;
    bool silent = false;
    std::atomic<bool> stop{false};
    std::thread thread;
    std::mutex m;
    std::string uris, gnome;
    Atom action_seen = None;
    // XdndPosition messages received (silent or not): the source's drag has found this window.
    std::atomic<int> positions{0};

    // A window at (x, y) of the given size on `display` (null: $DISPLAY).
    explicit DropTarget(bool silent_target, const char* display = nullptr, int x = 100, int y = 100,
                        unsigned size = 200)
        : silent(silent_target) {
        d = XOpenDisplay(display);
        if (!d) return;
        w = XCreateSimpleWindow(d, DefaultRootWindow(d), x, y, size, size, 0, 0, 0);
        long version = 5;
        XChangeProperty(d, w, XInternAtom(d, "XdndAware", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&version), 1);
        XMapRaised(d, w);
        XSync(d, False);
        thread = std::thread([this] { run(); });
    }
    DropTarget(const DropTarget&) = delete;
    DropTarget& operator=(const DropTarget&) = delete;
    ~DropTarget() {
        stop = true;
        if (thread.joinable()) thread.join();
        if (d) XCloseDisplay(d);
    }

    // Waits until a drag has sent this window a position (10 s at most); whether one came.
    bool wait_for_position() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (positions.load() == 0) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // The text/uri-list it was given, once it has been (empty until then).
    std::string received_uris() {
        std::lock_guard l(m);
        return uris;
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
        using namespace std::chrono_literals;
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
                if (ev.type == ClientMessage && ev.xclient.message_type == position) ++positions;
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

}  // namespace folvin::test::gui
