// The pane split tree: splitting, removal, the layout into leaf rectangles, dividers and tab-strip
// gaps, ratio clamping, per-leaf view changes, closing tabs and the animation walkers.
#include <gtest/gtest.h>

#include "panes/pane_tree.h"
#include "panes/tab_strip.h"
#include "settings/settings_values.h"
#include "model_support.h"

namespace folvin::panes {
namespace {

struct PaneTreeTest : test::ModelFixtureBase, ::testing::Test {
    test::JobChannels jobs;
    Tab welcome() { return Tab::open(text, welcome_location()); }
    PaneLeaf leaf(std::uint32_t id) { return PaneLeaf::make(id, welcome(), 400); }
    PaneTree tree() { return PaneTree::make(welcome(), 812); }
};

TEST_F(PaneTreeTest, FreshTreeHasLeafOneAndCounterTwo) {
    PaneTree t = tree();
    EXPECT_EQ(t.focused_leaf_id, 1u);
    EXPECT_EQ(t.next_node_id, 2u);
    EXPECT_EQ(t.focused_leaf().width, 800.0f);
    EXPECT_EQ(t.focused_leaf().tab_strip_height, ui::tab_strip_height());
    const FittedColumns fit = shown_column_widths(default_column_basis(), 800);
    EXPECT_EQ(t.focused_leaf().name_column_width, fit.name);
}

TEST_F(PaneTreeTest, SplitPlacesTheNewLeafAndNumbersTheSplit) {
    struct Case {
        SplitOrientation o;
        bool after;
        std::uint32_t first, second;
    };
    for (const Case c : {Case{SplitOrientation::Horizontal, false, 5, 1}, Case{SplitOrientation::Horizontal, true, 1, 5},
                         Case{SplitOrientation::Vertical, false, 5, 1}, Case{SplitOrientation::Vertical, true, 1, 5}}) {
        PaneTree t = tree();
        std::uint32_t counter = 7;
        ASSERT_TRUE(t.root.split_leaf(1, c.o, c.after, leaf(5), counter));
        EXPECT_EQ(counter, 8u);
        const PaneSplit* s = t.root.as_split();
        ASSERT_TRUE(s);
        EXPECT_EQ(s->id, 7u);
        EXPECT_EQ(s->ratio, 0.5f);
        EXPECT_EQ(s->orientation, c.o);
        EXPECT_EQ(s->first->as_leaf()->id, c.first);
        EXPECT_EQ(s->second->as_leaf()->id, c.second);
    }
    PaneTree t = tree();
    std::uint32_t counter = 2;
    EXPECT_FALSE(t.root.split_leaf(9, SplitOrientation::Horizontal, true, leaf(5), counter));
    EXPECT_EQ(counter, 2u);
    EXPECT_TRUE(t.root.is_leaf());
}

TEST_F(PaneTreeTest, LayoutSplitsTheAreaAroundSixPixelDividers) {
    PaneTree t = tree();
    t.root.split_leaf(1, SplitOrientation::Horizontal, true, leaf(t.take_id()), t.next_node_id);  // leaf 2, split 3
    const PaneLayout l = pane_layout(t.root, ui::Rect{6, 6, 1006, 606});
    ASSERT_EQ(l.leaves.size(), 2u);
    EXPECT_EQ(l.leaves[0], (LeafRect{1, 6, 6, 500, 606}));
    EXPECT_EQ(l.leaves[1], (LeafRect{2, 512, 6, 500, 606}));
    ASSERT_EQ(l.dividers.size(), 1u);
    EXPECT_EQ(l.dividers[0], (DividerRect{3, 506, 6, 6, 606, false}));
    // A vertical split under the right leaf.
    t.root.split_leaf(2, SplitOrientation::Vertical, true, leaf(9), t.next_node_id);
    const PaneLayout v = pane_layout(t.root, ui::Rect{6, 6, 1006, 606});
    ASSERT_EQ(v.leaves.size(), 3u);
    EXPECT_EQ(v.leaves[1], (LeafRect{2, 512, 6, 500, 300}));
    EXPECT_EQ(v.dividers[1], (DividerRect{4, 512, 306, 500, 6, true}));
    EXPECT_EQ(v.leaves[2], (LeafRect{9, 512, 312, 500, 300}));
    EXPECT_EQ(t.root.split_rect(4, ui::Rect{6, 6, 1006, 606}), (ui::Rect{512, 6, 500, 606}));
    EXPECT_EQ(t.root.split_rect(3, ui::Rect{6, 6, 1006, 606}), (ui::Rect{6, 6, 1006, 606}));
    EXPECT_EQ(t.root.split_rect(42, ui::Rect{6, 6, 1006, 606}), std::nullopt);
}

TEST_F(PaneTreeTest, RatiosClampAndNarrowSplitsCollapse) {
    struct Case {
        float ratio, width, first_w, second_x;
    };
    // (Wide enough that each side keeps the room its tab strip needs at the clamped ratios.)
    for (const Case c :
         {Case{0.01f, 4006, 200, 206}, Case{0.99f, 4006, 3800, 3806}, Case{0.5f, 6, 0, 6}, Case{0.5f, 4, 0, 6}}) {
        PaneTree t = tree();
        t.root.split_leaf(1, SplitOrientation::Horizontal, true, leaf(2), t.next_node_id);
        t.root.as_split()->ratio = c.ratio;
        const PaneLayout l = pane_layout(t.root, ui::Rect{0, 0, c.width, 100});
        EXPECT_FLOAT_EQ(l.leaves[0].w, c.first_w) << c.ratio << " " << c.width;
        EXPECT_FLOAT_EQ(l.leaves[1].x, c.second_x);
        EXPECT_GE(l.leaves[1].w, 0.0f);
        EXPECT_EQ(l.dividers[0].w, 6.0f);
    }
    EXPECT_EQ(clamp_split_ratio(std::nanf("")), 0.05f);
}

// A pane made narrow by its ratio in a wide window keeps a tab and its new-tab button when the window
// gets small: each side of a split keeps what its panes' tab strips need while the split is wide
// enough for both sides; a narrower split shares its width out by those needs.
TEST_F(PaneTreeTest, ASplitKeepsEachSideTheWidthItsTabStripsNeed) {
    const float m = tab_strip_min_width();
    EXPECT_FLOAT_EQ(m, 12.0f * settings::SPACING.load() + 80 + 8 + 21);
    PaneTree t = tree();
    t.root.split_leaf(1, SplitOrientation::Horizontal, true, leaf(2), t.next_node_id);
    EXPECT_FLOAT_EQ(pane_min_width(t.root), 2 * m + 6);
    struct Case {
        float ratio, width, first_w;
    };
    for (const Case c : {Case{0.85f, 1006, 850}, Case{0.85f, 306, 300 - m}, Case{0.1f, 306, m}, Case{0.5f, 306, 150},
                         Case{0.85f, 2 * m + 6, m}, Case{0.85f, 206, 100}}) {
        SCOPED_TRACE(testing::Message() << c.ratio << " " << c.width);
        t.root.as_split()->ratio = c.ratio;
        const PaneLayout l = pane_layout(t.root, ui::Rect{0, 0, c.width, 100});
        EXPECT_FLOAT_EQ(l.leaves[0].w, c.first_w);
        EXPECT_FLOAT_EQ(l.dividers[0].x, c.first_w);
        EXPECT_FLOAT_EQ(l.leaves[1].x, c.first_w + 6);
        EXPECT_FLOAT_EQ(l.leaves[1].x + l.leaves[1].w, c.width);
    }
    // Three side by side (the right two in a split of their own), and a stacked pair beside one: the
    // stacked pair needs the room of one pane.
    t.root.split_leaf(2, SplitOrientation::Horizontal, true, leaf(3), t.next_node_id);
    t.root.as_split()->ratio = 0.8f;
    EXPECT_FLOAT_EQ(pane_min_width(t.root), 3 * m + 12);
    PaneLayout l = pane_layout(t.root, ui::Rect{0, 0, 3 * m + 12, 100});
    ASSERT_EQ(l.leaves.size(), 3u);
    for (const LeafRect& r : l.leaves) EXPECT_FLOAT_EQ(r.w, m) << r.id;
    PaneTree u = tree();
    u.root.split_leaf(1, SplitOrientation::Horizontal, true, leaf(2), u.next_node_id);
    u.root.split_leaf(2, SplitOrientation::Vertical, true, leaf(3), u.next_node_id);
    u.root.as_split()->ratio = 0.9f;
    EXPECT_FLOAT_EQ(pane_min_width(u.root), 2 * m + 6);
    l = pane_layout(u.root, ui::Rect{0, 0, 300, 400});
    EXPECT_FLOAT_EQ(l.leaves[1].w, m);
    EXPECT_FLOAT_EQ(l.leaves[2].w, m);
}

TEST_F(PaneTreeTest, RemovalMovesTheSiblingUp) {
    PaneTree t = tree();
    EXPECT_EQ(t.root.remove_leaf(1), (std::pair<bool, std::uint32_t>{false, 1}));
    t.root.split_leaf(1, SplitOrientation::Horizontal, true, leaf(t.take_id()), t.next_node_id);  // leaf 2, split 3
    t.root.split_leaf(2, SplitOrientation::Vertical, true, leaf(t.take_id()), t.next_node_id);    // leaf 4, split 5
    const auto [removed, focus] = t.root.remove_leaf(1);
    EXPECT_TRUE(removed);
    EXPECT_EQ(focus, 2u);  // the first leaf of the subtree that moved up
    const PaneSplit* s = t.root.as_split();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->id, 5u);
    std::vector<std::uint32_t> ids;
    t.root.collect_leaf_ids(ids);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{2, 4}));
    EXPECT_EQ(t.root.remove_leaf(77).first, false);
}

