#pragma once
// The wheel and the touch-pad pinch: modifier shortcuts first (Ctrl+Shift: UI scale; Ctrl: the zoom
// of the view under the pointer), then the palette, then the scroll of the sidebar or of the pane
// under the pointer. Stepped targets take whole steps from wheel notches or accumulated pixels.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/frame/window_look.h"
#include "platform/event_loop.h"
#include "settings/view_settings.h"
#include "ui/rect.h"

namespace folvin::app {

struct App;
struct UiState;

// The five stepped targets of App::wheel.
enum class WheelTarget : std::uint8_t { view_zoom = 0, folder_thumbs = 1, pdf_page = 2, preview_zoom = 3, ui_scale = 4 };

// One wheel event as the router sees it: deltas in lines (or physical pixels when pixel_delta), the
// pointer in logical pixels, the modifier bits.
struct WheelInput {
    float dx = 0, dy = 0;
    bool pixel_delta = false;
    double x = 0, y = 0;
    std::uint8_t mods = 0;
};

// The state the wheel keeps across events (held by App).
struct WheelState {
    std::array<WheelAccumulator, 5>& targets;
    bool gesture_active = false;
};

// The palette's and the sidebar's wheel, as the window route hands them over; empty entries own
// nothing. Each answers none when it did not take the event, else whether anything changed.
struct WheelOwners {
    // The open palette.
    std::function<std::optional<bool>()> palette;
    // The sidebar under the pointer, scrolled by py logical pixels.
    std::function<std::optional<bool>(float py)> sidebar;
};

// The next view of the Ctrl + wheel order gallery → column view → details → icon grid (no wrap).
settings::ViewMode step_view_mode(settings::ViewMode mode, std::int32_t direction);
// Ctrl + wheel over a pane: the icon grid's zoom level, then the next view this build draws, through
// apply_view_mode (the view scope applies). False when nothing changed.
bool step_view_zoom_at(UiState& ui, ui::Rect pane_area, double x, double y, std::int32_t direction);
// The whole route; true when a redraw is due.
bool route_wheel(UiState& ui, WheelState& state, const WheelInput& in, std::uint32_t w, std::uint32_t h,
                 const WheelOwners& owners = {});
// The pinch: a relative scale change; steps the view zoom every 0.18. True when a redraw is due.
bool route_pinch(UiState& ui, float& remainder, bool active, float delta, ui::Rect pane_area, double x, double y);

// The window-event route of the wheel, through App.
bool handle_wheel(App& app, const platform::WindowEvent& ev, double x, double y);

}  // namespace folvin::app
