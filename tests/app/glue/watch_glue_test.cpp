// Renamed folders followed by the panes: what was opened, selected and focused inside a folder that
// another program renames moves to its new path (the tree and the column chain), a tab whose folder
// or a folder above it is renamed follows it there, and a rename the watch reports again for another
// tab, or after this program's own rename, is not followed twice.
#include <gtest/gtest.h>

#include <set>

#include "app/glue/drain.h"
#include "app/glue/flush.h"
#include "app/glue/menu_glue.h"
#include "app/glue/watch_glue.h"
#include "app/ui_fixture.h"
#include "files/folder_watch.h"
#include "files/listing.h"
#include "files/op_feedback.h"
#include "files/op_wait.h"
#include "files/undo.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> tree_names(const panes::Tab& t) {
    std::vector<std::string> out;
    for (const auto& r : t.rows) out.push_back(std::string(r.depth, '.') + t.entries[r.entry].name.str());
    return out;
}

// What the watch of `folder` reports for a rename made there by another program.
files::FolderWatchMessage renamed_in(const fs::path& folder, std::uint64_t generation, const std::string& from,
                                     const std::string& to) {
    files::ItemRows read = files::read_item_rows(folder, {from, to}, false, true);
    files::FolderWatchMessage m;
    m.path = folder;
    m.generation = generation;
    m.rows = std::move(read.rows);
    m.gone = std::move(read.gone);
    m.renamed = {{from, to}};
    return m;
}

// Whether a tab of the window waits for a listing of a folder (opened, or listed again) still to come.
bool awaits_listings(app::UiState& ui) {
    bool waits = false;
    ui.panes.root.for_each_leaf([&](panes::PaneLeaf& leaf) {
        for (const panes::Tab& t : leaf.tabs) waits = waits || !t.pending_listings.empty() || !t.pending_relists.empty();
    });
    return waits;
}

// Takes the watch message, then every child listing it started, until no tab waits for one and none is
// parked: each listing is waited for as long as a loaded machine takes to make it.
void take_and_list(UiFixture& f, std::vector<files::FolderWatchMessage> messages) {
    for (auto& m : messages) f.ui->dir_watch_chan.sender().send(std::move(m));
    app::drain_channels(*f.ui, f.shaper);
    app::Instant now{std::chrono::seconds(1000)};
    std::optional<app::Instant> last, deadline;
    for (int round = 0; round < 100; ++round) {
        while (auto listed = f.ui->children_chan.rx.try_recv()) f.ui->parked_children.push_back(std::move(*listed));
        if (!f.ui->anything_parked()) {
            if (!awaits_listings(*f.ui)) return;
            auto listed = f.ui->children_chan.rx.recv_for(std::chrono::seconds(30));
            ASSERT_TRUE(listed) << "a listing a tab waits for never came";
            f.ui->parked_children.push_back(std::move(*listed));
        }
        now += std::chrono::seconds(1);
        app::flush_ui(*f.ui, app::FlushTiming{last, deadline, [&] { return now; }}, now, f.shaper);
    }
    ADD_FAILURE() << "the listings never ended";
}

// folder03 holds sub1 (four files) and other.txt; zz.txt beside it.
struct Tree {
    TempDir dir;
    Tree() {
        for (const char* n : {"a.txt", "b.txt", "c.txt", "d.txt"}) dir.write(std::string("folder03/sub1/") + n, n);
        dir.write("folder03/other.txt", "o");
        dir.write("zz.txt", "z");
    }
    fs::path p(const std::string& rel) const { return dir.path / rel; }
};

// Opens folder03 and folder03/sub1 in the tab's tree.
void open_both(panes::Tab& t, const Tree& tree, const ui::TextShaper& shaper) {
    for (const char* rel : {"folder03", "folder03/sub1"}) {
        auto rows = files::list_location(tree.p(rel));
        t.expanded.insert(panes::path_key(tree.p(rel)));
        t.ingest_children_chunk(tree.p(rel), std::move(*rows), true);
    }
    t.refresh(shaper);
}

