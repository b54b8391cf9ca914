// Text labels with the system fonts: shaping (Latin, CJK, mixed direction), measuring, clipping
// with the ellipsis, highlights, digits, item rows and the font family choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "render/text.h"
#include "settings/theme.h"

namespace folvin::test {
namespace {

const render::TextMetrics kMetrics{14.0f, 1.0f};
const render::Color kWhite{1, 1, 1, 1};

struct Fonts {
    render::FontSystem fonts;
    render::TextLabel shape(std::string_view text, float max_width = 4096) {
        return render::shape_label_with(fonts, text, max_width, kMetrics);
    }
};

Fonts& fonts() {
    static Fonts f;
    return f;
}

TEST(TextLabel, EmptyMeasuresZeroAndDrawsNothing) {
    auto l = fonts().shape("");
    EXPECT_EQ(render::measure_label(l), 0.0f);
    std::vector<render::GlyphItem> out;
    render::draw_label(out, l, 0, 10, kWhite, 14);
    EXPECT_TRUE(out.empty());
    EXPECT_FLOAT_EQ(l.line_height, 22.0f);
}

TEST(TextLabel, LatinAndChineseShapeWithRealGlyphs) {
    auto en = fonts().shape("Hello");
    auto zh = fonts().shape("文件浏览");
    ASSERT_EQ(en.glyphs.size(), 5u);
    ASSERT_EQ(zh.glyphs.size(), 4u);
    for (const auto& g : en.glyphs) EXPECT_NE(g.glyph, 0u) << "Latin glyph missing";
    for (const auto& g : zh.glyphs) EXPECT_NE(g.glyph, 0u) << "CJK glyph missing (fallback font)";
    EXPECT_NE(en.glyphs[0].font, zh.glyphs[0].font);  // the CJK text falls back to another face
    EXPECT_GT(render::measure_label(en), 20.0f);
    EXPECT_NEAR(render::measure_label(zh), 4 * 14.0f, 2.0f);  // full-width ideographs
    // Clusters are byte ranges of the text.
    EXPECT_EQ(zh.glyphs[1].cluster_start, 3u);
    EXPECT_EQ(zh.glyphs[1].cluster_end, 6u);
    // Pen positions grow left to right.
    for (size_t i = 1; i < en.glyphs.size(); ++i) EXPECT_GT(en.glyphs[i].x, en.glyphs[i - 1].x);
}

TEST(TextLabel, RightToLeftRunIsReordered) {
    // Hebrew letters alef, bet after Latin: the Hebrew run is laid out right to left.
    auto l = fonts().shape("ab \u05D0\u05D1");
    ASSERT_EQ(l.glyphs.size(), 5u);
    EXPECT_EQ(l.glyphs[0].cluster_start, 0u);
    // Visual order of the Hebrew pair is reversed: bet (byte 5) before alef (byte 3).
    EXPECT_EQ(l.glyphs[3].cluster_start, 5u);
    EXPECT_EQ(l.glyphs[4].cluster_start, 3u);
}

TEST(TextLabel, WidthLimitCutsAtAGlyph) {
    auto whole = fonts().shape("abcdefghij");
    const float limit = whole.glyphs[5].x + whole.glyphs[5].advance + 0.5f;
    auto cut = fonts().shape("abcdefghij", limit);
    EXPECT_EQ(cut.glyphs.size(), 6u);
    EXPECT_LE(render::measure_label(cut), limit);
}

TEST(TextLabel, DrawLabelRoundsGlyphOffsets) {
    auto l = fonts().shape("Hi");
    std::vector<render::GlyphItem> out;
    render::draw_label(out, l, 10.25f, 50.0f, kWhite, 14);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FLOAT_EQ(out[1].x, 10.25f + std::round(l.glyphs[1].x));
    EXPECT_FLOAT_EQ(out[0].y, 50.0f);
    EXPECT_EQ(out[0].size, 14);
    EXPECT_EQ(out[0].font, l.glyphs[0].font);
}

TEST(TextLabel, ClippedWithEllipsis) {
    auto l = fonts().shape("Documents and Settings");
    auto ell = fonts().shape("…");
    const float w = render::measure_label(l);
    const float ew = render::measure_label(ell);
    ASSERT_GT(ew, 0.0f);
    std::vector<render::GlyphItem> out;

    render::draw_label_clipped(out, l, ell, 0, w, 10, kWhite, 14);
    EXPECT_EQ(out.size(), l.glyphs.size()) << "exact width: whole label, no ellipsis";

    out.clear();
    render::draw_label_clipped(out, l, ell, 0, w - 1, 10, kWhite, 14);
    ASSERT_FALSE(out.empty());
    EXPECT_LT(out.size(), l.glyphs.size() + 1);
    EXPECT_EQ(out.back().glyph, ell.glyphs[0].glyph) << "ends with the ellipsis";
    // The ellipsis follows the last glyph drawn.
    const auto& last = l.glyphs[out.size() - 2];
    EXPECT_FLOAT_EQ(out.back().x, last.x + last.advance + std::round(ell.glyphs[0].x));

    out.clear();
    render::draw_label_clipped(out, l, ell, 0, ew, 10, kWhite, 14);
    EXPECT_TRUE(out.empty()) << "no room beside the ellipsis";
    render::draw_label_clipped(out, l, ell, 0, 0, 10, kWhite, 14);
    EXPECT_TRUE(out.empty());

    out.clear();
    render::draw_label_clipped(out, l, ell, 0, ew + 0.5f, 10, kWhite, 14);
    ASSERT_EQ(out.size(), 1u) << "only the ellipsis when no glyph fits";
    EXPECT_FLOAT_EQ(out[0].x, std::round(ell.glyphs[0].x));
}

// The rounding of glyph offsets gives std::round's value, sign of zero included, for every float:
// whole numbers, the halves between them and their neighbours, the ends of the exact range, the
// specials, and a sweep over the bit patterns.
TEST(TextLabel, GlyphOffsetsRoundAsStdRound) {
    std::vector<float> values = {0.0f, -0.0f, 0.5f, -0.5f, 0.49999997f, -0.49999997f, 1.5f, 2.5f, -2.5f,
                                 8388607.5f, -8388607.5f, 8388608.0f, 16777217.0f, 1e30f, -1e30f,
                                 std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max()};
    for (int k = -300; k <= 300; ++k) {
        for (const float centre : {static_cast<float>(k), static_cast<float>(k) + 0.5f}) {
            float up = centre, down = centre;
            for (int step = 0; step < 4; ++step) {
                values.push_back(up);
                values.push_back(down);
                up = std::nextafter(up, std::numeric_limits<float>::infinity());
                down = std::nextafter(down, -std::numeric_limits<float>::infinity());
            }
        }
    }
    for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFull; bits += 65521) {
        float v;
        const auto b = static_cast<std::uint32_t>(bits);
        std::memcpy(&v, &b, sizeof v);
        values.push_back(v);
    }
    for (const float v : values) {
        const float want = std::round(v), got = render::round_glyph_offset(v);
        if (std::isnan(v)) {
            EXPECT_TRUE(std::isnan(got));
            continue;
        }
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(want)) << "at " << v;
    }
    EXPECT_TRUE(std::isnan(render::round_glyph_offset(std::numeric_limits<float>::quiet_NaN())));
}

