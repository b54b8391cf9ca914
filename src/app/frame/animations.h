#pragma once
// Moving every animated value of the interface once per frame, before the display list is collected.
// Input handlers only change targets and flags; these steps move the values and tell whether anything
// still moves, so that the frame asks for the next one.
#include <cstdint>
#include <vector>

#include "panes/pane_tree.h"

namespace folvin::app {

struct UiState;

// The frame's two time quantities: the real time since the previous frame (capped at 0.1 s, 0 for the
// first frame) and the animation step (the interval, or 1,000,000 s with animations off, so that every
// value lands on its target in one frame).
struct FrameTime {
    float interval = 0;
    float step = 0;
};
inline constexpr float kMaxFrameInterval = 0.1f;
inline constexpr float kAnimationsOffStep = 1'000'000.0f;

// From the seconds since the previous frame (none for the first frame) and the animations switch.
FrameTime frame_time(const double* seconds_since_previous, bool animations_on);

// Exponential smoothing: 1 − exp(−step ÷ tau); 1 for an instant step.
float smoothing(float step, float tau);

// The shown icon zoom toward the zoom level: eases within the list sizes (below 1) or within the grid
// sizes, jumps across the two, snaps within 0.01. True while it still moves.
bool step_icon_zoom(float& shown, float level, float step);

// The first group: column-header slide, sidebar, window menu, palette, bottom bars, leaves, toasts, icon
// zoom. True while anything moves.
// How long the pointer rests on a pane's view button before its popup opens by itself (frame time, s).
inline constexpr float kViewHoverOpenDelay = 0.05f;
// The view button's hover: resting on a leaf's button while its popup is closed opens the popup, marked
// as opened by hover; such a popup closes once the pointer is neither on the button nor inside it.
// True while the rest is timed or a popup opened or closed.
bool step_view_switcher_hover(UiState& ui, float interval);

bool step_animations(UiState& ui, const FrameTime& time);
// The second group, after the layout upkeep: the column-view preview width of every laid-out leaf.
bool step_late_animations(UiState& ui, const FrameTime& time, const std::vector<panes::LeafRect>& leaves);

}  // namespace folvin::app