TEST_F(PaneTreeTest, TabStripGapsWhereStripsMeetAcrossADivider) {
    PaneTree t = tree();
    t.root.split_leaf(1, SplitOrientation::Horizontal, true, leaf(t.take_id()), t.next_node_id);
    const ui::Rect area{0, 0, 1006, 606};
    PaneLayout l = pane_layout(t.root, area);
    ASSERT_EQ(l.tab_strip_gaps.size(), 1u);
    EXPECT_EQ(l.tab_strip_gaps[0].rect, (ui::Rect{500, 0, 6, ui::tab_strip_height()}));
    // Both sides split at the same height: a second gap there.
    t.root.split_leaf(1, SplitOrientation::Vertical, true, leaf(t.take_id()), t.next_node_id);
    t.root.split_leaf(2, SplitOrientation::Vertical, true, leaf(t.take_id()), t.next_node_id);
    l = pane_layout(t.root, area);
    ASSERT_EQ(l.tab_strip_gaps.size(), 2u);
    EXPECT_EQ(l.tab_strip_gaps[1].rect, (ui::Rect{500, 306, 6, ui::tab_strip_height()}));
    // Only the left side split: no partner on the right at that height.
    PaneTree u = tree();
    u.root.split_leaf(1, SplitOrientation::Horizontal, true, leaf(u.take_id()), u.next_node_id);
    u.root.split_leaf(1, SplitOrientation::Vertical, true, leaf(u.take_id()), u.next_node_id);
    EXPECT_EQ(pane_layout(u.root, area).tab_strip_gaps.size(), 1u);
}