// The glyphs a label draws, each glyph by itself as the drawing is defined: the pen position and the
// offset from the baseline rounded to whole pixels, the highlight colour on glyphs of a match, and,
// when the label is too wide, the glyphs that end within the room the ellipsis leaves, then the
// ellipsis.
std::vector<render::GlyphItem> glyphs_one_by_one(const render::TextLabel& label, const render::TextLabel& ellipsis,
                                                 float x, float max_width, float baseline, const render::Color& color,
                                                 const render::MatchSet* matches, std::uint16_t size) {
    std::vector<render::GlyphItem> out;
    auto put = [&](const render::LabelGlyph& g, float left, const render::Color& c) {
        render::GlyphItem item;
        item.font = g.font;
        item.glyph = g.glyph;
        item.x = left + std::round(g.x);
        item.y = baseline + std::round(g.y_offset);
        for (int k = 0; k < 4; ++k) item.color[k] = c[size_t(k)];
        item.size = size;
        out.push_back(item);
    };
    auto colour = [&](const render::LabelGlyph& g) -> const render::Color& {
        if (!matches) return color;
        for (const std::uint32_t p : matches->positions)
            if (p >= g.cluster_start && p < g.cluster_end) return matches->highlight;
        return color;
    };
    if (max_width <= 0) return out;
    if (max_width >= render::measure_label(label)) {
        for (const auto& g : label.glyphs) put(g, x, colour(g));
        return out;
    }
    const float ew = render::measure_label(ellipsis);
    if (max_width <= ew) return out;
    float right = 0;
    for (const auto& g : label.glyphs) {
        if (g.x + g.advance > max_width - ew) break;
        put(g, x, colour(g));
        right = g.x + g.advance;
    }
    for (const auto& g : ellipsis.glyphs) put(g, x + right, color);
    return out;
}

