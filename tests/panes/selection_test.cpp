// Selection and keyboard focus of a Tab over real folders, the paths handed to file operations
// (top-most paths only), the rename box and filter typing.
#include <gtest/gtest.h>

#include "model_support.h"
#include "panes/pane_tree.h"
#include "panes/path_keys.h"
#include "panes/tab.h"
#include "panes/views/column_view.h"
#include "panes/views/view_pointer.h"

namespace folvin::panes {
namespace {

namespace fs = std::filesystem;

// googletest builds a new fixture object for each test, so each one gets its own folder tree and
// can't see another test's files or selection. The shaper `text` is inherited from
// ModelFixtureBase.
struct Selection : test::ModelFixtureBase, ::testing::Test {
    test::TempDir dir;
    void SetUp() override {
        dir.mkdir("f");
        dir.write("f/one.txt", "");
        dir.mkdir("f/two");
        dir.write("f/two/grand.txt", "");
        // Eight files, which with the folder f make nine top-level rows. With f and f/two expanded
        // there are twelve: the nine plus two, grand.txt and one.txt. The index and count checks
        // below rest on these numbers, so adding an entry here shifts them.
        for (char ch = 'a'; ch <= 'h'; ++ch) dir.write(std::string("file_") + ch, "");
    }
    // Rows: f, file_a .. file_h (f expanded: f, two, grand.txt, one.txt when loaded).
    Tab open() { return Tab::open(text, dir.path); }
    fs::path p(std::string_view rel) const { return dir.path / rel; }
};

TEST_F(Selection, AFolderCarriesItsLoadedDescendants) {
    Tab t = open();
    // The outer folder is expanded before the inner one, since f/two becomes a row through the
    // listing of f.
    test::expand_loaded(t, p("f"));
    test::expand_loaded(t, p("f/two"));
    t.rebuild_view();
    t.toggle_select(text, p("f"));
    // One toggle on f gives four entries: f itself and its three loaded descendants.
    EXPECT_EQ(t.selection.size(), 4u);
    for (auto rel : {"f", "f/one.txt", "f/two", "f/two/grand.txt"}) EXPECT_TRUE(t.is_selected(p(rel))) << rel;
    // The folder itself is left out of its own count, hence 3 here against a selection of 4.
    EXPECT_EQ(t.selected_descendant_count(p("f")), 3u);
    // The number in the hint counts rows, folders among them: nine at the top level and three
    // below f.
    EXPECT_EQ(t.filter_hint_label.text, "4 selected · Filter 12 files..");
    t.toggle_select(text, p("f"));
    EXPECT_TRUE(t.selection.empty());
    EXPECT_EQ(t.selected_descendant_count(p("f")), 0u);
    std::vector<fs::path> d;
    // The result goes into the caller's vector and leaves out the folder asked about; p("f") is
    // not in the expected list.
    t.collect_descendants(p("f"), d);
    // In listing order; a child follows its own descendants.
    EXPECT_EQ(d, (std::vector<fs::path>{p("f/two/grand.txt"), p("f/two"), p("f/one.txt")}));
}

// The counts of the badges are kept between frames; every change of the selection or of the loaded rows
// shows in them at once, also a change made straight to the selection set.
TEST_F(Selection, DescendantCountsFollowEveryChangeOfTheSelection) {
    Tab t = open();
    test::expand_loaded(t, p("f"));
    test::expand_loaded(t, p("f/two"));
    t.rebuild_view();
    EXPECT_EQ(t.selected_descendant_count(p("f")), 0u);
    // The new entry must count for each folder above it, so f and f/two both go from 0 to 1, while
    // the unrelated file_a stays at 0.
    t.toggle_select(text, p("f/two/grand.txt"));
    EXPECT_EQ(t.selected_descendant_count(p("f")), 1u);
    EXPECT_EQ(t.selected_descendant_count(p("f/two")), 1u);
    EXPECT_EQ(t.selected_descendant_count(p("file_a")), 0u);
    EXPECT_EQ(t.selected_descendant_count(dir.path / "f/"), 1u) << "compared by components";
    t.toggle_select(text, p("f/one.txt"));
    EXPECT_EQ(t.selected_descendant_count(p("f")), 2u);
    EXPECT_EQ(t.selected_descendant_count(p("f/two")), 1u);
    // The erase goes round Tab's own methods, so no method gets the chance to refresh the kept
    // counts; the next query has to notice by itself. Entries of the set are path keys, hence
    // path_key(). What remains is one.txt, which lies below f but not below f/two.
    t.selection.erase(path_key(p("f/two/grand.txt")));
    EXPECT_EQ(t.selected_descendant_count(p("f")), 1u);
    EXPECT_EQ(t.selected_descendant_count(p("f/two")), 0u);
    // The previous selection is replaced, not added to: one.txt drops out, and the folder given in
    // the last argument brings its loaded child along. That leaves two entries below f and one
    // below f/two.
    t.set_selection(text, {}, {p("f/two")});
    EXPECT_EQ(t.selected_descendant_count(p("f")), 2u) << "f/two and its child";
    EXPECT_EQ(t.selected_descendant_count(p("f/two")), 1u);
    t.clear_selection(text);
    EXPECT_EQ(t.selected_descendant_count(p("f")), 0u);
}

TEST_F(Selection, ChildrenOfASelectedFolderArriveSelected) {
    Tab t = open();
    // The folder is selected before its children are loaded, the reverse order of the tests above.
    // The selection must then reach the children when the listing arrives, not at the time of the
    // toggle.
    t.toggle_select(text, p("f"));
    test::expand_loaded(t, p("f"));
    EXPECT_TRUE(t.is_selected(p("f/one.txt")));
}

TEST_F(Selection, ShiftExtendsFromTheAnchorAndMovesIt) {
    Tab t = open();
    // rows: 0 f, 1 file_a, 2 file_b, ... 8 file_h
    t.toggle_select(text, p("file_h"));
    // The toggle has put the anchor on file_h; it is moved by hand so that the range starts
    // elsewhere and file_h stands apart as an entry the range must not drop.
    t.anchor = p("file_b");
    // The range file_b to file_e adds four entries to file_h, which makes five. Because the anchor
    // then moves to file_e, the next call adds just file_f and file_g and reaches seven.
    t.extend_selection(text, p("file_e"), true, false);
    for (auto rel : {"file_b", "file_c", "file_d", "file_e", "file_h"}) EXPECT_TRUE(t.is_selected(p(rel))) << rel;
    EXPECT_EQ(t.selection.size(), 5u);
    EXPECT_EQ(t.anchor, p("file_e"));
    t.extend_selection(text, p("file_g"), true, false);
    EXPECT_TRUE(t.is_selected(p("file_f")));
    EXPECT_EQ(t.selection.size(), 7u);
    // Ctrl+Shift on a selected path clears the range.
    t.extend_selection(text, p("file_c"), true, true);
    // The anchor was on file_g, so this range ran upwards to file_c. Its five rows are cleared,
    // and file_b and file_h on either side of it keep their state.
    for (auto rel : {"file_c", "file_d", "file_e", "file_f", "file_g"}) EXPECT_FALSE(t.is_selected(p(rel))) << rel;
    EXPECT_TRUE(t.is_selected(p("file_b")));
    EXPECT_TRUE(t.is_selected(p("file_h")));
}

TEST_F(Selection, ShiftWithAHiddenAnchorChangesNothing) {
    Tab t = open();
    t.toggle_select(text, p("file_a"));
    // Writing the query directly changes no rows until rebuild_view() runs. After that the anchor
    // file_a has no row, so there is no range to build; the selected but hidden file_a must
    // survive, and the anchor must stay where it was.
    t.filter_query = "file_c";
    t.rebuild_view();
    t.extend_selection(text, p("file_c"), true, false);
    EXPECT_EQ(t.selection.size(), 1u);
    EXPECT_EQ(t.anchor, p("file_a"));
}

TEST_F(Selection, SelectAllClearAndSetSelection) {
    Tab t = open();
    t.select_all_visible(text);
    EXPECT_TRUE(t.all_visible_selected());
    EXPECT_EQ(t.selection.size(), 9u);
    // The return value tells whether there was anything to clear, so a second call in a row gives
    // false.
    EXPECT_TRUE(t.clear_selection(text));
    EXPECT_FALSE(t.clear_selection(text));
    t.focus = p("file_a");
    // The second path ends in a separator, yet must be found under its plain form, since the set
    // is looked up by normalised key. Setting the selection also drops the keyboard focus.
    t.set_selection(text, {p("file_a"), fs::path(p("file_b").native() + "/")}, {});
    EXPECT_TRUE(t.is_selected(p("file_b")));
    EXPECT_FALSE(t.focus);
}

TEST_F(Selection, FocusMovesClampToTheRows) {
    Tab t = open();
    // With no focus yet, a step in either direction has to land on a row; moving up gives the
    // first one.
    t.move_focus_by(-1);
    EXPECT_EQ(t.focus, p("f"));
    t.move_focus_by(3);
    EXPECT_EQ(t.focus, p("file_c"));
    t.move_focus_by(100);
    EXPECT_EQ(t.focus, p("file_h"));
    t.move_focus_by(3);
    EXPECT_EQ(t.focus, p("file_h"));
    EXPECT_TRUE(t.selection.empty());
    // Scrolling the focused row (index 8) into a 3-row viewport.
    const float rh = ui::row_height();
    t.list_scroll = 0;
    t.scroll_focus_into_view(3 * rh);
    // Scrolling goes just far enough to show the row. Row 8 ends at 9 row heights, so a viewport
    // of 3 starts at 6.
    EXPECT_FLOAT_EQ(t.list_scroll, 6 * rh);
    t.focus = p("file_a");
    t.scroll_focus_into_view(3 * rh);
    // file_a is row 1 and lies above the viewport, so its top edge becomes the new offset: one row
    // height.
    EXPECT_FLOAT_EQ(t.list_scroll, rh);
}

TEST(TopMostPaths, AncestorsWinByComponents) {
    using V = std::vector<fs::path>;
    // The output is compared in order: paths that are kept stay in the order and spelling of the
    // input, as "/t/a/" shows by keeping its separator.
    struct Case {
        V in, out;
    };
    const std::vector<Case> cases = {
        {{"/t/f/one", "/t/f", "/t/f/two/grand", "/t/f/two"}, {"/t/f"}},
        {{"/t/ab", "/t/a", "/t/a/b"}, {"/t/ab", "/t/a"}},  // "/t/ab" is not below "/t/a"
        {{"/t/a/", "/t/a/x", "/t//a"}, {"/t/a/"}},          // trailing and repeated separators
        {{"/t/x", "/t/x"}, {"/t/x"}},
        {{"", "/t/y", welcome_location(), tag_location(4)}, {"/t/y", welcome_location(), tag_location(4)}},
        {{"/", "/t"}, {"/"}},
    };
    for (const auto& c : cases) EXPECT_EQ(top_most_paths(c.in), c.out);
    EXPECT_TRUE(location_starts_with("/t/a/b", "/t/a/"));
    EXPECT_FALSE(location_starts_with("/t/ab", "/t/a"));
    // An empty prefix matches any path, whereas the root does not take in the start page, which is
    // not a place in the file system.
    EXPECT_TRUE(location_starts_with("/t/a", ""));
    EXPECT_FALSE(location_starts_with(welcome_location(), "/"));
    // is_path_key() and path_key() must agree: a string is a key exactly when path_key() leaves it
    // unchanged. A leading "." counts as part of the key, but a "." further in, a doubled
    // separator or a trailing one does not.
    for (const char* k : {"/", "/t/a", "", ".", "./a", "a/b", "\x01welcome"}) {
        EXPECT_TRUE(is_path_key(k)) << k;
        EXPECT_EQ(path_key(k), k);
    }
    for (const char* k : {"/t/a/", "/t//a", "/t/./a", "/t/.", "a/"}) {
        EXPECT_FALSE(is_path_key(k)) << k;
        EXPECT_NE(path_key(k), k);
    }
}

TEST_F(Selection, FileOperationsGetTopMostPathsWithoutDriveRoots) {
    PaneTree tree = PaneTree::make(open(), 800);
    Tab& t = tree.focused_tab();
    // Neither a selection nor a focus exists yet, so there is nothing to operate on.
    EXPECT_TRUE(tree.selected_paths_for_op().empty());
    test::expand_loaded(t, p("f"));
    test::expand_loaded(t, p("f/two"));
    t.rebuild_view();
    t.toggle_select(text, p("f"));
    t.toggle_select(text, p("file_a"));
    auto ops = tree.selected_paths_for_op();
    // Sorted because the test does not depend on the order in which the selection is walked. The
    // selection holds five entries here; the three below f are covered by f itself, so an
    // operation won't handle them twice.
    std::sort(ops.begin(), ops.end());
    EXPECT_EQ(ops, (std::vector<fs::path>{p("f"), p("file_a")}));
    t.clear_selection(text);
    t.focus = p("file_b");
    // With an empty selection the focused row stands in for it.
    EXPECT_EQ(tree.selected_paths_for_op(), std::vector<fs::path>{p("file_b")});
    // The root and the empty path are dropped from the list, and neither gets a rename box below.
    EXPECT_EQ(paths_for_file_op({"/", "", p("file_b")}), std::vector<fs::path>{p("file_b")});
    EXPECT_FALSE(make_rename_box("/", text));
    EXPECT_FALSE(make_rename_box("", text));
    auto box = make_rename_box(p("file_c"), text);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->field.text, "file_c");
}

TEST_F(Selection, BatchRenameTargetsFollowEntryOrder) {
    PaneTree tree = PaneTree::make(open(), 800);
    Tab& t = tree.focused_tab();
    EXPECT_EQ(tree.batch_rename_targets(std::nullopt).size(), 0u);
    EXPECT_EQ(tree.batch_rename_targets(fs::path("/")).size(), 0u);
    t.toggle_select(text, p("file_c"));
    t.toggle_select(text, p("file_a"));
    // file_h is not selected. As a selection exists, it takes precedence and the path passed in is
    // not added to it.
    const auto targets = tree.batch_rename_targets(p("file_h"));
    ASSERT_EQ(targets.size(), 2u);
    std::vector<std::string> names{targets[0].first, targets[1].first};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"file_a", "file_c"}));
}

