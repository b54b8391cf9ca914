/*
 * Checks the window's layout arithmetic and the UI scale setter. Heights follow the global font
 * size and spacing, which the fixture sets before a test and restores after it, so a test may
 * change them freely. Pane areas are compared with hand-computed rectangles, and the setter is
 * watched through the stored value, the label text, two flags and the number of shaping calls.
 */
#include "ui/layout_metrics.h"

#include <gtest/gtest.h>

#include "fake_labels.h"
#include "settings/settings_values.h"

namespace folvin::ui {
namespace {

struct LayoutMetrics : ::testing::Test {
    void SetUp() override {
        settings::FONT_SIZE = 14.0f;
        settings::SPACING = 1.0f;
    }
    // The settings are process-wide, so values changed by a test would leak into later ones
    // without this reset.
    void TearDown() override { SetUp(); }
};

TEST_F(LayoutMetrics, DefaultHeights) {
    EXPECT_FLOAT_EQ(row_height(), 22);
    EXPECT_FLOAT_EQ(tab_strip_height(), 30);
    EXPECT_FLOAT_EQ(bar_height(), 28);
    const PaneMetrics m = PaneMetrics::default_metrics();
    EXPECT_FLOAT_EQ(m.strip_height, 30);
    EXPECT_FLOAT_EQ(m.nav_height, 28);
    EXPECT_FLOAT_EQ(m.row_height, 22);
    // The strip, the nav bar, a gap and one row height add up: 30 + 28 + 4 + 22 = 84.
    EXPECT_FLOAT_EQ(m.rows_top(), 84);
    EXPECT_FLOAT_EQ(PaneMetrics::make(60).rows_top(), 114);  // wrapped tab strip
}

TEST_F(LayoutMetrics, FollowSettingsWithoutCaching) {
    settings::FONT_SIZE = 20.0f;
    settings::SPACING = 1.5f;
    EXPECT_FLOAT_EQ(row_height(), 32);
    EXPECT_FLOAT_EQ(tab_strip_height(), 44);
    EXPECT_FLOAT_EQ(bar_height(), 41);
    EXPECT_FLOAT_EQ(PaneMetrics::default_metrics().rows_top(), 44 + 41 + 6 + 32);
}

TEST_F(LayoutMetrics, PaneArea) {
    struct Case {
        float open, width;
        uint32_t w, h;
        Rect want;
    };
    // Open case: x = 6 + 220 + 6 = 232 and w = 1000 - 232 - 6 = 762; when closed, the 220 and the
    // second 6 drop out. Sizes stop at zero instead of going negative, as with the 5 by 3 window.
    const Case cases[] = {
        {1.0f, 220, 1000, 700, {232, 6, 762, 688}},
        {0.0f, 220, 1000, 700, {6, 6, 988, 688}},
        {0.0f, 220, 12, 12, {6, 6, 0, 0}},
        {0.0f, 220, 5, 3, {6, 6, 0, 0}},
        {1.0f, 0.5f, 1000, 700, {6, 6, 988, 688}},        // exactly 0.5 px: no room
        {1.0f, 0.51f, 1000, 700, {12.51f, 6, 981.49f, 688}},
        {1.0f, 220, 100, 100, {232, 6, 0, 88}},
    };
    for (const Case& c : cases) {
        const Rect r = pane_area_rect(c.open, c.width, c.w, c.h);
        EXPECT_FLOAT_EQ(r.x, c.want.x);
        EXPECT_FLOAT_EQ(r.y, c.want.y);
        EXPECT_FLOAT_EQ(r.w, c.want.w);
        EXPECT_FLOAT_EQ(r.h, c.want.h);
    }
    // Half open: the eased width, not the linear one.
    EXPECT_FLOAT_EQ(pane_area_rect(0.25f, 200, 1000, 700).x, 6 + 0.15625f * 200 + 6);
}

TEST(UiScalePercent, Table) {
    const std::pair<float, const char*> cases[] = {{0.5f, "50%"}, {3.0f, "300%"}, {1.254f, "125%"}, {1.0f, "100%"}};
    for (auto [s, want] : cases) EXPECT_EQ(ui_scale_percent_text(s), want) << s;
}

TEST(SetUiScale, ClampsMarksAndRelabelsOnlyOnChange) {
    test::FakeShaper fake;
    const TextShaper shaper = fake.table();
    render::TextLabel label = test::fake_label("old");
    struct Case {
        float requested;
        float stored;
        const char* text;
    };
    const Case cases[] = {{0.2f, 0.5f, "50%"}, {7.0f, 3.0f, "300%"}, {1.254f, 1.254f, "125%"}};
    for (const Case& c : cases) {
        // Starting from 1.0 makes each request a real change, so the label has to be rewritten.
        settings::UI_SCALE = 1.0f;
        settings::UI_SCALE_SET = false;
        settings::CONFIG_DIRTY = false;
        set_ui_scale(label, c.requested, shaper);
        EXPECT_FLOAT_EQ(settings::UI_SCALE.load(), c.stored);
        EXPECT_EQ(label.text, c.text);
        EXPECT_TRUE(settings::UI_SCALE_SET.load());
        EXPECT_TRUE(settings::CONFIG_DIRTY.load());
    }
    // The same value again: no new label, but still marked as chosen and dirty.
    const int calls = fake.calls;
    settings::UI_SCALE_SET = false;
    settings::CONFIG_DIRTY = false;
    set_ui_scale(label, 1.254f, shaper);
    EXPECT_EQ(fake.calls, calls);
    EXPECT_TRUE(settings::UI_SCALE_SET.load());
    EXPECT_TRUE(settings::CONFIG_DIRTY.load());
    // No fixture resets these globals here, so the test puts them back itself.
    settings::UI_SCALE = 1.0f;
    settings::UI_SCALE_SET = false;
    settings::CONFIG_DIRTY = false;
}

TEST(RectContains, EdgesIncludedAndEmptyRects) {
    const Rect r{10, 10, 20, 20};
    EXPECT_TRUE(r.contains(10, 10));
    EXPECT_TRUE(r.contains(30, 30));
    EXPECT_FALSE(r.contains(30.01f, 30));
    // Without width the rect contains nothing, not even its own corner.
    EXPECT_FALSE((Rect{10, 10, 0, 20}).contains(10, 10));
    // The margin is 5 px: 10 - 5 = 5 and 30 + 5 = 35 still count.
    EXPECT_TRUE(r.contains_with_margin(5, 35));
    EXPECT_FALSE(r.contains_with_margin(4.9f, 20));
}

}  // namespace
}  // namespace folvin::ui