void expect_same_glyphs(const std::vector<render::GlyphItem>& got, const std::vector<render::GlyphItem>& want,
                        const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].font, want[i].font) << what << ", glyph " << i;
        EXPECT_EQ(got[i].glyph, want[i].glyph) << what << ", glyph " << i;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(got[i].x), std::bit_cast<std::uint32_t>(want[i].x)) << what << ", glyph " << i;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(got[i].y), std::bit_cast<std::uint32_t>(want[i].y)) << what << ", glyph " << i;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(got[i].color[k], want[i].color[k]) << what << ", glyph " << i;
        EXPECT_EQ(got[i].size, want[i].size) << what << ", glyph " << i;
    }
}

// Clipped and highlighted names at the small text sizes of the small icons and the details list, at
// fractional positions, drawn after other glyphs: every glyph lands where drawing it by itself puts it.
TEST(TextLabel, ClippedHighlightedLabelsDrawEveryGlyphWhereItsOwnDrawingPutsIt) {
    const char* const names[] = {"IMG_100123.jpg", "a rather long file name with spaces.txt", "文件浏览器的说明.pdf",
                                 "ab \u05D0\u05D1\u05D2 cd", "e\u0301te\u0301 na\u0308ive.md", "W.AV.To.fi"};
    const render::Color base{0.8f, 0.8f, 0.9f, 0.5f};
    const render::MatchSet matches{{0, 2, 5, 9, 30}, {1, 0.5f, 0, 0.5f}};
    const render::MatchSet no_positions{{}, {1, 0, 0, 1}};
    for (const float font_size : {9.0f, 10.0f, 11.0f, 12.0f, 14.0f}) {
        const render::TextMetrics metrics{font_size, 1.0f};
        const auto ell = render::shape_label_with(fonts().fonts, "…", 4096, metrics);
        for (const char* name : names) {
            const auto label = render::shape_label_with(fonts().fonts, name, 4096, metrics);
            const float w = render::measure_label(label);
            const float ew = render::measure_label(ell);
            const float widths[] = {w + 3, w, w - 0.25f, w * 0.75f, w / 2, ew + 0.5f, ew, 0, -1};
            const auto px = static_cast<std::uint16_t>(font_size);
            for (const float max_width : widths) {
                for (const render::MatchSet* m : {static_cast<const render::MatchSet*>(nullptr), &matches, &no_positions}) {
                    for (const float x : {26.0f, 30.37f, -4.5f}) {
                        const std::string what = std::string(name) + " at " + std::to_string(font_size) + " px in " +
                                                 std::to_string(max_width) + " from " + std::to_string(x) +
                                                 (m == &matches ? ", highlighted" : "");
                        // After glyphs already in the list, as a frame draws one name after another.
                        std::vector<render::GlyphItem> got(3), want(3);
                        render::draw_label_clipped_highlighted(got, label, ell, x, max_width, 16.5f, base, m, px);
                        const auto drawn = glyphs_one_by_one(label, ell, x, max_width, 16.5f, base, m, px);
                        want.insert(want.end(), drawn.begin(), drawn.end());
                        expect_same_glyphs(got, want, what);
                    }
                }
            }
            // Unclipped and highlighted: the same glyphs as clipped with room to spare.
            std::vector<render::GlyphItem> plain, highlighted;
            render::draw_label(plain, label, 10.25f, 40, base, 11);
            render::draw_label_highlighted(highlighted, label, 10.25f, 40, base, matches, 11);
            expect_same_glyphs(plain, glyphs_one_by_one(label, ell, 10.25f, w + 1, 40, base, nullptr, 11), name);
            expect_same_glyphs(highlighted, glyphs_one_by_one(label, ell, 10.25f, w + 1, 40, base, &matches, 11), name);
        }
    }
}

TEST(TextLabel, CoversMatch) {
    const std::vector<uint32_t> pos = {3, 7};
    EXPECT_TRUE(render::covers_match(2, 4, pos));
    EXPECT_FALSE(render::covers_match(4, 7, pos));
    EXPECT_TRUE(render::covers_match(7, 8, pos));
    EXPECT_FALSE(render::covers_match(0, 100, {}));
}

