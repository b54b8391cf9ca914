#pragma once
// Drawing the context menu: each panel of the cascade under a clip of its own, faded in with the
// menu's open progress.
#include <cstdint>

#include "menus/context_menu.h"
#include "settings/theme.h"
#include "ui/frame_builder.h"

namespace folvin::menus {

// Draws onto `layer_index` (the overlay layer) while the menu is open and faded in past 0.001.
void draw_context_menu(ui::FrameBuilder& builder, std::size_t layer_index, const ContextMenu& menu, float window_w,
                       float window_h, const settings::ThemeColors& theme, std::uint16_t font_px);

// Moves the open fade toward 1 (0.1 s); true while it moves.
bool animate_context_menu(ContextMenu& menu, float dt);

}  // namespace folvin::menus
