// Background work of the tabs against real folders: statistics jobs and their progress, final and
// stale results, the statistics cache and when it is counted again, the order of folders sorted by size,
// child listings started by expansion, and the folder watch reloading the focused tab after a real change.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

#include "files/folder_watch.h"
#include "panes/details_list.h"
#include "platform/file_times.h"
#include "panes/tab_jobs.h"
#include "settings/settings_values.h"
#include "model_support.h"

namespace folvin::panes {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::row_names;

struct Links : test::JobChannels {
    // Every statistics update until the final one of `folder` (at most a few seconds).
    std::vector<files::DirStatsUpdate> until_final(const fs::path& folder) {
        std::vector<files::DirStatsUpdate> out;
        while (auto u = stats.recv_for(10s)) {
            out.push_back(std::move(*u));
            if (out.back().path == folder && out.back().stats.complete) break;
        }
        return out;
    }
};

struct TabJobs : test::ModelFixtureBase, ::testing::Test {
    test::TempDir dir;
    fs::path a, b;
    Links io;
    void SetUp() override {
        a = dir.mkdir("a");
        b = dir.mkdir("b");
        for (int i = 0; i < 250; ++i) dir.write("a/f" + std::to_string(i), "xy");
        dir.write("b/one", "12345");
        dir.write("top.txt", "t");
    }
    static std::uint32_t index_of(const Tab& t, std::string_view name) {
        for (std::uint32_t i = 0; i < t.entries.size(); ++i)
            if (t.entries[i].name == name) return i;
        return UINT32_MAX;
    }
};

// Every operation that changes what a pane lists asks for its statistics itself, whoever calls it; a tab
// that comes forward without them gets them with the next frame's upkeep, once.
TEST_F(TabJobs, TheSharedOperationsAskForStatisticsAndATabBroughtForwardGetsThem) {
    PaneTree tree = PaneTree::make(Tab::open(text, dir.path), 800);
    const auto finals = [&](std::size_t n) {
        std::vector<fs::path> out;
        while (out.size() < n)
            if (auto u = io.stats.recv_for(10s); u && u->stats.complete) out.push_back(u->path); else if (!u) break;
        return out;
    };
    EXPECT_TRUE(load_shown_dir_stats(tree, text, io.links())) << "the start";
    EXPECT_EQ(finals(2).size(), 2u);
    EXPECT_FALSE(load_shown_dir_stats(tree, text, io.links())) << "asked once";

    tree.focused_tab().go_to(text, a);
    tree.focused_tab().go_to(text, b);
    EXPECT_TRUE(tree.go_back(text, io.links()));
    EXPECT_TRUE(tree.focused_tab().stats_requested);
    EXPECT_TRUE(tree.go_forward(text, io.links()));
    EXPECT_TRUE(tree.focused_tab().stats_requested);
    tree.open_in_new_tab(text, dir.path, io.links());
    EXPECT_TRUE(tree.focused_tab().stats_requested);
    EXPECT_EQ(finals(2).size(), 2u) << "the new tab's folders a and b";
    tree.reload_focused_leaf(text, io.links());
    EXPECT_TRUE(tree.focused_tab().stats_requested);
    const bool hidden = settings::SHOW_HIDDEN.load();
    tree.toggle_show_hidden(text, io.links());
    EXPECT_TRUE(tree.focused_tab().stats_requested);
    settings::SHOW_HIDDEN = hidden;

    // A tab behind the active one was relisted without them: brought forward, it gets them.
    PaneLeaf& leaf = tree.focused_leaf();
    leaf.active = 0;
    EXPECT_FALSE(leaf.active_tab().stats_requested);
    EXPECT_TRUE(load_shown_dir_stats(tree, text, io.links()));
    EXPECT_TRUE(leaf.active_tab().stats_requested);
}

// The folders above a changed path count again wherever a tab shows them; rows whose count has not come
// in yet are left to it.
TEST_F(TabJobs, FoldersAboveAChangeCountAgain) {
    const PathSet stale = paths_and_ancestors(std::vector<fs::path>{a / "f1", dir.path / "gone"});
    for (const fs::path& p : {a / "f1", a, dir.path, dir.path / "gone", fs::path("/")})
        EXPECT_TRUE(stale.contains(path_key(p))) << p;
    EXPECT_FALSE(stale.contains(path_key(b)));

    PaneTree tree = PaneTree::make(Tab::open(text, dir.path), 800);
    Tab& t = tree.focused_tab();
    const std::uint32_t ai = index_of(t, "a"), bi = index_of(t, "b");
    t.apply_dir_stat(text, a, ai, files::FolderStats{0, 3, 3, true});
    t.apply_dir_stat(text, b, bi, files::FolderStats{0, 1, 5, true});
    recount_folder_stats(tree, paths_and_ancestors(std::vector<fs::path>{a / "f1", b / "new"}), text, io.links());
    EXPECT_FALSE(t.entries[ai].stats->complete);
    EXPECT_FALSE(t.entries[bi].stats->complete);
    std::vector<files::DirStatsUpdate> got;
    while (got.size() < 2)
        if (auto u = io.stats.recv_for(10s); u && u->stats.complete) got.push_back(*u); else if (!u) break;
    ASSERT_EQ(got.size(), 2u);
    // Fresh rows (no count yet) are not counted twice.
    recount_folder_stats(tree, paths_and_ancestors(std::vector<fs::path>{a / "f1"}), text, io.links());
    EXPECT_FALSE(io.stats.recv_for(200ms).has_value());
}

// A folder row below the location, in a folder opened in the tree, counts again too when something in it
// changed; its neighbours do not.
TEST_F(TabJobs, AnOpenedFoldersFolderRowsCountAgain) {
    const fs::path inner = dir.mkdir("a/inner"), other = dir.mkdir("a/other");
    PaneTree tree = PaneTree::make(Tab::open(text, dir.path), 800);
    Tab& t = tree.focused_tab();
    test::expand_loaded(t, a);
    const std::uint32_t ii = index_of(t, "inner"), oi = index_of(t, "other");
    ASSERT_NE(ii, UINT32_MAX);
    ASSERT_NE(oi, UINT32_MAX);
    t.apply_dir_stat(text, inner, ii, files::FolderStats{0, 0, 0, true});
    t.apply_dir_stat(text, other, oi, files::FolderStats{0, 0, 0, true});
    recount_folder_stats(tree, paths_and_ancestors(std::vector<fs::path>{inner / "new"}), text, io.links());
    EXPECT_FALSE(t.entries[ii].stats->complete);
    EXPECT_TRUE(t.entries[oi].stats->complete);
    const auto u = io.stats.recv_for(10s);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->path, inner);
}

