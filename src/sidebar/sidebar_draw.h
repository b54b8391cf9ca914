#pragma once
// Drawing the sidebar into the frame, after the panes: the panel, its band, the search box, the
// sections (or the search results), the colour editor, the popups and the drag ghosts. Reads only;
// every label was shaped ahead.
#include <cstdint>
#include <functional>
#include <optional>

#include "settings/theme.h"
#include "sidebar/sidebar_model.h"
#include "ui/frame_builder.h"

namespace folvin::sidebar {

struct SidebarDrawArgs {
    const settings::ThemeColors* theme = nullptr;
    float window_height = 0;
    float pointer_x = 0, pointer_y = 0;
    std::uint16_t font_px = 14;
    bool light = true;  // the theme is light (button text and the editor's tint)
    // The atlas slot of an icon key; none draws the row without an icon.
    std::function<std::optional<std::uint32_t>(const files::IconKey&)> icon_slot;
};

void draw_sidebar(ui::FrameBuilder& frame, const Sidebar& sb, const SidebarDrawArgs& args);

}  // namespace folvin::sidebar