TEST(RenamedFolders, WhatWasOpenedSelectedAndFocusedInsideMovesToTheNewPath) {
    Tree tree;
    UiFixture f({}, tree.dir.path.string());
    f.tab().reload(f.shaper);
    panes::Tab& t = f.tab();
    open_both(t, tree, f.shaper);
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) t.toggle_select(f.shaper, tree.p(std::string("folder03/sub1/") + n));
    t.focus = tree.p("folder03/sub1/b.txt");
    ASSERT_EQ(tree_names(t), (std::vector<std::string>{"folder03", ".sub1", "..a.txt", "..b.txt", "..c.txt", "..d.txt",
                                                       ".other.txt", "zz.txt"}));

    fs::rename(tree.p("folder03"), tree.p("folder09"));
    take_and_list(f, {renamed_in(tree.dir.path, t.generation, "folder03", "folder09")});
    EXPECT_EQ(tree_names(t), (std::vector<std::string>{"folder09", ".sub1", "..a.txt", "..b.txt", "..c.txt", "..d.txt",
                                                       ".other.txt", "zz.txt"}));
    EXPECT_TRUE(t.expanded.contains(panes::path_key(tree.p("folder09/sub1"))));
    const std::vector<fs::path> selected = t.selected_paths();
    EXPECT_EQ(std::set<fs::path>(selected.begin(), selected.end()),
              (std::set<fs::path>{tree.p("folder09/sub1/a.txt"), tree.p("folder09/sub1/b.txt"), tree.p("folder09/sub1/c.txt")}));
    EXPECT_EQ(t.focus, tree.p("folder09/sub1/b.txt"));
}

TEST(RenamedFolders, TheColumnChainUnderARenamedFolderMovesToTheNewPath) {
    Tree tree;
    UiFixture f({}, tree.dir.path.string());
    f.tab().reload(f.shaper);
    panes::Tab& t = f.tab();
    t.view_mode = settings::ViewMode::column_view;
    t.reset_columns();
    for (const auto& [k, rel, folder] : {std::tuple{0, "folder03", true}, {1, "folder03/sub1", true}, {2, "folder03/sub1/b.txt", false}}) {
        if (auto job = t.open_column(static_cast<std::size_t>(k), tree.p(rel), folder)) {
            auto rows = files::list_location(job->folder);
            t.ingest_children_chunk(job->folder, std::move(*rows), true);
        }
    }
    ASSERT_EQ(t.columns.size(), 3u);
    ASSERT_EQ(t.column_entries(2).size(), 4u);

    fs::rename(tree.p("folder03"), tree.p("folder09"));
    take_and_list(f, {renamed_in(tree.dir.path, t.generation, "folder03", "folder09")});
    EXPECT_EQ(t.columns, (std::vector<fs::path>{tree.dir.path, tree.p("folder09"), tree.p("folder09/sub1")}));
    ASSERT_EQ(t.column_selected.size(), 3u);
    EXPECT_EQ(t.column_selected[2], tree.p("folder09/sub1/b.txt"));
    EXPECT_EQ(t.column_entries(1).size(), 2u) << "sub1 and other.txt";
    EXPECT_EQ(t.column_entries(2).size(), 4u) << "sub1's files";
    EXPECT_EQ(t.focus, tree.p("folder09/sub1/b.txt"));
}

// A tab of a second pane inside the renamed folder (or deeper) follows it to its new path, with its
// history; a rename reported again (for another tab that follows the folder) moves nothing twice.
TEST(RenamedFolders, ATabInsideARenamedFolderFollowsItOnce) {
    Tree tree;
    UiFixture f({}, tree.dir.path.string());
    f.tab().reload(f.shaper);
    const std::uint64_t generation = f.tab().generation;
    panes::PaneLeaf& leaf = f.ui->panes.focused_leaf();
    leaf.tabs.push_back(panes::Tab::open(f.shaper, tree.p("folder03")));
    leaf.tabs.back().go_to(f.shaper, tree.p("folder03/sub1"));
    ASSERT_EQ(leaf.tabs.back().rows.size(), 4u);

    // A swap of two other names in the same report, one after the other through a third name: taken
    // twice, it would be undone.
    tree.dir.write("x1", "1");
    tree.dir.write("x2", "2");
    f.tab().reload(f.shaper);
    f.tab().toggle_select(f.shaper, tree.p("x1"));
    fs::rename(tree.p("folder03"), tree.p("folder09"));
    fs::rename(tree.p("x1"), tree.p("tmp"));
    fs::rename(tree.p("x2"), tree.p("x1"));
    fs::rename(tree.p("tmp"), tree.p("x2"));
    files::FolderWatchMessage m = renamed_in(tree.dir.path, generation, "folder03", "folder09");
    m.renamed = {{"folder03", "folder09"}, {"x1", "tmp"}, {"x2", "x1"}, {"tmp", "x2"}};
    files::FolderWatchMessage again = m;
    take_and_list(f, {std::move(m), std::move(again)});
    const panes::Tab& inside = f.ui->panes.focused_leaf().tabs.back();
    EXPECT_EQ(inside.location, tree.p("folder09/sub1"));
    EXPECT_FALSE(inside.missing);
    EXPECT_EQ(inside.rows.size(), 4u);
    EXPECT_EQ(inside.history, (std::vector<fs::path>{tree.p("folder09"), tree.p("folder09/sub1")}));
    EXPECT_EQ(inside.title, "sub1");
    EXPECT_EQ(f.tab().selected_paths(), std::vector<fs::path>{tree.p("x2")}) << "the swap followed once";
}

