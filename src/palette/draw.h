#pragma once
// Drawing the palette into frame layer 2: the backdrop and panel with the open animation, the
// header band with the query field, the main list with its switches, sliders and values, the
// path-mode rows, the list scrollbar and the sub-pages; then, as the frame collector's overlay
// steps, the open choice list, the theme editor's body and its base-theme picker. Drawing only
// reads the palette and shapes nothing.
#include <cstdint>
#include <functional>
#include <optional>

#include "files/file_types.h"
#include "palette/palette.h"
#include "settings/theme.h"
#include "ui/frame_builder.h"
#include "ui/rect.h"

namespace folvin::palette {

using IconSlotFn = std::function<std::optional<std::uint32_t>(const files::IconKey&)>;

struct PaletteDrawArgs {
    float width = 0, height = 0;  // logical window size
    const TextLabel* close_glyph = nullptr;
    const TextLabel* ellipsis = nullptr;
    IconSlotFn icon_slot;
    std::uint16_t font_px = 14;
};

// The palette itself (pushes no clip). Nothing at an open factor of 0.001 or less.
void draw_palette(ui::FrameLayer& layer, const Palette& p, const PaletteDrawArgs& args);
// What the collector draws right after the palette on the same layer: the open choice list, the
// theme editor's body and its base-theme picker.
void draw_palette_overlays(ui::FrameBuilder& b, const Palette& p, const PaletteDrawArgs& args);
// Both steps above: the collector's layer-2 palette drawing in one call.
void draw_palette_frame(ui::FrameBuilder& b, const Palette& p, const PaletteDrawArgs& args);
// The theme editor's body, clipped to its viewport, and its scrollbars. A token's name is cut (with
// the ellipsis when given) where its colour text begins.
void draw_theme_editor(ui::FrameBuilder& b, const Palette& p, float width, float height, std::uint16_t font_px,
                       const TextLabel& chevron, const TextLabel* ellipsis = nullptr);

// ---- Small drawing routines shared by the pages ----

void draw_label_button(ui::FrameLayer& layer, const ui::Rect& r, const TextLabel& label,
                       std::optional<settings::Rgba> fill, settings::Rgba text, float radius, float baseline_factor,
                       float alpha, std::uint16_t size);
void draw_toggle_switch(ui::FrameLayer& layer, const ui::Rect& r, float knob, bool white_knob, float alpha);

}  // namespace folvin::palette