TEST_F(PaneTreeTest, ViewModeAndZoomTransitions) {
    PaneLeaf l = leaf(1);
    l.tabs.push_back(welcome());
    l.set_view_mode(ViewMode::details);
    EXPECT_EQ(l.view_transition, 1.0f);
    l.set_view_mode(ViewMode::icon_grid);
    EXPECT_EQ(l.view_transition, 0.0f);
    EXPECT_TRUE(l.transition_is_mode_switch);
    EXPECT_EQ(l.previous_view_mode, ViewMode::details);
    EXPECT_EQ(l.tabs[1].view_mode, ViewMode::icon_grid);
    l.view_transition = 1;
    l.set_zoom(3);  // class 0 → 1
    EXPECT_EQ(l.view_transition, 0.0f);
    EXPECT_FALSE(l.transition_is_mode_switch);
    EXPECT_EQ(l.tabs[1].zoom_shown, 3.0f);  // other tabs jump
    EXPECT_EQ(l.tabs[0].zoom_shown, 0.0f);  // the active one eases
    l.view_transition = 0.5f;
    l.set_zoom(9);  // a running transition is not restarted
    EXPECT_EQ(l.view_transition, 0.5f);
    l.view_transition = 1;
    l.set_zoom(7);  // same class
    EXPECT_EQ(l.view_transition, 1.0f);
    l.set_zoom(40);
    EXPECT_EQ(l.tabs[0].zoom_level, 14u);
}

