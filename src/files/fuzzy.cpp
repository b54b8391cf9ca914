#include "files/fuzzy.h"

#include <algorithm>
#include <limits>

#include "base/unicode.h"
#include "base/utf8.h"

namespace folvin::files {

namespace {

constexpr std::int32_t NEG = std::numeric_limits<std::int32_t>::min() / 4;

enum class CharClass : std::uint8_t { white, non_word, delimiter, lower, upper, letter, number };

bool is_word(CharClass c) { return c >= CharClass::lower; }

CharClass class_of(char32_t c) {
    if (c < 0x80) {
        if (c >= 'a' && c <= 'z') return CharClass::lower;
        if (c >= 'A' && c <= 'Z') return CharClass::upper;
        if (c >= '0' && c <= '9') return CharClass::number;
        if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return CharClass::white;
        if (c == '/' || c == ',' || c == ':' || c == ';' || c == '|') return CharClass::delimiter;
        return CharClass::non_word;
    }
    if (base::is_space_char(c)) return CharClass::white;
    if (base::is_upper_char(c)) return CharClass::upper;
    if (base::is_lower_char(c)) return CharClass::lower;  // "é" before "B" is a camel-case hump too
    if (base::is_alnum_char(c)) return CharClass::letter;  // letters without case (CJK, Hangul …)
    return CharClass::non_word;
}

std::int32_t bonus_for(CharClass prev, CharClass cur) {
    if (is_word(cur)) {
        if (prev == CharClass::white) return BONUS_BOUNDARY_WHITE;
        if (prev == CharClass::delimiter) return BONUS_BOUNDARY_DELIMITER;
        if (prev == CharClass::non_word) return BONUS_BOUNDARY;
    }
    if ((prev == CharClass::lower && cur == CharClass::upper) ||
        (prev != CharClass::number && cur == CharClass::number)) {
        return BONUS_CAMEL;
    }
    if (cur == CharClass::non_word || cur == CharClass::delimiter) return BONUS_NON_WORD;
    if (cur == CharClass::white) return BONUS_BOUNDARY_WHITE;
    return 0;
}

void decode_into(std::string_view s, std::u32string& out) {
    out.clear();
    if (base::is_ascii(s)) {
        out.resize(s.size());
        for (std::size_t i = 0; i < s.size(); ++i) out[i] = static_cast<unsigned char>(s[i]);
        return;
    }
    std::size_t pos = 0;
    while (pos < s.size()) out.push_back(base::decode_utf8(s, pos));
}

char32_t fold_char(char32_t c, bool lower, bool normalize) {
    if (c < 0x80) return (lower && c >= 'A' && c <= 'Z') ? c + 32 : c;
    if (normalize) c = base::base_letter(c);
    if (lower) c = base::lower_char(c);
    return c;
}

// Splits the query at spaces that no backslash escapes, keeping the escapes for the atom parser.
// Only the space separates atoms; a tab or a line break is an ordinary character.
std::vector<std::string> split_atoms(std::string_view q) {
    std::vector<std::string> out;
    std::string cur;
    for (std::size_t i = 0; i < q.size(); ++i) {
        char c = q[i];
        if (c == '\\' && i + 1 < q.size()) {
            cur.push_back(c);
            cur.push_back(q[++i]);
        } else if (c == ' ') {
            if (!cur.empty()) out.push_back(std::move(cur));
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

}  // namespace

std::vector<FuzzyAtom> parse_fuzzy_query(std::string_view query) {
    std::vector<FuzzyAtom> atoms;
    for (const std::string& raw_text : split_atoms(query)) {
        std::string_view raw = raw_text;
        FuzzyAtom atom;
        bool prefix = false, postfix = false, substring = false;
        if (raw.starts_with('!')) {
            atom.negative = true;
            raw.remove_prefix(1);
        }
        if (raw.starts_with('^')) {
            prefix = true;
            raw.remove_prefix(1);
        } else if (raw.starts_with('\'')) {
            substring = true;
            raw.remove_prefix(1);
        }
        if (raw.ends_with('$')) {
            // The "$" is escaped only by an odd run of backslashes before it: in foo\\$ the
            // backslash itself is escaped and the "$" anchors the atom at the end.
            std::size_t run = 0;
            while (run + 1 < raw.size() && raw[raw.size() - 2 - run] == '\\') ++run;
            if (run % 2 == 0) {
                postfix = true;
                raw.remove_suffix(1);
            }
        }
        std::string text;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
            text.push_back(raw[i]);
        }
        if (text.empty()) continue;
        if (prefix && postfix) {
            atom.kind = FuzzyAtom::Kind::exact;
        } else if (prefix) {
            atom.kind = FuzzyAtom::Kind::prefix;
        } else if (postfix) {
            atom.kind = FuzzyAtom::Kind::postfix;
        } else if (substring || atom.negative) {
            atom.kind = FuzzyAtom::Kind::substring;
        }
        decode_into(text, atom.needle);
        atom.case_sensitive = std::any_of(atom.needle.begin(), atom.needle.end(), base::is_upper_char);
        atom.normalize = std::all_of(atom.needle.begin(), atom.needle.end(), [](char32_t c) { return base::base_letter(c) == c; });
        if (!atom.case_sensitive) {
            for (char32_t& c : atom.needle) c = base::lower_char(c);
        }
        atom.ascii = std::all_of(atom.needle.begin(), atom.needle.end(), [](char32_t c) { return c < 0x80; });
        atoms.push_back(std::move(atom));
    }
    return atoms;
}

FuzzyMatcher::FuzzyMatcher(std::string_view query) : atoms(parse_fuzzy_query(query)) {
    chars.reserve(256);
    folded.reserve(256);
    bonus.reserve(256);
}

std::optional<std::uint32_t> FuzzyMatcher::score(std::string_view candidate) { return run(candidate, nullptr); }

std::optional<std::uint32_t> FuzzyMatcher::score_with_positions(std::string_view candidate,
                                                                std::vector<std::uint32_t>& positions) {
    positions.clear();
    auto r = run(candidate, &positions);
    if (!r) {
        positions.clear();
        return r;
    }
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    // The matcher counts code points; labels and text fields count bytes. Each position becomes
    // the byte offset where its character begins (the same decoding as for matching).
    if (!base::is_ascii(candidate)) {
        std::size_t index = 0, byte = 0, k = 0;
        while (k < positions.size() && byte < candidate.size()) {
            if (positions[k] == index) positions[k++] = static_cast<std::uint32_t>(byte);
            (void)base::decode_utf8(candidate, byte);
            ++index;
        }
    }
    return r;
}

void FuzzyMatcher::fold_for(const FuzzyAtom& atom) {
    std::uint8_t mode = static_cast<std::uint8_t>((atom.case_sensitive ? 0 : 1) | (atom.normalize ? 2 : 0));
    if (mode == folded_mode) return;
    folded_mode = mode;
    folded.resize(chars.size());
    bool lower = !atom.case_sensitive;
    for (std::size_t i = 0; i < chars.size(); ++i) folded[i] = fold_char(chars[i], lower, atom.normalize);
}

std::optional<std::uint32_t> FuzzyMatcher::run(std::string_view candidate, std::vector<std::uint32_t>* positions) {
    if (atoms.empty()) return 0u;
    // Quick rejection on the bytes of an ASCII candidate, before any decoding.
    if (base::is_ascii(candidate)) {
        for (const FuzzyAtom& atom : atoms) {
            if (atom.negative || atom.kind != FuzzyAtom::Kind::fuzzy || !atom.ascii) continue;
            std::size_t i = 0;
            const std::size_t m = atom.needle.size();
            for (std::size_t j = 0; j < candidate.size() && i < m; ++j) {
                char32_t c = static_cast<unsigned char>(candidate[j]);
                if (!atom.case_sensitive && c >= 'A' && c <= 'Z') c += 32;
                if (c == atom.needle[i]) ++i;
            }
            if (i < m) return std::nullopt;
        }
    }
    decode_into(candidate, chars);
    folded_mode = 0xFF;
    // Quick rejection: every positive fuzzy atom must be a subsequence of the candidate.
    for (const FuzzyAtom& atom : atoms) {
        if (atom.negative || atom.kind != FuzzyAtom::Kind::fuzzy) continue;
        fold_for(atom);
        std::size_t i = 0;
        for (std::size_t j = 0; j < folded.size() && i < atom.needle.size(); ++j) {
            if (folded[j] == atom.needle[i]) ++i;
        }
        if (i < atom.needle.size()) return std::nullopt;
    }
    bonus.resize(chars.size());
    CharClass prev = CharClass::white;
    for (std::size_t j = 0; j < chars.size(); ++j) {
        CharClass cur = class_of(chars[j]);
        bonus[j] = bonus_for(prev, cur);
        prev = cur;
    }
    std::uint64_t total = 0;
    for (const FuzzyAtom& atom : atoms) {
        auto s = match_atom(atom, atom.negative ? nullptr : positions);
        if (atom.negative) {
            if (s) return std::nullopt;
            continue;
        }
        if (!s) return std::nullopt;
        total += static_cast<std::uint64_t>(std::max(*s, 0));
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(total, std::numeric_limits<std::uint32_t>::max()));
}

std::optional<std::int32_t> FuzzyMatcher::match_atom(const FuzzyAtom& atom, std::vector<std::uint32_t>* positions) {
    fold_for(atom);
    if (atom.needle.size() > folded.size()) return std::nullopt;
    if (atom.kind == FuzzyAtom::Kind::fuzzy) return fuzzy_atom(atom, positions);
    return exact_atom(atom, positions);
}

std::int32_t FuzzyMatcher::contiguous_score(std::size_t start, std::size_t len) const {
    std::int32_t chain = bonus[start];
    std::int32_t s = SCORE_MATCH + bonus[start] * BONUS_FIRST_CHAR_FACTOR;
    for (std::size_t k = 1; k < len; ++k) {
        std::int32_t b = bonus[start + k];
        if (b >= BONUS_BOUNDARY && b > chain) chain = b;
        s += SCORE_MATCH + std::max({b, BONUS_CONSECUTIVE, chain});
    }
    return s;
}

std::optional<std::int32_t> FuzzyMatcher::exact_atom(const FuzzyAtom& atom, std::vector<std::uint32_t>* positions) {
    const std::size_t n = folded.size(), m = atom.needle.size();
    std::size_t lo = 0, hi = n - m;  // candidate start positions, inclusive
    switch (atom.kind) {
        case FuzzyAtom::Kind::prefix: hi = 0; break;
        case FuzzyAtom::Kind::postfix: lo = n - m; break;
        case FuzzyAtom::Kind::exact:
            if (n != m) return std::nullopt;
            hi = 0;
            break;
        default: break;
    }
    std::optional<std::int32_t> best;
    std::size_t best_at = 0;
    for (std::size_t p = lo; p <= hi; ++p) {
        if (!std::equal(atom.needle.begin(), atom.needle.end(), folded.begin() + static_cast<std::ptrdiff_t>(p))) continue;
        std::int32_t s = contiguous_score(p, m);
        if (!best || s > *best) {
            best = s;
            best_at = p;
        }
    }
    if (best && positions) {
        for (std::size_t k = 0; k < m; ++k) positions->push_back(static_cast<std::uint32_t>(best_at + k));
    }
    return best;
}

std::optional<std::int32_t> FuzzyMatcher::fuzzy_atom(const FuzzyAtom& atom, std::vector<std::uint32_t>* positions) {
    const std::u32string& needle = atom.needle;
    const std::size_t n = folded.size(), m = needle.size();
    // The window that can hold a match: from the first character of a greedy match to the last
    // occurrence of the needle's last character.
    std::size_t i = 0, first = n;
    for (std::size_t j = 0; j < n && i < m; ++j) {
        if (folded[j] == needle[i]) {
            if (i == 0) first = j;
            ++i;
        }
    }
    if (i < m) return std::nullopt;
    std::size_t last = n - 1;
    while (folded[last] != needle[m - 1]) --last;
    const std::size_t s = first, w_len = last - first + 1;

    if (m == 1) {
        std::int32_t best = NEG;
        std::size_t at = s;
        for (std::size_t w = 0; w < w_len; ++w) {
            if (folded[s + w] != needle[0]) continue;
            std::int32_t sc = SCORE_MATCH + bonus[s + w] * BONUS_FIRST_CHAR_FACTOR;
            if (sc > best) {
                best = sc;
                at = s + w;
            }
        }
        if (positions) positions->push_back(static_cast<std::uint32_t>(at));
        return best;
    }

    row_a.assign(w_len, NEG);
    row_b.assign(w_len, NEG);
    chain_a.assign(w_len, 0);
    chain_b.assign(w_len, 0);
    std::vector<std::int32_t>* prev = &row_a;
    std::vector<std::int32_t>* cur = &row_b;
    std::vector<std::int32_t>* prev_chain = &chain_a;
    std::vector<std::int32_t>* cur_chain = &chain_b;
    if (positions) {
        full_scores.assign(m * w_len, NEG);
        full_diag.assign(m * w_len, 0);
    }
    for (std::size_t w = 0; w < w_len; ++w) {
        if (folded[s + w] == needle[0]) {
            (*prev)[w] = SCORE_MATCH + bonus[s + w] * BONUS_FIRST_CHAR_FACTOR;
            (*prev_chain)[w] = bonus[s + w];
        }
    }
    if (positions) std::copy(prev->begin(), prev->end(), full_scores.begin());
    for (std::size_t r = 1; r < m; ++r) {
        std::int32_t gap = NEG;  // best previous-row score ending at least two columns back, gap costs paid
        const char32_t c = needle[r];
        for (std::size_t w = 0; w < w_len; ++w) {
            if (w >= 2) gap = std::max(gap - SCORE_GAP_EXTENSION, (*prev)[w - 2] - SCORE_GAP_START);
            (*cur)[w] = NEG;
            if (folded[s + w] != c) continue;
            const std::int32_t b = bonus[s + w];
            std::int32_t diag = NEG, chain = b;
            if (w >= 1 && (*prev)[w - 1] > NEG / 2) {
                std::int32_t run_bonus = (*prev_chain)[w - 1];
                if (b >= BONUS_BOUNDARY && b > run_bonus) run_bonus = b;
                diag = (*prev)[w - 1] + SCORE_MATCH + std::max({b, BONUS_CONSECUTIVE, run_bonus});
                chain = run_bonus;
            }
            std::int32_t via_gap = gap > NEG / 2 ? gap + SCORE_MATCH + b : NEG;
            if (diag > NEG / 2 && diag >= via_gap) {
                (*cur)[w] = diag;
                (*cur_chain)[w] = chain;
                if (positions) full_diag[r * w_len + w] = 1;
            } else if (via_gap > NEG / 2) {
                (*cur)[w] = via_gap;
                (*cur_chain)[w] = b;
            }
        }
        if (positions) std::copy(cur->begin(), cur->end(), full_scores.begin() + static_cast<std::ptrdiff_t>(r * w_len));
        std::swap(prev, cur);
        std::swap(prev_chain, cur_chain);
    }
    std::int32_t best = NEG;
    std::size_t best_w = 0;
    for (std::size_t w = 0; w < w_len; ++w) {
        if ((*prev)[w] > best) {
            best = (*prev)[w];
            best_w = w;
        }
    }
    if (best <= NEG / 2) return std::nullopt;
    if (positions) {
        std::size_t w = best_w;
        for (std::size_t r = m - 1; r > 0; --r) {
            positions->push_back(static_cast<std::uint32_t>(s + w));
            if (full_diag[r * w_len + w]) {
                --w;
                continue;
            }
            // The gap predecessor: the column of the previous row that gave the best gap score.
            const std::int32_t* row = full_scores.data() + (r - 1) * w_len;
            std::int32_t best_prev = NEG;
            std::size_t at = 0;
            for (std::size_t k = 0; k + 2 <= w; ++k) {
                if (row[k] <= NEG / 2) continue;
                std::int32_t v = row[k] - SCORE_GAP_START - static_cast<std::int32_t>(w - 2 - k) * SCORE_GAP_EXTENSION;
                if (v >= best_prev) {
                    best_prev = v;
                    at = k;
                }
            }
            w = at;
        }
        positions->push_back(static_cast<std::uint32_t>(s + w));
    }
    return best;
}

std::vector<std::pair<std::size_t, std::uint32_t>> fuzzy_rank(std::span<const std::string_view> candidates,
                                                              std::string_view query) {
    FuzzyMatcher matcher(query);
    std::vector<std::pair<std::size_t, std::uint32_t>> out;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (auto s = matcher.score(candidates[i])) out.emplace_back(i, *s);
    }
    if (out.size() > 1) {
        std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    }
    return out;
}

std::vector<std::pair<std::size_t, std::uint32_t>> fuzzy_rank(std::span<const std::string> candidates,
                                                              std::string_view query) {
    std::vector<std::string_view> views(candidates.begin(), candidates.end());
    return fuzzy_rank(std::span<const std::string_view>(views), query);
}

}  // namespace folvin::files
