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
        // An escaped backslash before a final "$": the atom is "foo\" anchored at the end.
        {"foo\\\\$", "x foo\\", true},
        {"foo\\\\$", "foo\\ x", false},
        {"foo\\\\$", "foo\\$", false},
        {"foo\\\\\\$", "foo\\$ x", true},  // odd run: the "$" is an ordinary character
        // Only a space separates atoms: a tab belongs to the atom.
        {"a\tb", "a\tb", true},
        {"a\tb", "ab", false},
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
    const Case cases[] = {{"", 0},         {"   ", 0},   {"!", 0},         {"^", 0},           {"$", 0},
                          {"^$", 0},       {"a b  c", 3}, {"a\\ b", 1},      {"'x !y ^z w$", 4}, {"a\tb", 1},
                          {"a\nb\rc", 1}, {"a\\\\ b", 2}, {"a\\\\\\ b", 1}};
    for (const auto& c : cases) EXPECT_EQ(files::parse_fuzzy_query(c.query).size(), c.atoms) << c.query;
    auto atoms = files::parse_fuzzy_query("!^Ab$");
    ASSERT_EQ(atoms.size(), 1u);
    EXPECT_TRUE(atoms[0].negative);
    EXPECT_EQ(atoms[0].kind, files::FuzzyAtom::Kind::exact);
    EXPECT_TRUE(atoms[0].case_sensitive);
    EXPECT_EQ(atoms[0].needle, U"Ab");

    struct Anchor {
        std::string query;
        files::FuzzyAtom::Kind kind;
        std::u32string needle;
    };
    const Anchor anchors[] = {
        {"foo$", files::FuzzyAtom::Kind::postfix, U"foo"},
        {"foo\\$", files::FuzzyAtom::Kind::fuzzy, U"foo$"},
        {"foo\\\\$", files::FuzzyAtom::Kind::postfix, U"foo\\"},
        {"foo\\\\\\$", files::FuzzyAtom::Kind::fuzzy, U"foo\\$"},
        {"^\\\\$", files::FuzzyAtom::Kind::exact, U"\\"},
    };
    for (const auto& a : anchors) {
        auto parsed = files::parse_fuzzy_query(a.query);
        ASSERT_EQ(parsed.size(), 1u) << a.query;
        EXPECT_EQ(parsed[0].kind, a.kind) << a.query;
        EXPECT_EQ(parsed[0].needle, a.needle) << a.query;
    }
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
}

TEST(Fuzzy, ScoresWorkedOutByHand) {
    // The rules, in numbers: a matched character earns 16; a match after white space (the start
    // of the name counts as white space) earns a bonus of 10, after a non-word character 8, at a
    // camel-case hump 7; the first character of an atom earns its bonus twice; characters that
    // follow a match directly keep the bonus of the run's start; a gap costs 3, plus 1 for every
    // further skipped character.
    struct Case {
        std::string query, candidate;
        std::uint32_t score;
    };
    const Case cases[] = {
        // a: 16 + 2 × 10; b and c: 16 + 10 each (the run keeps the start bonus).
        {"abc", "abc", 36 + 26 + 26},
        // a: 16 + 2 × 10; b: 16 + 8 (after "-"), gap of two: − 3 − 1.
        {"ab", "a--b", 36 + 24 - 4},
        // f (matches "F"): 16 + 2 × 10; b (matches "B" after "o"): 16 + 7, gap of two: − 3 − 1.
        {"fb", "FooBar", 36 + 23 - 4},
        // x: 16 + 2 × 8 (after "_"); y: 16 + 8 (the run keeps the start bonus).
        {"xy", "a_xy", 32 + 24},
        // Plain substring in the middle of a word: 16 each, the run carries no bonus, and a
        // consecutive match earns at least 4.
        {"'bc", "abcd", 16 + 20},
    };
    for (const auto& c : cases) {
        FuzzyMatcher m(c.query);
        EXPECT_EQ(m.score(c.candidate), std::optional<std::uint32_t>(c.score)) << c.query << " / " << c.candidate;
    }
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
        {"ac", "abc abc", {0, 2}},
        // Positions are byte offsets where the matched characters begin.
        {"é", "éaé", {0}},
        {"ae", "éaé", {2, 3}},  // "é" is two bytes: "a" at byte 2, the second "é" at byte 3
        {"test", "文件夹test", {9, 10, 11, 12}},
        {"件", "文件夹", {3}},
        {"cafe$", "Le Café", {3, 4, 5, 6}},
        {"pho", "x Phở.txt", {2, 3, 4}},
        {"'ở.t", "x Phở.txt", {4, 7, 8}},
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

// ASCII text is matched on its bytes and other text on its decoded characters; both must give the
// same scores and positions. A negative atom that can never match ("!ж") adds nothing to a score
// but sends every candidate the decoding way, so each query is run both ways and compared.
TEST(Fuzzy, ByteAndCharacterMatchingAgree) {
    const std::vector<std::string> queries = {"rpt", "RPT", "Rpt", "report final pdf", "^rep", "pdf$", "^report.pdf$",
                                              "'port", "!test rep", "fin/rep", "r", "zz", "a1 b2", "x\\ y", "FB"};
    const std::vector<std::string> candidates = {
        "report.pdf", "Report Final.pdf", "/home/alice/Reports/2023/final-report.pdf", "FooBar_x86_64",
        "src/main/rpt_test.cpp", "REPORT", "a1b2 c3", "x y.txt", "zz", "z", "", "the quick brown fox",
        "build-output/old_versions/Quarterly Results/report;final|pdf:v2", std::string(300, 'r') + "pt"};
    for (const auto& q : queries) {
        FuzzyMatcher bytes(q), decoded(q + " !ж");
        for (const auto& c : candidates) {
            std::vector<std::uint32_t> pb, pd;
            const auto sb = bytes.score_with_positions(c, pb);
            const auto sd = decoded.score_with_positions(c, pd);
            EXPECT_EQ(sb, sd) << q << " / " << c;
            EXPECT_EQ(pb, pd) << q << " / " << c;
            EXPECT_EQ(bytes.score(c), sb) << q << " / " << c;
        }
    }
}

// Accented letters stand for their base letters also when the query is plain ASCII and the rest of
// the candidate is ASCII: the quick rejection on bytes must not drop them.
TEST(Fuzzy, AsciiQueryFindsAccentedCandidates) {
    struct Case {
        std::string query, candidate;
        bool matches;
    } cases[] = {
        {"zqx", "žqx.txt", true},      {"zqx", "ZQX", true},      {"ZQX", "žqx", false},
        {"resume", "Résumé.pdf", true}, {"cafe", "CAFÉ", true},   {"cafe", "caf", false},
        {"e", "项目é", true},          {"abc", "项目", false},
    };
    for (const auto& c : cases) {
        FuzzyMatcher m(c.query);
        EXPECT_EQ(m.score(c.candidate).has_value(), c.matches) << c.query << " / " << c.candidate;
    }
}

}  // namespace
}  // namespace folvin::test
