/*
 * Checks the drawing helpers by the raw items they append to a FrameLayer, and label wrapping by
 * the lines it returns. The numbered theme stores each entry's index in its red channel, so a
 * drawn colour can be traced back to its theme entry. Fake labels have a fixed width per
 * character, so the expected positions can be worked out by hand.
 */
#include "ui/draw_primitives.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_labels.h"

namespace folvin::ui {
namespace {

using test::entry_of;

// The factor is held to 0..1 with NaN counting as 0, and only the top byte, alpha, may change. For
// 0x80 and 0.5, 128 × 0.5 = 64 gives 0x40; for 0x01 and 0.49 the product 0.49 rounds to 0.
TEST(ScaleAlpha, Table) {
    struct Case {
        PackedColor c;
        float f;
        PackedColor want;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {0xff112233u, 0.5f, 0x80112233u},  // 127.5 rounds up
        {0xff112233u, 2.0f, 0xff112233u},
        {0xff112233u, 1.0f, 0xff112233u},
        {0xff112233u, -1.0f, 0x00112233u},
        {0xff112233u, 0.0f, 0x00112233u},
        {0xff112233u, nan, 0x00112233u},
        {0x80abcdefu, 0.5f, 0x40abcdefu},
        {0x01000000u, 0.49f, 0x00000000u},
    };
    for (const Case& c : cases) EXPECT_EQ(scale_alpha(c.c, c.f), c.want) << std::hex << c.c << " " << c.f;
}

// The word reads alpha, blue, green, red from its highest byte down, so 0x80ff0000 is blue at 1
// with alpha 128 / 255.
TEST(UnpackRgba, RedInTheLowestByte) {
    const auto c = unpack_rgba(0x80ff0000u);
    EXPECT_FLOAT_EQ(c[0], 0);
    EXPECT_FLOAT_EQ(c[1], 0);
    EXPECT_FLOAT_EQ(c[2], 1);
    EXPECT_FLOAT_EQ(c[3], 128.0f / 255.0f);
    const auto r = unpack_rgba(0xff0000ffu);
    EXPECT_FLOAT_EQ(r[0], 1);
    EXPECT_FLOAT_EQ(r[3], 1);
}

TEST(PushBorder, FourBarsAlwaysEvenWhenTheyOverlap) {
    FrameLayer l = FrameLayer::make({0, 0, 100, 100});
    push_border(0x80ffffffu, l, 10, 20, 12, 12, 1.2f, 0);
    ASSERT_EQ(l.rects.size(), 4u);
    const float want[4][4] = {{10, 20, 12, 1.2f}, {10, 30.8f, 12, 1.2f}, {10, 20, 1.2f, 12}, {20.8f, 20, 1.2f, 12}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(l.rects[i].x, want[i][0]);
        EXPECT_FLOAT_EQ(l.rects[i].y, want[i][1]);
        EXPECT_FLOAT_EQ(l.rects[i].w, want[i][2]);
        EXPECT_FLOAT_EQ(l.rects[i].h, want[i][3]);
        EXPECT_EQ(l.rects[i].snap, 1);
        EXPECT_FLOAT_EQ(l.rects[i].color[3], 128.0f / 255.0f);  // alpha unchanged
    }
    l.rects.clear();
    push_border(0xffffffffu, l, 0, 0, 10, 10, 8, 0);  // thicker than half the box
    EXPECT_EQ(l.rects.size(), 4u);
}

TEST(FramedSwatch, FrameThenFill) {
    const auto theme = test::numbered_theme();
    FrameLayer l = FrameLayer::make({0, 0, 100, 100});
    push_framed_swatch(5, theme, 0.5f, l, 10, 10, 30, 30, 0xff00ff00u);
    ASSERT_EQ(l.rects.size(), 2u);
    EXPECT_FLOAT_EQ(l.rects[0].x, 9);
    EXPECT_FLOAT_EQ(l.rects[0].y, 14);
    EXPECT_FLOAT_EQ(l.rects[0].w, 32);
    EXPECT_FLOAT_EQ(l.rects[0].radius, 5);
    EXPECT_EQ(entry_of(l.rects[0].color), 20);
    EXPECT_FLOAT_EQ(l.rects[0].color[3], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(l.rects[1].y, 15);
    EXPECT_FLOAT_EQ(l.rects[1].radius, 4);
    EXPECT_FLOAT_EQ(l.rects[1].color[1], 1);
}

TEST(TextButton, ColoursByState) {
    const auto theme = test::numbered_theme();
    const auto label = test::fake_label("OK", 10);
    struct Case {
        bool active, enabled, hovered;
        int fill, text;
    };
    // Disabled wins over everything, then active wins over hovered: a disabled button keeps the
    // idle fill 26 and changes only its text to 7, and an active one looks the same with or
    // without hover.
    const Case cases[] = {
        {false, true, false, 26, 41}, {false, true, true, 1, 41}, {true, true, true, 28, 32},
        {true, true, false, 28, 32},  {true, false, true, 26, 7}, {false, false, true, 26, 7},
    };
    for (const Case& c : cases) {
        FrameLayer l = FrameLayer::make({0, 0, 200, 200});
        TextButtonArgs a{10, 20, 5, 6, 60, 30, 14, c.active, c.enabled, c.hovered};
        draw_text_button(l, label, theme, a);
        ASSERT_EQ(l.rects.size(), 1u);
        EXPECT_EQ(entry_of(l.rects[0].color), c.fill);
        EXPECT_FLOAT_EQ(l.rects[0].radius, 5);
        ASSERT_EQ(l.glyphs.size(), 2u);
        EXPECT_EQ(entry_of(l.glyphs[0].color), c.text);
        EXPECT_FLOAT_EQ(l.glyphs[0].x, 15 + 20);  // centred: (60 − 20) / 2
        EXPECT_FLOAT_EQ(l.glyphs[0].y, 26 + 0.72f * 30);
    }
    // A label wider than its button starts at the button's left edge.
    FrameLayer l = FrameLayer::make({0, 0, 200, 200});
    // Ten characters of 8 px make 80 against a width of 20, so plain centring would shift the text
    // by (20 − 80) / 2 = −30; the shift is held at 0.
    draw_text_button(l, test::fake_label("wide label"), theme, TextButtonArgs{0, 0, 5, 0, 20, 30});
    EXPECT_FLOAT_EQ(l.glyphs[0].x, 5);
}

TEST(InputBox, BorderAndHover) {
    const auto theme = test::numbered_theme();
    struct Case {
        bool active, hovered, emphasis;
        std::vector<int> entries;
    };
    // The first entry is the fill, and the four equal ones after it are the border. Emphasis
    // decides the border colour before active does, and hover adds its single extra rectangle only
    // when neither is set.
    const Case cases[] = {
        {false, false, false, {26}},
        {true, true, false, {26, 29, 29, 29, 29}},
        {true, false, true, {26, 22, 22, 22, 22}},
        {false, true, true, {26, 22, 22, 22, 22}},
        {false, true, false, {26, 1}},
    };
    for (const Case& c : cases) {
        FrameLayer l = FrameLayer::make({0, 0, 200, 200});
        draw_input_box(l, theme, 0, 0, 50, 20, 5, c.active, c.hovered, c.emphasis);
        ASSERT_EQ(l.rects.size(), c.entries.size());
        for (std::size_t i = 0; i < c.entries.size(); ++i) EXPECT_EQ(entry_of(l.rects[i].color), c.entries[i]);
    }
}

// A width of 30 holds three characters (24 px) and one of 48 holds six, which is where the
// unbroken and the Han texts are cut. Spaces at a line's ends are dropped, and an empty text gives
// no lines. The last allowed line may be too wide: "bbb ccc ddd" needs 88 px of 30.
TEST(WrapLabel, BreaksAfterSpacesBesideHanCharactersOrWhereTheLineIsFull) {
    // Every fake character is 8 px wide.
    struct Case {
        const char* text;
        float width;
        std::size_t max_lines;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"This PDF is encrypted", 100, 3, {"This PDF is", "encrypted"}},
        {"This PDF is encrypted", 400, 3, {"This PDF is encrypted"}},
        {"  padded  words ", 60, 3, {"padded", "words"}},
        {"abcdefghij", 30, 9, {"abc", "def", "ghi", "j"}},
        {"aaa bbb ccc ddd", 30, 2, {"aaa", "bbb ccc ddd"}},  // the last line keeps the rest
        {"此PDF已加密，请输入密码", 48, 9, {"此PDF已加", "密，请输入密", "码"}},
        {"", 50, 3, {}},
    };
    for (const Case& c : cases) {
        const render::TextLabel label = test::fake_label(c.text);
        const std::vector<render::TextLabel> lines = wrap_label(label, c.width, c.max_lines);
        std::vector<std::string> texts;
        for (const render::TextLabel& l : lines) {
            texts.push_back(l.text);
            // The checks below read the front glyph, so an empty line has to end the test here.
            ASSERT_FALSE(l.glyphs.empty()) << c.text;
            EXPECT_EQ(l.glyphs.front().x, 0) << c.text;
            EXPECT_EQ(l.width, 8.0f * static_cast<float>(l.glyphs.size())) << l.text;
            // Cluster offsets must count from the start of the line's own text, not from the
            // original label's.
            EXPECT_EQ(l.glyphs.front().cluster_start, 0u) << l.text;
        }
        EXPECT_EQ(texts, c.lines) << c.text;
    }
}

}  // namespace
}  // namespace folvin::ui
