/*
 * Starts a program on a private X display, feeds it synthetic input through XTest and reads its
 * window back as RGBA images, which the pixel-counting helpers at the end then judge. Constructing
 * an App makes the folders and opens the harness's own X connection, launch() starts the process,
 * and wait_for_window() fills in the window id that screenshots, resizing and pointer input depend
 * on, so the calls come in that order. Waiting is polling against a steady-clock deadline. The
 * child is reaped by a wait method or by the destructor, and exit_status records that a wait
 * method has already done it.
 */
#include "gui/gui_harness.h"

#include "support/private_x.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unordered_map>
#include <utility>

extern char** environ;

namespace folvin::test::gui {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The header stores the connection as void*, which keeps Xlib and its macros out of the files that
// include it.
Display* dpy(void* d) { return static_cast<Display*>(d); }

// Starts argv_in[0], which has to be a path because posix_spawn does not search PATH. The result
// is the child's pid, or -1 when it could not be started. Both output files are truncated, so a
// second launch into the same folder replaces the first one's output.
pid_t spawn(const std::vector<std::string>& argv_in, const std::vector<std::string>& env_in, const fs::path& out,
            const fs::path& err) {
    // posix_spawn takes arrays of non-const char*, so the strings are copied. The copies must not
    // change once their data() pointers are collected, and both arrays end in a null pointer.
    std::vector<std::string> argv_s = argv_in, env_s = env_in;
    std::vector<char*> argv, envp;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    // posix_spawn returns the error number itself, and the pid is unspecified after a failure,
    // hence the reset to -1.
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Merging through a map leaves one entry per name, with the override winning over the inherited
// value.
std::vector<std::string> current_env(const std::map<std::string, std::string>& overrides) {
    std::map<std::string, std::string> all;
    for (char** e = environ; *e; ++e) {
        std::string kv(*e);
        // Splits at the first '=' only, as a value may hold more of them: "A=b=c" gives the name A
        // and the value "b=c".
        auto eq = kv.find('=');
        if (eq != std::string::npos) all[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : overrides) all[k] = v;
    std::vector<std::string> out;
    for (const auto& [k, v] : all) out.push_back(k + "=" + v);
    return out;
}

// A file that cannot be opened reads as an empty string.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The _NET_WM_PID of a window, none without one.
std::optional<pid_t> window_pid(Display* d, Window w) {
    const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);  // atoms belong to one server: never cached
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, left = 0;
    unsigned char* data = nullptr;
    // A missing property still returns Success, with no items, so the count and format are checked
    // below too.
    if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &left, &data) != Success)
        return std::nullopt;
    std::optional<pid_t> out;
    // Xlib hands over 32-bit items as unsigned long, whatever the size of a long, so the value is
    // read through that type.
    if (data && n == 1 && format == 32) out = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return out;
}

// Searches depth first, a window before its children. A window with the right pid that is not
// viewable does not end the search: its children are still looked at.
std::optional<Window> find_window(Display* d, Window w, pid_t pid) {
    if (auto p = window_pid(d, w); p && *p == pid) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    // Fails when the window vanished since its parent listed it; that branch then counts as having
    // no match.
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < n && !found; ++i) found = find_window(d, children[i], pid);
    if (children) XFree(children);
    return found;
}

// Xlib's default handler ends the process on a protocol error. Windows can disappear between two
// requests, so errors are swallowed here and callers go by the return values of the Xlib calls.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

// The program of this build, or the one FOLVIN_GUI_PROGRAM names (to run the tests against another
// build, an older one for instance).
fs::path program_path() {
    // An empty variable counts as unset.
    if (const char* other = std::getenv("FOLVIN_GUI_PROGRAM"); other && *other) return other;
    return fs::path(FOLVIN_BINARY_DIR) / "folvin";
}

// ---- X server ----

std::optional<XServer> XServer::start(std::uint32_t width, std::uint32_t height) {
    // For example "1600x1000x24". App::screenshot() relies on the 24-bit depth when it takes the
    // colour channels apart.
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // With -noreset the server does not reset itself when its last client disconnects.
    test::PrivateXServer p = test::start_private_x({"-screen", "0", screen, "-noreset"});
    if (p.display.empty()) return std::nullopt;
    XServer s;
    s.pid = p.pid;
    s.display = p.display;
    return s;
}

