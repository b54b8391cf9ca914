#pragma once
// The pointer in the window: the routes of pointer moves and mouse buttons (who is offered a press, in
// which order, from the topmost layer down), the back and forward buttons, the ends of drags, the
// cursor shape and the pointer capture that holds a gesture's pointer outside the window.
#include <cstdint>
#include <functional>

#include "app/app.h"
#include "app/input/pointer_press.h"
#include "app/glue/sidebar_glue.h"
#include "app/ui_state.h"
#include "platform/window.h"

namespace folvin::app {

// How long a second press on the focused row waits before its name opens for editing.
inline constexpr std::chrono::milliseconds kSlowRenameDelay{420};

// The cursor for the pointer over the window as the hover marks and the gesture leave it.
platform::CursorShape choose_cursor(const UiState& ui, std::uint32_t w, std::uint32_t h);
// Sets the window's cursor to `shape` when it differs from the one set last.
void set_window_cursor(App& app, platform::CursorShape shape);
// choose_cursor applied to the window.
void update_cursor(App& app);

// What a left press is offered to below the palette, from the top: the toasts, the rename field (closed,
// the press goes on), an unfinished gesture (ended, the press goes on), the drop-choice popup, the
// window menu, the sidebar and the panes. `sidebar` and `undo` (a toast's Undo, given the serial of its
// operation's undo record) may be empty.
struct LeftPressEnv {
    PressEnv pane;
    std::function<SidebarInput()> sidebar;
    std::function<void(std::uint64_t serial)> undo;
    // The update toasts' Download (2) and Update Now (3).
    std::function<void(std::uint8_t action)> update_action;
};
bool dispatch_left_press(UiState& ui, const LeftPressEnv& env);

// The routes (logical pixels); each answers whether anything visible changed.
bool pointer_moved(App& app, double x, double y);
bool mouse_button(App& app, const platform::WindowEvent& ev, double x, double y);
// The back (forward = false) and forward mouse buttons on the focused tab.
bool mouse_history_step(App& app, bool forward);

// Fills the pointer and button entries of input_hooks() with the routes above.
void install_pointer_hooks();

}  // namespace folvin::app
