// The column chain of a Tab over real folders (opening columns, cutting the chain and cancelling the
// listings of the columns cut, entering the column view, reloads) and the column view's geometry:
// widths, scroll clamps, the preview column and its splitter, the row and check-box hit tests.
#include <gtest/gtest.h>

#include <cfloat>

#include "files/listing.h"
#include "model_support.h"
#include "panes/path_keys.h"
#include "panes/tab.h"
#include "panes/views/column_view.h"
#include "settings/settings_values.h"

namespace folvin::panes {
namespace {

namespace fs = std::filesystem;

struct ColumnChain : test::ModelFixtureBase, ::testing::Test {
    test::TempDir dir;
    void SetUp() override {
        settings::SPACING = 1.0f;
        settings::FONT_SIZE = 14.0f;
        dir.write("a/b/c/deep.txt", "");
        dir.write("a/b/file.txt", "");
        dir.write("a/one.txt", "");
        dir.mkdir("x");
        dir.write("top.txt", "");
    }
    fs::path p(std::string_view rel) const { return dir.path / rel; }
    // Lists a column's folder as the flush would, when the chain asked for it.
    static void list_into(Tab& t, const std::optional<ListingRequest>& job) {
        ASSERT_TRUE(job);
        auto rows = files::list_location(job->folder);
        t.ingest_children_chunk(job->folder, rows ? std::move(*rows) : std::vector<files::FileEntry>{}, true);
    }
    // A chain of three columns: the location, a, a/b (a/b selected in a).
    Tab three_columns() {
        Tab t = Tab::open(text, dir.path);
        t.view_mode = ViewMode::column_view;
        list_into(t, t.open_column(0, p("a"), true));
        list_into(t, t.open_column(1, p("a/b"), true));
        return t;
    }
};

TEST_F(ColumnChain, AFileCutsTheChainToItsColumn) {
    Tab t = three_columns();
    ASSERT_EQ(t.columns.size(), 3u);
    EXPECT_FALSE(t.open_column(0, p("top.txt"), false));
    EXPECT_EQ(t.columns, (std::vector<fs::path>{dir.path}));
    ASSERT_EQ(t.column_selected.size(), 1u);
    EXPECT_EQ(t.column_selected[0], p("top.txt"));
    EXPECT_EQ(t.column_scroll.size(), 1u);
    EXPECT_EQ(t.focus, p("top.txt"));
    EXPECT_EQ(t.column_hscroll_request, FLT_MAX) << "the view reveals the last column";
    EXPECT_EQ(t.column_of_focus(), std::optional<std::size_t>(0));
    EXPECT_EQ(t.column_preview_entry().has_value(), true);
}

TEST_F(ColumnChain, AFolderCutsTheChainAndCancelsTheCutColumnsListing) {
    Tab t = Tab::open(text, dir.path);
    list_into(t, t.open_column(0, p("a"), true));
    // Column 2 is asked for and still being listed.
    const auto pending = t.open_column(1, p("a/b"), true);
    ASSERT_TRUE(pending);
    ASSERT_TRUE(t.pending_listings.contains(path_key(p("a/b"))));
    // Another folder selected in column 1 cuts the chain to two and appends a column for it.
    const auto next = t.open_column(1, p("a/one.txt"), false);
    EXPECT_FALSE(next);
    EXPECT_TRUE(pending->cancel->load()) << "the cut column's listing is cancelled";
    EXPECT_FALSE(t.pending_listings.contains(path_key(p("a/b"))));
    EXPECT_EQ(t.columns, (std::vector<fs::path>{dir.path, p("a")}));
    // Selecting a folder in column 1 of three: two, plus the new third.
    list_into(t, t.open_column(1, p("a/b"), true));
    list_into(t, t.open_column(2, p("a/b/c"), true));
    ASSERT_EQ(t.columns.size(), 4u);
    EXPECT_FALSE(t.open_column(1, p("a/b"), true)) << "a listed folder needs no listing";
    EXPECT_EQ(t.columns, (std::vector<fs::path>{dir.path, p("a"), p("a/b")}));
    EXPECT_EQ(t.column_selected.size(), 3u);
    EXPECT_FALSE(t.column_selected[2]);
}

TEST_F(ColumnChain, OpeningBeyondTheChainDoesNothing) {
    Tab t = three_columns();
    EXPECT_FALSE(t.open_column(7, p("a"), true));
    EXPECT_EQ(t.columns.size(), 3u);
}

TEST_F(ColumnChain, ColumnEntriesComeInListingOrderAndAreEmptyWhileListing) {
    Tab t = Tab::open(text, dir.path);
    const auto job = t.open_column(0, p("a"), true);
    ASSERT_TRUE(job);
    EXPECT_TRUE(t.column_entries(1).empty()) << "still being listed";
    EXPECT_TRUE(t.column_entries(9).empty());
    list_into(t, job);
    std::vector<std::string> names;
    for (std::uint32_t e : t.column_entries(1)) names.push_back(t.entries[e].name.str());
    EXPECT_EQ(names, (std::vector<std::string>{"b", "one.txt"})) << "folders first, then names";
}

TEST_F(ColumnChain, EnteringTheViewCarriesTheFocusedRowIntoTheChain) {
    // A focused folder that is listed opens its column at once.
    Tab t = Tab::open(text, dir.path);
    test::expand_loaded(t, p("a"));
    t.focus = p("a");
    t.view_mode = ViewMode::column_view;
    t.reset_columns();
    EXPECT_EQ(t.columns, (std::vector<fs::path>{dir.path, p("a")}));
    // A focused folder never listed leaves one column.
    Tab u = Tab::open(text, dir.path);
    u.focus = p("x");
    u.reset_columns();
    EXPECT_EQ(u.columns.size(), 1u);
    EXPECT_FALSE(u.column_selected[0]);
    // A focused file is selected in the first column.
    Tab v = Tab::open(text, dir.path);
    v.focus = p("top.txt");
    v.reset_columns();
    EXPECT_EQ(v.column_selected[0], p("top.txt"));
    // A chain that starts at the location with a selection stays as it is.
    Tab w = three_columns();
    w.focus.reset();
    w.reset_columns();
    EXPECT_EQ(w.columns.size(), 3u);
}

TEST_F(ColumnChain, ANavigationStartsAFreshChain) {
    Tab t = three_columns();
    t.go_to(text, p("x"));
    EXPECT_EQ(t.columns, (std::vector<fs::path>{p("x")}));
    EXPECT_EQ(t.column_selected.size(), 1u);
}

TEST_F(ColumnChain, AReloadListsTheChainAgain) {
    Tab t = three_columns();
    EXPECT_FALSE(t.open_column(2, p("a/b/file.txt"), false));
    dir.write("a/b/new.txt", "");
    t.reload(text);
    ASSERT_EQ(t.columns.size(), 3u);
    EXPECT_EQ(t.column_selected[2], p("a/b/file.txt"));
    EXPECT_EQ(t.focus, p("a/b/file.txt"));
    std::vector<std::string> names;
    for (std::uint32_t e : t.column_entries(2)) names.push_back(t.entries[e].name.str());
    EXPECT_EQ(names, (std::vector<std::string>{"c", "file.txt", "new.txt"}));
    // A selected folder that went away cuts the chain there.
    fs::remove_all(p("a/b"));
    t.reload(text);
    EXPECT_EQ(t.columns, (std::vector<fs::path>{dir.path, p("a")}));
}

// ---- Geometry ----

struct ColumnGeometry : ColumnChain {};

TEST_F(ColumnGeometry, HorizontalScrollIsClampedToTheChain) {
    Tab t = three_columns();
    list_into(t, t.open_column(2, p("a/b/c"), true));
    t.columns.push_back(p("a/b/c"));  // five columns, nothing previewed
    t.column_selected.emplace_back();
    t.column_scroll.push_back(0);
    ASSERT_EQ(t.columns.size(), 5u);
    ASSERT_FALSE(t.column_preview_entry());
    EXPECT_FLOAT_EQ(t.columns_scroll_max(700), 5 * 220 - 700);
    t.column_hscroll_request = FLT_MAX;
    EXPECT_FLOAT_EQ(t.columns_scroll_x(700), 400);
    t.column_hscroll_request = -20;
    EXPECT_FLOAT_EQ(t.columns_scroll_x(700), 0);
}

TEST_F(ColumnGeometry, PreviewColumnWidthAndSplitter) {
    EXPECT_FLOAT_EQ(preview_column_width(100, 300), 180);
    EXPECT_FLOAT_EQ(preview_column_width(250, 300), 180);
    EXPECT_FLOAT_EQ(preview_column_width(250, 900), 250);
    EXPECT_FLOAT_EQ(preview_column_width(900, 900), 680);
    Tab t = Tab::open(text, dir.path);
    t.open_column(0, p("top.txt"), false);
    ASSERT_TRUE(t.column_preview_entry());
    t.column_preview_width = 50;
    EXPECT_FLOAT_EQ(t.columns_area_width(300), 120) << "the columns keep what the preview column leaves";
    EXPECT_EQ(t.column_preview_x(300), std::optional<float>(120));
    const float top = 70;
    EXPECT_TRUE(t.preview_splitter_hit_test(116, 100, 300, 400, 30, top));
    EXPECT_TRUE(t.preview_splitter_hit_test(124, 100, 300, 400, 30, top));
    EXPECT_FALSE(t.preview_splitter_hit_test(125, 100, 300, 400, 30, top));
    EXPECT_FALSE(t.preview_splitter_hit_test(120, top - 1, 300, 400, 30, top));
    EXPECT_FALSE(t.preview_splitter_hit_test(120, 400 - 29, 300, 400, 30, top)) << "in the bottom bar";
}

TEST_F(ColumnGeometry, PreviewColumnEasesToWhatTheColumnsLeave) {
    Tab t = Tab::open(text, dir.path);
    t.open_column(0, p("top.txt"), false);
    // One column in a 900-px leaf: the preview takes 680.
    bool moving = true;
    for (int i = 0; i < 200 && moving; ++i) moving = step_preview_column_width(t, 900, 0.016f);
    EXPECT_FLOAT_EQ(t.column_preview_width, 680);
    // A dragged width holds until the chain's length changes.
    t.column_preview_manual = true;
    t.column_preview_manual_width = 300;
    for (int i = 0; i < 200; ++i) step_preview_column_width(t, 900, 0.016f);
    EXPECT_FLOAT_EQ(t.column_preview_width, 300);
    list_into(t, t.open_column(0, p("a"), true));
    t.open_column(1, p("a/one.txt"), false);
    for (int i = 0; i < 200; ++i) step_preview_column_width(t, 900, 0.016f);
    EXPECT_FALSE(t.column_preview_manual);
    EXPECT_FLOAT_EQ(t.column_preview_width, 900 - 440);
}

TEST_F(ColumnGeometry, RowHitTestAndScroll) {
    Tab t = three_columns();
    const float rh = ui::row_height(), top = 70, h = 400, bar = 30;
    // Column 1 holds b and one.txt.
    const auto hit = column_row_hit_test(t, 220 + 10, top + rh + 2, 900, h, bar, top);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->column, 1u);
    EXPECT_EQ(t.entries[hit->entry].name, "one.txt");
    EXPECT_FALSE(column_row_hit_test(t, 220 + 10, top + rh * 2 + 2, 900, h, bar, top)) << "below its rows";
    EXPECT_FALSE(column_row_hit_test(t, 220 * 3 + 10, top + 2, 900, h, bar, top)) << "right of the chain";
    EXPECT_FALSE(column_row_hit_test(t, 10, top - 2, 900, h, bar, top)) << "above the columns";
    // A column still being listed has no rows to hit.
    Tab u = Tab::open(text, dir.path);
    (void)u.open_column(0, p("a"), true);
    EXPECT_FALSE(column_row_hit_test(u, 220 + 10, top + 2, 900, h, bar, top));
    // The check box is the first 26 px after 6 px of the column, the row of columns scrolled.
    EXPECT_TRUE(t.column_checkbox_hit_test(220 + 6, 900, 1));
    EXPECT_FALSE(t.column_checkbox_hit_test(220 + 32, 900, 1));
    // A column scrolled past its end is drawn from the clamped scroll.
    t.column_scroll[0] = 5000;
    const float rows = static_cast<float>(t.column_entries(0).size());
    EXPECT_FLOAT_EQ(t.column_scroll_y(0, 2 * rh), rows * rh - 2 * rh);
    EXPECT_FLOAT_EQ(t.column_scroll_y(0, 1000), 0);
}

TEST_F(ColumnGeometry, MarqueeMeetsTheRowsOfEachColumnItCrosses) {
    Tab t = three_columns();
    const float rh = ui::row_height(), top = 70;
    // From column 0's first row to column 1's second row.
    const auto items = column_items_in_rect(t, {100, top + 2, 220, rh}, 900, 400, 30, top);
    std::vector<std::string> names;
    for (const ColumnRowHit& h : items) names.push_back(std::to_string(h.column) + t.entries[h.entry].name);
    EXPECT_EQ(names, (std::vector<std::string>{"0a", "0x", "1b", "1one.txt"}));
}

// The bottom bar counts the focused column's items. Counts shaped for another column meanwhile (the
// chain cut while the focus had no column, then opened again) are shaped again for the focused one.
TEST_F(ColumnChain, TheCountsFollowTheFocusedColumnWhateverShapedThemLast) {
    Tab t = three_columns();
    (void)t.open_column(2, p("a/b/file.txt"), false);
    t.sync_column_counts(text);
    EXPECT_EQ(t.folder_count_label.text, "1") << "a/b: c and file.txt";
    EXPECT_EQ(t.file_count_label.text, "1");
    // The chain loses its last selection (its item was renamed by another program): the counts of the
    // first column are shaped, since the focus has no column.
    t.column_selected[2].reset();
    t.relabel_counts(text);
    EXPECT_EQ(t.folder_count_label.text, "2") << "the location: a and x";
    // The item is chosen again (under its new name): the next frame's upkeep shapes a/b's counts.
    (void)t.open_column(2, p("a/b/file.txt"), false);
    EXPECT_TRUE(t.sync_column_counts(text));
    EXPECT_EQ(t.folder_count_label.text, "1");
    EXPECT_EQ(t.file_count_label.text, "1");
}

}  // namespace
}  // namespace folvin::panes
