#pragma once
// The Keyboard Shortcuts page: the 26 commands with their chords, capture of a new chord for the
// selected command (a conflicting binding is taken from the other command), and Reset All.
#include <cstdint>

#include "palette/palette.h"
#include "platform/keys.h"

namespace folvin::palette {

// The chord text of a command ("Ctrl+Shift+P", "Super+E"), or "未绑定" / "Unbound".
std::string keybind_label(settings::Command c);

KeybindPage build_keybind_page(const TextShaper& shaper);
void relabel_keybind_page(KeybindPage& page, const TextShaper& shaper);
bool close_keybind_page(Palette& p);

// Modifier state of a key press.
struct KeyMods {
    bool ctrl = false, shift = false, alt = false, super = false;
};

// Whether the next key press becomes a chord: while it is, every key press belongs to the capture and
// typed text reaches no field.
bool keybind_capture_armed(const Palette& p);

// A key press while capture is on. Modifier keys alone and unidentified keys are ignored (capture
// stays on); Escape ends the capture and changes nothing; any other key becomes the selected
// command's chord, taken from the first other command that held it. True when the press was used.
bool keybind_capture_key(Palette& p, platform::KeyCode key, KeyMods mods, const TextShaper& shaper);
void reset_all_keybinds(Palette& p, const TextShaper& shaper);

}  // namespace folvin::palette