// A link to a folder is listed as a folder but never counted: its walk would follow the link.
TEST_F(TabJobs, ALinkToAFolderGetsNoStatistics) {
    fs::create_directory_symlink(a, dir.path / "link");
    PaneTree tree = PaneTree::make(Tab::open(text, dir.path), 800);
    Tab& t = tree.focused_tab();
    const std::uint32_t li = index_of(t, "link");
    ASSERT_NE(li, UINT32_MAX);
    EXPECT_TRUE(t.entries[li].is_dir);
    EXPECT_FALSE(gets_folder_stats(t.entries[li]));
    load_dir_stats(tree, tree.focused_leaf_id, std::vector<std::uint32_t>{li}, text, io.links());
    EXPECT_FALSE(io.stats.recv_for(200ms).has_value());
}

TEST_F(TabJobs, StatisticsReportProgressThenFinalAndApplyByGeneration) {
    PaneTree tree = PaneTree::make(Tab::open(text, dir.path), 800);
    Tab& t = tree.focused_tab();
    const std::uint32_t ai = index_of(t, "a");
    load_dir_stats(tree, tree.focused_leaf_id, std::vector<std::uint32_t>{ai}, text, io.links());
    std::vector<files::DirStatsUpdate> got = io.until_final(a);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_FALSE(got[0].stats.complete);
    EXPECT_EQ(got[0].stats.files, 100u);
    EXPECT_EQ(got[1].stats.files, 200u);
    EXPECT_EQ(got[2].stats, (files::FolderStats{0, 250, 500, true}));
    EXPECT_EQ(got[2].tab_generation, t.generation);
    EXPECT_EQ(got[2].entry_index, ai);
    EXPECT_FALSE(t.stats_wake_flag->load()) << "the first progress message took the wake";

    // Applied in order: progress, then final; only complete ones are handed back for the cache.
    std::vector<const files::DirStatsUpdate*> finished;
    EXPECT_TRUE(apply_dir_stats(tree, got, text, finished));
    EXPECT_TRUE(t.stats_wake_flag->load()) << "the flush re-arms the wake";
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(t.entries[ai].stats, (files::FolderStats{0, 250, 500, true}));
    EXPECT_EQ(t.entries[ai].size, 500u);

    // A stale generation changes nothing; a wrong hint still finds the folder by its path.
    files::DirStatsUpdate stale = got[2];
    stale.tab_generation = t.generation + 1000;
    stale.stats.files = 9;
    finished.clear();
    EXPECT_FALSE(apply_dir_stats(tree, std::vector{stale}, text, finished));
    EXPECT_EQ(t.entries[ai].stats->files, 250u);
    files::DirStatsUpdate moved = got[2];
    moved.entry_index = index_of(t, "top.txt");
    moved.stats.files = 7;
    EXPECT_TRUE(apply_dir_stats(tree, std::vector{moved}, text, finished));
    EXPECT_EQ(t.entries[ai].stats->files, 7u);
    // Statistics are never stored in a file's entry.
    EXPECT_FALSE(t.apply_dir_stat(text, dir.path / "top.txt", std::nullopt, files::FolderStats{1, 1, 1, true}));
}

TEST_F(TabJobs, AppliedStatisticsReshapeBuiltLabels) {
    Tab t = Tab::open(text, dir.path);
    const std::uint32_t bi = index_of(t, "b");
    t.entry_labels[bi] = std::make_unique<EntryLabels>();
    ASSERT_TRUE(t.apply_dir_stat(text, b, bi, files::FolderStats{3, 1500, 1536, true}));
    EXPECT_EQ(t.folders_label(bi).text, "3");
    EXPECT_EQ(t.files_label(bi).text, "1.5k");
    EXPECT_EQ(t.size_label(bi).text, "1.5 KB");
}

TEST_F(TabJobs, CachedStatisticsNeedNoJobAndNavigationDropsLateOnes) {
    // A count that began after b last changed, and that is trusted for long.
    io.cache[path_key(b)] = {files::FolderStats{0, 1, 5, true}, 1, {platform::file_clock_now() + 1s, 1h}};
    PaneTree tree = PaneTree::make(Tab::open(text, dir.path), 800);
    load_focused_dir_stats(tree, text, io.links());
    Tab& t = tree.focused_tab();
    EXPECT_EQ(t.entries[index_of(t, "b")].stats, (files::FolderStats{0, 1, 5, true})) << "applied at once";
    std::vector<files::DirStatsUpdate> got = io.until_final(a);
    ASSERT_FALSE(got.empty());
    for (const auto& u : got) EXPECT_NE(u.path, b) << "no job for a cached folder";
    // After navigating away the results find no tab.
    t.go_to(text, a);
    std::vector<const files::DirStatsUpdate*> finished;
    EXPECT_FALSE(apply_dir_stats(tree, got, text, finished));
    EXPECT_TRUE(finished.empty());
    // A cancelled job sends nothing at all.
    Tab other = Tab::open(text, dir.path);
    other.cancel_flag->store(true);
    other.start_dir_stats(std::vector<std::uint32_t>{index_of(other, "a")}, io.stats.sender(), [] {});
    EXPECT_FALSE(io.stats.recv_for(200ms));
}

