// Changes of the folders a tab lists, taken in place: new items at their place, gone items with
// everything below them, rewritten items in their rows, a folder listed again; what the user picked,
// opened and typed stays where its paths do; and which folders the watch follows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include <tbb/info.h>

#include "files/folder_watch.h"
#include "files/worker_pool.h"
#include "panes/moved_paths.h"
#include "panes/tab_jobs.h"
#include "panes/view_jobs.h"
#include "settings/settings_values.h"
#include "model_support.h"

namespace folvin::panes {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::row_names;
using test::tree_names;

struct FolderChangesTest : test::ModelFixtureBase, ::testing::Test {
    test::TempDir dir;
    fs::path s1, s2, deep;
    test::JobChannels io;
    void SetUp() override {
        s1 = dir.mkdir("s1");
        s2 = dir.mkdir("s2");
        deep = dir.mkdir("s1/deep");
        for (const char* n : {"s1/a1.txt", "s1/a3.txt", "s1/deep/d.txt", "s2/b1.txt", "top.txt"}) dir.write(n, "x");
    }
    // What the watch sends for these items of a folder: their rows read now, the names that went.
    FolderChanges change(Tab& t, const fs::path& folder, const std::set<std::string>& names) {
        files::ItemRows read = files::read_item_rows(folder, names, false, true);
        return t.apply_folder_changes(text, folder, std::move(read.rows), read.gone);
    }
    // A folder watch of the test's own, reporting to `watch_rx`, and the links that reach it.
    files::Receiver<files::FolderWatchMessage> watch_rx;
    std::shared_ptr<files::FolderMonitor> monitor;
    TabJobLinks watched_links() {
        monitor = files::FolderMonitor::start(watch_rx.sender(), [] {});
        TabJobLinks links = io.links();
        links.dir_watch = watch_rx.sender();
        links.monitor = monitor.get();
        return links;
    }
    void TearDown() override {
        if (monitor) monitor->stop();
    }
    static std::optional<std::uint32_t> entry_named(const Tab& t, const fs::path& path) {
        for (std::uint32_t i = 0; i < t.entries.size(); ++i)
            if (files::path_bytes(t.entries[i]) == path.native()) return i;
        return std::nullopt;
    }
};

// Every index the tab keeps points at the row it names, and every listed folder's list holds exactly
// its own items, in listing order for the location, with a fingerprint that matches the disk.
void expect_consistent(const Tab& t) {
    for (const auto& [folder, list] : t.children) {
        for (std::uint32_t e : list) {
            ASSERT_LT(e, t.entries.size()) << folder;
            EXPECT_EQ(fs::path(files::path_bytes(t.entries[e])).parent_path(), fs::path(folder));
        }
        if (t.listed.contains(folder)) {
            ASSERT_TRUE(t.listing_prints.contains(folder)) << folder;
            EXPECT_EQ(t.listing_prints.at(folder).value(), files::scan_fingerprint(fs::path(folder), false)) << folder;
        }
    }
    for (const VisibleRow& r : t.rows) ASSERT_LT(r.entry, t.entries.size());
    for (std::uint32_t e : t.tree_order) ASSERT_LT(e, t.entries.size());
    EXPECT_EQ(t.sort_keys.size(), t.entries.size());
    for (std::uint32_t i = 0; i < t.entries.size(); ++i) {
        const files::NameKeyView names{t.entries, t.sort_keys};
        std::string scratch;
        EXPECT_EQ(names.key(i, scratch), files::name_key(t.entries[i].name)) << t.entries[i].name;
    }
    EXPECT_EQ(t.watch_fingerprint, files::scan_fingerprint(t.location, false));
}

TEST_F(FolderChangesTest, ANewItemInAnOpenedFolderComesInAtItsPlace) {
    Tab t = Tab::open(text, dir.path);
    test::expand_loaded(t, s1);
    t.refresh(text);
    t.toggle_select(text, s1 / "a3.txt");
    t.focus = s1 / "a1.txt";
    ASSERT_EQ(tree_names(t), (std::vector<std::string>{"s1", ".deep", ".a1.txt", ".a3.txt", "s2", "top.txt"}));
    dir.write("s1/a2.txt", "new");
    const FolderChanges c = change(t, s1, {"a2.txt"});
    EXPECT_TRUE(c.applied && c.names && c.shows);
    EXPECT_EQ(c.added.size(), 1u);
    EXPECT_EQ(tree_names(t), (std::vector<std::string>{"s1", ".deep", ".a1.txt", ".a2.txt", ".a3.txt", "s2", "top.txt"}));
    EXPECT_TRUE(t.is_selected(s1 / "a3.txt"));
    EXPECT_EQ(t.focus, s1 / "a1.txt");
    EXPECT_TRUE(t.expanded.contains(path_key(s1)));
    expect_consistent(t);
    // The same report again (a second burst, a listing that saw it too) adds nothing.
    EXPECT_FALSE(change(t, s1, {"a2.txt"}).names);
    EXPECT_EQ(t.rows.size(), 7u);
    // A new folder in the location comes among the folders.
    dir.mkdir("s0");
    const FolderChanges f = change(t, dir.path, {"s0"});
    EXPECT_EQ(f.new_folders, std::vector<fs::path>{dir.path / "s0"});
    EXPECT_EQ(row_names(t).front(), "s0");
    expect_consistent(t);
}

TEST_F(FolderChangesTest, AnItemThatWentTakesEverythingBelowItAndTheFocusMovesOn) {
    Tab t = Tab::open(text, dir.path);
    test::expand_loaded(t, s1);
    test::expand_loaded(t, deep);
    t.refresh(text);
    ASSERT_EQ(tree_names(t),
              (std::vector<std::string>{"s1", ".deep", "..d.txt", ".a1.txt", ".a3.txt", "s2", "top.txt"}));
    t.toggle_select(text, deep / "d.txt");
    t.toggle_select(text, dir.path / "top.txt");
    t.focus = s1 / "a1.txt";
    t.anchor = deep / "d.txt";
    fs::remove_all(s1);
    const FolderChanges c = change(t, dir.path, {"s1"});
    EXPECT_EQ(c.gone_folders, std::vector<fs::path>{s1});
    EXPECT_EQ(tree_names(t), (std::vector<std::string>{"s2", "top.txt"}));
    EXPECT_EQ(t.entries.size(), 2u) << "its rows and those below it are gone from the tab";
    for (const fs::path& p : {s1, deep}) {
        EXPECT_FALSE(t.listed.contains(path_key(p)));
        EXPECT_FALSE(t.expanded.contains(path_key(p)));
        EXPECT_FALSE(t.children.contains(path_key(p)));
    }
    EXPECT_EQ(t.selected_paths(), std::vector<fs::path>{dir.path / "top.txt"});
    EXPECT_EQ(t.focus, dir.path / "s2") << "the row that took its place";
    EXPECT_FALSE(t.anchor);
    expect_consistent(t);
}

// A file this program is renaming on a worker (renames_under_way), whose old name the watch finds gone
// before the worker ends (a watch without change events scans the folder): the selection, the anchor and
// the focus on it go to its new name, and its new row comes selected; an item gone for good takes them
// with it.
TEST_F(FolderChangesTest, AnItemBeingRenamedKeepsWhatWasOnItUnderItsNewName) {
    Tab t = Tab::open(text, dir.path);
    const fs::path old_path = dir.path / "top.txt", new_path = dir.path / "top.md";
    t.toggle_select(text, old_path);
    t.toggle_select(text, s2);
    t.focus = old_path;
    t.anchor = old_path;
    t.renames_under_way = PathMoves(std::vector<files::RenamePair>{{old_path, new_path}}).keys;
    fs::rename(old_path, new_path);
    fs::remove_all(s2);
    change(t, dir.path, {"top.txt", "s2"});
    EXPECT_EQ(t.selected_paths(), std::vector<fs::path>{new_path});
    EXPECT_EQ(t.focus, new_path);
    EXPECT_EQ(t.anchor, new_path);
    change(t, dir.path, {"top.md"});
    EXPECT_EQ(row_names(t), (std::vector<std::string>{"s1", "top.md"}));
    const auto renamed = entry_named(t, new_path);
    ASSERT_TRUE(renamed);
    EXPECT_TRUE(t.entry_selected(*renamed)) << "the new row comes selected";
    expect_consistent(t);
}

TEST_F(FolderChangesTest, AnItemThatBecameAnotherKindIsANewRow) {
    Tab t = Tab::open(text, dir.path);
    fs::remove(dir.path / "top.txt");
    dir.mkdir("top.txt");
    const FolderChanges c = change(t, dir.path, {"top.txt"});
    EXPECT_TRUE(c.names);
    EXPECT_EQ(c.new_folders, std::vector<fs::path>{dir.path / "top.txt"});
    EXPECT_EQ(row_names(t), (std::vector<std::string>{"s1", "s2", "top.txt"}));
    EXPECT_TRUE(t.entries[*entry_named(t, dir.path / "top.txt")].is_dir);
    expect_consistent(t);
}

TEST_F(FolderChangesTest, ExpandedModeTakesNewRowsIntoItsOrder) {
    Tab t = Tab::open(text, dir.path);
    t.toggle_expanded_mode(text);
    for (const fs::path& f : {s1, s2, deep}) {
        auto rows = files::list_location(f);
        t.ingest_children_chunk(f, std::move(*rows), true);
    }
    t.rebuild_view();
    t.toggle_select(text, s2 / "b1.txt");
    dir.write("s2/b0.txt", "x");
    dir.write("s1/deep/c.txt", "x");
    change(t, s2, {"b0.txt"});
    change(t, deep, {"c.txt"});
    fs::remove(s1 / "a3.txt");
    change(t, s1, {"a3.txt"});
    // Many at once too.
    std::set<std::string> many;
    for (int i = 0; i < 12; ++i) many.insert(dir.write("s2/m" + std::to_string(i) + ".txt", "x").filename());
    change(t, s2, many);
    const std::vector<std::string> merged = row_names(t);
    const auto counts = std::pair(t.folder_count, t.file_count);
    t.rebuild_view();
    EXPECT_EQ(merged, row_names(t)) << "the same order a full sort gives";
    EXPECT_EQ(counts, std::pair(t.folder_count, t.file_count)) << "the counts a full count gives";
    EXPECT_EQ(merged.size(), 21u);
    EXPECT_TRUE(t.is_selected(s2 / "b1.txt"));
    EXPECT_TRUE(t.expanded_mode);
    expect_consistent(t);
}

// Items taken out of expanded mode's rows, one or a few (the last entries moved into their places,
// with names that are their own keys or not) or many at once (the entries after them moved up), early
// or late among the entries, or a folder with all below it: what is left is what a full sort of the
// rows left gives, with every index pointing at its row.
TEST_F(FolderChangesTest, ExpandedModeRowsThatWentLeaveWhatAFullSortGives) {
    struct Case {
        const char* what;
        const char* folder;                  // under the temporary folder
        std::vector<std::string> gone;       // names in it
    };
    const std::vector<Case> cases = {
        {"one file of the first folder listed", "p", {"f03.txt"}},
        {"the last entry", "r", {"f11.txt"}},
        {"a few files", "q", {"f00.txt", "f05.txt", "f11.txt"}},
        {"many files", "p", {"f00.txt", "f01.txt", "f02.txt", "f04.txt", "f05.txt", "f06.txt", "f07.txt", "f08.txt",
                             "f10.txt", "f11.txt"}},
        {"a folder with a folder in it", "", {"q"}},
        {"a file of the location", "", {"top.txt"}},
        {"a name that is not its own key", "p", {"Note.txt"}},
        {"a name that is not its own key and one that is", "q", {"f02.txt", "Note.txt"}},
        {"a file of a folder inside another", "q/inner", {"f09.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir tree;
        for (const char* f : {"p", "q", "q/inner", "r"}) {
            tree.mkdir(f);
            for (int i = 0; i < 12; ++i) tree.write(std::string(f) + "/f" + (i < 10 ? "0" : "") + std::to_string(i) + ".txt", "x");
            tree.write(std::string(f) + "/Note.txt", "x");
        }
        tree.write("top.txt", "x");
        Tab t = Tab::open(text, tree.path);
        t.toggle_expanded_mode(text);
        for (const char* f : {"p", "q", "q/inner", "r"}) {
            auto rows = files::list_location(tree.path / f);
            t.ingest_children_chunk(tree.path / f, std::move(*rows), true);
        }
        t.rebuild_view();
        ASSERT_EQ(t.rows.size(), 57u);
        const fs::path kept = tree.path / "r" / "f05.txt";
        t.toggle_select(text, kept);
        const fs::path folder = tree.path / c.folder;
        for (const std::string& name : c.gone) fs::remove_all(folder / name);
        const FolderChanges changes = change(t, folder, std::set<std::string>(c.gone.begin(), c.gone.end()));
        EXPECT_TRUE(changes.names);
        const std::vector<std::string> after = row_names(t);
        const auto counts = std::pair(t.folder_count, t.file_count);
        const std::vector<std::uint32_t> order = t.tree_order;
        t.rebuild_view();
        EXPECT_EQ(after, row_names(t)) << "the same rows in the same order as a full sort";
        EXPECT_EQ(order, t.tree_order);
        EXPECT_EQ(counts, std::pair(t.folder_count, t.file_count));
        EXPECT_EQ(t.entries.size(), t.rows.size());
        EXPECT_TRUE(t.is_selected(kept));
        expect_consistent(t);
    }
}

// Files taken out of expanded mode's rows where many folders hold files of the same names (rows that
// a sort finds equal stand by their index, and the entries moved into the places taken out change
// index) and names whose keys differ from them in length: under every sort, the rows, their order and
// every index into them are what a full sort gives; the selection, the focus and the file at the top
// of the view stay on the same files, the focus going to the next row that stays when its own goes.
TEST_F(FolderChangesTest, ExpandedModeRowsOfEqualNamesThatWentLeaveWhatAFullSortGives) {
    struct Case {
        const char* what;
        const char* folder;             // under the temporary folder
        std::vector<std::string> gone;  // names in it
        SortKey sort = SortKey::name;
        bool ascending = true;
        bool show_folders = true;
        bool folder_last = false;  // a folder whose only item is a folder is listed last
    };
    const std::vector<Case> cases = {
        {"a name every folder holds", "c", {"same.txt"}},
        {"a name every folder holds, sorted from the last", "c", {"same.txt"}, SortKey::name, false},
        {"a name every folder holds, by size", "b", {"same.txt"}, SortKey::size},
        {"a few names every folder holds, by size from the last", "d", {"a.txt", "same.txt", "Same Longer.TXT"},
         SortKey::size, false},
        {"names whose keys are longer or shorter than the last entry's", "a",
         {"Same Longer.TXT", "b.txt", "ZZ Last Of All.txt"}},
        {"the last entry", "e", {"ZZ Last Of All.txt"}},
        {"the last entry and others before it", "e", {"a.txt", "same.txt", "ZZ Last Of All.txt"}},
        {"with the folders hidden", "b", {"same.txt", "b.txt"}, SortKey::name, true, false},
        {"by date", "c", {"same.txt", "Same Longer.TXT"}, SortKey::modified},
        {"a folder with the folders hidden", "e", {"sub"}, SortKey::name, true, false},
        {"a file, the last entry a folder, with the folders hidden", "a", {"same.txt"}, SortKey::name, true, false,
         true},
        {"a file, the last entry a folder", "b", {"same.txt", "a.txt"}, SortKey::size, true, true, true},
    };
    const std::vector<std::string> folders = {"a", "b", "c", "d", "e"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir tree;
        int n = 0;
        for (const std::string& f : folders) {
            tree.mkdir(f);
            for (const char* name : {"a.txt", "b.txt", "same.txt", "Same Longer.TXT", "ZZ Last Of All.txt"})
                tree.write(f + "/" + name, std::string(static_cast<std::size_t>(++n % 3), 'x'));
        }
        tree.mkdir("e/sub");
        tree.write("top.txt", "x");
        std::vector<std::string> listed = folders;
        if (c.folder_last) {
            tree.mkdir("z/sub");
            listed.emplace_back("z");
        }
        Tab t = Tab::open(text, tree.path);
        t.toggle_expanded_mode(text);
        for (const std::string& f : listed) {
            auto rows = files::list_location(tree.path / f);
            t.ingest_children_chunk(tree.path / f, std::move(*rows), true);
        }
        if (c.folder_last) {
            ASSERT_TRUE(t.entries.back().is_dir);
        }
        t.sort_key = c.sort;
        t.ascending = c.ascending;
        t.show_folders = c.show_folders;
        t.rebuild_view();
        const auto paths = [&] {
            std::vector<std::string> out;
            for (const VisibleRow& r : t.rows) out.emplace_back(files::path_bytes(t.entries[r.entry]));
            return out;
        };
        // Shown 6 lines high, scrolled to the 8th row; the 12th row focused; every 3rd row's file selected.
        const float pitch = view_item_height(t.zoom_shown, t.view_mode);
        t.shown_view = {800.0f, 6 * pitch};
        t.list_scroll = 7 * pitch;
        const std::vector<std::string> before = paths();
        ASSERT_GE(before.size(), 20u);
        const fs::path folder = tree.path / c.folder;
        std::set<std::string> gone_paths;
        for (const std::string& name : c.gone) gone_paths.insert((folder / name).native());
        const auto stays = [&](const std::string& p) { return !gone_paths.contains(p); };
        // The focus on a gone row where there is one, else on the 12th.
        std::size_t focused = 11;
        for (std::size_t r = 0; r < before.size(); ++r)
            if (!stays(before[r])) focused = r;
        t.focus = fs::path(before[focused]);
        for (std::size_t r = 0; r < before.size(); r += 3)
            if (!fs::is_directory(before[r])) t.toggle_select(text, before[r]);
        std::vector<bool> selected;
        for (const std::string& p : before) selected.push_back(t.is_selected(p));
        // What should follow: the focus on its row, or on the next that stays (else the one before);
        // the top row, or the next that stays.
        std::optional<std::string> focus_after;
        for (std::size_t r = focused; r < before.size() && !focus_after; ++r)
            if (stays(before[r])) focus_after = before[r];
        for (std::size_t r = focused; r-- > 0 && !focus_after;)
            if (stays(before[r])) focus_after = before[r];
        const bool top_stays = stays(before[7]);

        for (const std::string& name : c.gone) fs::remove(folder / name);
        const FolderChanges changes = change(t, folder, std::set<std::string>(c.gone.begin(), c.gone.end()));
        EXPECT_TRUE(changes.names);
        EXPECT_EQ(t.entries.size(), t.tree_order.size());
        const std::vector<std::string> after = paths();
        const auto counts = std::pair(t.folder_count, t.file_count);
        const std::vector<std::uint32_t> order = t.tree_order;
        // The rows that stay (equal ones among them may stand in another order: they stand by index).
        std::set<std::string> left(before.begin(), before.end());
        std::erase_if(left, [&](const std::string& p) { return !stays(p); });
        EXPECT_EQ(std::set<std::string>(after.begin(), after.end()), left);
        EXPECT_EQ(after.size(), left.size());
        ASSERT_EQ(t.focus, std::optional(fs::path(*focus_after)));
        const auto top = static_cast<std::size_t>(t.list_scroll / pitch + 0.5f);
        ASSERT_LT(top, after.size());
        if (top_stays) {
            EXPECT_EQ(after[top], before[7]) << "the same file at the top of the view";
        }
        for (std::size_t r = 0; r < before.size(); ++r) {
            if (stays(before[r]))
                EXPECT_EQ(t.is_selected(before[r]), selected[r]) << before[r];
            else
                EXPECT_FALSE(t.selection.contains(path_key(before[r]))) << before[r];
        }
        t.rebuild_view();
        EXPECT_EQ(after, paths()) << "the same rows in the same order as a full sort";
        EXPECT_EQ(order, t.tree_order);
        EXPECT_EQ(counts, std::pair(t.folder_count, t.file_count));
        expect_consistent(t);
    }
}

TEST_F(FolderChangesTest, TheColumnChainFollowsItsFolders) {
    Tab t = Tab::open(text, dir.path);
    t.view_mode = ViewMode::column_view;
    for (const fs::path& f : {s1, deep}) {
        auto rows = files::list_location(f);
        t.ingest_children_chunk(f, std::move(*rows), true);
    }
    t.reset_columns();
    (void)t.open_column(0, s1, true);
    (void)t.open_column(1, deep, true);
    ASSERT_EQ(t.columns.size(), 3u);
    const auto names_in = [&](std::size_t k) {
        std::vector<std::string> out;
        for (std::uint32_t e : t.column_entries(k)) out.push_back(t.entries[e].name.str());
        return out;
    };
    EXPECT_EQ(t.followed_folders(), (std::vector<std::string>{path_key(dir.path), path_key(s1), path_key(deep)}));
    dir.write("s1/deep/a.txt", "x");
    change(t, deep, {"a.txt"});
    EXPECT_EQ(names_in(2), (std::vector<std::string>{"a.txt", "d.txt"})) << "at its place in the column";
    dir.write("s1/deep/d.txt", "rewritten, longer");
    change(t, deep, {"d.txt"});
    EXPECT_EQ(t.entries[*entry_named(t, deep / "d.txt")].size, 17u);
    // The folder of the last column goes: the chain ends at the column that showed it.
    fs::remove_all(deep);
    change(t, s1, {"deep"});
    EXPECT_EQ(t.columns.size(), 2u);
    EXPECT_FALSE(t.column_selected[1]);
    EXPECT_EQ(names_in(1), (std::vector<std::string>{"a1.txt", "a3.txt"}));
    expect_consistent(t);
}

TEST_F(FolderChangesTest, AFolderListedAgainTakesTheRowsItHoldsNow) {
    Tab t = Tab::open(text, dir.path);
    test::expand_loaded(t, s1);
    t.refresh(text);
    // Nothing changed: nothing to take.
    EXPECT_FALSE(t.apply_relisting(text, s1, *files::list_location(s1)).applied);
    fs::remove(s1 / "a1.txt");
    dir.write("s1/a2.txt", "new");
    dir.write("s1/a3.txt", "rewritten");
    const FolderChanges c = t.apply_relisting(text, s1, *files::list_location(s1));
    EXPECT_TRUE(c.names);
    EXPECT_EQ(tree_names(t), (std::vector<std::string>{"s1", ".deep", ".a2.txt", ".a3.txt", "s2", "top.txt"}));
    EXPECT_EQ(t.entries[*entry_named(t, s1 / "a3.txt")].size, 9u);
    expect_consistent(t);
    // A folder the tab does not list is no business of it.
    EXPECT_FALSE(t.apply_relisting(text, s2, *files::list_location(s2)).applied);
}

// Makes `n` empty files f-<10000000 + i>.txt in `dir`.
void make_many(const fs::path& dir, int n) {
    for (int i = 0; i < n; ++i) std::ofstream(dir / ("f-" + std::to_string(10'000'000 + 2 * i) + ".txt"));
}

// A folder of 20,000 such files, shown flat with its rows in.
Tab shown_big_folder(const ui::TextShaper& text, const fs::path& big) {
    make_many(big, 20'000);
    Tab t = Tab::open(text, big);
    t.finish_rows(text);
    return t;
}

// The names of a tab's rows under a sort by name are those of the folder sorted so.
std::vector<std::string> sorted_names(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A big folder shown flat takes the files made in it where they belong among its rows, into the room
// kept ahead of them: the rows, their entries, keys and the folder's list stay where they are (moving
// them, each time the first file comes, costs the window every row of the folder), and a burst of files
// comes in at once, each at its place.
TEST_F(FolderChangesTest, ABigFolderShownFlatTakesNewFilesIntoTheRoomKeptAhead) {
    const fs::path big = dir.mkdir("big");
    Tab t = shown_big_folder(text, big);
    ASSERT_EQ(t.rows.size(), 20'000u);
    const auto* entries = t.entries.data();
    const auto* keys = t.sort_keys.ends.data();
    const auto* list = t.children.at(path_key(big)).data();
    const auto* rows = t.rows.data();
    std::set<std::string> made;
    for (int i = 0; i < 300; ++i) {
        const std::string name = "f-" + std::to_string(10'000'000 + 2 * 67 * i + 1) + ".txt";
        std::ofstream(big / name);
        made.insert(name);
        if (i == 0) {
            const FolderChanges c = change(t, big, made);
            EXPECT_TRUE(c.applied && c.names);
        }
    }
    const FolderChanges c = change(t, big, made);
    EXPECT_EQ(c.added.size(), made.size() - 1);
    EXPECT_EQ(t.entries.data(), entries) << "the entries moved";
    EXPECT_EQ(t.sort_keys.ends.data(), keys) << "the name keys moved";
    EXPECT_EQ(t.children.at(path_key(big)).data(), list) << "the folder's list moved";
    EXPECT_EQ(t.rows.data(), rows) << "the rows were built anew";
    EXPECT_TRUE(t.view_jobs.empty()) << "the rows are sorted again on the pool";
    EXPECT_EQ(row_names(t), sorted_names(big));
    EXPECT_EQ(t.shown_counts().second, 20'300u);
    expect_consistent(t);
}

// The same in a big folder opened by its arrow: the burst's files come in under its row, at their places.
TEST_F(FolderChangesTest, ABigOpenedFolderTakesABurstOfNewFilesAtTheirPlaces) {
    const fs::path big = dir.mkdir("s1/big");
    make_many(big, 20'000);
    Tab t = Tab::open(text, dir.path);
    test::expand_loaded(t, s1);
    test::expand_loaded(t, big);
    t.refresh(text);
    const std::size_t before = t.rows.size();
    std::set<std::string> made;
    for (int i = 0; i < 300; ++i) {
        const std::string name = "f-" + std::to_string(10'000'000 + 2 * 67 * i + 1) + ".txt";
        std::ofstream(big / name);
        made.insert(name);
    }
    const FolderChanges c = change(t, big, made);
    EXPECT_EQ(c.added.size(), made.size());
    ASSERT_EQ(t.rows.size(), before + made.size());
    std::vector<std::string> under_big;
    for (const VisibleRow& r : t.rows)
        if (r.depth == 2) under_big.push_back(t.entries[r.entry].name.str());
    EXPECT_EQ(under_big, sorted_names(big));
    EXPECT_EQ(tree_names(t)[2], "..f-10000000.txt");
    EXPECT_EQ(tree_names(t).back(), "top.txt");
    expect_consistent(t);
}

// A change of thousands of rows is taken a slice at a time (each slice moves the rows after it once;
// all at once, a burst into a big folder held the window for as long as they all took), and a change
// reported after it waits behind it: the rows end as the folder is, and the focus stays on its file.
TEST_F(FolderChangesTest, ABigChangeIsTakenASliceAtATimeAndWhatComesAfterWaitsBehindIt) {
    Tab t = Tab::open(text, dir.path);
    test::expand_loaded(t, s1);
    t.refresh(text);
    t.focus = s1 / "a3.txt";
    const std::size_t made = 2 * CHANGE_SLICE_ROWS + 10;
    std::set<std::string> names{"a1.txt"};
    fs::remove(s1 / "a1.txt");
    for (std::size_t i = 0; i < made; ++i) {
        const std::string name = "n-" + std::to_string(10'000 + i) + ".txt";
        std::ofstream(s1 / name);
        names.insert(name);
    }
    files::ItemRows read = files::read_item_rows(s1, names, false, true);
    const std::size_t before = t.rows.size();
    EXPECT_FALSE(t.take_changes(text, s1, HeldChanges{std::move(read.rows), read.gone}).applied);
    ASSERT_TRUE(t.untaken_changes.contains(path_key(s1)));
    const FolderChanges first = t.take_untaken_slice(text, path_key(s1));
    EXPECT_TRUE(first.applied && first.names);
    EXPECT_EQ(first.added.size(), CHANGE_SLICE_ROWS);
    EXPECT_EQ(t.rows.size(), before - 1 + CHANGE_SLICE_ROWS) << "the name gone goes with the first slice";
    // Reported after: one of the new files removed again. It waits for the rows before it.
    fs::remove(s1 / "n-10000.txt");
    files::ItemRows later = files::read_item_rows(s1, {"n-10000.txt"}, false, true);
    EXPECT_FALSE(t.take_changes(text, s1, HeldChanges{std::move(later.rows), later.gone}).applied);
    int slices = 0;
    while (t.untaken_changes.contains(path_key(s1))) {
        const FolderChanges c = t.take_untaken_slice(text, path_key(s1));
        EXPECT_TRUE(c.applied);
        EXPECT_LE(c.added.size(), CHANGE_SLICE_ROWS);
        ASSERT_LT(++slices, 10);
    }
    EXPECT_EQ(slices, 3) << "two more slices of new rows, then the removal";
    std::vector<std::string> want{"s1", ".deep", ".a3.txt"};
    for (std::size_t i = 1; i < made; ++i) want.push_back(".n-" + std::to_string(10'000 + i) + ".txt");
    want.insert(want.end(), {"s2", "top.txt"});
    EXPECT_EQ(tree_names(t), want);
    ASSERT_TRUE(t.focus);
    EXPECT_EQ(*t.focus, s1 / "a3.txt");
    expect_consistent(t);
}

// Keeps every thread the pool lends to the jobs a person waits for busy until it goes, so that such a
// job queued meanwhile waits (the pool's interactive arena keeps one of its slots for a thread that never
// comes: its workers are one fewer than the cores, and at least one).
struct PoolHeld {
    std::shared_ptr<std::atomic<int>> started = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<bool>> go = std::make_shared<std::atomic<bool>>(false);
    const int threads = std::max(static_cast<int>(tbb::info::default_concurrency()) - 1, 1);
    PoolHeld() {
        for (int i = 0; i < threads; ++i)
            files::enqueue_interactive_job([started = started, go = go] {
                started->fetch_add(1);
                started->notify_all();
                go->wait(false);
            });
        for (int n = started->load(); n < threads; n = started->load()) started->wait(n);
    }
    ~PoolHeld() { release(); }
    void release() {
        go->store(true);
        go->notify_all();
    }
};

// A big folder listed again is compared with its rows on the pool, not on the window's thread; a change
// of the rows while it runs stops it, and it runs again with the rows as they are then.
TEST_F(FolderChangesTest, ABigFolderListedAgainIsComparedWithItsRowsOnThePool) {
    const fs::path big = dir.mkdir("big");
    Tab t = shown_big_folder(text, big);
    ASSERT_EQ(t.rows.size(), 20'000u);
    // Their sizes and times are in (a row still without them is compared by its kind only).
    for (int i = 0; t.metadata_job; ++i) {
        ASSERT_LT(i, 20'000);
        t.begin_row_metadata();  // as the frame after the rows' does
        if (!t.take_row_metadata()) std::this_thread::sleep_for(1ms);
    }
    for (const char* gone : {"f-10000000.txt", "f-10020000.txt"}) fs::remove(big / gone);
    for (const char* made : {"f-10000001.txt", "f-10020001.txt", "g.txt"}) std::ofstream(big / made);
    std::ofstream(big / "f-10030000.txt") << "rewritten";
    std::optional<ListingRequest> request = t.request_relisting(big);
    ASSERT_TRUE(request);
    files::ChildListing listing;
    listing.path = big;
    listing.entries = *files::list_location(big);
    listing.relist = true;
    listing.request = request->cancel;
    std::atomic<int> wakes = 0;
    // The pool is busy meanwhile: the comparison waits queued while the rows change.
    PoolHeld busy;
    ASSERT_TRUE(t.compare_on_pool(listing, [&] { wakes.fetch_add(1); }));
    ASSERT_EQ(t.comparisons.size(), 1u);
    const std::shared_ptr<ListingComparison> first = t.comparisons.front();
    // The rows change: one of the files gone is taken out (its removal reported on its own, as the watch
    // may). The comparison stops first.
    const FolderChanges taken = t.apply_folder_changes(text, big, {}, std::vector<std::string>{"f-10000000.txt"});
    EXPECT_TRUE(taken.names);
    busy.release();
    std::vector<std::shared_ptr<ListingComparison>> ended;
    for (int turn = 0; ended.empty(); ++turn) {
        ASSERT_LT(turn, 1000);
        for (const auto& c : t.comparisons) c->done.wait(false);
        ended = t.take_comparisons();
    }
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_FALSE(first->finished) << "the change of the rows stopped it";
    EXPECT_NE(ended[0], first) << "it ran again";
    EXPECT_GE(wakes.load(), 1);
    ASSERT_TRUE(ended[0]->differences);
    // Compared with the rows as they are now: the file taken out is no difference any more.
    std::set<std::string> gone(ended[0]->differences->gone.begin(), ended[0]->differences->gone.end());
    EXPECT_EQ(gone, (std::set<std::string>{"f-10020000.txt"}));
    std::set<std::string> rows;
    for (const files::FileEntry& f : ended[0]->differences->rows) rows.insert(f.name.str());
    EXPECT_EQ(rows, (std::set<std::string>{"f-10000001.txt", "f-10020001.txt", "f-10030000.txt", "g.txt"}));
    ASSERT_TRUE(t.awaits_relisting(big, request->cancel));
    const FolderChanges c = t.take_compared(text, big, std::move(*ended[0]->differences));
    EXPECT_TRUE(c.names);
    EXPECT_FALSE(t.untaken_changes.contains(path_key(big)));
    t.finish_rows(text);
    EXPECT_EQ(row_names(t), sorted_names(big));
    EXPECT_EQ(t.entries[*entry_named(t, big / "f-10030000.txt")].size, 9u);
    expect_consistent(t);
}

// A folder listed again is compared with its rows name by name, whatever the names: two that differ in
// case only, an item that became another kind, one gone, one new and one rewritten.
TEST_F(FolderChangesTest, AFolderListedAgainTakesEachNameAsItIsNow) {
    for (const char* n : {"s1/Read.me", "s1/read.me", "s1/kind", "s1/zz.txt"}) dir.write(n, "x");
    Tab t = Tab::open(text, dir.path);
    test::expand_loaded(t, s1);
    t.refresh(text);
    fs::remove(s1 / "Read.me");
    fs::remove(s1 / "kind");
    fs::create_directory(s1 / "kind");
    dir.write("s1/README", "new");
    dir.write("s1/zz.txt", "rewritten");
    const FolderChanges c = t.apply_relisting(text, s1, *files::list_location(s1));
    EXPECT_TRUE(c.names);
    EXPECT_EQ(tree_names(t), (std::vector<std::string>{"s1", ".deep", ".kind", ".a1.txt", ".a3.txt", ".read.me",
                                                       ".README", ".zz.txt", "s2", "top.txt"}));
    EXPECT_TRUE(t.entries[*entry_named(t, s1 / "kind")].is_dir);
    EXPECT_EQ(t.entries[*entry_named(t, s1 / "zz.txt")].size, 9u);
    expect_consistent(t);
    EXPECT_FALSE(t.apply_relisting(text, s1, *files::list_location(s1)).applied);
}

// A file written to in place inside an opened folder: the sizes of the folder and of the folders above
// it that the tab shows take the difference at once, counting nothing again.
TEST_F(FolderChangesTest, AFileWrittenInPlaceGrowsTheFoldersAboveIt) {
    Tab t = Tab::open(text, dir.path);
    test::expand_loaded(t, s1);
    test::expand_loaded(t, deep);
    t.refresh(text);
    for (const fs::path& f : {s1, deep}) t.apply_dir_stat(text, f, std::nullopt, files::FolderStats{0, 1, 100, true});
    const std::uint32_t d = *entry_named(t, deep / "d.txt");
    ASSERT_EQ(t.entries[d].size, 1u);
    dir.write("s1/deep/d.txt", std::string(31, 'x'));
    const FolderChanges c = change(t, deep, {"d.txt"});
    EXPECT_EQ(c.counts.bytes, 30);
    EXPECT_EQ(c.counts.files, 0);
    move_folder_counts(t, deep, c.counts, text);
    EXPECT_EQ(t.entries[*entry_named(t, deep)].stats->bytes, 130u);
    EXPECT_EQ(t.entries[*entry_named(t, s1)].stats->bytes, 130u);
    EXPECT_EQ(t.entries[*entry_named(t, s1)].size, 130u);
    // Shrinking never goes below nothing.
    move_folder_counts(t, deep, CountsMoved{0, 0, -1000}, text);
    EXPECT_EQ(t.entries[*entry_named(t, deep)].stats->bytes, 0u);
}

TEST_F(FolderChangesTest, TheFollowedFoldersAreThoseWhoseRowsShow) {
    Tab t = Tab::open(text, dir.path);
    EXPECT_EQ(t.followed_folders(), std::vector<std::string>{path_key(dir.path)});
    test::expand_loaded(t, s1);
    EXPECT_EQ(t.followed_folders(), (std::vector<std::string>{path_key(dir.path), path_key(s1)}));
    t.toggle_expanded(text, s1);  // closed: its cached rows no longer show
    EXPECT_EQ(t.followed_folders(), std::vector<std::string>{path_key(dir.path)});
    t.toggle_expanded_mode(text);
    auto rows = files::list_location(s2);
    t.ingest_children_chunk(s2, std::move(*rows), true);
    const std::vector<std::string> all = t.followed_folders();
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()),
              (std::set<std::string>{path_key(dir.path), path_key(s1), path_key(s2)}))
        << "every folder expanded mode listed";
    EXPECT_TRUE(Tab::open(text, files::welcome_location()).followed_folders().empty());
}

// The watch has every followed folder's fingerprint as the tab's rows make it after each change, and
// follows no folder that went.
TEST_F(FolderChangesTest, TheWatchHasTheFingerprintsOfTheRowsAfterAChange) {
    TabJobLinks links = watched_links();
    ASSERT_TRUE(monitor);
    PaneTree tree = PaneTree::make(Tab::open(text, dir.path), 800);
    Tab& t = tree.focused_tab();
    for (const fs::path& f : {s1, deep}) {
        test::expand_loaded(t, f);
    }
    t.refresh(text);
    const auto followed = [&] {
        std::map<std::string, std::uint64_t> out;
        for (const auto& target : monitor->targets) out[target.path.native()] = target.fingerprint;
        return out;
    };
    const auto on_disk = [&](std::initializer_list<fs::path> folders) {
        std::map<std::string, std::uint64_t> out;
        for (const fs::path& f : folders) out[f.native()] = files::scan_fingerprint(f, false);
        return out;
    };
    follow_shown_folders(tree, links);
    EXPECT_EQ(followed(), on_disk({dir.path, s1, deep}));
    dir.write("s1/deep/new.txt", "n");
    change(t, deep, {"new.txt"});
    follow_shown_folders(tree, links);
    EXPECT_EQ(followed(), on_disk({dir.path, s1, deep}));
    dir.write("new-here.txt", "n");
    change(t, dir.path, {"new-here.txt"});
    follow_shown_folders(tree, links);
    EXPECT_EQ(followed(), on_disk({dir.path, s1, deep}));
    fs::remove_all(deep);
    change(t, s1, {"deep"});
    follow_shown_folders(tree, links);
    EXPECT_EQ(followed(), on_disk({dir.path, s1}));
    monitor->stop();
}

// A folder opened again from the rows the tab kept for it is compared with the disk at once, and
// listed again when it changed while it was closed; one followed all along is not.
TEST_F(FolderChangesTest, AFolderOpenedAgainIsComparedAtOnce) {
    TabJobLinks links = watched_links();
    ASSERT_TRUE(monitor);
    PaneTree tree = PaneTree::make(Tab::open(text, dir.path), 800);
    Tab& t = tree.focused_tab();
    ASSERT_EQ(toggle_folder_expanded(tree, tree.focused_leaf_id, s1, text, links), ExpandOutcome::needs_listing);
    auto listed = io.children.recv_for(10s);
    ASSERT_TRUE(listed);
    t.ingest_children_chunk(listed->path, std::move(listed->entries), true);
    follow_shown_folders(tree, links);
    EXPECT_EQ(monitor->targets.size(), 2u);
    EXPECT_FALSE(watch_rx.recv_for(300ms)) << "listed just now: nothing to compare";
    toggle_folder_expanded(tree, tree.focused_leaf_id, s1, text, links);
    follow_shown_folders(tree, links);
    EXPECT_EQ(monitor->targets.size(), 1u);
    dir.write("s1/while-closed.txt", "x");
    EXPECT_EQ(toggle_folder_expanded(tree, tree.focused_leaf_id, s1, text, links), ExpandOutcome::expanded);
    follow_shown_folders(tree, links);
    auto m = watch_rx.recv_for(10s);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->path, s1);
    EXPECT_TRUE(m->relist);
    relist_changed_folder(t, s1, links);
    auto again = io.children.recv_for(10s);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->relist);
    t.apply_relisting(text, again->path, std::move(again->entries));
    EXPECT_TRUE(entry_named(t, s1 / "while-closed.txt"));
    monitor->stop();
}

}  // namespace
}  // namespace folvin::panes
