// Renames of a list whose new names may be each other's old names: exact names, chains from their free
// end, cycles through temporary names that come out whole or not at all, tags that follow without
// mixing, and New Folder's first free name with its undo.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "files/file_ops.h"
#include "files/new_folder.h"
#include "files/op_feedback.h"
#include "files/op_wait.h"
#include "files/scratch_mount.h"
#include "files/tags.h"
#include "files/undo.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

namespace fs = std::filesystem;

class RenamePaths : public ::testing::Test {
protected:
    void SetUp() override {
        files::take_undo_records();
        files::take_op_feedback();
        files::TAG_STORE.write(files::TagStore::make_default());
    }
};

bool no_temporaries(const fs::path& dir) {
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().filename().native().starts_with("~folvin")) return false;
    return true;
}

TEST_F(RenamePaths, ThreeWayCycleAndChainComeOutWhole) {
    TempDir d;
    d.write("a", "A");
    d.write("b", "B");
    d.write("c", "C");
    d.write("x", "X");
    // a→b→c→a is a cycle; x→y is free; y is also the old name of nothing.
    auto out = files::rename_paths({{d.path / "a", d.path / "b"},
                                    {d.path / "b", d.path / "c"},
                                    {d.path / "c", d.path / "a"},
                                    {d.path / "x", d.path / "y"}});
    EXPECT_EQ(out.failed, 0u);
    EXPECT_EQ(out.done.size(), 4u);
    EXPECT_EQ(read_file(d.path / "b"), "A");
    EXPECT_EQ(read_file(d.path / "c"), "B");
    EXPECT_EQ(read_file(d.path / "a"), "C");
    EXPECT_EQ(read_file(d.path / "y"), "X");
    EXPECT_TRUE(no_temporaries(d.path));

    // A chain: p→q while q→r (r free) must move q first, whatever the list order.
    d.write("p", "P");
    d.write("q", "Q");
    out = files::rename_paths({{d.path / "p", d.path / "q"}, {d.path / "q", d.path / "r"}});
    EXPECT_EQ(out.failed, 0u);
    EXPECT_EQ(read_file(d.path / "q"), "P");
    EXPECT_EQ(read_file(d.path / "r"), "Q");
}

TEST_F(RenamePaths, NamesCompareExactlySoADistinctFileDifferingInCaseIsNeverTaken) {
    TempDir d;
    d.write("a.txt", "lower");
    d.write("A.txt", "upper");
    // A.txt is another file, not the old name of anything in the list: refused, both stay.
    auto out = files::rename_paths({{d.path / "a.txt", d.path / "A.txt"}});
    EXPECT_EQ(out.failed, 1u);
    EXPECT_TRUE(out.done.empty());
    EXPECT_EQ(read_file(d.path / "a.txt"), "lower");
    EXPECT_EQ(read_file(d.path / "A.txt"), "upper");
}

TEST_F(RenamePaths, TwoItemsForOneNameRenameOnlyTheFirst) {
    TempDir d;
    d.write("a", "A");
    d.write("b", "B");
    auto out = files::rename_paths({{d.path / "a", d.path / "n"}, {d.path / "b", d.path / "n"}});
    EXPECT_EQ(out.done.size(), 1u);
    EXPECT_EQ(out.failed, 1u);
    EXPECT_EQ(read_file(d.path / "n"), "A");
    EXPECT_EQ(read_file(d.path / "b"), "B");
}

TEST_F(RenamePaths, SwappedItemsKeepTheirOwnTags) {
    TempDir d;
    d.write("a", "A");
    d.write("b", "B");
    files::with_tag_store_write([&](files::TagStore& s) {
        s.add_tag_to_path(d.path / "a", 1);
        s.add_tag_to_path(d.path / "b", 2);
        return 0;
    });
    auto out = files::rename_paths({{d.path / "a", d.path / "b"}, {d.path / "b", d.path / "a"}});
    ASSERT_EQ(out.done.size(), 2u);
    files::with_tag_store_read([&](const files::TagStore& s) {
        EXPECT_TRUE(s.has_tag(d.path / "b", 1));
        EXPECT_FALSE(s.has_tag(d.path / "b", 2));
        EXPECT_TRUE(s.has_tag(d.path / "a", 2));
        EXPECT_FALSE(s.has_tag(d.path / "a", 1));
        return 0;
    });
}

