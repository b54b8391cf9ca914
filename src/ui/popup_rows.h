#pragma once
// The small popup menus of the window (the window menu, the drop-choice popup): a framed panel with
// 28-px rows, the hovered row on a rounded bar, the labels on fixed baselines, all faded by one alpha.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "render/text.h"
#include "settings/theme.h"
#include "ui/frame_builder.h"
#include "ui/rect.h"

namespace folvin::ui {

inline constexpr float kPopupRowHeight = 28.0f;
inline constexpr float kPopupRowsInset = 4.0f;  // above the first row and below the last

struct PopupRows {
    std::span<const render::TextLabel> labels;
    std::optional<std::size_t> hovered;
    std::optional<std::size_t> dim_row;  // a row drawn in the dim text colour while not hovered
    float label_x = 12;                  // the labels' left edge from the panel's
    float alpha = 1;
    std::uint16_t font_px = 14;
};

// Draws the panel at `r` with its rows.
void draw_popup_rows(FrameLayer& layer, const Rect& r, const PopupRows& rows, const settings::ThemeColors& theme);

}  // namespace folvin::ui