// A final count kept as the statistics flush keeps it in the cache.
void keep_in_cache(DirStatsCache& cache, const files::DirStatsUpdate& u) {
    files::FolderStats figures = u.stats;
    figures.count = 0;
    cache[path_key(u.path)] = {figures, 1, u.timing};
}

// A count kept in the cache shows at once when its folder is looked at again, and the folder is counted
// again behind it when it changed since that count began (another program wrote into it while nothing
// showed it): the cached figures stay until the new count ends. A folder unchanged since a count it trusts
// is not counted again.
TEST_F(TabJobs, ACachedCountShowsAtOnceAndIsCountedAgainWhenItsFolderChangedSince) {
    PaneTree tree = PaneTree::make(Tab::open(text, dir.path), 800);
    load_focused_dir_stats(tree, text, io.links());
    for (std::size_t kept = 0; kept < 2;) {
        const auto u = io.stats.recv_for(10s);
        ASSERT_TRUE(u);
        if (!u->stats.complete) continue;
        keep_in_cache(io.cache, *u);
        ++kept;
    }
    // b's count began a second from now and took an hour: trusted, and b has not changed since.
    io.cache[path_key(b)].timing = {platform::file_clock_now() + 1s, 1h};
    // Nothing shows the folder while another program writes into a.
    tree.focused_tab().go_to(text, b);
    dir.write("a/new.bin", std::string(1000, 'n'));
    ASSERT_TRUE(tree.go_back(text, io.links()));
    Tab& t = tree.focused_tab();
    const std::uint32_t ai = index_of(t, "a"), bi = index_of(t, "b");
    EXPECT_EQ(t.entries[ai].stats, (files::FolderStats{0, 250, 500, true})) << "the cached count at once";
    EXPECT_EQ(t.entries[bi].stats, (files::FolderStats{0, 1, 5, true}));
    const std::vector<files::DirStatsUpdate> got = io.until_final(a);
    ASSERT_FALSE(got.empty()) << "a was not counted again";
    for (const auto& u : got) {
        EXPECT_NE(u.path, b) << "b has not changed";
        EXPECT_TRUE(u.stats.complete) << "a count behind cached figures tells only its end";
    }
    std::vector<const files::DirStatsUpdate*> finished;
    apply_dir_stats(tree, got, text, finished);
    EXPECT_EQ(t.entries[ai].stats, (files::FolderStats{0, 251, 1500, true}));
    EXPECT_EQ(t.entries[ai].size, 1500u);
    EXPECT_FALSE(io.stats.recv_for(200ms)) << "b was counted";
}

// A file written over deep inside a folder moves no time of the folder's own: a cached count that is still
// young (less than twenty-one times its walk's duration since it began) stays, and once it has aged, the
// next look counts the folder again.
TEST_F(TabJobs, ADeepChangeShowsAtTheFirstLookAfterTheCachedCountHasAged) {
    dir.write("b/sub/deep.bin", std::string(10, 'd'));
    PaneTree tree = PaneTree::make(Tab::open(text, dir.path), 800);
    const files::FolderStats cached{1, 2, 15, true};
    const auto look = [&](files::CountTiming timing) {
        io.cache[path_key(b)] = {cached, 1, timing};
        io.cache[path_key(a)] = {files::FolderStats{0, 250, 500, true}, 1, {platform::file_clock_now() + 1s, 1h}};
        tree.open_in_new_tab(text, dir.path, io.links());
        Tab& t = tree.focused_tab();
        EXPECT_EQ(t.entries[index_of(t, "b")].stats, cached);
        return &t;
    };
    dir.write("b/sub/deep.bin", std::string(2000, 'd'));
    // Counted just now, and for long: its figures are trusted for a long while.
    look({platform::file_clock_now() + 1s, 1h});
    EXPECT_FALSE(io.stats.recv_for(200ms)) << "a young count was done again";
    // Counted ten seconds ago in a millisecond: aged.
    Tab* t = look({platform::file_clock_now() - 10s, 1ms});
    const std::vector<files::DirStatsUpdate> got = io.until_final(b);
    ASSERT_FALSE(got.empty()) << "an aged count was not done again";
    EXPECT_EQ(got.back().stats, (files::FolderStats{1, 2, 2005, true}));
    std::vector<const files::DirStatsUpdate*> finished;
    apply_dir_stats(tree, got, text, finished);
    EXPECT_EQ(t->entries[index_of(*t, "b")].stats->bytes, 2005u);
}

// Folders sorted by size stand in size order; a reload (after New Folder, a paste, an undo) keeps their
// counts, and with them the sizes their order is read from.
TEST_F(TabJobs, FoldersSortedBySizeKeepTheirOrderAcrossAReload) {
    PaneTree tree = PaneTree::make(Tab::open(text, dir.path), 800);
    Tab& t = tree.focused_tab();
    t.toggle_sort(SortKey::size);
    if (t.ascending) t.toggle_sort(SortKey::size);
    load_focused_dir_stats(tree, text, io.links());
    std::vector<files::DirStatsUpdate> got;
    for (std::size_t ended = 0; ended < 2;) {
        const auto u = io.stats.recv_for(10s);
        ASSERT_TRUE(u);
        got.push_back(*u);
        ended += u->stats.complete;
    }
    std::vector<const files::DirStatsUpdate*> finished;
    apply_dir_stats(tree, got, text, finished);
    t.refresh(text);
    // a holds 500 bytes, b 5; by name from the last b would come first.
    EXPECT_EQ(row_names(t), (std::vector<std::string>{"a", "b", "top.txt"}));
    dir.mkdir("new");
    tree.reload_focused_leaf(text, io.links());
    EXPECT_EQ(row_names(t), (std::vector<std::string>{"a", "b", "new", "top.txt"}));
    EXPECT_EQ(t.entries[index_of(t, "a")].size, 500u);
}