// A cycle whose last step cannot be made (its item would have to cross to another file system) is
// put back: every item under its old name, nothing left under a temporary name.
TEST_F(RenamePaths, CycleThatCannotFinishIsPutBackWhole) {
    ScratchMount m = mount_scratch_tmpfs("mnt-cycle");
    if (!m.ok) GTEST_SKIP() << m.why;
    TempDir d;
    d.write("a", "A");
    std::ofstream(m.top / "b") << "B";
    auto out = files::rename_paths({{d.path / "a", m.top / "b"}, {m.top / "b", d.path / "a"}});
    EXPECT_EQ(out.failed, 2u);
    EXPECT_TRUE(out.done.empty());
    EXPECT_EQ(read_file(d.path / "a"), "A");
    EXPECT_EQ(read_file(m.top / "b"), "B");
    EXPECT_TRUE(no_temporaries(d.path));
    EXPECT_TRUE(no_temporaries(m.top));
    unmount(m.top);
}

// Every file below a folder: relative path -> content ("name/" for a folder).
std::map<std::string, std::string> tree_of(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = it->path().lexically_relative(dir).string();
        if (it->is_directory()) out[rel + "/"] = "";
        else out[rel] = read_file(it->path());
    }
    return out;
}

// Folders renamed together with items inside them (the paths as the tree stands, in any order): the
// deepest go first, so every item gets its new name; the pairs done name the places the items have at
// the end, so that the reversed pairs, as undo gives them, bring back every name; tags follow both ways.
TEST_F(RenamePaths, ItemsInsideRenamedFoldersAreRenamedTooAndTheReversedPairsUndoThem) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> pairs;  // relative old, new
        std::map<std::string, std::string> after;
        std::vector<std::pair<std::string, std::string>> done;  // relative, in the pairs' order
        std::string tagged_before, tagged_after;              // a file carrying tag 1
    };
    const std::vector<Case> cases = {
        {"a folder and a file in it",
         {{"s1", "sX"}, {"s1/a1.txt", "s1/aX.txt"}},
         {{"sX/", ""}, {"sX/aX.txt", "a1"}, {"sX/a2.txt", "a2"}, {"s2/", ""}, {"s2/b1.txt", "b1"}, {"top.txt", "top"}},
         {{"s1", "sX"}, {"sX/a1.txt", "sX/aX.txt"}},
         "s1/a1.txt",
         "sX/aX.txt"},
        {"two folders swapped, with a file renamed in each",
         {{"s1", "s2"}, {"s2", "s1"}, {"s1/a1.txt", "s1/a1.md"}, {"s2/b1.txt", "s2/b1.md"}, {"top.txt", "top.md"}},
         {{"s2/", ""}, {"s2/a1.md", "a1"}, {"s2/a2.txt", "a2"}, {"s1/", ""}, {"s1/b1.md", "b1"}, {"top.md", "top"}},
         {{"s1", "s2"}, {"s2", "s1"}, {"s2/a1.txt", "s2/a1.md"}, {"s1/b1.txt", "s1/b1.md"}, {"top.txt", "top.md"}},
         "s2/b1.txt",
         "s1/b1.md"},
        {"three levels, the deepest first in the list",
         {{"s1/deep/d.txt", "s1/deep/D.txt"}, {"s1/deep", "s1/DEEP"}, {"s1", "S1"}},
         {{"S1/", ""}, {"S1/DEEP/", ""}, {"S1/DEEP/D.txt", "d"}, {"S1/a1.txt", "a1"}, {"S1/a2.txt", "a2"}, {"s2/", ""},
          {"s2/b1.txt", "b1"}, {"top.txt", "top"}},
         {{"S1/DEEP/d.txt", "S1/DEEP/D.txt"}, {"S1/deep", "S1/DEEP"}, {"s1", "S1"}},
         "s1/deep/d.txt",
         "S1/DEEP/D.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        files::TAG_STORE.write(files::TagStore::make_default());
        TempDir d;
        d.write("s1/a1.txt", "a1");
        d.write("s1/a2.txt", "a2");
        d.write("s2/b1.txt", "b1");
        d.write("top.txt", "top");
        if (std::string(c.name).starts_with("three")) d.write("s1/deep/d.txt", "d");
        const auto before = tree_of(d.path);
        files::with_tag_store_write([&](files::TagStore& s) { return s.add_tag_to_path(d.path / c.tagged_before, 1); });
        std::vector<files::RenamePair> pairs;
        for (const auto& [from, to] : c.pairs) pairs.push_back({d.path / from, d.path / to});

        const files::RenameOutcome out = files::rename_paths(pairs);
        EXPECT_EQ(out.failed, 0u);
        EXPECT_EQ(tree_of(d.path), c.after);
        std::vector<files::RenamePair> want;
        for (const auto& [from, to] : c.done) want.push_back({d.path / from, d.path / to});
        EXPECT_EQ(out.done, want);
        files::with_tag_store_read([&](const files::TagStore& s) {
            EXPECT_TRUE(s.has_tag(d.path / c.tagged_after, 1)) << "the tag follows its file";
            EXPECT_EQ(s.paths.size(), 1u);
            return 0;
        });

        std::vector<files::RenamePair> back;
        for (const auto& p : out.done) back.push_back({p.new_path, p.old_path});
        const files::RenameOutcome undone = files::rename_paths(back, files::JournaledOp::undo);
        EXPECT_EQ(undone.failed, 0u);
        EXPECT_EQ(tree_of(d.path), before) << "every name back";
        files::with_tag_store_read([&](const files::TagStore& s) {
            EXPECT_TRUE(s.has_tag(d.path / c.tagged_before, 1)) << "and the tag with it";
            return 0;
        });
        EXPECT_TRUE(no_temporaries(d.path));
    }
}

