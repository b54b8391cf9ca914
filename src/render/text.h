#pragma once
// Text labels and text drawing.
//
// A TextLabel is one paragraph shaped once (fontconfig for the family and its fallback faces,
// FriBidi for bidirectional runs, HarfBuzz for shaping) into positioned glyphs with font ids;
// drawing turns those glyphs into GlyphItems of the display list and never shapes. FreeType
// rasterises the glyphs later, in the glyph pass.
//
// Width limit: a label keeps one line. Where the width limit is smaller than the text, the glyphs
// that would end beyond the limit are left out of the label (it is cut at a glyph boundary, not
// wrapped), so it measures at most the limit.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "render/frame_data.h"

namespace folvin::render {

using Color = std::array<float, 4>;

struct FontSystemImpl;

// The fontconfig language that picks the glyph forms of Han characters for a user's interface
// language tag: the user's own for Chinese, Japanese and Korean, Simplified Chinese otherwise.
std::string han_language_for(std::string_view locale);

// A coverage mask or a colour bitmap of one glyph.
struct GlyphBitmap {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t left = 0;  // offset of the bitmap from the glyph origin, to the right
    int32_t top = 0;   // and upwards
    bool color = false;
    std::vector<uint8_t> coverage;  // width × height bytes when not colour
    std::vector<uint8_t> rgba;      // width × height × 4 bytes, premultiplied RGBA, when colour
};

// Resamples a premultiplied RGBA bitmap to dst_w × dst_h by averaging the source area under each
// target pixel (colour glyphs come in fixed strikes and are scaled to the text size).
std::vector<uint8_t> resample_rgba(std::span<const uint8_t> src, uint32_t src_w, uint32_t src_h, uint32_t dst_w,
                                   uint32_t dst_h);

// The font database, the family choice and the rasteriser's context. UI thread only.
struct FontSystem {
    std::unique_ptr<FontSystemImpl> impl;

    // locale: the user's first interface language as a tag ("zh-TW", "en-US"); it picks the regional
    // glyph forms of Han characters.
    explicit FontSystem(std::string locale = "en-US");
    ~FontSystem();
    FontSystem(FontSystem&&) noexcept;
    FontSystem& operator=(FontSystem&&) noexcept;

    // The family that the generic sans-serif name currently maps to.
    std::string sans_family() const;
    void set_sans_family(std::string family);
    // Forgets the resolved fallback lists, so the next shaping resolves the family anew.
    void clear_match_cache();
    // Every family name of every face in the database.
    std::vector<std::string> families() const;

    // Rasterises a glyph of a face at a pixel size; none when the face cannot be loaded or the
    // glyph cannot be rendered.
    std::optional<GlyphBitmap> rasterize(uint64_t font_id, uint32_t glyph_id, float pixel_size);
    // The file and face index of a font id (for diagnostics and tests).
    std::optional<std::pair<std::string, int>> face_file(uint64_t font_id) const;
};

struct LabelGlyph {
    uint64_t font = 0;
    uint32_t glyph = 0;
    float x = 0;         // pen position from the label's left edge
    float y_offset = 0;  // from the baseline, downwards
    float advance = 0;
    uint32_t cluster_start = 0;  // byte range of the text the glyph belongs to
    uint32_t cluster_end = 0;
};

struct TextLabel {
    std::string text;
    float font_size = 14;
    float line_height = 22;
    float max_width = 4096;
    float width = 0;  // the laid-out line's width
    std::vector<LabelGlyph> glyphs;  // in visual order
};

struct TextMetrics {
    float font_size = 14.0f;
    float spacing = 1.0f;
};

// FONT_SIZE and SPACING of the settings.
TextMetrics current_text_metrics();

// Shapes `text` with the current settings (font size, line height font size + 8 × spacing).
TextLabel shape_label(FontSystem& fonts, std::string_view text, float max_width = 4096.0f);
TextLabel shape_label_with(FontSystem& fonts, std::string_view text, float max_width, const TextMetrics& metrics);

float measure_label(const TextLabel& label);

// A glyph's offset in a label rounded to a whole pixel as drawn: std::round (halves away from zero,
// the same value for every float), written out so that the drawing of each glyph needs no call.
float round_glyph_offset(float v);

void draw_label(std::vector<GlyphItem>& out, const TextLabel& label, float x, float baseline, const Color& color,
                uint16_t size);
void draw_label_centered(std::vector<GlyphItem>& out, const TextLabel& label, float x, float span, float baseline,
                         const Color& color, uint16_t size);
void draw_label_clipped(std::vector<GlyphItem>& out, const TextLabel& label, const TextLabel& ellipsis, float x,
                        float max_width, float baseline, const Color& color, uint16_t size);

struct MatchSet {
    std::vector<uint32_t> positions;  // sorted byte offsets into the label's text
    Color highlight{1, 1, 1, 1};
};

// True when some position p has start <= p < end.
bool covers_match(uint32_t start, uint32_t end, std::span<const uint32_t> sorted_positions);

void draw_label_highlighted(std::vector<GlyphItem>& out, const TextLabel& label, float x, float baseline,
                            const Color& color, const MatchSet& matches, uint16_t size);
// draw_label_clipped with the colours of draw_label_highlighted.
void draw_label_clipped_highlighted(std::vector<GlyphItem>& out, const TextLabel& label, const TextLabel& ellipsis,
                                    float x, float max_width, float baseline, const Color& color,
                                    const MatchSet* matches, uint16_t size);

// Digits and "/" drawn from prebuilt labels; every other character is skipped.
void draw_digits(std::vector<GlyphItem>& out, std::string_view text, float x, float baseline, const Color& color,
                 uint16_t size, std::span<const TextLabel, 10> digits, const TextLabel& slash);
float measure_digits(std::string_view text, std::span<const TextLabel, 10> digits, const TextLabel& slash);

struct ItemLabelArgs {
    float x = 0, y = 0, row_height = 0;
    float alpha = 1;
    std::optional<uint32_t> icon_slot;  // the icon's slot in the icon atlas, when it has one
    Color icon_tint{1, 1, 1, 1};        // palette colour 21 (white in every theme)
    const TextLabel* name = nullptr;
    Color color{1, 1, 1, 1};
    const MatchSet* matches = nullptr;
    const TextLabel* trailing = nullptr;
    Color trailing_color{1, 1, 1, 1};
    float max_width = 0;
    const TextLabel* ellipsis = nullptr;
    uint16_t size = 14;
};

// One list or tree row: a 16 × 16 icon at x + 4, the name from x + 26 on the baseline
// y + 0.75 × row height, clipped with the ellipsis, and an optional trailing label.
void draw_item_label(std::vector<GlyphItem>& glyphs, std::vector<IconItem>& icons, const ItemLabelArgs& args);

// The family to use: the configured name as written when a family of the database equals it
// ignoring ASCII case, else the default family.
std::string pick_font_family(const std::optional<std::string>& configured, std::span<const std::string> families,
                             const std::string& default_family);

// Maps the sans-serif family to the configured family (FONT_FAMILY) or the system default and
// clears the match cache. The first call remembers the system default.
void resolve_font_family(FontSystem& fonts);
std::string default_sans_family();

}  // namespace folvin::render
