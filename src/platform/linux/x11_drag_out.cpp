// The XDND drag source: the pointer is followed by polling (the program's window keeps its implicit
// pointer grab from the press), the target's messages and the selection requests arrive on a window
// of this connection.
#include "platform/drag_out.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/file_uri.h"

namespace folvin::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Errors on the drag's connection (a target window that went away) are ignored; others go on to
// the handler that was there before.
std::mutex g_mutex;
// Null while no drag runs. It has room for a single connection, so on_error can recognise the
// errors of one drag at a time.
Display* g_drag_display = nullptr;
// Written only by the Connection constructor, and not put back after a drag: on_error stays
// installed and passes foreign errors on here.
XErrorHandler g_previous = nullptr;

int on_error(Display* d, XErrorEvent* ev) {
    {
        std::lock_guard lock(g_mutex);
        if (d == g_drag_display) return 0;
    }
    return g_previous ? g_previous(d, ev) : 0;
}

// Atoms are numbered by the server, so the target's client sees the same values in the messages.
// With False as the last argument, XInternAtom creates a name that does not exist yet instead of
// returning None.
struct Atoms {
    Atom aware, enter, position, status, leave, drop, finished, selection, action_copy, action_move, uri_list,
        gnome, utf8;
    explicit Atoms(Display* d) {
        auto a = [d](const char* n) { return XInternAtom(d, n, False); };
        aware = a("XdndAware");
        enter = a("XdndEnter");
        position = a("XdndPosition");
        status = a("XdndStatus");
        leave = a("XdndLeave");
        drop = a("XdndDrop");
        finished = a("XdndFinished");
        selection = a("XdndSelection");
        action_copy = a("XdndActionCopy");
        action_move = a("XdndActionMove");
        uri_list = a("text/uri-list");
        gnome = a("x-special/gnome-copied-files");
        utf8 = a("UTF8_STRING");
    }
};

// Owns the display and the source window for one drag; d stays null when no display could be
// opened, and the destructor then does nothing.
struct Connection {
    Display* d = nullptr;
    Window source = 0;
    Connection() {
        d = XOpenDisplay(nullptr);
        if (!d) return;
        std::lock_guard lock(g_mutex);
        g_drag_display = d;
        XErrorHandler prev = XSetErrorHandler(on_error);
        // From the second drag on, the handler found in place is on_error itself; keeping that as
        // the previous one would make it call itself without end.
        if (prev != on_error) g_previous = prev;
    }
    ~Connection() {
        if (!d) return;
        if (source) XDestroyWindow(d, source);
        // Closing syncs with the server and can still deliver errors, so g_drag_display must be
        // set until it is over. The mutex is taken only afterwards, because on_error locks it too.
        XCloseDisplay(d);
        std::lock_guard lock(g_mutex);
        g_drag_display = nullptr;
    }
};

// The XDND version a window announces, none when it does not.
std::optional<long> xdnd_version(Display* d, const Atoms& at, Window w) {
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, at.aware, 0, 1, False, AnyPropertyType, &type, &format, &n, &after, &data) != Success)
        return std::nullopt;
    std::optional<long> v;
    // Xlib hands over format 32 items as C longs, 8 bytes each on 64-bit Linux, hence the cast to
    // unsigned long.
    if (data && n == 1 && format == 32) v = static_cast<long>(reinterpret_cast<unsigned long*>(data)[0]);
    if (data) XFree(data);
    return v;
}

// The XdndAware window under the root point, walking down from the top-level window.
std::optional<Window> target_at(Display* d, const Atoms& at, int x, int y, Window own, Window source) {
    Window root = DefaultRootWindow(d), from = root, child = 0;
    int cx = 0, cy = 0;
    // Each round asks which child of `from` holds the point and steps into it. A window manager's
    // frame usually has no XdndAware, so the search goes on to the client window inside it. It
    // ends without a target when no child is left.
    while (XTranslateCoordinates(d, root, from, x, y, &cx, &cy, &child) && child != None) {
        // Over the program's own window or the source window there is no target at all, not even
        // one deeper down.
        if (child == source || (own != 0 && child == own)) return std::nullopt;
        if (auto v = xdnd_version(d, at, child); v && *v >= 3) return child;
        from = child;
    }
    return std::nullopt;
}

void send(Display* d, Window to, Atom type, std::array<long, 5> l) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.display = d;
    ev.xclient.window = to;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    for (int i = 0; i < 5; ++i) ev.xclient.data.l[i] = l[static_cast<std::size_t>(i)];
    // With an empty event mask the message goes to the client that created the window.
    XSendEvent(d, to, False, NoEventMask, &ev);
    XFlush(d);
}