TEST_F(RenamePaths, NewFolderTakesTheFirstFreeNameAndUndoRemovesItOnlyWhileEmpty) {
    TempDir d;
    d.mkdir("untitled folder");
    d.mkdir("untitled folder 2");
    auto made = files::create_new_folder(d.path, "untitled folder");
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, d.path / "untitled folder 3");
    EXPECT_TRUE(fs::is_directory(*made));
    // A file where the first name would be does not stop the series either.
    TempDir e;
    e.write("untitled folder", "a file");
    auto second = files::create_new_folder(e.path, "untitled folder");
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, e.path / "untitled folder 2");

    // The newest record (e's folder) is undone while empty; d's folder, once it holds a file, stays.
    WakeCounter w;
    ASSERT_TRUE(files::undo_last_file_op(w.fn()));
    ASSERT_TRUE(w.wait_for(1));
    EXPECT_FALSE(fs::exists(*second));
    std::ofstream(*made / "kept.txt") << "k";
    ASSERT_TRUE(files::undo_last_file_op(w.fn()));
    ASSERT_TRUE(w.wait_for(2));
    EXPECT_EQ(read_file(*made / "kept.txt"), "k");
    auto fb = files::take_op_feedback();
    ASSERT_EQ(fb.size(), 2u);
    EXPECT_EQ(fb[0], (files::OpFeedback{1, 0, files::OpFeedbackKind::undone}));
    EXPECT_EQ(fb[1].why.reason, std::make_error_code(std::errc::directory_not_empty)) << "the folder holds a file";
    fb[1].why = {};
    EXPECT_EQ(fb[1], (files::OpFeedback{0, 1, files::OpFeedbackKind::undone}));
}

TEST_F(RenamePaths, NewFolderRefusesAnEmptyOrRelativeFolder) {
    EXPECT_FALSE(files::create_new_folder("", "untitled folder"));
    EXPECT_FALSE(files::create_new_folder("relative/dir", "untitled folder"));
    EXPECT_TRUE(files::take_undo_records().empty());
}

}  // namespace
}  // namespace folvin::test