// A name that is not UTF-8 stays among the targets with its own bytes: the dialog shows that it
// cannot rename it, rather than leaving it out unsaid.
TEST_F(Selection, BatchRenameTargetsKeepNamesThatAreNotUtf8) {
    // The bytes 0xFF and 0xFE never occur in valid UTF-8. A hex escape swallows all hex digits
    // after it, so the character following the last one must not be such a digit; here it is a
    // dot.
    const std::string bad = "bad\xff\xfe.txt";
    dir.write(bad, "");
    PaneTree tree = PaneTree::make(open(), 800);
    Tab& t = tree.focused_tab();
    t.toggle_select(text, p("file_a"));
    t.toggle_select(text, p(bad));
    auto targets = tree.batch_rename_targets(std::nullopt);
    // Pairs sort by name first, which puts the "bad" name at index 0 and file_a at index 1.
    std::sort(targets.begin(), targets.end());
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0], (std::pair<std::string, fs::path>{bad, p(bad)}));
    EXPECT_EQ(targets[1].first, "file_a");
}

// A selected folder's loaded descendants are selected with it, and batch rename renames them all.
TEST_F(Selection, BatchRenameTargetsTakeTheLoadedDescendantsOfASelectedFolder) {
    PaneTree tree = PaneTree::make(open(), 800);
    Tab& t = tree.focused_tab();
    test::expand_loaded(t, p("f"));
    test::expand_loaded(t, p("f/two"));
    t.rebuild_view();
    t.toggle_select(text, p("f"));  // its loaded descendants follow it into the selection
    t.toggle_select(text, p("file_a"));
    ASSERT_TRUE(t.is_selected(p("f/two")));
    // Unlike selected_paths_for_op(), this does not reduce the selection to its top-most paths:
    // all five selected entries come back, nested ones included.
    const auto targets = tree.batch_rename_targets(std::nullopt);
    std::vector<fs::path> paths;
    for (const auto& [name, path] : targets) paths.push_back(path);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<fs::path>{p("f"), p("f/one.txt"), p("f/two"), p("f/two/grand.txt"), p("file_a")}));
}

