// Big tabs: rows in listing order shown without sorting, filtered and sorted rows and select-all
// computed on the pool (the same answer as at once, the newest request winning), statistics held
// back while a job sorts by them (and the rows sorted again once they are in), and folder statistics
// asked in slices.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "panes/model_support.h"
#include "panes/tab_jobs.h"
#include "panes/view_jobs.h"

namespace folvin::panes {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::row_names;

// A listing of `n` rows made in memory: every seventh a folder, names of mixed case, sizes that
// repeat, in listing order.
files::Listing made_listing(std::size_t n) {
    std::vector<files::FileEntry> rows;
    rows.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        files::FileEntry e;
        const std::size_t k = (i * 7919) % n;
        e.is_dir = i % 7 == 0;
        e.name = (k % 3 ? "Report_" : "note ") + std::to_string(k) + (e.is_dir ? "" : ".txt");
        e.path = "/big/" + e.name;
        e.type_text = e.is_dir ? "Folder" : "Text";
        if (e.is_dir) e.stats = files::FolderStats{};
        e.size = e.is_dir ? 0 : (k % 1000);
        e.modified = 1000 + k;
        rows.push_back(std::move(e));
    }
    files::order_listing(rows);
    files::Listing l = files::listing_of_rows(std::move(rows));
    l.in_listing_order = true;
    return l;
}

struct ViewJobs : test::ModelFixtureBase, ::testing::Test {
    static constexpr std::size_t N = ASYNC_VIEW_ROWS + 3001;

    Tab big() { return Tab::from_listing(text, "/big", made_listing(N)); }

    // The same rows computed by the general sort, as a tab whose rows are not known to be in order.
    Tab unordered() {
        files::Listing l = made_listing(N);
        l.in_listing_order = false;
        return Tab::from_listing(text, "/big", std::move(l));
    }

