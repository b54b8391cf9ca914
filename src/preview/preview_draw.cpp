/*
 * Computes where a preview picture, a text preview and the preview toolbar go in a pane, and
 * pushes their shapes into the frame. A picture passes through a PreviewFit first: the fit fixes
 * its size for the zoom and angle, and the pan clamp, the bounds and the drawing all work from
 * that same fit. Toolbar drawing and hit tests share one set of button rectangles. Nothing here
 * keeps state, so scroll, pan, fade and toolbar progress arrive as arguments on each call.
 */
#include "preview/preview_draw.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "settings/settings_values.h"
#include "ui/draw_primitives.h"

namespace folvin::preview {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Width and height of the upright box around the turned picture. A 400 × 200 picture at 90 degrees
// gives 200 × 400.
std::pair<float, float> bounding(const PreviewFit& f) {
    const float c = std::abs(std::cos(f.angle)), s = std::abs(std::sin(f.angle));
    return {c * f.width + s * f.height, s * f.width + c * f.height};
}

}  // namespace

// Zoom 1 is the largest scale at which the turned picture still lies wholly inside the rect, so
// the scale changes with the angle. A 400 × 200 picture in a 200 × 200 rect gets scale 0.5 and
// becomes 200 × 100; at 45 degrees its box would be about 424 wide, so the scale drops to about
// 0.47. Sizes are raised to at least 1 first, which keeps the divisors above zero.
PreviewFit fit_preview_image(const ui::Rect& rect, float w, float h, float zoom, float angle) {
    PreviewFit f;
    f.rect = {rect.x, rect.y, std::max(rect.w, 1.0f), std::max(rect.h, 1.0f)};
    f.angle = angle;
    w = std::max(w, 1.0f);
    h = std::max(h, 1.0f);
    const float c = std::abs(std::cos(angle)), s = std::abs(std::sin(angle));
    const float scale = std::min(f.rect.w / (s * h + c * w), f.rect.h / (c * h + s * w)) * std::clamp(zoom, 1.0f, 8.0f);
    f.width = std::max(1.0f, w * scale);
    f.height = std::max(1.0f, h * scale);
    return f;
}

// The pan may move the picture by half of what overhangs the rect on each axis, so an edge never
// comes inside it. A box 400 wide in a rect 200 wide allows -100 to 100; an axis that fits allows
// only 0. The floor at 0 also keeps the lower clamp limit from passing the upper one.
std::pair<float, float> clamp_preview_pan(const PreviewFit& f, float px, float py) {
    const auto [bw, bh] = bounding(f);
    const float ox = std::max(0.0f, (bw - f.rect.w) / 2.0f), oy = std::max(0.0f, (bh - f.rect.h) / 2.0f);
    return {std::clamp(px, -ox, ox), std::clamp(py, -oy, oy)};
}

ui::Rect preview_image_bounds(const PreviewFit& f, float pan_x, float pan_y) {
    const auto [px, py] = clamp_preview_pan(f, pan_x, pan_y);
    const auto [bw, bh] = bounding(f);
    const float cx = f.rect.x + f.rect.w / 2.0f + px, cy = f.rect.y + f.rect.h / 2.0f + py;
    return {cx - bw / 2.0f, cy - bh / 2.0f, bw, bh};
}

void draw_preview_image(ui::FrameBuilder& builder, const ui::Rect& clip, const PreviewFit& fit, float pan_x,
                        float pan_y, std::uint64_t key, float alpha) {
    const auto [px, py] = clamp_preview_pan(fit, pan_x, pan_y);
    builder.push_clip(0, clip.x, clip.y, clip.w, clip.h);
    render::PreviewItem item;
    item.color[3] = std::clamp(alpha, 0.0f, 1.0f);
    item.texture = key;
    // Position and size describe the unturned picture, centred on the point preview_image_bounds
    // uses; the angle goes along separately.
    item.x = fit.rect.x + (fit.rect.w - fit.width) / 2.0f + px;
    item.y = fit.rect.y + (fit.rect.h - fit.height) / 2.0f + py;
    item.w = fit.width;
    item.h = fit.height;
    item.rotation = fit.angle;
    builder.layer(0).push_preview(item);
    builder.pop_clip(0);
}

