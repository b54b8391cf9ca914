/*
 * Lays out and draws a PDF preview from the page textures found in the preview cache, with
 * placeholders for pages that have none. draw_pdf_preview picks the continuous, spread or
 * single-page path from the view mode and page count, then adds the counter and the mode buttons.
 * The geometry functions are separate from the drawing ones so that presses can be tested against
 * the same rects. The counter, its press zone and the page-number box share one placement rule,
 * which depends on the mode button and toolbar rects. Every clip pushed is popped in the same
 * function.
 */
#include "preview/pdf_draw.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "preview/preview_draw.h"
#include "settings/settings_values.h"
#include "ui/draw_primitives.h"

namespace folvin::preview {

namespace {

constexpr float kHalfPi = std::numbers::pi_v<float> / 2.0f;

float font_size() { return settings::FONT_SIZE.load(std::memory_order_relaxed); }

constexpr float kClearGap = 6.0f;

// The stretch of the rect's bottom free of the mode buttons on the left and of the toolbar on the
// right (as far out as it slides), and the y above which the toolbar's row is free.
struct BottomRoom {
    float left = 0, right = 0, above_toolbar = 0;
};

// With mode buttons shown, left comes to rect.x + 92: 8 of margin, three buttons of 26 and the gap
// of 6. In a rect too small for them it is rect.x + 4.
BottomRoom bottom_room(const ui::Rect& rect) {
    const std::array<ui::Rect, 5> bar = preview_toolbar_rects(rect);
    BottomRoom r;
    r.left = rect.x + 4.0f;
    if (const std::optional<std::array<ui::Rect, 3>> modes = pdf_mode_button_rects(rect))
        r.left = (*modes)[2].x + (*modes)[2].w + kClearGap;
    r.right = bar[kZoomOut].x - kClearGap;
    r.above_toolbar = bar[kZoomOut].y - kClearGap;
    return r;
}

// A box of w × h whose place at the bottom has `y` as its top: centred when that is clear, else as
// near the centre as the room allows, else centred above the toolbar's row.
ui::Rect place_clear(const ui::Rect& rect, float w, float h, float y) {
    const BottomRoom room = bottom_room(rect);
    const float centred = std::round(rect.x + rect.w / 2.0f - w / 2.0f);
    // This test also keeps the clamp's bounds in order. With rect.x = 0, a width of 400, room from
    // 92 to 250 and w = 120, the centred x of 140 is pulled back to 130.
    if (room.right - room.left >= w)
        return {std::round(std::clamp(centred, room.left, room.right - w)), y, w, h};
    // The min only ever lifts the box: a `y` already higher than the toolbar's row is kept.
    return {centred, std::round(std::min(y, room.above_toolbar - h)), w, h};
}

}  // namespace

void draw_pdf_page(ui::FrameBuilder& builder, const ui::Rect& clip, const ui::Rect& page_rect,
                   const std::filesystem::path& path, std::uint32_t page, const PreviewCache& cache, float angle,
                   const settings::ThemeColors& theme) {
    if (const std::optional<TextureRef> tex = pdf_page_texture(cache, path, page)) {
        // Zoom is fixed at 1 because the caller's layout has already scaled page_rect.
        const PreviewFit fit = fit_preview_image(page_rect, static_cast<float>(tex->width),
                                                 static_cast<float>(tex->height), 1.0f, angle);
        // The page rect is the clip too: a page never spills over its neighbours.
        ui::Rect c = page_rect;
        const float x0 = std::max(c.x, clip.x), y0 = std::max(c.y, clip.y);
        const float x1 = std::min(c.x + c.w, clip.x + clip.w), y1 = std::min(c.y + c.h, clip.y + clip.h);
        // A page wholly outside the visible rect draws nothing, and a clip of negative size is
        // never passed on.
        if (x1 <= x0 || y1 <= y0) return;
        c = {x0, y0, x1 - x0, y1 - y0};
        draw_preview_image(builder, c, fit, 0, 0, tex->key, 1.0f);
        return;
    }
    // The placeholder fills the whole page rect and ignores `angle`.
    builder.push_clip(0, clip.x, clip.y, clip.w, clip.h);
    ui::push_rect(builder.layer(0), page_rect.x, page_rect.y, page_rect.w, page_rect.h, theme[19], 4);
    builder.pop_clip(0);
}

void draw_pdf_page_counter(ui::FrameBuilder& builder, const ui::Rect& rect, std::uint32_t page, std::uint32_t count,
                           std::span<const render::TextLabel, 10> digits, const render::TextLabel& slash,
                           std::uint16_t glyph_size) {
    // Pages are counted from 0 inside and from 1 on screen: page 0 of 12 reads "1/12".
    const std::string text = std::to_string(page + 1) + "/" + std::to_string(count);
    const float fs = font_size();
    const float tw = render::measure_digits(text, digits, slash);
    // The extra font size of width leaves half of it on each side of the text: at size 14, text 20
    // wide gets a pill 34 wide with 7 at either end.
    const float w = tw + fs, h = 1.15f * fs;
    // Centred on the place a press opens the page field at.
    const ui::Rect zone = pdf_counter_press_zone(rect);
    const float x = std::round(zone.x + zone.w / 2.0f - w / 2.0f);
    // The press zone is 10 taller than the pill, so 5 down centres the pill in it. Change this
    // together with pdf_counter_press_zone.
    const float y = std::round(zone.y + 5.0f);
    builder.push_clip(0, rect.x, rect.y, rect.w, rect.h);
    ui::FrameLayer& layer = builder.layer(0);
    ui::push_rect(layer, x, y, w, h, settings::rgba(0, 0, 0, 176), h / 2.0f);
    render::draw_digits(layer.glyphs, text, x + (w - tw) / 2.0f, y + h / 2.0f + 0.34f * fs, {1, 1, 1, 1}, glyph_size,
                        digits, slash);
    builder.pop_clip(0);
}

std::optional<std::array<ui::Rect, 3>> pdf_mode_button_rects(const ui::Rect& rect) {
    // The counter's placement calls this too, so these limits also decide how much room the
    // counter gets.
    if (rect.w < 264.0f || rect.h < 66.0f) return std::nullopt;
    std::array<ui::Rect, 3> out;
    for (std::size_t i = 0; i < 3; ++i)
        out[i] = ui::Rect{rect.x + 8.0f + 26.0f * static_cast<float>(i), rect.y + rect.h - 28.0f, 26.0f, 20.0f};
    return out;
}

void draw_pdf_mode_buttons(ui::FrameBuilder& builder, const ui::Rect& rect, PdfViewMode mode,
                           const settings::ThemeColors& theme) {
    const std::optional<std::array<ui::Rect, 3>> buttons = pdf_mode_button_rects(rect);
    if (!buttons) return;
    builder.push_clip(0, rect.x, rect.y, rect.w, rect.h);
    ui::FrameLayer& layer = builder.layer(0);
    const ui::Rect& b0 = (*buttons)[0];
    // One background lies under all three buttons; its 78 × 20 repeats the 3 × 26 and 20 of
    // pdf_mode_button_rects and must change with them.
    ui::push_rect(layer, b0.x, b0.y, 78, 20, settings::rgba(0, 0, 0, 192), 6);
    for (std::size_t i = 0; i < 3; ++i) {
        const ui::Rect& b = (*buttons)[i];
        // The mode's numeric value is the button's index, so the enum's order has to match the
        // order of the icons below.
        const bool current = static_cast<std::size_t>(mode) == i;
        if (current) ui::push_rect(layer, b.x + 2, b.y + 2, b.w - 4, b.h - 4, theme[29], 4);
        const ui::PackedColor c = settings::rgba(255, 255, 255, current ? 255 : 154);
        const float cx = b.x + b.w / 2.0f, cy = b.y + b.h / 2.0f;
        switch (i) {
            case 0: ui::push_rect(layer, cx - 4.5f, cy - 6.0f, 9, 12, c, 1.5f); break;
            // Three bars 2.2 tall at a pitch of 4.6 span cy − 5.7 to cy + 5.7, which keeps the
            // stack centred.
            case 1:
                for (int k = -1; k <= 1; ++k)
                    ui::push_rect(layer, cx - 5.5f, cy - 1.1f + static_cast<float>(k) * 4.6f, 11, 2.2f, c, 1);
                break;
            default:
                // Two pages 6 wide with 2.5 between them, spanning cx − 7.25 to cx + 7.25.
                ui::push_rect(layer, cx - 7.25f, cy - 6.0f, 6, 12, c, 1);
                ui::push_rect(layer, cx + 1.25f, cy - 6.0f, 6, 12, c, 1);
                break;
        }
    }
    builder.pop_clip(0);
}

ui::Rect pdf_counter_press_zone(const ui::Rect& rect) {
    const float fs = font_size();
    const BottomRoom room = bottom_room(rect);
    // As wide as the room between the buttons allows, down to the narrowest zone.
    const float w = std::clamp(std::min(0.45f * rect.w, room.right - room.left), 72.0f, 180.0f);
    // When the room is narrower than the 72 minimum, place_clear lifts the zone above the toolbar.
    // Otherwise, at font size 20 in a rect ending at y = 500, the zone's top is 460 and its height
    // 33, with the pill's top at 465.
    return place_clear(rect, w, 1.15f * fs + 10.0f, std::round(rect.y + rect.h - 1.15f * fs - 0.6f * fs) - 5.0f);
}

ui::Rect pdf_page_box_rect(const ui::Rect& rect, float w, float h) {
    // Leaves half a font size below the box: at size 20, a box 40 tall in a rect ending at 500
    // starts at 450.
    return place_clear(rect, w, h, std::round(rect.y + rect.h - h - font_size() / 2.0f));
}

PdfPasswordBox pdf_password_box(const ui::Rect& preview, float hint_width) {
    constexpr float kSide = 8.0f, kFieldInset = 16.0f, kTextInset = 8.0f, kCaret = 2.0f;
    // The hint with the caret after it, inside the field inside the box.
    const float want = std::ceil(std::max(hint_width, 0.0f)) + kCaret + 2.0f * (kFieldInset + kTextInset);
    const float widest = std::max(preview.w - 2.0f * kSide, 1.0f);
    // The cap comes last, so staying inside the preview wins over showing the hint. For a hint of
    // 230, want is 280: a preview 300 wide gives a box of 280, one 280 wide only 264.
    const float bw = std::min(std::max(std::clamp(preview.w - 32.0f, 160.0f, 380.0f), want), widest);
    // The field's margin narrowed only as far as the hint needs, down to 8; the text stays 8 in from it.
    const float spare = std::max(bw - (want - 2.0f * (kFieldInset + kTextInset)), 0.0f) / 2.0f;
    // Spare is what remains on each side of hint and caret. In the 264 box it is 16, so the margin
    // drops to 8 and text_w is 232, exactly the hint of 230 plus the caret of 2.
    const float field_inset = std::clamp(spare - kTextInset, kSide, kFieldInset);
    const float bh = std::min(preview.h - 16.0f, 124.0f);
    const float bx = std::round(preview.x + preview.w / 2.0f - bw / 2.0f);
    const float by = std::round(preview.y + (preview.h - bh) / 2.0f);
    // With a field 30 tall, this leaves 16 under it.
    const float fy = std::round(by + bh - 46.0f);
    PdfPasswordBox out;
    out.box = {bx, by, bw, bh};
    out.field = {bx + field_inset, fy, bw - 2.0f * field_inset, 30.0f};
    out.text_x = out.field.x + kTextInset;
    out.text_w = std::max(out.field.w - 2.0f * kTextInset, 1.0f);
    return out;
}

void draw_pdf_preview(ui::FrameBuilder& builder, const ui::Rect& rect, const PdfDraw& d,
                      const std::filesystem::path& path, const PreviewCache& cache, const settings::ThemeColors& theme) {
    // An unknown count becomes 0, which leads to the single-page path with no counter and no mode
    // buttons.
    const std::uint32_t n = pdf_page_count(cache, path).value_or(0);
    const float aspect = pdf_page_aspect(cache, path);
    const float angle = d.rotation * kHalfPi;
    const bool counter = n >= 2 && d.slash && d.digits;
    if (d.view.mode == PdfViewMode::continuous && n >= 2) {
        const PdfScrollLayout l = pdf_scroll_layout(rect.w, rect.h, n, aspect, d.view.zoom);
        // The stored scroll may lie past the end after a resize or zoom, so it is clamped for this
        // frame only; the caller's state is not changed.
        const float s = std::clamp(d.view.scroll, 0.0f, l.max_scroll);
        const auto [first, end] = pdf_visible_pages(l.page_height, l.gap, s, rect.h, n);
        // Half the overflow is the farthest pan that still keeps the page's edge at the rect's
        // edge. A page 600 wide in a rect of 400 gives 100; a page that fits gives 0 and stays
        // centred.
        const float j = std::max(0.0f, (l.page_width - rect.w) / 2.0f);
        const float pan_x = std::clamp(d.pan_x, -j, j);
        for (std::uint32_t i = first; i < end; ++i) {
            const ui::Rect page{rect.x + (rect.w - l.page_width) / 2.0f + pan_x, rect.y + pdf_page_top(l, i, s),
                                l.page_width, l.page_height};
            draw_pdf_page(builder, rect, page, path, i, cache, angle, theme);
        }
        const float view = std::max(rect.h, 1.0f);
        if (l.total_height > view + 1.0f) {
            // The thumb's share of the track is the visible share of the document, but at least
            // 24: a view of 500 over a total of 2000 gives 125. Scrolled halfway, at 750 of 1500,
            // it starts 187.5 down.
            const float thumb = std::min(view, std::max(24.0f, view / l.total_height * view));
            const float y = rect.y + (view - thumb) * std::clamp(s / std::max(l.total_height - view, 1.0f), 0.0f, 1.0f);
            builder.push_clip(0, rect.x, rect.y, rect.w, rect.h);
            ui::push_rect(builder.layer(0), rect.x + rect.w - 5.0f, y, 3.0f, thumb, theme[9], 1.5f);
            builder.pop_clip(0);
        }
        if (counter)
            draw_pdf_page_counter(builder, rect, pdf_page_at_offset(l.page_height, l.gap, s, n), n, *d.digits, *d.slash,
                                  d.glyph_size);
    } else if (d.view.mode == PdfViewMode::spread && n >= 2) {
        const PdfSpreadLayout l = pdf_spread_layout(rect.w, rect.h, aspect, d.view.zoom);
        const float px = std::clamp(d.pan_x, -l.overflow_x, l.overflow_x);
        const float py = std::clamp(d.pan_y, -l.overflow_y, l.overflow_y);
        const float x = rect.x + (rect.w - l.total_width) / 2.0f + px;
        const float y = rect.y + (rect.h - l.page_height) / 2.0f + py;
        draw_pdf_page(builder, rect, {x, y, l.page_width, l.page_height}, path, d.view.page, cache, angle, theme);
        // A last page without a partner keeps its left-hand place and the right side stays empty.
        if (d.view.page + 1 < n)
            draw_pdf_page(builder, rect, {x + l.page_width + l.gap, y, l.page_width, l.page_height}, path,
                          d.view.page + 1, cache, angle, theme);
        if (counter) draw_pdf_page_counter(builder, rect, d.view.page, n, *d.digits, *d.slash, d.glyph_size);
    } else if (const std::optional<TextureRef> tex = pdf_page_texture(cache, path, d.view.page)) {
        // One-page documents come here in every mode. The pan is passed on unclamped, unlike in
        // the two branches above.
        const PreviewFit fit =
            fit_preview_image(rect, static_cast<float>(tex->width), static_cast<float>(tex->height), d.view.zoom, angle);
        draw_preview_image(builder, rect, fit, d.pan_x, d.pan_y, tex->key, 1.0f);
        if (counter) draw_pdf_page_counter(builder, rect, d.view.page, n, *d.digits, *d.slash, d.glyph_size);
    } else {
        // Aspect is height over width. In a 400 × 500 rect an aspect of 1.5 wants 600 of height,
        // gets 500, and the width follows as about 333.
        const float h = std::min(aspect * rect.w, rect.h);
        const float w = std::min(h / aspect, rect.w);
        builder.push_clip(0, rect.x, rect.y, rect.w, rect.h);
        ui::push_rect(builder.layer(0), rect.x + (rect.w - w) / 2.0f, rect.y + (rect.h - h) / 2.0f, w, h, theme[19], 4);
        builder.pop_clip(0);
    }
    if (n >= 2) draw_pdf_mode_buttons(builder, rect, d.view.mode, theme);
}

}  // namespace folvin::preview
