#pragma once
// Where everything of the palette lies, in logical pixels of the window: the panel, the query
// field, the sliders and switches of the main list, the list scrollbar, the choice popups and the
// rectangles of the sub-pages. Drawing and hit testing share these functions.
#include <array>
#include <cstdint>
#include <optional>

#include "palette/palette.h"
#include "ui/rect.h"

namespace folvin::palette {

using ui::Rect;

Rect palette_panel_rect(const Palette& p, float width, float height);

struct Span {
    float x = 0, w = 0;
};
Span palette_query_span(const Palette& p, float width, float height);

// The UI Scale row's slider (present only while that row is in view).
struct UiScaleSlider {
    float row_top = 0, row_height = 40;
    float minus_x = 0, plus_x = 0, button_w = 22;
    float track_x = 0, track_y = 0, track_w = 0, track_h = 4;
    float cy = 0;
    float value_x = 0;
    float right = 0;
};
std::optional<UiScaleSlider> ui_scale_slider_rect(const Palette& p, float width, float height);

// The New Tab Icon Size row's slider (on the first screen row when that row is not in view).
struct IconSizeSlider {
    float row_top = 0, row_height = 40;
    float track_x = 0, track_y = 0, track_w = 0, track_h = 4;
    float cy = 0;
    float right = 0;
};
IconSizeSlider icon_size_slider_rect(const Palette& p, float width, float height);

std::optional<Rect> palette_switch_rect(const Palette& p, float width, float height, SettingKey key);

struct ScrollbarRect {
    float track_x = 0, track_y = 0, track_w = 6, track_h = 0;
    float thumb_y = 0, thumb_h = 0;
};
std::optional<ScrollbarRect> palette_scrollbar_rect(const Palette& p, float width, float height);

// A popup of `options` 32-px rows anchored below (else above) a row, its right edge 14 px inside
// the row's right end, kept 6 px inside the window.
Rect popup_rect_at(float row_top, float row_height, float row_right, float popup_w, std::size_t options,
                   float window_height);
Rect choice_popup_rect(const Palette& p, ChoiceKind kind, const Rect& panel, float window_height);
std::optional<std::uint32_t> choice_popup_hit(float x, float y, const Rect& popup, std::size_t options);

// The preset nearest to a UI scale among 75 … 200 % (the lower on a tie), in percent.
std::uint32_t nearest_ui_scale_preset(float scale);
float ui_scale_from_slider(float track_x, float track_w, float x);

// ---- Appearance page ----
Rect appearance_back_button_rect(const Palette& p, const Rect& panel);
Rect appearance_reset_button_rect(const Palette& p, const Rect& panel);
// The track of a metric's slider (kind 0..2): x, top (middle − 2), width, height 4.
// A slider's track: after the widest of the slider rows' labels, and ending where its knob keeps
// clear of the value text on the right at the widest that text gets.
Rect appearance_slider_rect(const Rect& panel, std::uint8_t kind, const AppearancePage& page);
Rect animations_switch_rect(const Rect& panel);
std::uint32_t font_picker_visible_rows(const Palette& p, float width, float height);

// ---- Keyboard Shortcuts page ----
Rect keybind_back_button_rect(const Palette& p, const Rect& panel);
Rect keybind_reset_button_rect(const Palette& p, const Rect& panel);
std::uint32_t keybind_visible_rows(const Palette& p, float width, float height);

// ---- Document page ----
std::optional<Rect> document_back_button_rect(const Palette& p, const Rect& panel);
std::optional<Rect> document_accept_button_rect(const Palette& p, const Rect& panel);
std::optional<Rect> document_quit_button_rect(const Palette& p, const Rect& panel);
std::uint32_t document_visible_rows(const Palette& p, float width, float height);

// ---- Install page ----
Rect install_back_button_rect(const Palette& p, const Rect& panel);
Rect install_button_rect(const Palette& p, const Rect& panel);
std::optional<Rect> uninstall_button_rect(const Palette& p, const Rect& panel);
Rect install_option_switch_rect(const Rect& panel, std::uint32_t option);

// ---- Theme editor ----
struct ThemeEditorLayout {
    Rect viewport;
    float origin_x = 0, origin_y = 0;
    float list_w = 0, row_h = 0;
    float range_x = 0, range_y = 0;
    Rect back, square, hue, new_swatch, start_swatch, apply, cancel, light_base, reset;
    bool vbar = false, hbar = false;
    Rect vtrack;  // 6 px wide
    float vthumb_y = 0, vthumb_h = 0;
    Rect htrack;  // 6 px tall
    float hthumb_x = 0, hthumb_w = 0;
};
ThemeEditorLayout theme_editor_layout(const Palette& p, const Rect& panel);
Rect base_theme_popup_rect(const Palette& p, float width, float height);

}  // namespace folvin::palette
