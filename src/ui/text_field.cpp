/*
 * Edits one line of UTF-8 text with a caret, an anchor and a preedit (the uncommitted text of an
 * input method), and draws it. Edits change the text and then call relayout, which puts the
 * preedit into the display string at the caret, shapes it and ties each glyph to a byte offset;
 * hit tests, caret position and drawing read that result. Moving the caret needs no new layout,
 * but only while there is no preedit, whose place follows the caret. InlineRename wraps a field
 * with a target path and an error flag, and both box-drawing functions end in TextField::draw.
 */
#include "ui/text_field.h"

#include <algorithm>
#include <cmath>

#include "base/unicode.h"
#include "base/utf8.h"
#include "ui/fatal.h"

namespace folvin::ui {

namespace {

// Cutting or inserting inside a multi-byte character would leave malformed UTF-8, so a wrong
// offset is fatal.
void check_boundary(std::string_view text, std::size_t i) {
    if (!base::is_char_boundary(text, i)) fatal("text field: byte offset is not a character boundary");
}

// Refuses the control characters below 0x20 and from 0x7f to 0x9f, so tabs and line breaks never
// enter the field.
bool accepted_char(char32_t c) { return c >= 0x20 && !(c >= 0x7f && c <= 0x9f); }

bool is_word_char(char32_t c) { return c == U'_' || base::is_alnum_char(c); }

char32_t char_at(std::string_view text, std::size_t i) { return base::decode_utf8_at(text, i).cp; }

// Skips separators to the left, then the word before them, looking at the character before i each
// time. In "ab cd " offset 6 goes to 5 and then to 3, the start of "cd". Without a word on the
// left it returns 0.
std::size_t word_left_of(std::string_view text, std::size_t i) {
    while (i > 0) {
        const std::size_t p = base::prev_char_boundary(text, i);
        if (is_word_char(char_at(text, p))) break;
        i = p;
    }
    while (i > 0) {
        const std::size_t p = base::prev_char_boundary(text, i);
        if (!is_word_char(char_at(text, p))) break;
        i = p;
    }
    return i;
}

// Skips separators first and then the word, so it stops behind a word: in "ab cd" offset 2 goes to
// 5.
std::size_t word_right_of(std::string_view text, std::size_t i) {
    while (i < text.size() && !is_word_char(char_at(text, i))) i = base::next_char_boundary(text, i);
    while (i < text.size() && is_word_char(char_at(text, i))) i = base::next_char_boundary(text, i);
    return i;
}

}  // namespace

// Both insert and set_preedit pass their input through here; "a", tab, "b" comes out as "ab".
std::string filter_field_text(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        const base::Utf8Char c = base::decode_utf8_at(s, pos);
        // Malformed bytes are dropped (a real U+FFFD is kept).
        if (c.valid && accepted_char(c.cp)) out.append(s.substr(pos, c.len));
        pos += c.len;
    }
    return out;
}

// Relies on glyphs in ascending start order. An index inside a cluster gets the next glyph's left
// edge: with starts 0 and 3, index 1 gives the second glyph's x. Past the last start it is the
// last glyph's right edge, and 0 without glyphs.
float glyph_x_at_byte(const std::vector<FieldGlyph>& glyphs, std::size_t index) {
    float right = 0.0f;
    for (const FieldGlyph& g : glyphs) {
        if (g.start >= index) return g.x;
        right = g.x + g.w;
    }
    return right;
}

// Works like glyph_x_at_byte, but on offsets into the label's own string, without the mapping
// relayout does for masked fields.
float label_x_at_byte(const render::TextLabel& label, std::size_t index) {
    float right = 0.0f;
    for (const render::LabelGlyph& g : label.glyphs) {
        if (g.cluster_start >= index) return g.x;
        right = g.x + g.advance;
    }
    return right;
}

TextField TextField::make(const TextShaper& shaper, bool masked) {
    TextField f;
    f.masked = masked;
    f.relayout(shaper);
    return f;
}

// The caret may be at either end: caret 2 with anchor 6, or the reverse, gives {2, 6}. During a
// composition there is no selection, so delete_selection does nothing then either.
std::optional<std::pair<std::size_t, std::size_t>> TextField::selection_range() const {
    if (!preedit.empty() || caret == anchor) return std::nullopt;
    return std::pair{std::min(caret, anchor), std::max(caret, anchor)};
}

