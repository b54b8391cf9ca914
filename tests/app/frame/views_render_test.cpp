// The start page and the view switcher's motion, rendered offscreen on lavapipe through the frame
// collection: a start page with the pointer on a row, the view popup halfway grown, and the view button
// halfway through its slide. Checked at chosen pixels and against kept reference images
// (tests/data/app/).
#include <gtest/gtest.h>

#include "app/input/pointer_hover.h"
#include "app/ui_fixture.h"
#include "app/window_render.h"
#include "panes/bottom_bar.h"
#include "panes/pane_hit.h"
#include "panes/start_page.h"
#include "settings/keymap.h"
#include "support/pixel_check.h"
#include "ui/draw_primitives.h"
#include "ui/layout_metrics.h"

namespace folvin::app {
namespace {

constexpr std::uint32_t kW = 640, kH = 400;

class ViewsRender : public test_support::WindowRender {
protected:
    settings::Keymap saved_keys = settings::KEYMAP.read();

    ViewsRender() : WindowRender(kW, kH, "views_") {}

    void SetUp() override {
        // Every start-page command bound, whatever the defaults are.
        auto map = saved_keys;
        map.set(settings::Command::TogglePalette, settings::KeyChord::make(settings::KeyCode::KeyP, true, true));
        map.set(settings::Command::NewTab, settings::KeyChord::make(settings::KeyCode::KeyT, true));
        map.set(settings::Command::FocusSidebarSearch, settings::KeyChord::make(settings::KeyCode::KeyK, true));
        settings::KEYMAP.write(map);
    }
    void TearDown() override { settings::KEYMAP.write(saved_keys); }
};

TEST_F(ViewsRender, StartPageWithThePointerOnARow) {
    make_ui(panes::Tab::open(shaper, files::welcome_location()));
    panes::PaneLeaf& leaf = ui->panes.focused_leaf();
    leaf.tab_strip_height = ui::tab_strip_height();
    const panes::LeafRect r = *layout().find(leaf.id);
    const auto l = panes::leaf_start_page_layout(leaf, r, panes::leaf_metrics(leaf));
    ASSERT_TRUE(l);
    const auto& rows = leaf.active_tab().start_page->rows;
    ASSERT_EQ(rows.size(), 4u);
    // The pointer on the second row's name.
    ui->cursor_x = l->centre_x - 20;
    ui->cursor_y = l->top + l->pitch + l->row_height / 2;
    update_hover(*ui, kW, kH);
    ASSERT_EQ(leaf.hovered_start_row, 1u);

    auto img = render_window("start_page");
    if (!img) GTEST_SKIP() << "no GPU";
    const settings::ThemeColors& t = settings::current_theme_colors();
    const test::Rgb pane = test::opaque(t[19]), hover = test::over(t[1], t[19]);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const float v = l->top + static_cast<float>(i) * l->pitch;
        const float name_left = l->centre_x - 12 - rows[i].name.width;
        // The hovered row's fill reaches 8 px left of its name; the other rows show the pane there.
        EXPECT_TRUE(test::pixel_is(*img, name_left - 4, v + l->row_height / 2, i == 1 ? hover : pane, 12));
        // Each chip right of the centre line, and the gap between name and chip stays clear.
        EXPECT_TRUE(test::pixel_is(*img, l->centre_x + 14, v + 2, hover, 12));
        EXPECT_TRUE(test::pixel_is(*img, l->centre_x, v + l->row_height / 2, pane, 12));
        // Both texts are there.
        EXPECT_GT(test::ink(*img, name_left, v + 2, rows[i].name.width, l->row_height - 4, i == 1 ? hover : pane), 10);
        EXPECT_GT(test::ink(*img, l->centre_x + 20, v + 2, rows[i].right.width, l->row_height - 4, hover), 3);
    }
    compare_reference(*img, "start_page");
}

panes::Tab folder_tab(const ui::TextShaper& shaper) {
    std::vector<files::FileEntry> entries{test::entry("/data/views", "docs", true),
                                          test::entry("/data/views", "notes.txt", false, 2048),
                                          test::entry("/data/views", "plan.txt", false, 2048)};
    return panes::Tab::make(shaper, "/data/views", std::move(entries));
}

TEST_F(ViewsRender, ViewPopupHalfGrown) {
    make_ui(folder_tab(shaper));
    panes::PaneLeaf& leaf = ui->panes.focused_leaf();
    leaf.view_menu_open = true;
    leaf.view_menu_fade = 0.5f;
    auto img = render_window("view_popup_half");
    if (!img) GTEST_SKIP() << "no GPU";
    const panes::LeafRect r = *layout().find(leaf.id);
    const ui::Rect p = panes::bottom_bar_layout(leaf, r.w, r.h, ui->labels).view_popup_rect();
    const float ex = r.x + p.x + p.w, ey = r.y + p.y + p.h;
    const settings::ThemeColors& t = settings::current_theme_colors();
    // The half-size panel (half the popup's width × 110) at half strength stands in the corner; the full
    // popup's top-left part shows the list under it. The point lies right of the second row's name.
    const test::Rgb panel = test::over(ui::scale_alpha(t[42], 0.5f), t[19]);
    EXPECT_TRUE(test::pixel_is(*img, ex - 12, ey - 85, panel, 24) ||
                test::pixel_is(*img, ex - 12, ey - 85, test::over(ui::scale_alpha(t[42], 0.5f), t[17]), 24));
    EXPECT_FALSE(test::pixel_is(*img, r.x + p.x + 10, r.y + p.y + 10, panel, 4));
    // Details (row 4) carries the accent at half size: its row lies 2.5 + 15 × 4 px … below the top.
    const float row4 = ey - 110 + 0.5f * (5 + 30 * 4 + 15);
    EXPECT_TRUE(test::pixel_is(*img, ex - 8, row4, test::over(ui::scale_alpha(t[29], 0.25f), t[19]), 40) ||
                test::ink(*img, ex - 60, row4 - 5, 55, 10, panel) > 20);
    EXPECT_GT(test::ink(*img, ex - 62, ey - 106, 58, 100, panel), 30) << "the rows' glyphs and labels, shrunk";
    compare_reference(*img, "view_popup_half");
}

// The detail button's open side picker stands on a plate of the popup colour: the gaps between its
// squares show the plate, not the list under it.
TEST_F(ViewsRender, DetailSidePickerStandsOnAPlate) {
    make_ui(folder_tab(shaper));
    panes::PaneLeaf& leaf = ui->panes.focused_leaf();
    panes::Tab& tab = leaf.active_tab();
    tab.detail_button_reveal = 1;
    tab.detail_picker_open = 1;
    auto img = render_window("detail_side_picker");
    if (!img) GTEST_SKIP() << "no GPU";
    const panes::LeafRect r = *layout().find(leaf.id);
    const panes::BottomBarLayout L = panes::bottom_bar_layout(leaf, r.w, r.h, ui->labels);
    ASSERT_TRUE(L.detail_room);
    ASSERT_GT(L.detail_w, 0.0f);
    const auto squares = L.side_picker_squares();
    const settings::ThemeColors& t = settings::current_theme_colors();
    const test::Rgb plate = test::over(t[42], t[19]);
    const float x = r.x + L.detail_x + 11;
    for (std::size_t k = 0; k + 1 < squares.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(test::pixel_is(*img, x, r.y + squares[k].y - 2, plate, 6));
    }
    EXPECT_TRUE(test::pixel_is(*img, r.x + L.detail_x - 2, r.y + squares[1].y + 11, plate, 6));
}

TEST_F(ViewsRender, ViewButtonMidSlide) {
    make_ui(folder_tab(shaper));
    panes::PaneLeaf& leaf = ui->panes.focused_leaf();
    // From Large Icons back to Details, halfway.
    leaf.previous_view_mode = panes::ViewMode::icon_grid;
    leaf.previous_size_class = 2;
    leaf.view_transition = 0.5f;
    leaf.transition_is_mode_switch = true;
    auto img = render_window("view_button_slide");
    if (!img) GTEST_SKIP() << "no GPU";
    const panes::LeafRect r = *layout().find(leaf.id);
    const panes::BottomBarLayout L = panes::bottom_bar_layout(leaf, r.w, r.h, ui->labels);
    const float vx = r.x + L.view_x, ry = r.y + L.row_y;
    const settings::ThemeColors& t = settings::current_theme_colors();
    const test::Rgb fill = test::opaque(t[26]);
    // Halfway the choices sit 11 px off the middle line, one above, one below: each glyph is cut in
    // half by the button's edge, so the ink gathers at the top and the bottom edge and the middle
    // stays clear, unlike a settled button.
    const int top_ink = test::ink(*img, vx + 8, ry + 1, 16, 5, fill);
    const int middle_ink = test::ink(*img, vx + 8, ry + 8, 16, 6, fill);
    const int bottom_ink = test::ink(*img, vx + 8, ry + 16, 16, 5, fill);
    EXPECT_GT(top_ink, 0);
    EXPECT_GT(bottom_ink, 0);
    EXPECT_LT(middle_ink, std::min(top_ink, bottom_ink));
    // Outside the button nothing of the sliding choices shows: the bar above is clear.
    EXPECT_EQ(test::ink(*img, vx + 8, ry - 6, 16, 5, test::opaque(t[19])), 0);
    compare_reference(*img, "view_button_slide");

    leaf.view_transition = 1;
    auto settled = render_window("view_button_settled");
    ASSERT_TRUE(settled);
    EXPECT_GT(test::ink(*settled, vx + 8, ry + 8, 16, 6, fill), middle_ink);
}

}  // namespace
}  // namespace folvin::app