// The same for a rename made by this program in another tab; the watch's report of it that comes later
// is not followed again.
TEST(RenamedFolders, ATabFollowsAFolderThisProgramRenamed) {
    Tree tree;
    UiFixture f({}, tree.dir.path.string());
    f.tab().reload(f.shaper);
    panes::PaneLeaf& leaf = f.ui->panes.focused_leaf();
    leaf.tabs.push_back(panes::Tab::open(f.shaper, tree.p("folder03/sub1")));
    tree.dir.write("x1", "1");
    tree.dir.write("x2", "2");
    // folder03 renamed, and x1 and x2 swapped at once.
    fs::rename(tree.p("folder03"), tree.p("folder09"));
    fs::rename(tree.p("x1"), tree.p("tmp"));
    fs::rename(tree.p("x2"), tree.p("x1"));
    fs::rename(tree.p("tmp"), tree.p("x2"));
    f.tab().toggle_select(f.shaper, tree.p("x1"));
    const std::vector<files::RenamePair> done = {
        {tree.p("folder03"), tree.p("folder09")}, {tree.p("x1"), tree.p("x2")}, {tree.p("x2"), tree.p("x1")}};
    app::take_renamed_items(*f.ui, done, f.shaper);
    EXPECT_EQ(leaf.tabs.back().location, tree.p("folder09/sub1"));
    EXPECT_EQ(leaf.tabs.back().rows.size(), 4u);
    EXPECT_EQ(f.tab().selected_paths(), std::vector<fs::path>{tree.p("x2")}) << "x1's item is x2 now";
    files::FolderWatchMessage m = renamed_in(tree.dir.path, f.tab().generation, "folder03", "folder09");
    m.renamed = {{"folder03", "folder09"}, {"x1", "tmp"}, {"x2", "x1"}, {"tmp", "x2"}};
    take_and_list(f, {std::move(m)});
    EXPECT_EQ(f.tab().selected_paths(), std::vector<fs::path>{tree.p("x2")}) << "the report of the same swap";
}