// The thumbnail stays fully opaque below while the full picture fades in over it. Fading both
// would let the background through: at half each, only 75 % would be covered. Without a thumbnail
// the full picture is drawn opaque at once, whatever the fade.
void draw_preview_crossfade(ui::FrameBuilder& builder, const ui::Rect& clip, const PreviewFit& fit, float pan_x,
                            float pan_y, bool thumb_loaded, std::uint64_t thumb_key, std::uint64_t full_key, float fade) {
    if (fade < 1.0f && thumb_loaded) {
        draw_preview_image(builder, clip, fit, pan_x, pan_y, thumb_key, 1.0f);
        draw_preview_image(builder, clip, fit, pan_x, pan_y, full_key, fade);
        return;
    }
    draw_preview_image(builder, clip, fit, pan_x, pan_y, full_key, 1.0f);
}

// 16 px are the padding, 8 above and 8 below. With font size 10 a line is 13 px high, so 100 lines
// in a rect 216 high scroll by 1300 - 200 = 1100. draw_text_preview repeats this formula, and the
// two must stay in step.
float text_preview_max_scroll(std::size_t lines, float rect_height, float font_size) {
    const float lh = font_size * 1.3f;
    const float v = std::max(0.0f, rect_height - 16.0f);
    return std::max(0.0f, lh * static_cast<float>(lines) - v);
}

void draw_text_preview(ui::FrameBuilder& builder, const ui::Rect& rect, const TextPreview& text,
                       std::span<const render::TextLabel, 10> digits, std::uint16_t glyph_size,
                       const settings::ThemeColors& theme, float scroll) {
    if (text.lines.empty()) return;
    const float font = settings::FONT_SIZE.load(std::memory_order_relaxed);
    const float lh = font * 1.3f;
    const float v = std::max(0.0f, rect.h - 16.0f);
    // Draws nothing when not even one line fits. This and the return above come before push_clip,
    // so the clip stays balanced.
    if (lh > v) return;
    const std::size_t n = text.lines.size();
    const float max_scroll = std::max(0.0f, lh * static_cast<float>(n) - v);
    const float s = std::clamp(scroll, 0.0f, max_scroll);
    // The widest digit sets the cell width for all digits, which keeps the line numbers in
    // columns.
    float u = 0;
    for (const render::TextLabel& d : digits) u = std::max(u, render::measure_label(d));
    // Only the rows in view are drawn. With 13 px lines, scroll 30 and 200 px of height, first is
    // 2 and o is 4, the part of that row already scrolled off; last is 2 + 16 + 1 = 19, capped at
    // the line count.
    const auto first = static_cast<std::size_t>(std::floor(s / lh));
    const float o = s - lh * static_cast<float>(first);
    const std::size_t last = std::min(n, first + static_cast<std::size_t>(std::ceil((v + o) / lh)) + 1);
    // The number column is as wide as the largest number in view, so the text moves right by one
    // cell when row 100 appears.
    const std::string biggest = std::to_string(std::max<std::size_t>(last, 1));
    const float right = rect.x + 8.0f + static_cast<float>(biggest.size()) * u;
    builder.push_clip(0, rect.x, rect.y, rect.w, rect.h);
    ui::FrameLayer& layer = builder.layer(0);
    const render::Color number_colour = ui::unpack_rgba(theme[7]);
    const render::Color text_colour = ui::unpack_rgba(theme[6]);
    for (std::size_t i = first; i < last; ++i) {
        const float baseline = rect.y + 8.0f - o + lh * static_cast<float>(i - first) + 0.78f * lh;
        const std::string number = std::to_string(i + 1);
        float x = right - static_cast<float>(number.size()) * u;
        // Numbers are put together from the ten ready digit labels, each centred in its cell, so
        // no number needs shaping of its own.
        for (char c : number) {
            const render::TextLabel& d = digits[static_cast<std::size_t>(c - '0')];
            render::draw_label(layer.glyphs, d, x + (u - render::measure_label(d)) / 2.0f, baseline, number_colour,
                               glyph_size);
            x += u;
        }
        render::draw_label(layer.glyphs, text.lines[i], right + 8.0f, baseline, text_colour, glyph_size);
    }
    if (max_scroll > 0.5f && v > 0.0f) {
        const float content = lh * static_cast<float>(n);
        // The thumb's share of the track is the visible share of the text: 200 of 1300 px gives
        // about 31 px. It is at least 24 px, but never longer than the track.
        const float thumb = std::min(v, std::max(24.0f, std::min(1.0f, v / content) * v));
        const float y = rect.y + 8.0f + (v - thumb) * std::clamp(s / max_scroll, 0.0f, 1.0f);
        ui::push_rect(layer, rect.x + rect.w - 7.0f, y, 5.0f, thumb, theme[9], 2.5f);
    }
    builder.pop_clip(0);
}

