// The file clipboard over X11: an owner thread on a connection of its own, and short-lived
// reader connections.
#include "platform/file_clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

#include "platform/thread_name.h"

namespace folvin::platform {

namespace fs = std::filesystem;

namespace {

std::mutex TAKEN_MUTEX;
std::function<void()> TAKEN;  // on_file_clipboard_taken's

void tell_taken() {
    std::function<void()> taken;
    {
        std::lock_guard lock(TAKEN_MUTEX);
        taken = TAKEN;
    }
    if (taken) taken();
}

// ---- X error handling: errors on our own connections (a requestor window that vanished) are
// ignored; others go to the handler that was there before.

std::mutex g_displays_mutex;
std::vector<Display*> g_our_displays;
// Kept, never closed (see ~Owner); never destroyed either, so they stay reachable to the end.
std::vector<Display*>& g_broken_displays = *new std::vector<Display*>;
std::vector<Display*> g_dead_displays;    // connections whose server went away

bool is_dead(Display* dpy) {
    std::lock_guard lock(g_displays_mutex);
    return std::find(g_dead_displays.begin(), g_dead_displays.end(), dpy) != g_dead_displays.end();
}
XErrorHandler g_previous_handler = nullptr;
std::once_flag g_handler_once;

XIOErrorHandler g_previous_io_handler = nullptr;

bool is_ours(Display* dpy) {
    std::lock_guard lock(g_displays_mutex);
    for (Display* d : g_our_displays)
        if (d == dpy) return true;
    return false;
}

int on_x_error(Display* dpy, XErrorEvent* ev) {
    if (is_ours(dpy)) return 0;
    return g_previous_handler ? g_previous_handler(dpy, ev) : 0;
}

// A connection of ours that breaks (the server went away) is given up quietly; with the exit
// handler set per display, returning here keeps the process alive.
int on_x_io_error(Display* dpy) {
    if (is_ours(dpy)) {
        std::lock_guard lock(g_displays_mutex);
        if (std::find(g_dead_displays.begin(), g_dead_displays.end(), dpy) == g_dead_displays.end())
            g_dead_displays.push_back(dpy);
        return 0;
    }
    return g_previous_io_handler ? g_previous_io_handler(dpy) : 0;
}

Display* open_our_display() {
    static std::once_flag init_once;
    std::call_once(init_once, [] { XInitThreads(); });
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return nullptr;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return nullptr;
    // A lost server ends only the clipboard, not the process.
    XSetIOErrorExitHandler(dpy, [](Display*, void*) {}, nullptr);
    std::call_once(g_handler_once, [] {
        g_previous_handler = XSetErrorHandler(on_x_error);
        g_previous_io_handler = XSetIOErrorHandler(on_x_io_error);
    });
    std::lock_guard lock(g_displays_mutex);
    g_our_displays.push_back(dpy);
    return dpy;
}

// Ends one of our connections: closes it, or keeps it when its server is gone (Xlib cannot close
// such a connection without tripping over its own locks; it costs a few bytes for the rest of the
// process).
void end_our_display(Display* dpy, bool broken) {
    if (broken) {
        std::lock_guard lock(g_displays_mutex);
        g_broken_displays.push_back(dpy);
        return;
    }
    // Still ours while it closes, so that a broken connection closes quietly.
    XCloseDisplay(dpy);
    std::lock_guard lock(g_displays_mutex);
    std::erase(g_our_displays, dpy);
}

struct Atoms {
    Atom clipboard, targets, timestamp, multiple, incr, gnome, uri_list, utf8, text_plain_utf8, property;
    explicit Atoms(Display* d) {
        clipboard = XInternAtom(d, "CLIPBOARD", False);
        targets = XInternAtom(d, "TARGETS", False);
        timestamp = XInternAtom(d, "TIMESTAMP", False);
        multiple = XInternAtom(d, "MULTIPLE", False);
        incr = XInternAtom(d, "INCR", False);
        gnome = XInternAtom(d, "x-special/gnome-copied-files", False);
        uri_list = XInternAtom(d, "text/uri-list", False);
        utf8 = XInternAtom(d, "UTF8_STRING", False);
        text_plain_utf8 = XInternAtom(d, "text/plain;charset=utf-8", False);
        property = XInternAtom(d, "FOLVIN_SELECTION", False);
    }
};

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// Plain text of the list: one path a line; a path that is not UTF-8 is given as its URI.
std::string plain_text(const std::vector<fs::path>& paths) {
    std::string out;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i) out += '\n';
        out += valid_utf8(paths[i].native()) ? paths[i].native() : path_to_file_uri(paths[i]);
    }
    return out;
}