// A batch rename over folders opened in the tree, of a folder and of the folder opened inside it (Qs1
// holding Qd1, "Q" → "R"): both stay opened and every item stays selected at its new path; the undo
// gives the names back with the folders still opened and the items selected.
TEST(RenamedFolders, AFolderRenamedInsideARenamedFolderStaysOpenedThroughABatchRenameAndItsUndo) {
    TempDir dir;
    for (const char* n : {"Qs1/Qd1/d1.txt", "Qs1/Qd1/d2.txt", "Qs1/a1.txt", "top.txt"}) dir.write(n, n);
    const auto p = [&](const std::string& rel) { return dir.path / rel; };
    UiFixture f({}, dir.path.string());
    f.tab().reload(f.shaper);
    panes::Tab& t = f.tab();
    for (const char* rel : {"Qs1", "Qs1/Qd1"}) {
        t.expanded.insert(panes::path_key(p(rel)));
        t.ingest_children_chunk(p(rel), std::move(*files::list_location(p(rel))), true);
    }
    t.refresh(f.shaper);
    const std::vector<std::string> before{"Qs1", ".Qd1", "..d1.txt", "..d2.txt", ".a1.txt", "top.txt"};
    ASSERT_EQ(tree_names(t), before);
    const auto selected_at = [&](std::initializer_list<const char*> rels) {
        std::set<fs::path> out;
        for (const char* rel : rels) out.insert(p(rel));
        return out;
    };
    const auto selected = [&] {
        const std::vector<fs::path> now = t.selected_paths();
        return std::set<fs::path>(now.begin(), now.end());
    };
    t.select_all_visible(f.shaper);
    ASSERT_EQ(selected(), selected_at({"Qs1", "Qs1/Qd1", "Qs1/Qd1/d1.txt", "Qs1/Qd1/d2.txt", "Qs1/a1.txt", "top.txt"}));

    ASSERT_TRUE(app::open_batch_rename(*f.ui, std::nullopt, f.shaper));
    menus::batch_rename_insert(*f.ui->batch_rename, "Q", f.shaper);
    f.ui->batch_rename->focus_replacement = true;
    menus::batch_rename_insert(*f.ui->batch_rename, "R", f.shaper);
    ASSERT_TRUE(app::apply_batch_rename(*f.ui, f.shaper));
    ASSERT_TRUE(fs::is_directory(p("Rs1/Rd1")));
    app::apply_changed_files(*f.ui, f.shaper);
    take_and_list(f, {});
    EXPECT_EQ(tree_names(t), (std::vector<std::string>{"Rs1", ".Rd1", "..d1.txt", "..d2.txt", ".a1.txt", "top.txt"}));
    EXPECT_TRUE(t.expanded.contains(panes::path_key(p("Rs1/Rd1")))) << "the folder opened inside closed";
    EXPECT_EQ(selected(), selected_at({"Rs1", "Rs1/Rd1", "Rs1/Rd1/d1.txt", "Rs1/Rd1/d2.txt", "Rs1/a1.txt", "top.txt"}));

    WakeCounter wake;
    ASSERT_NE(files::undo_last_file_op(wake.fn()), 0u);
    ASSERT_TRUE(wake.wait_for(1));
    files::take_op_feedback();
    ASSERT_TRUE(fs::is_directory(p("Qs1/Qd1")));
    app::apply_changed_files(*f.ui, f.shaper);
    take_and_list(f, {});
    EXPECT_EQ(tree_names(t), before);
    EXPECT_TRUE(t.expanded.contains(panes::path_key(p("Qs1/Qd1")))) << "the folder opened inside closed on undo";
    EXPECT_EQ(selected(), selected_at({"Qs1", "Qs1/Qd1", "Qs1/Qd1/d1.txt", "Qs1/Qd1/d2.txt", "Qs1/a1.txt", "top.txt"}));
}

// The watch of the panes stopped: the reports below are all the test's own.
void stop_watch(UiFixture& f) {
    if (f.ui->folder_monitor) f.ui->folder_monitor->stop();
    f.ui->folder_monitor.reset();
}

// Swaps two files as another program does, through a third name.
void swap_files(const Tree& tree, const char* a, const char* b) {
    fs::rename(tree.p(a), tree.p("tmp"));
    fs::rename(tree.p(b), tree.p(a));
    fs::rename(tree.p("tmp"), tree.p(b));
}

// What the watch reports of such a swap in the folder, from the turn given.
files::FolderWatchMessage swapped_in(const Tree& tree, std::uint64_t generation, std::uint64_t turn) {
    files::FolderWatchMessage m = renamed_in(tree.dir.path, generation, "x1", "x2");
    m.renamed = {{"x1", "tmp"}, {"x2", "x1"}, {"tmp", "x2"}};
    m.turn = turn;
    return m;
}

// x1 and x2 beside the tree, x1 picked in a tab whose watch is stopped.
struct XsPicked {
    Tree tree;
    UiFixture f{{}, tree.dir.path.string()};
    XsPicked() {
        tree.dir.write("x1", "1");
        tree.dir.write("x2", "22");
        stop_watch(f);
        f.tab().reload(f.shaper);
        f.tab().toggle_select(f.shaper, tree.p("x1"));
    }
};