TEST_F(PaneTreeTest, ClosingTabsKeepsTheInvariants) {
    PaneTree t = tree();
    test::TempDir d;
    t.open_in_new_tab(text, d.path, jobs.links());  // replaces the lone start page
    t.open_in_new_tab(text, d.path, jobs.links());
    t.open_in_new_tab(text, d.path, jobs.links());
    PaneLeaf& l = t.focused_leaf();
    ASSERT_EQ(l.tabs.size(), 3u);
    l.active = 2;
    t.close_tab(text, 1, 0);  // before the active one
    EXPECT_EQ(l.active, 1u);
    t.close_tab(text, 1, 1);  // the active, last one
    EXPECT_EQ(l.active, 0u);
    t.close_tab(text, 1, 0);  // the lone root falls back to the start page
    EXPECT_TRUE(is_lone_welcome(t.focused_leaf().tabs));
    t.close_tab(text, 1, 0);  // and stays
    EXPECT_TRUE(is_lone_welcome(t.focused_leaf().tabs));
    EXPECT_TRUE(strip_tabs(t.focused_leaf().tabs).empty());

    const auto second = t.take_id();
    t.root.split_leaf(1, SplitOrientation::Horizontal, true, PaneLeaf::make(second, Tab::open(text, d.path), 400),
                      t.next_node_id);
    t.focused_leaf_id = second;
    t.close_tab(text, second, 0);
    EXPECT_TRUE(t.root.is_leaf());
    EXPECT_EQ(t.focused_leaf_id, 1u);
}

TEST_F(PaneTreeTest, BottomBarHidesForALoneStartPageAndUnfocusedLeaves) {
    PaneTree t = tree();
    test::TempDir d;
    const auto second = t.take_id();
    t.root.split_leaf(1, SplitOrientation::Horizontal, true, PaneLeaf::make(second, Tab::open(text, d.path), 400),
                      t.next_node_id);
    settings::ANIMATIONS = false;
    EXPECT_TRUE(t.root.animate_bottom_bar(0.016f, 1, std::nullopt));
    EXPECT_EQ(t.root.find_leaf(1)->bottom_bar_reveal, 0.0f);        // focused, but a lone start page
    EXPECT_EQ(t.root.find_leaf(second)->bottom_bar_reveal, 0.0f);   // not focused, no filter text
    t.root.animate_bottom_bar(0.016f, second, second);
    EXPECT_EQ(t.root.find_leaf(second)->bottom_bar_reveal, 1.0f);
    EXPECT_EQ(t.root.find_leaf(second)->rename_band, 30.0f);
    EXPECT_FLOAT_EQ(bottom_bar_height(1, 30), ui::bar_height() + 30);
    settings::ANIMATIONS = true;
    t.root.find_leaf(second)->view_transition = 0;
    t.root.animate_leaves(0.016f);
    const float v = t.root.find_leaf(second)->view_transition;
    EXPECT_GT(v, 0.0f);
    EXPECT_LT(v, 1.0f);
    settings::ANIMATIONS = false;
    t.root.animate_leaves(0.016f);
    EXPECT_EQ(t.root.find_leaf(second)->view_transition, 1.0f);
    settings::ANIMATIONS = true;
}

TEST_F(PaneTreeTest, ColumnRefitScalesAndKeepsMinimums) {
    PaneLeaf l = leaf(1);
    l.refit_columns(1200);
    EXPECT_EQ(l.width, 1200.0f);
    const float avail = 1200 - 24 * settings::SPACING.load() - 60;
    EXPECT_NEAR(l.name_column_width + l.column_widths.total(), avail, 0.01);
    // In a 100-px pane every column gives way and Name takes what there is.
    l.refit_columns(100);
    for (float w : l.column_widths.w) EXPECT_GE(w, 32.0f);
    for (bool hidden : l.column_widths.hidden) EXPECT_TRUE(hidden);
    EXPECT_EQ(l.name_column_width, 100 - 24 * settings::SPACING.load());
}