// What the owner thread is asked to do with the clipboard.
enum class Ask {
    put,      // take it, offering `files`
    empty,    // take it with nothing to offer: `files` is a cut whose paste is starting
    restore,  // offer `files` again while it is still held empty for them (their paste moved nothing)
};

struct PutRequest {
    Ask ask = Ask::put;
    CopiedFiles files;
    std::string gnome, uri_list, text;
    std::promise<bool> done;
};

// A request that offers the paths (a put, or a cut given back).
std::shared_ptr<PutRequest> offer_request(Ask ask, const std::vector<fs::path>& paths, bool cut) {
    auto r = std::make_shared<PutRequest>();
    r->ask = ask;
    r->files = CopiedFiles{paths, cut};
    r->gnome = format_gnome_copied_files(paths, cut);
    r->uri_list = format_uri_list(paths);
    r->text = plain_text(paths);
    return r;
}

bool same_set(const std::vector<fs::path>& a, const std::vector<fs::path>& b) {
    if (a.size() != b.size()) return false;
    std::vector<fs::path> x = a, y = b;
    std::sort(x.begin(), x.end());
    std::sort(y.begin(), y.end());
    return x == y;
}

// The clipboard owner: one connection, one hidden window, one thread.
struct Owner {
    Display* dpy = nullptr;
    Window win = 0;
    Atoms atoms;
    int wake_fd = -1;
    std::size_t max_bytes = 0;

    std::mutex mutex;
    std::deque<std::shared_ptr<PutRequest>> queue;
    std::atomic<bool> owned{false};
    std::atomic<bool> alive{true};
    // What we offer while we own the clipboard, none after a pasted cut (under `mutex`).
    std::optional<CopiedFiles> held;
    bool broken = false;  // the server went away (set by the owner thread before it ends)

    // The event number of the server's notices that the clipboard got an owner (XFixes), -1 without.
    int owner_notice = -1;

    // Owner-thread state.
    std::string gnome, uri_list, text;
    bool offering = false;                  // a file list, not the empty clipboard of a pasted cut
    std::optional<CopiedFiles> emptied_for;  // the pasted cut the clipboard was emptied for
    Time own_time = CurrentTime;
    std::shared_ptr<PutRequest> waiting;  // a put that waits for its server time

    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
    ~Owner() {
        if (wake_fd >= 0) ::close(wake_fd);
        end_our_display(dpy, broken);
    }