// A masked field gives an empty view even when something is selected. Otherwise the view points
// into the text and must not be kept across an edit.
std::string_view TextField::selected_text() const {
    if (masked) return {};
    const auto sel = selection_range();
    if (!sel) return {};
    check_boundary(text, sel->first);
    check_boundary(text, sel->second);
    return std::string_view(text).substr(sel->first, sel->second - sel->first);
}

// Leaves the layout stale; the callers run relayout afterwards.
bool TextField::delete_selection() {
    const auto sel = selection_range();
    if (!sel) return false;
    check_boundary(text, sel->first);
    check_boundary(text, sel->second);
    text.erase(sel->first, sel->second - sel->first);
    caret = anchor = sel->first;
    return true;
}

bool TextField::insert(std::string_view s, const TextShaper& shaper) {
    // Filtering copies the input before the text changes, so a view into this field's own text
    // would still be read intact.
    const std::string filtered = filter_field_text(s);
    const bool deleted = delete_selection();
    // Input with nothing acceptable in it still replaces the selection, and only counts as no
    // change if there was none.
    if (filtered.empty()) {
        if (!deleted) return false;
        preedit.clear();
        relayout(shaper);
        return true;
    }
    // Committed text takes the place of the composition, which stood at this same caret.
    preedit.clear();
    check_boundary(text, caret);
    text.insert(caret, filtered);
    caret += filtered.size();
    anchor = caret;
    relayout(shaper);
    return true;
}

bool TextField::delete_backward(const TextShaper& shaper) {
    if (delete_selection()) {
        relayout(shaper);
        return true;
    }
    if (caret == 0) return false;
    check_boundary(text, caret);
    // Steps back by one whole character, so two bytes go for "é". The start also becomes the new
    // caret, since the bytes behind it are gone.
    const std::size_t start = base::prev_char_boundary(text, caret);
    text.erase(start, caret - start);
    caret = anchor = start;
    relayout(shaper);
    return true;
}

bool TextField::delete_forward(const TextShaper& shaper) {
    if (delete_selection()) {
        relayout(shaper);
        return true;
    }
    if (caret >= text.size()) return false;
    check_boundary(text, caret);
    const std::size_t end = base::next_char_boundary(text, caret);
    text.erase(caret, end - caret);
    anchor = caret;
    relayout(shaper);
    return true;
}

void TextField::move_caret(CaretMove m, bool extend) {
    if (!preedit.empty()) return;
    if (!extend) {
        // Without extend, a selection collapses to the side of the movement instead of stepping on
        // from the caret: with 2..6 selected, left gives 2 and right gives 6.
        if (const auto sel = selection_range()) {
            switch (m) {
                case CaretMove::left:
                case CaretMove::word_left: caret = sel->first; break;
                case CaretMove::right:
                case CaretMove::word_right: caret = sel->second; break;
                case CaretMove::home: caret = 0; break;
                case CaretMove::end: caret = text.size(); break;
            }
            anchor = caret;
            return;
        }
    }
    check_boundary(text, caret);
    switch (m) {
        case CaretMove::left: caret = base::prev_char_boundary(text, caret); break;
        case CaretMove::right: caret = base::next_char_boundary(text, caret); break;
        case CaretMove::home: caret = 0; break;
        case CaretMove::end: caret = text.size(); break;
        // A masked field does not give its word structure away.
        case CaretMove::word_left: caret = masked ? 0 : word_left_of(text, caret); break;
        case CaretMove::word_right: caret = masked ? text.size() : word_right_of(text, caret); break;
    }
    // With extend the anchor stays behind, and that is what forms or grows the selection.
    if (!extend) anchor = caret;
}

void TextField::select_all() {
    anchor = 0;
    caret = text.size();
}

void TextField::set_preedit(std::string_view s, const TextShaper& shaper) {
    // Only the first update of a composition removes the selection. It must happen before the
    // preedit is set, because selection_range reports none once there is one.
    if (preedit.empty()) delete_selection();
    // The composition is shown, so it takes the same filter as committed text.
    preedit = filter_field_text(s);
    relayout(shaper);
}