// Two counts of one folder, the second asked after something in it changed: whichever ends last, the row
// shows the second's figures (the first's reports are not taken once the second is asked).
TEST_F(TabJobs, TheReportsOfACountAskedBeforeTheLastAreNotTaken) {
    PaneTree tree = PaneTree::make(Tab::open(text, dir.path), 800);
    Tab& t = tree.focused_tab();
    const std::uint32_t bi = index_of(t, "b");
    load_dir_stats(tree, tree.focused_leaf_id, std::vector<std::uint32_t>{bi}, text, io.links());
    const std::vector<files::DirStatsUpdate> first = io.until_final(b);
    ASSERT_FALSE(first.empty());
    // Known once the first count had read b (and told nothing yet).
    dir.write("b/two", "67");
    recount_folder_stats(tree, paths_and_ancestors(std::vector<fs::path>{b / "two"}), text, io.links(), last_count_asked());
    const std::vector<files::DirStatsUpdate> second = io.until_final(b);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second.back().stats, (files::FolderStats{0, 2, 7, true}));
    std::vector<const files::DirStatsUpdate*> finished;
    EXPECT_TRUE(apply_dir_stats(tree, second, text, finished));
    EXPECT_FALSE(apply_dir_stats(tree, first, text, finished)) << "the first count's end came last and was taken";
    EXPECT_EQ(t.entries[bi].stats, (files::FolderStats{0, 2, 7, true}));
    EXPECT_EQ(finished.size(), 1u) << "only the second's end goes into the cache";
}

TEST_F(TabJobs, ExpansionStartsAListingWhoseRowsComeBack) {
    PaneTree tree = PaneTree::make(Tab::open(text, dir.path), 800);
    ASSERT_EQ(toggle_folder_expanded(tree, tree.focused_leaf_id, b, text, io.links()), ExpandOutcome::needs_listing);
    auto msg = io.children.recv_for(10s);
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->path, b);
    EXPECT_EQ(msg->generation, tree.focused_tab().generation);
    ASSERT_EQ(msg->entries.size(), 1u);
    Tab& t = tree.focused_tab();
    const EntryRange r = t.ingest_children_chunk(msg->path, std::move(msg->entries), true);
    t.refresh(text);
    EXPECT_EQ(test::tree_names(t), (std::vector<std::string>{"a", "b", ".one", "top.txt"}));
    // Outside expanded mode new folders get statistics; in it, listings.
    std::vector<std::uint32_t> added{r.begin};
    continue_after_ingest(t, added, io.links());  // a file: no job
    EXPECT_FALSE(io.stats.recv_for(100ms));
    toggle_focused_expanded(tree, text, io.links());
    EXPECT_TRUE(t.expanded_mode);
    EXPECT_EQ(t.pending_listings.size(), 1u) << "a only: b is listed";
    auto am = io.children.recv_for(10s);
    ASSERT_TRUE(am);
    EXPECT_EQ(am->path, a);
    EXPECT_EQ(am->entries.size(), 250u);
}

TEST_F(TabJobs, WatchReloadsAfterARealChangeAndSkipsWhileAScanRuns) {
    PaneTree tree = PaneTree::make(Tab::open(text, dir.path), 800);
    // One tick every two seconds.
    auto now = std::chrono::steady_clock::now();
    auto scan_and_reload = [&]() -> bool {
        now += 2s;
        if (!spawn_dir_watch(tree, io.links(), now)) return false;
        // The scan clears the tab's running flag after it has sent what it found.
        for (int i = 0; i < 5000 && tree.focused_tab().watch_running->load(); ++i)
            std::this_thread::sleep_for(1ms);
        auto m = io.watch.try_recv();
        if (!m) return false;
        const Tab& t = tree.focused_tab();
        if (m->generation != t.generation || m->path != t.location) return false;
        tree.reload_focused_leaf(text, io.links());
        return true;
    };
    EXPECT_FALSE(scan_and_reload()) << "nothing changed";
    dir.write("new.txt", "n");
    ASSERT_TRUE(scan_and_reload());
    EXPECT_NE(index_of(tree.focused_tab(), "new.txt"), UINT32_MAX);
    fs::rename(dir.path / "new.txt", dir.path / "renamed.txt");
    ASSERT_TRUE(scan_and_reload());
    EXPECT_EQ(index_of(tree.focused_tab(), "new.txt"), UINT32_MAX);
    EXPECT_NE(index_of(tree.focused_tab(), "renamed.txt"), UINT32_MAX);
    fs::remove(dir.path / "renamed.txt");
    ASSERT_TRUE(scan_and_reload());
    EXPECT_EQ(index_of(tree.focused_tab(), "renamed.txt"), UINT32_MAX);
    // A new folder appears and gets its statistics counted.
    dir.write("fresh/inside.txt", "abc");
    ASSERT_TRUE(scan_and_reload());
    std::vector<files::DirStatsUpdate> fresh = io.until_final(dir.path / "fresh");
    ASSERT_FALSE(fresh.empty());
    EXPECT_EQ(fresh.back().stats, (files::FolderStats{0, 1, 3, true}));

    // While a scan of this tab is still running (a hung mount), the tick is skipped.
    tree.focused_tab().watch_running->store(true);
    EXPECT_FALSE(spawn_dir_watch(tree, io.links(), now += 2s));
    tree.focused_tab().watch_running->store(false);
    // A scan that took a second (a big folder on a slow mount) waits twenty seconds before the next.
    tree.focused_tab().watch_scan_ns->store(std::chrono::nanoseconds(1s).count());
    EXPECT_FALSE(spawn_dir_watch(tree, io.links(), now += 2s));
    EXPECT_FALSE(spawn_dir_watch(tree, io.links(), now += 16s));
    EXPECT_TRUE(spawn_dir_watch(tree, io.links(), now += 2s));
    // Virtual locations are not watched.
    tree.focused_tab().go_to(text, files::welcome_location());
    EXPECT_FALSE(spawn_dir_watch(tree, io.links()));
}