    Owner(Display* d) : dpy(d), atoms(d) {
        win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), -10, -10, 1, 1, 0, 0, 0);
        XSelectInput(dpy, win, PropertyChangeMask);
        long units = XExtendedMaxRequestSize(dpy);
        if (units == 0) units = XMaxRequestSize(dpy);
        max_bytes = static_cast<std::size_t>(units) * 4 - 1024;
        wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        // Every change of the clipboard's owner is told, also between other programs and when an owner
        // takes it again to offer something new (a cut handed back): a list of ours that another
        // program took may come back.
        int event_base = 0, error_base = 0, major = 5, minor = 0;
        if (XFixesQueryExtension(dpy, &event_base, &error_base) && XFixesQueryVersion(dpy, &major, &minor)) {
            XFixesSelectSelectionInput(dpy, win, atoms.clipboard, XFixesSetSelectionOwnerNotifyMask);
            owner_notice = event_base + XFixesSelectionNotify;
        }
        XFlush(dpy);
    }

    void post(std::shared_ptr<PutRequest> r) {
        {
            std::lock_guard lock(mutex);
            if (!alive.load()) {
                r->done.set_value(false);
                return;
            }
            queue.push_back(std::move(r));
        }
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_fd, &one, sizeof one);
    }

    void take_commands() {
        std::uint64_t v;
        while (::read(wake_fd, &v, sizeof v) > 0) {
        }
        std::deque<std::shared_ptr<PutRequest>> q;
        {
            std::lock_guard lock(mutex);
            q.swap(queue);
        }
        for (auto& r : q) {
            if (r->ask == Ask::restore) {
                restore(*r);
                continue;
            }
            if (waiting) waiting->done.set_value(false);  // superseded
            waiting = r;
            // A zero-length append yields a PropertyNotify that carries the server time.
            XChangeProperty(dpy, win, atoms.timestamp, atoms.timestamp, 8, PropModeAppend, nullptr, 0);
        }
    }

    // Offers the request's cut again while the clipboard is still held empty for it. A put still
    // waiting for its server time replaces it afterwards, as it would have replaced the empty one.
    void restore(PutRequest& r) {
        const bool ours =
            owned.load() && !offering && emptied_for && r.files.cut && same_set(emptied_for->paths, r.files.paths);
        if (ours) {
            gnome = std::move(r.gnome);
            uri_list = std::move(r.uri_list);
            text = std::move(r.text);
            offering = true;
            emptied_for.reset();
            {
                std::lock_guard lock(mutex);
                held = std::move(r.files);
            }
            // Taken again (at the time it was taken empty, which the server accepts), so that those who
            // follow the clipboard's owners learn that it offers files again.
            XSetSelectionOwner(dpy, atoms.clipboard, win, own_time);
        }
        r.done.set_value(ours);
    }

    // Nothing offered any more: the clipboard was lost, or the server went away.
    void forget() {
        owned.store(false);
        offering = false;
        emptied_for.reset();
        gnome.clear();
        uri_list.clear();
        text.clear();
        std::lock_guard lock(mutex);
        held.reset();
    }

    void finish_put(Time t) {
        if (!waiting) return;
        gnome = std::move(waiting->gnome);
        uri_list = std::move(waiting->uri_list);
        text = std::move(waiting->text);
        own_time = t;
        XSetSelectionOwner(dpy, atoms.clipboard, win, t);
        bool ok = XGetSelectionOwner(dpy, atoms.clipboard) == win;
        offering = ok && waiting->ask == Ask::put;
        emptied_for.reset();
        if (ok && waiting->ask == Ask::empty) emptied_for = waiting->files;
        {
            std::lock_guard lock(mutex);
            if (offering) held = std::move(waiting->files);
            else held.reset();
        }
        owned.store(ok);
        waiting->done.set_value(ok);
        waiting.reset();
    }

    void answer(const XSelectionRequestEvent& req) {
        XSelectionEvent ev{};
        ev.type = SelectionNotify;
        ev.display = req.display;
        ev.requestor = req.requestor;
        ev.selection = req.selection;
        ev.target = req.target;
        ev.time = req.time;
        ev.property = None;
        Atom prop = req.property == None ? req.target : req.property;
        bool in_time = req.time == CurrentTime || own_time == CurrentTime || req.time >= own_time;
        if (owned.load() && req.selection == atoms.clipboard && in_time) {
            auto give = [&](Atom type, const std::string& data) {
                if (data.size() > max_bytes) return;  // too big for one request: refuse
                XChangeProperty(dpy, req.requestor, prop, type, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
                ev.property = prop;
            };
            if (req.target == atoms.targets) {
                // The empty clipboard of a pasted cut names only these two.
                Atom list[] = {atoms.targets, atoms.timestamp, atoms.gnome, atoms.uri_list, atoms.utf8,
                               atoms.text_plain_utf8};
                XChangeProperty(dpy, req.requestor, prop, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(list), offering ? static_cast<int>(std::size(list)) : 2);
                ev.property = prop;
            } else if (req.target == atoms.timestamp) {
                long t = static_cast<long>(own_time);
                XChangeProperty(dpy, req.requestor, prop, XA_INTEGER, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(&t), 1);
                ev.property = prop;
            } else if (!offering) {
                // Nothing else to give.
            } else if (req.target == atoms.gnome) {
                give(atoms.gnome, gnome);
            } else if (req.target == atoms.uri_list) {
                give(atoms.uri_list, uri_list);
            } else if (req.target == atoms.utf8 || req.target == atoms.text_plain_utf8) {
                give(req.target, text);
            }
        }
        XSendEvent(dpy, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&ev));
    }

    void run() {
        int xfd = ConnectionNumber(dpy);
        while (true) {
            while (XPending(dpy)) {
                XEvent ev;
                XNextEvent(dpy, &ev);
                switch (ev.type) {
                    case SelectionRequest: answer(ev.xselectionrequest); break;
                    case SelectionClear:
                        if (ev.xselectionclear.selection == atoms.clipboard) {
                            forget();
                            // With the owner notices, told by the notice of the new owner instead.
                            if (owner_notice < 0) tell_taken();
                        }
                        break;
                    case PropertyNotify:
                        if (ev.xproperty.window == win && ev.xproperty.atom == atoms.timestamp)
                            finish_put(ev.xproperty.time);
                        break;
                    default:
                        if (ev.type == owner_notice) {
                            const auto& n = reinterpret_cast<const XFixesSelectionNotifyEvent&>(ev);
                            if (n.selection == atoms.clipboard && n.owner != win) {
                                // The notice may come before the SelectionClear: what we offered is over.
                                if (owned.load()) forget();
                                tell_taken();
                            }
                        }
                        break;
                }
            }
            if (is_dead(dpy)) {
                broken = true;
                break;
            }
            XFlush(dpy);
            // A flush also reads what has arrived into Xlib's queue, where a wait on the socket would
            // not see it (the server time of a put, left until the next event came, for seconds).
            if (XEventsQueued(dpy, QueuedAlready) > 0) continue;
            pollfd fds[2] = {{xfd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents & POLLIN) take_commands();
            if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {  // the server went away
                broken = true;
                break;
            }
        }
        forget();
        std::lock_guard lock(mutex);
        alive.store(false);
        if (waiting) waiting->done.set_value(false);
        waiting.reset();
        for (auto& r : queue) r->done.set_value(false);
        queue.clear();
    }
};