void TextField::clear_preedit(const TextShaper& shaper) {
    if (preedit.empty()) return;
    preedit.clear();
    relayout(shaper);
}

void TextField::clear(const TextShaper& shaper) {
    text.clear();
    preedit.clear();
    // Reset before relayout, which splits the text at the caret and needs an offset within the
    // emptied string.
    caret = anchor = 0;
    drag_select = false;
    relayout(shaper);
}

void TextField::click_at(float x) {
    if (!preedit.empty()) return;
    // The offset found refers to the display string; it holds for the text because the two agree
    // while there is no preedit.
    caret = anchor = std::min(index_at_x(x), text.size());
    drag_select = true;
}

// The glyph's middle decides: for a glyph at x = 10 with width 8, x = 13 gives its own start,
// while 15 goes on to the next glyph. Right of everything the result is the end.
std::size_t TextField::index_at_x(float x) const {
    for (const FieldGlyph& g : glyphs) {
        if (g.x + g.w / 2 > x) return g.start;
    }
    return display.size();
}

// The preedit sits at the caret in the display string, so the visible caret stands behind it:
// caret 1 with a 3-byte preedit is at offset 4.
float TextField::caret_x() const { return x_at_byte(caret + preedit.size()); }

// Emits one bullet per character, not per byte; relayout relies on this to map bullets back.
std::string TextField::shown_text() const {
    if (!masked) return display;
    std::string out;
    const std::size_t n = base::utf8_char_count(display);
    out.reserve(n * kMaskBullet.size());
    for (std::size_t i = 0; i < n; ++i) out.append(kMaskBullet);
    return out;
}

// Has to follow every change of the text or preedit, as the label and glyph offsets are valid only
// for the string shaped here.
void TextField::relayout(const TextShaper& shaper) {
    check_boundary(text, caret);
    display.clear();
    display.reserve(text.size() + preedit.size());
    display.append(text, 0, caret);
    display.append(preedit);
    display.append(text, caret, std::string::npos);
    label = shaper(shown_text());
    glyphs.clear();
    glyphs.reserve(label.glyphs.size());
    for (const render::LabelGlyph& g : label.glyphs) glyphs.push_back({g.cluster_start, g.x, g.advance});
    if (masked) {
        // Bullet k starts at byte k × bullet length of the shown string: map it back to the
        // offset of character k of `display`.
        std::vector<std::size_t> starts;
        for (std::size_t i = 0; i < display.size(); i = base::next_char_boundary(display, i)) starts.push_back(i);
        for (FieldGlyph& g : glyphs) {
            // If the bullet takes 3 bytes, start 6 is bullet 2; for "aéb" the character starts are
            // 0, 1 and 3, so the glyph gets offset 3.
            const std::size_t k = g.start / kMaskBullet.size();
            g.start = k < starts.size() ? starts[k] : display.size();
        }
    }
}

namespace {

// An x offset capped at the maximum width (NaN gives the width).
float capped(float v, float w) {
    // std::min would return a NaN first argument unchanged, as every comparison with it is false.
    if (std::isnan(v)) return w;
    return std::min(v, w);
}

}  // namespace

void TextField::draw(FrameLayer& rect_layer, std::vector<GlyphItem>& glyph_list, const DrawArgs& a) const {
    const PackedColor text_c = scale_alpha(a.text_color, a.alpha);
    const PackedColor sel_c = scale_alpha(a.selection_color, a.alpha);
    if (const auto sel = selection_range()) {
        const float x0 = capped(x_at_byte(sel->first), a.w);
        const float x1 = capped(x_at_byte(sel->second), a.w);
        // With both ends capped, a selection wholly beyond the width shrinks to nothing and is
        // skipped.
        if (x1 > x0) push_rect(rect_layer, a.x + x0, a.cy - 9, x1 - x0, 18, sel_c, 2);
    }
    const float baseline = a.cy + 5;
    static const render::TextLabel kNoLabel{};
    const render::TextLabel& ellipsis = a.ellipsis ? *a.ellipsis : kNoLabel;
    // A running composition also makes the display string non-empty and so hides the placeholder.
    if (!display.empty()) {
        render::draw_label_clipped(glyph_list, label, ellipsis, a.x, a.w, baseline, unpack_rgba(text_c), a.size);
    } else if (a.placeholder) {
        const PackedColor ph = scale_alpha(a.placeholder_color, a.alpha * 0.9f);
        render::draw_label_clipped(glyph_list, *a.placeholder, ellipsis, a.x, a.w, baseline, unpack_rgba(ph), a.size);
    }
    if (!preedit.empty()) {
        // The preedit occupies the bytes from the caret on in the display string; this range is
        // underlined.
        const float x0 = capped(x_at_byte(caret), a.w);
        const float x1 = capped(x_at_byte(caret + preedit.size()), a.w);
        if (x1 > x0) push_rect(rect_layer, a.x + x0, a.cy + 9, x1 - x0, 1.5f, text_c, 0);
    }
    // A caret beyond the visible width is held at the right edge.
    if (a.show_caret) push_rect(rect_layer, a.x + capped(caret_x(), a.w), a.cy - 9, 1.5f, 18, text_c, 0);
}

