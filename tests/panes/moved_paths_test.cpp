// Paths moved along with renamed items: the item itself and what lies below it move, nothing else; the
// watch's renames one after another come to each item's first and last name; a tree's renames come in
// steps, the shallowest first, or as one step from each item's first place to its last.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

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

// An exchange of two names in one call (renameat2 with RENAME_EXCHANGE) comes as two renames, each onto
// a name that holds an item: both items moved. The same renames onto a name that held nothing are an
// item renamed and renamed back; without knowing the names held, only a name a rename of the report
// filled is known to hold an item.
TEST(MovedPaths, AnExchangeOfTwoNamesMovesBothItems) {
    using Renamed = std::vector<std::pair<std::string, std::string>>;
    using Pairs = std::vector<files::RenamePair>;
    const auto sorted = [](Pairs p) {
        std::sort(p.begin(), p.end(), [](const auto& x, const auto& y) { return x.old_path < y.old_path; });
        return p;
    };
    const struct {
        const char* what;
        Renamed renamed;
        std::vector<std::string> held;
        Pairs net;
    } cases[] = {
        {"an exchange", {{"alpha.txt", "zeta.txt"}, {"zeta.txt", "alpha.txt"}}, {"alpha.txt", "zeta.txt", "b"},
         {{"/d/alpha.txt", "/d/zeta.txt"}, {"/d/zeta.txt", "/d/alpha.txt"}}},
        {"renamed and renamed back", {{"a", "b"}, {"b", "a"}}, {"a", "z"}, {}},
        {"an exchange, the names held unknown", {{"a", "z"}, {"z", "a"}}, {}, {}},
        {"renamed, then exchanged with another", {{"a", "t"}, {"t", "z"}, {"z", "t"}}, {"a", "z"},
         {{"/d/a", "/d/z"}, {"/d/z", "/d/t"}}},
        {"exchanged twice", {{"a", "z"}, {"z", "a"}, {"a", "z"}, {"z", "a"}}, {"a", "z"}, {}},
        {"exchanged three times", {{"a", "z"}, {"z", "a"}, {"z", "a"}, {"a", "z"}, {"a", "z"}, {"z", "a"}}, {"a", "z"},
         {{"/d/a", "/d/z"}, {"/d/z", "/d/a"}}},
        {"a rename over another name", {{"a", "z"}}, {"a", "z"}, {{"/d/a", "/d/z"}}},
    };
    for (const auto& c : cases) {
        const auto held = [&](std::string_view name) { return std::find(c.held.begin(), c.held.end(), name) != c.held.end(); };
        EXPECT_EQ(sorted(net_renames("/d", c.renamed, held)), sorted(c.net)) << c.what;
    }
    // The watch's reports take the names the folder held.
    WatchedRenames w;
    EXPECT_EQ(sorted(w.take("/d", 3, cases[0].renamed, [](std::string_view) { return true; })), sorted(cases[0].net));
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

// The watch's reports told apart by what they are: the same report sent for two tabs is followed once;
// the same swap reported by a later turn is another swap; this program's own renames are left out of
// the report that brings them, and only of it.
TEST(WatchedRenames, EachReportIsFollowedOnceAndThisProgramsOwnRenamesNever) {
    using Renamed = std::vector<std::pair<std::string, std::string>>;
    using Pairs = std::vector<files::RenamePair>;
    const Renamed swap = {{"a", "tmp"}, {"b", "a"}, {"tmp", "b"}};
    const Pairs swapped = {{"/d/b", "/d/a"}, {"/d/a", "/d/b"}};
    const Pairs mine = {{"/d/a", "/d/b"}, {"/d/b", "/d/a"}};
    const struct {
        const char* what;
        Pairs own;            // noted before the reports, with the reads below
        std::uint64_t reads;  // begun when they were noted
        std::vector<std::tuple<const char*, std::uint64_t, Renamed, Pairs>> reports;  // folder, turn, renamed → followed
    } cases[] = {
        {"one report for two tabs", {}, 0, {{"/d", 3, swap, swapped}, {"/d", 3, swap, {}}}},
        {"the same swap twice", {}, 0, {{"/d", 3, swap, swapped}, {"/d", 5, swap, swapped}, {"/d", 5, swap, {}}}},
        {"two folders of one turn", {}, 0, {{"/d", 3, {{"a", "b"}}, {{"/d/a", "/d/b"}}}, {"/e", 3, {{"a", "b"}}, {{"/e/a", "/e/b"}}}}},
        {"this program's swap, then another program's", mine, 4,
         {{"/d", 4, swap, {}}, {"/d", 4, swap, {}}, {"/d", 6, swap, swapped}}},
        {"this program's swap reported by the turn before the noting", mine, 4, {{"/d", 2, swap, {}}, {"/d", 6, swap, swapped}}},
        {"this program's swap never reported", mine, 4, {{"/d", 5, {{"x", "y"}}, {{"/d/x", "/d/y"}}}, {"/d", 7, swap, swapped}}},
        {"this program's rename among another's", {{"/d/a", "/d/b"}}, 4,
         {{"/d", 4, {{"a", "b"}, {"c", "e"}}, {{"/d/c", "/d/e"}}}}},
        {"another folder's same names", {{"/d/a", "/d/b"}}, 4, {{"/e", 4, {{"a", "b"}}, {{"/e/a", "/e/b"}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WatchedRenames w;
        w.note_own(c.own, c.reads);
        for (const auto& [folder, turn, renamed, followed] : c.reports) {
            Pairs got = w.take(folder, turn, renamed);
            Pairs want = followed;
            std::sort(got.begin(), got.end(), [](const auto& x, const auto& y) { return x.old_path < y.old_path; });
            std::sort(want.begin(), want.end(), [](const auto& x, const auto& y) { return x.old_path < y.old_path; });
            EXPECT_EQ(got, want) << folder << " turn " << turn;
        }
    }
}

}  // namespace
}  // namespace folvin::panes
