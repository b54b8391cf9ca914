#pragma once
// Overlays drawn over the panes on frame layer 2: the inline rename box, placed over the name of the
// row it renames in the pane that shows that row.
#include <cstdint>

#include "app/ui_state.h"
#include "panes/pane_tree.h"
#include "ui/frame_builder.h"

namespace folvin::app {

// Every leaf's bottom bar: its body after all leaves' contents on layer 0, its view button, detail
// button and open view popup on layer 1.
void draw_bottom_bars(ui::FrameBuilder& b, const UiState& ui, const panes::PaneLayout& layout, std::uint16_t font_px);

// The feedback of a pointer gesture in progress on layer 1: a dragged tab with its insertion bar or the
// part of the pane it would take, the marquee's rectangle, and where dragged files would land with
// their count beside the pointer.
void draw_gesture_feedback(ui::FrameBuilder& b, const UiState& ui, std::uint32_t w, std::uint32_t h,
                           std::uint16_t font_px);

// Places the open rename box over its row (the focused pane first, then the others in layout order)
// and draws it; a box whose row is out of view has no place and is not drawn.
void draw_rename_overlay(ui::FrameBuilder& b, UiState& ui, const panes::PaneLayout& layout, std::uint16_t font_px);
// The batch-rename dialog's row editor over its row in the dialog's pane.
void draw_batch_row_editor(ui::FrameBuilder& b, UiState& ui, const panes::PaneLayout& layout, std::uint16_t font_px);

}  // namespace folvin::app
