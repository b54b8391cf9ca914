#pragma once
// The gallery's two corner buttons over the bottom-right corner of the image area, stacked above the
// preview toolbar's handle: the filmstrip button (docked or floating strip) and the information
// button (panel shown or hidden). While the pointer rests on a button, four side squares slide out to
// its left; a square picks the edge (bottom, top, left, right) the strip or the panel occupies.
//
// Rects are in the coordinates of the area given (the docked image area of the gallery layout).
#include <array>
#include <cstdint>
#include <utility>

#include "panes/views/gallery.h"
#include "settings/theme.h"
#include "ui/frame_builder.h"

namespace folvin::panes {

inline constexpr std::uint8_t kNoSide = 255;

// (filmstrip button, information button), 22 × 22 each.
std::pair<Rect, Rect> gallery_corner_button_rects(const Rect& docked_area);
Rect gallery_filmstrip_button_rect(const Rect& docked_area);
Rect gallery_info_button_rect(const Rect& docked_area);
// The four squares at rest, nearest first: bottom, top, left, right.
std::array<Rect, 4> side_picker_rects(const Rect& button);
bool gallery_corner_button_hit_test(const Rect& button, float picker_fade, float x, float y);
// The side of the square under the pointer (a GallerySide value), or kNoSide.
std::uint8_t side_picker_hit_test(const Rect& button, float picker_fade, float x, float y);
std::uint8_t filmstrip_side_picker_hit_test(const Rect& docked_area, float picker_fade, float x, float y);
std::uint8_t info_side_picker_hit_test(const Rect& docked_area, float picker_fade, float x, float y);
// The filmstrip button, or a square of its picker while it is out at all.
bool over_filmstrip_button(const Tab& tab, float x, float y, float width, float height, float bottom_inset);

// What the pointer is over among the buttons and pickers of a gallery of that leaf size, and whether
// it is over the information button or its picker.
struct GalleryOverlayPointer {
    bool info_over = false;
    GalleryOverlayHover hover;
};
GalleryOverlayPointer gallery_overlay_pointer(const Tab& tab, float x, float y, float width, float height,
                                              float bottom_inset);

// A press on the buttons or their pickers (leaf coordinates): picks a side, docks or floats the
// strip, shows or hides the panel. True when the press was theirs.
bool gallery_overlay_press(Tab& tab, float x, float y, float width, float height, float bottom_inset);

// Eases the two picker fades toward their hover flags (1 − e^(−dt / 0.06)), snapping within 0.001;
// true while either moves.
bool step_gallery_picker_fades(Tab& tab, float dt);

// A button face: an outer rounded rect in entry 20 (29 when highlighted), an inner one in entry 19,
// and in entry 30 over it when highlighted; every colour at the alpha.
void draw_tool_face(ui::FrameLayer& layer, const Rect& r, float alpha, bool highlighted,
                    const settings::ThemeColors& theme);
void draw_side_picker(ui::FrameLayer& layer, const Rect& button, float fade, GallerySide current, std::uint8_t hovered,
                      const settings::ThemeColors& theme);
void draw_corner_button(ui::FrameLayer& layer, const Rect& button, bool hovered, const settings::ThemeColors& theme);
// Both buttons with their pickers and icons, in their drawing order.
void draw_gallery_corner_buttons(ui::FrameBuilder& builder, const Tab& tab, const Rect& docked_area,
                                 const settings::ThemeColors& theme);

}  // namespace folvin::panes