std::mutex g_owner_mutex;
std::shared_ptr<Owner> g_owner;  // shared with its thread; the last of the two frees it

std::shared_ptr<Owner> owner() {
    std::lock_guard lock(g_owner_mutex);
    // An owner whose server went away is replaced; its thread has ended or is ending.
    if (g_owner && g_owner->alive.load()) return g_owner;
    g_owner.reset();
    Display* dpy = open_our_display();
    if (!dpy) return nullptr;
    auto o = std::make_shared<Owner>(dpy);
    if (!spawn_named_thread("clipboard-owner", [o] { o->run(); })) return nullptr;
    g_owner = o;
    return g_owner;
}

// The owner as it is, none when none was made.
std::shared_ptr<Owner> current_owner() {
    std::lock_guard lock(g_owner_mutex);
    return g_owner;
}

// Hands the request to the owner thread and waits until it was done (or not).
std::expected<void, std::string> ask_owner(Owner& o, std::shared_ptr<PutRequest> r) {
    auto done = r->done.get_future();
    o.post(std::move(r));
    if (done.wait_for(CLIPBOARD_WAIT_LIMIT) != std::future_status::ready) return std::unexpected("clipboard busy");
    if (!done.get()) return std::unexpected("clipboard not taken");
    return {};
}

// Takes the clipboard as the request asks, through the owner (made when there is none).
std::expected<void, std::string> take_clipboard(std::shared_ptr<PutRequest> r) {
    auto o = owner();
    if (!o) return std::unexpected("no X display");
    return ask_owner(*o, std::move(r));
}

// ---- Reading ----

// A read that gave up on a slow owner keeps its connection and window a while: the owner's late
// answer then lands on a live window instead of failing (xclip, for one, exits on that failure,
// and what it held is gone from the clipboard). The oldest are closed by later reads.
struct Lingering {
    Display* dpy;
    std::chrono::steady_clock::time_point until;
};
constexpr std::chrono::seconds LINGER_FOR{5};
constexpr std::size_t MOST_LINGERING = 8;
std::mutex g_lingering_mutex;
std::deque<Lingering>& g_lingering = *new std::deque<Lingering>;

