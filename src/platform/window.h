#pragma once
// The program's one top-level window: created hidden and without the system's decorations (the program
// draws its own caption, caption buttons and resize edges and tells the window system what lies under the
// pointer through a hit-test function), with a Vulkan surface for the GPU layer.
//
// Linux: an SDL2 window on X11. The window system moves and resizes the window when the hit test says so
// (SDL_SetWindowHitTest, carried out with _NET_WM_MOVERESIZE); without a window manager these presses do
// nothing. Redraw requests are coalesced into one queued event.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/event_loop.h"

namespace folvin::platform {

// What lies under a point, for the window system.
enum class WindowHit : std::uint8_t {
    normal,     // the program handles presses here
    draggable,  // the empty caption: a press moves the window
    resize_top,
    resize_bottom,
    resize_right,
    resize_left,
    resize_top_right,
    resize_top_left,
    resize_bottom_right,
    resize_bottom_left,
};

enum class CursorShape : std::uint8_t {
    arrow,
    hand,
    text,
    resize_ns,
    resize_ew,
    resize_nwse,
    resize_nesw,
    move,
    grab,
    grabbing,
    wait,
    not_allowed,
};

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PhysicalSize&) const = default;
};

// The desktop's scale factor from the X resource Xft.dpi (dpi / 96), else from GDK_SCALE; 1 when neither
// gives a positive finite number. Not clamped.
double scale_factor_from(std::optional<std::string_view> xft_dpi, std::optional<std::string_view> gdk_scale);

// Whether the display named by DISPLAY accepts connections, cheaply (no display connection is kept):
// the error names the cause when it does not. A display reached over the network is not probed.
std::expected<void, std::string> probe_display();

// From this call on, a connection to the display that breaks (the display server ended) no longer ends
// the process at once: the calling thread (the UI thread), when one of its calls finds it broken,
// runs `exit_sequence` (which saves what any exit saves), then the process ends with status 1.
void on_display_connection_lost(std::function<void()> exit_sequence);

struct Window {
    struct Impl;
    std::unique_ptr<Impl> impl;

    // Creates the window with the attributes (sizes in logical pixels: multiplied by the desktop's scale
    // factor). The error text names the cause, for example that no display can be reached.
    static std::expected<std::shared_ptr<Window>, std::string> create(const WindowAttributes& attributes);

    Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    ~Window();

    std::uint32_t id() const;
    // The SDL_Window* for the GPU layer's surface factory.
    void* native_handle() const;
    // The desktop's scale factor read when the window was created.
    double scale_factor() const;
    // The inner size in physical pixels (what the surface covers).
    PhysicalSize inner_size() const;
    // The outer position on the screen (the window has no frame of the system's, so it is the inner one).
    std::pair<std::int32_t, std::int32_t> position() const;
    void set_position(std::int32_t x, std::int32_t y);

    void set_title(std::string_view title);
    void set_visible(bool visible);
    bool visible() const;
    // Whether the window system keeps the window maximized (never without a window manager, which
    // alone carries a maximize request out).
    bool maximized() const;
    bool fullscreen() const;
    bool minimised() const;
    void minimize();
    // Asks the window system to maximize the window, or to restore it when it is maximized.
    void toggle_maximize();
    // The window's icons from RGBA pixels, rows top to bottom.
    void set_icon_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

    // Queues one redraw_requested event for the window; requests made before it is delivered add nothing.
    void request_redraw();

    // Asked by the window system on every press (physical pixels): what lies under the point.
    void set_hit_test(std::function<WindowHit(double x, double y)> hit);

    void set_cursor(CursorShape shape);
    // A cursor from RGBA pixels (rows top to bottom) with its hotspot; false when it cannot be made.
    // It stays set until the next set_cursor.
    bool set_custom_cursor(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                           std::uint32_t hot_x, std::uint32_t hot_y);

    // From now on the desktop's switches between light and dark arrive as theme_changed events (through
    // the settings portal; nothing arrives without a session bus).
    void follow_color_scheme();

    // Text input (IME) on or off, and where the composition window goes (physical pixels).
    void set_text_input(bool on);
    void set_text_input_rect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h);
};

}  // namespace folvin::platform
