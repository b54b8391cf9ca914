#pragma once
// What lies under the pointer: every hover mark of the window recomputed from the pointer position and
// the current layout in one pass (the layout is never cached, so a mark can never point at a pane, tab
// or row that moved since the last event). Called after every event that can change what lies under
// the pointer; a redraw is due when it reports a change.
//
// The pass costs the same whatever a folder holds: it lays out the pane tree into lists that keep their
// room, asks the row under the pointer by arithmetic, and builds the tab strip's or the navigation bar's
// layout only while the pointer is in that band.
#include <cstdint>

#include "app/ui_state.h"

namespace folvin::app {

// The palette, the window menu or the context menu is open, or a pointer gesture is under way.
bool modal_active(const UiState& ui);

// Recomputes every hover mark from `cursor_x`, `cursor_y` for a window of w × h logical pixels;
// true when any mark changed.
bool update_hover(UiState& ui, std::uint32_t w, std::uint32_t h);

// The pane tree laid out in the pane area of a w × h window, into lists that keep their room (UI thread
// only; the result stays valid until the next call).
const panes::PaneLayout& hover_layout(const UiState& ui, std::uint32_t w, std::uint32_t h);

}  // namespace folvin::app
