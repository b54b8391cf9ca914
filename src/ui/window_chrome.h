#pragma once
// The program's own window chrome: the window-menu button and sidebar toggle at the top left, the
// caption buttons at the top right, a 6-px resize border along every edge, the window menu, and the
// insets that keep the top tab strips clear of the buttons.
//
// This module never talks to the window system: it returns hit codes and `WindowRequest` records,
// and the window layer of the platform carries them out (on X11: _NET_WM_MOVERESIZE for moves and
// resizes). All coordinates are logical pixels from the window's top-left corner.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/window.h"
#include "render/text.h"
#include "settings/theme.h"
#include "ui/frame_builder.h"
#include "ui/rect.h"
#include "ui/text_shaper.h"

namespace folvin::ui {

// ---- Caption buttons ----

inline constexpr uint8_t kCaptionMinimize = 0;
inline constexpr uint8_t kCaptionMaximize = 1;
inline constexpr uint8_t kCaptionClose = 2;
inline constexpr uint8_t kNoCaptionButton = 255;

struct CaptionButton {
    uint8_t code = kNoCaptionButton;
    Rect rect;
};

// Minimize, maximize, close: 40 wide, tab-strip tall, at y 6, the row ending 6 px from the right.
std::array<CaptionButton, 3> caption_button_rects(uint32_t window_w);
// The code of the first caption button whose rect holds the point (edges included); 255 for none.
uint8_t caption_button_at(double x, double y, uint32_t window_w);

// ---- Resize border ----

enum class ResizeEdge : uint8_t {
    top = 0,
    bottom = 1,
    right = 2,
    left = 3,
    top_right = 4,
    top_left = 5,
    bottom_right = 6,
    bottom_left = 7,
    none = 255,
};

// The resize edge within 6 px of the border under the point; none during a pointer gesture or while
// the window is maximized. Top beats bottom and left beats right in a tiny window.
ResizeEdge resize_edge_at(double x, double y, uint32_t window_w, uint32_t window_h, bool gesture_active,
                          bool window_maximized);

// ---- Window menu ----

// The one item of the window menu ("设置" / "Settings", opens the palette).
inline constexpr std::size_t kWindowMenuItemCount = 1;
// The item labels' texts in the current language.
std::vector<std::string> window_menu_item_texts();

struct WindowMenu {
    int64_t hover_kind = -1;   // −1 none, 0 the menu button, 1 an item
    uint64_t hover_index = 0;  // the item for kind 1
    std::vector<render::TextLabel> item_labels;
    float open_value = 0;  // 0 closed .. 1 open, animated by the frame render
    bool open = false;
};

// The item labels, shaped in the current language.
std::vector<render::TextLabel> build_window_menu_labels(const TextShaper& shaper);
// Replaces the item labels (after a language change).
void relabel_window_menu(WindowMenu& menu, const TextShaper& shaper);

// x 6, y 6, 40 wide, tab-strip tall.
Rect window_menu_button_rect();
// x 6, y tab-strip height + 8, 168 wide, count × 28 + 8 tall.
Rect window_menu_popup_rect(std::size_t item_count);

struct WindowMenuHit {
    int64_t code = -1;   // 0 button, 1 item, 2 elsewhere while open, −1 closed and not on the button
    uint64_t index = 0;  // the item for code 1
    bool operator==(const WindowMenuHit&) const = default;
};
WindowMenuHit window_menu_hit(std::size_t item_count, bool open, float x, float y);
// As window_menu_hit with code 2 turned into −1, for the hover state.
WindowMenuHit window_menu_hover_hit(std::size_t item_count, bool open, float x, float y);

// The sidebar show/hide button right of the window-menu button: x 46, y 6, 40 wide, tab-strip tall.
Rect sidebar_toggle_rect();

// ---- Drawing ----

// What the chrome drawing reads of the moment's state.
struct ChromeDrawState {
    uint8_t hovered_caption = kNoCaptionButton;
    bool window_maximized = false;
    const WindowMenu* menu = nullptr;        // the window menu (button fill, popup)
    bool sidebar_toggle_hovered = false;     // the sidebar hover is the toggle
    float sidebar_open = 0;                  // the sidebar's open value
    const render::TextLabel* close_label = nullptr;  // "×"
    uint16_t size = 14;                      // font pixel size
};

// The caption buttons, the window-menu button, the sidebar toggle and the window-menu popup (on
// layer 1, last of that layer).
void draw_window_chrome(FrameLayer& layer, uint32_t window_w, const settings::ThemeColors& theme,
                        const ChromeDrawState& state);

// ---- Tab-strip insets ----

// Whether a pane whose top edge is at y has its tab strip in the window's top band.
bool in_caption_band(float pane_y);
// Room the tab strip of a pane at (x, y) leaves at its left for the menu button and sidebar toggle.
float left_chrome_inset(float pane_x, float pane_y);
// Room the tab strip of a pane leaves at its right for the caption buttons.
float right_chrome_inset(float pane_x, float pane_y, float pane_w, uint32_t window_w);

// ---- Requests to the window layer ----

enum class ResizeDirection : uint8_t {
    north,
    south,
    east,
    west,
    north_east,
    north_west,
    south_east,
    south_west,
};

// The interactive resize for an edge: top north, bottom south, right east, left west, and the corners.
std::optional<ResizeDirection> resize_direction(ResizeEdge edge);

struct StartMove {
    bool operator==(const StartMove&) const = default;
};
struct StartResize {
    ResizeDirection direction = ResizeDirection::south_east;
    bool operator==(const StartResize&) const = default;
};
struct Minimize {
    bool operator==(const Minimize&) const = default;
};
// Maximize, or restore when the window is maximized.
struct ToggleMaximize {
    bool operator==(const ToggleMaximize&) const = default;
};
// Ends the event loop.
struct CloseWindow {
    bool operator==(const CloseWindow&) const = default;
};
using WindowRequest = std::variant<StartMove, StartResize, Minimize, ToggleMaximize, CloseWindow>;

// The request of a press on a resize edge; none for no edge.
std::optional<WindowRequest> resize_request(ResizeEdge edge);
// The request of a caption button code; none for 255.
std::optional<WindowRequest> caption_button_request(uint8_t code);

// Presses on the empty caption: a second one within 350 ms of the previous toggles maximize (and
// forgets the previous one); any other starts a window move and is remembered.
struct CaptionPressTracker {
    std::optional<std::chrono::steady_clock::time_point> last_press;

    WindowRequest press(std::chrono::steady_clock::time_point now);
};

// Resize edges first; then the empty caption (as found by the caller's tab-strip hit test).
// What lies under a point for a window system that asks the program (a hit-test callback).
platform::WindowHit chrome_hit(ResizeEdge edge, bool on_empty_caption);

}  // namespace folvin::ui
