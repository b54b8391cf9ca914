#pragma once
// Drawing of a PDF preview: the pages of its view mode (or placeholders while they render), the
// continuous view's scrollbar, the page counter and the three mode buttons.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "preview/pdf_view.h"
#include "preview/preview_cache.h"
#include "render/text.h"
#include "settings/theme.h"
#include "ui/frame_builder.h"
#include "ui/rect.h"

namespace folvin::preview {

struct PdfDraw {
    PdfViewState view;
    float pan_x = 0, pan_y = 0;
    float rotation = 0;  // quarter turns as drawn
    const std::array<render::TextLabel, 10>* digits = nullptr;
    const render::TextLabel* slash = nullptr;
    std::uint16_t glyph_size = 14;
};

// The whole PDF preview in its rect (the document's page count must be known).
void draw_pdf_preview(ui::FrameBuilder& builder, const ui::Rect& rect, const PdfDraw& d,
                      const std::filesystem::path& path, const PreviewCache& cache, const settings::ThemeColors& theme);
// One page fitted into its page rect (turned by `angle`), or its placeholder, clipped to `clip`.
void draw_pdf_page(ui::FrameBuilder& builder, const ui::Rect& clip, const ui::Rect& page_rect,
                   const std::filesystem::path& path, std::uint32_t page, const PreviewCache& cache, float angle,
                   const settings::ThemeColors& theme);
// "n/m" in a dark pill at the bottom of the rect.
void draw_pdf_page_counter(ui::FrameBuilder& builder, const ui::Rect& rect, std::uint32_t page, std::uint32_t count,
                           std::span<const render::TextLabel, 10> digits, const render::TextLabel& slash,
                           std::uint16_t glyph_size);
// The three 26 × 20 mode buttons at the bottom left; none in a rect narrower than 264 or lower than 66.
std::optional<std::array<ui::Rect, 3>> pdf_mode_button_rects(const ui::Rect& rect);
void draw_pdf_mode_buttons(ui::FrameBuilder& builder, const ui::Rect& rect, PdfViewMode mode,
                           const settings::ThemeColors& theme);
// Where a press opens the page-number field: the page counter's place at the bottom of the rect. It
// keeps clear of the preview toolbar (as far out as it slides) and of the mode buttons: centred when
// that is clear of both, else in the room between them, else lifted above the toolbar's row.
ui::Rect pdf_counter_press_zone(const ui::Rect& rect);
// The page-number box of `w` × `h` over the counter's place, kept clear of the toolbar and the mode
// buttons the same way (lifted above the toolbar's row when the room between them is too narrow).
ui::Rect pdf_page_box_rect(const ui::Rect& rect, float w, float h);

// The password box over a preview rect, centred, at most 124 tall: clamp(w − 32, 160, 380) wide, or
// wider where the hint of width `hint_width` needs it to show whole in the field, but never nearer
// than 8 to the preview's sides. Its field is 30 tall, its top 46 above the box's bottom, 16 in from
// the box's sides and its text 8 further in; where the box cannot grow enough, the field's margin
// narrows (to 8) before the hint is cut. Drawn and hit alike.
struct PdfPasswordBox {
    ui::Rect box, field;
    float text_x = 0, text_w = 0;  // where the field's text (or its hint) is drawn
};
PdfPasswordBox pdf_password_box(const ui::Rect& preview, float hint_width);

}  // namespace folvin::preview
