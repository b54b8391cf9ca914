// Geometry of the details list: column fitting and minimum widths (the fitting rule lives with
// the leaf's widths), the header layout and its hit
// codes, grips, the visible range, scroll limits and the scrollbar.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <vector>

#include "panes/details_geometry.h"
#include "settings/settings_values.h"

namespace folvin::panes {
namespace {

struct DetailsGeometry : ::testing::Test {
    void SetUp() override {
        settings::FONT_SIZE = 14.0f;
        settings::SPACING = 1.0f;
    }
};

const std::vector<ColumnKind> kOrder(settings::DEFAULT_COLUMN_ORDER.begin(), settings::DEFAULT_COLUMN_ORDER.end());

TEST_F(DetailsGeometry, FitColumnWidths) {
    struct Case {
        float pane;
        std::array<float, 5> widths;
        float name;
    };
    const Case cases[] = {
        {884, {160, 120, 70, 70, 100}, 280},                // a = 800: the reference widths
        {860, {155.2f, 116.4f, 67.9f, 67.9f, 97}, 271.6f},  // a = 776
        {1684, {320, 240, 140, 140, 200}, 560},             // a = 1600: twice
        {200, {32, 32, 32, 32, 32}, 50},                    // a = 116: every minimum
        {0, {32, 32, 32, 32, 32}, 50},                      // negative available width
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pane);
        const FittedColumns f = fit_column_widths(c.pane);
        for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(f.widths.w[i], c.widths[i], 1e-3) << i;
        EXPECT_NEAR(f.name, c.name, 1e-3);
    }
}

TEST_F(DetailsGeometry, WidthsNeverBelowMinimum) {
    ColumnWidths w;
    EXPECT_FLOAT_EQ(w.width(ColumnKind::size), 100);
    w.set_width(ColumnKind::size, 10);
    EXPECT_FLOAT_EQ(w.width(ColumnKind::size), 32);
    w.set_width(ColumnKind::type, 33);
    EXPECT_FLOAT_EQ(w.width(ColumnKind::type), 33);

    // A wider pane scales every width; in a tiny pane every column gives way to the Name column.
    const ColumnBasis base = default_column_basis();
    const FittedColumns wider = shown_column_widths(base, 1684);
    EXPECT_NEAR(wider.widths.width(ColumnKind::modified), 320, 1e-3);
    EXPECT_NEAR(wider.name, 560, 1e-3);
    const FittedColumns tiny = shown_column_widths(base, 100);
    for (float x : tiny.widths.w) EXPECT_GE(x, 32);
    for (bool hidden : tiny.widths.hidden) EXPECT_TRUE(hidden);
    EXPECT_FLOAT_EQ(tiny.name, 100 - 24);
    // A basis without widths falls back to the defaults.
    ColumnBasis zero;
    zero.reference = 884;
    zero.widths.w.fill(0);
    EXPECT_EQ(shown_column_widths(zero, 884).widths, fit_column_widths(884).widths);
}

// The shown widths of the default basis at pane widths from a full window down to a narrow pane: the
// columns scale while Name stays readable, then narrow to what keeps them readable, then go one by one
// (Folders, Files, Date Modified, Type, Size); Name never drops below about twelve characters.
TEST_F(DetailsGeometry, NarrowPanesKeepTheNameReadable) {
    struct Case {
        float pane;
        std::array<bool, 5> hidden;  // Date, Type, Folders, Files, Size
    };
    const Case cases[] = {
        {884, {false, false, false, false, false}},
        {860, {false, false, false, false, false}},
        {700, {false, false, false, false, false}},
        {600, {false, false, false, false, false}},
        {500, {false, false, true, true, false}},
        {470, {true, false, true, true, false}},
        {438, {true, false, true, true, false}},  // each of two panes in the default window
        {330, {true, false, true, true, false}},
        {270, {true, true, true, true, false}},
        {240, {true, true, true, true, true}},
    };
    const ColumnBasis base = default_column_basis();
    EXPECT_NEAR(readable_name_width(), 42 + 12 * 0.6f * 14, 1e-3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pane);
        const FittedColumns f = shown_column_widths(base, c.pane);
        EXPECT_EQ(f.widths.hidden, c.hidden);
        EXPECT_GE(f.name, readable_name_width() - 1e-3);
        // The shown columns and their gaps fill the pane exactly: nothing runs past its edge.
        float used = f.name;
        for (std::size_t i = 0; i < 5; ++i)
            if (!f.widths.hidden[i]) used += f.widths.w[i] + 12;
        EXPECT_NEAR(used, c.pane - 24, 1e-2);
        // A column is shown only as wide as keeps it readable, or as the basis has it.
        const float floors[] = {10.5f * 14.0f, 5 * 14.0f, 3 * 14.0f, 3 * 14.0f, 4.5f * 14.0f};
        for (std::size_t i = 0; i < 5; ++i) {
            if (f.widths.hidden[i]) continue;
            EXPECT_GE(f.widths.w[i], std::min(floors[i], base.widths.w[i]) - 1e-3) << i;
        }
    }
    // At the reference width the basis itself is shown.
    const FittedColumns at_ref = shown_column_widths(base, base.reference);
    EXPECT_EQ(at_ref.widths, base.widths);
    EXPECT_NEAR(at_ref.name, base.name, 1e-3);
}