// Closes the connections that have lingered long enough, and the oldest beyond the cap.
void close_lingering() {
    std::vector<Display*> done;
    {
        std::lock_guard lock(g_lingering_mutex);
        const auto now = std::chrono::steady_clock::now();
        while (!g_lingering.empty() && (g_lingering.front().until <= now || g_lingering.size() > MOST_LINGERING)) {
            done.push_back(g_lingering.front().dpy);
            g_lingering.pop_front();
        }
    }
    for (Display* dpy : done) end_our_display(dpy, is_dead(dpy));
}

void linger(Display* dpy) {
    std::lock_guard lock(g_lingering_mutex);
    g_lingering.push_back({dpy, std::chrono::steady_clock::now() + LINGER_FOR});
}

struct Reader {
    Display* dpy;
    Window win;
    Atoms atoms;
    std::chrono::steady_clock::time_point deadline;
    bool gave_up = false;  // an owner did not answer in time; the window stays for its late answer

    Reader(Display* d, std::chrono::milliseconds timeout)
        : dpy(d), atoms(d), deadline(std::chrono::steady_clock::now() + timeout) {
        win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), -10, -10, 1, 1, 0, 0, 0);
        XSelectInput(dpy, win, PropertyChangeMask);
    }
    ~Reader() {
        if (!gave_up && !is_dead(dpy)) XDestroyWindow(dpy, win);
    }

    // Waits for an event that `match` accepts; false at the deadline.
    template <class Match>
    bool wait_for(XEvent& out, Match match) {
        while (true) {
            while (XPending(dpy)) {
                XNextEvent(dpy, &out);
                if (match(out)) return true;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                gave_up = true;
                return false;
            }
            pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(left.count()));
        }
    }

    // Reads and deletes the property; INCR transfers are followed to their end.
    std::optional<std::string> read_property() {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, win, atoms.property, 0, 0x1fffffff, True, AnyPropertyType, &type, &format, &count,
                               &after, &data) != Success)
            return std::nullopt;
        if (type == atoms.incr) {
            if (data) XFree(data);
            std::string all;
            while (true) {
                XEvent ev;
                if (!wait_for(ev, [&](const XEvent& e) {
                        return e.type == PropertyNotify && e.xproperty.window == win &&
                               e.xproperty.atom == atoms.property && e.xproperty.state == PropertyNewValue;
                    }))
                    return std::nullopt;
                data = nullptr;
                if (XGetWindowProperty(dpy, win, atoms.property, 0, 0x1fffffff, True, AnyPropertyType, &type, &format,
                                       &count, &after, &data) != Success)
                    return std::nullopt;
                std::size_t bytes = count * static_cast<std::size_t>(format / 8);
                if (data) {
                    all.append(reinterpret_cast<char*>(data), bytes);
                    XFree(data);
                }
                if (bytes == 0) return all;
                if (all.size() > (std::size_t(256) << 20)) return std::nullopt;
            }
        }
        std::string out;
        if (data) {
            if (format == 8) out.assign(reinterpret_cast<char*>(data), count);
            if (format == 32 && type == XA_ATOM) out.assign(reinterpret_cast<char*>(data), count * sizeof(long));
            XFree(data);
        }
        if (format != 8 && !(format == 32 && type == XA_ATOM)) return std::nullopt;
        return out;
    }

    // The targets the owner offers; none when it does not answer TARGETS.
    std::optional<std::vector<Atom>> targets() {
        auto raw = convert(atoms.targets);
        if (!raw || raw->size() % sizeof(long) != 0) return std::nullopt;
        std::vector<Atom> out;
        for (std::size_t i = 0; i < raw->size(); i += sizeof(long)) {
            long v;
            std::memcpy(&v, raw->data() + i, sizeof v);
            out.push_back(static_cast<Atom>(v));
        }
        return out;
    }

    // The clipboard's data as `target`; none when the owner does not offer it. Nothing is asked once
    // the owner was given up on: its late answers all land in the one property, and one of them
    // would be taken for another target's.
    std::optional<std::string> convert(Atom target) {
        if (gave_up) return std::nullopt;
        XConvertSelection(dpy, atoms.clipboard, target, atoms.property, win, CurrentTime);
        XFlush(dpy);
        XEvent ev;
        if (!wait_for(ev, [&](const XEvent& e) {
                return e.type == SelectionNotify && e.xselection.requestor == win && e.xselection.target == target;
            }))
            return std::nullopt;
        if (ev.xselection.property == None) return std::nullopt;
        return read_property();
    }
};

}  // namespace