TEST(TextLabel, HighlightedGlyphsTakeTheHighlightColour) {
    auto l = fonts().shape("abc");
    render::MatchSet m{{1}, {1, 0, 0, 1}};
    std::vector<render::GlyphItem> out;
    render::draw_label_highlighted(out, l, 0, 10, kWhite, m, 14);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].color[1], 1.0f);
    EXPECT_EQ(out[1].color[1], 0.0f);
    EXPECT_EQ(out[2].color[1], 1.0f);
}

TEST(TextLabel, Digits) {
    std::array<render::TextLabel, 10> digits;
    for (int i = 0; i < 10; ++i) digits[size_t(i)] = fonts().shape(std::string(1, char('0' + i)));
    auto slash = fonts().shape("/");
    std::vector<render::GlyphItem> out;
    render::draw_digits(out, "12/34", 0, 10, kWhite, 14, digits, slash);
    EXPECT_EQ(out.size(), 5u);
    out.clear();
    render::draw_digits(out, "12a", 0, 10, kWhite, 14, digits, slash);
    EXPECT_EQ(out.size(), 2u);
    const float w = render::measure_digits("12a", digits, slash);
    EXPECT_FLOAT_EQ(w, render::measure_label(digits[1]) + render::measure_label(digits[2]));
    EXPECT_FLOAT_EQ(out[1].x, render::measure_label(digits[1]) + std::round(digits[2].glyphs[0].x));
}

TEST(TextLabel, ItemLabelLeavesTrailingOutWhenTheNameIsTooWide) {
    auto name = fonts().shape("a rather long file name.txt");
    auto trailing = fonts().shape("12 KB");
    auto ell = fonts().shape("…");
    std::vector<render::GlyphItem> glyphs;
    std::vector<render::IconItem> icons;
    render::ItemLabelArgs a;
    a.x = 0;
    a.y = 0;
    a.row_height = 22;
    a.icon_slot = 3;
    a.name = &name;
    a.trailing = &trailing;
    a.ellipsis = &ell;
    a.max_width = render::measure_label(name) / 2;
    render::draw_item_label(glyphs, icons, a);
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_FLOAT_EQ(icons[0].x, 4.0f);
    EXPECT_FLOAT_EQ(icons[0].y, 3.0f);
    EXPECT_EQ(glyphs.back().glyph, ell.glyphs[0].glyph);
    EXPECT_FLOAT_EQ(glyphs.front().y, 16.5f);
    for (const auto& g : glyphs) EXPECT_LT(g.x, 26 + a.max_width);

    glyphs.clear();
    a.max_width = 1000;
    a.alpha = 0.5f;
    render::draw_item_label(glyphs, icons, a);
    EXPECT_EQ(glyphs.size(), name.glyphs.size() + trailing.glyphs.size());
    EXPECT_FLOAT_EQ(glyphs.back().color[3], 0.5f);
}

// The row icon is tinted with palette colour 21 of the current theme, faded like the text.
TEST(TextLabel, ItemLabelIconTintFadesWithTheRow) {
    auto name = fonts().shape("notes.txt");
    auto ell = fonts().shape("…");
    const auto palette21 = settings::rgba_floats(settings::current_theme_colors()[21]);
    struct Case {
        float alpha;
        std::optional<render::Color> tint;
        render::Color expect;
    } cases[] = {
        {1.0f, std::nullopt, palette21},
        {0.5f, std::nullopt, {palette21[0], palette21[1], palette21[2], palette21[3] * 0.5f}},
        {1.5f, std::nullopt, palette21},
        {0.25f, render::Color{0.2f, 0.4f, 0.6f, 0.8f}, {0.2f, 0.4f, 0.6f, 0.2f}},
    };
    for (const auto& c : cases) {
        std::vector<render::GlyphItem> glyphs;
        std::vector<render::IconItem> icons;
        render::ItemLabelArgs a;
        a.row_height = 22;
        a.icon_slot = 0;
        if (c.tint) a.icon_tint = *c.tint;
        a.alpha = c.alpha;
        a.name = &name;
        a.ellipsis = &ell;
        a.max_width = 500;
        render::draw_item_label(glyphs, icons, a);
        ASSERT_EQ(icons.size(), 1u);
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(icons[0].color[k], c.expect[size_t(k)]) << "alpha " << c.alpha;
    }
}