// Another program swaps two files twice in a row: the picked file is followed both times, so the
// selection ends on its first name again (a second swap is a report of a later turn, not the first
// one again).
TEST(RenamedFolders, ASwapAnotherProgramMakesTwiceIsFollowedBothTimes) {
    XsPicked x;
    Tree& tree = x.tree;
    UiFixture& f = x.f;
    swap_files(tree, "x1", "x2");
    take_and_list(f, {swapped_in(tree, f.tab().generation, 1)});
    EXPECT_EQ(f.tab().selected_paths(), std::vector<fs::path>{tree.p("x2")}) << "the first swap";
    swap_files(tree, "x1", "x2");
    take_and_list(f, {swapped_in(tree, f.tab().generation, 3), swapped_in(tree, f.tab().generation, 3)});
    EXPECT_EQ(f.tab().selected_paths(), std::vector<fs::path>{tree.p("x1")}) << "the second swap, followed once";
}

// A folder opened in the tree and focused, renamed folder03 → folder09 → folder03 → folder09 by another
// program: it stays opened with the folder opened inside it, and focused.
TEST(RenamedFolders, AFolderRenamedBackAndForthStaysOpenedAndFocused) {
    Tree tree;
    UiFixture f({}, tree.dir.path.string());
    stop_watch(f);
    f.tab().reload(f.shaper);
    panes::Tab& t = f.tab();
    open_both(t, tree, f.shaper);
    t.toggle_select(f.shaper, tree.p("folder03"));
    t.focus = tree.p("folder03");
    const std::pair<const char*, const char*> steps[] = {{"folder03", "folder09"}, {"folder09", "folder03"}, {"folder03", "folder09"}};
    std::uint64_t turn = 0;
    for (const auto& [from, to] : steps) {
        SCOPED_TRACE(to);
        fs::rename(tree.p(from), tree.p(to));
        files::FolderWatchMessage m = renamed_in(tree.dir.path, t.generation, from, to);
        m.turn = ++turn;
        take_and_list(f, {std::move(m)});
        EXPECT_EQ(tree_names(t), (std::vector<std::string>{to, ".sub1", "..a.txt", "..b.txt", "..c.txt", "..d.txt", ".other.txt",
                                                           "zz.txt"}));
        EXPECT_TRUE(t.expanded.contains(panes::path_key(tree.p(std::string(to) + "/sub1"))));
        EXPECT_EQ(t.focus, tree.p(to));
        // The folder picked in the tree picks what shows inside it too.
        const std::vector<fs::path> picked = t.selected_paths();
        EXPECT_EQ(std::set<fs::path>(picked.begin(), picked.end()),
                  (std::set<fs::path>{tree.p(to), tree.p(std::string(to) + "/sub1"), tree.p(std::string(to) + "/other.txt"),
                                      tree.p(std::string(to) + "/sub1/a.txt"), tree.p(std::string(to) + "/sub1/b.txt"),
                                      tree.p(std::string(to) + "/sub1/c.txt"), tree.p(std::string(to) + "/sub1/d.txt")}));
    }
}

// This program swaps two files (followed as it does so, and the watch's report of it is not followed
// again); then another program swaps them back: that is followed.
TEST(RenamedFolders, AnotherProgramsSwapAfterThisProgramsOwnIsFollowed) {
    XsPicked x;
    Tree& tree = x.tree;
    UiFixture& f = x.f;
    swap_files(tree, "x1", "x2");
    const std::vector<files::RenamePair> done = {{tree.p("x1"), tree.p("x2")}, {tree.p("x2"), tree.p("x1")}};
    app::take_renamed_items(*f.ui, done, f.shaper);
    EXPECT_EQ(f.tab().selected_paths(), std::vector<fs::path>{tree.p("x2")});
    take_and_list(f, {swapped_in(tree, f.tab().generation, 0)});
    EXPECT_EQ(f.tab().selected_paths(), std::vector<fs::path>{tree.p("x2")}) << "the report of this program's swap";
    swap_files(tree, "x1", "x2");
    take_and_list(f, {swapped_in(tree, f.tab().generation, 2)});
    EXPECT_EQ(f.tab().selected_paths(), std::vector<fs::path>{tree.p("x1")}) << "another program's swap";
}