    // Waits until the tab takes a finished job.
    bool land(Tab& t) {
        for (int i = 0; i < 20000; ++i) {
            if (t.apply_view_jobs(text)) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
};

std::vector<std::uint32_t> entries_of(const Tab& t) {
    std::vector<std::uint32_t> out;
    for (const auto& r : t.rows) out.push_back(r.entry);
    return out;
}

TEST_F(ViewJobs, RowsInListingOrderAreTheSortedRows) {
    Tab t = big();
    Tab u = unordered();
    EXPECT_EQ(t.ordered_rows, N);
    EXPECT_EQ(u.ordered_rows, 0u);
    EXPECT_EQ(row_names(t), row_names(u));
    EXPECT_EQ(t.folder_count, u.folder_count);
    EXPECT_EQ(t.file_count, u.file_count);
    // Files first and the kind toggles take the same short cut.
    for (Tab* x : {&t, &u}) {
        x->grouping = Grouping::files_first;
        x->rebuild_view();
    }
    EXPECT_EQ(row_names(t), row_names(u));
    for (Tab* x : {&t, &u}) {
        x->grouping = Grouping::folders_first;
        x->show_files = false;
        x->rebuild_view();
    }
    EXPECT_EQ(row_names(t), row_names(u));
    EXPECT_EQ(t.rows.size(), t.folder_count);
    EXPECT_EQ(t.file_count, u.file_count) << "counted before the kind filter";
}

TEST_F(ViewJobs, FilterAndSortLandWhenReadyWithTheRowsOfAtOnce) {
    Tab t = big();
    const auto before = entries_of(t);
    // Typing a filter starts a job: the rows stay until it lands.
    t.filter_field.insert("rep 12", text);
    t.apply_filter_text(text);
    EXPECT_TRUE(t.filter_query.empty()) << "in force only when its rows are";
    EXPECT_EQ(entries_of(t), before);
    ASSERT_TRUE(land(t));
    EXPECT_EQ(t.filter_query, "rep 12");
    Tab at_once = big();
    at_once.filter_query = "rep 12";
    at_once.rebuild_view();
    ASSERT_FALSE(at_once.rows.empty());
    EXPECT_EQ(entries_of(t), entries_of(at_once));
    EXPECT_EQ(t.row_matches, at_once.row_matches);
    EXPECT_EQ(t.folder_count + t.file_count, at_once.rows.size());

    // Sorting by another column, and back.
    t.filter_field.clear(text);
    t.apply_filter_text(text);
    ASSERT_TRUE(land(t));
    EXPECT_EQ(entries_of(t), before);
    t.toggle_sort(SortKey::size);
    ASSERT_TRUE(land(t));
    Tab sorted = unordered();
    sorted.sort_key = SortKey::size;
    sorted.rebuild_view();
    EXPECT_EQ(row_names(t), row_names(sorted));
}

TEST_F(ViewJobs, ANewerKeyWins) {
    Tab t = big();
    for (const char* typed : {"r", "re", "rep", "repo"}) {
        t.filter_field.insert(std::string_view(typed).substr(t.filter_field.text.size()), text);
        t.apply_filter_text(text);
    }
    // Whatever landed first, the last request is the one in force once all have ended.
    for (int i = 0; i < 20000 && !t.view_jobs.empty(); ++i) {
        t.apply_view_jobs(text);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(t.filter_query, "repo");
    Tab at_once = big();
    at_once.filter_query = "repo";
    at_once.rebuild_view();
    EXPECT_EQ(entries_of(t), entries_of(at_once));
    EXPECT_TRUE(t.view_jobs.empty());
}

// Whatever rebuilds the rows while a filter's job is on its way (a refresh, a reload) builds them for
// the query asked last: a cleared filter shows every row, never the rows of the query before it.
TEST_F(ViewJobs, ARebuildWhileAFilterJobRunsTakesTheQueryAskedLast) {
    Tab t = big();
    const auto all = entries_of(t);
    t.filter_field.insert("rep 12", text);
    t.apply_filter_text(text);
    ASSERT_TRUE(land(t));
    ASSERT_EQ(t.filter_query, "rep 12");
    ASSERT_LT(t.rows.size(), all.size());

    // Cleared, then rebuilt at once before the clear's job lands.
    t.filter_field.clear(text);
    t.apply_filter_text(text);
    t.refresh(text);
    for (int i = 0; i < 2000 && !t.view_jobs.empty(); ++i) {
        t.apply_view_jobs(text);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(t.filter_query.empty());
    EXPECT_EQ(entries_of(t), all) << "every row shows again";
    EXPECT_EQ(t.folder_count + t.file_count, all.size()) << "and the counts say so";

    // The same for a new query asked while an older one is in force.
    t.filter_field.insert("note 7", text);
    t.apply_filter_text(text);
    t.refresh(text);
    EXPECT_EQ(t.filter_query, "note 7");
    Tab at_once = big();
    at_once.filter_query = "note 7";
    at_once.rebuild_view();
    EXPECT_EQ(entries_of(t), entries_of(at_once));
}

// Room made for a listing coming in moves the rows a job reads: the jobs end first (the query asked
// stays the one in force).
TEST_F(ViewJobs, RoomForAListingEndsTheJobsThatReadTheRowsFirst) {
    Tab t = big();
    t.filter_field.insert("rep", text);
    t.apply_filter_text(text);
    ASSERT_FALSE(t.view_jobs.empty());
    const files::FileEntry* was = t.entries.data();
    t.make_room_for_rows("/big/note 7", 2 * N, false);
    ASSERT_NE(t.entries.data(), was) << "the rows moved";
    EXPECT_TRUE(t.view_jobs.empty()) << "a job still reads where they were";
    EXPECT_EQ(t.filter_query, "rep");
}

TEST_F(ViewJobs, StatisticsWaitWhileAJobSortsByThem) {
    Tab t = big();
    const std::uint32_t folder = t.rows[0].entry;
    ASSERT_TRUE(t.entries[folder].is_dir);
    t.toggle_sort(SortKey::size);
    const files::FolderStats counted{1, 2, 12345, true};
    ASSERT_TRUE(t.apply_dir_stat(text, t.entries[folder].path, folder, counted));
    if (t.view_job_reads_numbers()) {
        EXPECT_EQ(t.entries[folder].size, 0u) << "held back while the sort reads sizes";
    }
    ASSERT_TRUE(land(t));
    t.settle_view_jobs();
    EXPECT_EQ(t.entries[folder].size, 12345u);
    EXPECT_EQ(*t.entries[folder].stats, counted);
}

// Statistics held back while a sort by them ran, and the rows sorted again as they arrive meanwhile: that
// sort read the rows without them, so once they are in the rows are due to be sorted again, and stand in
// their order then.
TEST_F(ViewJobs, StatisticsHeldBackPastASortByThemSortTheRowsAgain) {
    PaneTree tree = PaneTree::make(big(), 800);
    Tab& t = tree.focused_tab();
    t.toggle_sort(SortKey::size);
    if (t.ascending) t.toggle_sort(SortKey::size);
    const std::uint32_t folder = t.rows[5].entry;
    ASSERT_TRUE(t.entries[folder].is_dir);
    ASSERT_TRUE(t.apply_dir_stat(text, t.entries[folder].path, folder, files::FolderStats{1, 2, 1u << 30, true}));
    if (!t.view_job_reads_numbers()) GTEST_SKIP() << "the sort ended before the statistics came";
    const auto now = std::chrono::steady_clock::now();
    resort_by_stats(tree, text, now);
    ASSERT_TRUE(land(t));
    t.settle_view_jobs();
    ASSERT_EQ(t.entries[folder].size, 1u << 30);
    EXPECT_TRUE(resorts_due(tree)) << "the rows wait for no sort that sees the statistics";
    resort_by_stats(tree, text, now + RESORT_SPACING);
    ASSERT_TRUE(land(t));
    EXPECT_EQ(t.rows[0].entry, folder);
}

TEST_F(ViewJobs, SelectAllLandsAndAPressTakesItFirst) {
    Tab t = big();
    t.select_all_visible(text);
    t.finish_select_all(text);
    EXPECT_EQ(t.selection.size(), t.rows.size());
    EXPECT_TRUE(t.all_visible_selected());
    EXPECT_EQ(t.filter_hint_label.text, std::to_string(N) + " selected · Filter " + std::to_string(N) + " files..");
    // A selection changed meanwhile wins over a select-all still under way.
    t.clear_selection(text);
    t.select_all_visible(text);
    t.toggle_select(text, t.entries[t.rows[5].entry].path);
    for (int i = 0; i < 20000 && !t.view_jobs.empty(); ++i) {
        t.apply_view_jobs(text);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(t.selection.size(), 1u);
}

TEST_F(ViewJobs, SelectAllOfFilteredRowsSelectsThoseRowsOnly) {
    Tab t = big();
    t.filter_field.insert("note", text);
    t.apply_filter_text(text);
    t.finish_rows(text);
    ASSERT_GE(t.rows.size(), ASYNC_VIEW_ROWS / 4);
    ASSERT_LT(t.rows.size(), t.entries.size());
    t.select_all_visible(text);
    t.finish_select_all(text);
    EXPECT_EQ(t.selection.size(), t.rows.size());
    EXPECT_TRUE(t.all_visible_selected());
    std::size_t selected = 0;
    for (std::uint32_t i = 0; i < t.entries.size(); ++i) selected += t.entry_selected(i);
    EXPECT_EQ(selected, t.rows.size());
}

TEST_F(ViewJobs, ATabDroppedWhileAJobRunsWaitsForIt) {
    auto t = std::make_unique<Tab>(big());
    t->filter_field.insert("note", text);
    t->apply_filter_text(text);
    t.reset();  // must not leave the job reading freed rows (the sanitizer runs check it)
    SUCCEED();
}

struct StatsSlices : test::ModelFixtureBase, ::testing::Test {
    test::TempDir dir;
    files::Receiver<files::DirStatsUpdate> stats;
    files::Receiver<files::ChildListing> children;
    files::Receiver<files::FolderWatchMessage> watch;
    DirStatsCache cache;
    TabJobLinks links() const { return {stats.sender(), children.sender(), watch.sender(), [] {}, &cache}; }
};

TEST_F(StatsSlices, ManyFoldersAreAskedASliceAtATimeAfterTheFrame) {
    const std::size_t folders = STATS_SLICE * 2 + 10;
    for (std::size_t i = 0; i < folders; ++i) dir.mkdir("d" + std::to_string(i));
    dir.write("file.txt", "x");
    PaneTree tree = PaneTree::make(Tab::open(text, dir.path), 800);
    load_leaf_dir_stats(tree, tree.focused_leaf_id, text, links());
    EXPECT_TRUE(dir_stats_queued(tree)) << "nothing asked before the frame";
    EXPECT_EQ(tree.focused_tab().stats_queue.size(), folders) << "only the folders";
    EXPECT_TRUE(pump_dir_stats(tree, text, links(), STATS_SLICE));
    EXPECT_TRUE(pump_dir_stats(tree, text, links(), STATS_SLICE));
    EXPECT_FALSE(pump_dir_stats(tree, text, links(), STATS_SLICE));
    EXPECT_FALSE(dir_stats_queued(tree));
    std::size_t finals = 0;
    while (finals < folders) {
        auto u = stats.recv_for(10s);
        ASSERT_TRUE(u.has_value()) << finals;
        if (u->stats.complete) ++finals;
    }
    // A navigation forgets what was still to be asked for the old folder.
    load_leaf_dir_stats(tree, tree.focused_leaf_id, text, links());
    tree.focused_tab().go_to(text, dir.path / "d0");
    EXPECT_FALSE(dir_stats_queued(tree));
}

}  // namespace
}  // namespace folvin::panes