TEST(FontFamily, PickIgnoresAsciiCase) {
    const std::vector<std::string> families = {"DejaVu Sans", "Noto Sans CJK SC"};
    EXPECT_EQ(render::pick_font_family(std::string("dejavu sans"), families, "Default"), "dejavu sans");
    EXPECT_EQ(render::pick_font_family(std::string("Not Installed"), families, "Default"), "Default");
    EXPECT_EQ(render::pick_font_family(std::nullopt, families, "Default"), "Default");
}

TEST(FontFamily, DatabaseListsInstalledFamilies) {
    auto fam = fonts().fonts.families();
    EXPECT_NE(std::find(fam.begin(), fam.end(), "DejaVu Sans"), fam.end());
    EXPECT_FALSE(fonts().fonts.sans_family().empty());
}

// A mark takes the face its whole cluster is found in: a base and its marks, or a keycap sequence,
// shaped with one face that has them all, so no mark shows as a box (glyph 0) beside its base.
TEST(TextLabel, EachClusterTakesAFaceThatHasAllOfIt) {
    const char* const cases[] = {
        "e\u0301",           // a Latin mark the UI face has
        "a\u3099",           // a kana mark after a Latin letter: only the CJK face has both
        "\u304b\u3099",      // the same mark after kana
        "1\uFE0F\u20E3",     // a keycap: digit, presentation selector, enclosing keycap
    };
    for (const char* text : cases) {
        auto l = fonts().shape(text);
        ASSERT_FALSE(l.glyphs.empty()) << text;
        for (const auto& g : l.glyphs) {
            EXPECT_NE(g.glyph, 0u) << "a box in " << text;
            EXPECT_EQ(g.font, l.glyphs[0].font) << "the cluster split across faces in " << text;
        }
    }
}

TEST(GlyphRaster, CoverageMaskForLatinAndCjk) {
    auto l = fonts().shape("A字");
    ASSERT_EQ(l.glyphs.size(), 2u);
    for (const auto& g : l.glyphs) {
        auto bm = fonts().fonts.rasterize(g.font, g.glyph, 28.0f);
        ASSERT_TRUE(bm.has_value());
        EXPECT_FALSE(bm->color);
        EXPECT_GT(bm->width, 8u);
        EXPECT_GT(bm->height, 8u);
        EXPECT_EQ(bm->coverage.size(), size_t(bm->width) * bm->height);
        EXPECT_GT(bm->top, 10);
    }
    EXPECT_FALSE(fonts().fonts.rasterize(0, 1, 14.0f).has_value());
    EXPECT_FALSE(fonts().fonts.rasterize(9999, 1, 14.0f).has_value());
}

// Pixels whose channels differ clearly: colour, not a grey mask.
int coloured_pixels(const render::GlyphBitmap& bm, int spread = 60) {
    int n = 0;
    for (size_t i = 0; i + 3 < bm.rgba.size(); i += 4) {
        const int lo = std::min({bm.rgba[i], bm.rgba[i + 1], bm.rgba[i + 2]});
        const int hi = std::max({bm.rgba[i], bm.rgba[i + 1], bm.rgba[i + 2]});
        n += bm.rgba[i + 3] > 128 && hi - lo > spread ? 1 : 0;
    }
    return n;
}