std::expected<void, std::string> put_files_on_clipboard(const std::vector<fs::path>& paths, bool cut) {
    return take_clipboard(offer_request(Ask::put, paths, cut));
}

std::expected<void, std::string> empty_clipboard_for_pasted_cut(const std::vector<fs::path>& paths) {
    auto r = std::make_shared<PutRequest>();
    r->ask = Ask::empty;
    r->files = CopiedFiles{paths, true};
    return take_clipboard(std::move(r));
}

namespace {

// What our owner offers (a list, or none after a pasted cut) while it holds the clipboard.
std::optional<std::optional<CopiedFiles>> own_clipboard_files() {
    auto o = current_owner();
    if (!o || !o->owned.load()) return std::nullopt;
    std::lock_guard lock(o->mutex);
    return o->held;
}

}  // namespace

std::expected<std::optional<CopiedFiles>, std::string> read_files_from_clipboard(std::chrono::milliseconds timeout) {
    if (auto own = own_clipboard_files()) return *own;
    close_lingering();
    Display* dpy = open_our_display();
    if (!dpy) return std::unexpected("no X display");
    std::optional<CopiedFiles> result;
    bool gave_up = false;
    {
        Reader reader(dpy, timeout);
        if (XGetSelectionOwner(dpy, reader.atoms.clipboard) != None) {
            auto offered = reader.targets();
            auto offers = [&](Atom a) { return !offered || std::find(offered->begin(), offered->end(), a) != offered->end(); };
            std::optional<std::string> g, u, t;
            if (offers(reader.atoms.gnome)) g = reader.convert(reader.atoms.gnome);
            // A list offered as files that is none (or holds an entry that is no local file) is
            // told apart from a clipboard without a file list.
            if (g) {
                result = parse_gnome_copied_files(*g);
                if (!result) result = CopiedFiles{{}, false, true};
            } else if (offers(reader.atoms.uri_list) && (u = reader.convert(reader.atoms.uri_list))) {
                auto paths = parse_uri_list(*u);
                result = paths ? CopiedFiles{std::move(*paths), false} : CopiedFiles{{}, false, true};
            } else if (offers(reader.atoms.utf8) && (t = reader.convert(reader.atoms.utf8))) {
                // Text counts only when every line is a local file URI; plain text is no file list. Text
                // that offers file URIs and holds an entry that is no local file is a list that cannot
                // be used, as it would be under the other two targets.
                if (auto paths = parse_uri_list(*t)) result = CopiedFiles{std::move(*paths), false};
                else if (offers_file_uris(*t)) result = CopiedFiles{{}, false, true};
            }
        }
        gave_up = reader.gave_up;
    }
    const bool dead = is_dead(dpy);
    if (gave_up && !dead) {
        linger(dpy);
    } else {
        end_our_display(dpy, dead);
    }
    // An owner that did not answer in time tells nothing of what it holds: whatever was read before
    // may be a part (the list without its word of cut), and no list is no answer either.
    if (gave_up) return std::unexpected("the clipboard's owner did not answer in time");
    return result;
}

bool owns_file_clipboard() {
    auto o = current_owner();
    return o && o->owned.load();
}

void on_file_clipboard_taken(std::function<void()> taken) {
    std::lock_guard lock(TAKEN_MUTEX);
    TAKEN = std::move(taken);
}

bool restore_unpasted_cut(const std::vector<fs::path>& paths) {
    auto o = current_owner();
    if (!o || !o->owned.load()) return false;  // never taken, or another program holds it now
    return ask_owner(*o, offer_request(Ask::restore, paths, true)).has_value();
}

}  // namespace folvin::platform