// A reload of a pane keeps its keyboard focus: on the same item while it is listed, else on the item
// that took its place (the row now at its index, the last row when it was last), whatever changed the
// folder and whichever reload (a file operation's or the folder watch's) comes first.
TEST_F(TabJobs, AReloadGivesAVanishedItemsFocusToTheRowInItsPlace) {
    struct Case {
        std::vector<std::string> removed;
        std::string focused, expected;
    };
    // Rows: a, b (folders first), c.txt, d.txt, top.txt.
    for (const Case& c : {Case{{"c.txt"}, "c.txt", "d.txt"}, Case{{"top.txt"}, "top.txt", "d.txt"},
                          Case{{"b", "c.txt"}, "b", "d.txt"}, Case{{"d.txt"}, "c.txt", "c.txt"},
                          Case{{"c.txt", "d.txt", "top.txt"}, "d.txt", "b"}}) {
        SCOPED_TRACE(c.focused);
        test::TempDir d;
        for (const char* n : {"a/x", "b/y", "c.txt", "d.txt", "top.txt"}) d.write(n, "x");
        PaneTree tree = PaneTree::make(Tab::open(text, d.path), 800);
        ASSERT_EQ(row_names(tree.focused_tab()), (std::vector<std::string>{"a", "b", "c.txt", "d.txt", "top.txt"}));
        tree.focused_tab().focus = d.path / c.focused;
        for (const std::string& n : c.removed) fs::remove_all(d.path / n);
        tree.reload_focused_leaf(text, io.links());
        EXPECT_EQ(tree.focused_tab().focus, std::optional(d.path / c.expected));
        // A second reload (the other route's) leaves it there.
        tree.reload_focused_leaf(text, io.links());
        EXPECT_EQ(tree.focused_tab().focus, std::optional(d.path / c.expected));
    }
}

TEST_F(TabJobs, AMissingFolderIsNotReloadedOnEveryTick) {
    const fs::path gone = dir.path / "gone";
    fs::create_directory(gone);
    PaneTree tree = PaneTree::make(Tab::open(text, gone), 800);
    fs::remove(gone);
    auto now = std::chrono::steady_clock::now();
    auto tick = [&]() -> bool {
        now += 2s;
        if (!spawn_dir_watch(tree, io.links(), now)) return false;
        for (int i = 0; i < 5000 && tree.focused_tab().watch_running->load(); ++i) std::this_thread::sleep_for(1ms);
        auto m = io.watch.try_recv();
        if (!m) return false;
        tree.reload_focused_leaf(text, io.links());
        return true;
    };
    ASSERT_TRUE(tick()) << "the folder went: reloaded once, showing its notice";
    EXPECT_TRUE(tree.focused_tab().missing);
    EXPECT_EQ(tree.focused_tab().watch_fingerprint, files::UNREADABLE_FINGERPRINT);
    EXPECT_FALSE(tick()) << "still gone: nothing to reload";
    EXPECT_FALSE(tick());
    dir.write("gone/back.txt", "b");
    ASSERT_TRUE(tick()) << "back again";
    EXPECT_FALSE(tree.focused_tab().missing);
    EXPECT_NE(index_of(tree.focused_tab(), "back.txt"), UINT32_MAX);
}

// Takes in the child listings the tab's jobs send, as the flush does, until none is pending.
void run_listings(Tab& t, Links& io, const ui::TextShaper& text) {
    while (!t.pending_listings.empty()) {
        auto m = io.children.recv_for(10s);
        ASSERT_TRUE(m) << "a listing never came";
        const EntryRange r = t.ingest_children_chunk(m->path, std::move(m->entries), true);
        t.rebuild_view();
        t.relabel_counts(text);
        std::vector<std::uint32_t> added;
        for (std::uint32_t i = r.begin; i < r.end; ++i) added.push_back(i);
        continue_after_ingest(t, added, io.links());
    }
}

std::vector<std::string> sorted(std::vector<fs::path> paths) {
    std::vector<std::string> out;
    for (auto& p : paths) out.push_back(p.string());
    std::sort(out.begin(), out.end());
    return out;
}