// A column border dragged: the columns after it absorb the change, so the total stays and nothing runs
// past the list's edge.
TEST_F(DetailsGeometry, AResizedColumnKeepsTheColumnsInsideTheList) {
    const ColumnWidths w;  // 160, 120, 70, 70, 100
    const auto total = [](const FittedColumns& f) { return f.name + f.widths.total(); };
    // Type widened by 500: the three columns after it give all they can (each keeps 32 px).
    FittedColumns wide = resize_column(kOrder, 280, w, ColumnKind::type, 500);
    EXPECT_NEAR(wide.widths.width(ColumnKind::type), 120 + (38 + 38 + 68), 1e-3);
    for (ColumnKind k : {ColumnKind::folders, ColumnKind::files, ColumnKind::size})
        EXPECT_NEAR(wide.widths.width(k), 32, 1e-3);
    EXPECT_NEAR(wide.widths.width(ColumnKind::modified), 160, 1e-3) << "a column before it keeps its width";
    EXPECT_NEAR(total(wide), 280 + 520, 1e-2);
    // The last column can only be narrowed.
    EXPECT_NEAR(resize_column(kOrder, 280, w, ColumnKind::size, 40).widths.width(ColumnKind::size), 100, 1e-3);
    FittedColumns narrower = resize_column(kOrder, 280, w, ColumnKind::size, -30);
    EXPECT_NEAR(narrower.widths.width(ColumnKind::size), 70, 1e-3);
    // Name narrowed by 300 stops at 50; the 230 px go to the five columns in proportion to their widths.
    FittedColumns name = resize_column(kOrder, 280, w, std::nullopt, -300);
    EXPECT_NEAR(name.name, 50, 1e-3);
    EXPECT_NEAR(name.widths.width(ColumnKind::modified), 160 + 230 * 160 / 520.0f, 1e-2);
    EXPECT_NEAR(total(name), 800, 1e-2);
    // A column never goes below 32 px.
    EXPECT_NEAR(resize_column(kOrder, 280, w, ColumnKind::modified, -500).widths.width(ColumnKind::modified), 32, 1e-3);
    // Columns left out of a narrow pane take no part.
    ColumnWidths some = w;
    some.hidden[static_cast<std::size_t>(ColumnKind::folders)] = true;
    FittedColumns skip = resize_column(kOrder, 280, some, ColumnKind::type, 20);
    EXPECT_NEAR(skip.widths.width(ColumnKind::folders), 70, 1e-3);
    EXPECT_NEAR(total(skip), 280 + 520 - 70, 1e-2);
}

TEST_F(DetailsGeometry, HeaderLayoutAndHitCodes) {
    const ColumnWidths w;  // defaults
    const HeaderLayout l = header_layout(kOrder, 280, w);
    EXPECT_EQ(l.name, (HeaderCell{12, 280, kNameColumn}));
    ASSERT_EQ(l.cells().size(), 5u);
    EXPECT_EQ(l.cells()[0], (HeaderCell{304, 160, 0}));
    EXPECT_EQ(l.cells()[1], (HeaderCell{476, 120, 1}));
    EXPECT_EQ(l.cells()[4], (HeaderCell{772, 100, 4}));

    const PaneMetrics m = PaneMetrics::make(30);  // header row from 62 to 84
    ASSERT_FLOAT_EQ(header_top(m), 62);
    struct Case {
        float x, y;
        uint8_t cell, grip;
    };
    const Case cases[] = {
        {11.9f, 70, kNoColumn, kNoColumn},   // left of the Name cell
        {12, 70, kNameColumn, kNoColumn},    // Name cell's left edge
        {291.9f, 70, kNameColumn, kNoColumn},
        {292, 70, kNoColumn, kNoColumn},     // the Name cell's right edge is excluded
        {298, 70, kNoColumn, kNameColumn},   // the grip: the middle of the gap
        {302, 70, kNoColumn, kNameColumn},   // exactly 4 px off still hits
        {302.01f, 70, kNoColumn, kNoColumn}, // 4.01 px does not
        {310, 70, 0, kNoColumn},             // Date Modified
        {470, 70, kNoColumn, 0},             // its grip
        {500, 70, 1, kNoColumn},             // Type
        {871, 70, 4, kNoColumn},             // Size
        {878, 70, kNoColumn, 4},
        {500, 61.9f, kNoColumn, kNoColumn},  // above the header row
        {500, 84, kNoColumn, kNoColumn},     // the row below
        {500, 62, 1, kNoColumn},             // the header's top edge is in
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(header_cell_hit_test(c.x, c.y, kOrder, 280, w, m), c.cell);
        EXPECT_EQ(header_grip_hit_test(c.x, c.y, kOrder, 280, w, m), c.grip);
    }

    // A reordered header follows its order; a shorter order shows fewer cells.
    const std::vector<ColumnKind> order{ColumnKind::size, ColumnKind::type};
    const HeaderLayout r = header_layout(order, 100, w);
    ASSERT_EQ(r.cells().size(), 2u);
    EXPECT_EQ(r.cells()[0], (HeaderCell{124, 100, 4}));
    EXPECT_EQ(r.cells()[1], (HeaderCell{236, 120, 1}));
    EXPECT_FALSE(r.cell_of(ColumnKind::modified));
    EXPECT_EQ(header_cell_hit_test(240, 70, order, 100, w, m), 1);
}

