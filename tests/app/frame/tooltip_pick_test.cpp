// The frame's tooltip choice from the hover records: a sidebar search result, the statistics cell of a
// folder row, the navigation bar's buttons, precedence and hiding, and the same content keeping its
// delay while the anchor moves.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/frame/frame_render.h"
#include "app/input/pointer_hover.h"
#include "app/frame/tooltip_pick.h"
#include "app/ui_fixture.h"
#include "panes/bottom_bar.h"
#include "panes/leaf_emit.h"
#include "panes/nav_bar.h"
#include "sidebar/sidebar_geometry.h"
#include "sidebar/sidebar_hit.h"
#include "settings/settings_values.h"

namespace folvin::test {
namespace {

constexpr std::uint32_t kW = 900, kH = 640;

panes::PaneLayout layout_of(app::UiState& ui) { return app::hover_layout(ui, kW, kH); }

// English texts for one test; the language before is put back.
struct English {
    std::uint8_t before = settings::LANGUAGE.load();
    English() { settings::LANGUAGE.store(1); }
    ~English() { settings::LANGUAGE.store(before); }
};

void hover_at(app::UiState& ui, float x, float y) {
    ui.cursor_x = x;
    ui.cursor_y = y;
    app::update_hover(ui, kW, kH);
}

TEST(TooltipPick, TheUpButtonShowsItsTextAfterTheDelayUnderTheButton) {
    English english;
    UiFixture f({entry("/data", "a.txt")});
    const panes::PaneLayout layout = layout_of(*f.ui);
    const panes::LeafRect r = layout.leaves.at(0);
    const panes::PaneLeaf& leaf = *f.ui->panes.root.find_leaf(r.id);
    const ui::PaneMetrics m = ui::PaneMetrics::make(leaf.tab_strip_height > 0 ? leaf.tab_strip_height : ui::tab_strip_height());
    const ui::Rect up = panes::nav_bar_layout(r.w, m).button(panes::NavSlot::up).rect;
    hover_at(*f.ui, r.x + up.x + 4, r.y + up.y + 4);
    EXPECT_EQ(leaf.nav_hover.code, panes::nav_hit::up);
    EXPECT_TRUE(app::update_tooltip(*f.ui, layout, kW, kH, 0.1f, f.shaper));
    ASSERT_TRUE(f.ui->tooltip);
    EXPECT_EQ(f.ui->tooltip->hash, ui::tooltip_text_hash("Up"));
    EXPECT_FLOAT_EQ(f.ui->tooltip->anchor.x, r.x + up.x);
    EXPECT_FLOAT_EQ(f.ui->tooltip->anchor.y, r.y + up.y);
    EXPECT_FALSE(f.ui->tooltip->shown);
    // The same button again: the delay runs on rather than starting again.
    for (int i = 0; i < 3; ++i) app::update_tooltip(*f.ui, layout, kW, kH, 0.1f, f.shaper);
    EXPECT_TRUE(f.ui->tooltip->shown);
    // Away from every element it goes.
    hover_at(*f.ui, 450, 500);
    EXPECT_FALSE(app::update_tooltip(*f.ui, layout, kW, kH, 0.1f, f.shaper));
    EXPECT_FALSE(f.ui->tooltip);
}

// The history button's tooltip would lie over the first rows of its own open dropdown: while the
// dropdown is open the button shows none (and one already shown goes); closed, it shows its text.
TEST(TooltipPick, TheHistoryButtonShowsNoTooltipOverItsOpenDropdown) {
    English english;
    UiFixture f({entry("/data", "a.txt")});
    const panes::PaneLayout layout = layout_of(*f.ui);
    const panes::LeafRect r = layout.leaves.at(0);
    panes::PaneLeaf& leaf = *f.ui->panes.root.find_leaf(r.id);
    const ui::PaneMetrics m = ui::PaneMetrics::make(leaf.tab_strip_height > 0 ? leaf.tab_strip_height : ui::tab_strip_height());
    const ui::Rect h = panes::nav_bar_layout(r.w, m).button(panes::NavSlot::history).rect;
    hover_at(*f.ui, r.x + h.x + 4, r.y + h.y + 4);
    ASSERT_EQ(leaf.nav_hover.code, panes::nav_hit::history_button);
    for (int i = 0; i < 4; ++i) app::update_tooltip(*f.ui, layout, kW, kH, 0.1f, f.shaper);
    ASSERT_TRUE(f.ui->tooltip);
    EXPECT_EQ(f.ui->tooltip->hash, ui::tooltip_text_hash("Recent Locations"));
    leaf.history_open = true;
    hover_at(*f.ui, r.x + h.x + 5, r.y + h.y + 4);
    EXPECT_EQ(leaf.nav_hover.code, panes::nav_hit::history_button);
    app::update_tooltip(*f.ui, layout, kW, kH, 0.1f, f.shaper);
    EXPECT_FALSE(f.ui->tooltip);
}

TEST(TooltipPick, TheTabsCloseButtonAndTheBottomBarsButtonsShowTheirTextsOverThem) {
    English english;
    UiFixture f({entry("/data", "a.txt")});
    const panes::PaneLayout layout = layout_of(*f.ui);
    const panes::LeafRect r = layout.leaves.at(0);
    const panes::PaneLeaf& leaf = *f.ui->panes.root.find_leaf(r.id);
    const panes::TabRect t = panes::placed_tab_strip(leaf, r, kW).scrolled(leaf.tab_strip_scroll).tabs.at(0);
    const panes::BottomBarLayout b = panes::bottom_bar_layout(leaf, r.w, r.h, f.ui->labels);
    struct Case {
        float x, y;  // leaf-relative
        std::string_view text;
    };
    const Case cases[] = {
        {t.x + t.width - 24, t.y + 10, "Close Tab"},
        {b.tree.x + b.tree.w / 2, b.tree.y + b.tree.h / 2, "Expand All Subfolders"},
        {b.folders_x + b.folders_w / 2, b.row_y + b.row_h / 2, "Hide Folders"},
        {b.files_x + b.files_w / 2, b.row_y + b.row_h / 2, "Hide Files"},
        {b.grouping_x + b.grouping_w / 2, b.row_y + b.row_h / 2, "Sort: Folders first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        hover_at(*f.ui, r.x + c.x, r.y + c.y);
        app::update_tooltip(*f.ui, layout, kW, kH, 0.1f, f.shaper);
        ASSERT_TRUE(f.ui->tooltip);
        EXPECT_EQ(f.ui->tooltip->hash, ui::tooltip_text_hash(c.text));
        // Anchored over the button: the point lies within the anchor.
        const ui::Rect& a = f.ui->tooltip->anchor;
        EXPECT_TRUE(r.x + c.x >= a.x && r.x + c.x <= a.x + a.w && r.y + c.y >= a.y && r.y + c.y <= a.y + a.h);
    }
}

TEST(TooltipPick, AStatisticsCellShowsItsFolderCountsUnderTheCellAndFollowsTheValues) {
    English english;
    files::FileEntry dir = entry("/data", "docs", true);
    dir.stats = files::FolderStats{3, 7, 1536, true};
    UiFixture f({dir, entry("/data", "a.txt")});
    app::UiState& ui = *f.ui;
    const panes::PaneLayout layout = layout_of(ui);
    const panes::LeafRect r = layout.leaves.at(0);
    ui.dir_stats_cache["/data/docs"] = {*dir.stats, 1'700'000'000};
    ui.pane_hover.stat_leaf = r.id;
    ui.pane_hover.stat_row = 0;
    ui.pane_hover.stat_code = panes::column_code(settings::ColumnKind::size);

    const std::optional<app::StatsCellHover> cell = app::hovered_stats_cell(ui, layout);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->tip.column_kind, 4);
    EXPECT_EQ(cell->tip.bytes, 1536u);
    EXPECT_EQ(cell->tip.folders, 3u);
    EXPECT_TRUE(cell->tip.has_stats);
    EXPECT_EQ(cell->tip.last_scan, 1'700'000'000);
    // The anchor is the Size cell of the first row.
    const std::optional<app::LeafView> v = app::leaf_view(ui, r);
    ASSERT_TRUE(v);
    const panes::PaneLeaf& leaf = *v->leaf;
    const auto size_cell =
        panes::header_layout(leaf.column_order, leaf.name_column_width, leaf.column_widths).cell_of(settings::ColumnKind::size);
    ASSERT_TRUE(size_cell);
    EXPECT_FLOAT_EQ(cell->anchor.x, r.x + v->content.x_off + size_cell->x);
    EXPECT_FLOAT_EQ(cell->anchor.y, r.y + v->content.y_off + v->rows_top);
    EXPECT_FLOAT_EQ(cell->anchor.w, size_cell->width);
    EXPECT_FLOAT_EQ(cell->anchor.h, v->item_height);

    app::update_tooltip(ui, layout, kW, kH, 0.1f, f.shaper);
    ASSERT_TRUE(ui.tooltip);
    EXPECT_EQ(ui.tooltip->lines.size(), 2u);
    EXPECT_EQ(ui.tooltip->hash, ui::stats_cell_tooltip_key(cell->tip));
    // The same content keeps the delay running: shown after 0.35 s.
    for (int i = 0; i < 4; ++i) app::update_tooltip(ui, layout, kW, kH, 0.1f, f.shaper);
    EXPECT_TRUE(ui.tooltip->shown);
    // New values are new content: the delay starts again.
    f.tab().entries[0].stats->bytes = 2048;
    app::update_tooltip(ui, layout, kW, kH, 0.1f, f.shaper);
    EXPECT_FALSE(ui.tooltip->shown);

    // A record that no longer matches the list (row beyond it), or a column without a tooltip, hides it.
    ui.pane_hover.stat_row = 5;
    app::update_tooltip(ui, layout, kW, kH, 0.1f, f.shaper);
    EXPECT_FALSE(ui.tooltip);
    ui.pane_hover.stat_row = 0;
    ui.pane_hover.stat_code = panes::column_code(settings::ColumnKind::modified);
    app::update_tooltip(ui, layout, kW, kH, 0.1f, f.shaper);
    EXPECT_FALSE(ui.tooltip);
}

// A sidebar search result under the pointer shows its tooltip with the full path, so two results of
// one name in different folders can be told apart; the tooltip stands on the result's row.
TEST(TooltipPick, ASearchResultShowsItsFullPathUnderItsRow) {
    English english;
    UiFixture f;
    app::UiState& ui = *f.ui;
    ui.sidebar.open = 1;
    ui.sidebar.search.field.insert("rep", f.shaper);
    for (const char* dir : {"/data/one", "/data/two"}) {
        files::SearchHit hit;
        hit.path = std::filesystem::path(dir) / "report.txt";
        hit.name = "report.txt";
        hit.size = 12;
        ui.sidebar.search.hits.push_back(hit);
    }
    const panes::PaneLayout layout = layout_of(ui);
    const float row1 = sidebar::sidebar_list_top() + 6 + 32;
    // The sidebar's own hit test names the hovered result by its index.
    ui.sidebar.hover.code = sidebar::HIT_RESULT;
    ui.sidebar.hover.row = 1;
    app::update_tooltip(ui, layout, kW, kH, 0.1f, f.shaper);
    ASSERT_TRUE(ui.tooltip);
    std::vector<std::string> lines;
    for (const render::TextLabel& l : ui.tooltip->lines) lines.push_back(l.text);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "/data/two/report.txt"), lines.end());
    EXPECT_FLOAT_EQ(ui.tooltip->anchor.y, row1);
    EXPECT_FLOAT_EQ(ui.tooltip->anchor.h, 32);
    const std::uint64_t second = ui.tooltip->hash;
    ui.sidebar.hover.row = 0;
    app::update_tooltip(ui, layout, kW, kH, 0.1f, f.shaper);
    ASSERT_TRUE(ui.tooltip);
    EXPECT_FLOAT_EQ(ui.tooltip->anchor.y, row1 - 32);
    EXPECT_NE(ui.tooltip->hash, second) << "the first result is other content";
    // With the query cleared the rows are the sections again: no result tooltip.
    ui.sidebar.search.field.clear(f.shaper);
    app::update_tooltip(ui, layout, kW, kH, 0.1f, f.shaper);
    EXPECT_FALSE(ui.tooltip && ui.tooltip->hash == second);
}

}  // namespace
}  // namespace folvin::test
