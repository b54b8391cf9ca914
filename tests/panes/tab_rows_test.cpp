// The visible rows of a Tab over real folders: tree order with grouping and sort, the fuzzy filter,
// the kind toggles, expanded mode, counts, the filter hint and the view settings.
#include <gtest/gtest.h>

#include "panes/tab.h"
#include "settings/settings_values.h"
#include "model_support.h"

namespace folvin::panes {
namespace {

using test::row_names;
using test::tree_names;

// Opens tabs on a small folder tree built anew for each fixture test and compares the rows, counts
// and labels with exact expected values. Opening or expanding a folder loads its entries, and
// rebuild_view then derives the rows from them, so a test that writes a field such as grouping or
// filter_query calls rebuild_view before it looks. The settings are process-wide and outlive a
// test, unlike the tabs and folders. The last test needs no folder and checks row heights, grid
// columns and the offset of the first row.
struct TabRows : test::ModelFixtureBase, ::testing::Test {
    test::TempDir dir;
    // The entries are created out of order, and size order (a.md 1, c.txt 3, B.txt 10 bytes)
    // differs from name order, so a passing sort cannot be an accident of listing order. Several
    // tests count these entries, so adding one here changes their numbers.
    void SetUp() override {
        dir.mkdir("b_dir");
        dir.mkdir("a_dir");
        dir.write("c.txt", "ccc");
        dir.write("B.txt", "bbbbbbbbbb");
        dir.write("a.md", "a");
        dir.write("a_dir/inner.txt", "xx");
        dir.mkdir("a_dir/deep");
        dir.write("a_dir/deep/leaf.txt", "");
    }
    // Loads just the five entries of the root; what lies in a_dir joins them when a test expands
    // it.
    Tab open() { return Tab::open(text, dir.path); }
};

TEST_F(TabRows, FoldersFirstByNameWithCountsAndHint) {
    Tab t = open();
    // Names compare without regard to case: by byte value B.txt would come before a.md.
    EXPECT_EQ(row_names(t), (std::vector<std::string>{"a_dir", "b_dir", "a.md", "B.txt", "c.txt"}));
    EXPECT_EQ(t.folder_count, 2u);
    EXPECT_EQ(t.file_count, 3u);
    EXPECT_EQ(t.filter_hint_label.text, "Filter 5 files..");
    EXPECT_EQ(t.folder_count_label.text, "2");
    EXPECT_EQ(t.file_count_label.text, "3");
    EXPECT_FALSE(t.missing);
    EXPECT_EQ(t.history, std::vector<std::filesystem::path>{dir.path});
}

TEST_F(TabRows, SortingAndGroupingTable) {
    struct Case {
        // Columns toggled in turn on a new tab, which starts by name ascending. Toggling the
        // current column flips its direction, so one name toggle gives descending and two lead
        // back to ascending, while the first size toggle starts ascending.
        std::vector<SortKey> toggles;
        Grouping grouping;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases = {
        // The direction reverses names but not the grouping.
        {{SortKey::name}, Grouping::folders_first, {"b_dir", "a_dir", "c.txt", "B.txt", "a.md"}},
        {{SortKey::name, SortKey::name}, Grouping::folders_first, {"a_dir", "b_dir", "a.md", "B.txt", "c.txt"}},
        {{SortKey::size}, Grouping::files_first, {"a.md", "c.txt", "B.txt", "a_dir", "b_dir"}},
        {{SortKey::size, SortKey::size}, Grouping::files_first, {"B.txt", "c.txt", "a.md", "b_dir", "a_dir"}},
        {{}, Grouping::mixed, {"a.md", "a_dir", "B.txt", "b_dir", "c.txt"}},
    };
    for (const auto& c : cases) {
        Tab t = open();
        t.grouping = c.grouping;
        for (auto k : c.toggles) t.toggle_sort(k);
        t.rebuild_view();
        EXPECT_EQ(row_names(t), c.rows);
    }
    Tab t = open();
    t.toggle_sort(SortKey::size);
    t.toggle_sort(SortKey::name);  // another column starts ascending
    EXPECT_TRUE(t.ascending);
    EXPECT_EQ(t.sort_key, SortKey::name);
}

TEST_F(TabRows, EmptyAndSingleFileHints) {
    test::TempDir empty;
    Tab e = Tab::open(text, empty.path);
    EXPECT_TRUE(e.rows.empty());
    EXPECT_EQ(e.folder_count + e.file_count, 0u);
    EXPECT_EQ(e.filter_hint_label.text, "Filter 0 files..");
    empty.write("only.txt", "x");
    // The file was written after the tab was opened, so the tab learns of it through this second
    // listing.
    e.reload(text);
    EXPECT_EQ(e.filter_hint_label.text, "Filter 1 file..");
    // Set by hand, so no huge folder is needed. With a cut-off listing the real count is unknown,
    // and even a count of 1 takes the plural.
    e.truncated = true;
    e.relabel_filter_hint(text);
    EXPECT_EQ(e.filter_hint_label.text, "Filter 1+ files..");
    EXPECT_EQ(filter_hint_text(12, 3, false), "3 selected · Filter 12 files..");
}

TEST_F(TabRows, TheFilterHintIsTheSameInChinese) {
    // The language is shared by the whole process, so it is put back at the end. The checks
    // between are EXPECT, not ASSERT, because a failing ASSERT would return before the restore.
    const std::uint8_t was = settings::LANGUAGE.load();
    settings::LANGUAGE.store(0);
    EXPECT_EQ(filter_hint_text(1, 0, false), "Filter 1 file..");
    EXPECT_EQ(filter_hint_text(12, 3, true), "3 selected · Filter 12+ files..");
    settings::LANGUAGE.store(was);
}

TEST_F(TabRows, TreeRowsOpenExpandedFoldersInPlace) {
    Tab t = open();
    // Lists the folder into the tab's entries and marks it expanded; the rows follow at the next
    // rebuild.
    test::expand_loaded(t, dir.path / "a_dir");
    t.rebuild_view();
    // Each leading dot is one level of depth. Grouping applies within each folder, so .deep
    // precedes .inner.txt, and both stay between a_dir and b_dir.
    EXPECT_EQ(tree_names(t), (std::vector<std::string>{"a_dir", ".deep", ".inner.txt", "b_dir", "a.md", "B.txt", "c.txt"}));
    test::expand_loaded(t, dir.path / "a_dir" / "deep");
    t.rebuild_view();
    EXPECT_EQ(tree_names(t), (std::vector<std::string>{"a_dir", ".deep", "..leaf.txt", ".inner.txt", "b_dir", "a.md",
                                                       "B.txt", "c.txt"}));
    EXPECT_EQ(t.folder_count, 3u);
    EXPECT_EQ(t.file_count, 5u);
    // A repeated listing of a listed folder adds nothing.
    test::expand_loaded(t, dir.path / "a_dir");
    t.rebuild_view();
    // Five entries from the root, two from a_dir and one from deep.
    EXPECT_EQ(t.entries.size(), 8u);
    // A collapsed folder keeps its loaded children out of the tree.
    t.expanded.erase(path_key(dir.path / "a_dir"));
    t.rebuild_view();
    // The folder deep is still marked expanded, but its closed parent hides it and leaf.txt as
    // well.
    EXPECT_EQ(row_names(t).size(), 5u);
}

// A changed query shows its rows from the first: the offset the whole listing was scrolled to would
// open the filtered list in its middle. Re-applying the same query keeps the offset.
TEST_F(TabRows, AChangedFilterQueryScrollsBackToTheFirstRow) {
    Tab t = open();
    t.list_scroll = 480;
    // Typing changes the field alone; apply_filter_text carries the text over to the query and the
    // rows.
    t.filter_field.insert("t", text);
    t.apply_filter_text(text);
    EXPECT_EQ(t.list_scroll, 0.0f);
    t.list_scroll = 44;
    t.apply_filter_text(text);
    EXPECT_EQ(t.list_scroll, 44.0f) << "the same query again";
    t.filter_field.insert("x", text);
    t.apply_filter_text(text);
    EXPECT_EQ(t.list_scroll, 0.0f);
}

TEST_F(TabRows, FilterQueryRanksEveryLoadedEntryFlat) {
    Tab t = open();
    // The folder deep stays unlisted, so leaf.txt is not loaded and cannot match, although its
    // name contains the query.
    test::expand_loaded(t, dir.path / "a_dir");
    t.filter_field.insert("txt", text);
    t.apply_filter_text(text);
    // inner.txt comes from the expanded folder; every row is flat.
    auto names = row_names(t);
    // Sorted here because this check is about which entries match, not their rank.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"B.txt", "c.txt", "inner.txt"}));
    for (const auto& r : t.rows) {
        EXPECT_EQ(r.depth, 0u);
        EXPECT_GT(r.score, 0u);
        const std::string_view name = t.entries[r.entry].name;
        auto m = t.match_positions(r);
        ASSERT_EQ(m.size(), 3u);
        EXPECT_EQ(name.substr(m[0], 3), "txt");
    }
    // With a query set the counts cover the matches: four files are loaded, and a.md does not
    // match.
    EXPECT_EQ(t.file_count, 3u);
    EXPECT_EQ(t.filter_hint_label.text, "Filter 3 files..");
    // The sort column plays no part while a query is set.
    const auto before = row_names(t);
    t.toggle_sort(SortKey::size);
    EXPECT_EQ(row_names(t), before);
}

TEST_F(TabRows, FilterGroupingStillOrdersAndSpacesShowNothing) {
    Tab t = open();
    // Matches a_dir and a.md, one of each kind, so the first row shows which group leads.
    t.filter_query = "a";
    t.rebuild_view();
    ASSERT_FALSE(t.rows.empty());
    EXPECT_TRUE(t.entries[t.rows.front().entry].is_dir);  // folders first
    t.grouping = Grouping::files_first;
    t.rebuild_view();
    EXPECT_FALSE(t.entries[t.rows.front().entry].is_dir);
    // A query of spaces matches nothing, unlike an empty one, which shows the normal listing.
    t.filter_query = "   ";
    t.rebuild_view();
    EXPECT_TRUE(t.rows.empty());
    EXPECT_EQ(t.folder_count + t.file_count, 0u);
}

TEST_F(TabRows, MatchPositionsAreByteOffsets) {
    test::TempDir d;
    // The literal is split because a hex escape takes in all hex digits that follow, and b and e
    // are hex digits.
    d.write("\xC3\x9C" "ber.txt", "");  // "Über.txt"
    Tab t = Tab::open(text, d.path);
    t.filter_query = "ber";
    t.rebuild_view();
    ASSERT_EQ(t.rows.size(), 1u);
    auto m = t.match_positions(t.rows[0]);
    ASSERT_EQ(m.size(), 3u);
    // The first letter takes two bytes in UTF-8, so "ber" covers bytes 2 to 4; counted in
    // characters it would start at 1.
    EXPECT_EQ(m[0], 2u);
    EXPECT_EQ(m[2], 4u);
}

TEST_F(TabRows, KindTogglesKeepTheCounts) {
    Tab t = open();
    t.show_folders = false;
    t.rebuild_view();
    EXPECT_EQ(row_names(t), (std::vector<std::string>{"a.md", "B.txt", "c.txt"}));
    // Hidden folders are still counted, since the kind toggles filter the rows after counting.
    EXPECT_EQ(t.folder_count, 2u);
    t.show_folders = true;
    t.show_files = false;
    t.rebuild_view();
    EXPECT_EQ(row_names(t), (std::vector<std::string>{"a_dir", "b_dir"}));
    EXPECT_EQ(t.file_count, 3u);
}

TEST_F(TabRows, ExpandedModeIsOneFlatSortedList) {
    Tab t = open();
    test::expand_loaded(t, dir.path / "a_dir");
    t.expanded_mode = true;
    t.grouping = Grouping::mixed;
    t.rebuild_view();
    EXPECT_EQ(row_names(t), (std::vector<std::string>{"a.md", "a_dir", "B.txt", "b_dir", "c.txt", "deep", "inner.txt"}));
    // Five root entries plus the two from a_dir, without regard to nesting.
    EXPECT_EQ(t.tree_order.size(), 7u);
    t.show_files = false;
    t.rebuild_view();
    EXPECT_EQ(row_names(t), (std::vector<std::string>{"a_dir", "b_dir", "deep"}));
    EXPECT_EQ(t.file_count, 4u);  // counted over the whole order
}

TEST_F(TabRows, ViewSettingsClampAndNewTabView) {
    Tab t = open();
    TabViewSpec spec;
    // The zoom, thumbnail size and info width are out of range on purpose, to show the limits: 20
    // becomes 14, 10 becomes 44 and 900 becomes 520.
    spec.zoom_level = 20;
    spec.strip_thumb_size = 10;
    spec.info_width = 900;
    spec.view_mode = ViewMode::icon_grid;
    t.apply_view_settings(spec);
    // A view this build does not draw comes back as the details list; the zoom is kept for later.
    EXPECT_EQ(t.view_mode, ViewMode::icon_grid);
    EXPECT_EQ(t.zoom_level, 14u);
    EXPECT_EQ(t.zoom_shown, 14.0f);
    EXPECT_EQ(t.strip_thumb_size, 44.0f);
    EXPECT_EQ(t.info_width, 520.0f);
    EXPECT_EQ(t.detail_button_reveal, 1.0f);

    Tab n = open();
    settings::NEW_TAB_VIEW = 2;
    // The level from the settings is held to the same upper limit as a tab's own zoom, so 30 gives
    // 14.
    settings::NEW_TAB_ICON_LEVEL = 30;
    apply_new_tab_view(n, t);
    EXPECT_EQ(n.view_mode, ViewMode::icon_grid);
    EXPECT_EQ(n.zoom_level, 14u);
    // With 0 the new tab takes its view from the tab passed second.
    settings::NEW_TAB_VIEW = 0;
    settings::NEW_TAB_ICON_LEVEL = 1;
    Tab c = open();
    // Changed after c was opened, so c can have the size column only by taking it over from t.
    t.toggle_sort(SortKey::size);
    apply_new_tab_view(c, t);
    EXPECT_EQ(c.view_spec().sort_key, SortKey::size);
    EXPECT_EQ(c.view_mode, t.view_mode);
}

// Whatever "New Tab View" asks for, a new tab opens in a view this build draws: a blank pane would
// still hold files that Ctrl+A and Delete act on unseen.
TEST_F(TabRows, ANewTabNeverOpensInAViewThatIsNotDrawn) {
    Tab current = open();
    const std::uint8_t saved = settings::NEW_TAB_VIEW.load();
    for (std::uint8_t v = 0; v <= 4; ++v) {
        settings::NEW_TAB_VIEW = v;
        // A new tab for each value, so that no view carries over from the round before.
        Tab n = open();
        apply_new_tab_view(n, current);
        EXPECT_FALSE(n.rows.empty());
    }
    settings::NEW_TAB_VIEW = saved;
}

TEST_F(TabRows, GenerationsAreConsecutiveAndNeverZero) {
    Tab a = open();
    Tab b = open();
    EXPECT_NE(a.generation, 0u);
    // The numbers come from one counter shared by all tabs, so the test compares two tabs opened
    // back to back rather than fixed values.
    EXPECT_EQ(b.generation, a.generation + 1);
}

TEST_F(TabRows, DroppingATabCancelsItsJobs) {
    SharedFlag cancel, listing = std::make_shared<std::atomic<bool>>(false);
    {
        Tab t = open();
        // Shared ownership keeps both flags alive after the tab is gone, so they can still be read
        // below.
        cancel = t.cancel_flag;
        // Entered by hand as if a_dir were being listed; no job runs, so only the tab's
        // destruction can set the flag.
        t.pending_listings.emplace(path_key(dir.path / "a_dir"), listing);
    }
    EXPECT_TRUE(cancel->load());
    EXPECT_TRUE(listing->load());
}

}  // namespace
}  // namespace folvin::panes

namespace folvin::panes {
namespace {

TEST(RowMetrics, ItemHeightsAndGridColumns) {
    const float s = settings::SPACING.load();
    // Below zoom 1 the icon grid falls back to plain list rows.
    EXPECT_FLOAT_EQ(view_item_height(0.5f, ViewMode::icon_grid), ui::row_height());  // list mode
    EXPECT_FLOAT_EQ(view_item_height(1, ViewMode::icon_grid), 76);
    EXPECT_FLOAT_EQ(view_item_height(14, ViewMode::icon_grid), 276);
    EXPECT_FLOAT_EQ(view_item_height(3.5f, ViewMode::icon_grid), 49 + 44);
    EXPECT_FLOAT_EQ(view_item_height(14, ViewMode::details), ui::row_height());
    EXPECT_EQ(icon_grid_columns(24 * s + 2 * 210, 0), 2u);
    // One pixel short of three 272-pixel columns beside the 24 of spacing, so two fit.
    EXPECT_EQ(icon_grid_columns(24 * s + 3 * 272 - 1, 14), 2u);
    // Narrower than the spacing alone, yet the result stays at one column, never zero.
    EXPECT_EQ(icon_grid_columns(10, 14), 1u);
    const ui::PaneMetrics m = ui::PaneMetrics::default_metrics();
    // The details view starts one row lower than the gallery, by the height of one row.
    EXPECT_FLOAT_EQ(rows_top_offset(ViewMode::details, m), m.strip_height + m.nav_height + 4 * s + m.row_height);
    EXPECT_FLOAT_EQ(rows_top_offset(ViewMode::gallery, m), m.strip_height + m.nav_height + 4 * s);
}

}  // namespace
}  // namespace folvin::panes
