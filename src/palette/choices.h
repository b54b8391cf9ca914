#pragma once
// The nine choice lists of the palette (Language, Graphics, Theme, View Scope, Tab Width, Tab
// Overflow, New Tab View, Drag, Ctrl + drag): their rows, popup widths, options and current
// option, and what applying an option writes.
#include <cstdint>
#include <optional>
#include <span>

#include "palette/palette.h"

namespace folvin::palette {

struct ChoiceSpec {
    SettingKey key = SettingKey::language;
    float width = 144;
    bool accent = false;  // the current option's label in the accent colour (Graphics)
};

ChoiceSpec choice_spec(ChoiceKind kind);
SettingKey choice_row_key(ChoiceKind kind);
std::size_t choice_option_count(const Palette& p, ChoiceKind kind);
std::optional<std::uint32_t> choice_current(const Palette& p, ChoiceKind kind);
std::span<const TextLabel> choice_labels(const Palette& p, ChoiceKind kind);

// Opens the list with its current option highlighted (0 when none).
void open_choice(Palette& p, ChoiceKind kind);

// Writes the option into the settings, rebuilds the row's value label and closes the list.
void apply_setting_choice(Palette& p, ChoiceKind kind, std::uint32_t option, const TextShaper& shaper,
                          PaletteRequests& out);

}  // namespace folvin::palette
