// Sidebar geometry and hit testing: spans during collapse, scroll clamp, popup rectangles, every hit
// code at its place, in the order the tests apply.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "sidebar/sidebar_geometry.h"
#include "sidebar/sidebar_edit.h"
#include "sidebar/sidebar_hit.h"
#include "sidebar/sidebar_support.h"

namespace folvin::sidebar::test {
namespace {

constexpr float kH = 500;  // window height: B = 488

// Layouts: "(Current Layout)"; Recents empty; Bookmarks 2; Tags Work > Client > Draft, Home;
// Storage 3 rows of 48; Places one row.
class SidebarGeometry : public SidebarTagged {
protected:
    void SetUp() override {
        SidebarTagged::SetUp();
        SidebarItem place;
        place.path = "/home/u";
        place.label = shaper("Home");
        places() = {place};
    }
    SidebarHit at(float x, float y) const { return sidebar_hit_test(sb, x, y, kH); }
};

TEST_F(SidebarGeometry, SpansContentHeightAndScrollClamp) {
    EXPECT_EQ(band_height(), 30.0f);
    EXPECT_EQ(sidebar_search_top(), 40.0f);
    EXPECT_EQ(sidebar_list_top(), 76.0f);
    const auto spans = sidebar_section_spans(sb, 0);
    // Bookmarks and Tags have four rows here: recompute from the rows.
    EXPECT_EQ(sb.sections[2].items.size(), 2u);
    EXPECT_EQ(spans[0], (SectionSpan{76, 100, 32}));
    EXPECT_EQ(spans[1], (SectionSpan{138, 162, 0}));
    EXPECT_EQ(spans[2], (SectionSpan{168, 192, 64}));
    EXPECT_EQ(spans[3], (SectionSpan{262, 286, 128}));
    EXPECT_EQ(spans[4], (SectionSpan{420, 444, 144}));
    EXPECT_EQ(spans[5], (SectionSpan{594, 618, 32}));
    EXPECT_EQ(sidebar_content_height(sb), 656.0f);
    sb.scroll = 1000;
    EXPECT_EQ(clamped_sidebar_scroll(sb, kH), 656.0f - 488.0f);
    sb.scroll = -4;
    EXPECT_EQ(clamped_sidebar_scroll(sb, kH), 0.0f);
    // Shifted by the scroll.
    EXPECT_EQ(sidebar_section_spans(sb, 10)[0].header_top, 66.0f);
}

TEST_F(SidebarGeometry, CollapsingShrinksTheRowsByTheEasedOpenValue) {
    toggle_section_collapsed(sb, 3);
    EXPECT_EQ(section_rows_height(sb, 3), 128.0f);  // not moved yet
    step_sidebar_animation(sb, 0.03f);
    const float eased = sb.sections[3].open;
    EXPECT_GT(eased, 0.0f);
    EXPECT_LT(eased, 1.0f);
    EXPECT_FLOAT_EQ(section_rows_height(sb, 3), smoothstep(eased) * 128.0f);
    // Later sections follow the shrinking span, the header stays.
    const auto spans = sidebar_section_spans(sb, 0);
    EXPECT_EQ(spans[3].header_top, 262.0f);
    EXPECT_FLOAT_EQ(spans[4].header_top, 262.0f + 24 + spans[3].rows_height + 6);
    for (int i = 0; i < 200; ++i) step_sidebar_animation(sb, 0.033f);
    EXPECT_EQ(sb.sections[3].open, 0.0f);
    EXPECT_EQ(section_rows_height(sb, 3), 0.0f);
    // With animations off it lands at once.
    settings::ANIMATIONS = false;
    toggle_section_collapsed(sb, 3);
    step_sidebar_animation(sb, 0.016f);
    EXPECT_EQ(sb.sections[3].open, 1.0f);
}

// The sidebar shows and hides linearly over 0.22 s (seven frames of at most 33 ms), a section folds
// over 0.18 s (six frames).
TEST_F(SidebarGeometry, ShowingAndFoldingTakeTheirDurationsLinearly) {
    settings::ANIMATIONS = true;
    struct Case {
        const char* what;
        std::function<float&()> value;
        std::function<void()> start;
        float first_step;
        int frames;
    } cases[] = {
        {"show", [&]() -> float& { return sb.open; }, [&] { sb.open = 0, sb.expanded = true; }, 0.033f / 0.22f, 7},
        {"hide", [&]() -> float& { return sb.open; }, [&] { sb.open = 1, sb.expanded = false; }, 0.033f / 0.22f, 7},
        {"fold", [&]() -> float& { return sb.sections[3].open; }, [&] { toggle_section_collapsed(sb, 3); },
         0.033f / 0.18f, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.start();
        const float from = c.value();
        EXPECT_TRUE(step_sidebar_animation(sb, 0.033f));
        EXPECT_NEAR(std::fabs(c.value() - from), c.first_step, 1e-5f);
        // The frame that arrives reports rest.
        int frames = 2;
        while (step_sidebar_animation(sb, 0.033f) && frames < 100) ++frames;
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(c.value(), from == 0.0f ? 1.0f : 0.0f);
    }
}

// In a narrow window the sidebar gives way, down to 140, so that the panes keep 300 px or, when more,
// what their tab strips need.
TEST_F(SidebarGeometry, TheSidebarGivesWayToWhatThePanesNeed) {
    struct Case {
        float wanted, window, panes, width;
    };
    for (const Case c : {Case{220, 900, 0, 220}, Case{220, 480, 0, 162}, Case{220, 480, 248, 162},
                         Case{220, 560, 375, 167}, Case{220, 900, 375, 220}, Case{220, 480, 375, 140},
                         Case{160, 700, 375, 160}}) {
        EXPECT_FLOAT_EQ(fitted_sidebar_width(c.wanted, c.window, c.panes), c.width)
            << c.wanted << " " << c.window << " " << c.panes;
    }
}

TEST_F(SidebarGeometry, PopupRectangles) {
    struct Case {
        float width, a, h, window_h;
        std::size_t rows;
        SbRect want;
    };
    const Case cases[] = {
        {220, 100, 32, 500, 4, {22, 130, 168, 114}},   // below the row, overlapping its last 2 px
        {140, 100, 32, 500, 4, {22, 130, 124, 114}},   // smallest sidebar: 124 wide
        {184, 100, 32, 500, 2, {22, 130, 168, 62}},    // from 184 on: 168 wide
        {100, 100, 32, 500, 2, {22, 130, 84, 62}},
        {90, 100, 32, 500, 2, {22, 130, 80, 62}},      // never narrower than 80
        {220, 400, 32, 500, 4, {22, 288, 168, 114}},   // would pass the panel bottom: above
        {220, 50, 32, 100, 4, {22, 10, 168, 114}},     // above, but never above 10
        {220, 346, 32, 500, 4, {22, 376, 168, 114}},   // bottom at 490 = 4 px above the panel's: below
        {220, 347, 32, 500, 4, {22, 235, 168, 114}},   // one more pixel: above
    };
    for (const Case& c : cases) {
        EXPECT_EQ(popup_rect(c.width, c.rows, c.a, c.h, c.window_h), c.want) << c.width << " " << c.a;
    }
    // A row popup anchors on its row; the header popup on the header.
    open_tag_menu(sb, 1, shaper);
    EXPECT_EQ(tag_popup_rect(sb, kH), (SbRect{22, 6 + 286 + 32 + 32 - 2, 168, 114}));
    open_layout_header_menu(sb, shaper);
    EXPECT_FALSE(sb.tag_popup.has_value());
    EXPECT_EQ(layout_popup_rect(sb, kH), (SbRect{22, 6 + 76 + 24 - 2, 168, 62}));
}

TEST_F(SidebarGeometry, EveryHitCode) {
    struct Case {
        float x, y;
        std::int8_t code;
        std::size_t section = 0, row = 0;
    };
    const Case cases[] = {
        {60, 20, HIT_TOGGLE},
        {300, 100, HIT_NONE},
        {226, 100, HIT_RESIZE},
        {100, 50, HIT_SEARCH_BOX},
        {100, 78, HIT_EMPTY},
        {100, 92, HIT_HEADER, 0},
        {210, 92, HIT_ADD, 0},
        {100, 116, HIT_ROW, 0, 0},
        {205, 116, HIT_MENU, 0, 0},
        {100, 150, HIT_HEADER, 1},
        {100, 170, HIT_EMPTY},  // the empty Recents rows
        {210, 184, HIT_HEADER, 2},  // no add button on Bookmarks
        {100, 208, HIT_ROW, 2, 0},
        {210, 240, HIT_REMOVE, 2, 1},
        {20, 302, HIT_EXPAND, 3, 0},
        {40, 302, HIT_DOT, 3, 0},
        {100, 302, HIT_ROW, 3, 0},
        {210, 302, HIT_MENU, 3, 0},
        {33, 334, HIT_EXPAND, 3, 1},  // depth 1: arrow at 26..44
        {20, 334, HIT_ROW, 3, 1},
        {40, 366, HIT_ROW, 3, 2},  // depth 2 without children: no arrow
        {100, 466, HIT_ROW, 4, 0},
        {100, 494, HIT_ROW, 4, 0},  // the panel's bottom edge
    };
    for (const Case& c : cases) {
        const SidebarHit h = at(c.x, c.y);
        EXPECT_EQ(h.code, c.code) << c.x << "," << c.y;
        if (h.code == c.code && c.code != HIT_NONE && c.code != HIT_TOGGLE && c.code != HIT_RESIZE &&
            c.code != HIT_SEARCH_BOX && c.code != HIT_EMPTY) {
            EXPECT_EQ(h.section, c.section) << c.x << "," << c.y;
            EXPECT_EQ(h.row, c.row) << c.x << "," << c.y;
        }
    }
}

TEST_F(SidebarGeometry, DepthTwoRowWithoutChildrenHasNoArrow) {
    // Draft (depth 2, no children): the arrow span 38..56 is a plain row hit, the dot 58..78.
    EXPECT_EQ(at(45, 366).code, HIT_ROW);
    EXPECT_EQ(at(60, 366).code, HIT_DOT);
}

TEST_F(SidebarGeometry, ScrolledToTheEndTheLastSectionAnswers) {
    sb.scroll = 1000;
    const float s = clamped_sidebar_scroll(sb, kH);
    EXPECT_EQ(at(100, 6 + 594 - s + 5).code, HIT_HEADER);
    EXPECT_EQ(at(100, 6 + 618 - s + 10).code, HIT_ROW);
    EXPECT_EQ(at(100, 6 + 618 - s + 10).section, 5u);
}

TEST_F(SidebarGeometry, HiddenSidebarAnswersOnlyAtItsToggle) {
    sb.expanded = false;
    sb.open = 0;
    EXPECT_EQ(at(60, 20).code, HIT_TOGGLE);
    EXPECT_EQ(at(100, 116).code, HIT_NONE);
    // Fully open but not expanded (closing): no resize edge.
    sb.open = 1;
    EXPECT_NE(at(226, 100).code, HIT_RESIZE);
    sb.expanded = true;
    sb.open = 0.99f;
    EXPECT_NE(at(226 * 1.0f - 0.1f, 100).code, HIT_RESIZE);
}

TEST_F(SidebarGeometry, OpenPopupTakesEveryPointOfThePanel) {
    open_tag_menu(sb, 0, shaper);
    const SbRect r = *tag_popup_rect(sb, kH);
    EXPECT_EQ(at(r.x + 10, r.y + 2).code, HIT_POPUP_OUTSIDE);  // within the top 5 px
    SidebarHit h = at(r.x + 10, r.y + 5 + 26 * 2 + 3);
    EXPECT_EQ(h.code, HIT_POPUP_ROW);
    EXPECT_EQ(h.row, 2u);
    EXPECT_EQ(at(100, 116).code, HIT_POPUP_OUTSIDE);  // a Layouts row
    EXPECT_EQ(at(100, 50).code, HIT_POPUP_OUTSIDE);   // even the search box
    EXPECT_EQ(at(60, 20).code, HIT_TOGGLE);
}

TEST_F(SidebarGeometry, ColourEditorHits) {
    open_tag_color_editor(sb, 0, shaper);
    ASSERT_TRUE(sb.colour_editor.has_value());
    // The editor lies below Work: Tags rows top 286, the editor from dy 32 to 172.
    const float top = 6 + 286 + 32;
    SidebarHit h = at(67, top + 10);
    EXPECT_EQ(h.code, HIT_SWATCH);
    EXPECT_EQ(h.payload, 2);
    EXPECT_EQ(at(39, top + 10).code, HIT_EDITOR);   // in the gap between swatches
    EXPECT_EQ(at(22 + 9 * 20 + 1, top + 10).code, HIT_EDITOR);  // right of the ninth
    EXPECT_EQ(at(50, top + 50).code, HIT_SV_SQUARE);
    EXPECT_EQ(at(190, top + 50).code, HIT_SV_SQUARE);  // q = 168: the square ends at x 190
    EXPECT_EQ(at(200, top + 50).code, HIT_HUE_BAR);
    EXPECT_EQ(at(193, top + 50).code, HIT_EDITOR);
    EXPECT_EQ(at(60, top + 120).code, HIT_HEX_FIELD);
    EXPECT_EQ(at(120, top + 120).code, HIT_EDITOR);
    EXPECT_EQ(at(100, top + 135).code, HIT_EDITOR);
    // Rows after the editor move down by 140; no menu button while it is open.
    h = at(100, top + 140 + 10);
    EXPECT_EQ(h.code, HIT_ROW);
    EXPECT_EQ(h.row, 1u);
    EXPECT_EQ(at(210, 302).code, HIT_ROW);
    EXPECT_EQ(section_rows_height(sb, 3), 128.0f + 140.0f);
}

TEST_F(SidebarGeometry, ResultsModeHits) {
    sb.search.field.insert("ab", shaper);
    for (int i = 0; i < 3; ++i) {
        files::SearchHit hit;
        hit.path = "/r/" + std::to_string(i);
        hit.name = std::to_string(i);
        sb.search.hits.push_back(hit);
    }
    SidebarHit h = at(100, 6 + 76 + 32 + 5);
    EXPECT_EQ(h.code, HIT_RESULT);
    EXPECT_EQ(h.row, 1u);
    EXPECT_EQ(at(100, 6 + 76 + 32 * 3 + 5).code, HIT_EMPTY);
    EXPECT_EQ(at(100, 92).code, HIT_RESULT);  // no headers in results mode
    // A query of spaces is blank: the sections answer.
    sb.search.field.clear(shaper);
    sb.search.field.insert("   ", shaper);
    EXPECT_FALSE(search_query_present(sb));
    EXPECT_EQ(at(100, 92).code, HIT_HEADER);
}

TEST_F(SidebarGeometry, HoverChangesOnlyWhenTheHitDoes) {
    EXPECT_TRUE(set_sidebar_hover(sb, at(100, 116)));
    EXPECT_FALSE(set_sidebar_hover(sb, at(101, 117)));
    EXPECT_TRUE(set_sidebar_hover(sb, at(205, 116)));
}

}  // namespace
}  // namespace folvin::sidebar::test
