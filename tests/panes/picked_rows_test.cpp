// What a tab's picks (the selection, the focus) are: the items their rows showed. When the rows come to
// show another item at a picked path (two names exchanged, reported by the watch as renames or seen only
// as the rows read again, or the folder listed again), the pick goes with its item; when the item is
// nowhere among the rows, the pick stays and remembers the item, so that an operation on it finds that
// it changed; and a file operation takes the picks as items.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <unistd.h>

#include <fstream>

#include "files/folder_watch.h"
#include "model_support.h"
#include "panes/moved_paths.h"
#include "panes/pane_tree.h"

namespace folvin::panes {
namespace {

namespace fs = std::filesystem;

struct PickedRows : test::ModelFixtureBase, ::testing::Test {
    test::TempDir dir;
    fs::path alpha, zeta, beta;
    void SetUp() override {
        alpha = dir.write("alpha.txt", "the picked file");
        zeta = dir.write("zeta.txt", "the other");
        beta = dir.write("beta.txt", "b");
    }
    // The change the watch reports for these names: their rows read now, the names gone.
    FolderChanges change(Tab& t, const std::set<std::string>& names) {
        files::ItemRows read = files::read_item_rows(dir.path, names, false, true);
        return t.take_changes(text, dir.path, HeldChanges{std::move(read.rows), read.gone});
    }
    void exchange() {
        ASSERT_EQ(::renameat2(AT_FDCWD, alpha.c_str(), AT_FDCWD, zeta.c_str(), RENAME_EXCHANGE), 0);
    }
    // Alpha.txt focused and selected.
    Tab picked() {
        Tab t = Tab::open(text, dir.path);
        t.focus = alpha;
        t.toggle_select(text, alpha);
        return t;
    }
};

// How the window learns of the exchange: the watch's two renames followed, then the rows read again; the
// rows read again alone (the renames were not seen); the folder listed again; the tab listed again.
TEST_F(PickedRows, APickGoesWithItsItemWhenTwoNamesAreExchanged) {
    const struct {
        const char* how;
        std::function<void(PickedRows&, Tab&)> told;
    } cases[] = {
        {"renames, then rows",
         [](PickedRows& f, Tab& t) {
             const std::vector<std::pair<std::string, std::string>> renamed = {{"alpha.txt", "zeta.txt"},
                                                                              {"zeta.txt", "alpha.txt"}};
             const std::string key = path_key(f.dir.path);
             const auto held = [&](std::string_view name) { return t.child_of(key, name).has_value(); };
             t.follow_moves(f.text, PathMoves(net_renames(f.dir.path, renamed, held)));
             f.change(t, {"alpha.txt", "zeta.txt"});
         }},
        {"rows alone", [](PickedRows& f, Tab& t) { f.change(t, {"alpha.txt", "zeta.txt"}); }},
        {"rows, one name at a time",
         [](PickedRows& f, Tab& t) {
             f.change(t, {"zeta.txt"});
             f.change(t, {"alpha.txt"});
         }},
        {"the folder listed again",
         [](PickedRows& f, Tab& t) { t.apply_relisting(f.text, f.dir.path, *files::list_location(f.dir.path)); }},
        {"the tab listed again", [](PickedRows& f, Tab& t) { t.reload(f.text); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        Tab t = picked();
        const files::ItemId item = t.picked_item(alpha).item;
        ASSERT_TRUE(item.known());
        exchange();
        c.told(*this, t);
        EXPECT_EQ(t.focus, zeta);
        EXPECT_TRUE(t.is_selected(zeta));
        EXPECT_FALSE(t.is_selected(alpha));
        EXPECT_EQ(t.selection.size(), 1u);
        EXPECT_EQ(t.picked_item(zeta).item, item);
        // What Delete takes: the picked file, under its new name.
        PaneTree tree = PaneTree::make(std::move(t), 900);
        const std::vector<files::PickedItem> ops = tree.picked_for_op();
        ASSERT_EQ(ops.size(), 1u);
        EXPECT_EQ(ops[0].path, zeta);
        EXPECT_EQ(files::find_picked(ops[0]), zeta);
        // Back as they were for the next case.
        exchange();
    }
}

// Two opened folders whose names another program exchanges, reported as the two renames: each stays
// opened under the name it has now, with its own items, and a selected item inside goes along.
TEST_F(PickedRows, OpenedFoldersExchangedStayOpenedWithTheirOwnItems) {
    const fs::path fa = dir.mkdir("fa"), fz = dir.mkdir("fz");
    dir.write("fa/a-inner.txt", "a");
    dir.write("fz/z-inner.txt", "z");
    Tab t = Tab::open(text, dir.path);
    test::expand_loaded(t, fa);
    test::expand_loaded(t, fz);
    t.refresh(text);
    t.toggle_select(text, fa / "a-inner.txt");
    ASSERT_EQ(::renameat2(AT_FDCWD, fa.c_str(), AT_FDCWD, fz.c_str(), RENAME_EXCHANGE), 0);
    const std::vector<std::pair<std::string, std::string>> renamed = {{"fa", "fz"}, {"fz", "fa"}};
    const std::string key = path_key(dir.path);
    const auto held = [&](std::string_view name) { return t.child_of(key, name).has_value(); };
    EXPECT_TRUE(t.follow_moves(text, PathMoves(net_renames(dir.path, renamed, held))).empty()) << "listed at once";
    change(t, {"fa", "fz"});
    t.finish_rows(text);
    EXPECT_TRUE(t.expanded.contains(path_key(fa)));
    EXPECT_TRUE(t.expanded.contains(path_key(fz)));
    EXPECT_EQ(test::tree_names(t), (std::vector<std::string>{"fa", ".z-inner.txt", "fz", ".a-inner.txt", "alpha.txt",
                                                             "beta.txt", "zeta.txt"}));
    EXPECT_EQ(t.selected_paths(), std::vector<fs::path>{fz / "a-inner.txt"});
}

// Another file saved under the picked name, the picked one gone: the pick stays on the name and
// remembers the item, so that an operation finds it changed; told so, the person's next operation takes
// the file there now.
TEST_F(PickedRows, APickOfAnItemReplacedUnderItsNameRemembersTheItem) {
    Tab t = picked();
    const files::ItemId item = t.picked_item(alpha).item;
    {
        std::ofstream(dir.path / ".alpha.new") << "saved anew";
        fs::rename(dir.path / ".alpha.new", alpha);
    }
    change(t, {"alpha.txt"});
    EXPECT_EQ(t.focus, alpha);
    EXPECT_TRUE(t.is_selected(alpha));
    const files::PickedItem p = t.picked_item(alpha);
    EXPECT_EQ(p.item, item) << "the item picked, not the one the row shows now";
    const auto found = files::find_picked(p);
    ASSERT_FALSE(found.has_value());
    t.repick(std::vector<files::ChangedItem>{found.error()});
    EXPECT_EQ(files::find_picked(t.picked_item(alpha)), alpha);
    EXPECT_TRUE(t.picked_as.empty()) << "the row shows the item now picked";
}

// A file operation takes the picks as items, each with the identity its row showed.
TEST_F(PickedRows, AFileOperationTakesThePicksAsItems) {
    Tab t = Tab::open(text, dir.path);
    t.toggle_select(text, alpha);
    t.toggle_select(text, beta);
    PaneTree tree = PaneTree::make(std::move(t), 900);
    std::vector<files::PickedItem> ops = tree.picked_for_op();
    ASSERT_EQ(ops.size(), 2u);
    std::sort(ops.begin(), ops.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    EXPECT_EQ(ops[0].path, alpha);
    EXPECT_EQ(ops[1].path, beta);
    for (const files::PickedItem& p : ops) EXPECT_TRUE(p.item.known()) << p.path;
    EXPECT_EQ(tree.selected_paths_for_op().size(), 2u);
}

}  // namespace
}  // namespace folvin::panes