// Answers a request for the dragged files in the asked form.
void answer_selection(Display* d, const Atoms& at, const XSelectionRequestEvent& req, const std::string& uris,
                      const std::string& gnome) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = d;
    reply.xselection.requestor = req.requestor;
    reply.xselection.selection = req.selection;
    reply.xselection.target = req.target;
    reply.xselection.time = req.time;
    // None tells the requestor that it was refused; this stands unless one of the known targets
    // below supplies data.
    reply.xselection.property = None;
    // Older clients may leave the property unset; the target's name then serves as the property.
    const Atom prop = req.property != None ? req.property : req.target;
    const std::string* data = nullptr;
    if (req.target == at.uri_list) data = &uris;
    if (req.target == at.gnome) data = &gnome;
    if (req.target == at.utf8 || req.target == XA_STRING) data = &uris;
    if (data) {
        XChangeProperty(d, req.requestor, prop, req.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data->data()), static_cast<int>(data->size()));
        reply.xselection.property = prop;
    }
    XSendEvent(d, req.requestor, False, NoEventMask, &reply);
    XFlush(d);
}

}  // namespace

std::expected<DragOutcome, std::string> drag_files_out(const std::vector<std::filesystem::path>& paths,
                                                       const DragOutOptions& o) {
    if (paths.empty()) return std::unexpected(std::string("nothing to drag"));
    Connection c;
    if (!c.d) return std::unexpected(std::string("no display"));
    Display* d = c.d;
    const Atoms at(d);
    const Window root = DefaultRootWindow(d);
    XSetWindowAttributes wa{};
    c.source = XCreateWindow(d, root, -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent, 0, &wa);
    // Ownership comes before the first message, since a target may ask for the data as soon as it
    // has been entered.
    XSetSelectionOwner(d, at.selection, c.source, CurrentTime);
    const std::string uris = format_uri_list(paths);
    const std::string gnome = format_gnome_copied_files(paths, o.move);
    const Atom action = o.move ? at.action_move : at.action_copy;
    const long src = static_cast<long>(c.source);
    Window own = 0;
    if (o.own_window) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(static_cast<SDL_Window*>(o.own_window), &info) && info.subsystem == SDL_SYSWM_X11)
            own = info.info.x11.window;
    }

    std::optional<Window> target;
    // The latest answer of the current target; each status message overwrites it.
    bool accepted = false;
    // Handles what has arrived on the connection; true when the awaited message came.
    auto pump = [&](Atom awaited) {
        bool got = false;
        while (XPending(d) > 0) {
            XEvent ev;
            XNextEvent(d, &ev);
            if (ev.type == SelectionRequest) {
                answer_selection(d, at, ev.xselectionrequest, uris, gnome);
            } else if (ev.type == ClientMessage && target &&
                       static_cast<Window>(ev.xclient.data.l[0]) == *target) {
                if (ev.xclient.message_type == at.status) accepted = (ev.xclient.data.l[1] & 1) != 0;
                if (ev.xclient.message_type == awaited) got = true;
            }
        }
        return got;
    };
    // Pumping while waiting also serves selection requests: after the drop the target fetches the
    // files before it reports that it has finished. With a limit of zero it returns false without
    // looking at the queue.
    auto wait_for = [&](Atom awaited) {
        const auto end = Clock::now() + o.answer_limit;
        while (Clock::now() < end) {
            if (pump(awaited)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    };

    // Follow the pointer while the left button is held.
    for (;;) {
        Window r = 0, ch = 0;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        if (!XQueryPointer(d, root, &r, &ch, &x, &y, &wx, &wy, &mask)) break;
        // On release the target stays the one found by the last poll; a release before the first
        // poll leaves none.
        if (!(mask & Button1Mask)) break;
        const auto now_target = target_at(d, at, x, y, own, c.source);
        if (now_target != target) {
            if (target) send(d, *target, at.leave, {src, 0, 0, 0, 0});
            target = now_target;
            // The new window must not inherit the old one's consent.
            accepted = false;
            if (target)
                send(d, *target, at.enter,
                     {src, 5L << 24, static_cast<long>(at.uri_list), static_cast<long>(at.gnome), static_cast<long>(at.utf8)});
        }
        // Root coordinates share one value: x 300 and y 200 give 300 * 65536 + 200 = 19661000. The
        // mask keeps a negative y out of the upper half.
        if (target) send(d, *target, at.position, {src, 0, (static_cast<long>(x) << 16) | (y & 0xffff), CurrentTime, static_cast<long>(action)});
        pump(None);
        std::this_thread::sleep_for(o.poll_interval);
    }
    if (!target) return DragOutcome::cancelled;
    // The target's answer to the last position may still be on its way.
    if (!accepted && !wait_for(at.status)) {
        send(d, *target, at.leave, {src, 0, 0, 0, 0});
        return DragOutcome::timed_out;
    }
    // The wait ended with a status message that declined.
    if (!accepted) {
        send(d, *target, at.leave, {src, 0, 0, 0, 0});
        return DragOutcome::cancelled;
    }
    send(d, *target, at.drop, {src, 0, CurrentTime, 0, 0});
    // A timeout here comes after the drop was sent, so the target may already have read the files.
    return wait_for(at.finished) ? DragOutcome::dropped : DragOutcome::timed_out;
}

}  // namespace folvin::platform
