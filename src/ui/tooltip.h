#pragma once
// The hover tooltip: a bubble of one or more lines next to the element under the pointer. It shows
// 0.35 s after the pointer came to rest on the element and fades in over 0.12 s. Time is passed in
// as the frame's step; nothing here reads a clock.
#include <cstdint>
#include <optional>
#include <vector>

#include "render/text.h"
#include "settings/theme.h"
#include "ui/frame_builder.h"
#include "ui/rect.h"
#include "ui/text_shaper.h"

namespace folvin::ui {

inline constexpr float kTooltipDelay = 0.35f;
inline constexpr float kTooltipFade = 0.12f;

struct Tooltip {
    std::vector<render::TextLabel> lines;  // top to bottom
    Rect anchor;                           // the element the tooltip belongs to
    uint64_t hash = 0;                     // identifies the content the lines were made from
    float waited = 0;                      // seconds since it was set
    bool shown = false;                    // the delay has passed
    float fade = 0;                        // 0..1 fade-in progress

    // Replaces the slot's tooltip with new lines; the delay and the fade start again.
    static void show(std::optional<Tooltip>& slot, uint64_t hash, Rect anchor, std::vector<render::TextLabel> lines);
    static void hide(std::optional<Tooltip>& slot);
    // Advances the delay, then the fade; true while the tooltip still changes.
    static bool step(std::optional<Tooltip>& slot, float dt);
};

// The content step for a hovered toolbar button: a new text (by hash) shows a new tooltip and
// restarts the delay; the same text only moves the anchor.
void set_toolbar_tooltip(std::optional<Tooltip>& slot, uint8_t id, uint8_t state, Rect anchor,
                         const TextShaper& shaper);

// The bubble's rect, or none when nothing is drawn (absent, not shown yet, no lines, fade ≤ 0.001).
std::optional<Rect> tooltip_rect(const std::optional<Tooltip>& slot, uint32_t window_w, uint32_t window_h);

// Draws the bubble on the layer (layer 3, under the window clip; no clip of its own).
void draw_tooltip(FrameLayer& layer, const std::optional<Tooltip>& slot, uint32_t window_w, uint32_t window_h,
                  const settings::ThemeColors& theme, uint16_t size);

}  // namespace folvin::ui