// The source's pid becomes -1, so that destroying the moved-from object does not end the server.
XServer::XServer(XServer&& o) noexcept : pid(std::exchange(o.pid, -1)), display(std::move(o.display)) {}

XServer::~XServer() {
    // Borrowed and moved-from servers have pid -1, and kill(-1) would signal every process the
    // user may signal.
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        int st = 0;
        ::waitpid(pid, &st, 0);
    }
}

// ---- The program ----

App::App(std::string test_name) : App(std::move(test_name), nullptr) {}

App::App(std::string test_name, const App& other) : App(std::move(test_name), &other) {}

// Both public constructors end up here. A null `other` means a server of its own; an `other`
// without a server leaves this App without one as well, and ready() is then false.
App::App(std::string test_name, const App* other) : name(std::move(test_name)) {
    home = root.path / "home";
    config = root.path / "config";
    data = root.path / "data";
    fs::create_directories(home);
    fs::create_directories(config);
    fs::create_directories(data);
    // The XDG base directory specification wants this folder accessible to its owner alone, hence
    // the mode set next.
    fs::create_directories(root.path / "runtime");
    ::chmod((root.path / "runtime").c_str(), 0700);
    artifacts = fs::path(FOLVIN_BINARY_DIR) / "gui-artifacts";
    fs::create_directories(artifacts);
    if (other && other->x) {
        // The pid stays -1, so this copy's destructor leaves the shared server running.
        x.emplace();  // no process of its own
        x->display = other->x->display;
    } else if (!other) {
        if (auto s = XServer::start()) x.emplace(std::move(*s));
    }
    if (!x) return;
    // The handler is process-wide: it covers the connections of all App objects.
    XSetErrorHandler(ignore_x_errors);
    display = XOpenDisplay(x->display.c_str());
}

App::~App() {
    // Once exit_status is set the child has been reaped and its pid may belong to another process,
    // so it must be neither signalled nor waited for.
    if (pid > 0 && !exit_status) {
        ::kill(pid, SIGKILL);
        int st = 0;
        ::waitpid(pid, &st, 0);
    }
    // Runs before the members are destroyed, so the connection closes while the server in `x` is
    // still up.
    if (display) XCloseDisplay(dpy(display));
}

