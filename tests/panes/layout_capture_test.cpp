// Layout capture and restore: the live pane tree to its saved description, through the session body
// text and back into a live tree, with nested splits, view settings, active tabs, column widths and
// the focused leaf.
#include <gtest/gtest.h>

#include "panes/layout_capture.h"
#include "settings/session.h"
#include "model_support.h"

namespace folvin::panes {
namespace {

namespace fs = std::filesystem;

struct LayoutCapture : test::ModelFixtureBase, ::testing::Test {
    test::TempDir dir;
    fs::path a, b, c;
    void SetUp() override {
        a = dir.mkdir("a");
        b = dir.mkdir("b");
        c = dir.mkdir("c");
        dir.write("a/x.txt", "x");
    }

    // Leaf 1 (a, b: b active, icons at zoom 8) | [leaf (c) over leaf (start page, This PC)], focus on
    // the lower right leaf.
    PaneTree nested() {
        PaneTree tree = PaneTree::make(Tab::open(text, a), 1012);
        PaneLeaf& first = tree.focused_leaf();
        first.tabs.push_back(Tab::open(text, b));
        first.active = 1;
        // The icon grid, once it is drawn (a view not drawn is never entered).
        first.tabs[1].view_mode = ViewMode::icon_grid;
        first.tabs[1].zoom_level = 8;
        first.tabs[1].sort_key = SortKey::size;
        first.tabs[1].ascending = false;
        first.column_order = {ColumnKind::size, ColumnKind::type, ColumnKind::modified, ColumnKind::files,
                              ColumnKind::folders};
        first.column_basis.name = 300;
        first.column_basis.widths.set_width(ColumnKind::type, 77);
        const std::uint32_t right = tree.take_id();
        tree.root.split_leaf(first.id, SplitOrientation::Horizontal, true, PaneLeaf::make(right, Tab::open(text, c), 500),
                             tree.next_node_id);
        tree.root.find_split(tree.next_node_id - 1)->ratio = 0.25f;
        const std::uint32_t low = tree.take_id();
        PaneLeaf lower = PaneLeaf::make(low, Tab::open(text, files::welcome_location()), 0);
        lower.tabs.push_back(Tab::open(text, fs::path()));
        lower.width = 0;
        tree.root.split_leaf(right, SplitOrientation::Vertical, true, std::move(lower), tree.next_node_id);
        tree.focused_leaf_id = low;
        return tree;
    }
};

std::string body_text(const settings::LayoutNode& layout) {
    std::string out;
    settings::write_pane_tree(out, layout);
    return out;
}

settings::LayoutNode read_body(const std::string& text) {
    base::MeaningfulLines lines = base::meaningful_lines(text);
    auto parsed = settings::parse_layout_body(lines);
    EXPECT_TRUE(parsed) << text;
    return parsed ? *parsed : settings::LayoutNode{};
}

TEST_F(LayoutCapture, NestedSplitsGoThroughTheTextAndComeBack) {
    PaneTree tree = nested();
    const settings::LayoutNode captured = capture_layout(tree);
    EXPECT_EQ(captured.focused, 2u);
    const settings::LayoutNode read = read_body(body_text(captured));
    // The text keeps widths to whole pixels: the read description writes the same text.
    EXPECT_EQ(body_text(read), body_text(captured));

    RestoredLayout restored = restore_layout(read, text, 1000);
    EXPECT_EQ(restored.leaf_ids, (std::vector<std::uint32_t>{2, 4, 5})) << "splits take their ids first";
    EXPECT_EQ(restored.tree.next_node_id, 6u);
    EXPECT_EQ(restored.tree.focused_leaf_id, 5u);
    // Same shape, ratios and orientations.
    const PaneSplit* top = restored.tree.root.as_split();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->orientation, SplitOrientation::Horizontal);
    EXPECT_FLOAT_EQ(top->ratio, 0.25f);
    const PaneSplit* right = top->second->as_split();
    ASSERT_TRUE(right);
    EXPECT_EQ(right->orientation, SplitOrientation::Vertical);
    const PaneLeaf* first = top->first->as_leaf();
    ASSERT_TRUE(first);
    ASSERT_EQ(first->tabs.size(), 2u);
    EXPECT_EQ(first->active, 1u);
    EXPECT_EQ(first->tabs[0].location, a);
    EXPECT_EQ(first->tabs[0].entries.size(), 1u) << "listed afresh";
    EXPECT_EQ(first->tabs[1].view_mode, ViewMode::icon_grid);
    if (first->tabs[1].view_mode == ViewMode::icon_grid) {
        EXPECT_EQ(first->tabs[1].zoom_level, 6u) << "zoom 8 travels as size class 2";
    }
    EXPECT_EQ(first->tabs[1].sort_key, SortKey::size);
    EXPECT_FALSE(first->tabs[1].ascending);
    EXPECT_EQ(first->column_order[0], ColumnKind::size);
    // The widths the leaf wants come back as they were; the shown ones follow from them for its width.
    EXPECT_FLOAT_EQ(first->column_basis.name, 300);
    EXPECT_FLOAT_EQ(first->column_basis.widths.width(ColumnKind::type), 77);
    EXPECT_FLOAT_EQ(first->column_basis.reference, tree.focused_leaf().column_basis.reference);
    EXPECT_EQ(first->name_column_width, shown_column_widths(first->column_basis, first->width).name);
    const PaneLeaf* lower = right->second->as_leaf();
    ASSERT_TRUE(lower);
    EXPECT_TRUE(is_welcome_location(lower->tabs[0].location));
    EXPECT_TRUE(lower->tabs[1].location.empty());
    // Captured again, the restored tree gives the same description: the widths a leaf wants do not
    // depend on the width it was restored at.
    settings::LayoutNode again = capture_layout(restored.tree);
    EXPECT_EQ(body_text(again), body_text(captured));
}

TEST_F(LayoutCapture, WidthHintsFollowTheStoredRatioAndZeroWidthLeavesAreFitted) {
    PaneTree tree = nested();
    settings::LayoutNode captured = capture_layout(tree);
    // A leaf not laid out yet (width 0) still has the widths it wants.
    const auto* top = captured.root.split();
    const auto* lower = top->second->split()->second->leaf();
    ASSERT_TRUE(lower);
    EXPECT_TRUE(lower->widths);
    // Width hints from a 1000-px window: 988 × 0.25 and 988 × 0.75, with or without stored widths.
    captured.root.split()->first->leaf()->widths.reset();
    captured.root.split()->second->split()->first->leaf()->widths.reset();
    RestoredLayout restored = restore_layout(captured, text, 1000);
    const PaneSplit* s = restored.tree.root.as_split();
    EXPECT_FLOAT_EQ(s->first->as_leaf()->width, 247);
    EXPECT_FLOAT_EQ(s->second->as_split()->first->as_leaf()->width, 741);
    EXPECT_FLOAT_EQ(s->second->as_split()->second->as_leaf()->width, 741);
    // A ratio outside the bounds is clamped in the tree but shapes the hints unclamped.
    captured.root.split()->ratio = 0.01f;
    RestoredLayout clamped = restore_layout(captured, text, 1000);
    EXPECT_FLOAT_EQ(clamped.tree.root.as_split()->ratio, MIN_SPLIT_RATIO);
    EXPECT_FLOAT_EQ(clamped.tree.root.as_split()->first->as_leaf()->width, 9.88f);
}

TEST_F(LayoutCapture, ApplyReplacesTheTreeWithNewIdsAndClampsIndices) {
    PaneTree tree = nested();
    settings::LayoutNode layout = capture_layout(tree);
    layout.root.split()->first->leaf()->active = 9;            // beyond the tabs
    layout.root.split()->first->leaf()->column_order = {};     // not read as five: default
    layout.root.split()->first->leaf()->column_order = settings::DEFAULT_COLUMN_ORDER;
    layout.focused = 7;                                        // no such leaf: the first
    PaneTree live = PaneTree::make(Tab::open(text, c), 800);
    live.next_node_id = 40;
    const std::vector<std::uint32_t> ids = apply_layout(live, layout, text, 1000);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{41, 43, 44}));
    EXPECT_EQ(live.focused_leaf_id, 41u);
    EXPECT_EQ(live.focused_leaf().active, 1u);
    EXPECT_EQ(live.next_node_id, 45u);
    // A leaf description without tabs (never produced by the readers) still gives a usable leaf.
    settings::LayoutNode empty;
    empty.root = settings::PaneSpec::make_leaf(settings::LeafSpec{});
    const std::vector<std::uint32_t> one = apply_layout(live, empty, text, 1000);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(live.focused_leaf().tabs.size(), 1u);
    EXPECT_EQ(live.focused_leaf().active, 0u);
}

}  // namespace
}  // namespace folvin::panes
