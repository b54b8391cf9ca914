// Where dragged tabs and files land: the drop-zone bands of a pane, the tab drops that reorder a strip,
// split a pane or move a tab to another pane, the file-drop acceptance test, and the geometry of the
// popup that asks whether dropped files are copied or moved.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model_support.h"
#include "panes/drop_choice.h"
#include "panes/drop_zones.h"
#include "panes/pane_tree.h"

namespace folvin::panes {
namespace {

namespace fs = std::filesystem;

// A band starts strictly inside 30 % of the side, so a point exactly on the line counts as the
// middle. For this leaf that is 0.3 × 200 = 60 px from the top and bottom (20 + 60 = 80, 220 − 60
// = 160) and 0.3 × 400 = 120 px from the sides (130 and 290). The corners lie in two bands at once
// and must come out as Vertical.
TEST(DropZone, BandsAreThirtyPercentStrictAndTheCornersBelongToTopAndBottom) {
    const LeafRect r{7, 10, 20, 400, 200};  // bands: y < 80 or y > 160, x < 130 or x > 290
    struct Case {
        float x, y;
        bool split;
        SplitOrientation o;
        bool after;
    };
    const SplitOrientation Hz = SplitOrientation::Horizontal, Vt = SplitOrientation::Vertical;
    const Case cases[] = {
        {210, 80, false, Hz, false},     // exactly 30 % from the top: the middle
        {210, 79.8f, true, Vt, false},   // 29.9 %: above
        {210, 160, false, Hz, false},    // exactly 30 % from the bottom: the middle
        {210, 160.5f, true, Vt, true},   // below
        {11, 21, true, Vt, false},       // top-left corner: above, not left
        {409, 219, true, Vt, true},      // bottom-right corner: below, not right
        {129.5f, 120, true, Hz, false},  // left band
        {130, 120, false, Hz, false},    // exactly 30 % from the left: the middle
        {290, 120, false, Hz, false},    // exactly 30 % from the right: the middle
        {290.5f, 120, true, Hz, true},   // right band
        {210, 120, false, Hz, false},    // the middle
    };
    for (const Case& c : cases) {
        const DropZone z = drop_zone_at(r, c.x, c.y);
        EXPECT_EQ(z.leaf_id, 7u);
        EXPECT_EQ(z.split, c.split) << c.x << "," << c.y;
        // A drop in the middle makes no split, so the orientation and side in those table rows are
        // fillers and are not compared.
        if (!c.split) continue;
        EXPECT_EQ(z.orientation, c.o) << c.x << "," << c.y;
        EXPECT_EQ(z.new_after, c.after) << c.x << "," << c.y;
    }
}

// The halves are exact: 400 / 2 = 200 px wide, with the right one starting at 10 + 200 = 210, and
// 200 / 2 = 100 px high, with the lower one starting at 20 + 100 = 120. The 6-px gap that a real
// split takes out of the width is not part of the highlight.
TEST(DropZone, TheHighlightIsTheWholePaneOrTheHalfOfTheNewPane) {
    const LeafRect r{1, 10, 20, 400, 200};
    EXPECT_EQ(drop_zone_rect(r, drop_zone_at(r, 210, 120)), (ui::Rect{10, 20, 400, 200}));
    EXPECT_EQ(drop_zone_rect(r, drop_zone_at(r, 20, 120)), (ui::Rect{10, 20, 200, 200}));
    EXPECT_EQ(drop_zone_rect(r, drop_zone_at(r, 400, 120)), (ui::Rect{210, 20, 200, 200}));
    EXPECT_EQ(drop_zone_rect(r, drop_zone_at(r, 210, 25)), (ui::Rect{10, 20, 400, 100}));
    EXPECT_EQ(drop_zone_rect(r, drop_zone_at(r, 210, 215)), (ui::Rect{10, 120, 400, 100}));
}

struct TabDropTest : test::ModelFixtureBase, ::testing::Test {
    Tab tab(const std::string& name) { return Tab::make(text, fs::path("/drop") / name, {}); }
    // Needs at least one name, because a leaf is made around its first tab and front() of an empty
    // list is undefined. The other tabs are pushed on directly, which leaves the active index as
    // make set it.
    PaneLeaf leaf(std::uint32_t id, const std::vector<std::string>& names, float width = 400) {
        PaneLeaf l = PaneLeaf::make(id, tab(names.front()), width);
        for (std::size_t i = 1; i < names.size(); ++i) l.tabs.push_back(tab(names[i]));
        return l;
    }
    // Tabs are told apart by the last component of their location, so the names within a test have
    // to differ.
    static std::vector<std::string> names(const PaneLeaf& l) {
        std::vector<std::string> out;
        for (const Tab& t : l.tabs) out.push_back(t.location.filename().string());
        return out;
    }
    // With the default 406 by 300 area and a single leaf, the bands end at x = 121.8 and 284.2 and
    // at y = 90 and 210; the drop points in the tests are chosen against these numbers.
    static PaneLayout layout(const PaneTree& t, float w = 406, float h = 300) {
        return pane_layout(t.root, ui::Rect{0, 0, w, h});
    }
};

// The insertion index counts the gaps of the strip as it stands before the tab is taken out.
// Moving A from 0 to gap 3 therefore lands it at index 2, since B and C shift left once A is gone.
TEST_F(TabDropTest, ReorderingWithinTheStripUsesTheInsertionIndex) {
    struct Case {
        std::size_t from, insert;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {0, 3, {"B", "C", "A", "D"}},
        {3, 0, {"D", "A", "B", "C"}},
        {2, 4, {"A", "B", "D", "C"}},  // past the last tab: last
        {1, 1, {"A", "B", "C", "D"}},
    };
    for (const Case& c : cases) {
        PaneLeaf l = leaf(1, {"A", "B", "C", "D"});
        // Set beforehand so that the check below proves it is cleared: after a move the index
        // could name another tab. It is cleared even when the tab stays in place, as in the 1 to 1
        // case.
        l.hovered_tab = 2;
        move_tab_within(l, c.from, c.insert);
        EXPECT_EQ(names(l), c.order) << c.from << " to " << c.insert;
        // The moved tab ends up active wherever it lands, so the expected name is looked up by its
        // old index in the original order.
        EXPECT_EQ(l.tabs[l.active].location.filename().string(), (std::vector<std::string>{"A", "B", "C", "D"})[c.from]);
        EXPECT_FALSE(l.hovered_tab);
    }
}

TEST_F(TabDropTest, TheOnlyTabOfTheOnlyPaneGoesNowhere) {
    PaneTree t = PaneTree::make(tab("A"), 418);
    const PaneLayout l = layout(t);
    // The left, right and top bands, then the middle. Splitting would only replace the pane with
    // an identical one, and even the middle reports nothing here rather than activated.
    for (auto [x, y] : {std::pair{10.0f, 150.0f}, {400.0f, 150.0f}, {200.0f, 5.0f}, {200.0f, 150.0f}}) {
        EXPECT_EQ(drop_tab(t, l, 1, 0, x, y), TabDropResult::nothing);
        EXPECT_TRUE(t.root.is_leaf());
        EXPECT_EQ(t.root.as_leaf()->tabs.size(), 1u);
    }
    // The single leaf has id 1, so 2 still being next shows that no id was used up by a refused
    // drop.
    EXPECT_EQ(t.next_node_id, 2u);
}

TEST_F(TabDropTest, AnEdgeBandSplitsThePaneAndTheNewLeafTakesHalfTheWidth) {
    PaneTree t = PaneTree::make(tab("A"), 418);
    t.root.as_leaf()->tabs.push_back(tab("B"));
    // The dragged tab is both the last and the active one, so taking it out leaves the active
    // index one past the end unless it is clamped.
    t.root.as_leaf()->active = 1;
    const PaneLayout l = layout(t);
    // The expected width of the new leaf is worked out from this value, so the test stops here if
    // the layout differs.
    ASSERT_EQ(l.leaves[0].w, 406.0f);
    // The left 30 % of the 406-px leaf: a new leaf of width (406 − 6) / 2 on the left, focused.
    EXPECT_EQ(drop_tab(t, l, 1, 1, 50, 150), TabDropResult::split);
    const PaneSplit* s = t.root.as_split();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->orientation, SplitOrientation::Horizontal);
    // A drop on the left makes the new leaf the first child of the split and leaves the old one
    // second.
    const PaneLeaf* fresh = s->first->as_leaf();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->id, 2u);
    EXPECT_EQ(fresh->width, 200.0f);
    EXPECT_EQ(names(*fresh), (std::vector<std::string>{"B"}));
    EXPECT_EQ(names(*s->second->as_leaf()), (std::vector<std::string>{"A"}));
    EXPECT_EQ(s->second->as_leaf()->active, 0u) << "clamped to the last tab left";
    EXPECT_EQ(t.focused_leaf_id, 2u);
    EXPECT_EQ(t.next_node_id, 4u) << "one id for the leaf, one for the split";

