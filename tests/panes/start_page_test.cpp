// The start page: where its rows sit in a pane (alone, or as one tab among others), which row a point
// falls on, and what is drawn for each row, the hovered one included.
#include <gtest/gtest.h>

#include <cmath>

#include "panes/pane_tree.h"
#include "panes/start_page.h"
#include "settings/keymap.h"
#include "settings/settings_values.h"
#include "ui/draw_primitives.h"
#include "ui/fake_labels.h"

namespace folvin::panes {
namespace {

struct StartPage : ::testing::Test {
    test::FakeShaper fake;
    ui::TextShaper text = fake.table();
    float saved_font = 0, saved_spacing = 0;

    void SetUp() override {
        saved_font = settings::FONT_SIZE.load();
        saved_spacing = settings::SPACING.load();
        settings::FONT_SIZE = 12.0f;  // rows 20 px tall
        settings::SPACING = 1.0f;
    }
    void TearDown() override {
        settings::FONT_SIZE = saved_font;
        settings::SPACING = saved_spacing;
    }

    PaneLeaf welcome_leaf() {
        PaneLeaf l = PaneLeaf::make(5, Tab::make(text, files::welcome_location(), {}), 600);
        l.tab_strip_height = ui::tab_strip_height();
        l.bottom_bar_reveal = 0;
        return l;
    }

    // A pane that holds only the start page, its rect and metrics.
    PaneLeaf leaf = welcome_leaf();
    LeafRect r{5, 0, 0, 600, 500};
    ui::PaneMetrics m = ui::PaneMetrics::make(leaf.tab_strip_height);
    StartPageLayout layout() {
        const auto l = leaf_start_page_layout(leaf, r, m);
        EXPECT_TRUE(l);
        return l.value_or(StartPageLayout{});
    }
};

struct LayoutCase {
    const char* what;
    float y, h, top_offset, bottom_inset;
    std::size_t rows;
    bool some;
    float area_top, area_height, block_top;
};

TEST_F(StartPage, LayoutPlacesTheBlockAtFortyFivePercentOfTheFreeHeight) {
    const LayoutCase cases[] = {
        // 600 px of area, three rows of pitch 31: (600 − 93) × 0.45 = 228.15 below the area's top.
        {"three rows in 600 px", 10, 700, 60, 40, 3, true, 70, 600, 70 + 228.15f},
        {"one row", 0, 300, 0, 0, 1, true, 0, 300, (300 - 31) * 0.45f},
        // 50 px cannot hold three rows of 31: the block starts at the area's top.
        {"short area starts at the top", 0, 110, 30, 30, 3, true, 30, 50, 30},
        {"no rows", 0, 700, 60, 40, 0, false, 0, 0, 0},
        {"no height", 0, 100, 60, 40, 3, false, 0, 0, 0},
        {"bands taller than the leaf", 0, 80, 60, 40, 3, false, 0, 0, 0},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto l = start_page_layout(100, c.y, 400, c.h, c.top_offset, c.bottom_inset, c.rows);
        ASSERT_EQ(l.has_value(), c.some);
        if (!l) continue;
        EXPECT_FLOAT_EQ(l->area_top, c.area_top);
        EXPECT_FLOAT_EQ(l->area_height, c.area_height);
        EXPECT_NEAR(l->top, c.block_top, 1e-3);
        EXPECT_FLOAT_EQ(l->pitch, 31);
        EXPECT_FLOAT_EQ(l->row_height, 20);
        EXPECT_FLOAT_EQ(l->centre_x, 300);
    }
}

TEST_F(StartPage, ALoneStartPageStartsUnderItsStripAndATabAmongOthersUnderItsBars) {
    r = LeafRect{5, 40, 10, 600, 500};
    const StartPageLayout lone = layout();
    EXPECT_FLOAT_EQ(lone.area_top, 10 + m.strip_height);
    EXPECT_FLOAT_EQ(lone.area_height, 500 - m.strip_height);
    EXPECT_FLOAT_EQ(lone.centre_x, 340);

    // Beside a folder tab, with the bottom bar shown: between the navigation bar (and the header's
    // row) and the bar.
    leaf.tabs.push_back(Tab::make(text, "/data", {}));
    leaf.bottom_bar_reveal = 1;
    const StartPageLayout among = layout();
    const float top = rows_top_offset(leaf.active_tab().view_mode, m);
    EXPECT_FLOAT_EQ(among.area_top, 10 + top);
    EXPECT_FLOAT_EQ(among.area_height, 500 - top - ui::bar_height());

    // The folder tab active: no start page there.
    leaf.active = 1;
    EXPECT_FALSE(leaf_start_page_layout(leaf, r, m));
    EXPECT_EQ(leaf_start_page_row(leaf, r, m, 340, among.top + 5), std::nullopt);
}

TEST_F(StartPage, EachRowIsHitOverItsNameAndItsChip) {
    const StartPageLayout l = layout();
    const StartPageRows& rows = *leaf.active_tab().start_page;
    ASSERT_GE(rows.rows.size(), 1u);
    for (std::size_t i = 0; i < rows.rows.size(); ++i) {
        SCOPED_TRACE(i);
        const float v = l.top + static_cast<float>(i) * l.pitch;
        const float left = l.centre_x - 12 - rows.rows[i].name.width - 8;
        const float right = l.centre_x + 12 + rows.rows[i].right.width + 24;
        EXPECT_EQ(leaf_start_page_row(leaf, r, m, left, v), i) << "top-left corner";
        EXPECT_EQ(leaf_start_page_row(leaf, r, m, right - 0.01f, v + l.row_height - 0.01f), i);
        EXPECT_EQ(leaf_start_page_row(leaf, r, m, right, v + 1), std::nullopt) << "right edge is outside";
        EXPECT_EQ(leaf_start_page_row(leaf, r, m, l.centre_x, v + l.row_height), std::nullopt)
            << "the gap between rows";
        EXPECT_EQ(leaf_start_page_row(leaf, r, m, left - 0.5f, v + 5), std::nullopt);
    }
}

TEST_F(StartPage, DrawsNamesChipsAndTheHoveredRowsFill) {
    const settings::ThemeColors theme = test::numbered_theme();
    const StartPageRows& rows = *leaf.active_tab().start_page;
    const std::size_t n = rows.rows.size();
    ASSERT_GE(n, 2u);
    leaf.hovered_start_row = 1;
    ui::FrameBuilder b = ui::FrameBuilder::make(600, 500);
    draw_start_page(b, leaf, r, 12, m, theme);
    const StartPageLayout l = layout();

    // One chip per row, the hovered row's name fill before its chip.
    const auto& rects = b.layers[0].rects;
    ASSERT_EQ(rects.size(), n + 1);
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        const float v = l.top + static_cast<float>(i) * l.pitch;
        const float name_w = rows.rows[i].name.width;
        if (i == 1) {
            const auto& fill = rects[k++];
            EXPECT_FLOAT_EQ(fill.x, l.centre_x - 12 - name_w - 8);
            EXPECT_FLOAT_EQ(fill.y, v);
            EXPECT_FLOAT_EQ(fill.w, name_w + 16);
            EXPECT_FLOAT_EQ(fill.h, 20);
            EXPECT_EQ(test::entry_of(fill.color), 1);
            EXPECT_FLOAT_EQ(fill.radius, 5);
        }
        const auto& chip = rects[k++];
        EXPECT_FLOAT_EQ(chip.x, l.centre_x + 12);
        EXPECT_FLOAT_EQ(chip.y, v);
        EXPECT_FLOAT_EQ(chip.w, rows.rows[i].right.width + 16);
        EXPECT_EQ(test::entry_of(chip.color), 1);
    }

