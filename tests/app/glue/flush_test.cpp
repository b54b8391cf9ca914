// The flush of parked results: 16-ms spacing, the 256-row budget, generation checks, statistics of
// several tabs in one pass, the merge of sorted children into a tree, and a folder counted behind the rows
// its listing brought.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "app/glue/drain.h"
#include "app/glue/flush.h"
#include "app/ui_fixture.h"
#include "files/folder_watch.h"
#include "panes/tab_jobs.h"
#include "platform/fn_profiler.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

using namespace std::chrono_literals;
using app::Instant;
namespace fs = std::filesystem;

struct Flusher {
    std::optional<Instant> last, deadline;
    Instant now{std::chrono::seconds(1000)};

    bool run(app::UiState& ui, const ui::TextShaper& shaper, Instant at) {
        return app::flush_ui(ui, app::FlushTiming{last, deadline, [at] { return at; }}, at, shaper);
    }
};

files::ChildListing listing(const std::string& folder, int rows, std::uint64_t generation) {
    files::ChildListing l;
    l.path = folder;
    l.generation = generation;
    for (int i = 0; i < rows; ++i) l.entries.push_back(entry(folder, "c" + std::to_string(100000 + i)));
    return l;
}

TEST(Flush, NothingParkedClearsTheDeadline) {
    UiFixture f;
    Flusher fl;
    fl.deadline = fl.now;
    EXPECT_FALSE(fl.run(*f.ui, f.shaper, fl.now));
    EXPECT_FALSE(fl.deadline);
    EXPECT_FALSE(fl.last);  // nothing was flushed
}

TEST(Flush, AChildListingOf600RowsIsIngestedIn256_256_88AtLeast16msApart) {
    UiFixture f({entry("/data", "sub", true)});
    panes::Tab& tab = f.tab();
    f.ui->parked_children.push_back(listing("/data/sub", 600, tab.generation));
    Flusher fl;
    Instant t = fl.now;
    std::vector<std::size_t> sizes;
    while (f.ui->anything_parked()) {
        const std::size_t before = tab.entries.size();
        EXPECT_TRUE(fl.run(*f.ui, f.shaper, t));
        sizes.push_back(tab.entries.size() - before);
        // Not listed until the last chunk is in.
        EXPECT_EQ(tab.listed.contains(std::string("/data/sub")), !f.ui->anything_parked());
        ASSERT_TRUE(fl.deadline || !f.ui->anything_parked());
        if (fl.deadline) {
            EXPECT_EQ(*fl.deadline, t + 16ms);
            // Too early: nothing happens and the deadline stays.
            EXPECT_FALSE(fl.run(*f.ui, f.shaper, t + 5ms));
            EXPECT_EQ(*fl.deadline, t + 16ms);
            t = *fl.deadline;
        }
        ASSERT_LT(sizes.size(), 10u);
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{256, 256, 88}));
    EXPECT_FALSE(fl.deadline);
}

TEST(Flush, ResultsArriving5msAfterAFlushWaitForItsDeadline) {
    UiFixture f({entry("/data", "sub", true)});
    Flusher fl;
    fl.last = fl.now;
    f.ui->parked_children.push_back(listing("/data/sub", 3, f.tab().generation));
    EXPECT_FALSE(fl.run(*f.ui, f.shaper, fl.now + 5ms));
    EXPECT_EQ(f.tab().entries.size(), 1u);
    EXPECT_EQ(fl.deadline, fl.now + 16ms);
    EXPECT_TRUE(fl.run(*f.ui, f.shaper, fl.now + 16ms));
    EXPECT_EQ(f.tab().entries.size(), 4u);
    EXPECT_FALSE(fl.deadline);
}

TEST(Flush, AListingForAnOldGenerationIsDropped) {
    UiFixture f({entry("/data", "sub", true)});
    Flusher fl;
    f.ui->parked_children.push_back(listing("/data/sub", 40, f.tab().generation + 1000));
    EXPECT_FALSE(fl.run(*f.ui, f.shaper, fl.now));
    EXPECT_EQ(f.tab().entries.size(), 1u);
    EXPECT_TRUE(f.ui->parked_children.empty());
    EXPECT_FALSE(fl.deadline);
}