// Emoji come from the colour face's fixed strike as RGBA, scaled to the size asked for.
TEST(GlyphRaster, ColourEmojiAreRgbaAtTheTextSize) {
    struct Case {
        const char* text;
        int spread;  // the least channel spread counted (-1: any opaque pixel; the family is grey silhouettes)
    };
    const Case cases[] = {
        {"\U0001F389", 60},                                      // party popper
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467", -1},  // family: man, woman, girl
        {"1\uFE0F\u20E3", 60},                                  // keycap one
    };
    for (const auto& [text, spread] : cases) {
        auto l = fonts().shape(text);
        ASSERT_EQ(l.glyphs.size(), 1u) << text;
        const auto face = fonts().fonts.face_file(l.glyphs[0].font);
        ASSERT_TRUE(face.has_value());
        if (face->first.find("Emoji") == std::string::npos) GTEST_SKIP() << "no colour emoji font installed";
        for (const float size : {14.0f, 28.0f}) {
            auto bm = fonts().fonts.rasterize(l.glyphs[0].font, l.glyphs[0].glyph, size);
            ASSERT_TRUE(bm.has_value()) << text;
            EXPECT_TRUE(bm->color) << text;
            EXPECT_EQ(bm->rgba.size(), size_t(bm->width) * bm->height * 4) << text;
            EXPECT_GE(float(bm->width), size * 0.8f) << text;
            EXPECT_LE(float(bm->width), size * 1.5f) << text;
            EXPECT_LE(float(bm->height), size * 1.5f) << text;
            EXPECT_GT(bm->top, int(size * 0.5f)) << text;
            EXPECT_GT(coloured_pixels(*bm, spread), int(size)) << text;
            for (size_t i = 0; i + 3 < bm->rgba.size(); i += 4) {
                ASSERT_LE(std::max({bm->rgba[i], bm->rgba[i + 1], bm->rgba[i + 2]}), bm->rgba[i + 3])
                    << "not premultiplied in " << text;
            }
        }
        // The advance follows the text size, not the strike's.
        EXPECT_GT(l.glyphs[0].advance, 10.0f) << text;
        EXPECT_LT(l.glyphs[0].advance, 24.0f) << text;
    }
}

TEST(GlyphRaster, ResampleAveragesTheAreaUnderEachPixel) {
    struct Case {
        uint32_t sw, sh, dw, dh;
        std::vector<uint8_t> src, want;
    };
    const Case cases[] = {
        // 2 × 1 to 1 × 1: the mean of a red and a transparent texel.
        {2, 1, 1, 1, {200, 0, 0, 200, 0, 0, 0, 0}, {100, 0, 0, 100}},
        // 1 × 1 to 2 × 2: every target pixel is the one source texel.
        {1, 1, 2, 2, {10, 20, 30, 40}, {10, 20, 30, 40, 10, 20, 30, 40, 10, 20, 30, 40, 10, 20, 30, 40}},
        // 3 × 1 to 2 × 1: the middle texel is shared half and half.
        {3, 1, 2, 1, {90, 0, 0, 90, 30, 0, 0, 30, 0, 0, 0, 0}, {70, 0, 0, 70, 10, 0, 0, 10}},
        // A short source gives transparent pixels, never a read past its end.
        {2, 2, 1, 1, {1, 2, 3, 4}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(render::resample_rgba(c.src, c.sw, c.sh, c.dw, c.dh), c.want) << c.sw << "x" << c.sh;
    }
}

}  // namespace
}  // namespace folvin::test

#include "settings/settings_values.h"

namespace folvin::test {
namespace {

TEST(FontFamily, ResolveFollowsTheSetting) {
    render::FontSystem fonts;
    const std::string system_default = fonts.sans_family();
    settings::set_font_family(std::string("noto sans cjk sc"));
    render::resolve_font_family(fonts);
    EXPECT_EQ(render::default_sans_family(), system_default);
    EXPECT_EQ(fonts.sans_family(), "noto sans cjk sc") << "the name as configured";
    auto l = render::shape_label_with(fonts, "A", 4096, {14, 1});
    ASSERT_EQ(l.glyphs.size(), 1u);
    EXPECT_NE(fonts.face_file(l.glyphs[0].font)->first.find("NotoSansCJK"), std::string::npos);

    settings::set_font_family(std::string("Not Installed Sans"));
    render::resolve_font_family(fonts);
    EXPECT_EQ(fonts.sans_family(), system_default);

    settings::set_font_family(std::nullopt);
    render::resolve_font_family(fonts);
    EXPECT_EQ(fonts.sans_family(), system_default);
}

}  // namespace
}  // namespace folvin::test

TEST(FontSystemLocale, HanFormsFollowTheInterfaceLanguage) {
    struct Case {
        const char* locale;
        const char* lang;
    };
    const Case cases[] = {
        {"en-US", "zh-cn"}, {"de_DE", "zh-cn"}, {"", "zh-cn"},          {"zh", "zh-cn"},
        {"zh-CN", "zh-cn"}, {"zh_TW", "zh-tw"}, {"zh-Hant-HK", "zh-tw"}, {"zh-HK", "zh-hk"},
        {"ja-JP", "ja-jp"}, {"ko", "ko"},
    };
    for (const Case& c : cases) EXPECT_EQ(folvin::render::han_language_for(c.locale), c.lang) << c.locale;
}