    // A bottom band splits across; the new leaf keeps the target's full width.
    PaneTree u = PaneTree::make(tab("A"), 418);
    u.root.as_leaf()->tabs.push_back(tab("B"));
    EXPECT_EQ(drop_tab(u, layout(u), 1, 0, 200, 290), TabDropResult::split);
    ASSERT_TRUE(u.root.as_split());
    EXPECT_EQ(u.root.as_split()->orientation, SplitOrientation::Vertical);
    // The width comes from the leaf's 406 px in the layout, not from the 418 the tree was made
    // with.
    EXPECT_EQ(u.root.as_split()->second->as_leaf()->width, 406.0f);
    EXPECT_EQ(names(*u.root.as_split()->second->as_leaf()), (std::vector<std::string>{"A"}));
}

TEST_F(TabDropTest, TheMiddleOfAnotherPaneTakesTheTabAndAnEmptiedSourceIsRemoved) {
    PaneTree t = PaneTree::make(tab("A"), 812);
    // The first leaf has id 1, so take_id gives the second one 2, the id used to find it in the
    // layout and after the drop.
    t.root.split_leaf(1, SplitOrientation::Horizontal, true, leaf(t.take_id(), {"B", "C"}), t.next_node_id);
    const PaneLayout l = layout(t, 806, 300);
    const LeafRect second = *l.find(2);
    EXPECT_EQ(drop_tab(t, l, 1, 0, second.x + second.w / 2, 150), TabDropResult::moved);
    // With its only tab moved out, leaf 1 goes, and the split that held both gives way to the leaf
    // that is left, which becomes the root under its own id.
    ASSERT_TRUE(t.root.is_leaf()) << "the emptied leaf is gone";
    const PaneLeaf& only = *t.root.as_leaf();
    EXPECT_EQ(only.id, 2u);
    // A tab dropped in the middle goes to the end of the strip, then becomes active there, and its
    // pane takes the focus.
    EXPECT_EQ(names(only), (std::vector<std::string>{"B", "C", "A"}));
    EXPECT_EQ(only.active, 2u);
    EXPECT_EQ(t.focused_leaf_id, 2u);
}

