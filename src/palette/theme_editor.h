#pragma once
// The custom theme's colour editor: 13 token rows, a saturation/value square and a hue bar, a hex
// colour typed into the palette's query, Apply and Cancel, the Light Base switch and "Reset to
// Theme" with its base-theme picker. Every change is written into the custom theme at once.
#include <cstdint>

#include "palette/palette.h"

namespace folvin::palette {

// The custom theme's current colour of a token row (0..12).
settings::Rgba theme_token_colour(std::uint32_t row);

// A fresh editor on row 0 (the base-theme picker closed, the row's colour in the query).
void open_theme_editor(Palette& p, const TextShaper& shaper);
void relabel_theme_editor(ThemeEditor& e, const TextShaper& shaper);
bool close_theme_editor(Palette& p, const TextShaper& shaper);

void select_token(Palette& p, std::uint32_t row, const TextShaper& shaper);
// The editor scrolled vertically by `rows` token rows (the wheel), held to its range; false when it
// did not move.
bool scroll_theme_editor(Palette& p, std::int32_t rows, float width, float height);
// The editor scrolled just enough that the selected token's row is in sight.
void reveal_selected_token(Palette& p, float width, float height);
// target 0 the square, 1 the hue bar.
void begin_colour_drag(Palette& p, std::uint8_t target, float x, float y, float width, float height,
                       const TextShaper& shaper);
bool drag_colour(Palette& p, float x, float y, float width, float height, const TextShaper& shaper);
void end_colour_drag(Palette& p);
void write_colour(Palette& p, const TextShaper& shaper);
void sync_query(Palette& p, const TextShaper& shaper);
// A query edit while the editor is open: a colour typed in hex is written at once.
void theme_editor_query_edited(Palette& p, const TextShaper& shaper);
void accept_colour(Palette& p);
void cancel_colour(Palette& p, const TextShaper& shaper);
void toggle_light_base();
// Opens the base-theme picker on the active preset's row (row 0 while Custom is active), or closes it.
void toggle_base_theme_picker(Palette& p);
void apply_base_theme(Palette& p, std::uint32_t preset, const TextShaper& shaper);

// axis 0 vertical, 1 horizontal.
void begin_scroll_drag(Palette& p, std::uint8_t axis, float x, float y, float width, float height);
bool drag_scroll(Palette& p, float x, float y, float width, float height);

}  // namespace folvin::palette
