#pragma once
// The one fuzzy filter of the program: a query parsed into atoms and a scorer of candidate names,
// used by the file search, the tab filter, the palette, the font picker and the menus.
//
// Query syntax: atoms separated by spaces ("\ " keeps a space inside an atom). Within an atom a
// leading "!" negates it (the candidate must not contain it), a leading "^" anchors it at the
// start, a trailing "$" at the end ("^…$": the whole candidate), a leading "'" asks for a plain
// substring; a backslash makes these characters ordinary. An atom without upper-case letters
// matches case-insensitively (smart case); one without accented letters also matches accented
// letters by their base letter (smart normalisation). A candidate matches when every atom does;
// its score is the sum of the atoms' scores, higher is better.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace folvin::files {

struct FuzzyAtom {
    enum class Kind : std::uint8_t { fuzzy, substring, prefix, postfix, exact };
    Kind kind = Kind::fuzzy;
    bool negative = false;
    bool case_sensitive = false;
    bool normalize = true;
    std::u32string needle;  // lower-cased unless case-sensitive
    bool ascii = true;      // every needle character is ASCII
};

// Scoring constants: every matched character earns SCORE_MATCH; a gap costs GAP_START plus
// GAP_EXTENSION per further skipped character; a match right after white space, a delimiter
// ("/,:;|") or another non-word character, at a camel-case hump or a digit run earns a bonus,
// doubled for the first character of an atom; consecutive matches keep the bonus of their run.
inline constexpr std::int32_t SCORE_MATCH = 16;
inline constexpr std::int32_t SCORE_GAP_START = 3;
inline constexpr std::int32_t SCORE_GAP_EXTENSION = 1;
inline constexpr std::int32_t BONUS_BOUNDARY = SCORE_MATCH / 2;
inline constexpr std::int32_t BONUS_BOUNDARY_WHITE = BONUS_BOUNDARY + 2;
inline constexpr std::int32_t BONUS_BOUNDARY_DELIMITER = BONUS_BOUNDARY + 1;
inline constexpr std::int32_t BONUS_NON_WORD = SCORE_MATCH / 2;
inline constexpr std::int32_t BONUS_CAMEL = BONUS_BOUNDARY - SCORE_GAP_EXTENSION;
inline constexpr std::int32_t BONUS_CONSECUTIVE = SCORE_GAP_START + SCORE_GAP_EXTENSION;
inline constexpr std::int32_t BONUS_FIRST_CHAR_FACTOR = 2;

struct FuzzyMatcher {
    std::vector<FuzzyAtom> atoms;

    // Working memory, allocated as candidates need it and reused for the next one.
    std::u32string chars;   // the candidate's code points
    std::u32string folded;  // the candidate folded for the atom at hand
    std::vector<std::int32_t> bonus;
    std::vector<std::int32_t> row_a, row_b, chain_a, chain_b;
    std::vector<std::int32_t> full_scores;
    std::vector<std::uint8_t> full_diag;
    std::vector<std::int32_t> full_chain;
    std::vector<std::pair<std::size_t, std::size_t>> windows;  // per atom: where a fuzzy match can lie
    std::uint8_t folded_mode = 0xFF;
    bool ascii_atoms = true;         // every atom is ASCII: ASCII candidates take the byte path

    explicit FuzzyMatcher(std::string_view query);

    bool empty() const { return atoms.empty(); }

    // The candidate's score, or none when it does not match.
    std::optional<std::uint32_t> score(std::string_view candidate);

    // As score, and where the matched characters of the positive atoms begin: byte offsets into
    // `candidate`, ascending, no repeats — the unit of a label's glyph text ranges, so they serve
    // as the match set of the highlighted name as they are.
    std::optional<std::uint32_t> score_with_positions(std::string_view candidate, std::vector<std::uint32_t>& positions);

   private:
    std::optional<std::uint32_t> run(std::string_view candidate, std::vector<std::uint32_t>* positions);
    std::optional<std::uint32_t> run_ascii(std::string_view candidate, std::vector<std::uint32_t>* positions);
    void fold_for(const FuzzyAtom& atom);
    std::optional<std::int32_t> match_atom(const FuzzyAtom& atom, std::vector<std::uint32_t>* positions);
};

// Parses a query into atoms (empty atoms dropped).
std::vector<FuzzyAtom> parse_fuzzy_query(std::string_view query);

// (candidate index, score) of every matching candidate, best score first; ties keep input order.
std::vector<std::pair<std::size_t, std::uint32_t>> fuzzy_rank(std::span<const std::string_view> candidates,
                                                              std::string_view query);
std::vector<std::pair<std::size_t, std::uint32_t>> fuzzy_rank(std::span<const std::string> candidates,
                                                              std::string_view query);

}  // namespace folvin::files
