#pragma once
// The palette owns the pointer and the keyboard while it is open: what lies under the pointer
// (`palette_hit_test`), the press, the drags and their release, the hover and cursor, the wheel
// and the keys of every list and page.
#include <cstdint>

#include "palette/actions.h"
#include "palette/keybind.h"
#include "palette/palette.h"
#include "platform/keys.h"

namespace folvin::palette {

PaletteHit palette_hit_test(const Palette& p, float x, float y, float width, float height);
// 255 below the header band; 0 on the close button, 2 on the query span, else 3.
std::uint8_t palette_header_hit(const Palette& p, float x, float y, float width, float height);

// The left-button press at (x, y): acts on what lies there, then recomputes the hover.
void palette_press(Palette& p, const PaletteEnv& env, float x, float y, bool shift, PaletteRequests& out);
// A pointer move: continues a running drag, else updates the hover. True when a redraw is due.
bool palette_pointer_move(Palette& p, const PaletteEnv& env, float x, float y, PaletteRequests& out);
// The left-button release: ends every drag of the palette.
void palette_release(Palette& p, const PaletteEnv& env, PaletteRequests& out);
// Stores the hover of the pointer; true when it changed.
bool palette_update_hover(Palette& p, float x, float y, float width, float height);

enum class PaletteCursor : std::uint8_t { arrow, text, hand };
PaletteCursor palette_cursor(const PaletteHit& hover);

// A key press while the palette is open (or its toggle chord while closed). True when the palette
// used it; other keys are text editing of the query field, which the caller routes as typed text.
bool palette_key(Palette& p, const PaletteEnv& env, platform::KeyCode key, KeyMods mods, PaletteRequests& out);

// The wheel over the open palette: rows to scroll (positive down).
bool palette_wheel(Palette& p, const PaletteEnv& env, std::int32_t rows);

}  // namespace folvin::palette
