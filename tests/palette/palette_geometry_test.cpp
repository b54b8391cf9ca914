// Panel sizes, the open easing, choice-popup placement, slider mapping and the theme editor layout.
#include <gtest/gtest.h>

#include "palette/appearance.h"
#include "palette/draw.h"
#include "palette/geometry.h"
#include "palette_support.h"

namespace folvin::palette {
namespace {

using test_support::PaletteTest;

// The width is 0.618 of the window width, held between limits. 1000 gives 618 unchanged, 700 would
// give 432.6 and is raised to 480, and 1400 would give 865.2 and is cut to 760. A narrow window
// wins over the lower limit: 400 leaves 388, which is 12 px less, and 10 leaves 0 rather than a
// negative width.
TEST_F(PaletteTest, PanelWidthAtSeveralWindowWidths) {
    const std::pair<float, float> table[] = {{700, 480}, {1000, 618}, {1400, 760}, {400, 388}, {10, 0}};
    for (const auto& [w, expected] : table) {
        EXPECT_NEAR(palette_panel_rect(p, w, 800).w, expected, 0.01f) << w;
    }
}

TEST_F(PaletteTest, PanelOfTwentyRowsIn900x640) {
    ASSERT_EQ(p.items.size(), 20u);
    p.open(shaper);
    const Rect r = palette_panel_rect(p, 900, 640);
    // 0.618 × 900. Twenty rows of 40 px would need 800 px, so the height below is capped at 0.72 ×
    // 640 = 460.8.
    EXPECT_NEAR(r.w, 556.2f, 0.01f);
    EXPECT_NEAR(r.h, 460.8f, 0.01f);
    EXPECT_EQ(r.y, 54.0f);
    EXPECT_EQ(r.x, std::round((900 - r.w) / 2));
    // (460.8 − 60) / 40 would allow 10 rows, so the count leaves out more than the 60 px above the
    // rows.
    EXPECT_EQ(p.visible_row_count(900, 640), 9u);
    const Span q = palette_query_span(p, 900, 640);
    EXPECT_EQ(q.x, r.x + 46);
    // The query starts 46 px inside the panel and loses 98 px of width in all, which leaves 52 px
    // on its right.
    EXPECT_NEAR(q.w, r.w - 98, 0.01f);
}

TEST_F(PaletteTest, DocumentAndPathModePanels) {
    p.document_page.emplace();
    Rect r = palette_panel_rect(p, 900, 640);
    EXPECT_NEAR(r.h, 0.86f * 640, 0.01f);
    EXPECT_EQ(r.y, std::round((640 - r.h) * 0.5f));
    // The page must go before path mode is measured, because an open document page sets its own
    // height: 0.86 × 640 = 550.4, centred at y 45.
    p.document_page.reset();
    p.path_mode = true;
    r = palette_panel_rect(p, 900, 640);
    EXPECT_NEAR(r.h, 556.2f / 1.618f, 0.01f);
    EXPECT_EQ(p.visible_row_count(900, 640), 0u) << "no completions";
}

// The values fit 1 − (1 − t)³: at 0.5 that is 1 − 0.125 = 0.875. Input past 1 has to be clamped
// first, as 3 would otherwise give 9.
TEST_F(PaletteTest, OpenEasing) {
    EXPECT_FLOAT_EQ(ui::fade_alpha(0), 0);
    EXPECT_FLOAT_EQ(ui::fade_alpha(0.5f), 0.875f);
    EXPECT_FLOAT_EQ(ui::fade_alpha(1), 1);
    EXPECT_FLOAT_EQ(ui::fade_alpha(3), 1);
}

TEST(PalettePopup, BelowAboveOrPushedInside) {
    // Two options: 72 px high; the popup's right edge 14 px inside the row's right end.
    Rect r = popup_rect_at(100, 40, 800, 144, 2, 800);
    // The row ends at 100 + 40 and the gap is 2. The height is 32 px an option plus 4 px of inset
    // at both ends, so 2 × 32 + 8 = 72.
    EXPECT_EQ(r.y, 142);
    EXPECT_EQ(r.h, 72);
    EXPECT_EQ(r.x, 800 - 14 - 144);
    r = popup_rect_at(700, 40, 800, 144, 2, 800);
    EXPECT_EQ(r.y, 700 - 2 - 72) << "no room below: above the row";
    // Nine options need 296 px. Below would end at 192 + 296 = 488, past 400, and above would
    // start at 150 − 2 − 296 = −148.
    r = popup_rect_at(150, 40, 800, 168, 9, 400);
    EXPECT_EQ(r.h, 296);
    EXPECT_EQ(r.y, 400 - 6 - 296) << "fits neither way: kept 6 px inside the window";
    r = popup_rect_at(150, 40, 800, 168, 20, 400);
    EXPECT_EQ(r.y, 6) << "taller than the window: stays at the top";
}

TEST(PalettePopup, OptionHitEdgesIncluded) {
    // With the 4 px inset, option 0 covers y 104 to 136 and option 1 covers 136 to 168.
    const Rect popup{100, 100, 144, 72};
    EXPECT_EQ(choice_popup_hit(110, 104, popup, 2), 0u);
    EXPECT_EQ(choice_popup_hit(110, 136, popup, 2), 0u) << "the shared edge belongs to the first option";
    EXPECT_EQ(choice_popup_hit(110, 150, popup, 2), 1u);
    EXPECT_EQ(choice_popup_hit(110, 101, popup, 2), std::nullopt) << "inside the inset, on no option";
    EXPECT_EQ(choice_popup_hit(90, 120, popup, 2), std::nullopt);
}

TEST(PaletteSlider, UiScalePresetsAndMapping) {
    // Scales outside the presets go to the nearest end. The halfway point between 100 and 125 is
    // 1.125, so 1.12 and 1.13 part ways.
    const std::pair<float, std::uint32_t> presets[] = {{1.0f, 100}, {0.75f, 75}, {0.5f, 75}, {1.12f, 100},
                                                       {2.0f, 200}, {3.0f, 200}, {1.13f, 125}};
    for (const auto& [scale, preset] : presets) EXPECT_EQ(nearest_ui_scale_preset(scale), preset) << scale;
    EXPECT_FLOAT_EQ(ui_scale_from_slider(100, 400, 100), 0.5f);
    EXPECT_FLOAT_EQ(ui_scale_from_slider(100, 400, 500), 3.0f);
    EXPECT_FLOAT_EQ(ui_scale_from_slider(100, 400, 40), 0.5f);
    // Halfway along the track: 0.5 + 0.5 × (3.0 − 0.5) = 1.75. The pointer at 40 above lies left
    // of the track and is held at its start.
    EXPECT_FLOAT_EQ(ui_scale_from_slider(100, 400, 300), 1.75f);
}

TEST_F(PaletteTest, ThemeEditorLayoutScrollbarsOnSmallPanels) {
    p.theme_editor.emplace();
    ThemeEditorLayout l = theme_editor_layout(p, Rect{0, 0, 700, 600});
    EXPECT_FALSE(l.hbar);
    EXPECT_FALSE(l.vbar);
    l = theme_editor_layout(p, Rect{0, 0, 430, 600});
    EXPECT_TRUE(l.hbar) << "narrower than 436: the content is 420 wide";
    // The view is 16 px narrower than the panel, 430 − 16 = 414, and the range is what the content
    // exceeds it by.
    EXPECT_NEAR(l.range_x, 420 - 414, 0.01f);
    l = theme_editor_layout(p, Rect{0, 0, 700, 420});
    EXPECT_TRUE(l.vbar) << "shorter than 424: the content is 320 tall";
    // Here 104 px of the height is not view: 420 − 104 = 316, so 4 px remain to scroll.
    EXPECT_NEAR(l.range_y, 320 - 316, 0.01f);
    // A panel away from the origin shows that the parts move with it.
    l = theme_editor_layout(p, Rect{10, 20, 700, 600});
    EXPECT_EQ(l.back.x, 10 + 8 + 14);
    EXPECT_EQ(l.back.y, 20 + 60);
    EXPECT_EQ(l.square.x, 18 + l.list_w + 14);
    EXPECT_EQ(l.hue.x, l.square.x + l.square.w + 8);
    EXPECT_EQ(l.reset.y, l.square.y + l.square.w + 134);
}

TEST_F(PaletteTest, IconSizeSliderTrack) {
    // The icon size row exists only with this value, and the rows are chosen in make, so the
    // setting comes first and the palette is rebuilt after it.
    settings::NEW_TAB_VIEW = 2;
    H = 1000;
    p = Palette::make(shaper);
    p.open(shaper);
    const Rect r = palette_panel_rect(p, W, H);
    const IconSizeSlider s = icon_size_slider_rect(p, W, H);
    EXPECT_EQ(s.track_x, r.x + 142);
    EXPECT_NEAR(s.track_w, r.w - 278, 0.01f);
    // The row has index 11, so eleven 40 px rows lie between it and the top of the list.
    EXPECT_EQ(s.row_top, r.y + 60 + 11 * 40);
    // The track's right end is the largest size, 14, and a pointer left of the track is held at 0.
    EXPECT_EQ(icon_size_from_slider(p, s.track_x + s.track_w, W, H), 14);
    EXPECT_EQ(icon_size_from_slider(p, s.track_x - 50, W, H), 0);
}

}  // namespace
}  // namespace folvin::palette