// A tab whose folder was found elsewhere (a folder above it that nothing shows was renamed) follows it
// there once, however many tabs the report came for.
TEST(RenamedFolders, ATabWhoseFolderIsFoundElsewhereFollowsIt) {
    Tree tree;
    UiFixture f({}, tree.dir.path.string());
    stop_watch(f);
    panes::Tab& t = f.tab();
    t.go_to(f.shaper, tree.p("folder03/sub1"));
    t.toggle_select(f.shaper, tree.p("folder03/sub1/b.txt"));
    ASSERT_EQ(t.rows.size(), 4u);
    fs::rename(tree.p("folder03"), tree.p("folder09"));
    files::FolderWatchMessage m;
    m.path = tree.p("folder03/sub1");
    m.generation = t.generation;
    m.moved_to = tree.p("folder09/sub1");
    m.turn = 7;
    files::FolderWatchMessage again = m;
    take_and_list(f, {std::move(m), std::move(again)});
    EXPECT_EQ(t.location, tree.p("folder09/sub1"));
    EXPECT_FALSE(t.missing);
    EXPECT_EQ(t.rows.size(), 4u);
    EXPECT_EQ(t.title, "sub1");
    EXPECT_EQ(t.selected_paths(), std::vector<fs::path>{tree.p("folder09/sub1/b.txt")});
}

// A folder renamed above the tabs (the watch tells the folder that really moved, folder03 → folder09):
// every tab and history step in it follows, the tab the report came for having gone behind another
// meanwhile: the tab on sub1 goes Back to folder09, and the tab behind lists sub1 at its new path.
TEST(RenamedFolders, AFolderRenamedAboveTheTabsMovesEveryTabAndHistoryStepInIt) {
    Tree tree;
    UiFixture f({}, tree.dir.path.string());
    stop_watch(f);
    panes::Tab& shown = f.tab();
    shown.go_to(f.shaper, tree.p("folder03"));
    shown.go_to(f.shaper, tree.p("folder03/sub1"));
    panes::PaneLeaf& leaf = f.ui->panes.focused_leaf();
    leaf.tabs.push_back(panes::Tab::open(f.shaper, tree.p("folder03/sub1")));
    const std::uint64_t behind = leaf.tabs.back().generation;
    fs::rename(tree.p("folder03"), tree.p("folder09"));
    files::FolderWatchMessage m;
    m.path = tree.p("folder03");
    m.generation = behind;
    m.moved_to = tree.p("folder09");
    m.turn = 3;
    take_and_list(f, {std::move(m)});
    panes::Tab& first = f.ui->panes.focused_leaf().tabs.front();
    EXPECT_EQ(first.location, tree.p("folder09/sub1"));
    EXPECT_EQ(first.history,
              (std::vector<fs::path>{tree.dir.path, tree.p("folder09"), tree.p("folder09/sub1")}));
    ASSERT_TRUE(first.go_back(f.shaper));
    EXPECT_EQ(first.location, tree.p("folder09"));
    EXPECT_FALSE(first.missing);
    EXPECT_EQ(first.rows.size(), 2u) << "sub1 and other.txt";
    const panes::Tab& second = f.ui->panes.focused_leaf().tabs.back();
    EXPECT_EQ(second.location, tree.p("folder09/sub1"));
    EXPECT_FALSE(second.missing);
    EXPECT_EQ(second.rows.size(), 4u);
}

// A tab that found its folder missing lists it again on any report of it: a folder back at its path
// (from a trash, its watch kept meanwhile) may tell only of the items made in it.
TEST(RenamedFolders, AMissingLocationIsListedAgainOnAReportOfItsItems) {
    Tree tree;
    UiFixture f({}, tree.dir.path.string());
    stop_watch(f);
    panes::Tab& t = f.tab();
    t.go_to(f.shaper, tree.p("folder03/sub1"));
    fs::rename(tree.p("folder03"), tree.p("thrown"));
    t.reload(f.shaper);
    ASSERT_TRUE(t.missing);
    fs::rename(tree.p("thrown"), tree.p("folder03"));
    const fs::path made = tree.dir.write("folder03/sub1/e.txt", "e");
    files::FolderWatchMessage m;
    m.path = made.parent_path();
    m.generation = t.generation;
    m.rows = files::read_item_rows(m.path, {"e.txt"}, false, true).rows;
    take_and_list(f, {std::move(m)});
    EXPECT_FALSE(t.missing);
    EXPECT_EQ(t.rows.size(), 5u);
}

}  // namespace
}  // namespace folvin::test
