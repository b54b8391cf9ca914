#pragma once
// Collecting one frame's display list over the whole window, in a fixed order: the pane leaves (frame,
// content, scrollbar, bottom bar), the dividers, the sidebar, the window chrome, the palette and popups,
// then the tooltip and the toasts, each on its layer and under its clip.
#include <cstdint>

#include "panes/details_list.h"
#include "panes/pane_tree.h"
#include "render/frame_data.h"
#include "ui/frame_builder.h"

namespace folvin::app {

struct UiState;

// What the leaves' views get from outside the panes: the icon slots, and the views of later parts.
panes::LeafServices& leaf_services();

// FONT_SIZE rounded (halves away from zero) and clamped to 0 … 65535.
std::uint16_t frame_font_px(float font_size);

// The parts of a vertical divider [y, y + h] that no handle span covers, as (top, length), skipping
// pieces shorter than half a pixel.
std::vector<std::pair<float, float>> divider_pieces(float y, float h, std::vector<std::pair<float, float>> spans);

// The sidebar's clip for an open value and width in a window of that size.
render::ClipRect sidebar_clip(float open_value, float width, std::uint32_t window_w, std::uint32_t window_h);

// The display list of one frame.
render::Frame collect_frame(UiState& ui, const panes::PaneLayout& layout, std::uint32_t window_w,
                            std::uint32_t window_h);
// The same, its lists taken from the store (give the frame back with ui::recycle_frame once drawn).
render::Frame collect_frame(UiState& ui, const panes::PaneLayout& layout, std::uint32_t window_w,
                            std::uint32_t window_h, ui::FrameStore& store);

}  // namespace folvin::app