// A reload of the same folder (a change on disk, a command's) keeps what was picked where it is still
// listed; a navigation drops it.
TEST_F(TabJobs, AReloadKeepsTheSelectionFocusAndAnchorWhereTheirPathsStillExist) {
    dir.write("gone.txt", "g");
    PaneTree tree = PaneTree::make(Tab::open(text, dir.path), 800);
    Tab& t = tree.focused_tab();
    ASSERT_EQ(toggle_folder_expanded(tree, tree.focused_leaf_id, b, text, io.links()), ExpandOutcome::needs_listing);
    run_listings(t, io, text);
    for (const fs::path& p : {dir.path / "top.txt", dir.path / "gone.txt", b / "one"}) t.toggle_select(text, p);
    t.focus = dir.path / "top.txt";
    t.anchor = dir.path / "gone.txt";
    fs::remove(dir.path / "gone.txt");
    dir.write("new.txt", "n");
    tree.reload_focused_leaf(text, io.links());
    EXPECT_EQ(sorted(t.selected_paths()), sorted({b / "one", dir.path / "top.txt"}));
    EXPECT_EQ(t.focus, dir.path / "top.txt");
    EXPECT_FALSE(t.anchor) << "its item is gone";
    EXPECT_EQ(t.filter_hint_label.text.substr(0, 11), "2 selected ") << "the hint counts what is left";
    // A folder that went takes its picked children with it.
    t.toggle_select(text, b);
    fs::remove_all(b);
    tree.reload_focused_leaf(text, io.links());
    EXPECT_EQ(sorted(t.selected_paths()), sorted({dir.path / "top.txt"}));
    // A navigation starts afresh.
    ASSERT_TRUE(t.go_to(text, a));
    ASSERT_TRUE(t.go_back(text));
    EXPECT_TRUE(t.selection.empty());
    EXPECT_FALSE(t.focus);
}

// Expanded mode survives a reload: every row it listed comes back at once, with its selection, and the
// mode goes on with folders that are new.
TEST_F(TabJobs, ExpandedModeKeepsItsRowsAcrossAReloadAndListsNewFolders) {
    PaneTree tree = PaneTree::make(Tab::open(text, dir.path), 800);
    Tab& t = tree.focused_tab();
    toggle_focused_expanded(tree, text, io.links());
    run_listings(t, io, text);
    const std::size_t all = t.rows.size();
    ASSERT_EQ(all, 3u + 250u + 1u) << "a, b, top.txt, a's files and b's one";
    t.toggle_select(text, a / "f7");
    dir.write("new.txt", "n");
    dir.write("c/inner.txt", "i");
    tree.reload_focused_leaf(text, io.links());
    EXPECT_TRUE(t.expanded_mode);
    EXPECT_EQ(t.rows.size(), all + 2) << "every row listed so far, and the new file and folder";
    EXPECT_EQ(t.folder_count + t.file_count, all + 2);
    EXPECT_TRUE(t.is_selected(a / "f7"));
    EXPECT_TRUE(t.pending_listings.contains(path_key(dir.path / "c"))) << "the new folder is listed";
    EXPECT_FALSE(t.pending_listings.contains(path_key(a))) << "a was listed again with the reload";
    run_listings(t, io, text);
    EXPECT_EQ(t.rows.size(), all + 3);
    EXPECT_NE(index_of(t, "inner.txt"), UINT32_MAX);
}

// A file written to in place takes its new size and time in its row; nothing else changes, and rows
// sorted by size follow.
TEST_F(TabJobs, RowsChangedInPlaceTakeTheirNewSizeAndKeepTheSelection) {
    dir.write("z.txt", "zz");
    Tab t = Tab::open(text, dir.path);
    t.toggle_select(text, dir.path / "top.txt");
    t.focus = dir.path / "top.txt";
    t.toggle_sort(SortKey::size);
    EXPECT_EQ(row_names(t), (std::vector<std::string>{"a", "b", "top.txt", "z.txt"}));
    ensure_row_labels(t, text, 0, t.rows.size());
    ASSERT_TRUE(t.entry_labels.contains(index_of(t, "top.txt")));
    const std::size_t entries = t.entries.size();
    dir.write("top.txt", std::string(5000, 'x'));
    auto fresh = files::read_item_rows(dir.path, {"top.txt"}, false, true).rows;
    const auto modified = fresh[0].modified;
    const FolderChanges c = t.apply_folder_changes(text, dir.path, std::move(fresh), {});
    EXPECT_TRUE(c.applied && c.shows);
    EXPECT_FALSE(c.names);
    EXPECT_EQ(t.entries.size(), entries) << "the same row, not a new one";
    EXPECT_FALSE(t.entry_labels.contains(index_of(t, "top.txt"))) << "the drawn row shows its old size and time";
    const files::FileEntry& top = t.entries[index_of(t, "top.txt")];
    EXPECT_EQ(top.size, 5000u);
    EXPECT_EQ(top.modified, modified);
    EXPECT_EQ(row_names(t), (std::vector<std::string>{"a", "b", "z.txt", "top.txt"})) << "sorted by size again";
    EXPECT_EQ(sorted(t.selected_paths()), sorted({dir.path / "top.txt"}));
    EXPECT_EQ(t.focus, dir.path / "top.txt");
    // Rows not in listing order are found too.
    auto listed = files::list_location(dir.path);
    ASSERT_TRUE(listed);
    Tab unordered = Tab::make(text, dir.path, std::move(*listed));
    ASSERT_FALSE(unordered.location_in_listing_order);
    dir.write("top.txt", "1");
    unordered.focus = dir.path / "top.txt";
    EXPECT_TRUE(unordered.apply_folder_changes(text, dir.path, files::read_item_rows(dir.path, {"top.txt"}, false, true).rows, {})
                    .shows);
    EXPECT_EQ(unordered.entries[index_of(unordered, "top.txt")].size, 1u);
    // A change of a row that is not drawn, not focused and not sorted on needs no frame.
    unordered.focus.reset();
    dir.write("top.txt", "22");
    const FolderChanges quiet =
        unordered.apply_folder_changes(text, dir.path, files::read_item_rows(dir.path, {"top.txt"}, false, true).rows, {});
    EXPECT_TRUE(quiet.applied);
    EXPECT_FALSE(quiet.shows);
    EXPECT_EQ(unordered.entries[index_of(unordered, "top.txt")].size, 2u) << "yet it takes the new size";
    // Rows of a folder the tab does not list are ignored.
    EXPECT_FALSE(t.apply_folder_changes(text, b, files::read_item_rows(b, {"one"}, false, true).rows, {}).applied);
}

