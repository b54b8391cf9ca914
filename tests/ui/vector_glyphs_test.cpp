/*
 * Checks small icon drawing by its output: a case makes a FrameLayer, calls a draw function and
 * reads back the rectangles or glyphs the call appended. List order therefore matters, since
 * expectations index into it, and a layer that isn't cleared keeps growing across calls. Pure
 * helpers for zoom classes, popup rows and names are checked from tables. The name test also
 * writes the global language setting and puts it back at the end.
 */
#include "ui/vector_glyphs.h"

#include <gtest/gtest.h>

#include "fake_labels.h"
#include "settings/settings_values.h"
#include "ui/draw_primitives.h"

namespace folvin::ui {
namespace {

// Packed colours hold red in the lowest byte and alpha in the highest. White and red differ in
// green, so color[1] tells which of the two a rectangle received.
constexpr PackedColor kWhite = 0xffffffffu;
constexpr PackedColor kRed = 0xff0000ffu;

TEST(Smoothstep, Table) {
    // At 0.25 the cubic 3t² − 2t³ gives 0.1875 − 0.03125 = 0.15625. The inputs −1 and 2 show that
    // t is clamped to 0..1 first.
    const std::pair<float, float> cases[] = {{-1, 0}, {0, 0}, {0.25f, 0.15625f}, {0.5f, 0.5f}, {1, 1}, {2, 1}};
    for (auto [t, want] : cases) EXPECT_FLOAT_EQ(smoothstep(t), want) << t;
}

TEST(IconSizeClass, GroupsZoomLevels) {
    // Level 0 stands alone, 1 to 5 give class 1, 6 to 10 class 2 and 11 to 14 class 3.
    const uint8_t want[15] = {0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3};
    for (uint32_t z = 0; z < 15; ++z) EXPECT_EQ(icon_size_class(z), want[z]) << z;
}

TEST(ViewChoices, PopupRowsAndOrdinals) {
    EXPECT_EQ(view_popup_choice(0), (ViewChoice{ViewMode::icon_grid, 3}));
    EXPECT_EQ(view_popup_choice(3), (ViewChoice{ViewMode::icon_grid, 0}));
    EXPECT_EQ(view_popup_choice(4), (ViewChoice{ViewMode::details, kNoIconClass}));
    EXPECT_EQ(view_popup_choice(5), (ViewChoice{ViewMode::column_view, kNoIconClass}));
    // Gallery is the fallback: row 6 is its real row, and larger rows land there too instead of
    // failing.
    for (uint64_t row : {6ull, 7ull, 100ull}) EXPECT_EQ(view_popup_choice(row).mode, ViewMode::gallery);
    // Ordinals count from the bottom of the popup, so row 0 has ordinal 6 and row 6 has 0. The
    // class matters for icon grids; details yields 2 even when class 3 is passed.
    EXPECT_EQ(view_choice_ordinal(ViewMode::icon_grid, 3), 6);
    EXPECT_EQ(view_choice_ordinal(ViewMode::details, 3), 2);
    EXPECT_EQ(view_choice_ordinal(ViewMode::column_view, kNoIconClass), 1);
    EXPECT_EQ(view_choice_ordinal(ViewMode::gallery, 0), 0);
}

TEST(ViewChoices, NamesOfTheSevenRowsInBothLanguages) {
    struct Row {
        const char* zh;
        const char* en;
    };
    // The popup's rows top to bottom.
    const Row rows[] = {{"超大图标", "Extra Large Icons"}, {"大图标", "Large Icons"}, {"中图标", "Medium Icons"},
                        {"小图标", "Small Icons"},         {"详细列表", "Details"},   {"分栏", "Columns"},
                        {"画廊", "Gallery"}};
    // The language is process-wide, so it is saved here for the restore at the end. The checks in
    // between are EXPECTs, which let the test run on to that restore after a mismatch.
    const auto saved = settings::LANGUAGE.load();
    for (uint64_t i = 0; i < std::size(rows); ++i) {
        const ViewChoice c = view_popup_choice(i);
        // The name is looked up on each call, so switching the setting between two calls with the
        // same choice is enough to change the text.
        settings::LANGUAGE = 0;
        EXPECT_EQ(view_choice_text(c.mode, c.icon_class), rows[i].zh) << i;
        settings::LANGUAGE = 1;
        EXPECT_EQ(view_choice_text(c.mode, c.icon_class), rows[i].en) << i;
    }
    // An icon grid without a class shares the large icons' glyph and name.
    EXPECT_EQ(view_choice_text(ViewMode::icon_grid, kNoIconClass), "Large Icons");
    settings::LANGUAGE = saved;
}

TEST(ViewGlyph, IconGridClasses) {
    struct Case {
        uint8_t cls;
        std::size_t count;
        float side;  // the grid's overall side
        float square;
    };
    // Counts are full square grids. Class 0 has 4 × 4 squares of 2, leaving (11.45 − 8) / 3 = 1.15
    // per gap; class 1 has 3 × 3 of 2.9 with gaps of 1.35; class 2 has 2 × 2 of 5 with a gap of 2.
    const Case cases[] = {{3, 1, 11, 11}, {0, 16, 11.45f, 2}, {1, 9, 11.4f, 2.9f}, {2, 4, 12, 5}, {kNoIconClass, 4, 12, 5}};
    for (const Case& c : cases) {
        FrameLayer l = FrameLayer::make({0, 0, 100, 100});
        draw_view_glyph(l, ViewMode::icon_grid, c.cls, 50, 40, kRed);
        // Must stop the test on a mismatch, because front() and back() are undefined on an empty
        // list.
        ASSERT_EQ(l.rects.size(), c.count) << int(c.cls);
        const RectItem& first = l.rects.front();
        const RectItem& last = l.rects.back();
        // The centre is passed in, so the first square starts half a side up and left: for class
        // 3, 50 − 5.5 = 44.5.
        EXPECT_FLOAT_EQ(first.x, 50 - c.side / 2) << int(c.cls);
        EXPECT_FLOAT_EQ(first.y, 40 - c.side / 2) << int(c.cls);
        EXPECT_NEAR(last.x + last.w - first.x, c.side, 1e-4) << int(c.cls);
        EXPECT_FLOAT_EQ(first.w, c.square);
        EXPECT_EQ(first.snap, 1);
        EXPECT_FLOAT_EQ(first.color[0], 1.0f);
        EXPECT_FLOAT_EQ(first.color[1], 0.0f);
    }
}

TEST(ViewGlyph, DetailsColumnsGallery) {
    FrameLayer l = FrameLayer::make({0, 0, 100, 100});
    draw_view_glyph(l, ViewMode::details, kNoIconClass, 10, 10, kWhite);
    ASSERT_EQ(l.rects.size(), 3u);
    EXPECT_FLOAT_EQ(l.rects[2].y, 10 - 5.5f + 9);
    EXPECT_FLOAT_EQ(l.rects[2].w, 12);
    // The layer is reused, so the column rectangles take indices 3 to 5 and the gallery's 6 to 9.
    draw_view_glyph(l, ViewMode::column_view, kNoIconClass, 10, 10, kWhite);
    ASSERT_EQ(l.rects.size(), 6u);
    EXPECT_FLOAT_EQ(l.rects[4].x, 10 - 5.5f + 4.5f);
    EXPECT_FLOAT_EQ(l.rects[4].h, 12);
    draw_view_glyph(l, ViewMode::gallery, kNoIconClass, 10, 10, kWhite);
    ASSERT_EQ(l.rects.size(), 10u);
    EXPECT_FLOAT_EQ(l.rects[6].radius, 1.4f);
    EXPECT_FLOAT_EQ(l.rects[9].x, 10 - 5.75f + 9);
}

TEST(OffSlash, DotCountFollowsScale) {
    // These counts fit 48 × scale + 1 held between 25 and 80: scale 1.5 gives 73, 0.25 would give
    // 13 and is raised to 25, and 2 would give 97 and is cut to 80.
    const std::pair<float, uint32_t> cases[] = {{0.25f, 25}, {0.5f, 25}, {1.0f, 49}, {1.5f, 73}, {2.0f, 80}, {3.0f, 80}};
    for (auto [s, n] : cases) EXPECT_EQ(off_slash_dot_count(s), n) << s;
    FrameLayer l = FrameLayer::make({0, 0, 100, 100});
    draw_off_slash(l, 20, 20, kRed, kWhite, 1.0f);
    // Two passes of 49 dots: halos at 0 to 48, then strokes at 49 to 97. The slash climbs from
    // lower left to upper right, and 2.2 is the halo radius taken off each centre.
    ASSERT_EQ(l.rects.size(), 98u);
    EXPECT_FLOAT_EQ(l.rects[0].x, 20 - 8.5f - 2.2f);
    EXPECT_FLOAT_EQ(l.rects[0].y, 20 + 8.5f - 2.2f);
    EXPECT_FLOAT_EQ(l.rects[48].x, 20 + 8.5f - 2.2f);  // last halo at the other end
    EXPECT_FLOAT_EQ(l.rects[49].w, 2.4f);              // strokes follow all halos
    EXPECT_FLOAT_EQ(l.rects[49].color[1], 0.0f);
    EXPECT_FLOAT_EQ(l.rects[0].color[1], 1.0f);
}

TEST(CaptionGlyphs, RestoreExactlyWhileMaximized) {
    FrameLayer a = FrameLayer::make({0, 0, 100, 100});
    draw_maximize_or_restore_glyph(a, 50, 20, kWhite, false);
    ASSERT_EQ(a.rects.size(), 4u);
    EXPECT_FLOAT_EQ(a.rects[0].x, 45);
    EXPECT_FLOAT_EQ(a.rects[0].w, 10);
    FrameLayer b = FrameLayer::make({0, 0, 100, 100});
    draw_maximize_or_restore_glyph(b, 50, 20, kWhite, true);
    ASSERT_EQ(b.rects.size(), 6u);
    EXPECT_FLOAT_EQ(b.rects[0].w, 8);
    EXPECT_FLOAT_EQ(b.rects[0].y, 17);
    EXPECT_FLOAT_EQ(b.rects[5].x, 54);
    FrameLayer c = FrameLayer::make({0, 0, 100, 100});
    // A y of 20.5 separates the rounding modes, as rounding halves to even would give 20.
    draw_minimize_glyph(c, 50, 20.5f, kWhite);
    ASSERT_EQ(c.rects.size(), 1u);
    EXPECT_FLOAT_EQ(c.rects[0].y, 21);  // rounded, halves away from zero
}

TEST(SidebarToggleGlyph, FillFollowsOpenValue) {
    FrameLayer closed = FrameLayer::make({0, 0, 100, 100});
    // At open value 0 the fill is left out entirely rather than added with zero width.
    draw_sidebar_toggle_glyph(closed, 46, 6, 40, 30, 0.0f, kWhite);
    EXPECT_EQ(closed.rects.size(), 5u);  // outline and divider, no fill
    FrameLayer open = FrameLayer::make({0, 0, 100, 100});
    draw_sidebar_toggle_glyph(open, 46, 6, 40, 30, 1.0f, kWhite);
    ASSERT_EQ(open.rects.size(), 6u);
    // The fill comes last and, fully open, is 4 wide, which fits between the 1 px outline at 59
    // and the divider at 64.
    EXPECT_FLOAT_EQ(open.rects[5].w, 4);
    EXPECT_FLOAT_EQ(open.rects[5].h, 10);
    EXPECT_FLOAT_EQ(open.rects[0].x, 59);  // x0 = round(58.5)
    EXPECT_FLOAT_EQ(open.rects[4].x, 64);  // the divider at x0 + 5
}

TEST(ViewChoiceDraw, GlyphAndLabelByMode) {
    const auto details = test::fake_label("Details");
    const auto icons = test::fake_label("Large Icons");
    const auto gallery = test::fake_label("Gallery");
    const auto columns = test::fake_label("Columns");
    const auto ellipsis = test::fake_label("~");
    // Holds addresses only, so the five labels must outlive it.
    const ViewChoiceLabels labels{&details, &icons, &gallery, &columns, &ellipsis};
    struct Case {
        ViewMode mode;
        uint8_t cls;
        std::size_t rects, glyphs;
    };
    // Glyph counts equal the label lengths, with the space in "Large Icons" counted, so they show
    // that the mode picked its own label uncut.
    const Case cases[] = {{ViewMode::details, kNoIconClass, 3, 7},
                          {ViewMode::icon_grid, 2, 4, 11},
                          {ViewMode::gallery, kNoIconClass, 4, 7},
                          {ViewMode::column_view, kNoIconClass, 3, 7}};
    for (const Case& c : cases) {
        FrameLayer l = FrameLayer::make({0, 0, 300, 100});
        // The two colours differ in their low byte: text takes entry 1 and the icon entry 2. Text
        // starts 22 right of the given x, and opacity 0.5 gives alpha 127.5, rounded to 128.
        draw_view_choice(l, c.mode, c.cls, 20, 40, 200, 0xff000001u, 0xff000002u, labels, 0.5f, 14);
        EXPECT_EQ(l.rects.size(), c.rects);
        ASSERT_EQ(l.glyphs.size(), c.glyphs);
        EXPECT_FLOAT_EQ(l.glyphs[0].x, 42);
        EXPECT_FLOAT_EQ(l.glyphs[0].y, 45);
        EXPECT_EQ(test::entry_of(l.glyphs[0].color), 1);
        EXPECT_EQ(test::entry_of(l.rects[0].color), 2);
        EXPECT_NEAR(l.rects[0].color[3], 128.0f / 255.0f, 1e-6);
    }
    // Clipped to the maximum width with the ellipsis.
    FrameLayer l = FrameLayer::make({0, 0, 300, 100});
    draw_view_choice(l, ViewMode::icon_grid, 2, 20, 40, 40, 0xff000001u, 0xff000002u, labels, 1, 14);
    EXPECT_EQ(l.glyphs.size(), 5u);  // four glyphs and the ellipsis
}

TEST(OtherGlyphs, Geometry) {
    FrameLayer l = FrameLayer::make({0, 0, 100, 100});
    draw_window_menu_glyph(l, 6, 6, 40, 30, kWhite);
    ASSERT_EQ(l.rects.size(), 3u);
    EXPECT_FLOAT_EQ(l.rects[0].x, 18);
    EXPECT_FLOAT_EQ(l.rects[0].y, 15);
    EXPECT_FLOAT_EQ(l.rects[2].y, 25);
    // Emptying the list makes the indices of the next glyph start at 0 again.
    l.rects.clear();
    draw_grouping_glyph(l, 1, 10, 10, kWhite);
    ASSERT_EQ(l.rects.size(), 2u);
    EXPECT_FLOAT_EQ(l.rects[0].w, 12);
    EXPECT_FLOAT_EQ(l.rects[1].w, 7);
    l.rects.clear();
    draw_grouping_glyph(l, 0, 10, 10, kWhite);
    EXPECT_EQ(l.rects.size(), 3u);
    l.rects.clear();
    draw_detail_panel_glyph(l, 0, 0, kWhite, 0.0f);
    ASSERT_EQ(l.rects.size(), 4u);
    EXPECT_NEAR(l.rects[0].color[3], 140.0f / 255.0f, 1e-6);  // 0.55 × 255 = 140.25 → 140
    // Drawn on top of the previous four without a clear, so this call alone adds seven.
    draw_detail_panel_glyph(l, 0, 0, kWhite, 1.0f);
    EXPECT_EQ(l.rects.size(), 4u + 7u);
    l.rects.clear();
    draw_side_marker(l, 3, 0, 0, 22, kWhite);
    ASSERT_EQ(l.rects.size(), 1u);
    EXPECT_FLOAT_EQ(l.rects[0].x, 14);
    EXPECT_FLOAT_EQ(l.rects[0].h, 14);
    l.rects.clear();
    draw_file_glyph(l, 10, 10, kWhite, kRed);
    ASSERT_EQ(l.rects.size(), 4u);
    EXPECT_FLOAT_EQ(l.rects[3].color[1], 0.0f);  // lines in the button colour
    l.rects.clear();
    draw_folder_glyph(l, 10, 10, kWhite);
    ASSERT_EQ(l.rects.size(), 2u);
    EXPECT_FLOAT_EQ(l.rects[1].w, 13);
}

}  // namespace
}  // namespace folvin::ui
