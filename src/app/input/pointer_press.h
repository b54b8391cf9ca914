#pragma once
// A left press over the pane area: the targets in their fixed order (dividers, then inside the pane
// under the pointer its view popup, tab strip, navigation bar and its dropdowns, the notice of a
// vanished folder, and the content: scrollbar, header, rows, background). The first that matches takes
// the press. Most content targets only arm a pointer gesture; its release finishes the work.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "app/ui_state.h"
#include "ui/text_shaper.h"

namespace folvin::app {

// Two presses on the same row at most this far apart are a double-click.
inline constexpr double kDoubleClickSeconds = 0.350;

// What the press needs besides the UI state.
struct PressEnv {
    const ui::TextShaper* text = nullptr;
    std::uint32_t width = 0, height = 0;  // logical window size
    bool shift = false, ctrl = false;
    double now = 0;  // seconds on a steady clock (the double-click rule)
    // Opens a file with its default application (the real one runs it on a detached thread).
    std::function<void(std::string_view)> open_file;
};

// The press at `cursor_x`, `cursor_y`; true when something visible may have changed. Sets
// `pending_slow_rename` when the press asks for a slow-click rename.
bool handle_pane_click(UiState& ui, const PressEnv& env);

}  // namespace folvin::app
