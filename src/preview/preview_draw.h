#pragma once
// Drawing of a preview into the rect a view hands over: an image fitted with zoom, pan and
// quarter-turn rotation (the full picture fading in over its thumbnail), a text file's lines with
// their numbers and a scrollbar, and the preview toolbar (zoom out, zoom in, rotate left, rotate
// right, and the handle it slides out of). Drawing reads state only; the hit tests of the toolbar
// share its geometry.
#include <array>
#include <cstdint>
#include <span>
#include <utility>

#include "preview/preview_cache.h"
#include "render/text.h"
#include "settings/theme.h"
#include "ui/frame_builder.h"
#include "ui/rect.h"

namespace folvin::preview {

// Where a fitted image lies: the preview rect (each side at least 1), the drawn size and the angle.
struct PreviewFit {
    ui::Rect rect;
    float width = 1, height = 1;
    float angle = 0;  // radians
};

// Scales w × h so that the image turned by `angle` fits the rect (small images grow too), times the
// zoom clamped to 1..8.
PreviewFit fit_preview_image(const ui::Rect& rect, float image_width, float image_height, float zoom, float angle);
// The pan clamped on each axis to half of what the turned image's bounding box overflows.
std::pair<float, float> clamp_preview_pan(const PreviewFit& fit, float pan_x, float pan_y);
// The turned, panned image's bounding box (not clipped).
ui::Rect preview_image_bounds(const PreviewFit& fit, float pan_x, float pan_y);

// One preview item, white at the alpha, under a clip of `clip` on layer 0.
void draw_preview_image(ui::FrameBuilder& builder, const ui::Rect& clip, const PreviewFit& fit, float pan_x,
                        float pan_y, std::uint64_t key, float alpha);
// The thumbnail at full opacity with the full image over it at `fade` while the fade runs and the
// thumbnail is loaded; otherwise the full image alone.
void draw_preview_crossfade(ui::FrameBuilder& builder, const ui::Rect& clip, const PreviewFit& fit, float pan_x,
                            float pan_y, bool thumb_loaded, std::uint64_t thumb_key, std::uint64_t full_key, float fade);

// A text preview's visible lines with right-aligned line numbers and a scrollbar.
void draw_text_preview(ui::FrameBuilder& builder, const ui::Rect& rect, const TextPreview& text,
                       std::span<const render::TextLabel, 10> digits, std::uint16_t glyph_size,
                       const settings::ThemeColors& theme, float scroll);
// The scroll range of a text preview of n lines in a rect of that height.
float text_preview_max_scroll(std::size_t lines, float rect_height, float font_size);

// The toolbar's five 30 × 30 buttons: zoom out, zoom in, rotate left, rotate right, handle.
enum ToolbarButton : std::uint8_t { kZoomOut = 0, kZoomIn = 1, kRotateLeft = 2, kRotateRight = 3, kHandle = 4 };
std::array<ui::Rect, 5> preview_toolbar_rects(const ui::Rect& rect);
// The button rects as drawn while the toolbar is `shown` of the way out.
ui::Rect toolbar_button_drawn(const std::array<ui::Rect, 5>& rects, std::size_t button, float shown);
void draw_preview_toolbar(ui::FrameLayer& layer, const ui::Rect& rect, float zoom, float shown,
                          const settings::ThemeColors& theme);
void draw_tool_button(ui::FrameLayer& layer, const ui::Rect& r, float alpha, bool active,
                      const settings::ThemeColors& theme);
// The pointer is on the handle (6 px slack), or anywhere along the toolbar's row while it shows.
bool over_preview_toolbar(const ui::Rect& rect, float x, float y, float shown);
// Which of the four tool buttons (at their final places) holds the point; none for others.
std::optional<ToolbarButton> toolbar_button_at(const ui::Rect& rect, float x, float y);

}  // namespace folvin::preview