TEST_F(TabDropTest, TheMiddleOfTheSourcePaneActivatesAndALeafKeepingTabsClampsItsActiveIndex) {
    PaneTree t = PaneTree::make(tab("A"), 812);
    t.root.as_leaf()->tabs.push_back(tab("B"));
    t.root.split_leaf(1, SplitOrientation::Horizontal, true, leaf(t.take_id(), {"C"}), t.next_node_id);
    PaneLayout l = layout(t, 806, 300);
    const LeafRect first = *l.find(1), second = *l.find(2);
    // Index 1 is dropped on its own pane: nothing moves, but it becomes active. That sets up the
    // next drop, which takes the same tab away and must bring the active index back from 1 to 0.
    EXPECT_EQ(drop_tab(t, l, 1, 1, first.x + first.w / 2, 150), TabDropResult::activated);
    EXPECT_EQ(t.root.find_leaf(1)->active, 1u);
    // The layout made at the start still holds, because activating a tab changes no leaf's place
    // or size.
    EXPECT_EQ(drop_tab(t, l, 1, 1, second.x + second.w / 2, 150), TabDropResult::moved);
    EXPECT_EQ(names(*t.root.find_leaf(1)), (std::vector<std::string>{"A"}));
    EXPECT_EQ(t.root.find_leaf(1)->active, 0u);
    EXPECT_EQ(names(*t.root.find_leaf(2)), (std::vector<std::string>{"C", "B"}));
    // Over no pane: nothing.
    EXPECT_EQ(drop_tab(t, l, 2, 0, 2000, 150), TabDropResult::nothing);
}

