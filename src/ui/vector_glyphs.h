#pragma once
// The window chrome's small icons, drawn from rounded rects instead of the icon atlas, and the
// easing curve of the chrome's animations. Every rect of a glyph has its snap flag set; glyphs go
// on whatever layer the caller draws on.
#include <cstdint>
#include <string_view>

#include "render/text.h"
#include "settings/view_settings.h"
#include "ui/draw_primitives.h"
#include "ui/frame_builder.h"

namespace folvin::ui {

// c² (3 − 2c) with c = t clamped to 0..1.
float smoothstep(float t);

using settings::ViewMode;
using settings::icon_size_class;

// Icon size class for views without one.
inline constexpr uint8_t kNoIconClass = 255;

struct ViewChoice {
    ViewMode mode = ViewMode::details;
    uint8_t icon_class = kNoIconClass;
    bool operator==(const ViewChoice&) const = default;
};

// The view popup's rows top to bottom: Extra Large, Large, Medium, Small Icons, Details, Columns,
// then Gallery for 6 and every larger row.
ViewChoice view_popup_choice(uint64_t row);

// Orders the choices from the bottom of the popup upward: gallery 0, columns 1, details 2,
// icon grid 3 + class.
int32_t view_choice_ordinal(ViewMode mode, uint8_t icon_class);

// The name of a view choice in the current language: "详细列表" / "Details", "小图标" / "Small
// Icons", "中图标" / "Medium Icons", "大图标" / "Large Icons", "超大图标" / "Extra Large Icons",
// "画廊" / "Gallery", "分栏" / "Columns". An icon grid without a class is named like the large
// icons, whose glyph it shares.
std::string_view view_choice_text(ViewMode mode, uint8_t icon_class);

// The glyph of a view choice centred on (cx, cy).
void draw_view_glyph(FrameLayer& layer, ViewMode mode, uint8_t icon_class, float cx, float cy, PackedColor color);

// The glyph and the label of a view choice: the glyph at (x + 7, y), the label from x + 22 on the
// baseline y + 5, clipped to max_width. The label is Details, the icon-size label of the class,
// Gallery or Columns by the mode.
struct ViewChoiceLabels {
    const render::TextLabel* details = nullptr;
    const render::TextLabel* icon_size = nullptr;  // the label of this choice's icon size class
    const render::TextLabel* gallery = nullptr;
    const render::TextLabel* columns = nullptr;
    const render::TextLabel* ellipsis = nullptr;
};
void draw_view_choice(FrameLayer& layer, ViewMode mode, uint8_t icon_class, float x, float y, float max_width,
                      PackedColor label_color, PackedColor glyph_color, const ViewChoiceLabels& labels, float alpha,
                      uint16_t size);

// A folder around an icon centre: the tab, then the body.
void draw_folder_glyph(FrameLayer& layer, float ix, float iy, PackedColor color);

// A page with three text lines cut into it in the colour of the button behind it.
void draw_file_glyph(FrameLayer& layer, float ix, float iy, PackedColor color, PackedColor button_color);

// The number of dots of the "off" slash at a UI scale.
uint32_t off_slash_dot_count(float ui_scale);

// The diagonal "off" slash over a folder or file glyph: halos in the button colour, then the stroke.
void draw_off_slash(FrameLayer& layer, float ix, float iy, PackedColor color, PackedColor button_color,
                    float ui_scale);

// Grouping: 0 mixed, 1 folders first, 2 files first.
void draw_grouping_glyph(FrameLayer& layer, uint8_t grouping, float gx, float gy, PackedColor color);

// The detail-panel button's glyph in a button whose top-left corner is (bx, by): a frame, and the
// panel's three bars at opacity `panel_shown` (0 hidden … 1 shown; not drawn at 0.01 or less).
void draw_detail_panel_glyph(FrameLayer& layer, float bx, float by, PackedColor color, float panel_shown);

// Side marker of the detail panel's side picker; side 0 bottom, 1 top, 2 left, 3 right.
void draw_side_marker(FrameLayer& layer, uint8_t side, float sx, float sy, float w, PackedColor color);

// Caption glyphs around a button centre.
void draw_minimize_glyph(FrameLayer& layer, float cx, float cy, PackedColor color);
void draw_maximize_glyph(FrameLayer& layer, float cx, float cy, PackedColor color);
void draw_restore_glyph(FrameLayer& layer, float cx, float cy, PackedColor color);
// Maximize, or restore while the window is maximized.
void draw_maximize_or_restore_glyph(FrameLayer& layer, float cx, float cy, PackedColor color, bool maximized);

// Three bars in the window-menu button's box.
void draw_window_menu_glyph(FrameLayer& layer, float bx, float by, float bw, float bh, PackedColor color);

// The sidebar toggle: an outline with a divider and the sidebar pane filled as far as it is open.
void draw_sidebar_toggle_glyph(FrameLayer& layer, float bx, float by, float bw, float bh, float sidebar_open,
                               PackedColor color);

}  // namespace folvin::ui
