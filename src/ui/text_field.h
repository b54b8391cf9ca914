#pragma once
// The single-line editable text of the whole interface: committed text, caret and anchor (the
// selection lies between them), the IME composition (preedit) and the shaped string that is shown.
//
// Positions are byte offsets into UTF-8 text and always lie on character boundaries; caret steps
// and deletions go by one Unicode scalar value. The field knows nothing of focus or keys.
//
// A masked field (passwords) shows one bullet per character: its text is never shaped, drawn or
// handed out in clear (`selected_text` gives nothing), and word moves jump to the ends.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "render/text.h"
#include "settings/theme.h"
#include "ui/draw_primitives.h"
#include "ui/rect.h"
#include "ui/text_shaper.h"

namespace folvin::ui {

// One glyph of the shown string in layout order: the byte offset into `display` at which its
// text starts, its x and its advance width.
struct FieldGlyph {
    std::size_t start = 0;
    float x = 0;
    float w = 0;
};

enum class CaretMove : uint8_t {
    left = 0,
    right = 1,
    home = 2,
    end = 3,
    word_left = 4,   // to the start of the word before the caret
    word_right = 5,  // to the end of the word after the caret
};

// The bullet shown for each character of a masked field.
inline constexpr std::string_view kMaskBullet = "\u2022";

// The characters a field accepts: U+0020 and up, except U+007F..U+009F. Malformed UTF-8 is dropped.
std::string filter_field_text(std::string_view s);

// x of the first glyph whose start is at least `index`; else the right edge of the last glyph (0 for none).
float glyph_x_at_byte(const std::vector<FieldGlyph>& glyphs, std::size_t index);

// x of the first glyph of a label whose text starts at byte `index` or later; else the right edge
// of the last glyph (0 for a label without glyphs). Walks the glyphs on every call.
float label_x_at_byte(const render::TextLabel& label, std::size_t index);

struct TextField {
    std::string text;     // committed text
    std::string preedit;  // IME composition; empty when none is open
    std::string display;  // text before the caret, the preedit, text after the caret
    std::size_t caret = 0;
    std::size_t anchor = 0;
    bool drag_select = false;
    bool masked = false;
    render::TextLabel label;  // the shaped shown string
    // The glyph walk of the label, with starts as byte offsets into `display`.
    std::vector<FieldGlyph> glyphs;

    static TextField make(const TextShaper& shaper, bool masked = false);

    // None while a preedit is open or caret = anchor; else (min, max).
    std::optional<std::pair<std::size_t, std::size_t>> selection_range() const;
    // The selected bytes of the text; empty without a selection, and always empty when masked.
    std::string_view selected_text() const;
    // Removes the selection (caret = anchor = its start) without relayout; false without one.
    bool delete_selection();

    bool insert(std::string_view s, const TextShaper& shaper);
    bool delete_backward(const TextShaper& shaper);
    bool delete_forward(const TextShaper& shaper);
    void move_caret(CaretMove m, bool extend);
    void select_all();
    void set_preedit(std::string_view s, const TextShaper& shaper);
    void clear_preedit(const TextShaper& shaper);
    void clear(const TextShaper& shaper);
    void click_at(float x);
    // The byte index into `display` of the first glyph whose midpoint lies right of x; else its length.
    std::size_t index_at_x(float x) const;
    // The caret's x, after the composition.
    float caret_x() const;
    // x of a byte offset into `display`.
    float x_at_byte(std::size_t index) const { return glyph_x_at_byte(glyphs, index); }

    // The string that is shaped and drawn: `display`, or one bullet per character when masked.
    std::string shown_text() const;
    // Rebuilds `display` and reshapes.
    void relayout(const TextShaper& shaper);

    // Pushes the selection, the text (or the placeholder), the composition underline and the
    // caret. Offsets are capped at the maximum width; text wider than it ends with the ellipsis.
    struct DrawArgs {
        float x = 0;   // left of the text
        float cy = 0;  // vertical centre line
        float w = 0;   // maximum width
        PackedColor text_color = 0;
        PackedColor placeholder_color = 0;
        PackedColor selection_color = 0;
        const render::TextLabel* placeholder = nullptr;
        const render::TextLabel* ellipsis = nullptr;
        uint16_t size = 14;
        float alpha = 1;
        bool show_caret = false;
    };
    void draw(FrameLayer& rect_layer, std::vector<GlyphItem>& glyph_list, const DrawArgs& args) const;
};

// The rename box floating over a row while a name is edited (also the batch-rename dialog's row
// name editor).
struct InlineRename {
    TextField field;
    render::TextLabel hint;  // placeholder, built from the empty string
    std::filesystem::path target;
    std::optional<Rect> rect;  // the row's box on screen; absent until the frame has placed it
    bool error = false;        // the last commit was refused; drawn in the danger colour
    // The field's text as it opened: a field left as it was keeps the name on disk as it is (also
    // when the field could not show it exactly: control characters, bytes that are not UTF-8).
    std::string initial_text;

    // The field holds the name (control characters dropped) with all of it selected.
    static InlineRename make(std::filesystem::path target, std::string_view name, const TextShaper& shaper);

    bool insert(std::string_view s, const TextShaper& shaper);
    bool delete_backward(const TextShaper& shaper);
    bool delete_forward(const TextShaper& shaper);
    // Nothing without a rect: a ring in the accent (or danger) colour, the fill, then the field.
    void draw(FrameLayer& rect_layer, std::vector<GlyphItem>& glyph_list, const render::TextLabel& ellipsis,
              uint16_t size) const;
};

// A text field inside an input box (the batch-rename bar's fields).
struct TextFieldBoxArgs {
    float ox = 0, oy = 0;                  // origin
    float bx = 0, by = 0, bw = 0, bh = 0;  // the box, relative to the origin
    float cy = 0;                          // centre line, relative to oy
    float tx = 0, tw = 0;                  // the text's offset and width
    const render::TextLabel* placeholder = nullptr;
    const render::TextLabel* ellipsis = nullptr;
    uint16_t size = 14;
    bool focused = false, hovered = false, emphasised = false;
};
void draw_text_field_box(FrameLayer& layer, const TextField& field, const settings::ThemeColors& theme,
                         const TextFieldBoxArgs& args);

}  // namespace folvin::ui