TEST_F(DetailsGeometry, StatColumns) {
    const ColumnWidths w;
    struct Case {
        float x;
        uint8_t code;
    };
    // Name 12..292, Date 304..464, Type 476..596, Folders 608..678, Files 690..760, Size 772..872.
    const Case cases[] = {{100, 255}, {310, 255}, {500, 255}, {608, 2}, {677.9f, 2}, {680, 255},
                          {700, 3},   {772, 4},   {871, 4},   {872, 255}};
    for (const Case& c : cases) EXPECT_EQ(stat_column_at(c.x, kOrder, 280, w), c.code) << c.x;
}

TEST_F(DetailsGeometry, DraggedColumnStaysBetweenNameAndContentEdge) {
    const ColumnWidths w;
    struct Case {
        float content_width, drag_x, expected_x;
    };
    const Case cases[] = {
        {1000, 500, 440},  // centred on the pointer
        {1000, 0, 292},    // never left of the Name cell's right edge
        {1000, 2000, 868}, // content width − 12 − width
        {300, 2000, 292},  // no room: the Name edge wins
    };
    for (const Case& c : cases) {
        const HeaderLayout l = header_layout_dragging(c.content_width, kOrder, 280, w, nullptr, ColumnKind::type, c.drag_x);
        EXPECT_FLOAT_EQ(l.cell_of(ColumnKind::type)->x, c.expected_x) << c.drag_x;
        EXPECT_FLOAT_EQ(l.cell_of(ColumnKind::modified)->x, 304);  // others stay put
    }
    // Sliding columns take their shown x.
    const std::map<ColumnKind, float> shown{{ColumnKind::size, 500}};
    const HeaderLayout l = header_layout_dragging(1000, kOrder, 280, w, &shown, std::nullopt, 0);
    EXPECT_FLOAT_EQ(l.cell_of(ColumnKind::size)->x, 500);
    EXPECT_FLOAT_EQ(l.cell_of(ColumnKind::files)->x, 690);
}

TEST_F(DetailsGeometry, RowPrefixZones) {
    struct Case {
        float x;
        uint32_t depth;
        bool expandable;
        RowPrefixZone zone;
    };
    using Z = RowPrefixZone;
    const Case cases[] = {
        {0, 0, true, Z::expander},        {11.9f, 0, true, Z::expander}, {12, 0, true, Z::elsewhere},
        {15.9f, 0, true, Z::elsewhere},   {16, 0, true, Z::check_box},   {41.9f, 0, true, Z::check_box},
        {42, 0, true, Z::elsewhere},      {5, 0, false, Z::elsewhere},   {15, 1, true, Z::elsewhere},
        {16, 1, true, Z::expander},       {16, 1, false, Z::elsewhere},  {40, 1, false, Z::check_box},
    };
    for (const Case& c : cases) EXPECT_EQ(row_prefix_hit_test(c.x, c.depth, c.expandable), c.zone) << c.x << " " << c.depth;
}

