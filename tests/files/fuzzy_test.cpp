// The fuzzy matcher: query syntax, smart case and accents, scoring and ranking.
#include <gtest/gtest.h>

#include "files/fuzzy.h"

namespace folvin::test {
namespace {

using files::fuzzy_rank;
using files::FuzzyMatcher;

std::vector<std::size_t> ranked(const std::vector<std::string>& candidates, std::string_view query) {
    std::vector<std::size_t> out;
    for (auto& [i, s] : fuzzy_rank(std::span<const std::string>(candidates), query)) out.push_back(i);
    return out;
}

TEST(Fuzzy, MatchTable) {
    struct Case {
        std::string query, candidate;
        bool matches;
    };
    const Case cases[] = {
        {"abc", "a_b_c", true},
        {"abc", "acb", false},
        {"foo", "FOO.txt", true},       // lower-case atom: any case
        {"Foo", "foo.txt", false},      // upper-case letter: case-sensitive
        {"Foo", "Foo.txt", true},
        {"cafe", "Café.txt", true},     // no accents in the atom: accents fold to base letters
        {"café", "cafe.txt", false},    // accented atom matches exactly
        {"café", "CAFÉ", true},
        {"pho", "Phở.txt", true},       // Vietnamese letters fold too
        {"nu", "NǙ", true},             // and pinyin tone marks
        {"ế", "e", false},
        {"ế", "Ế", true},
        {"!tmp", "notes.txt", true},
        {"!tmp", "my.tmp", false},
        {"!tmp", "t-m-p", true},        // negation is a substring test
        {"^rep", "report.pdf", true},
        {"^rep", "prepare", false},
        {"pdf$", "report.pdf", true},
        {"pdf$", "pdf.txt", false},
        {"^abc$", "abc", true},
        {"^abc$", "abcd", false},
        {"'ac", "abc", false},           // plain substring
        {"ac", "abc", true},
        {"a\\ b", "a b", true},          // escaped space stays in the atom
        {"a\\ b", "ab", false},
        {"a b", "b...a", true},          // two atoms, any order
        {"\\!x", "!x", true},            // escaped "!" is an ordinary character
        {"\\!x", "x", false},
        {"\\^a", "b^a", true},
        {"a\\$", "a$b", true},
        {"rep !draft", "report.pdf", true},
        {"rep !draft", "report-draft.pdf", false},
        {"文件", "我的文件夹", true},
        {"x", "", false},
    };
    for (const auto& c : cases) {
        FuzzyMatcher m(c.query);
        EXPECT_EQ(m.score(c.candidate).has_value(), c.matches) << c.query << " / " << c.candidate;
    }
}

TEST(Fuzzy, QueryParsing) {
    struct Case {
        std::string query;
        std::size_t atoms;
    };
    const Case cases[] = {{"", 0}, {"   ", 0}, {"!", 0}, {"^", 0}, {"$", 0}, {"^$", 0}, {"a b  c", 3}, {"a\\ b", 1}, {"'x !y ^z w$", 4}};
    for (const auto& c : cases) EXPECT_EQ(files::parse_fuzzy_query(c.query).size(), c.atoms) << c.query;
    auto atoms = files::parse_fuzzy_query("!^Ab$");
    ASSERT_EQ(atoms.size(), 1u);
    EXPECT_TRUE(atoms[0].negative);
    EXPECT_EQ(atoms[0].kind, files::FuzzyAtom::Kind::exact);
    EXPECT_TRUE(atoms[0].case_sensitive);
    EXPECT_EQ(atoms[0].needle, U"Ab");
}

TEST(Fuzzy, RankingTable) {
    struct Case {
        std::vector<std::string> candidates;
        std::string query;
        std::vector<std::size_t> expected;
    };
    const std::vector<Case> cases = {
        // Consecutive beats word starts, which beat scattered letters.
        {{"xaxbxc", "abc", "a_b_c"}, "abc", {1, 2, 0}},
        // A match at the start beats one inside a word.
        {{"mydoc", "doc.txt"}, "doc", {1, 0}},
        // After a delimiter beats inside a word.
        {{"ab", "a/b"}, "b", {1, 0}},
        // A camel-case hump beats a plain letter.
        {{"fxxb", "FooBar"}, "fb", {1, 0}},
        // Also after a lower-case letter outside ASCII.
        {{"éxb", "éB"}, "b", {1, 0}},
        {{"ñxb", "aoñB"}, "b", {1, 0}},
        // Candidates that do not match are absent.
        {{"alpha", "beta", "gamma"}, "al", {0}},
        // Equal candidates keep input order.
        {{"same", "same", "same"}, "sam", {0, 1, 2}},
        // Only spaces: every candidate, input order.
        {{"z", "y", "x"}, "   ", {0, 1, 2}},
        // Shorter gaps win.
        {{"a------b", "a--b"}, "ab", {1, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(ranked(c.candidates, c.query), c.expected) << c.query;
}

TEST(Fuzzy, ScoresAreConsistent) {
    // A contiguous fuzzy match scores like the same plain substring.
    FuzzyMatcher fuzzy("abc"), plain("'abc");
    EXPECT_EQ(fuzzy.score("abc"), plain.score("abc"));
    EXPECT_EQ(fuzzy.score("x abc"), plain.score("x abc"));
    // Negative atoms add nothing.
    FuzzyMatcher with_not("abc !zzz");
    EXPECT_EQ(with_not.score("abc"), fuzzy.score("abc"));
    // Empty queries match with 0.
    FuzzyMatcher empty("");
    EXPECT_EQ(empty.score("anything"), 0u);
    // Two atoms add up.
    FuzzyMatcher a("ab"), b("cd"), both("ab cd");
    EXPECT_EQ(*both.score("ab cd"), *a.score("ab cd") + *b.score("ab cd"));
    // Scores follow the constants: first letter at the start (bonus doubled), then a run.
    EXPECT_EQ(*fuzzy.score("abc"), 3 * files::SCORE_MATCH + 2 * files::BONUS_BOUNDARY_WHITE + 2 * files::BONUS_BOUNDARY_WHITE);
}

TEST(Fuzzy, PositionsTable) {
    struct Case {
        std::string query, candidate;
        std::vector<std::uint32_t> expected;
    };
    const Case cases[] = {
        {"abc", "a_b_c", {0, 2, 4}},
        {"ab", "xab", {1, 2}},
        {"fb", "FooBar", {0, 3}},
        {"'oba", "FooBar", {2, 3, 4}},
        {"bar$", "bar/bar", {4, 5, 6}},
        {"ab cd", "cd ab", {0, 1, 3, 4}},
        {"é", "aé", {1}},  // positions count code points, not bytes
        {"ac", "abc abc", {0, 2}},
    };
    for (const auto& c : cases) {
        FuzzyMatcher m(c.query);
        std::vector<std::uint32_t> pos;
        ASSERT_TRUE(m.score_with_positions(c.candidate, pos).has_value()) << c.query;
        EXPECT_EQ(pos, c.expected) << c.query << " / " << c.candidate;
        EXPECT_EQ(m.score(c.candidate), m.score_with_positions(c.candidate, pos)) << c.query;
    }
}

TEST(Fuzzy, ReusedMatcherGivesTheSameAnswers) {
    FuzzyMatcher m("rpt");
    const std::vector<std::string> names = {"report.txt", "x", "a much longer candidate named report", "rpt", "ñrpt"};
    std::vector<std::optional<std::uint32_t>> first;
    for (auto& n : names) first.push_back(m.score(n));
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(m.score(names[names.size() - 1 - i]), first[names.size() - 1 - i]);
}

}  // namespace
}  // namespace folvin::test