    // The names end 12 px left of the centre; the right-hand texts start 20 px right of it; all on the
    // baseline at 0.7 of the row, in entry 7.
    const auto& glyphs = b.layers[0].glyphs;
    ASSERT_FALSE(glyphs.empty());
    const float first_name_x = l.centre_x - 12 - rows.rows[0].name.width;
    EXPECT_FLOAT_EQ(glyphs.front().x, first_name_x);
    EXPECT_FLOAT_EQ(glyphs.front().y, l.top + 14);
    for (const auto& g : glyphs) EXPECT_EQ(test::entry_of(g.color), 7);
    bool right_text = false;
    for (const auto& g : glyphs) right_text |= g.x == l.centre_x + 20 && std::fabs(g.y - (l.top + 14)) < 1e-3f;
    EXPECT_TRUE(right_text);

    // Everything under one clip: the rows' area.
    bool clipped = false;
    for (const auto& s : b.layers[0].segments)
        clipped |= s.rects.size() == rects.size() &&
                   s.clip == ui::scissor_from_rect(r.x, l.area_top, r.w, l.area_height, 600, 500);
    EXPECT_TRUE(clipped);
}

TEST_F(StartPage, NothingIsDrawnWithoutRowsOrRoom) {
    const settings::ThemeColors theme = test::numbered_theme();
    ui::FrameBuilder b = ui::FrameBuilder::make(600, 500);
    draw_start_page(b, leaf, LeafRect{5, 0, 0, 600, m.strip_height}, 12, m, theme);
    leaf.active_tab().start_page.reset();
    draw_start_page(b, leaf, LeafRect{5, 0, 0, 600, 500}, 12, m, theme);
    EXPECT_TRUE(b.layers[0].rects.empty());
    EXPECT_TRUE(b.layers[0].glyphs.empty());
    EXPECT_EQ(b.layers[0].clip_stack.size(), 1u);
}

}  // namespace
}  // namespace folvin::panes