TEST(Flush, StatisticsOfTwoTabsApplyInOnePassAndCompleteOnesAreCached) {
    UiFixture f({entry("/data", "a", true), entry("/data", "b", true)});
    // A second tab in the same leaf.
    panes::PaneLeaf& leaf = f.ui->panes.focused_leaf();
    leaf.tabs.push_back(panes::Tab::make(f.shaper, "/other", {entry("/other", "c", true)}));
    const std::uint64_t g1 = leaf.tabs[0].generation, g2 = leaf.tabs[1].generation;
    // The first with a stale index hint (the entry moved), the second with the right one.
    f.ui->parked_dir_stats.push_back({g1, "/data/b", files::FolderStats{1, 2, 30, true}, 0});
    f.ui->parked_dir_stats.push_back({g2, "/other/c", files::FolderStats{4, 5, 60, false}, 0});
    Flusher fl;
    EXPECT_TRUE(fl.run(*f.ui, f.shaper, fl.now));
    EXPECT_EQ(leaf.tabs[0].entries[1].stats, (files::FolderStats{1, 2, 30, true}));
    EXPECT_EQ(leaf.tabs[1].entries[0].stats, (files::FolderStats{4, 5, 60, false}));
    EXPECT_TRUE(f.ui->dir_stats_cache.contains(std::string("/data/b")));
    EXPECT_FALSE(f.ui->dir_stats_cache.contains(std::string("/other/c")));
    EXPECT_TRUE(f.ui->parked_dir_stats.empty());
}

// Names of the tab's rows, in order.
std::vector<std::string> shown_names(const panes::Tab& t) {
    std::vector<std::string> out;
    for (const auto& r : t.rows) out.push_back(t.entries[r.entry].name.str());
    return out;
}

TEST(Flush, FoldersSortedBySizeTakeTheirPlacesAsTheirSizesArriveAFewTimesASecond) {
    // Forty folders and a file, sorted by size, biggest first; the list drawn 10 rows high and scrolled
    // to row 20, the focus on the row shown third.
    std::vector<files::FileEntry> rows;
    for (int i = 0; i < 40; ++i) rows.push_back(entry("/data", "d" + std::to_string(10 + i), true));
    rows.push_back(entry("/data", "z.txt", false, 5));
    UiFixture f(std::move(rows));
    panes::Tab& tab = f.tab();
    tab.toggle_sort(settings::SortKey::size);
    if (tab.ascending) tab.toggle_sort(settings::SortKey::size);
    const float pitch = panes::view_item_height(tab.zoom_shown, tab.view_mode);
    tab.shown_view = {800, 10 * pitch};
    tab.list_scroll = 20 * pitch;
    const std::filesystem::path focused = "/data/" + shown_names(tab)[22];
    tab.focus = focused;
    const std::uint64_t g = tab.generation;
    const auto size_of = [](int i) { return files::FolderStats{0, 1, static_cast<std::uint64_t>(1000 + i), true}; };
    const auto focused_row = [&] { return static_cast<float>(*tab.visible_index_of(focused)) * pitch - tab.list_scroll; };
    // Sizes that grow with the names, the first twenty of them.
    for (int i = 0; i < 20; ++i)
        f.ui->parked_dir_stats.push_back({g, "/data/d" + std::to_string(10 + i), size_of(i), 0});
    Flusher fl;
    Instant t = fl.now;
    EXPECT_TRUE(fl.run(*f.ui, f.shaper, t));
    const std::vector<std::string> first = shown_names(tab);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(first[i], "d" + std::to_string(29 - i)) << "the sizes in so far are in order at once";
    EXPECT_FLOAT_EQ(focused_row(), 2 * pitch) << "the focused row stays where it was on screen";
    // The rest arrive 50 ms later: the rows wait for the next sort, a quarter of a second after the last.
    for (int i = 20; i < 40; ++i)
        f.ui->parked_dir_stats.push_back({g, "/data/d" + std::to_string(10 + i), size_of(i), 0});
    t += 50ms;
    fl.run(*f.ui, f.shaper, t);
    EXPECT_EQ(shown_names(tab), first) << "not sorted again 50 ms after the last sort";
    EXPECT_TRUE(f.ui->anything_parked()) << "the sort waits for its turn";
    ASSERT_TRUE(fl.deadline);
    while (f.ui->anything_parked() && t < fl.now + 1s) {
        t = std::max(t + 16ms, *fl.deadline);
        fl.run(*f.ui, f.shaper, t);
    }
    EXPECT_GE(t, fl.now + panes::RESORT_SPACING);
    EXPECT_FALSE(f.ui->anything_parked());
    const std::vector<std::string> names = shown_names(tab);
    ASSERT_EQ(names.size(), 41u);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(names[i], "d" + std::to_string(49 - i));
    EXPECT_EQ(names.back(), "z.txt");
    EXPECT_EQ(tab.focus, focused);
    EXPECT_FLOAT_EQ(focused_row(), 2 * pitch);
}