TEST_F(DetailsGeometry, ScrollLimitsAndVisibleRange) {
    // 10 rows of 22 px with 150 px between rows top and the reserve: the maximum scroll is 220 − 146.
    const float rows_top = 106, h = 300, reserve = 44;
    EXPECT_FLOAT_EQ(clamp_list_scroll(500, 10, 22, h, reserve, rows_top), 74);
    EXPECT_FLOAT_EQ(clamp_list_scroll(-3, 10, 22, h, reserve, rows_top), 0);
    EXPECT_FLOAT_EQ(clamp_list_scroll(30, 10, 22, h, reserve, rows_top), 30);
    EXPECT_FLOAT_EQ(clamp_list_scroll(30, 3, 22, h, reserve, rows_top), 0);  // everything fits

    struct Range {
        float scroll;
        std::size_t rows, first, last;
    };
    const Range ranges[] = {
        {0, 100, 0, 7},    // 150 / 22 → 6.8 → 7
        {21, 100, 0, 8},
        {22, 100, 1, 8},
        {74, 10, 3, 10},
        {0, 3, 0, 3},
        {0, 0, 0, 0},
        {1000, 10, 10, 10},  // never first > last
    };
    for (const Range& r : ranges) {
        EXPECT_EQ(list_visible_range(r.scroll, h, reserve, r.rows, rows_top), std::make_pair(r.first, r.last))
            << r.scroll;
    }

    struct Hit {
        float y, scroll;
        std::optional<std::size_t> row;
    };
    const Hit hits[] = {{105.9f, 0, std::nullopt}, {106, 0, 0},  {127.9f, 0, 0},       {128, 0, 1},
                        {106, 22, 1},              {256, 0, 6},  {256.1f, 0, std::nullopt},  // below h − reserve
                        {250, 200, std::nullopt}};  // past the last row
    for (const Hit& hit : hits) EXPECT_EQ(list_row_hit_test(hit.y, hit.scroll, h, 10, reserve, rows_top), hit.row) << hit.y;
}

TEST_F(DetailsGeometry, Scrollbar) {
    const float rows_top = 106, h = 300, reserve = 44;  // viewport 146
    EXPECT_FALSE(list_scrollbar_layout(0, 6, 22, 500, h, reserve, rows_top)) << "rows fit";
    EXPECT_FALSE(list_scrollbar_layout(0, 100, 22, 500, 106 + 4 + 28, 0, rows_top)) << "viewport of 28";
    const auto s = list_scrollbar_layout(0, 100, 22, 500, h, reserve, rows_top);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->track, (Rect{490, 106, 8, 146}));
    EXPECT_FLOAT_EQ(s->thumb.h, 28);  // 146 / 2200 × 146 < 28
    EXPECT_FLOAT_EQ(s->thumb.y, 106);
    const auto end = list_scrollbar_layout(2200 - 146, 100, 22, 500, h, reserve, rows_top);
    EXPECT_FLOAT_EQ(end->thumb.y, 106 + 146 - 28);
    const auto big = list_scrollbar_layout(0, 10, 22, 500, h, reserve, rows_top);  // 220 content
    EXPECT_NEAR(big->thumb.h, 146.0f / 220 * 146, 1e-3);

    // The thumb back to a scroll offset.
    EXPECT_FLOAT_EQ(scroll_from_thumb(106, 100, 22, 500, h, reserve, rows_top), 0);
    EXPECT_FLOAT_EQ(scroll_from_thumb(106 + 118, 100, 22, 500, h, reserve, rows_top), 2200 - 146);
    EXPECT_FLOAT_EQ(scroll_from_thumb(106 + 59, 100, 22, 500, h, reserve, rows_top), (2200 - 146) / 2.0f);
    EXPECT_FLOAT_EQ(scroll_from_thumb(1000, 100, 22, 500, h, reserve, rows_top), 2200 - 146);
    EXPECT_FLOAT_EQ(scroll_from_thumb(150, 3, 22, 500, h, reserve, rows_top), 0);  // no scrollbar
}

TEST_F(DetailsGeometry, RenameRectAndRowFill) {
    const PaneMetrics m = PaneMetrics::make(30);  // rows top 84
    const auto r = details_rename_rect(100, 50, 400, 280, 2, 1, 0, m);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (Rect{100 + 12 + 32 + 26, 50 + 84 + 44, 280 - 32 - 26, 22}));
    EXPECT_FLOAT_EQ(details_rename_rect(0, 0, 400, 60, 0, 3, 0, m)->w, 60);  // at least 60 wide
    EXPECT_FALSE(details_rename_rect(0, 0, 400, 280, 0, 0, 22, m)) << "scrolled above the rows top";
    EXPECT_FALSE(details_rename_rect(0, 0, 106, 280, 1, 0, 0, m)) << "below the viewport";

    struct Fill {
        bool focused, hovered, selected, stripe;
        std::optional<std::size_t> entry;
    };
    const Fill fills[] = {
        {true, true, true, true, 3}, {true, false, true, true, 2},   {false, true, true, true, 4},
        {false, true, false, true, 1}, {false, false, false, true, 0}, {false, false, false, false, std::nullopt},
    };
    for (const Fill& f : fills) EXPECT_EQ(row_fill_entry(f.focused, f.hovered, f.selected, f.stripe), f.entry);
}

}  // namespace
}  // namespace folvin::panes