TEST_F(Selection, FilterTypingNeedsAFocusedFilterBox) {
    PaneTree tree = PaneTree::make(open(), 800);
    // Without a focused filter box the text is refused, and the return value tells the caller so.
    EXPECT_FALSE(tree.insert_filter_text("file_a", text));
    tree.set_filter_focus(1);
    EXPECT_EQ(tree.filter_focus_leaf(), 1u);
    EXPECT_TRUE(tree.insert_filter_text("file_a", text));
    EXPECT_EQ(tree.focused_tab().filter_query, "file_a");
    // The rows follow the typed text with no rebuild_view() call from the test.
    EXPECT_EQ(test::row_names(tree.focused_tab()).front(), "file_a");
    tree.set_filter_focus(std::nullopt);
    EXPECT_FALSE(tree.filter_focus_leaf());
}

TEST_F(Selection, IconGridFocusMovesByAWholeRow) {
    test::TempDir many;
    // Starting at 100 keeps all names three digits long, so that name order equals number order
    // and n106 is the item at index 6.
    for (int i = 0; i < 20; ++i) many.write("n" + std::to_string(100 + i), "");
    PaneTree tree = PaneTree::make(Tab::open(text, many.path), 800);
    Tab& t = tree.focused_tab();
    t.view_mode = ViewMode::icon_grid;
    t.zoom_level = 1;
    t.zoom_shown = 1;  // 84-px cells
    // 6 columns: 24 × spacing + 6 × 84 ≤ width < 24 × spacing + 7 × 84.
    const float w = 24 + 6 * 84 + 10;
    // The moves below assume six columns: one row is six items, so n100 goes to n106. Three more
    // rows would reach index 24 of 20 items, and one row up from n119 gives n113.
    ASSERT_EQ(icon_grid_columns(w, 1), 6u);
    const ui::Rect area{0, 0, w, 2000};
    t.focus = many.path / "n100";
    tree.move_focus(1, area);
    EXPECT_EQ(t.focus, many.path / "n106");
    tree.move_focus(3, area);  // clamped to the last item
    EXPECT_EQ(t.focus, many.path / "n119");
    tree.move_focus(-1, area);
    EXPECT_EQ(t.focus, many.path / "n113");
}