TEST(Flush, MergeKeepsEqualEntriesAfterTheExistingOnes) {
    std::vector<std::uint32_t> order = {0, 2, 4};  // keys 10, 30, 50
    const std::vector<int> keys = {10, 20, 30, 30, 50, 60};
    std::vector<std::uint32_t> added = {1, 3, 5};  // 20, 30 (equal to entry 2), 60
    panes::merge_sorted_indices(order, added, [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    EXPECT_EQ(order, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
}

struct TreeCase {
    settings::SortKey key;
    const char* name;
};

class FlushTree : public ::testing::TestWithParam<TreeCase> {};

TEST_P(FlushTree, NewChildrenLandInSortedOrder) {
    UiFixture f({entry("/data", "b.txt", false, 5), entry("/data", "d.txt", false, 1), entry("/data", "sub", true)});
    panes::Tab& tab = f.tab();
    tab.sort_key = GetParam().key;
    tab.grouping = settings::Grouping::mixed;
    tab.expanded_mode = true;
    tab.rebuild_view();
    files::ChildListing l;
    l.path = "/data/sub";
    l.generation = tab.generation;
    l.entries = {entry("/data/sub", "a.txt", false, 3), entry("/data/sub", "c.txt", false, 9)};
    f.ui->parked_children.push_back(std::move(l));
    Flusher fl;
    EXPECT_TRUE(fl.run(*f.ui, f.shaper, fl.now));
    std::vector<std::string> names;
    for (std::uint32_t i : tab.tree_order) names.push_back(tab.entries[i].name.str());
    if (GetParam().key == settings::SortKey::name)
        EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d.txt", "sub"}));
    else {  // by size, through a full rebuild: the files by their sizes 1, 3, 5, 9
        std::erase(names, std::string("sub"));
        EXPECT_EQ(names, (std::vector<std::string>{"d.txt", "a.txt", "b.txt", "c.txt"}));
    }
    ASSERT_EQ(tab.rows.size(), 5u);
    // The rows follow the merged order.
    for (std::size_t i = 0; i < tab.rows.size(); ++i) EXPECT_EQ(tab.rows[i].entry, tab.tree_order[i]);
}

INSTANTIATE_TEST_SUITE_P(Sorts, FlushTree,
                         ::testing::Values(TreeCase{settings::SortKey::name, "Name"},
                                           TreeCase{settings::SortKey::size, "Size"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A folder collapsed and expanded again while its listing is still being ingested: the rows under way
// finish coming in, no second listing starts, and every row stands once.
TEST(Flush, AFolderExpandedAgainWhileItsRowsComeInListsEachRowOnce) {
    UiFixture f({entry("/data", "sub", true)});
    panes::Tab& tab = f.tab();
    ASSERT_EQ(tab.toggle_expanded(f.shaper, "/data/sub").outcome, panes::ExpandOutcome::needs_listing);
    f.ui->parked_children.push_back(listing("/data/sub", 600, tab.generation));
    Flusher fl;
    Instant t = fl.now;
    fl.run(*f.ui, f.shaper, t);
    ASSERT_EQ(tab.entries.size(), 1u + 256u);
    EXPECT_EQ(tab.toggle_expanded(f.shaper, "/data/sub").outcome, panes::ExpandOutcome::collapsed);
    const panes::ExpandResult again = tab.toggle_expanded(f.shaper, "/data/sub");
    EXPECT_EQ(again.outcome, panes::ExpandOutcome::expanded) << "the rows under way are the listing";
    EXPECT_FALSE(again.request);
    tab.queue_expansion(0);
    EXPECT_TRUE(tab.expansion_queue.empty()) << "nor does expanded mode queue it";
    // Should a second listing of the folder come all the same, it adds nothing.
    f.ui->parked_children.push_back(listing("/data/sub", 600, tab.generation));
    for (int i = 0; i < 20 && f.ui->anything_parked(); ++i) fl.run(*f.ui, f.shaper, t += 16ms);
    ASSERT_FALSE(f.ui->anything_parked());
    EXPECT_EQ(tab.entries.size(), 601u);
    EXPECT_EQ(tab.rows.size(), 601u);
    std::set<std::string> names;
    for (const auto& e : tab.entries) names.insert(e.name.str());
    EXPECT_EQ(names.size(), 601u) << "no row twice";
}

// Expanded mode lists at most 32 folders at once: each listing that ends, empty ones too, lets the
// next folder waiting be listed, so the walk reaches the folders behind forty empty ones.
TEST(Flush, ExpandedModeGoesOnPastListingsThatCameBackEmpty) {
    std::vector<files::FileEntry> rows;
    for (int i = 0; i < 40; ++i) rows.push_back(entry("/data", "m" + std::to_string(10 + i), true));
    rows.push_back(entry("/data", "zzz", true));
    UiFixture f(std::move(rows));
    panes::Tab& tab = f.tab();
    tab.expanded_mode = true;
    const std::vector<panes::ListingRequest> first = tab.queue_every_folder();
    ASSERT_EQ(first.size(), panes::EXPANDED_MODE_MAX_PENDING);
    for (const panes::ListingRequest& r : first) {
        files::ChildListing l;
        l.path = r.folder;
        l.generation = tab.generation;
        f.ui->parked_children.push_back(std::move(l));
    }
    Flusher fl;
    fl.run(*f.ui, f.shaper, fl.now);
    EXPECT_TRUE(tab.expansion_queue.empty()) << "the folders waiting are listed next";
    EXPECT_EQ(tab.pending_listings.size(), 9u);
    EXPECT_TRUE(tab.pending_listings.contains(std::string("/data/zzz")));
    for (const panes::ListingRequest& r : first) EXPECT_TRUE(tab.listed.contains(r.folder.native())) << r.folder;
}

TEST(Flush, ParkedExpansionResultsAreRemovedWithinTheBudget) {
    UiFixture f;
    for (int i = 0; i < 5; ++i) f.ui->parked_expanded.push_back({"x", 1});
    Flusher fl;
    EXPECT_FALSE(fl.run(*f.ui, f.shaper, fl.now));
    EXPECT_TRUE(f.ui->parked_expanded.empty());
}

}  // namespace
}  // namespace folvin::test

namespace folvin::test {
namespace {

// A clock that moves by a fixed step every time it is read.
struct SteppingClock {
    Instant t;
    std::chrono::microseconds step;
    Instant operator()() { return t += step; }
};

TEST(Flush, AColumnFillsInSlicesOfTheTimeBudgetWithoutRebuildingTheRows) {
    UiFixture f({entry("/data", "big", true), entry("/data", "other.txt")});
    panes::Tab& tab = f.tab();
    tab.view_mode = panes::ViewMode::column_view;
    ASSERT_FALSE(tab.open_column(0, "/data/big", true) == std::nullopt);
    f.ui->parked_children.push_back(listing("/data/big", 100'000, tab.generation));
    const std::vector<panes::VisibleRow> rows_before = tab.rows;
    std::optional<Instant> last, deadline;
    Instant now{std::chrono::seconds(1000)};
    // Every read of the clock advances 100 µs: a 4-ms slice takes about 40 chunks of 256 rows.
    SteppingClock clock{now, std::chrono::microseconds(100)};
    std::size_t flushes = 0, biggest = 0;
    while (f.ui->anything_parked() && flushes < 1000) {
        const std::size_t before = tab.entries.size();
        app::flush_ui(*f.ui, app::FlushTiming{last, deadline, std::ref(clock)}, now, f.shaper);
        biggest = std::max(biggest, tab.entries.size() - before);
        now += 16ms;
        clock.t = now;
        ++flushes;
    }
    EXPECT_EQ(tab.column_entries(1).size(), 100'000u);
    EXPECT_TRUE(tab.listed.contains(std::string("/data/big")));
    EXPECT_GT(biggest, app::kChildRowBudget) << "a column takes more than one chunk per flush";
    EXPECT_LE(biggest, 45 * app::kChildRowBudget) << "but no more than the time budget allows";
    EXPECT_LT(flushes, 100'000 / app::kChildRowBudget) << "so it fills faster than a tree";
    // The column's rows are not the tab's rows: those stay as they were, with no statistics asked.
    ASSERT_EQ(tab.rows.size(), rows_before.size());
    EXPECT_TRUE(f.ui->parked_dir_stats.empty());
}

TEST(Flush, ATreeListingKeepsTheRowBudgetBesideAColumn) {
    UiFixture f({entry("/data", "big", true), entry("/data", "sub", true)});
    panes::Tab& tab = f.tab();
    tab.view_mode = panes::ViewMode::column_view;
    (void)tab.open_column(0, "/data/big", true);
    tab.expanded.insert("/data/sub");
    f.ui->parked_children.push_back(listing("/data/sub", 600, tab.generation));
    Flusher fl;
    const std::size_t before = tab.entries.size();
    fl.run(*f.ui, f.shaper, fl.now);
    EXPECT_EQ(tab.entries.size() - before, app::kChildRowBudget);
}

// A big folder opened by its arrow comes in slices of the time budget, as a column does, and its rows
// land in the tree at their places without the tree being sorted again: here the listing comes in
// reverse name order, so that every slice goes before the rows already in.
TEST(Flush, ABigFolderOpenedByItsArrowFillsInSlicesOfTheTimeBudgetIntoTheTree) {
    UiFixture f({entry("/data", "big", true), entry("/data", "zz.txt")});
    panes::Tab& tab = f.tab();
    ASSERT_EQ(tab.toggle_expanded(f.shaper, "/data/big").outcome, panes::ExpandOutcome::needs_listing);
    files::ChildListing l = listing("/data/big", 20'000, tab.generation);
    std::reverse(l.entries.begin(), l.entries.end());
    f.ui->parked_children.push_back(std::move(l));
    platform::create_fn_profile_stats();
    const auto rebuilds = [] {
        std::uint64_t n = 0;
        if (auto rows = platform::snapshot_fn_profile())
            for (const auto& r : *rows)
                if (r.name == "rebuild_view") n = r.stats.count;
        return n;
    };
    platform::FN_PROFILER_ON = true;
    const std::uint64_t rebuilds_before = rebuilds();
    std::optional<Instant> last, deadline;
    Instant now{std::chrono::seconds(1000)};
    // Every read of the clock advances 100 us: a slice of the budget takes about one chunk of 256 rows
    // per 100 us of it.
    SteppingClock clock{now, std::chrono::microseconds(100)};
    const auto slice_chunks = static_cast<std::size_t>(app::kTreeIngestBudget / std::chrono::microseconds(100));
    std::size_t flushes = 0, biggest = 0;
    while (f.ui->anything_parked() && flushes < 1000) {
        const std::size_t before = tab.entries.size();
        app::flush_ui(*f.ui, app::FlushTiming{last, deadline, std::ref(clock)}, now, f.shaper);
        biggest = std::max(biggest, tab.entries.size() - before);
        now += 16ms;
        clock.t = now;
        ++flushes;
    }
    platform::FN_PROFILER_ON = false;
    EXPECT_TRUE(tab.listed.contains(std::string("/data/big")));
    EXPECT_GT(biggest, app::kChildRowBudget) << "more than one chunk per flush";
    EXPECT_LE(biggest, (slice_chunks + 5) * app::kChildRowBudget) << "but no more than the time budget allows";
    EXPECT_LT(flushes, 20'000 / app::kChildRowBudget);
    EXPECT_EQ(rebuilds(), rebuilds_before) << "the rows were merged into the tree, not sorted again";
    ASSERT_EQ(tab.rows.size(), 20'002u);
    EXPECT_EQ(tab.entries[tab.rows.front().entry].name, "big");
    EXPECT_EQ(tab.entries[tab.rows.back().entry].name, "zz.txt");
    for (std::size_t i = 1; i + 1 < tab.rows.size(); ++i) {
        ASSERT_EQ(tab.rows[i].depth, 1u);
        ASSERT_EQ(tab.entries[tab.rows[i].entry].name.str(), "c" + std::to_string(100000 + i - 1)) << "row " << i;
    }
    EXPECT_EQ(tab.file_count, 20'001u);
}

// The tree's rows as a full sort lays them out, each name behind a dot per level.
std::vector<std::string> fully_sorted_tree(const panes::Tab& t) {
    std::vector<panes::VisibleRow> full;
    t.collect_tree_rows(t.location, 0, full);
    std::vector<std::string> out;
    for (const panes::VisibleRow& r : full) out.push_back(std::string(r.depth, '.') + t.entries[r.entry].name.str());
    return out;
}
std::vector<std::string> shown_tree(const panes::Tab& t) {
    std::vector<std::string> out;
    for (const panes::VisibleRow& r : t.rows) out.push_back(std::string(r.depth, '.') + t.entries[r.entry].name.str());
    return out;
}

// The sizes and times of the rows listed names first, read in the background, taken as the loop takes
// them, a slice per turn: every row gets them, as they are on disk.
void expect_sizes_and_times_come(panes::Tab& tab) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline &&
           std::any_of(tab.entries.begin(), tab.entries.end(), [](const files::FileEntry& e) { return e.metadata_pending; })) {
        tab.begin_row_metadata();
        if (!tab.take_row_metadata()) std::this_thread::sleep_for(1ms);
    }
    for (const files::FileEntry& e : tab.entries) {
        ASSERT_FALSE(e.metadata_pending) << e.name;
        ASSERT_TRUE(e.modified) << e.name;
        if (!e.is_dir) {
            ASSERT_EQ(e.size, fs::file_size(fs::path(e.path.view()))) << e.name;
        }
    }
}

// A big folder opened by its arrow is listed as a folder the tab goes into is: names first (past its
// first few thousand items, sizes and times are read afterwards, in the background), with blank rows
// ahead for the tab's so that it is taken whole, its rows landing where a full sort puts them, and then
// every size and time comes.
TEST(Flush, ABigFolderOpenedByItsArrowComesNamesFirstInTheTreesOrderAndGetsItsSizesAndTimesAfter) {
    TempDir dir;
    constexpr int FILES = 12'000;
    for (int i = 0; i < FILES; ++i) {
        // Names out of their creation order, some upper-case (their keys differ from them), sizes 0-4.
        const int n = (i * 7919) % FILES;
        const std::string name = (n % 3 == 0 ? "Item-" : "item-") + std::to_string(100000 + n) + ".txt";
        dir.write("big/" + name, std::string(static_cast<std::size_t>(n % 5), 'x'));
    }
    dir.mkdir("big/Sub");
    dir.mkdir("big/sub-b");
    dir.write("a.txt", "a");
    dir.write("zz.txt", "z");
    const fs::path big = dir.path / "big";
    UiFixture f({}, dir.path.string());
    panes::Tab& tab = f.tab();
    tab.reload(f.shaper);
    panes::toggle_folder_expanded(f.ui->panes, f.ui->panes.focused_leaf_id, big, f.shaper, f.ui->job_links());
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (f.ui->parked_children.empty() && std::chrono::steady_clock::now() < deadline) {
        app::drain_channels(*f.ui, f.shaper);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(f.ui->parked_children.size(), 1u) << "the folder was listed on the pool";
    const files::ChildListing& listing = f.ui->parked_children.front();
    const auto& listed = listing.entries;
    // Blank rows ahead of its own, one for each of the tab's.
    ASSERT_EQ(listing.lead, tab.entries.size());
    ASSERT_EQ(listed.size(), tab.entries.size() + FILES + 2u);
    EXPECT_GT(std::count_if(listed.begin(), listed.end(), [](const files::FileEntry& e) { return e.metadata_pending; }),
              FILES / 2)
        << "its names came first";
    const files::FileEntry* made = listed.data();

    std::optional<Instant> last, flush_deadline;
    Instant now{std::chrono::seconds(1000)};
    SteppingClock clock{now, std::chrono::microseconds(100)};
    for (int flushes = 0; f.ui->anything_parked() && flushes < 1000; ++flushes) {
        app::flush_ui(*f.ui, app::FlushTiming{last, flush_deadline, std::ref(clock)}, now, f.shaper);
        if (flushes == 0) {
            EXPECT_EQ(tab.entries.data(), made) << "the listing's rows became the tab's, the tab's own ahead of them";
            EXPECT_TRUE(tab.listed.contains(panes::path_key(big))) << "taken whole";
        }
        ASSERT_EQ(shown_tree(tab), fully_sorted_tree(tab)) << "after flush " << flushes;
        now += 16ms;
        clock.t = now;
    }
    ASSERT_TRUE(tab.listed.contains(panes::path_key(big)));
    ASSERT_EQ(tab.rows.size(), FILES + 5u);
    EXPECT_NE(tab.metadata_job, nullptr) << "the sizes and times of the rows listed names first are being read";

    ASSERT_NO_FATAL_FAILURE(expect_sizes_and_times_come(tab));
    EXPECT_EQ(shown_tree(tab), fully_sorted_tree(tab));
    EXPECT_EQ(tab.file_count, FILES + 2u);
    EXPECT_EQ(tab.folder_count, 3u);
}

// A big folder's listing made with blank rows for as many entries as the tab had, taken after the tab
// got more (a small folder opened after it came in first), is taken a slice at a time instead: its rows
// land where a full sort puts them, none lost or doubled, and their sizes and times still come.
TEST(Flush, ABigListingWhoseTabGrewMeanwhileIsTakenInSlices) {
    TempDir dir;
    constexpr int FILES = 9'000;
    for (int i = 0; i < FILES; ++i) dir.write("big/f-" + std::to_string(100000 + (i * 7919) % FILES) + ".txt", "xy");
    dir.write("small/a.txt", "a");
    dir.write("small/b.txt", "b");
    dir.write("top.txt", "t");
    UiFixture f({}, dir.path.string());
    panes::Tab& tab = f.tab();
    tab.reload(f.shaper);
    const std::size_t before = tab.entries.size();
    const auto wait_parked = [&](std::size_t n) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (f.ui->parked_children.size() < n && std::chrono::steady_clock::now() < deadline) {
            app::drain_channels(*f.ui, f.shaper);
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_EQ(f.ui->parked_children.size(), n);
    };
    panes::toggle_folder_expanded(f.ui->panes, f.ui->panes.focused_leaf_id, dir.path / "big", f.shaper, f.ui->job_links());
    ASSERT_NO_FATAL_FAILURE(wait_parked(1));
    ASSERT_EQ(f.ui->parked_children.front().lead, before);
    panes::toggle_folder_expanded(f.ui->panes, f.ui->panes.focused_leaf_id, dir.path / "small", f.shaper, f.ui->job_links());
    ASSERT_NO_FATAL_FAILURE(wait_parked(2));
    const files::FileEntry* big_rows = f.ui->parked_children.front().entries.data();

    std::optional<Instant> last, flush_deadline;
    Instant now{std::chrono::seconds(1000)};
    SteppingClock clock{now, std::chrono::microseconds(100)};
    int flushes = 0;
    for (; f.ui->anything_parked() && flushes < 1000; ++flushes) {
        app::flush_ui(*f.ui, app::FlushTiming{last, flush_deadline, std::ref(clock)}, now, f.shaper);
        ASSERT_EQ(shown_tree(tab), fully_sorted_tree(tab)) << "after flush " << flushes;
        now += 16ms;
        clock.t = now;
    }
    EXPECT_GT(flushes, 1) << "taken a slice at a time";
    EXPECT_NE(tab.entries.data(), big_rows);
    ASSERT_TRUE(tab.listed.contains(panes::path_key(dir.path / "big")));
    ASSERT_EQ(tab.entries.size(), before + FILES + 2u);
    ASSERT_EQ(tab.rows.size(), before + FILES + 2u);
    std::set<std::string> paths;
    for (const files::FileEntry& e : tab.entries) paths.insert(std::string(e.path.view()));
    EXPECT_EQ(paths.size(), tab.entries.size()) << "no row twice";
    EXPECT_EQ(tab.children.at(panes::path_key(dir.path / "big")).size(), static_cast<std::size_t>(FILES));
    ASSERT_NO_FATAL_FAILURE(expect_sizes_and_times_come(tab));
}

// A folder the watch could not say what changed in is listed again in the background; when its rows
// come they replace the tab's for it, at once and whole, while the opened folder, the selection and the
// rows of other folders stay. The tab's own folder that went is reloaded, showing its notice.
std::vector<std::string> tree_names(const panes::Tab& t) {
    std::vector<std::string> out;
    for (const auto& r : t.rows) out.push_back(std::string(r.depth, '.') + t.entries[r.entry].name.str());
    return out;
}

TEST(Flush, AFolderListedAgainReplacesItsRowsInPlace) {
    TempDir dir;
    dir.write("sub/old.txt", "o");
    dir.write("top.txt", "t");
    UiFixture f({}, dir.path.string());
    f.tab().reload(f.shaper);
    panes::Tab& t = f.tab();
    auto rows = files::list_location(dir.path / "sub");
    t.expanded.insert(panes::path_key(dir.path / "sub"));
    t.ingest_children_chunk(dir.path / "sub", std::move(*rows), true);
    t.refresh(f.shaper);
    t.toggle_select(f.shaper, dir.path / "top.txt");
    ASSERT_EQ(tree_names(t), (std::vector<std::string>{"sub", ".old.txt", "top.txt"}));
    std::filesystem::remove(dir.path / "sub/old.txt");
    dir.write("sub/new.txt", "n");
    files::FolderWatchMessage m;
    m.path = dir.path / "sub";
    m.generation = t.generation;
    m.relist = true;
    f.ui->dir_watch_chan.sender().send(std::move(m));
    app::drain_channels(*f.ui, f.shaper);
    auto listed = f.ui->children_chan.rx.recv_for(std::chrono::seconds(10));
    ASSERT_TRUE(listed) << "listed again on the pool";
    EXPECT_TRUE(listed->relist);
    f.ui->parked_children.push_back(std::move(*listed));
    Flusher flusher;
    EXPECT_TRUE(flusher.run(*f.ui, f.shaper, flusher.now));
    EXPECT_EQ(tree_names(t), (std::vector<std::string>{"sub", ".new.txt", "top.txt"}));
    EXPECT_TRUE(t.is_selected(dir.path / "top.txt"));
    EXPECT_TRUE(f.ui->parked_children.empty());

    // The tab's own folder gone: its listing fails, and the tab is reloaded with its notice.
    std::filesystem::remove_all(dir.path);
    files::ChildListing gone;
    gone.path = t.location;
    gone.generation = t.generation;
    gone.relist = gone.failed = true;
    f.ui->parked_children.push_back(std::move(gone));
    EXPECT_TRUE(flusher.run(*f.ui, f.shaper, flusher.now + std::chrono::seconds(1)));
    EXPECT_TRUE(t.missing);
    EXPECT_TRUE(t.rows.empty());
}

// A folder counted empty just before its first file came, then opened by its arrow: its listing brings the
// file alone, and the folder is counted again, so that its row shows the file and its arrow.
TEST(Flush, AFolderCountedEmptyWhoseListingBringsAFileIsCountedAgain) {
    TempDir dir;
    dir.write("top.txt", "t");
    const fs::path box = dir.mkdir("box");
    UiFixture f({}, dir.path.string());
    f.tab().reload(f.shaper);
    panes::Tab& t = f.tab();
    ASSERT_TRUE(t.apply_dir_stat(f.shaper, box, std::nullopt, files::FolderStats{0, 0, 0, true}));
    dir.write("box/first.txt", "123");
    ASSERT_EQ(panes::toggle_folder_expanded(f.ui->panes, f.ui->panes.focused_leaf_id, box, f.shaper, f.ui->job_links()),
              panes::ExpandOutcome::needs_listing);
    auto listed = f.ui->children_chan.rx.recv_for(10s);
    ASSERT_TRUE(listed);
    f.ui->parked_children.push_back(std::move(*listed));
    Flusher fl;
    EXPECT_TRUE(fl.run(*f.ui, f.shaper, fl.now));
    ASSERT_EQ(tree_names(t), (std::vector<std::string>{"box", ".first.txt", "top.txt"}));
    const auto counted = f.ui->dir_stats_chan.rx.recv_for(10s);
    ASSERT_TRUE(counted) << "box was not counted again";
    EXPECT_EQ(counted->path, box);
    EXPECT_EQ(counted->stats, (files::FolderStats{0, 1, 3, true}));
    f.ui->parked_dir_stats.push_back(*counted);
    fl.run(*f.ui, f.shaper, fl.now + 1s);
    EXPECT_TRUE(t.row_has_expander(0));
}

}  // namespace
}  // namespace folvin::test