// The order must match the ToolbarButton values, which index this array. Buttons are 30 px wide,
// with 8 px between the two of a pair and 12 px between groups.
std::array<ui::Rect, 5> preview_toolbar_rects(const ui::Rect& rect) {
    const float y = rect.y + rect.h - 44.0f;
    const float handle = rect.x + rect.w - 44.0f;
    const float rotate_right = handle - 42.0f;
    const float rotate_left = rotate_right - 38.0f;
    const float zoom_in = rotate_left - 42.0f;
    const float zoom_out = zoom_in - 38.0f;
    return {ui::Rect{zoom_out, y, 30, 30}, ui::Rect{zoom_in, y, 30, 30}, ui::Rect{rotate_left, y, 30, 30},
            ui::Rect{rotate_right, y, 30, 30}, ui::Rect{handle, y, 30, 30}};
}

// Slides a button out from behind the handle: at 0 it sits on the handle, at 1 in its own place.
// Zoom-out rests 160 px to the left, so at 0.5 it is 80 px away.
ui::Rect toolbar_button_drawn(const std::array<ui::Rect, 5>& r, std::size_t button, float shown) {
    const float t = std::clamp(shown, 0.0f, 1.0f);
    ui::Rect out = r[button];
    out.x = r[kHandle].x + (r[button].x - r[kHandle].x) * t;
    return out;
}

void draw_tool_button(ui::FrameLayer& layer, const ui::Rect& r, float alpha, bool active,
                      const settings::ThemeColors& theme) {
    // The outline is the 1-px rim of this larger rectangle that the inset one leaves uncovered.
    ui::push_rect(layer, r.x, r.y, r.w, r.h, ui::scale_alpha(active ? theme[29] : theme[20], alpha), 6);
    ui::push_rect(layer, r.x + 1, r.y + 1, r.w - 2, r.h - 2, ui::scale_alpha(theme[19], alpha), 5);
    if (active) ui::push_rect(layer, r.x + 1, r.y + 1, r.w - 2, r.h - 2, ui::scale_alpha(theme[30], alpha), 5);
}

namespace {

// A circular arrow of radius 7 about the centre: 19 dots along the arc and a head at its end.
void draw_rotate_glyph(ui::FrameLayer& layer, float cx, float cy, float d, ui::PackedColor colour) {
    // d is 1 for clockwise or -1 for its mirror image. The sweep leaves a gap of 1.7 radians,
    // centred at the top.
    const float start = 0.85f * d - kPi / 2.0f;
    const float sweep = 4.583185f * d;
    for (int k = 0; k <= 18; ++k) {
        const float a = start + static_cast<float>(k) / 18.0f * sweep;
        ui::push_rect(layer, cx + 7.0f * std::cos(a) - 1.0f, cy + 7.0f * std::sin(a) - 1.0f, 2, 2, colour, 0);
    }
    // The head: a triangle whose 7-px base lies across the arc's end and whose tip is 5 px ahead.
    const float end = start + sweep;
    const float ex = cx + 7.0f * std::cos(end), ey = cy + 7.0f * std::sin(end);
    // Direction of travel along the arc (the tangent, turned with the sweep's sign).
    const float tx = -std::sin(end) * d, ty = std::cos(end) * d;
    const float nx = std::cos(end), ny = std::sin(end);  // across the arc
    for (int i = 0; i <= 5; ++i) {
        const float along = static_cast<float>(i) / 5.0f;  // 0 at the base, 1 at the tip
        const float half = 3.5f * (1.0f - along);
        for (int j = -5; j <= 5; ++j) {
            const float across = static_cast<float>(j) / 5.0f * 3.5f;
            // Each row towards the tip loses one dot per side, from 11 down to 1. The 0.01 keeps
            // dots lying exactly on the edge despite rounding.
            if (std::abs(across) > half + 0.01f) continue;
            const float x = ex + tx * 5.0f * along + nx * across;
            const float y = ey + ty * 5.0f * along + ny * across;
            ui::push_rect(layer, x - 1.0f, y - 1.0f, 2, 2, colour, 0);
        }
    }
}

}  // namespace

