#pragma once
// Small drawing routines shared by every part of the window: packed colours to float colours,
// alpha scaling, outlines, framed swatches and text buttons. Every rect pushed here has its snap
// flag set.
//
// A packed colour is 32 bits: red in the lowest byte, then green, blue and alpha in the highest.
#include <array>
#include <cstdint>
#include <vector>

#include "render/text.h"
#include "settings/theme.h"
#include "ui/frame_builder.h"

namespace folvin::ui {

using PackedColor = uint32_t;

// Each channel byte divided by 255: red, green, blue, alpha.
std::array<float, 4> unpack_rgba(PackedColor c);

// The colour with its alpha multiplied by the factor clamped to 0..1 (rounded, halves away from
// zero); NaN or a factor ≤ 0 gives alpha 0, a factor ≥ 1 leaves the colour unchanged.
PackedColor scale_alpha(PackedColor c, float factor);

// The colour t of the way from a to b in every channel (alpha too), t clamped to 0..1 and rounded.
PackedColor mix_rgba(PackedColor a, PackedColor b, float t);

// The opacity of an overlay fading in with open value v: 1 − (1 − min(v, 1))³ (popups, tooltips,
// the palette).
float fade_alpha(float open_value);

// A rect item in the unpacked colour, with the snap flag set.
RectItem make_rect(float x, float y, float w, float h, PackedColor color, float radius);

// Pushes one snapped rect in the packed colour.
void push_rect(FrameLayer& layer, float x, float y, float w, float h, PackedColor color, float radius);

// Four bars (top, bottom, left, right) of thickness t along the rect's edges, corners covered twice.
void push_border(PackedColor color, FrameLayer& layer, float x, float y, float w, float h, float t,
                 float radius);

// The frame of popups, menus, toasts and the tooltip: a rect in `frame_color` with a body inset by
// 1 px in `body_color` and a radius 1 px smaller.
void push_framed_box(FrameLayer& layer, float x, float y, float w, float h, PackedColor frame_color,
                     PackedColor body_color, float radius);

// A colour swatch in a frame, moved down by dy: the frame (x − 1, y + dy − 1, w + 2, h + 2) in
// entry 20, radius 5, then the fill, radius 4; both at the alpha factor.
void push_framed_swatch(float dy, const settings::ThemeColors& theme, float alpha, FrameLayer& layer, float x, float y,
                        float w, float h, PackedColor fill);

// A text button at (ox + bx, oy + by, bw, bh) with its label centred (never left of the button's
// left edge) on the baseline oy + by + 0.72 × bh. Fill: entry 28 active, 1 hovered, 26 otherwise;
// label: entry 32 active, 41 otherwise. A disabled button is fill 26 with label 7.
struct TextButtonArgs {
    float ox = 0, oy = 0;
    float bx = 0, by = 0, bw = 0, bh = 0;
    uint16_t size = 14;
    bool active = false;
    bool enabled = true;
    bool hovered = false;
};
void draw_text_button(FrameLayer& layer, const render::TextLabel& label, const settings::ThemeColors& theme,
                      const TextButtonArgs& args);

// An input box: the fill (entry 26); when active a 1-px border in entry 29 (22 when emphasised);
// when only emphasised the border in 22; when only hovered an overlay in entry 1.
void draw_input_box(FrameLayer& layer, const settings::ThemeColors& theme, float x, float y, float w, float h,
                    float radius, bool active, bool hovered, bool emphasis);

// The label broken into at most `max_lines` lines of at most `width` each: after a space (left out of
// the lines) or beside a Han or kana character where the line has such a place, else where it is full.
// Each line is a label of its own starting at x 0; the last line keeps the rest of the text, so that
// `draw_label_clipped` ends it with an ellipsis when it is still too wide. Nothing is shaped anew.
std::vector<render::TextLabel> wrap_label(const render::TextLabel& label, float width, std::size_t max_lines);

}  // namespace folvin::ui