// Shrinking a pane step by step (as a window resize does) and growing it back gives the widths it had,
// and the widths it keeps (the ones a session saves) never change on the way.
TEST_F(PaneTreeTest, ColumnWidthsComeBackAfterShrinkingAndGrowing) {
    PaneLeaf l = leaf(1);
    l.refit_columns(884);
    const float name = l.name_column_width;
    const ColumnWidths widths = l.column_widths;
    const ColumnBasis basis = l.column_basis;
    for (float w = 884; w >= 200; w -= 7) l.refit_columns(w);
    for (float w = 200; w <= 1500; w += 11) l.refit_columns(w);
    EXPECT_EQ(l.column_basis, basis);
    l.refit_columns(884);
    EXPECT_EQ(l.name_column_width, name);
    EXPECT_EQ(l.column_widths, widths);
}

// A column the user resizes in a narrow pane: those widths are kept at that width, and the columns the
// pane left out come back as they were when it widens.
TEST_F(PaneTreeTest, ResizedWidthsAreKeptAndHiddenColumnsReturn) {
    PaneLeaf l = leaf(1);
    l.refit_columns(438);
    ASSERT_FALSE(l.column_widths.shown(ColumnKind::folders));
    l.column_widths.set_width(ColumnKind::size, 80);
    l.name_column_width -= 80 - 63;
    l.keep_shown_widths();
    const float name = l.name_column_width;
    l.refit_columns(300);
    l.refit_columns(438);
    EXPECT_NEAR(l.column_widths.width(ColumnKind::size), 80, 1e-3);
    EXPECT_NEAR(l.name_column_width, name, 1e-3);
    l.refit_columns(1200);
    for (bool hidden : l.column_widths.hidden) EXPECT_FALSE(hidden);
    EXPECT_GT(l.column_widths.width(ColumnKind::folders), 70.0f);
}

}  // namespace
}  // namespace folvin::panes

namespace folvin::panes {
namespace {

TEST_F(PaneTreeTest, HoverWalkersMarkOnlyTheHoveredLeaf) {
    PaneTree t = tree();
    const auto second = t.take_id();
    t.root.split_leaf(1, SplitOrientation::Horizontal, true, leaf(second), t.next_node_id);
    EXPECT_TRUE(t.root.sync_detail_button_hover(second, true, 2));
    EXPECT_TRUE(t.root.find_leaf(second)->active_tab().detail_button_hovered);
    EXPECT_EQ(t.root.find_leaf(second)->active_tab().detail_picker_hover, 2);
    EXPECT_FALSE(t.root.find_leaf(1)->active_tab().detail_button_hovered);
    EXPECT_FALSE(t.root.sync_detail_button_hover(second, true, 2));  // nothing changed
    EXPECT_TRUE(t.root.set_tab_hover_flag(1, &Tab::toolbar_open));
    EXPECT_TRUE(t.root.find_leaf(1)->active_tab().toolbar_open);
    EXPECT_TRUE(t.root.set_tab_hover_flag(std::nullopt, &Tab::toolbar_open));
    EXPECT_FALSE(t.root.find_leaf(1)->active_tab().toolbar_open);

    PaneLeaf& l = *t.root.find_leaf(second);
    l.view_menu_open = l.view_menu_by_hover = true;
    EXPECT_FALSE(t.root.close_hover_opened_view_menus(second));
    EXPECT_TRUE(t.root.sync_view_menu_hover(second, 1));
    EXPECT_FALSE(t.root.close_hover_opened_view_menus(std::nullopt));  // a row of the popup is hovered
    t.root.sync_view_menu_hover(std::nullopt, std::nullopt);
    EXPECT_TRUE(t.root.close_hover_opened_view_menus(std::nullopt));
    EXPECT_FALSE(l.view_menu_open);
}

TEST_F(PaneTreeTest, ClearingEveryHoverForgetsTheHoveredStartPageRow) {
    PaneTree t = tree();
    t.root.find_leaf(1)->hovered_start_row = 2;
    EXPECT_TRUE(t.root.clear_hover_all());
    EXPECT_FALSE(t.root.find_leaf(1)->hovered_start_row.has_value());
    EXPECT_FALSE(t.root.clear_hover_all());
}

}  // namespace
}  // namespace folvin::panes