// Unlike the only tab of the only pane, this drop goes through because another pane exists. The
// split adds a leaf for A, then the emptied leaf 1 is removed, so the tree ends with two leaves as
// it began, one of them under a new id.
TEST_F(TabDropTest, TheLastTabOfALeafDroppedOnItsOwnEdgeLeavesOneNewLeafInItsPlace) {
    PaneTree t = PaneTree::make(tab("A"), 812);
    t.root.split_leaf(1, SplitOrientation::Horizontal, true, leaf(t.take_id(), {"B"}), t.next_node_id);
    const PaneLayout l = layout(t, 806, 300);
    const LeafRect first = *l.find(1);
    // Five pixels in from the left edge is well inside the band, so this is a split and not an
    // activation.
    EXPECT_EQ(drop_tab(t, l, 1, 0, first.x + 5, 150), TabDropResult::split);
    EXPECT_FALSE(t.root.find_leaf(1)) << "the emptied source is removed";
    const PaneLeaf& focused = t.focused_leaf();
    EXPECT_EQ(names(focused), (std::vector<std::string>{"A"}));
    EXPECT_EQ(focused.active, 0u);
    std::vector<std::uint32_t> ids;
    t.root.collect_leaf_ids(ids);
    EXPECT_EQ(ids.size(), 2u);
}

TEST(FileDropCheck, RefusesVirtualPlacesTheDraggedPathsAndTheSourceFolder) {
    const std::vector<fs::path> dragged{"/data/src/a.txt", "/data/src/folder"};
    const std::optional<fs::path> source = fs::path("/data/src");
    // on_row says the drop is over a row of the details view rather than the folder's empty space.
    auto target = [](fs::path folder, bool on_row = false) {
        FileDropTarget t;
        t.folder = std::move(folder);
        t.on_row = on_row;
        return t;
    };
    EXPECT_TRUE(check_file_drop_target(target("/data/other"), dragged, source));
    EXPECT_FALSE(check_file_drop_target(target(""), dragged, source)) << "This PC";
    EXPECT_FALSE(check_file_drop_target(target(welcome_location()), dragged, source));
    EXPECT_FALSE(check_file_drop_target(target(tag_location(3)), dragged, source));
    // A trailing slash gives a path an empty last component, so plain path equality would miss
    // this match; the check has to see past it.
    EXPECT_FALSE(check_file_drop_target(target("/data/src/folder/"), dragged, source)) << "a dragged folder itself";
    EXPECT_FALSE(check_file_drop_target(target("/data/src"), dragged, source)) << "its own folder";
    EXPECT_FALSE(check_file_drop_target(target("/data//src/"), dragged, source)) << "compared by components";
    // The same folder as two lines above, allowed only because of on_row.
    EXPECT_TRUE(check_file_drop_target(target("/data/src", true), dragged, source)) << "a details row is not tested";
    // Without a source folder there is nothing to compare the target with, and /data/src is not
    // itself among the dragged paths.
    EXPECT_TRUE(check_file_drop_target(target("/data/src"), dragged, std::nullopt)) << "the source tab is gone";
}

// The target comes first, then the source folder if there is one, then the parent of each dragged
// path, each folder once. /a/three.txt adds nothing because /a is already in, and /c/d/four adds
// /c/d.
TEST(FileDropCheck, TouchedFoldersInOrderOfFirstAppearance) {
    const std::vector<fs::path> dragged{"/a/one.txt", "/b/two.txt", "/a/three.txt", "/c/d/four"};
    EXPECT_EQ(drop_touched_folders("/t", fs::path("/a"), dragged),
              (std::vector<fs::path>{"/t", "/a", "/b", "/c/d"}));
    EXPECT_EQ(drop_touched_folders("/a", std::nullopt, dragged), (std::vector<fs::path>{"/a", "/b", "/c/d"}));
}

