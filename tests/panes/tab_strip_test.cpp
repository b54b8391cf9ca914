// The tab strip's widths (full names and shrink), one scrolled row or wrapped rows, the hit test,
// the insertion index, the scroll limits and the drawing's hover and active marks.
#include <gtest/gtest.h>

#include <vector>

#include "panes/tab_strip.h"
#include "settings/settings_values.h"
#include "ui/fake_labels.h"

namespace folvin::panes {
namespace {

struct TabStrip : ::testing::Test {
    void SetUp() override {
        settings::FONT_SIZE = 14.0f;
        settings::SPACING = 1.0f;
    }
};

std::vector<float> xs(const TabStripLayout& l) {
    std::vector<float> v;
    for (const TabRect& t : l.tabs) v.push_back(t.x);
    return v;
}
std::vector<float> widths(const TabStripLayout& l) {
    std::vector<float> v;
    for (const TabRect& t : l.tabs) v.push_back(t.width);
    return v;
}

TEST_F(TabStrip, NaturalWidthAndOneRowHeight) {
    EXPECT_FLOAT_EQ(one_row_strip_height(), 30);
    EXPECT_FLOAT_EQ(tab_natural_width(test::fake_label("abcde")), 100);
}

TEST_F(TabStrip, Widths) {
    struct Case {
        const char* what;
        std::vector<float> natural;
        bool full_names;
        float leaf_width;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"full names clamp to 80..180", {60, 120, 400}, true, 1000, {80, 120, 180}},
        {"shrink: short titles share the widest natural width", {70, 95, 90}, false, 1000, {95, 95, 95}},
        {"shrink: all titles tiny gives 80", {61, 62}, false, 1000, {80, 80}},
        {"shrink: long titles get the fit width", {400, 400}, false, 400, {169.5f, 169.5f}},
        {"shrink: never below 80", std::vector<float>(10, 300), false, 400, std::vector<float>(10, 80)},
        {"shrink: capped at 180", {400}, false, 2000, {180}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // fit = (leaf − 24 − 0 − 0 − 29 − 8 × (n − 1)) / n
        const TabStripLayout l = tab_strip_layout(c.natural, c.full_names, true, c.leaf_width, 0, 0);
        EXPECT_EQ(widths(l), c.expected);
    }
}

TEST_F(TabStrip, ScrollMode) {
    const std::vector<float> natural{100, 100, 100};
    const TabStripLayout l = tab_strip_layout(natural, true, true, 250, 40, 30);
    // Start 40 + 12; tabs 8 apart; the button 8 after the last; one row; content to the button's end.
    EXPECT_EQ(xs(l), (std::vector<float>{52, 160, 268}));
    EXPECT_FLOAT_EQ(l.tabs[0].y, 4);
    EXPECT_EQ(l.new_tab, (Rect{376, 4, 21, 22}));
    EXPECT_EQ(l.rows, 1u);
    EXPECT_FLOAT_EQ(l.strip_height, 30);
    EXPECT_FLOAT_EQ(l.content_width, 376 + 21 - 52);
    // Available 250 − 30 − 52 = 168: the strip scrolls up to content − available.
    EXPECT_FLOAT_EQ(tab_area_width(250, 40, 30), 168);
    EXPECT_FLOAT_EQ(max_tab_strip_scroll(l, 250, 40, 30), 345 - 168);
    EXPECT_FLOAT_EQ(clamp_tab_strip_scroll(1000, true, l, 250, 40, 30), 177);
    EXPECT_FLOAT_EQ(clamp_tab_strip_scroll(50, false, l, 250, 40, 30), 0) << "wrap mode resets the offset";
    EXPECT_FLOAT_EQ(wheel_tab_strip_scroll(10, 30, l, 250, 40, 30), 40);
    EXPECT_FLOAT_EQ(wheel_tab_strip_scroll(10, -30, l, 250, 40, 30), 0);
    // Wide enough: the wheel does nothing.
    EXPECT_FLOAT_EQ(wheel_tab_strip_scroll(0, 30, l, 1000, 40, 30), 0);
    EXPECT_FLOAT_EQ(tab_strip_wheel_delta(1, -5), 5);
    EXPECT_FLOAT_EQ(tab_strip_wheel_delta(-6, 5), -6);

    // Revealing a tab: the nearest offset that shows it whole, within the scroll range.
    struct Reveal {
        float scroll;
        std::size_t index;
        float leaf_width;
        float expected;
    };
    for (const Reveal r : {Reveal{0, 1, 250, 148 - 108},  // past the right end: its end meets the area's end
                           Reveal{0, 2, 250, 177},     // the last: the new-tab button after it meets the end
                           Reveal{0, 0, 250, 0},       // shown already
                           Reveal{177, 0, 250, 0},     // before the left end: its start meets the area's start
                           Reveal{177, 1, 250, 108},   //
                           Reveal{100, 1, 250, 100},   // shown whole: unchanged
                           Reveal{50, 7, 250, 50},     // no such tab
                           Reveal{0, 2, 1000, 0}}) {   // everything fits
        EXPECT_FLOAT_EQ(reveal_tab_in_strip(r.scroll, l, r.index, r.leaf_width, 40, 30), r.expected)
            << r.scroll << " " << r.index;
    }

    const TabStripLayout s = scroll_tab_strip_layout(l, 100);
    EXPECT_EQ(xs(s), (std::vector<float>{-48, 60, 168}));
    EXPECT_FLOAT_EQ(s.new_tab.x, 276);
}

TEST_F(TabStrip, NoTabsLeavesTheButtonAtTheStart) {
    for (bool scroll : {true, false}) {
        const TabStripLayout l = tab_strip_layout({}, false, scroll, 300, 10, 0);
        EXPECT_TRUE(l.tabs.empty());
        EXPECT_FLOAT_EQ(l.new_tab.x, 22);
        EXPECT_EQ(l.rows, 1u);
    }
}

TEST_F(TabStrip, WrapMode) {
    struct Case {
        const char* what;
        std::vector<float> natural;
        float leaf_width;
        std::vector<float> x, y;
        Rect button;
        uint32_t rows;
    };
    const Case cases[] = {
        // limit 300: 12..112, 120..220, then 228 + 100 > 300 wraps; the button follows on row 2.
        {"three tabs, two rows", {100, 100, 100}, 300, {12, 120, 12}, {4, 4, 32}, {120, 32, 21, 22}, 2},
        // The button alone wraps when it does not fit.
        {"button wraps", {130, 130}, 300, {12, 150}, {4, 4}, {12, 32, 21, 22}, 2},
        // A first tab wider than the row stays on the first row; the next one wraps.
        {"first tab never wraps", {180, 180}, 150, {12, 12}, {4, 32}, {12, 60, 21, 22}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TabStripLayout l = tab_strip_layout(c.natural, true, false, c.leaf_width, 0, 0);
        EXPECT_EQ(xs(l), c.x);
        std::vector<float> ys;
        for (const TabRect& t : l.tabs) ys.push_back(t.y);
        EXPECT_EQ(ys, c.y);
        EXPECT_EQ(l.new_tab, c.button);
        EXPECT_EQ(l.rows, c.rows);
        EXPECT_FLOAT_EQ(l.strip_height, 30 + 28 * (c.rows - 1));
        EXPECT_FLOAT_EQ(l.content_width, c.leaf_width - 12);
    }
    // Many shrunken tabs wrap at 80 px each instead of getting narrower.
    const TabStripLayout many = tab_strip_layout(std::vector<float>(10, 300), false, false, 400, 0, 0);
    for (float w : widths(many)) EXPECT_FLOAT_EQ(w, 80);
    EXPECT_EQ(many.rows, 3u);  // 4 tabs per row (12 + 4 × 88 − 8 = 356 ≤ 400), the button after the last two
}

TEST_F(TabStrip, HitTest) {
    // One row: tabs at 12..112 and 120..220 (y 4..26), the button at 228..249, strip 0..30.
    const TabStripLayout l = tab_strip_layout(std::vector<float>{100, 100}, true, true, 400, 0, 0);
    using C = TabStripHitCode;
    struct Case {
        float x, y;
        std::size_t active;
        std::optional<std::size_t> hovered;
        TabStripHit hit;
    };
    const Case cases[] = {
        {50, 10, 0, std::nullopt, {C::tab, 0}},
        {50, 1, 0, std::nullopt, {C::tab, 0}},          // one row: the whole strip height counts
        {90, 10, 0, std::nullopt, {C::close, 0}},       // active tab's close zone: 78..99
        {78, 4, 0, std::nullopt, {C::close, 0}},
        {77.9f, 10, 0, std::nullopt, {C::tab, 0}},
        {99.1f, 10, 0, std::nullopt, {C::tab, 0}},
        {90, 27, 0, std::nullopt, {C::tab, 0}},         // below the tab: body, not close
        {198, 10, 0, std::nullopt, {C::tab, 1}},        // inactive, not hovered: no close button
        {198, 10, 0, 1, {C::close, 1}},                 // inactive but hovered
        {116, 10, 0, std::nullopt, {}},                 // the gap between tabs
        {235, 28, 0, std::nullopt, {C::new_tab, 0}},    // one row: only x is tested for the button
        {260, 10, 0, std::nullopt, {}},
        {11, 10, 0, std::nullopt, {}},                  // left of the start
        {50, 30.5f, 0, std::nullopt, {}},               // below the strip
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tab_strip_hit_test(l, c.active, c.hovered, 400, 0, 0, c.x, c.y), c.hit) << c.x << "," << c.y;
    }
    // Right inset: points past leaf width − inset hit nothing.
    EXPECT_EQ(tab_strip_hit_test(l, 0, std::nullopt, 240, 0, 20, 235, 10), TabStripHit{});

    // Wrapped rows test y per tab: tab 2 lives on the second row.
    const TabStripLayout w = tab_strip_layout(std::vector<float>{100, 100, 100}, true, false, 300, 0, 0);
    EXPECT_EQ(tab_strip_hit_test(w, 0, std::nullopt, 300, 0, 0, 50, 40), (TabStripHit{C::tab, 2}));
    EXPECT_EQ(tab_strip_hit_test(w, 0, std::nullopt, 300, 0, 0, 50, 28), TabStripHit{}) << "between rows";
    EXPECT_EQ(tab_strip_hit_test(w, 0, std::nullopt, 300, 0, 0, 130, 10), (TabStripHit{C::tab, 1}));
    EXPECT_EQ(tab_strip_hit_test(w, 0, std::nullopt, 300, 0, 0, 130, 40), (TabStripHit{C::new_tab, 0}));
    EXPECT_EQ(tab_strip_hit_test(w, 0, std::nullopt, 300, 0, 0, 130, 20), (TabStripHit{C::tab, 1}));
}

TEST_F(TabStrip, BesideTheWindowButtonsANarrowPaneKeepsOneTabAndTheNewTabButtonInSight) {
    // A pane at the window's top right keeps 120 px for the window buttons. Where one tab and "+" do not
    // fit beside them, the tabs go to a row below the buttons' band, across the whole pane.
    using C = TabStripHitCode;
    for (const bool scroll : {false, true}) {
        for (const float width : {132.0f, 200.0f, 240.0f, 241.0f, 400.0f}) {
            const TabStripLayout l = tab_strip_layout(std::vector<float>{100}, false, scroll, width, 0, 120);
            const bool below = width - 120 - 12 < kTabMinWidth + kTabGap + kNewTabWidth;
            SCOPED_TRACE(testing::Message() << "scroll " << scroll << " width " << width);
            ASSERT_EQ(l.tabs.size(), 1u);
            EXPECT_EQ(l.tabs[0].y >= one_row_strip_height(), below);
            EXPECT_GE(l.strip_height, below ? 2 * one_row_strip_height() - 2 : one_row_strip_height());
            const float limit = below ? width : width - 120;
            EXPECT_GE(l.tabs[0].x, 12.0f);
            EXPECT_LE(l.tabs[0].x + l.tabs[0].width, limit);
            EXPECT_LE(l.new_tab.x + l.new_tab.w, limit);
            EXPECT_EQ(tab_strip_hit_test(l, 0, std::nullopt, width, 0, 120, l.new_tab.x + 10, l.new_tab.y + 10),
                      (TabStripHit{C::new_tab, 0}));
            EXPECT_EQ(tab_strip_hit_test(l, 0, std::nullopt, width, 0, 120, l.tabs[0].x + 20, l.tabs[0].y + 10),
                      (TabStripHit{C::tab, 0}));
        }
    }
}

TEST_F(TabStrip, ANarrowTabShowsTheStartOfItsTitleAndAFullNameStaysInItsRow) {
    // Shrunk to 80 px at a 20-px font: the title's room keeps the first letter and "…" (its room once was
    // no wider than "…", and nothing was drawn).
    const settings::ThemeColors theme = test::numbered_theme();
    const render::TextLabel title = test::fake_label("A very long folder name", 8), dots = test::fake_label(".", 20);
    const std::vector<const render::TextLabel*> titles{&title, &title};
    const TabStripLayout l = tab_strip_layout(std::vector<float>{400, 400}, false, true, 200, 0, 0);
    ASSERT_FLOAT_EQ(l.tabs[0].width, kTabMinWidth);
    TabStripDraw d;
    d.titles = titles;
    d.active = 0;
    d.leaf_width = 200;
    d.strip_clip_height = 30;
    d.ellipsis = &dots;
    ui::FrameBuilder b = ui::FrameBuilder::make(400, 100);
    draw_tab_strip(b, l, d, theme);
    EXPECT_EQ(b.layer(0).glyphs.size(), 4u) << "each tab: its first letter and the ellipsis";
    // Full names in wrapped rows: a name wider than the room beside the window's buttons is held to it.
    const TabStripLayout w = tab_strip_layout(std::vector<float>{180, 90}, true, false, 250, 0, 120);
    for (const TabRect& t : w.tabs) EXPECT_LE(t.x + t.width, 130.0f + 0.01f);
    // Revealing the last tab in one scrolled row brings the new-tab button after it into view.
    const TabStripLayout s = tab_strip_layout(std::vector<float>{150, 150, 150, 150}, true, true, 400, 0, 0);
    const float at = reveal_tab_in_strip(0, s, 3, 400, 0, 0);
    EXPECT_LE(s.new_tab.x + s.new_tab.w - at, tab_area_start(0) + tab_area_width(400, 0, 0) + 0.01f);
}

TEST_F(TabStrip, InsertIndex) {
    const TabStripLayout l = tab_strip_layout(std::vector<float>{100, 100, 100}, true, true, 600, 0, 0);
    // Centres at 62, 170, 278.
    struct Case {
        float x;
        std::size_t index;
    };
    const Case cases[] = {{0, 0}, {61, 0}, {62, 1}, {130, 1}, {169, 1}, {171, 2}, {277, 2}, {279, 3}, {900, 3}};
    for (const Case& c : cases) EXPECT_EQ(tab_insert_index(l, c.x), c.index) << c.x;
}

TEST_F(TabStrip, DrawingMarksActiveHoverAndGap) {
    const settings::ThemeColors theme = test::numbered_theme();
    const render::TextLabel t0 = test::fake_label("one"), t1 = test::fake_label("two");
    const render::TextLabel close = test::fake_label("x"), plus = test::fake_label("+"), dots = test::fake_label(".");
    const std::vector<const render::TextLabel*> titles{&t0, &t1};
    const TabStripLayout l = tab_strip_layout(std::vector<float>{100, 100}, true, true, 400, 0, 0);
    TabStripDraw d;
    d.titles = titles;
    d.active = 0;
    d.hovered_tab = 1;
    d.close_hovered = true;
    d.focused_leaf = true;
    d.joins_right = true;
    d.leaf_x = 10;
    d.leaf_y = 20;
    d.leaf_width = 400;
    d.strip_clip_height = 30;
    d.close_glyph = &close;
    d.plus_glyph = &plus;
    d.ellipsis = &dots;
    ui::FrameBuilder b = ui::FrameBuilder::make(800, 600);
    draw_tab_strip(b, l, d, theme);
    const auto& rects = b.layer(0).rects;
    auto has = [&](float x, float y, float w, float h, int entry) {
        for (const auto& r : rects) {
            if (r.x == x && r.y == y && r.w == w && r.h == h && test::entry_of(r.color) == entry) return true;
        }
        return false;
    };
    EXPECT_TRUE(has(11, 21, 398, 29, 26)) << "background";
    EXPECT_TRUE(has(404, 20, 6, 6, 26)) << "joining corner";
    EXPECT_TRUE(has(11, 49, 11, 1, 27)) << "bottom line left of the active tab";
    EXPECT_TRUE(has(122, 49, 287, 1, 27)) << "bottom line right of it";
    EXPECT_TRUE(has(22, 24, 100, 26, 28)) << "active fill down to the strip's bottom";
    EXPECT_TRUE(has(22, 24, 100, 1, 29)) << "focused border";
    EXPECT_TRUE(has(10 + 120 + 100 - 34, 24.5f, 21, 21, 31)) << "hovered close square of the inactive tab";
    // Glyph colours: titles 32 active / 33 other, "×" 34 on the active and 35 on the hovered close.
    std::vector<int> entries;
    for (const auto& g : b.layer(0).glyphs) entries.push_back(test::entry_of(g.color));
    EXPECT_EQ(entries, (std::vector<int>{32, 32, 32, 34, 33, 33, 33, 35, 36}));
    EXPECT_EQ(b.layer(0).clip_stack.size(), 1u) << "the clip is popped";
}

}  // namespace
}  // namespace folvin::panes