// A tab that comes forward after its folder changed while it was behind another has its folder compared
// at once; a tab shown all along waits for the change events or the tick.
TEST_F(TabJobs, ATabShownAgainIsComparedAtOnce) {
    PaneTree tree = PaneTree::make(Tab::open(text, a), 800);
    tree.open_in_new_tab(text, b, io.links());
    PaneLeaf& leaf = tree.focused_leaf();
    ASSERT_EQ(leaf.active, 1u);
    follow_shown_folders(tree, io.links());
    EXPECT_FALSE(leaf.tabs[1].watch_running) << "listed just now: nothing to compare";
    dir.write("a/made-meanwhile", "m");
    follow_shown_folders(tree, io.links());
    leaf.active = 0;
    follow_shown_folders(tree, io.links());
    auto m = io.watch.recv_for(10s);
    ASSERT_TRUE(m) << "compared at once, and found changed";
    EXPECT_EQ(m->generation, leaf.tabs[0].generation);
    EXPECT_EQ(m->path, a);
    follow_shown_folders(tree, io.links());
    EXPECT_FALSE(io.watch.recv_for(300ms)) << "once";
}

// Every pane's shown folder is watched, not only the focused one's.
TEST_F(TabJobs, TheTickScansTheFolderOfEveryPane) {
    PaneTree tree = PaneTree::make(Tab::open(text, a), 800);
    const std::uint32_t second = tree.take_id();
    ASSERT_TRUE(tree.root.split_leaf(tree.focused_leaf_id, SplitOrientation::Horizontal, true,
                                     PaneLeaf::make(second, Tab::open(text, b), 400), tree.next_node_id));
    ASSERT_NE(tree.focused_leaf_id, second);
    dir.write("b/new", "n");
    ASSERT_TRUE(spawn_dir_watch(tree, io.links(), std::chrono::steady_clock::now()));
    std::vector<fs::path> told;
    while (auto m = io.watch.recv_for(2s)) told.push_back(m->path);
    EXPECT_EQ(told, std::vector<fs::path>{b}) << "the second pane's folder changed";
}

// The events' limit goes to every pane's own folder before the folders opened in any pane: a pane with
// two folders opened under its location does not push the other pane's location onto the ticks. A folder
// whose thumbnail shows past the limit is compared on the ticks by its own time.
TEST_F(TabJobs, TheWatchLimitGoesToEveryPanesOwnFolderFirst) {
    auto monitor = files::FolderMonitor::start(io.watch.sender(), [] {});
    if (!monitor) GTEST_SKIP() << "no change events";
    monitor->max_watched = 2;
    const fs::path other = dir.mkdir("other"), pictures = dir.mkdir("pictures");
    const timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, pictures.c_str(), old, 0), 0);
    PaneTree tree = PaneTree::make(Tab::open(text, dir.path), 800);
    test::expand_loaded(tree.focused_tab(), a);
    test::expand_loaded(tree.focused_tab(), b);
    tree.focused_tab().refresh(text);
    const std::uint32_t second = tree.take_id();
    ASSERT_TRUE(tree.root.split_leaf(tree.focused_leaf_id, SplitOrientation::Horizontal, true,
                                     PaneLeaf::make(second, Tab::open(text, other), 400), tree.next_node_id));
    panes::TabJobLinks links = io.links();
    links.monitor = monitor.get();
    const std::vector<fs::path> thumbnails{pictures};
    follow_shown_folders(tree, links, thumbnails);
    const Tab& first = tree.focused_tab();
    const Tab& next = tree.root.find_leaf(second)->active_tab();
    EXPECT_TRUE(first.event_watched.contains(path_key(dir.path)));
    EXPECT_TRUE(next.event_watched.contains(path_key(other))) << "the second pane's own folder";
    EXPECT_EQ(first.event_watched.size(), 1u) << "the opened folders are past the limit";
    EXPECT_EQ(tree.ticked_thumbnails, thumbnails);

    // Ticks: the thumbnail's folder, unchanged since its time settled, is not reported; once a picture
    // comes into it, it is (under generation 0).
    const auto tick = [&](std::chrono::steady_clock::time_point now) {
        spawn_dir_watch(tree, links, now);
        for (int i = 0; i < 5000 && tree.thumbnail_scan_running->load(); ++i) std::this_thread::sleep_for(1ms);
        std::vector<fs::path> told;
        while (auto m = io.watch.recv_for(200ms))
            if (m->generation == 0) told.push_back(m->path);
        return told;
    };
    auto now = std::chrono::steady_clock::now();
    EXPECT_TRUE(tick(now += 2s).empty());
    dir.write("pictures/p.png", "x");
    EXPECT_EQ(tick(now += 2s), thumbnails);
    EXPECT_TRUE(tick(now += 2s).empty()) << "once";
    monitor->stop();
}

TEST_F(TabJobs, ListingFingerprintCountsTheLocationsOwnRows) {
    Tab t = Tab::open(text, dir.path);
    const std::uint64_t own = tab_listing_fingerprint(t);
    EXPECT_EQ(own, files::scan_fingerprint(dir.path, false));
    EXPECT_EQ(t.watch_fingerprint, own) << "kept from the listing";
    t.toggle_expanded(text, b);
    auto rows = files::list_location(b);
    t.ingest_children_chunk(b, std::move(*rows), true);
    EXPECT_EQ(tab_listing_fingerprint(t), own) << "children of expanded folders are not the location's";
    test::TempDir empty;
    EXPECT_EQ(tab_listing_fingerprint(Tab::open(text, empty.path)), 0u);
}