// The popup is 184 by 92 px and keeps 4 px from the window's edges. Near the right edge it is
// pushed back to 800 − 184 − 4 = 612, near the bottom to 600 − 92 − 4 = 504, and a pointer left of
// or above the window gives 4.
TEST(DropChoicePopup, KeepsInsideTheWindowAndOpensRightOfAndBelowThePointer) {
    DropChoiceMenu m;
    m.open_at(100, 50);
    EXPECT_EQ(m.rect(800, 600), (ui::Rect{100, 50, 184, 92}));
    m.open_at(790, 50);  // 10 px from the right edge
    EXPECT_EQ(m.rect(800, 600).x, 612.0f);
    m.open_at(100, 590);
    EXPECT_EQ(m.rect(800, 600).y, 600.0f - 92 - 4);
    m.open_at(-20, -20);
    EXPECT_EQ(m.rect(800, 600).x, 4.0f);
    EXPECT_EQ(m.rect(800, 600).y, 4.0f);
}

// Opened at y = 50, the rows start at 54, 82 and 110 and end at 138. Each holds its upper edge but
// not its lower one, so 81.9 is row 0 and 82 is row 1. The 4-px insets count as outside although
// they lie within the popup's rectangle; sideways the rows fill it from 100 up to, but not
// including, 284.
TEST(DropChoicePopup, RowsAreTwentyEightPixelsBelowAFourPixelInset) {
    DropChoiceMenu m;
    // This point falls on row 0 once the popup is open; a closed one answers outside for it,
    // before opening and again after close.
    EXPECT_TRUE(m.is_outside(110, 60, 800, 600).outside) << "closed";
    m.open_at(100, 50);
    struct Case {
        float x, y;
        bool outside;
        std::size_t row;
    };
    const Case cases[] = {
        {110, 53.9f, true, 0},  // the top inset
        {110, 54, false, 0},  {283.9f, 81.9f, false, 0}, {110, 82, false, 1},
        {110, 110, false, 2}, {110, 137.9f, false, 2},    {110, 138, true, 0},  // the bottom inset
        {284, 60, true, 0},   {99.9f, 60, true, 0},      {110, 142, true, 0},
    };
    for (const Case& c : cases) {
        const DropChoiceHit hit = m.is_outside(c.x, c.y, 800, 600);
        EXPECT_EQ(hit.outside, c.outside) << c.x << "," << c.y;
        // The row means nothing for a point outside, so the zeros in those table rows are not
        // compared.
        if (!c.outside) {
            EXPECT_EQ(hit.row, c.row) << c.x << "," << c.y;
        }
    }
    m.close();
    EXPECT_TRUE(m.is_outside(110, 60, 800, 600).outside);
    EXPECT_EQ(m.fade, 0.0f);
}

TEST(DropChoicePopup, LabelsFollowTheLanguage) {
    test::FakeShaper fake;
    const ui::TextShaper text = fake.table();
    // The language is a setting shared by the whole process, so it is put back at the end for the
    // tests that run later. The checks in between are EXPECT, which carry on after a failure and
    // so still reach that line.
    const auto saved = settings::LANGUAGE.load();
    settings::LANGUAGE.store(1);
    DropChoiceMenu m;
    m.relabel(text);
    EXPECT_EQ(m.labels[0].text, "Copy here");
    EXPECT_EQ(m.labels[1].text, "Move here");
    EXPECT_EQ(m.labels[2].text, "Cancel");
    settings::LANGUAGE.store(0);
    // The labels hold text made earlier, so relabel is called again after the language changes.
    m.relabel(text);
    EXPECT_EQ(m.labels[0].text, "复制到这里");
    EXPECT_EQ(m.labels[1].text, "移动到这里");
    EXPECT_EQ(m.labels[2].text, "取消");
    settings::LANGUAGE.store(saved);
}

}  // namespace
}  // namespace folvin::panes