// Later layers win: the test process's own environment, then the values below, then `env`. True
// means only that the process was started; whether it opens a window is for wait_for_window() to
// find out.
bool App::launch(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    if (!ready()) return false;
    std::map<std::string, std::string> vars = {
        {"DISPLAY", x->display},
        {"HOME", home.string()},
        {"XDG_CONFIG_HOME", config.string()},
        {"XDG_DATA_HOME", data.string()},
        {"XDG_CACHE_HOME", (root.path / "cache").string()},
        {"XDG_RUNTIME_DIR", (root.path / "runtime").string()},
        {"LANG", "en_US.UTF-8"},
        {"LANGUAGE", "en"},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"},
    };
    // Pins Vulkan to the lavapipe software driver where its manifest is installed; elsewhere the
    // loader chooses as usual.
    if (fs::exists("/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"))
        vars["VK_ICD_FILENAMES"] = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
    for (const auto& [k, v] : env) vars[k] = v;
    // Every test starts straight into the window: the terms count as accepted unless the test asks
    // for the first-run page (or prepared a config.ini of its own).
    if (!first_run && !fs::exists(settings_dir() / "config.ini")) {
        fs::create_directories(settings_dir());
        std::ofstream(settings_dir() / "config.ini", std::ios::binary) << "agreement_accepted = 1\n";
    }
    std::vector<std::string> argv = {program_path().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    pid = spawn(argv, current_env(vars), root.path / "stdout.txt", root.path / "stderr.txt");
    return pid > 0;
}

// Can be read while the program runs, and then holds what it has written so far.
std::string App::stderr_text() const { return read_all(root.path / "stderr.txt"); }
std::string App::stdout_text() const { return read_all(root.path / "stdout.txt"); }

// Each round looks for the window first and then checks whether the child has ended, so a crash at
// startup returns at once instead of using up the limit.
bool App::wait_for_window(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (auto w = find_window(dpy(display), DefaultRootWindow(dpy(display)), pid)) {
            window = *w;
            return true;
        }
        int st = 0;
        if (::waitpid(pid, &st, WNOHANG) == pid) {
            // Kept so that wait_for_exit() and the destructor do not wait for the reaped child
            // again. An exit with code 3 gives 3, a death by SIGKILL gives -1.
            exit_status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            return false;
        }
        ::usleep(20'000);
    }
    return false;
}

// All zeros when there is no window yet or the query fails; screenshot() takes a zero size as
// nothing to read.
Geometry App::geometry() const {
    Geometry g;
    XWindowAttributes a;
    if (window && XGetWindowAttributes(dpy(display), window, &a)) {
        g.x = a.x;
        g.y = a.y;
        g.width = static_cast<std::uint32_t>(a.width);
        g.height = static_cast<std::uint32_t>(a.height);
    }
    return g;
}

// Compares the size the X server reports, so true does not mean that the program has already drawn
// at that size.
bool App::wait_for_size(std::uint32_t width, std::uint32_t height, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        Geometry g = geometry();
        if (g.width == width && g.height == height) return true;
        ::usleep(20'000);
    }
    return false;
}

// Calls with the same label write to the same file, so polling does not pile up artifacts.
std::optional<RgbaImage> App::screenshot(const std::string& label) {
    if (!window) return std::nullopt;
    Geometry g = geometry();
    if (g.width == 0 || g.height == 0) return std::nullopt;
    // Null when the window is not viewable, reaches off the screen or shrank since its size was
    // read.
    XImage* img = XGetImage(dpy(display), window, 0, 0, g.width, g.height, AllPlanes, ZPixmap);
    if (!img) return std::nullopt;
    RgbaImage out;
    out.width = g.width;
    out.height = g.height;
    out.pixels.resize(std::size_t{g.width} * g.height * 4);
    for (std::uint32_t y = 0; y < g.height; ++y) {
        for (std::uint32_t x = 0; x < g.width; ++x) {
            const unsigned long p = XGetPixel(img, static_cast<int>(x), static_cast<int>(y));
            std::uint8_t* o = &out.pixels[(std::size_t{y} * g.width + x) * 4];
            // The shifts fit a 24-bit visual with red in bits 16 to 23, green in 8 to 15 and blue
            // in 0 to 7: 0x14C828 becomes 20, 200, 40.
            o[0] = static_cast<std::uint8_t>((p & img->red_mask) >> 16);
            o[1] = static_cast<std::uint8_t>((p & img->green_mask) >> 8);
            o[2] = static_cast<std::uint8_t>(p & img->blue_mask);
            // The visual has no alpha channel, so each pixel is made opaque.
            o[3] = 255;
        }
    }
    XDestroyImage(img);
    write_png(artifacts / (name + "-" + label + ".png"), out);
    return out;
}

// Compares each screenshot with the one before it. If the window can no longer be read, the last
// good image is returned.
std::optional<RgbaImage> App::settled(const std::string& label) {
    std::optional<RgbaImage> last = screenshot(label);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (last && std::chrono::steady_clock::now() < end) {
        ::usleep(80'000);
        std::optional<RgbaImage> next = screenshot(label);
        if (!next) return last;
        // The sizes are compared as well, because a 2 × 3 and a 3 × 2 image of one colour have
        // equal pixel data.
        const bool same = next->width == last->width && next->height == last->height && next->pixels == last->pixels;
        last = std::move(next);
        if (same) return last;
    }
    return last;
}

bool App::input_then_wait(const std::string& label, const std::function<void()>& act) {
    const std::optional<RgbaImage> before = screenshot(label + "-before");
    // Runs even when the first screenshot failed, so the input is sent in any case; the result is
    // then false for want of a comparison.
    act();
    if (!before) return false;
    const auto changed = [&](const RgbaImage& img) {
        // A window of another size does not count as changed, so this does not suit input that
        // resizes it.
        return img.pixels.size() == before->pixels.size() && img.pixels != before->pixels;
    };
    const std::optional<RgbaImage> after = screenshot_until(label, changed);
    // screenshot_until() also returns its last image on time-out, so the condition is tested once
    // more.
    return after && changed(*after);
}

// XTest works in root window coordinates. With the window at (100, 50), the point (10, 20) becomes
// (110, 70).
void App::move_pointer(std::int32_t wx, std::int32_t wy) {
    Display* d = dpy(display);
    int rx = 0, ry = 0;
    Window child = 0;
    XTranslateCoordinates(d, window, DefaultRootWindow(d), wx, wy, &rx, &ry, &child);
    XTestFakeMotionEvent(d, -1, rx, ry, CurrentTime);
    XSync(d, False);
}

// The pauses give the program time to handle the motion before the press, and the press before the
// release. CurrentTime is 0, which XTest takes as no delay of its own.
void App::click(std::int32_t wx, std::int32_t wy, unsigned button) {
    Display* d = dpy(display);
    move_pointer(wx, wy);
    ::usleep(30'000);
    XTestFakeButtonEvent(d, button, True, CurrentTime);
    XSync(d, False);
    ::usleep(30'000);
    XTestFakeButtonEvent(d, button, False, CurrentTime);
    XSync(d, False);
}

void App::drag(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    Display* d = dpy(display);
    move_pointer(x0, y0);
    ::usleep(30'000);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XSync(d, False);
    constexpr int kSteps = 8;
    for (int i = 1; i <= kSteps; ++i) {
        ::usleep(30'000);
        // Multiplying before dividing makes the last step land exactly on the end point: from 100
        // to 200 the steps are 112, 125, 137 and so on up to 200.
        move_pointer(x0 + (x1 - x0) * i / kSteps, y0 + (y1 - y0) * i / kSteps);
    }
    ::usleep(60'000);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
}

// The modifiers go down before the pointer moves and come up after the button is released, so the
// whole click happens under them.
void App::click_holding(const std::string& keysyms, std::int32_t wx, std::int32_t wy, unsigned button) {
    Display* d = dpy(display);
    std::vector<KeyCode> codes;
    std::stringstream in(keysyms);
    // '+' is the separator, so the plus key itself is written by its keysym name, "plus".
    for (std::string name; std::getline(in, name, '+');) codes.push_back(XKeysymToKeycode(d, XStringToKeysym(name.c_str())));
    for (KeyCode c : codes) XTestFakeKeyEvent(d, c, True, CurrentTime);
    XSync(d, False);
    click(wx, wy, button);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(d, *it, False, CurrentTime);
    XSync(d, False);
}

// Sends the bare key without Shift, so "A" and "a" press the same key; a shifted one needs chord()
// or type().
void App::key(const std::string& keysym_name) {
    Display* d = dpy(display);
    KeyCode code = XKeysymToKeycode(d, XStringToKeysym(keysym_name.c_str()));
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XSync(d, False);
}

// Modifiers have to come first in the string, since each key stays down while the later ones are
// pressed.
void App::chord(const std::string& keysyms) {
    Display* d = dpy(display);
    std::vector<KeyCode> codes;
    std::stringstream in(keysyms);
    for (std::string name; std::getline(in, name, '+');) codes.push_back(XKeysymToKeycode(d, XStringToKeysym(name.c_str())));
    for (KeyCode c : codes) XTestFakeKeyEvent(d, c, True, CurrentTime);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(d, *it, False, CurrentTime);
    XSync(d, False);
}

void App::type(const std::string& text) {
    Display* d = dpy(display);
    const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
    for (unsigned char ch : text) {
        // Printable ASCII characters are their own keysyms.
        const KeySym sym = ch;
        const KeyCode code = XKeysymToKeycode(d, sym);
        // The keyboard map has no key for this character, so it is left out and typing goes on.
        if (code == 0) continue;
        // Compares with the key's unshifted symbol: for 'A' that is 'a', so Shift is held; for 'a'
        // they are equal and it is not.
        const bool shifted = XkbKeycodeToKeysym(d, code, 0, 0) != sym;
        if (shifted) XTestFakeKeyEvent(d, shift, True, CurrentTime);
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        XTestFakeKeyEvent(d, code, False, CurrentTime);
        if (shifted) XTestFakeKeyEvent(d, shift, False, CurrentTime);
        XSync(d, False);
    }
}

// Returns when the server has handled the request, not when the program has redrawn;
// wait_for_size() and a screenshot condition cover the rest.
void App::resize(std::uint32_t width, std::uint32_t height) {
    // To the screen's corner as well: XGetImage reads only windows that lie wholly on the screen.
    XMoveResizeWindow(dpy(display), window, 0, 0, width, height);
    XSync(dpy(display), False);
}

void App::signal(int sig) {
    if (pid > 0) ::kill(pid, sig);
}

std::optional<int> App::wait_for_exit(std::chrono::milliseconds limit) {
    // Waiting again for a reaped child would fail on every round until the limit passed.
    if (exit_status) return exit_status;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        int st = 0;
        if (::waitpid(pid, &st, WNOHANG) == pid) {
            exit_status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            return exit_status;
        }
        ::usleep(20'000);
    }
    return std::nullopt;
}

// Looks at the first three channels and ignores alpha. The limit itself still counts as equal: at
// tolerance 24 a difference of 24 is the same colour and 25 is not.
bool differs(const std::uint8_t* a, const std::uint8_t* b, int tolerance) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(int(a[i]) - int(b[i])) > tolerance) return true;
    return false;
}

// Uses the default tolerance of differs(), so slight shifts in shade are not counted. A box
// outside either image gives 0.
std::size_t changed_pixels(const RgbaImage& a, const RgbaImage& b, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                           std::uint32_t y1) {
    std::size_t n = 0;
    for (std::uint32_t y = y0; y < y1 && y < a.height && y < b.height; ++y)
        for (std::uint32_t x = x0; x < x1 && x < a.width && x < b.width; ++x) n += differs(a.at(x, y), b.at(x, y));
    return n;
}

std::size_t failure_toast_ink(const RgbaImage& img) {
    std::size_t n = 0;
    for (std::uint32_t y = 575; y < 612 && y < img.height; ++y)
        for (std::uint32_t x = 60; x < 840 && x < img.width; ++x) {
            const std::uint8_t* p = img.at(x, y);
            // Accepts a range of reds, so blended text edges count too: (230, 20, 20) passes,
            // while white fails on green and blue.
            if (p[0] > 170 && p[1] < 130 && p[2] < 140) ++n;
        }
    return n;
}

// With {20, 200, 40} wanted, (60, 200, 40) still counts and (61, 200, 40) does not.
std::size_t pixels_near(const RgbaImage& img, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
                        std::array<std::uint8_t, 3> rgb) {
    const std::uint8_t want[4] = {rgb[0], rgb[1], rgb[2], 255};
    std::size_t n = 0;
    for (std::uint32_t y = y0; y < std::min(y1, img.height); ++y)
        for (std::uint32_t x = x0; x < std::min(x1, img.width); ++x)
            if (!differs(img.at(x, y), want, 40)) ++n;
    return n;
}

// Goes over the band twice: first to find its most common colour, taken as the background, then to
// count what stands out from it. A band of 70 white and 30 black pixels gives 30.
std::size_t ink_pixels(const RgbaImage& img, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
    x1 = std::min(x1, img.width);
    y1 = std::min(y1, img.height);
    std::unordered_map<std::uint32_t, std::size_t> counts;
    for (std::uint32_t y = y0; y < y1; ++y)
        for (std::uint32_t x = x0; x < x1; ++x) {
            const std::uint8_t* p = img.at(x, y);
            // Packs the three channels into one key, 0xRRGGBB, so exact colours are counted here;
            // the tolerance applies only in the second pass.
            counts[(std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2]]++;
        }
    // The band is empty or lies outside the image.
    if (counts.empty()) return 0;
    std::uint32_t common = 0;
    std::size_t best = 0;
    for (auto [c, n] : counts)
        if (n > best) {
            best = n;
            common = c;
        }
    const std::uint8_t bg[3] = {std::uint8_t(common >> 16), std::uint8_t(common >> 8), std::uint8_t(common)};
    std::size_t ink = 0;
    for (std::uint32_t y = y0; y < y1; ++y)
        for (std::uint32_t x = x0; x < x1; ++x)
            if (differs(img.at(x, y), bg, 40)) ++ink;
    return ink;
}

}  // namespace folvin::test::gui