// The rename box opens over an item only once the item is in view; in every view the item comes into
// view first, and an item the view does not list is refused.
TEST_F(Selection, RevealBringsAnItemIntoEveryViewWhereTheRenameBoxCanStand) {
    test::TempDir many;
    for (int i = 0; i < 60; ++i) many.write("n" + std::to_string(100 + i), "");
    const ui::Rect area{0, 0, 800, 500};
    struct Case {
        ViewMode view;
        const char* name;
    };
    // Each view gets its own tree, so that no scroll offset carries over. The targets lie far
    // enough from the start to be out of view at first; the gallery's is n137, at index 37, which
    // is the position expected below.
    for (const Case& c : {Case{ViewMode::details, "n159"}, Case{ViewMode::icon_grid, "n159"},
                          Case{ViewMode::gallery, "n137"}, Case{ViewMode::column_view, "n159"}}) {
        SCOPED_TRACE(static_cast<int>(c.view));
        PaneTree tree = PaneTree::make(Tab::open(text, many.path), 800);
        Tab& t = tree.focused_tab();
        t.view_mode = c.view;
        t.zoom_level = 3;
        t.zoom_shown = 3;
        t.list_scroll = 0;
        const fs::path target = many.path / c.name;
        PaneLeaf& leaf = tree.focused_leaf();
        const PaneLayout layout = pane_layout(tree.root, area);
        // r refers into layout, so layout has to outlive it.
        const LeafRect& r = *layout.find(leaf.id);
        if (c.view != ViewMode::details) {
            EXPECT_FALSE(view_rename_rect(leaf, r, target)) << "out of view at first";
        }
        ASSERT_TRUE(tree.reveal_item(leaf, target, area));
        switch (c.view) {
            case ViewMode::details: EXPECT_GT(t.list_scroll, 0.0f); break;
            case ViewMode::icon_grid: EXPECT_GT(t.list_scroll, 0.0f); break;
            case ViewMode::gallery:
                EXPECT_EQ(t.gallery_target, 37.0f);
                EXPECT_EQ(t.gallery_shown, 37.0f) << "at once, not eased";
                break;
            case ViewMode::column_view: EXPECT_GT(t.column_scroll.at(0), 0.0f); break;
        }
        // For the details view the scroll offset is the whole check; the rename rectangle is asked
        // for in the other three views.
        if (c.view == ViewMode::details) continue;
        const auto box = view_rename_rect(leaf, r, target);
        ASSERT_TRUE(box) << "the box has a place once the item is in view";
        EXPECT_GE(box->x, r.x);
        EXPECT_LE(box->x + box->w, r.x + r.w);
        EXPECT_GT(box->y, r.y + 60) << "below the tab strip and the navigation bar";
        EXPECT_LE(box->y + box->h, r.y + r.h - bottom_bar_height(1, 0));
        EXPECT_FALSE(view_rename_rect(leaf, r, many.path / "n100")) << "another item out of view has no box";
    }
    // Filtered out: no view shows it, so nothing is revealed.
    PaneTree tree = PaneTree::make(Tab::open(text, many.path), 800);
    // "n12" leaves the ten items n120 to n129, so n159 has no row to reveal while n125 does.
    tree.focused_tab().filter_field.insert("n12", text);
    tree.focused_tab().apply_filter_text(text);
    tree.focused_tab().finish_rows(text);
    EXPECT_FALSE(tree.reveal_item(tree.focused_leaf(), many.path / "n159", area));
    EXPECT_TRUE(tree.reveal_item(tree.focused_leaf(), many.path / "n125", area));
}