void draw_preview_toolbar(ui::FrameLayer& layer, const ui::Rect& rect, float zoom, float shown,
                          const settings::ThemeColors& theme) {
    if (!(rect.w > 0.0f) || !(rect.h > 0.0f)) return;
    const std::array<ui::Rect, 5> r = preview_toolbar_rects(rect);
    const float t = std::clamp(shown, 0.0f, 1.0f);
    if (t > 0.01f) {
        for (std::size_t b = 0; b < 4; ++b) {
            const ui::Rect at = toolbar_button_drawn(r, b, t);
            draw_tool_button(layer, at, t, false, theme);
            const float cx = at.x + 15.0f, cy = at.y + 15.0f;
            switch (b) {
                case kZoomOut: {
                    // The sign is dimmed at the ends of the zoom range 1 to 8 that
                    // fit_preview_image clamps to, with a little slack for rounding.
                    const ui::PackedColor c = ui::scale_alpha(zoom <= 1.001f ? theme[7] : theme[6], t);
                    ui::push_rect(layer, cx - 6.5f, cy - 1.0f, 13, 2, c, 0);
                    break;
                }
                case kZoomIn: {
                    const ui::PackedColor c = ui::scale_alpha(zoom >= 7.999f ? theme[7] : theme[6], t);
                    ui::push_rect(layer, cx - 6.5f, cy - 1.0f, 13, 2, c, 0);
                    ui::push_rect(layer, cx - 1.0f, cy - 6.5f, 2, 13, c, 0);
                    break;
                }
                case kRotateLeft: draw_rotate_glyph(layer, cx, cy, -1.0f, ui::scale_alpha(theme[6], t)); break;
                case kRotateRight: draw_rotate_glyph(layer, cx, cy, 1.0f, ui::scale_alpha(theme[6], t)); break;
                default: break;
            }
        }
    }
    // Drawn last and at full opacity, so the sliding buttons pass beneath the handle.
    const ui::Rect h = r[kHandle];
    draw_tool_button(layer, h, 1.0f, false, theme);
    const float cx = h.x + 15.0f, cy = h.y + 15.0f;
    const float knobs[3] = {2.5f, -3.0f, 4.0f};
    for (int i = 0; i < 3; ++i) {
        const float y = cy + static_cast<float>(i - 1) * 5.0f;
        ui::push_rect(layer, cx - 6.5f, y - 0.8f, 13, 1.6f, theme[6], 0);
        ui::push_rect(layer, cx + knobs[i] - 1.8f, y - 1.8f, 3.6f, 3.6f, theme[6], 1);
    }
}

bool over_preview_toolbar(const ui::Rect& rect, float x, float y, float shown) {
    if (!(rect.w > 0.0f) || !(rect.h > 0.0f)) return false;
    const std::array<ui::Rect, 5> r = preview_toolbar_rects(rect);
    const ui::Rect& h = r[kHandle];
    const bool band = y >= h.y - 6.0f && y <= h.y + 36.0f;
    if (band && x >= h.x - 6.0f && x <= h.x + 36.0f) return true;
    // Once the buttons have begun to show, the whole strip counts, gaps and a 6-px margin
    // included, so the pointer can cross between buttons without leaving the toolbar.
    return shown > 0.05f && band && x >= r[kZoomOut].x - 6.0f && x <= h.x + 36.0f;
}

// Tests the resting places, not the sliding ones. The handle and the gaps answer nullopt.
std::optional<ToolbarButton> toolbar_button_at(const ui::Rect& rect, float x, float y) {
    const std::array<ui::Rect, 5> r = preview_toolbar_rects(rect);
    for (std::size_t b = 0; b < 4; ++b)
        if (r[b].contains(x, y)) return static_cast<ToolbarButton>(b);
    return std::nullopt;
}

}  // namespace folvin::preview
