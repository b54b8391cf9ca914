/*
 * Turns packed colours and plain geometry into rects and glyphs appended to a FrameLayer, and
 * splits already shaped labels into lines. Colours stay packed while they are mixed or faded and
 * become floats only when an item is made. Composite shapes depend on push order: the background
 * or frame goes in first and what must cover it follows. Wrapping works on glyph positions and
 * copies glyph ranges into new labels, so it needs no shaper.
 */
#include "ui/draw_primitives.h"

#include <algorithm>
#include <cmath>

#include "base/utf8.h"

namespace folvin::ui {

std::array<float, 4> unpack_rgba(PackedColor c) {
    return {static_cast<float>(c & 0xffu) / 255.0f, static_cast<float>((c >> 8) & 0xffu) / 255.0f,
            static_cast<float>((c >> 16) & 0xffu) / 255.0f, static_cast<float>((c >> 24) & 0xffu) / 255.0f};
}

PackedColor mix_rgba(PackedColor a, PackedColor b, float t) {
    if (!(t > 0.0f)) return a;  // also NaN
    if (t >= 1.0f) return b;
    PackedColor out = 0;
    for (unsigned shift = 0; shift < 32; shift += 8) {
        const float ca = static_cast<float>((a >> shift) & 0xffu), cb = static_cast<float>((b >> shift) & 0xffu);
        // Each channel is rounded and clamped before it is shifted into place, so none can spill
        // into its neighbour; from 10 to 20 at t = 0.25 gives 12.5, stored as 13.
        out |= static_cast<PackedColor>(std::clamp(std::round(ca + (cb - ca) * t), 0.0f, 255.0f)) << shift;
    }
    return out;
}

float fade_alpha(float open_value) {
    // Rises quickly and then eases out: 0.5 gives 1 − 0.125 = 0.875. Only the upper end is
    // clamped; a value below 0 gives a negative result, which scale_alpha turns into alpha 0.
    const float o = 1.0f - std::min(open_value, 1.0f);
    return 1.0f - o * o * o;
}

PackedColor scale_alpha(PackedColor c, float factor) {
    if (!(factor > 0.0f)) return c & 0x00ffffffu;  // also NaN
    if (factor >= 1.0f) return c;
    const float a = static_cast<float>(c >> 24) * factor;
    float r = std::round(a);
    if (r < 0.0f) r = 0.0f;
    if (r > 255.0f) r = 255.0f;
    return (c & 0x00ffffffu) | (static_cast<uint32_t>(r) << 24);
}

RectItem make_rect(float x, float y, float w, float h, PackedColor color, float radius) {
    RectItem r;
    r.x = x;
    r.y = y;
    r.w = w;
    r.h = h;
    const auto f = unpack_rgba(color);
    for (int k = 0; k < 4; ++k) r.color[k] = f[k];
    r.radius = radius;
    r.snap = 1;
    return r;
}

void push_rect(FrameLayer& layer, float x, float y, float w, float h, PackedColor color, float radius) {
    layer.push_rect(make_rect(x, y, w, h, color, radius));
}

void push_border(PackedColor color, FrameLayer& layer, float x, float y, float w, float h, float t,
                 float radius) {
    push_rect(layer, x, y, w, t, color, radius);
    push_rect(layer, x, y + h - t, w, t, color, radius);
    push_rect(layer, x, y, t, h, color, radius);
    // The bars lie inside the rect: with x = 10, w = 100 and t = 1 the right bar starts at 109 and
    // ends on the rect's edge.
    push_rect(layer, x + w - t, y, t, h, color, radius);
}

void push_framed_box(FrameLayer& layer, float x, float y, float w, float h, PackedColor frame_color,
                     PackedColor body_color, float radius) {
    push_rect(layer, x, y, w, h, frame_color, radius);
    // Must follow the frame, which is a full rect and not a ring; the body leaves only its outer
    // pixel showing.
    push_rect(layer, x + 1, y + 1, w - 2, h - 2, body_color, radius - 1);
}

void push_framed_swatch(float dy, const settings::ThemeColors& theme, float alpha, FrameLayer& layer, float x, float y,
                        float w, float h, PackedColor fill) {
    // Here the frame grows outwards, so the fill keeps the full w × h, unlike the body in
    // push_framed_box.
    push_rect(layer, x - 1, y + dy - 1, w + 2, h + 2, scale_alpha(theme[20], alpha), 5);
    push_rect(layer, x, y + dy, w, h, scale_alpha(fill, alpha), 4);
}

void draw_text_button(FrameLayer& layer, const render::TextLabel& label, const settings::ThemeColors& theme,
                      const TextButtonArgs& a) {
    // These defaults are the disabled look; active and hovered are not consulted unless the button
    // is enabled.
    PackedColor fill = theme[26];
    PackedColor text = theme[7];
    if (a.enabled) {
        // Active wins over hovered.
        fill = a.active ? theme[28] : a.hovered ? theme[1] : theme[26];
        text = a.active ? theme[32] : theme[41];
    }
    push_rect(layer, a.ox + a.bx, a.oy + a.by, a.bw, a.bh, fill, 5);
    const float lw = render::measure_label(label);
    // A 60 px label in a 100 px button starts 20 px in; one wider than the button starts at its
    // left edge and runs over on the right.
    const float x = a.ox + a.bx + std::max(0.0f, a.bw - lw) / 2;
    render::draw_label(layer.glyphs, label, x, a.oy + a.by + 0.72f * a.bh, unpack_rgba(text), a.size);
}

void draw_input_box(FrameLayer& layer, const settings::ThemeColors& theme, float x, float y, float w, float h,
                    float radius, bool active, bool hovered, bool emphasis) {
    push_rect(layer, x, y, w, h, theme[26], radius);
    if (active) {
        push_border(emphasis ? theme[22] : theme[29], layer, x, y, w, h, 1, radius);
    } else if (emphasis) {
        // Hover is tested last, so an active or emphasised box shows no hover overlay.
        push_border(theme[22], layer, x, y, w, h, 1, radius);
    } else if (hovered) {
        push_rect(layer, x, y, w, h, theme[1], radius);
    }
}

namespace {

char32_t glyph_char(const render::TextLabel& label, const render::LabelGlyph& g) {
    std::size_t pos = g.cluster_start;
    // Cluster positions are byte offsets into the label's text; one past the end yields U'\0',
    // which breaks_beside rejects.
    return pos < label.text.size() ? base::decode_utf8(label.text, pos) : U'\0';
}

// Han characters, kana and the full-width forms: a line may break before or after any of them.
bool breaks_beside(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

// Glyphs [from, to) of the label as a label of their own, moved to start at x 0.
render::TextLabel label_part(const render::TextLabel& label, std::size_t from, std::size_t to) {
    render::TextLabel out;
    out.font_size = label.font_size;
    out.line_height = label.line_height;
    out.max_width = label.max_width;
    if (from >= to) return out;
    const float x0 = label.glyphs[from].x;
    // The byte range is gathered over all glyphs of the part, because the first and last glyph
    // need not hold the lowest and highest offsets, for instance in right-to-left text.
    std::size_t b0 = label.text.size(), b1 = 0;
    for (std::size_t i = from; i < to; ++i) {
        b0 = std::min<std::size_t>(b0, label.glyphs[i].cluster_start);
        b1 = std::max<std::size_t>(b1, label.glyphs[i].cluster_end);
    }
    b1 = std::min(b1, label.text.size());
    // Keeps the start within the text, as substr throws when it lies beyond the end.
    b0 = std::min(b0, b1);
    out.text = label.text.substr(b0, b1 - b0);
    for (std::size_t i = from; i < to; ++i) {
        render::LabelGlyph g = label.glyphs[i];
        g.x -= x0;
        // Offsets become relative to the new text: with b0 = 6, a cluster 8–9 becomes 2–3. The max
        // keeps the unsigned subtraction from wrapping.
        g.cluster_start = static_cast<std::uint32_t>(std::max<std::size_t>(g.cluster_start, b0) - b0);
        g.cluster_end = static_cast<std::uint32_t>(std::max<std::size_t>(g.cluster_end, b0) - b0);
        out.width = std::max(out.width, g.x + g.advance);
        out.glyphs.push_back(g);
    }
    return out;
}

}  // namespace

// Fills each line greedily and falls back to the last break seen. With glyphs 10 wide and width
// 55, "aa bb cc" fits five glyphs, the cut falls on the second space, and the lines are "aa bb"
// and "cc". An empty or all-space label, or max_lines of 0, gives no lines.
std::vector<render::TextLabel> wrap_label(const render::TextLabel& label, float width, std::size_t max_lines) {
    std::vector<render::TextLabel> lines;
    const std::vector<render::LabelGlyph>& gs = label.glyphs;
    const std::size_t n = gs.size();
    const auto space = [&](std::size_t i) { return base::is_unicode_space(glyph_char(label, gs[i])); };
    const auto trimmed = [&](std::size_t from, std::size_t to) {
        while (to > from && space(to - 1)) --to;
        return to;
    };
    std::size_t start = 0;
    while (start < n && space(start)) ++start;
    while (start < n && max_lines > 0) {
        // The last permitted line takes everything left without measuring it, so max_lines of 1
        // returns the whole trimmed label.
        if (lines.size() + 1 >= max_lines) {
            lines.push_back(label_part(label, start, trimmed(start, n)));
            break;
        }
        // The glyphs [start, end) fit; `cut` is the last place seen where the line may end.
        const float x0 = gs[start].x;
        std::size_t end = start, cut = start;
        while (end < n && gs[end].x + gs[end].advance - x0 <= width) {
            ++end;
            // Tested after the step, so a cut is recorded only where the glyphs before it fit; a
            // space just past the width still counts, since it is trimmed away.
            if (end < n && (space(end) || breaks_beside(glyph_char(label, gs[end - 1])) ||
                            breaks_beside(glyph_char(label, gs[end]))))
                cut = end;
        }
        if (end >= n) {
            lines.push_back(label_part(label, start, trimmed(start, n)));
            break;
        }
        // Taking at least one glyph, even if it is wider than the line, is what moves start
        // forward and lets the loop end.
        if (cut == start) cut = std::max(end, start + 1);  // no place to break: as much as fits, one glyph at least
        lines.push_back(label_part(label, start, trimmed(start, cut)));
        start = cut;
        while (start < n && space(start)) ++start;
    }
    return lines;
}

}  // namespace folvin::ui