// An item in a column scrolled out at the left: the row of columns comes back to it.
TEST_F(Selection, RevealScrollsTheRowOfColumnsBackToTheItemsColumn) {
    test::TempDir deep;
    deep.write("first.txt", "");
    std::string chain;
    for (const char* d : {"d1", "d2", "d3", "d4"}) {
        // Builds d1, d1/d2 and so on, each folder made before the one inside it.
        chain += std::string(chain.empty() ? "" : "/") + d;
        deep.mkdir(chain);
    }
    PaneTree tree = PaneTree::make(Tab::open(text, deep.path), 800);
    Tab& t = tree.focused_tab();
    t.view_mode = ViewMode::column_view;
    t.reset_columns();
    fs::path folder = deep.path;
    for (std::size_t k = 0; k < 4; ++k) {
        test::expand_loaded(t, folder);
        folder /= "d" + std::to_string(k + 1);
        // Column k opens its subfolder as column k + 1. Four rounds on top of the root's column
        // give the five columns asserted below.
        t.open_column(k, folder, true);
    }
    test::expand_loaded(t, folder);
    ASSERT_EQ(t.columns.size(), 5u);
    const ui::Rect area{0, 0, 800, 500};
    const PaneLayout layout = pane_layout(tree.root, area);
    const LeafRect& r = *layout.find(tree.focused_leaf().id);
    // A scroll beyond one column width puts the first column, which holds first.txt, wholly past
    // the left edge. Without this the reveal would have nothing to bring back.
    ASSERT_GT(t.columns_scroll_x(r.w), kColumnWidth) << "the first column is out of view";
    const fs::path target = deep.path / "first.txt";
    EXPECT_FALSE(view_rename_rect(tree.focused_leaf(), r, target));
    ASSERT_TRUE(tree.reveal_item(tree.focused_leaf(), target, area));
    EXPECT_EQ(t.columns_scroll_x(r.w), 0.0f);
    EXPECT_TRUE(view_rename_rect(tree.focused_leaf(), r, target));
}

