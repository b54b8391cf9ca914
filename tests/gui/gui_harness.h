#pragma once
// The real program in a real window, driven as a person would: a private Xvfb server (no window
// manager), the program started on it with lavapipe and private HOME / XDG folders, its window found by
// _NET_WM_PID, real pointer and key input through XTest, and the window's pixels read with XGetImage and
// written as PNG artifacts into the build tree.
//
// Every GUI test of the program uses this harness.
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/png_io.h"
#include "support/temp_dir.h"

namespace folvin::test::gui {

// A private X server on a free display number, ended with the harness.
struct XServer {
    pid_t pid = -1;
    std::string display;  // ":N"

    static std::optional<XServer> start(std::uint32_t width = 1600, std::uint32_t height = 1000);
    XServer() = default;
    XServer(XServer&& o) noexcept;
    XServer& operator=(XServer&&) = delete;
    ~XServer();
};

struct Geometry {
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
};

// One run of the program.
struct App {
    TempDir root;  // home, config, data, runtime folders and the captured output
    std::filesystem::path home, config, data;
    std::optional<XServer> x;
    void* display = nullptr;  // the harness's own X connection (Display*)
    pid_t pid = -1;
    unsigned long window = 0;  // the program's top-level window, once found
    std::filesystem::path artifacts;  // where screenshots go
    std::string name;                 // test name, for artifact files
    std::optional<int> exit_status;
    // Start on the first-run terms page: no prepared config.ini accepting the terms.
    bool first_run = false;

    // Prepares the private folders and the X server; nothing runs yet.
    explicit App(std::string test_name);
    // A second program on the screen of `other` (its own private folders, the other's X server, which
    // ends with the other).
    App(std::string test_name, const App& other);
    App(const App&) = delete;
    App& operator=(const App&) = delete;
    ~App();

    bool ready() const { return x.has_value() && display != nullptr; }
    // The program's settings folder ($XDG_CONFIG_HOME/folvin).
    std::filesystem::path settings_dir() const { return config / "folvin"; }

    // Starts the program with the arguments (extra environment variables may be given).
    bool launch(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {});
    // Waits until the program's window is mapped; false on time-out or when the program ended.
    bool wait_for_window(std::chrono::milliseconds limit = std::chrono::seconds(20));
    Geometry geometry() const;
    // Waits until the window has that size.
    bool wait_for_size(std::uint32_t width, std::uint32_t height, std::chrono::milliseconds limit = std::chrono::seconds(10));

    // The window's pixels now (RGBA); written to <artifacts>/<name>-<label>.png.
    std::optional<RgbaImage> screenshot(const std::string& label);
    // Takes screenshots until `pred` holds for one (or the limit passes); the last one taken.
    template <class Pred>
    std::optional<RgbaImage> screenshot_until(const std::string& label, Pred pred,
                                              std::chrono::milliseconds limit = std::chrono::seconds(10));

    // The same, but only a screenshot for which `pred` holds: none when the limit passed first.
    template <class Pred>
    std::optional<RgbaImage> screenshot_showing(const std::string& label, Pred pred,
                                                std::chrono::milliseconds limit = std::chrono::seconds(10));

    // A screenshot once two taken 80 ms apart are the same (animations done), or the last one after
    // about five seconds. Under load the program may draw nothing between two screenshots, so a caller
    // that waits for input to take effect still checks for the look that input gives.
    std::optional<RgbaImage> settled(const std::string& label);

    // Sends the input `act` makes and waits until the window's pixels differ from just before it (10 s
    // at most); whether they did. Text typed after an input that opens a field waits for this, as a
    // person sees the field first: the program turns text input on only once its field is focused.
    bool input_then_wait(const std::string& label, const std::function<void()>& act);

    // Real input, window coordinates in pixels.
    void move_pointer(std::int32_t x, std::int32_t y);
    void click(std::int32_t x, std::int32_t y, unsigned button = 1);
    // The same with keys held down meanwhile ("Control_L", "Shift_L+Control_L"): a Ctrl+wheel notch
    // is click_holding("Control_L", x, y, 4).
    void click_holding(const std::string& keysyms, std::int32_t x, std::int32_t y, unsigned button = 1);
    // Presses the left button at (x0, y0), moves to (x1, y1) in steps and releases it there.
    void drag(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);
    void key(const std::string& keysym_name);
    // A chord of keysym names joined by '+' ("Control_L+Shift_L+p"): pressed in order, released in
    // reverse order.
    void chord(const std::string& keysyms);
    // Types printable ASCII text key by key (Shift where the keyboard map needs it).
    void type(const std::string& text);
    // Resizes the window (moving it to the screen's top-left corner, so that it stays on the screen).
    void resize(std::uint32_t width, std::uint32_t height);

    // Sends a signal to the program.
    void signal(int sig);
    // Waits for the program to end; its exit status (-1: killed by a signal), none on time-out.
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit = std::chrono::seconds(20));
    std::string stderr_text() const;
    std::string stdout_text() const;

private:
    App(std::string test_name, const App* other);
};

// The program in the build tree, or the one FOLVIN_GUI_PROGRAM names.
std::filesystem::path program_path();

// Whether two colours differ by more than `tolerance` in some channel.
bool differs(const std::uint8_t* a, const std::uint8_t* b, int tolerance = 24);
// Pixels of the band [y0, y1) × [x0, x1) that differ from the band's most common colour.
std::size_t ink_pixels(const RgbaImage& img, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1);
// Pixels of the box [y0, y1) × [x0, x1) (clipped to the image) within 40 per channel of the colour.
std::size_t pixels_near(const RgbaImage& img, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
                        std::array<std::uint8_t, 3> rgb);
// Pixels of the box [y0, y1) × [x0, x1) (clipped to both images) that differ between two screenshots.
std::size_t changed_pixels(const RgbaImage& a, const RgbaImage& b, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                           std::uint32_t y1);

// Pixels in the danger colour in the toasts' band at the bottom of a 900 × 640 window: the text bar of a
// failure toast.
std::size_t failure_toast_ink(const RgbaImage& img);

// Waits until `pred` holds (a file appears on disk, a program reacts); false when the limit passed.
template <class Pred>
bool wait_for(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        ::usleep(20'000);
    }
    return true;
}

template <class Pred>
std::optional<RgbaImage> App::screenshot_until(const std::string& label, Pred pred, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::optional<RgbaImage> shot;
    for (;;) {
        shot = screenshot(label);
        if (shot && pred(*shot)) return shot;
        if (std::chrono::steady_clock::now() > end) return shot;
        ::usleep(50'000);
    }
}

template <class Pred>
std::optional<RgbaImage> App::screenshot_showing(const std::string& label, Pred pred, std::chrono::milliseconds limit) {
    auto shot = screenshot_until(label, pred, limit);
    if (shot && pred(*shot)) return shot;
    return std::nullopt;
}

}  // namespace folvin::test::gui