// A folder counted empty just before its first file came, then opened (the press where its arrow would
// be): its listing shows the file, and the folder is counted again, so its row shows the file and its
// arrow.
TEST_F(TabJobs, AFolderCountedEmptyIsCountedAgainWhenItOpensWithItems) {
    const fs::path e = dir.mkdir("e");
    PaneTree tree = PaneTree::make(Tab::open(text, dir.path), 800);
    Tab& t = tree.focused_tab();
    const std::uint32_t ei = index_of(t, "e");
    load_dir_stats(tree, tree.focused_leaf_id, std::vector<std::uint32_t>{ei}, text, io.links());
    std::vector<files::DirStatsUpdate> got = io.until_final(e);
    ASSERT_FALSE(got.empty());
    ASSERT_EQ(got.back().stats, (files::FolderStats{0, 0, 0, true}));
    std::vector<const files::DirStatsUpdate*> finished;
    apply_dir_stats(tree, got, text, finished);
    dir.write("e/first.txt", "123");
    ASSERT_EQ(toggle_folder_expanded(tree, tree.focused_leaf_id, e, text, io.links()), ExpandOutcome::needs_listing);
    auto msg = io.children.recv_for(10s);
    ASSERT_TRUE(msg);
    const EntryRange r = t.ingest_children_chunk(msg->path, std::move(msg->entries), true);
    ASSERT_EQ(r.end - r.begin, 1u);
    std::vector<std::uint32_t> added{r.begin};
    continue_after_ingest(t, added, io.links());
    t.refresh(text);
    EXPECT_EQ(t.entries[ei].stats, files::FolderStats{}) << "counted again";
    got = io.until_final(e);
    ASSERT_FALSE(got.empty()) << "no count was asked for";
    EXPECT_EQ(got.back().stats, (files::FolderStats{0, 1, 3, true}));
    apply_dir_stats(tree, got, text, finished);
    const auto row = std::find_if(t.rows.begin(), t.rows.end(), [&](const VisibleRow& v) { return v.entry == ei; });
    ASSERT_NE(row, t.rows.end());
    EXPECT_TRUE(t.row_has_expander(static_cast<std::size_t>(row - t.rows.begin())));
    // Opened again from the rows it has, with its count right: nothing more.
    toggle_folder_expanded(tree, tree.focused_leaf_id, e, text, io.links());
    EXPECT_EQ(toggle_folder_expanded(tree, tree.focused_leaf_id, e, text, io.links()), ExpandOutcome::expanded);
    EXPECT_FALSE(io.stats.recv_for(200ms));
}

// A count cell says "…" only while a count is asked for or under way: the folders expanded mode lists
// below the first level are not counted and leave theirs empty (counted again once the tree opens
// them), and a folder that could not be read leaves its cells empty rather than show 0 · 0 · 0 B.
TEST_F(TabJobs, CellsOfFoldersNotCountedAreLeftEmpty) {
    dir.mkdir("a/inner");
    PaneTree tree = PaneTree::make(Tab::open(text, dir.path), 800);
    Tab& t = tree.focused_tab();
    toggle_focused_expanded(tree, text, io.links());
    while (auto m = io.children.recv_for(10s)) {
        const fs::path folder = m->path;
        const EntryRange r = t.ingest_children_chunk(folder, std::move(m->entries), true);
        std::vector<std::uint32_t> added;
        for (std::uint32_t i = r.begin; i < r.end; ++i) added.push_back(i);
        continue_after_ingest(t, added, io.links());
        if (t.pending_listings.empty()) break;
    }
    t.refresh(text);
    const std::uint32_t inner = index_of(t, "inner"), ai = index_of(t, "a");
    ASSERT_NE(inner, UINT32_MAX);
    ensure_row_labels(t, text, 0, t.rows.size());
    EXPECT_EQ(t.folders_label(ai).text, "\u2026") << "the location's own: asked for";
    EXPECT_EQ(t.folders_label(inner).text, "");
    EXPECT_EQ(t.files_label(inner).text, "");
    EXPECT_EQ(t.size_label(inner).text, "");
    // Back in the tree with "a" open: "inner" is counted now.
    toggle_focused_expanded(tree, text, io.links());
    ASSERT_EQ(toggle_folder_expanded(tree, tree.focused_leaf_id, a, text, io.links()), ExpandOutcome::expanded);
    const std::vector<files::DirStatsUpdate> got = io.until_final(dir.path / "a/inner");
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().stats, (files::FolderStats{0, 0, 0, true}));

    files::FolderStats unreadable{0, 0, 0, true};
    unreadable.unreadable = true;
    t.apply_dir_stat(text, b, index_of(t, "b"), unreadable);
    ensure_row_labels(t, text, 0, t.rows.size());
    EXPECT_EQ(t.folders_label(index_of(t, "b")).text, "");
    EXPECT_EQ(t.size_label(index_of(t, "b")).text, "");
    t.reset_entry_labels();
    ensure_row_labels(t, text, 0, t.rows.size());
    EXPECT_EQ(t.files_label(index_of(t, "b")).text, "");
    EXPECT_EQ(folder_stats_cells(&unreadable), (std::array<std::string, 3>{}));
    EXPECT_EQ(folder_stats_cells(nullptr), (std::array<std::string, 3>{"\u2026", "\u2026", "\u2026"}));
    EXPECT_EQ(folder_stats_cells(nullptr, false), (std::array<std::string, 3>{}));
}

}  // namespace
}  // namespace folvin::panes
