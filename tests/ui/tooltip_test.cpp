#include "ui/tooltip.h"

#include <gtest/gtest.h>

#include "fake_labels.h"
#include "settings/settings_values.h"
#include "ui/tooltip_text.h"

namespace folvin::ui {
namespace {

using test::entry_of;
using test::fake_label;

std::vector<render::TextLabel> lines_of(std::initializer_list<std::string_view> texts) {
    std::vector<render::TextLabel> out;
    for (auto t : texts) out.push_back(fake_label(t, 10));
    return out;
}

TEST(TooltipStep, DelayThenFade) {
    std::optional<Tooltip> slot;
    EXPECT_FALSE(Tooltip::step(slot, 0.1f));
    Tooltip::show(slot, 1, Rect{10, 10, 20, 20}, lines_of({"Back"}));
    EXPECT_TRUE(Tooltip::step(slot, 0.1f));
    EXPECT_TRUE(Tooltip::step(slot, 0.1f));
    EXPECT_TRUE(Tooltip::step(slot, 0.1f));
    EXPECT_FALSE(slot->shown);
    EXPECT_FALSE(tooltip_rect(slot, 800, 600).has_value());  // present but not shown: nothing drawn
    EXPECT_TRUE(Tooltip::step(slot, 0.1f));
    EXPECT_TRUE(slot->shown);
    EXPECT_NEAR(slot->waited, 0.4f, 1e-6);
    EXPECT_TRUE(Tooltip::step(slot, 0.1f));
    EXPECT_NEAR(slot->fade, 0.8333333f, 1e-5);
    EXPECT_FALSE(Tooltip::step(slot, 0.1f));
    EXPECT_FLOAT_EQ(slot->fade, 1.0f);
    EXPECT_FALSE(Tooltip::step(slot, 0.1f));
    Tooltip::hide(slot);
    EXPECT_FALSE(slot.has_value());
}

std::optional<Tooltip> shown_tooltip(Rect anchor, std::initializer_list<std::string_view> texts) {
    std::optional<Tooltip> slot;
    Tooltip::show(slot, 1, anchor, lines_of(texts));
    slot->shown = true;
    slot->fade = 1;
    return slot;
}

TEST(TooltipPlacement, Table) {
    struct Case {
        Rect anchor;
        uint32_t W, H;
        std::initializer_list<std::string_view> lines;
        Rect want;
    };
    const Case cases[] = {
        // Below its element, at the anchor's left edge: 4 chars → w 60, one line → h 34.
        {{100, 100, 40, 20}, 800, 600, {"Back"}, {100, 126, 60, 34}},
        // Three lines are 74 high.
        {{100, 100, 40, 20}, 800, 600, {"a", "bb", "Forward"}, {100, 126, 90, 74}},
        // Near the bottom: above the element.
        {{100, 560, 40, 20}, 800, 600, {"Back"}, {100, 520, 60, 34}},
        // A very short window: clamped to y 6.
        {{100, 10, 40, 20}, 800, 40, {"Back"}, {100, 6, 60, 34}},
        // At the right edge: 6 px inside the window.
        {{790, 100, 10, 20}, 800, 600, {"Back"}, {734, 126, 60, 34}},
        // Wider than the window: starts at 6.
        {{300, 100, 10, 20}, 100, 600, {"Backwards and forwards"}, {6, 126, 240, 34}},
    };
    for (const Case& c : cases) {
        const auto slot = shown_tooltip(c.anchor, c.lines);
        const auto r = tooltip_rect(slot, c.W, c.H);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(*r, c.want) << c.anchor.x << "," << c.anchor.y;
    }
}

TEST(TooltipDraw, FadesInAndRises) {
    auto slot = shown_tooltip({100, 100, 40, 20}, {"Back", "more"});
    slot->fade = 0.5f;
    FrameLayer layer = FrameLayer::make({0, 0, 800, 600});
    draw_tooltip(layer, slot, 800, 600, test::numbered_theme(), 14);
    ASSERT_EQ(layer.rects.size(), 2u);
    const float a = 1 - 0.125f;
    EXPECT_NEAR(layer.rects[0].y, 126 + (1 - a) * 4, 1e-5);
    EXPECT_EQ(entry_of(layer.rects[0].color), 20);
    EXPECT_EQ(entry_of(layer.rects[1].color), 42);
    EXPECT_NEAR(layer.rects[0].color[3], 223.0f / 255.0f, 1e-6);  // 255 × 0.875 = 223.125
    ASSERT_EQ(layer.glyphs.size(), 8u);
    EXPECT_EQ(entry_of(layer.glyphs[0].color), 7);  // first line
    EXPECT_EQ(entry_of(layer.glyphs[4].color), 6);  // further lines
    EXPECT_FLOAT_EQ(layer.glyphs[0].x, 110);
    EXPECT_NEAR(layer.glyphs[4].y, layer.rects[0].y + 7 + 20 + 14.4f, 1e-4);
    slot->fade = 0.001f;
    FrameLayer none = FrameLayer::make({0, 0, 800, 600});
    draw_tooltip(none, slot, 800, 600, test::numbered_theme(), 14);
    EXPECT_TRUE(none.rects.empty());
}

TEST(TooltipText, TableAndLanguages) {
    settings::LANGUAGE = 1;
    EXPECT_EQ(tooltip_text(0, 9), "Back");
    EXPECT_EQ(tooltip_text(7, 2), "Expand All Subfolders");
    EXPECT_EQ(tooltip_text(7, 3), "Collapse Subfolders");
    EXPECT_EQ(tooltip_text(10, 0), "Sort: Folders & files mixed");
    EXPECT_EQ(tooltip_text(10, 1), "Sort: Folders first");
    EXPECT_EQ(tooltip_text(10, 3), "Sort: Files first");
    EXPECT_EQ(tooltip_text(12, 1), "Pin info");
    EXPECT_EQ(tooltip_text(17, 2), "Two-page");
    EXPECT_EQ(tooltip_text(17, 200), "Two-page");
    settings::LANGUAGE = 0;
    EXPECT_EQ(tooltip_text(10, 3), "排序：文件在前");
    EXPECT_EQ(tooltip_text(4, 0), "加入 / 移出书签");
    settings::LANGUAGE = 1;
    for (uint8_t id = 0; id < 18; ++id) EXPECT_FALSE(tooltip_text(id, 0).empty()) << int(id);
}

TEST(TooltipText, Fnv1aHash) {
    // The published FNV-1a 64-bit test vectors (from FNV's offset basis).
    EXPECT_EQ(fnv1a_64("", 0xcbf29ce484222325ull), 0xcbf29ce484222325ull);
    EXPECT_EQ(fnv1a_64("a", 0xcbf29ce484222325ull), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(fnv1a_64("foobar", 0xcbf29ce484222325ull), 0x85944171f73967e8ull);
    // From the tooltip's own start, worked out by hand for "A" (0x41):
    // (0xb17f000000000000 ^ 0x41) × 0x100000001b3 mod 2^64 keeps 0x41 × 0x1b3 = 0x6e73 in the low
    // bits, 0x41 << 40 from the 2^40 term, and the low 16 bits of 0xb17f × 0x1b3 = 0x12d9acd at the top.
    EXPECT_EQ(tooltip_text_hash(""), 0xb17f000000000000ull);
    EXPECT_EQ(tooltip_text_hash("A"), 0x9acd410000006e73ull);
    EXPECT_NE(tooltip_text_hash("Back"), tooltip_text_hash("Forward"));
}

TEST(ToolbarTooltip, NewTextRestartsDelaySameTextFollowsAnchor) {
    settings::LANGUAGE = 1;
    test::FakeShaper fake;
    const TextShaper shaper = fake.table();
    std::optional<Tooltip> slot;
    set_toolbar_tooltip(slot, 0, 0, Rect{10, 10, 20, 20}, shaper);
    for (int i = 0; i < 4; ++i) Tooltip::step(slot, 0.1f);
    ASSERT_TRUE(slot->shown);
    // Within the same button (or the button moved): anchor only, the delay is not restarted.
    set_toolbar_tooltip(slot, 0, 5, Rect{12, 10, 20, 20}, shaper);
    EXPECT_TRUE(slot->shown);
    EXPECT_FLOAT_EQ(slot->anchor.x, 12);
    EXPECT_EQ(fake.calls, 1);
    // To another button: new text after a new delay.
    set_toolbar_tooltip(slot, 1, 0, Rect{40, 10, 20, 20}, shaper);
    EXPECT_FALSE(slot->shown);
    EXPECT_EQ(slot->lines.at(0).text, "Forward");
    EXPECT_EQ(slot->hash, tooltip_text_hash("Forward"));
}

}  // namespace
}  // namespace folvin::ui
