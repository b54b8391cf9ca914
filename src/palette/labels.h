#pragma once
// The texts the palette shows for the settings' values and the option labels of its choice lists,
// in the current language, and the relabel pass after a change of language or font.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "palette/palette.h"
#include "render/adapter.h"

namespace folvin::palette {

std::string_view view_scope_label();
std::string_view tab_width_mode_label();
std::string_view tab_overflow_label();
std::string_view view_kind_label(std::uint8_t kind);
std::string_view new_tab_view_label();
std::string_view drag_action_plain_label();
std::string_view drag_action_ctrl_label();
// The adapter in use, or "—" while none is.
std::string current_gpu_label();
std::string_view current_theme_name();
// "Large Icons 139%": the size class and the level's size against its class's first level.
std::string icon_size_label(std::uint8_t level);
// "125%": round(scale × 100), negative results read 0.
std::string ui_scale_label_text(float scale);
// The graphics choice list's texts: prefix by device type ("iGPU  ·  name"), name alone otherwise.
std::vector<std::string> gpu_adapter_texts(const std::vector<render::GpuAdapterEntry>& adapters);

void set_ui_scale_label(Palette& p, float scale, const TextShaper& shaper);
void refresh_icon_size_label(Palette& p, const TextShaper& shaper);
// The Theme value label, and the choice list closed.
void refresh_theme_label(Palette& p, const TextShaper& shaper);
// Every value label of the main list and every option list.
void build_value_labels(Palette& p, const TextShaper& shaper);
// The relabel pass: value and option labels, the rows, and each present sub-page in place.
void relabel(Palette& p, const TextShaper& shaper);

}  // namespace folvin::palette