InlineRename InlineRename::make(std::filesystem::path target, std::string_view name, const TextShaper& shaper) {
    InlineRename r{TextField::make(shaper), shaper(""), std::move(target), std::nullopt, false, {}};
    r.field.insert(name, shaper);
    // insert left caret and anchor at the end; moving the anchor to 0 selects the whole name, so
    // the first typed character replaces it.
    r.field.anchor = 0;
    r.field.caret = r.field.text.size();
    // Taken from the field, not from the argument, because insert may have filtered characters
    // out; an untouched field thus equals it.
    r.initial_text = r.field.text;
    return r;
}

bool InlineRename::insert(std::string_view s, const TextShaper& shaper) {
    // The error mark goes away with any attempt to edit, even one that changes nothing.
    error = false;
    return field.insert(s, shaper);
}

bool InlineRename::delete_backward(const TextShaper& shaper) {
    error = false;
    return field.delete_backward(shaper);
}

bool InlineRename::delete_forward(const TextShaper& shaper) {
    error = false;
    return field.delete_forward(shaper);
}

void InlineRename::draw(FrameLayer& rect_layer, std::vector<GlyphItem>& glyph_list, const render::TextLabel& ellipsis,
                        uint16_t size) const {
    // Nothing is drawn until the box has been given a place.
    if (!rect) return;
    const settings::ThemeColors& t = settings::current_theme_colors();
    const Rect& r = *rect;
    // The second box is 1 px smaller on each side, so the first remains visible as a border, in
    // another colour after an error.
    push_rect(rect_layer, r.x - 2, r.y + 2, r.w + 4, r.h - 4, error ? t[22] : t[29], 4);
    push_rect(rect_layer, r.x - 1, r.y + 3, r.w + 2, r.h - 6, t[42], 3);
    TextField::DrawArgs a;
    a.x = r.x + 4;
    a.cy = r.y + r.h / 2;
    a.w = r.w - 8;
    a.text_color = t[47];
    a.placeholder_color = t[33];
    a.selection_color = t[45];
    a.placeholder = &hint;
    a.ellipsis = &ellipsis;
    a.size = size;
    a.alpha = 1.0f;
    a.show_caret = true;
    field.draw(rect_layer, glyph_list, a);
}

void draw_text_field_box(FrameLayer& layer, const TextField& field, const settings::ThemeColors& theme,
                         const TextFieldBoxArgs& b) {
    draw_input_box(layer, theme, b.ox + b.bx, b.oy + b.by, b.bw, b.bh, 5, b.focused, b.hovered, b.emphasised);
    TextField::DrawArgs a;
    // The text position counts from the same origin as the box, not from the box's corner, so
    // changing ox and oy moves both together.
    a.x = b.ox + b.tx;
    a.cy = b.oy + b.cy;
    a.w = b.tw;
    a.text_color = theme[41];
    a.placeholder_color = theme[7];
    a.selection_color = theme[2];
    a.placeholder = b.placeholder;
    a.ellipsis = b.ellipsis;
    a.size = b.size;
    a.alpha = 1.0f;
    a.show_caret = b.focused;
    field.draw(layer, layer.glyphs, a);
}

}  // namespace folvin::ui