TEST_F(Selection, FocusedViewHeightLeavesTheChromeOut) {
    PaneTree tree = PaneTree::make(open(), 800);
    const ui::PaneMetrics m = ui::PaneMetrics::default_metrics();
    const float h = tree.focused_view_height(ui::Rect{0, 0, 800, 500});
    // The row height is taken off twice, once inside the brackets and once after them.
    const float expect = 500 - bottom_bar_height(1, 0) - (4 * settings::SPACING.load() + m.strip_height + m.nav_height +
                                                          m.row_height) - m.row_height;
    EXPECT_FLOAT_EQ(h, expect);
    // A pane shorter than its bars gives zero, not a negative height.
    EXPECT_EQ(tree.focused_view_height(ui::Rect{0, 0, 800, 10}), 0.0f);
}

}  // namespace
}  // namespace folvin::panes

namespace folvin::panes {
namespace {

// The select-all answer is cached; every change of the selection or the rows must be seen.
TEST_F(Selection, TheAllSelectedAnswerFollowsEveryChange) {
    Tab t = open();
    EXPECT_FALSE(t.all_visible_selected());
    t.select_all_visible(text);
    EXPECT_TRUE(t.all_visible_selected());
    t.toggle_select(text, p("file_c"));  // off again
    EXPECT_FALSE(t.all_visible_selected());
    t.toggle_select(text, p("file_c"));
    EXPECT_TRUE(t.all_visible_selected());
    // New rows that are not selected: expanding a folder shows its children.
    t.clear_selection(text);
    t.set_selection(text, {p("file_a"), p("file_b"), p("file_c"), p("file_d"), p("file_e"), p("file_f"),
                           p("file_g"), p("file_h"), p("f")},
                    {});
    EXPECT_TRUE(t.all_visible_selected());
    test::expand_loaded(t, p("f"));
    // The child arrived selected along with its folder f, so it is taken out by hand to leave one
    // shown row unselected.
    t.selection.erase(path_key(p("f/one.txt")));  // a change made straight on the set
    t.rebuild_view();
    EXPECT_FALSE(t.all_visible_selected());
    // A filter that shows only selected rows.
    t.filter_field.text = "file_";
    // The text was written straight into the field, so it has to be applied before the rows
    // change. The eight file_ rows remain, all selected; the unselected one.txt is hidden and no
    // longer counts.
    t.apply_filter_text(text);
    EXPECT_TRUE(t.all_visible_selected());
    t.extend_selection(text, p("file_a"), false, false);
    EXPECT_FALSE(t.all_visible_selected());
}

}  // namespace
}  // namespace folvin::panes
