#pragma once
// The Appearance page (font family, font size, spacing, corner roundness, animations) with its font
// picker, and the New Tab Icon Size slider of the main list.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "palette/palette.h"

namespace folvin::palette {

AppearancePage build_appearance_page(const TextShaper& shaper);
// Shapes the page's texts again (language, font or size changed) and keeps its state: the focused
// row, a slider drag under way, the picker with its list and position.
void relabel_appearance_page(AppearancePage& page, const TextShaper& shaper);
// The four value labels, when the page is open.
void refresh_appearance_labels(Palette& p, const TextShaper& shaper);
// Removes the page and its picker, clears the query and refilters; true when one was open.
bool close_appearance_page(Palette& p, const TextShaper& shaper);

// The raw value of a metric's slider under the pointer; none when the page is closed or the picker open.
std::optional<float> appearance_slider_value(const Palette& p, std::uint8_t kind, float x, float width, float height);
// (kind, snapped value); the kind is 255 when the snapped value lies within half a step of the setting.
std::pair<std::uint8_t, float> snap_appearance_value(std::uint8_t kind, float value);
// (kind, value) one key step away; 255 when it does not move.
std::pair<std::uint8_t, float> step_appearance_value(std::uint8_t kind, int steps);
// Stores a metric; a font size or spacing change relabels the palette and asks for the whole UI.
void apply_appearance_metric(Palette& p, float value, std::uint8_t kind, const TextShaper& shaper,
                             PaletteRequests& out);
// Font size 14, spacing 1, the system family, roundness 1, animations on.
void reset_appearance(Palette& p, const TextShaper& shaper, PaletteRequests& out);
void toggle_animations();

// Opens the picker over the given family names (every name of every face; sorted and de-duplicated
// here). Only the names are kept; labels are shaped as rows come into view.
void open_font_picker(Palette& p, std::vector<std::string> families, const TextShaper& shaper);
void filter_font_picker(FontPicker& picker, std::string_view query);
// Shapes the labels of the rows in view that are not shaped yet.
void ensure_font_picker_labels(FontPicker& picker, std::uint32_t visible_rows, const TextShaper& shaper);
// Closes the picker and gives the chosen entry (a family, or none for the system default) when
// the row is a filtered entry.
std::optional<std::optional<std::string>> take_font_choice(Palette& p, bool use_row, std::uint32_t row);
void apply_font_family(Palette& p, std::optional<std::string> family, const TextShaper& shaper,
                       PaletteRequests& out);

// ---- The New Tab Icon Size slider ----
std::optional<std::uint8_t> icon_size_from_slider(const Palette& p, float x, float width, float height);
// The release of the slider's drag: stores the level, refreshes the label.
void end_icon_size_drag(Palette& p, const TextShaper& shaper);

}  // namespace folvin::palette
