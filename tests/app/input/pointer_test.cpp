// The pointer below the window: hover marks and hit tests over laid-out panes, the cursor choice, the
// press dispatch in its order and the gestures' moves and ends.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/frame/frame_collect.h"
#include "app/input/pointer_gesture.h"
#include "app/input/pointer_hover.h"
#include "app/input/pointer_input.h"
#include "app/input/pointer_press.h"
#include "app/pointer_fixture.h"
#include "ui/toasts.h"
#include "app/glue/view_switch.h"
#include "files/listing.h"
#include "panes/bottom_bar.h"
#include "panes/details_geometry.h"
#include "panes/leaf_emit.h"
#include "panes/nav_bar.h"
#include "panes/pane_hit.h"
#include "settings/settings_values.h"
#include "sidebar/sidebar_model.h"
#include "support/temp_dir.h"
#include "ui/fake_labels.h"
#include "ui/layout_metrics.h"

namespace folvin::app {
namespace {

using pointer_support::H;
using pointer_support::PointerFixture;
using pointer_support::W;

// ---- Hit tests over laid-out panes ----

TEST(PaneHitTest, DividerAtHonoursSlackAndHandles) {
    panes::PaneLayout l;
    l.dividers.push_back({7, 400, 6, 6, 628, false});
    l.tab_strip_gaps.push_back({7, {400, 6, 6, 30}});
    struct Case {
        float x, y;
        bool hit;
    } cases[] = {
        {398.5f, 300, true},   // 1.5 px left of the bar
        {398.0f, 300, true},   // the slack's edge
        {397.9f, 300, false},  // beyond it
        {408.0f, 300, true},   // right slack edge
        {403, 636, true},      // 2 px below the bar's bottom
        {403, 20, false},      // beside the tab strips: the handle covers the y
        {403, 4.5f, false},    // within 2 px above the handle
        {403, 36.5f, true},    // just under the handle
    };
    for (const Case& c : cases) {
        const panes::DividerRect* d = panes::divider_at(l, c.x, c.y);
        EXPECT_EQ(d != nullptr, c.hit) << c.x << "," << c.y;
    }
    EXPECT_TRUE(panes::optional_rect_contains(ui::Rect{0, 0, 10, 10}, 10, 10));
    EXPECT_FALSE(panes::optional_rect_contains(std::nullopt, 0, 0));
    EXPECT_TRUE(panes::contains_with_margin(-5, 15, ui::Rect{0, 0, 10, 10}));
    EXPECT_FALSE(panes::contains_with_margin(-5.1f, 5, ui::Rect{0, 0, 10, 10}));
}

TEST(PaneHitTest, FirstLeafWinsOnASharedEdge) {
    panes::PaneLayout l;
    l.leaves.push_back({1, 0, 0, 100, 100});
    l.leaves.push_back({2, 100, 0, 100, 100});
    EXPECT_EQ(panes::leaf_at(l, 100, 50)->id, 1u);
    EXPECT_EQ(panes::leaf_at(l, 100.5f, 50)->id, 2u);
    EXPECT_EQ(panes::leaf_at(l, 200.5f, 50), nullptr);
}

// ---- Hover ----

TEST(PointerHover, RowHeaderGripAndNoneValues) {
    PointerFixture f;
    const auto [x, y] = f.row_point(2);
    EXPECT_TRUE(f.move(x, y));
    ASSERT_TRUE(f.tab().hovered_row.has_value());
    EXPECT_EQ(*f.tab().hovered_row, 2u);
    EXPECT_FALSE(f.move(x, y)) << "the same pointer and state change nothing";

    // The header row: a cell, then a column's grip, which shows no cell.
    const panes::LeafRect r = f.rect(f.leaf().id);
    const float header_y = f.header_y();
    const panes::HeaderLayout hl = f.header();
    const panes::HeaderCell first = hl.cells()[0];
    f.move(r.x + first.x + first.width / 2, header_y);
    EXPECT_EQ(f.ui->pane_hover.header_code, first.code);
    EXPECT_EQ(f.ui->pane_hover.grip_code, panes::kNoColumn);
    EXPECT_FALSE(f.tab().hovered_row.has_value());
    f.move(r.x + first.right() + 6.0f, header_y);
    EXPECT_EQ(f.ui->pane_hover.grip_code, first.code);
    EXPECT_EQ(f.ui->pane_hover.header_code, panes::kNoColumn);

    // Outside every pane (the window margin) every mark is none.
    f.move(2, 300);
    EXPECT_FALSE(f.tab().hovered_row.has_value());
    EXPECT_EQ(f.ui->pane_hover.grip_code, panes::kNoColumn);
    EXPECT_EQ(f.ui->pane_hover.header_code, panes::kNoColumn);
    EXPECT_FALSE(f.ui->hovered_divider.has_value());
    EXPECT_EQ(f.leaf().nav_hover.code, -1);
}

TEST(PointerHover, StatisticsCellOfAFolderRowOnly) {
    PointerFixture f;
    const panes::LeafRect r = f.rect(f.leaf().id);
    const panes::HeaderLayout hl = f.header();
    const auto size_cell = hl.cell_of(settings::ColumnKind::size);
    ASSERT_TRUE(size_cell);
    const float sx = r.x + size_cell->x + size_cell->width / 2;
    f.move(sx, f.row_point(f.row_of("alpha")).second);
    EXPECT_EQ(f.ui->pane_hover.stat_code, panes::column_code(settings::ColumnKind::size));
    EXPECT_EQ(choose_cursor(*f.ui, W, H), platform::CursorShape::hand);
    f.move(sx, f.row_point(f.row_of("b_big.txt")).second);
    EXPECT_EQ(f.ui->pane_hover.stat_code, panes::kNameColumn);
    EXPECT_EQ(choose_cursor(*f.ui, W, H), platform::CursorShape::arrow);
}

TEST(PointerHover, TabStripMarksAndDividerAcrossTwoPanes) {
    PointerFixture f;
    const std::uint32_t second = f.split();
    const panes::PaneLayout layout = panes::pane_layout(f.ui->panes.root, f.area());
    ASSERT_EQ(layout.dividers.size(), 1u);
    const panes::DividerRect d = layout.dividers[0];

    f.move(d.x - 1.5f, 300);
    EXPECT_EQ(f.ui->hovered_divider, d.split_id);
    EXPECT_EQ(choose_cursor(*f.ui, W, H), platform::CursorShape::resize_ew);
    f.move(d.x + 3, d.y + 10);  // beside the tab strips that meet there
    EXPECT_FALSE(f.ui->hovered_divider.has_value());

    // The new-tab button of the second pane; the first pane's marks stay none.
    const panes::LeafRect r2 = f.rect(second);
    const panes::PaneLeaf& l2 = *f.ui->panes.root.find_leaf(second);
    const panes::TabStripLayout strip = panes::leaf_tab_strip_layout(
        l2, r2.w, ui::left_chrome_inset(r2.x, r2.y), ui::right_chrome_inset(r2.x, r2.y, r2.w, W));
    f.move(r2.x + strip.new_tab.x + 5, r2.y + strip.new_tab.y + 5);
    EXPECT_TRUE(f.ui->panes.root.find_leaf(second)->new_tab_hovered);
    EXPECT_FALSE(f.ui->panes.root.find_leaf(1)->new_tab_hovered);
    // A tab's body.
    f.move(r2.x + strip.tabs[0].x + 10, r2.y + strip.tabs[0].y + 10);
    EXPECT_EQ(f.ui->panes.root.find_leaf(second)->hovered_tab, std::optional<std::size_t>(0));
    EXPECT_FALSE(f.ui->panes.root.find_leaf(second)->close_hovered);
}

// While files are dragged the rows under the pointer get no hover mark: the marks stay as they were
// when the drag started, until it ends.
TEST(PointerHover, AFileDragLeavesTheHoverMarksAsTheyWere) {
    PointerFixture f;
    const std::size_t row = f.row_of("a_small.txt");
    const auto [x, y] = f.row_point(row);
    f.press(x, y, 0);
    ASSERT_EQ(f.ui->gesture.kind, kGestureFileDrag);
    ASSERT_EQ(f.tab().hovered_row, std::optional<std::uint32_t>(row));
    const std::size_t other = f.row_of("c_mid.txt");
    const auto [ox, oy] = f.row_point(other);
    f.move(x + 20, y);
    ASSERT_TRUE(f.ui->gesture.started);
    f.move(ox, oy);
    EXPECT_EQ(f.tab().hovered_row, std::optional<std::uint32_t>(row));
    f.move(ox, f.row_point(f.row_of("alpha")).second);
    EXPECT_EQ(f.tab().hovered_row, std::optional<std::uint32_t>(row));
    f.ui->gesture = PointerGesture{};  // the drag ends
    f.move(ox, oy);
    EXPECT_EQ(f.tab().hovered_row, std::optional<std::uint32_t>(other));
}

TEST(PointerHover, WindowMenuOpenClearsEveryOtherMark) {
    PointerFixture f;
    const auto [x, y] = f.row_point(1);
    f.move(x, y);
    ASSERT_TRUE(f.tab().hovered_row);
    f.ui->window_menu.open = true;
    EXPECT_TRUE(f.move(x, y));
    EXPECT_FALSE(f.tab().hovered_row);
    f.move(860, 20);  // over the close button
    EXPECT_EQ(f.ui->hovered_caption_button, ui::kNoCaptionButton);
}

// ---- Cursor ----

TEST(PointerCursor, DragKeepsItsArrowAndEdgesFollowTheWindow) {
    PointerFixture f;
    f.split();
    const panes::DividerRect d = panes::pane_layout(f.ui->panes.root, f.area()).dividers[0];
    ASSERT_TRUE(f.press(d.x + 3, 300, 0));
    EXPECT_EQ(f.ui->gesture.kind, kGestureDivider);
    f.move(200, 300);  // far off the bar
    EXPECT_EQ(choose_cursor(*f.ui, W, H), platform::CursorShape::resize_ew);
    finish_gesture(*f.ui, f.text, W, H);
    f.move(898, 2);
    EXPECT_EQ(choose_cursor(*f.ui, W, H), platform::CursorShape::resize_nesw);
    f.ui->window_maximized = true;
    EXPECT_EQ(choose_cursor(*f.ui, W, H), platform::CursorShape::arrow);
}

// ---- Press dispatch ----

TEST(PointerPress, PlainPressFocusesCtrlAndShiftExtend) {
    PointerFixture f;
    auto [x, y] = f.row_point(0);
    EXPECT_TRUE(f.click(x, y, 10.0));
    EXPECT_TRUE(f.tab().focus.has_value());
    EXPECT_TRUE(f.tab().selection.empty()) << "a plain press focuses, it does not select";
    const auto [x2, y2] = f.row_point(3);
    f.click(x2, y2, 20.0, false, true);
    EXPECT_EQ(f.tab().selection.size(), 1u);
    EXPECT_TRUE(f.tab().is_selected(*f.tab().row_path(3)));
    const auto [x4, y4] = f.row_point(4);
    f.click(x4, y4, 30.0, true, false);
    EXPECT_EQ(f.tab().selection.size(), 2u) << "shift selects from the anchor (row 3) to row 4";
}

// Rows rebuilt under a resting pointer (a listing or a reload came in) drop the hover marks; a press
// without a move in between still lands on the row under the pointer.
TEST(PointerPress, APressWithoutAMoveAfterTheRowsChangedHitsTheRowUnderThePointer) {
    PointerFixture f;
    const auto [x, y] = f.row_point(f.row_of("alpha"));
    f.move(x, y);
    f.tab().rebuild_view();
    ASSERT_FALSE(f.tab().hovered_row.has_value());
    PressEnv env;
    env.text = &f.text;
    env.width = W;
    env.height = H;
    env.now = 10.0;
    EXPECT_TRUE(handle_pane_click(*f.ui, env));
    ASSERT_TRUE(f.tab().focus.has_value());
    EXPECT_EQ(*f.tab().focus, f.dir.path / "alpha");
}

TEST(PointerPress, DoubleClickRuleIs350MillisecondsOnTheSameRow) {
    struct Case {
        double gap;
        bool opens;
    } cases[] = {{0.350, true}, {0.351, false}, {0.0, true}, {-0.1, true}};
    for (const Case& c : cases) {
        PointerFixture f;
        const std::size_t file = f.row_of("b_big.txt");
        const auto [x, y] = f.row_point(file);
        f.click(x, y, 100.0);
        f.click(x, y, 100.0 + c.gap);
        EXPECT_EQ(f.opened.size(), c.opens ? 1u : 0u) << c.gap;
    }
    // When the rows change between the presses, the row's new item is not opened.
    {
        PointerFixture g;
        const std::size_t row = g.row_of("a_small.txt");
        const auto [gx, gy] = g.row_point(row);
        g.click(gx, gy, 1.0);
        g.tab().toggle_sort(panes::SortKey::size);  // another file lands on that row
        g.tab().toggle_sort(panes::SortKey::size);
        ASSERT_NE(g.tab().entries[g.tab().rows[row].entry].name, "a_small.txt");
        g.click(gx, gy, 1.1);
        EXPECT_TRUE(g.opened.empty());
    }
    // Another row in between breaks the pair.
    PointerFixture f;
    const auto [x, y] = f.row_point(f.row_of("b_big.txt"));
    const auto [ox, oy] = f.row_point(f.row_of("c_mid.txt"));
    f.click(x, y, 1.0);
    f.click(ox, oy, 1.1);
    f.click(x, y, 1.2);
    EXPECT_TRUE(f.opened.empty());
}

TEST(PointerPress, DoubleClickOnAFolderNavigatesAndBackReturns) {
    PointerFixture f;
    const auto [x, y] = f.row_point(f.row_of("alpha"));
    f.click(x, y, 5.0);
    f.click(x, y, 5.2);
    EXPECT_EQ(f.tab().location, f.dir.path / "alpha");
    ASSERT_EQ(f.tab().rows.size(), 1u);
    EXPECT_TRUE(f.opened.empty());

    // The navigation bar's back button.
    const panes::LeafRect r = f.rect(f.leaf().id);
    const ui::PaneMetrics m = ui::PaneMetrics::make(ui::tab_strip_height());
    const panes::NavBarLayout nav = panes::nav_bar_layout(r.w, m);
    const ui::Rect back = nav.button(panes::NavSlot::back).rect;
    EXPECT_TRUE(f.click(r.x + back.x + back.w / 2, r.y + back.y + back.h / 2, 9.0));
    EXPECT_EQ(f.tab().location, f.dir.path);
}

// The bookmark button, like every other press on the navigation bar, closes an open dropdown.
TEST(PointerPress, TheBookmarkButtonClosesTheHistoryDropdown) {
    PointerFixture f;
    settings::set_bookmarks({});
    const panes::LeafRect r = f.rect(f.leaf().id);
    const panes::NavBarLayout nav = panes::nav_bar_layout(r.w, ui::PaneMetrics::make(ui::tab_strip_height()));
    const auto centre = [&](panes::NavSlot s) {
        const ui::Rect b = nav.button(s).rect;
        return std::pair{r.x + b.x + b.w / 2, r.y + b.y + b.h / 2};
    };
    const auto [hx, hy] = centre(panes::NavSlot::history);
    f.click(hx, hy, 1.0);
    ASSERT_TRUE(f.leaf().history_open);
    const auto [bx, by] = centre(panes::NavSlot::bookmark);
    EXPECT_TRUE(f.click(bx, by, 2.0));
    EXPECT_TRUE(sidebar::is_bookmarked(f.ui->sidebar, f.tab().location));
    EXPECT_FALSE(f.leaf().history_open);
    EXPECT_FALSE(f.leaf().history_labels);
    sidebar::remove_bookmark(f.ui->sidebar, f.tab().location);
    settings::set_bookmarks({});
}

TEST(PointerPress, HeaderPressSortsOnReleaseAndNameHeaderToggles) {
    PointerFixture f;
    const panes::LeafRect r = f.rect(f.leaf().id);
    const float header_y = f.header_y();
    const panes::HeaderLayout hl = f.header();
    const auto size_cell = hl.cell_of(settings::ColumnKind::size);
    f.press(r.x + size_cell->x + size_cell->width / 2, header_y, 0);
    EXPECT_EQ(f.ui->gesture.kind, kGestureHeaderPress);
    EXPECT_EQ(f.tab().sort_key, panes::SortKey::name) << "the sort waits for the release";
    finish_gesture(*f.ui, f.text, W, H);
    EXPECT_EQ(f.tab().sort_key, panes::SortKey::size);
    // Files by size, ascending, after the folders.
    EXPECT_EQ(f.tab().entries[f.tab().rows[2].entry].name, "a_small.txt");
    EXPECT_EQ(f.tab().entries[f.tab().rows[4].entry].name, "b_big.txt");

    // The Name header outside its check box sorts by name; a second press flips the order.
    const float name_x = r.x + hl.name.x + hl.name.width - 10;
    f.click(name_x, header_y, 1);
    EXPECT_EQ(f.tab().sort_key, panes::SortKey::name);
    const bool asc = f.tab().ascending;
    f.click(name_x, header_y, 2);
    EXPECT_NE(f.tab().ascending, asc);
}

TEST(PointerPress, SlowClickRenameOnlyOnTheFocusedUnselectedDetailsRow) {
    PointerFixture f;
    const auto [x, y] = f.row_point(f.row_of("c_mid.txt"));
    f.click(x, y, 1.0);
    EXPECT_FALSE(f.ui->pending_slow_rename);
    f.click(x, y, 2.0);
    ASSERT_TRUE(f.ui->pending_slow_rename);
    EXPECT_EQ(f.ui->pending_slow_rename->filename(), "c_mid.txt");
    // The next press drops the request; with a selection none is made.
    const auto [bx, by] = f.row_point(f.row_of("beta"));
    f.click(bx, by, 3.0, false, true);
    EXPECT_FALSE(f.ui->pending_slow_rename);
    f.click(x, y, 4.0);
    f.click(x, y, 5.0);
    EXPECT_FALSE(f.ui->pending_slow_rename);
}

TEST(PointerPress, DividerDragMovesTheSplitAndOutsidePressesChangeNothing) {
    PointerFixture f;
    f.split();
    const panes::DividerRect d = panes::pane_layout(f.ui->panes.root, f.area()).dividers[0];
    const std::uint32_t focused = f.ui->panes.focused_leaf_id;
    EXPECT_TRUE(f.press(d.x + 3, 300, 0));
    EXPECT_EQ(f.ui->panes.focused_leaf_id, focused) << "a divider press focuses no pane";
    EXPECT_TRUE(f.move(300, 310));
    finish_gesture(*f.ui, f.text, W, H);
    const panes::DividerRect after = panes::pane_layout(f.ui->panes.root, f.area()).dividers[0];
    EXPECT_NEAR(after.x + after.w / 2, 300.0f, 0.5f);

    EXPECT_FALSE(f.press(3, 300, 1)) << "the window margin holds no pane";
    EXPECT_FALSE(f.ui->gesture.active());
}

TEST(PointerPress, OpenViewPopupTakesAnyPressInItsPane) {
    PointerFixture f;
    f.leaf().view_menu_open = true;
    const auto [x, y] = f.row_point(0);
    EXPECT_TRUE(f.click(x, y, 1.0));
    EXPECT_FALSE(f.leaf().view_menu_open);
    EXPECT_FALSE(f.tab().focus.has_value()) << "the press only closed the popup";
}

TEST(PointerPress, TabStripNewTabCloseAndActivate) {
    PointerFixture f;
    const panes::LeafRect r = f.rect(f.leaf().id);
    auto strip = [&] {
        return panes::leaf_tab_strip_layout(f.leaf(), r.w, ui::left_chrome_inset(r.x, r.y),
                                            ui::right_chrome_inset(r.x, r.y, r.w, W));
    };
    f.click(r.x + strip().new_tab.x + 5, r.y + strip().new_tab.y + 5, 0);
    ASSERT_EQ(f.leaf().tabs.size(), 2u);
    EXPECT_EQ(f.leaf().active, 1u);
    // A press on the first tab's body activates it on release.
    f.click(r.x + strip().tabs[0].x + 10, r.y + strip().tabs[0].y + 10, 1);
    EXPECT_EQ(f.leaf().active, 0u);
    // The active tab's close button (right end, inside its last 34 px).
    const panes::TabRect t0 = strip().tabs[0];
    f.click(r.x + t0.x + t0.width - 14, r.y + t0.y + 11, 2);
    EXPECT_EQ(f.leaf().tabs.size(), 1u);
}

TEST(PointerPress, BackgroundPressClearsFocusAndSelection) {
    PointerFixture f;
    const auto [x, y] = f.row_point(1);
    f.click(x, y, 0, false, true);
    ASSERT_FALSE(f.tab().selection.empty());
    const panes::LeafRect r = f.rect(f.leaf().id);
    f.press(r.x + 100, r.y + r.h - 60, 1);
    EXPECT_EQ(f.ui->gesture.kind, kGestureMarquee);
    finish_gesture(*f.ui, f.text, W, H);
    EXPECT_TRUE(f.tab().selection.empty());
    EXPECT_FALSE(f.tab().focus.has_value());
}

TEST(PointerPress, VanishedFolderRaisesTheToast) {
    PointerFixture f;
    f.tab().missing = true;
    const auto [x, y] = f.row_point(1);
    EXPECT_TRUE(f.click(x, y, 0));
    ASSERT_EQ(f.ui->toasts.size(), 1u);
}

// ---- View switcher ----

TEST(ViewSwitch, ScopeDecidesWhichTabsChange) {
    PointerFixture f;
    f.ui->panes.new_tab_here(f.text, f.ui->job_links());
    f.ui->panes.new_tab_here(f.text, f.ui->job_links());
    const std::uint32_t second = f.split();
    const std::uint32_t first = 1;
    auto modes = [&](std::uint32_t id) {
        std::vector<panes::ViewMode> out;
        for (const auto& t : f.ui->panes.root.find_leaf(id)->tabs) out.push_back(t.view_mode);
        return out;
    };
    using V = panes::ViewMode;
    const V gallery = V::gallery, grid = V::icon_grid, columns = V::column_view;
    apply_view_mode(*f.ui, first, V::gallery, std::nullopt, 0);
    EXPECT_EQ(modes(first), (std::vector<V>{V::details, V::details, gallery}));
    apply_view_mode(*f.ui, first, V::icon_grid, 6, 1);
    EXPECT_EQ(modes(first), (std::vector<V>{grid, grid, grid}));
    for (const auto& t : f.ui->panes.root.find_leaf(first)->tabs) EXPECT_EQ(t.zoom_level, 6u);
    EXPECT_EQ(modes(second), (std::vector<V>{V::details}));
    apply_view_mode(*f.ui, 999, V::column_view, std::nullopt, 2);  // every pane; the id is not used
    EXPECT_EQ(modes(second), (std::vector<V>{columns}));
    EXPECT_EQ(modes(first), (std::vector<V>{columns, columns, columns}));
    apply_view_mode(*f.ui, 999, V::details, std::nullopt, 0);  // unknown leaf: nothing
    EXPECT_EQ(modes(second), (std::vector<V>{columns}));
}

TEST(ViewSwitch, TransitionsFollowModeAndSizeClass) {
    using V = panes::ViewMode;
    PointerFixture f;
    panes::PaneLeaf& leaf = f.leaf();
    apply_view_mode(*f.ui, leaf.id, V::details, std::nullopt, 0);
    EXPECT_EQ(leaf.view_transition, 1.0f) << "details again starts nothing";

    apply_view_mode(*f.ui, leaf.id, V::icon_grid, 11, 0);  // details to extra large: one mode switch
    EXPECT_EQ(leaf.view_transition, 0.0f);
    EXPECT_TRUE(leaf.transition_is_mode_switch);
    EXPECT_EQ(leaf.previous_view_mode, V::details);
    EXPECT_EQ(f.tab().zoom_level, 11u);

    leaf.view_transition = 1.0f;
    f.tab().zoom_level = 3;
    apply_view_mode(*f.ui, leaf.id, V::icon_grid, 1, 0);  // medium to medium
    EXPECT_EQ(leaf.view_transition, 1.0f);
    EXPECT_EQ(f.tab().zoom_level, 1u);
    f.tab().zoom_level = 3;
    apply_view_mode(*f.ui, leaf.id, V::icon_grid, 6, 0);  // medium to large: a size transition
    EXPECT_EQ(leaf.view_transition, 0.0f);
    EXPECT_FALSE(leaf.transition_is_mode_switch);
    EXPECT_EQ(leaf.previous_size_class, 1);
    apply_view_mode(*f.ui, leaf.id, V::icon_grid, 14, 0);  // while it runs, none more
    EXPECT_EQ(leaf.previous_size_class, 1);
    apply_view_mode(*f.ui, leaf.id, V::icon_grid, -5, 0);
    EXPECT_EQ(f.tab().zoom_level, 0u) << "negative levels become 0";
}

// ---- Bottom bar ----

TEST(BottomBar, LayoutWideNarrowAndHits) {
    const panes::BottomBarLayout w = panes::BottomBarLayout::make(1600, 600, 1, 50, 50, 1);
    EXPECT_TRUE(w.wide);
    EXPECT_EQ(w.view_w, 118);
    EXPECT_EQ(w.view_x, 1474);
    EXPECT_EQ(w.grouping_x, 1448);
    EXPECT_EQ(w.files_x, 1364);
    EXPECT_EQ(w.folders_x, 1280);
    EXPECT_EQ(w.detail_x, 1254);
    EXPECT_EQ(w.filter.w, 560);

    const panes::BottomBarLayout m = panes::BottomBarLayout::make(500, 600, 1, 40, 40, 1);
    EXPECT_FALSE(m.wide);
    EXPECT_FALSE(m.narrow);
    EXPECT_EQ(m.view_x, 448);
    EXPECT_EQ(m.grouping_x, 422);
    EXPECT_EQ(m.files_x, 392);
    EXPECT_EQ(m.folders_x, 362);
    EXPECT_FLOAT_EQ(m.filter.w, 190);
    const panes::BottomBarLayout n = panes::BottomBarLayout::make(300, 600, 1, 40, 40, 1);
    EXPECT_TRUE(n.narrow);
    EXPECT_EQ(n.filter.w, 28);
    EXPECT_EQ(panes::BottomBarLayout::make(1600, 600, 1, 0, 0, 1).folders_w, 58);
    EXPECT_EQ(panes::BottomBarLayout::make(1600, 600, 0, 50, 50, 1).bar.y, 600) << "reveal 0 hides it below";

    const float ry = w.row_y + 11;
    struct Case {
        float x, y;
        panes::BottomBarHit hit;
    } cases[] = {
        {1474, ry, panes::BottomBarHit::view},       {1592, ry, panes::BottomBarHit::view},
        {1460, ry, panes::BottomBarHit::grouping},  {1400, ry, panes::BottomBarHit::files},
        {1300, ry, panes::BottomBarHit::folders},   {1262, ry, panes::BottomBarHit::detail},
        {1278, ry, panes::BottomBarHit::elsewhere}, {20, ry, panes::BottomBarHit::filter},
        {w.tree.x + 2, ry, panes::BottomBarHit::tree}, {800, ry, panes::BottomBarHit::elsewhere},
        {800, w.bar.y - 0.5f, panes::BottomBarHit::none},
    };
    for (const Case& c : cases) EXPECT_EQ(w.hit_test(c.x, c.y), c.hit) << c.x << "," << c.y;
    // Without the detail button (reveal at most 0.5) its place hits nothing.
    EXPECT_EQ(panes::BottomBarLayout::make(1600, 600, 1, 50, 50, 0.5f).hit_test(1262, ry), panes::BottomBarHit::elsewhere);

    // The popup: 132 × 220 above the view button; 30-px row bands.
    const ui::Rect p = w.view_popup_rect();
    EXPECT_EQ(p.x + p.w, w.view_x + w.view_w);
    EXPECT_EQ(p.y + p.h, w.row_y - 6);
    EXPECT_EQ(w.view_popup_row_at(p.x + 50, p.y + 5 + 30 * 4 + 29), std::optional<std::size_t>(4));
    EXPECT_EQ(w.view_popup_row_at(p.x + 50, p.y + 5 + 30), std::optional<std::size_t>(0)) << "a shared edge: upper";
    EXPECT_EQ(w.view_popup_row_at(p.x + 2, p.y + 50), std::nullopt);
    EXPECT_EQ(w.view_popup_row_at(p.x - 1, p.y + 50), std::nullopt);
}

TEST(BottomBar, PressesCycleGroupingOpenThePopupAndApplyItsView) {
    PointerFixture f;
    const panes::LeafRect r = f.rect(f.leaf().id);
    auto bar = [&] { return panes::bottom_bar_layout(f.leaf(), r.w, r.h, f.ui->labels); };
    const float ry = r.y + bar().row_y + 11;
    f.tab().list_scroll = 20;
    std::vector<settings::Grouping> seen;
    for (int i = 0; i < 3; ++i) {
        f.click(r.x + bar().grouping_x + 11, ry, i);
        seen.push_back(f.tab().grouping);
    }
    EXPECT_EQ(seen, (std::vector<settings::Grouping>{settings::Grouping::files_first, settings::Grouping::mixed,
                                                    settings::Grouping::folders_first}));
    EXPECT_EQ(f.tab().list_scroll, 0);
    // Hidden folders: two rows fewer.
    const std::size_t rows = f.tab().rows.size();
    f.click(r.x + bar().folders_x + 5, ry, 5);
    EXPECT_EQ(f.tab().rows.size(), rows - 2);
    EXPECT_EQ(f.ui->hovered_bottom_bar, static_cast<std::uint8_t>(panes::BottomBarHit::folders));
    EXPECT_EQ(choose_cursor(*f.ui, W, H), platform::CursorShape::hand);
    f.move(r.x + 20, ry);
    EXPECT_EQ(choose_cursor(*f.ui, W, H), platform::CursorShape::text) << "the filter box";

    // A popup the pointer's rest opened stays open when the button is then pressed (a press that
    // comes just after the rest opened it must not close it again) and no longer closes on leaving.
    f.leaf().view_menu_open = f.leaf().view_menu_by_hover = true;
    f.click(r.x + bar().view_x + 10, ry, 5.5);
    ASSERT_TRUE(f.leaf().view_menu_open);
    EXPECT_FALSE(f.leaf().view_menu_by_hover);
    f.click(r.x + bar().view_x + 10, ry, 5.7);
    EXPECT_FALSE(f.leaf().view_menu_open) << "a press on the button closes a popup it opened";
    // The view button opens the popup; its Large Icons row shows the icon grid at that size.
    f.click(r.x + bar().view_x + 10, ry, 6);
    ASSERT_TRUE(f.leaf().view_menu_open);
    const ui::Rect p = bar().view_popup_rect();
    f.move(r.x + p.x + 50, r.y + p.y + 5 + 30 * 1 + 10);
    EXPECT_EQ(f.leaf().view_menu_row, std::optional<std::size_t>(1)) << "hovering moves the popup's row";
    f.ui->toasts.clear();
    f.click(r.x + p.x + 50, r.y + p.y + 5 + 30 * 1 + 10, 7);  // Large Icons
    EXPECT_FALSE(f.leaf().view_menu_open);
    EXPECT_EQ(f.tab().view_mode, panes::ViewMode::icon_grid);
    EXPECT_EQ(f.tab().zoom_level, 6u);
    // The filter box takes the filter focus.
    f.click(r.x + 20, ry, 8);
    EXPECT_EQ(f.ui->panes.filter_focus_leaf(), std::optional<std::uint32_t>(f.leaf().id));
}

TEST(PointerGestureMarquee, SelectsTheRowsItSpansAndCtrlKeepsTheBase) {
    PointerFixture f;
    const panes::LeafRect r = f.rect(f.leaf().id);
    const float x = r.x + 400;  // right of every name: the rows' empty part is still a row
    const float below = f.row_point(f.tab().rows.size() - 1).second + 30;  // under the last row
    f.press(x, below, 0);
    ASSERT_EQ(f.ui->gesture.kind, kGestureMarquee);
    f.move(x, below - 1);  // within the start distance: nothing yet
    EXPECT_TRUE(f.tab().selection.empty());
    f.move(x + 50, f.row_point(3).second);  // up over the last two rows (rows 3 and 4)
    EXPECT_EQ(f.tab().selection.size(), 2u);
    const auto rect = marquee_rect(*f.ui, W, H);
    ASSERT_TRUE(rect);
    EXPECT_FLOAT_EQ(rect->y + rect->h, below);
    EXPECT_FLOAT_EQ(rect->w, 50);
    finish_gesture(*f.ui, f.text, W, H);
    EXPECT_EQ(f.tab().selection.size(), 2u) << "a started marquee keeps what it selected";

    // With ctrl the selection so far stays and the marquee adds to it.
    f.press(x, below, 1, false, true);
    f.move(x, f.row_point(0).second);
    EXPECT_EQ(f.tab().selection.size(), f.tab().rows.size());
    f.move(x, f.row_point(4).second);
    EXPECT_EQ(f.tab().selection.size(), 2u) << "rows 3 and 4 were the base; row 4 is under the marquee";
    finish_gesture(*f.ui, f.text, W, H);
    EXPECT_FALSE(marquee_rect(*f.ui, W, H));
}

// After a large selection a marquee starts over with the rows it spans, and the set lets go of the room
// the large selection took (a move costs what the marquee covers, not what was selected before).
TEST(PointerGestureMarquee, AfterALargeSelectionAMarqueeStartsOverSmall) {
    PointerFixture f;
    // A selection of thousands of paths (rows of another listing of the same folder, say).
    for (int i = 0; i < 5000; ++i) f.tab().selection.insert((f.dir.path / ("gone-" + std::to_string(i))).string());
    const panes::LeafRect r = f.rect(f.leaf().id);
    const float x = r.x + 400;
    const float below = f.row_point(f.tab().rows.size() - 1).second + 30;
    f.press(x, below, 0);
    ASSERT_EQ(f.ui->gesture.kind, kGestureMarquee);
    f.move(x + 20, f.row_point(4).second);
    f.move(x + 20, f.row_point(3).second);
    EXPECT_EQ(f.tab().selection.size(), 2u) << "rows 3 and 4";
    EXPECT_TRUE(f.tab().is_selected(*f.tab().row_path(3)));
    EXPECT_FALSE(f.tab().is_selected(*f.tab().row_path(2)));
    EXPECT_LE(f.tab().selection.bucket_count(), 4 * f.tab().selection.size() + 64);
    finish_gesture(*f.ui, f.text, W, H);
}

// A marquee over an opened folder takes its loaded children along and lets them go with it when it
// moves off, except what the ctrl base held.
TEST(PointerGestureMarquee, AnOpenedFolderGoesWithItsChildrenAndTheBaseStays) {
    PointerFixture f;
    const std::filesystem::path alpha = f.dir.path / "alpha", beta = f.dir.path / "beta";
    f.tab().toggle_expanded(f.text, alpha);
    f.tab().ingest_children_chunk(alpha, *files::list_location(alpha), true);
    f.tab().refresh(f.text);
    ASSERT_EQ(f.tab().rows.size(), 6u);  // alpha, inner.txt, beta and the three files
    f.click(f.row_point(f.row_of("beta")).first, f.row_point(f.row_of("beta")).second, 0, false, true);
    ASSERT_TRUE(f.tab().is_selected(beta));
    const float x = f.rect(f.leaf().id).x + 400;
    f.press(x, f.row_point(5).second + 30, 1, false, true);
    ASSERT_EQ(f.ui->gesture.kind, kGestureMarquee);
    f.move(x, f.row_point(0).second);
    EXPECT_EQ(f.tab().selection.size(), 6u);
    EXPECT_TRUE(f.tab().is_selected(alpha / "inner.txt"));
    f.move(x, f.row_point(3).second);  // rows 3 to 5: the three files
    EXPECT_FALSE(f.tab().is_selected(alpha));
    EXPECT_FALSE(f.tab().is_selected(alpha / "inner.txt"));
    EXPECT_TRUE(f.tab().is_selected(beta)) << "the base stays";
    EXPECT_EQ(f.tab().selection.size(), 4u);
    f.move(x, f.row_point(1).second);  // the child row alone, not its folder
    EXPECT_TRUE(f.tab().is_selected(alpha / "inner.txt"));
    EXPECT_FALSE(f.tab().is_selected(alpha));
    finish_gesture(*f.ui, f.text, W, H);
    EXPECT_EQ(f.tab().selection.size(), 5u) << "inner.txt, beta and the three files";
}

TEST(PointerGestureTabDrag, AReleaseInTheStripMovesTheTabAndKeepsItActive) {
    PointerFixture f;
    f.ui->panes.new_tab_here(f.text, f.ui->job_links());
    f.ui->panes.new_tab_here(f.text, f.ui->job_links());
    ASSERT_EQ(f.leaf().tabs.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) f.leaf().tabs[i].title = "tab" + std::to_string(i);
    const panes::LeafRect r = f.rect(f.leaf().id);
    const panes::TabStripLayout strip = panes::leaf_tab_strip_layout(
        f.leaf(), r.w, ui::left_chrome_inset(r.x, r.y), ui::right_chrome_inset(r.x, r.y, r.w, W));
    const float y = r.y + strip.tabs[0].y + 11;
    f.press(r.x + strip.tabs[0].x + 10, y, 0);
    ASSERT_EQ(f.ui->gesture.kind, kGestureTabPress);
    // Past the last tab's centre: the end of the strip.
    f.move(r.x + strip.tabs[2].x + strip.tabs[2].width - 5, y);
    ASSERT_TRUE(f.ui->gesture.started);
    const auto drop = tab_drop(*f.ui, W, H);
    ASSERT_TRUE(drop);
    EXPECT_EQ(drop->index, 3u);
    finish_gesture(*f.ui, f.text, W, H);
    EXPECT_EQ(f.leaf().tabs[2].title, "tab0");
    EXPECT_EQ(f.leaf().tabs[0].title, "tab1");
    EXPECT_EQ(f.leaf().active, 2u);

    // Released below the strip: the order stays.
    f.press(r.x + strip.tabs[0].x + 10, y, 1);
    f.move(r.x + 300, r.y + 300);
    EXPECT_FALSE(tab_drop(*f.ui, W, H));
    finish_gesture(*f.ui, f.text, W, H);
    EXPECT_EQ(f.leaf().tabs[0].title, "tab1");
}

TEST(PointerGestureHeader, ADraggedColumnSettlesWhereItIsLetGo) {
    PointerFixture f;
    const panes::LeafRect r = f.rect(f.leaf().id);
    const float header_y = f.header_y();
    const panes::HeaderLayout hl = f.header();
    const auto type = hl.cell_of(settings::ColumnKind::type);
    const auto size = hl.cell_of(settings::ColumnKind::size);
    ASSERT_TRUE(type && size);
    const std::vector<settings::ColumnKind> before = f.leaf().column_order;
    f.press(r.x + type->x + type->width / 2, header_y, 0);
    f.move(r.x + size->right() + 2, header_y);
    ASSERT_TRUE(f.ui->pane_hover.header_drag.has_value()) << "the header follows the pointer";
    finish_gesture(*f.ui, f.text, W, H);
    EXPECT_FALSE(f.ui->pane_hover.header_drag.has_value());
    EXPECT_EQ(f.leaf().column_order.back(), settings::ColumnKind::type);
    EXPECT_EQ(f.leaf().column_order.size(), before.size());
    EXPECT_EQ(f.tab().sort_key, panes::SortKey::name) << "a drag does not sort";
}

// Every gesture that waits for the start distance: a move of 5 px leaves it a press, one past 6 px starts
// it; a press released unstarted does what a click does there.
TEST(PointerGestureStart, PressesWaitForTheStartDistanceAndUnstartedReleasesClick) {
    struct Case {
        const char* name;
        std::uint8_t kind;
        // The press point; the leaf gets a second tab first so that a tab press has one to activate.
        std::function<std::pair<float, float>(PointerFixture&)> point;
        // What an unstarted release must have done.
        std::function<void(PointerFixture&)> clicked;
    };
    const std::vector<Case> cases = {
        {"tab", kGestureTabPress,
         [](PointerFixture& f) {
             const panes::LeafRect r = f.rect(f.leaf().id);
             const panes::TabStripLayout s = panes::leaf_tab_strip_layout(
                 f.leaf(), r.w, ui::left_chrome_inset(r.x, r.y), ui::right_chrome_inset(r.x, r.y, r.w, W));
             return std::pair{r.x + s.tabs[0].x + 10, r.y + s.tabs[0].y + 11};
         },
         [](PointerFixture& f) { EXPECT_EQ(f.leaf().active, 0u) << "the pressed tab became active"; }},
        {"header", kGestureHeaderPress,
         [](PointerFixture& f) {
             const auto size = f.header().cell_of(settings::ColumnKind::size);
             return std::pair{f.rect(f.leaf().id).x + size->x + size->width / 2, f.header_y()};
         },
         [](PointerFixture& f) { EXPECT_EQ(f.tab().sort_key, panes::SortKey::size) << "sorted by the column"; }},
        {"marquee", kGestureMarquee,
         [](PointerFixture& f) {
             const panes::LeafRect r = f.rect(f.leaf().id);
             return std::pair{r.x + 400, f.row_point(f.tab().rows.size() - 1).second + 30};
         },
         [](PointerFixture& f) {
             EXPECT_TRUE(f.tab().selection.empty());
             EXPECT_FALSE(f.tab().focus.has_value()) << "the background press cleared the focus";
         }},
        {"file", kGestureFileDrag, [](PointerFixture& f) { return f.row_point(2); },
         [](PointerFixture& f) {
             ASSERT_TRUE(f.tab().focus.has_value());
             EXPECT_EQ(f.tab().focus->filename(), "a_small.txt");
             EXPECT_TRUE(f.tab().selection.empty()) << "a plain click focuses, it does not select";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PointerFixture f;
        f.ui->panes.new_tab_here(f.text, f.ui->job_links());
        ASSERT_EQ(f.leaf().active, 1u);
        const auto [x, y] = c.point(f);
        f.press(x, y, 0);
        ASSERT_EQ(f.ui->gesture.kind, c.kind);
        f.move(x + 3, y + 4);  // 5 px away
        EXPECT_FALSE(f.ui->gesture.started);
        EXPECT_FALSE(marquee_rect(*f.ui, W, H));
        finish_gesture(*f.ui, f.text, W, H);
        EXPECT_FALSE(f.ui->gesture.active());
        c.clicked(f);

        PointerFixture g;
        g.ui->panes.new_tab_here(g.text, g.ui->job_links());
        const auto [gx, gy] = c.point(g);
        g.press(gx, gy, 0);
        g.move(gx + 7, gy);
        EXPECT_TRUE(g.ui->gesture.started) << "7 px is past the start distance";
        finish_gesture(*g.ui, g.text, W, H);
        EXPECT_FALSE(g.ui->gesture.active());
        EXPECT_EQ(g.leaf().tabs.size(), 2u);
        EXPECT_EQ(g.tab().sort_key, panes::SortKey::name) << "a started header drag does not sort";
    }
}

TEST(PointerGestureColumnResize, TheGripFollowsThePointerFromThePressAndTheReleaseKeepsTheWidth) {
    PointerFixture f;
    const panes::LeafRect r = f.rect(f.leaf().id);
    const auto type = f.header().cell_of(settings::ColumnKind::type);
    ASSERT_TRUE(type);
    const float before = f.leaf().column_widths.width(settings::ColumnKind::type);
    const float grip_x = r.x + type->x + type->width + 6;  // the middle of the 12-px gap after the cell
    f.press(grip_x, f.header_y(), 0);
    ASSERT_EQ(f.ui->gesture.kind, kGestureColumnResize);
    EXPECT_TRUE(f.move(grip_x + 2, f.header_y())) << "no start distance: the width follows at once";
    EXPECT_FLOAT_EQ(f.leaf().column_widths.width(settings::ColumnKind::type), before + 2);
    f.move(grip_x + 40, f.header_y() + 200);  // off the header: only x counts
    EXPECT_FLOAT_EQ(f.leaf().column_widths.width(settings::ColumnKind::type), before + 40);
    f.move(grip_x - 1000, f.header_y());
    EXPECT_FLOAT_EQ(f.leaf().column_widths.width(settings::ColumnKind::type), panes::MIN_COLUMN_WIDTH);
    f.move(grip_x + 40, f.header_y());
    finish_gesture(*f.ui, f.text, W, H);
    EXPECT_FALSE(f.ui->gesture.active());
    EXPECT_FLOAT_EQ(f.leaf().column_widths.width(settings::ColumnKind::type), before + 40);
    EXPECT_EQ(f.tab().sort_key, panes::SortKey::name) << "a grip press does not sort";
    f.move(grip_x + 80, f.header_y());
    EXPECT_FLOAT_EQ(f.leaf().column_widths.width(settings::ColumnKind::type), before + 40)
        << "after the release the pointer moves nothing";
}

// A column widened as far as the pointer goes takes only what the columns after it can give (each keeps
// 32 px): the last column still ends inside the list.
TEST(PointerGestureColumnResize, WideningAColumnKeepsEveryColumnInsideTheList) {
    PointerFixture f;
    const panes::LeafRect r = f.rect(f.leaf().id);
    const auto type = f.header().cell_of(settings::ColumnKind::type);
    ASSERT_TRUE(type);
    const float last_right = f.header().cells().back().right();
    const float grip_x = r.x + type->x + type->width + 6;
    f.press(grip_x, f.header_y(), 0);
    f.move(grip_x + 2000, f.header_y());
    EXPECT_NEAR(f.header().cells().back().right(), last_right, 0.5f) << "the columns keep their total";
    for (auto k : {settings::ColumnKind::folders, settings::ColumnKind::files, settings::ColumnKind::size})
        EXPECT_FLOAT_EQ(f.leaf().column_widths.width(k), panes::MIN_COLUMN_WIDTH);
    finish_gesture(*f.ui, f.text, W, H);
    // The widths made are the pane's own from now on: a narrower and a wider window bring them back.
    const float widened = f.leaf().column_widths.width(settings::ColumnKind::type);
    f.leaf().refit_columns(r.w - 300);
    f.leaf().refit_columns(r.w);
    EXPECT_FLOAT_EQ(f.leaf().column_widths.width(settings::ColumnKind::type), widened);
}

// Stacked panes keep a tab strip, a navigation bar and a row each; side-by-side panes keep the buttons
// of the window's corners.
TEST(PointerGestureDivider, EachPaneKeepsItsChrome) {
    const float chrome = ui::tab_strip_height() + ui::bar_height() + ui::row_height();
    const auto [lo, hi] = panes::divider_ratio_bounds(panes::SplitOrientation::Vertical, {6, 6, 888, 628}, 900);
    EXPECT_NEAR(lo * (628 - 6), chrome, 0.01f);
    EXPECT_NEAR((1 - hi) * (628 - 6), chrome, 0.01f);
    const auto [l2, h2] = panes::divider_ratio_bounds(panes::SplitOrientation::Horizontal, {6, 6, 888, 628}, 900);
    EXPECT_NEAR(l2 * (888 - 6), 92, 0.01f) << "the window-menu and sidebar buttons keep their room";
    EXPECT_GE((1 - h2) * (888 - 6), 120.0f) << "room for the caption buttons";
    // Below the caption band only the least pane width counts.
    const auto [l3, h3] = panes::divider_ratio_bounds(panes::SplitOrientation::Horizontal, {6, 300, 888, 300}, 900);
    EXPECT_NEAR(l3 * 882, 92, 0.01f);
    EXPECT_NEAR((1 - h3) * 882, 92, 0.01f);

    // Dragged past the bottom, a stacked divider stops where the lower pane keeps its chrome.
    PointerFixture f;
    const std::uint32_t id = f.ui->panes.take_id();
    ASSERT_TRUE(f.ui->panes.root.split_leaf(f.ui->panes.focused_leaf_id, panes::SplitOrientation::Vertical, true,
                                            panes::PaneLeaf::make(id, panes::Tab::open(f.text, f.dir.path), 400),
                                            f.ui->panes.next_node_id));
    f.settle();
    const panes::DividerRect d = panes::pane_layout(f.ui->panes.root, f.area()).dividers[0];
    f.press(400, d.y + 3, 0);
    ASSERT_EQ(f.ui->gesture.kind, kGestureDivider);
    f.move(400, H + 100);
    finish_gesture(*f.ui, f.text, W, H);
    EXPECT_GE(f.rect(id).h, chrome - 0.5f);
}

// Escape during a drag ends it through its own end: a Ctrl marquee gives back the selection held before
// it, a dragged header settles and loses its mark.
TEST(PointerGestureCancel, EscapeRestoresTheSelectionBeforeACtrlMarqueeAndSettlesAHeaderDrag) {
    PointerFixture f;
    const float x = f.rect(f.leaf().id).x + 400;
    f.click(f.row_point(0).first, f.row_point(0).second, 0, false, true);
    f.click(f.row_point(1).first, f.row_point(1).second, 1, false, true);
    const panes::PathSet before = f.tab().selection;
    ASSERT_EQ(before.size(), 2u);  // alpha and beta
    f.press(x, f.row_point(4).second + 30, 2, false, true);
    f.move(x, f.row_point(2).second);
    ASSERT_GT(f.tab().selection.size(), before.size());
    EXPECT_TRUE(cancel_gesture(*f.ui, f.text, W, H));
    EXPECT_EQ(f.tab().selection, before);
    EXPECT_FALSE(f.ui->gesture.active());
    EXPECT_TRUE(f.ui->marquee_base.empty());
    EXPECT_FALSE(cancel_gesture(*f.ui, f.text, W, H)) << "nothing under way";

    const panes::LeafRect r = f.rect(f.leaf().id);
    const auto type = f.header().cell_of(settings::ColumnKind::type);
    const auto size = f.header().cell_of(settings::ColumnKind::size);
    ASSERT_TRUE(type && size);
    f.press(r.x + type->x + type->width / 2, f.header_y(), 3);
    f.move(r.x + size->right() + 2, f.header_y());
    ASSERT_TRUE(f.ui->pane_hover.header_drag.has_value());
    EXPECT_TRUE(cancel_gesture(*f.ui, f.text, W, H));
    EXPECT_FALSE(f.ui->pane_hover.header_drag.has_value()) << "the mark goes with the drag";
    EXPECT_EQ(f.leaf().column_order.back(), settings::ColumnKind::type) << "the column settles where it was";
    EXPECT_EQ(f.tab().sort_key, panes::SortKey::name);
}

TEST(PointerGestureScrollbar, TheThumbFollowsThePointerAndATrackPressJumpsFirst) {
    PointerFixture f;
    for (int i = 0; i < 150; ++i) f.dir.write("many/f" + std::to_string(1000 + i) + ".txt", "x");
    ASSERT_TRUE(f.tab().go_to(f.text, f.dir.path / "many"));
    f.settle();
    const panes::LeafRect r = f.rect(f.leaf().id);
    auto bar = [&] {
        const auto [m, c] = panes::leaf_content(f.leaf(), r.w, r.h);
        const panes::Tab& t = f.tab();
        auto sb = panes::list_scrollbar_layout(t.list_scroll, t.row_count(c.w),
                                               panes::view_item_height(t.zoom_shown, t.view_mode), c.w, c.h,
                                               c.bottom_reserve, panes::rows_top_offset(t.view_mode, m));
        EXPECT_TRUE(sb);
        ui::Rect thumb = sb->thumb, track = sb->track;
        thumb.x += r.x + c.x_off;
        thumb.y += r.y + c.y_off;
        track.x += r.x + c.x_off;
        track.y += r.y + c.y_off;
        return std::pair{thumb, track};
    };
    const auto [thumb, track] = bar();
    const float x = thumb.x + thumb.w / 2;
    f.press(x, thumb.y + 5, 0);
    ASSERT_EQ(f.ui->gesture.kind, kGestureScrollbar);
    EXPECT_EQ(f.tab().list_scroll, 0.0f) << "a press on the thumb does not scroll";
    EXPECT_TRUE(f.move(x, thumb.y + 45));
    EXPECT_NEAR(bar().first.y, thumb.y + 40, 1.0f) << "the thumb keeps its grab point under the pointer";
    f.move(x, track.y + track.h + 500);
    const float bottom = f.tab().list_scroll;
    EXPECT_NEAR(bar().first.y + bar().first.h, track.y + track.h, 1.0f) << "clamped at the end";
    finish_gesture(*f.ui, f.text, W, H);
    EXPECT_FALSE(f.ui->gesture.active());
    f.move(x, thumb.y);
    EXPECT_EQ(f.tab().list_scroll, bottom) << "after the release the pointer moves nothing";

    // A press on the track above the thumb centres the thumb there at once, then drags it.
    f.press(x, track.y + 60, 1);
    ASSERT_EQ(f.ui->gesture.kind, kGestureScrollbar);
    EXPECT_NEAR(bar().first.y + bar().first.h / 2, track.y + 60, 1.0f);
    finish_gesture(*f.ui, f.text, W, H);
}

// ---- The order of the left press ----

struct OrderFixture : PointerFixture {
    int sidebar_calls = 0, undos = 0;
    std::vector<std::uint64_t> undo_serials;
    bool sidebar_takes = false;
    bool press_all(float x, float y, double now) {
        move(x, y);
        LeftPressEnv env;
        env.pane.text = &text;
        env.pane.width = W;
        env.pane.height = H;
        env.pane.now = now;
        env.pane.open_file = [this](std::string_view p) { opened.emplace_back(p); };
        env.sidebar = [this] {
            ++sidebar_calls;
            return SidebarInput{sidebar_takes, sidebar_takes};
        };
        env.undo = [this](std::uint64_t serial) {
            ++undos;
            undo_serials.push_back(serial);
        };
        return dispatch_left_press(*ui, env);
    }
};

TEST(PointerPressOrder, ToastsThenRenameThenGestureThenWindowMenuThenSidebarThenPanes) {
    OrderFixture f;
    const auto [x, y] = f.row_point(1);

    // A toast over the row takes the press whole.
    ui::push_toast(f.ui->toasts, ui::ToastKind::info, "note", {}, f.text);
    const ui::Rect t = ui::toast_rect(f.ui->toasts, 0, W, H);
    EXPECT_TRUE(f.press_all(t.x + t.w / 2, t.y + t.h / 2, 1));
    EXPECT_TRUE(f.ui->toasts.empty());
    EXPECT_EQ(f.sidebar_calls, 0);

    // The rename field closes and the press goes on to the row; so does an unfinished gesture.
    f.ui->rename_editor = panes::make_rename_box(*f.tab().row_path(0), f.text);
    f.ui->gesture.kind = kGestureScrollbar;  // its release was lost
    f.ui->gesture.target = f.leaf().id;
    EXPECT_TRUE(f.press_all(x, y, 2));
    EXPECT_FALSE(f.ui->rename_editor);
    EXPECT_EQ(f.sidebar_calls, 1);
    EXPECT_TRUE(f.tab().focus.has_value()) << "then the row took the press";
    EXPECT_EQ(f.ui->gesture.kind, kGestureFileDrag) << "the old gesture ended; the row armed its own";
    finish_gesture(*f.ui, f.text, W, H);

    // An open window menu: any press only closes it.
    f.tab().focus.reset();
    f.ui->window_menu.open = true;
    EXPECT_TRUE(f.press_all(x, y, 3));
    EXPECT_FALSE(f.ui->window_menu.open);
    EXPECT_FALSE(f.tab().focus.has_value());
    EXPECT_EQ(f.sidebar_calls, 1);

    // The sidebar before the panes.
    f.sidebar_takes = true;
    EXPECT_TRUE(f.press_all(x, y, 4));
    EXPECT_FALSE(f.tab().focus.has_value());
    EXPECT_EQ(f.sidebar_calls, 2);
}

// The button undoes the operation its toast reports: the undo is asked for that operation's serial.
TEST(PointerPressOrder, AToastsUndoButtonRunsTheUndoOfItsOperation) {
    OrderFixture f;
    ui::push_toast(f.ui->toasts, ui::ToastKind::success, "moved", ui::ToastAction{0, "Undo", 41}, f.text);
    ui::push_toast(f.ui->toasts, ui::ToastKind::success, "renamed", ui::ToastAction{0, "Undo", 42}, f.text);
    const auto action = ui::toast_action_rect(f.ui->toasts, 0, W, H);
    ASSERT_TRUE(action);
    f.press_all(action->x + action->w / 2, action->y + action->h / 2, 1);
    EXPECT_EQ(f.undos, 1);
    EXPECT_EQ(f.undo_serials, std::vector<std::uint64_t>{41});
    ASSERT_EQ(f.ui->toasts.size(), 1u);
    EXPECT_EQ(f.ui->toasts[0].action_argument, 42u);
}

// A press that finds a drag whose release was lost cancels it: a tab dragged over another pane stays
// where it was.
TEST(PointerGestureCancel, APressAfterALostReleaseDropsNothing) {
    OrderFixture f;
    f.ui->panes.new_tab_here(f.text, f.ui->job_links());
    const std::uint32_t first = f.leaf().id;
    const std::uint32_t second = f.split();
    ASSERT_EQ(f.ui->panes.root.find_leaf(first)->tabs.size(), 2u);
    PointerGesture& g = f.ui->gesture;
    g.kind = kGestureTabPress;
    g.target = first;
    g.index = 0;
    g.started = true;
    // The release never came; the next press lands in the middle of the other pane.
    const panes::LeafRect r = f.rect(second);
    f.press_all(r.x + r.w / 2, r.y + r.h / 2, 1);
    EXPECT_EQ(f.ui->panes.root.find_leaf(first)->tabs.size(), 2u);
    EXPECT_EQ(f.ui->panes.root.find_leaf(second)->tabs.size(), 1u);
}

}  // namespace
}  // namespace folvin::app
