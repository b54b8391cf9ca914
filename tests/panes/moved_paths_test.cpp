// Paths moved along with renamed items: the item itself and what lies below it move, nothing else; the
// watch's renames one after another come to each item's first and last name; a tree's renames come in
// steps, the shallowest first, or as one step from each item's first place to its last.
#include <gtest/gtest.h>

#include "panes/moved_paths.h"

namespace folvin::panes {
namespace {

namespace fs = std::filesystem;

TEST(MovedPaths, TheItemAndWhatLiesBelowItMove) {
    const std::vector<files::RenamePair> pairs = {{"/d/a", "/d/b"}, {"/d/b", "/d/a"}, {"/d/x/", "/d/y"}};
    const PathMoves moves(pairs);
    const struct {
        const char* path;
        std::optional<fs::path> moved;
    } cases[] = {
        {"/d/a", fs::path("/d/b")},         {"/d/a/f.txt", fs::path("/d/b/f.txt")},
        {"/d/b//g", fs::path("/d/a/g")},    {"/d/x/1/2", fs::path("/d/y/1/2")},
        {"/d/ab", std::nullopt},            {"/d", std::nullopt},
        {"/e/a", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(moves.moved(fs::path(c.path)), c.moved) << c.path;
}

TEST(MovedPaths, RenamesOneAfterAnotherComeToFirstAndLastNames) {
    using Renamed = std::vector<std::pair<std::string, std::string>>;
    const struct {
        Renamed renamed;
        std::vector<files::RenamePair> net;
    } cases[] = {
        {{{"a", "b"}}, {{"/d/a", "/d/b"}}},
        {{{"a", "tmp"}, {"b", "a"}, {"tmp", "b"}}, {{"/d/b", "/d/a"}, {"/d/a", "/d/b"}}},
        {{{"a", "b"}, {"b", "c"}}, {{"/d/a", "/d/c"}}},
        {{{"a", "b"}, {"b", "a"}}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(net_renames("/d", c.renamed), c.net);
}

TEST(MovedPaths, ATreesRenamesComeInStepsTheShallowestFirst) {
    const std::vector<files::RenamePair> done = {{"/d/b/x", "/d/b/y"}, {"/d/a", "/d/b"}, {"/d/c", "/d/e"}};
    const auto steps = rename_steps(done);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0], (std::vector<files::RenamePair>{{"/d/a", "/d/b"}, {"/d/c", "/d/e"}}));
    EXPECT_EQ(steps[1], (std::vector<files::RenamePair>{{"/d/b/x", "/d/b/y"}}));
}

// The steps as one: each item from where it was before the whole rename to where it is at the end, so
// that a path in a folder renamed inside a renamed folder goes straight to its place now.
TEST(MovedPaths, ATreesRenamesComeAsOneStepFromFirstToLastPlaces) {
    const std::vector<files::RenamePair> done = {{"/d/Rs1/Qd1", "/d/Rs1/Rd1"}, {"/d/Qs1", "/d/Rs1"},
                                                 {"/d/Rs1/Rd1/Qe", "/d/Rs1/Rd1/Re"}, {"/d/x", "/d/y"}};
    const auto whole = whole_renames(done);
    EXPECT_EQ(whole, (std::vector<files::RenamePair>{{"/d/Qs1", "/d/Rs1"}, {"/d/x", "/d/y"}, {"/d/Qs1/Qd1", "/d/Rs1/Rd1"},
                                                     {"/d/Qs1/Qd1/Qe", "/d/Rs1/Rd1/Re"}}));
    const PathMoves moves(whole);
    const struct {
        const char* path;
        std::optional<fs::path> moved;
    } cases[] = {
        {"/d/Qs1", fs::path("/d/Rs1")},
        {"/d/Qs1/a.txt", fs::path("/d/Rs1/a.txt")},
        {"/d/Qs1/Qd1", fs::path("/d/Rs1/Rd1")},
        {"/d/Qs1/Qd1/b.txt", fs::path("/d/Rs1/Rd1/b.txt")},
        {"/d/Qs1/Qd1/Qe/c/d.txt", fs::path("/d/Rs1/Rd1/Re/c/d.txt")},
        {"/d/x/e", fs::path("/d/y/e")},
        {"/d/Rs1/Qd1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(moves.moved(fs::path(c.path)), c.moved) << c.path;
}

}  // namespace
}  // namespace folvin::panes
