#include "files/fuzzy.h"

#include <algorithm>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    // At most one character per byte; ASCII bytes are their own characters.
    out.resize(s.size());
    std::size_t pos = 0, k = 0;
    while (pos < s.size()) {
        const auto b = static_cast<unsigned char>(s[pos]);
        if (b < 0x80) {
            out[k++] = b;
            ++pos;
        } else {
            out[k++] = base::decode_utf8(s, pos);
        }
    }
    out.resize(k);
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

// Classes, bonuses and lower case of ASCII characters, looked up.
struct AsciiTables {
    std::uint8_t cls[128];
    std::uint8_t lower[128];
    std::int32_t bonus[7][7];
};

const AsciiTables& ascii_tables() {
    static const AsciiTables tables = [] {
        AsciiTables t{};
        for (char32_t c = 0; c < 128; ++c) {
            t.cls[c] = static_cast<std::uint8_t>(class_of(c));
            t.lower[c] = static_cast<std::uint8_t>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        }
        for (int p = 0; p < 7; ++p)
            for (int c = 0; c < 7; ++c) t.bonus[p][c] = bonus_for(static_cast<CharClass>(p), static_cast<CharClass>(c));
        return t;
    }();
    return tables;
}

// An ASCII candidate seen lower-cased, without copying it.
struct LowerAscii {
    const unsigned char* raw;
    const std::uint8_t* lower;
    char32_t operator[](std::size_t i) const { return lower[raw[i]]; }
};

// The part of a text that can hold a fuzzy match of a needle: from the first character of the greedy
// match to the last occurrence of the needle's last character.
struct Window {
    std::size_t first = 0, last = 0;
};

template <class Text>
std::optional<Window> window_of(const std::u32string& needle, Text text, std::size_t n) {
    const std::size_t m = needle.size();
    std::size_t i = 0, first = n;
    for (std::size_t j = 0; j < n && i < m; ++j) {
        if (static_cast<char32_t>(text[j]) == needle[i]) {
            if (i == 0) first = j;
            ++i;
        }
    }
    if (i < m) return std::nullopt;
    std::size_t last = n - 1;
    while (static_cast<char32_t>(text[last]) != needle[m - 1]) --last;
    return Window{first, last};
}

// The first index at or after `from` holding byte a or byte b (or, with `or_high`, any byte of a
// non-ASCII character); n when there is none.
std::size_t find_either(const unsigned char* p, std::size_t from, std::size_t n, unsigned char a, unsigned char b,
                        bool or_high = false) {
    if (a == b && !or_high) {
        const void* hit = std::memchr(p + from, a, n - from);
        return hit ? static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - p) : n;
    }
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi8(static_cast<char>(a)), vb = _mm_set1_epi8(static_cast<char>(b));
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)));
        if (or_high) mask |= _mm_movemask_epi8(x);
        if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    for (; i < n; ++i)
        if (p[i] == a || p[i] == b || (or_high && p[i] >= 0x80)) return i;
    return n;
}

unsigned char other_case(const FuzzyAtom& atom, unsigned char c) {
    return static_cast<unsigned char>(!atom.case_sensitive && c >= 'a' && c <= 'z' ? c - 32 : c);
}

// window_of for an ASCII atom in ASCII bytes, searching many bytes at a time. A case-insensitive
// atom's needle is lower case; its letters are looked for in both cases.
std::optional<Window> ascii_window(const FuzzyAtom& atom, const unsigned char* raw, std::size_t n) {
    const std::u32string& needle = atom.needle;
    std::size_t j = 0, first = n;
    for (std::size_t k = 0; k < needle.size(); ++k) {
        const auto c = static_cast<unsigned char>(needle[k]);
        j = find_either(raw, j, n, c, other_case(atom, c));
        if (j >= n) return std::nullopt;
        if (k == 0) first = j;
        ++j;
    }
    const auto c = static_cast<unsigned char>(needle.back()), u = other_case(atom, c);
    std::size_t last = n - 1;
    while (raw[last] != c && raw[last] != u) --last;
    return Window{first, last};
}

// Whether an ASCII atom is a subsequence of UTF-8 text folded as the matcher folds it for the atom:
// ASCII bytes are searched many at a time, other characters decoded and folded one by one (an
// accented letter can stand for its base letter).
bool ascii_atom_in_utf8(const FuzzyAtom& atom, std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t j = 0;
    for (const char32_t nc : atom.needle) {
        const auto c = static_cast<unsigned char>(nc);
        for (;;) {
            j = find_either(p, j, n, c, other_case(atom, c), true);
            if (j >= n) return false;
            if (p[j] < 0x80) {
                ++j;
                break;
            }
            if (fold_char(base::decode_utf8(text, j), !atom.case_sensitive, atom.normalize) == nc) break;
        }
    }
    return true;
}

std::int32_t contiguous_score(const std::int32_t* bonus, std::size_t start, std::size_t len) {
    std::int32_t chain = bonus[start];
    std::int32_t s = SCORE_MATCH + bonus[start] * BONUS_FIRST_CHAR_FACTOR;
    for (std::size_t k = 1; k < len; ++k) {
        std::int32_t b = bonus[start + k];
        if (b >= BONUS_BOUNDARY && b > chain) chain = b;
        s += SCORE_MATCH + std::max({b, BONUS_CONSECUTIVE, chain});
    }
    return s;
}

// A prefix, postfix, exact or substring atom in the folded text: the best-scoring place.
template <class Text>
std::optional<std::int32_t> exact_in(FuzzyMatcher& mt, const FuzzyAtom& atom, Text folded, std::size_t n,
                                     std::vector<std::uint32_t>* positions) {
    const std::size_t m = atom.needle.size();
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
        bool same = true;
        for (std::size_t k = 0; k < m && same; ++k) same = static_cast<char32_t>(folded[p + k]) == atom.needle[k];
        if (!same) continue;
        std::int32_t s = contiguous_score(mt.bonus.data(), p, m);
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

// A fuzzy atom: the best alignment of its characters in the folded text, by dynamic programming over
// the window that can hold a match (bonuses are needed only there).
template <class Text>
std::optional<std::int32_t> fuzzy_in(FuzzyMatcher& mt, const FuzzyAtom& atom, Text folded, Window window,
                                     std::vector<std::uint32_t>* positions) {
    const std::u32string& needle = atom.needle;
    const std::int32_t* bonus = mt.bonus.data();
    const std::size_t m = needle.size();
    const std::size_t s = window.first, w_len = window.last - window.first + 1;
    auto text = [&](std::size_t w) { return static_cast<char32_t>(folded[s + w]); };
    const std::int32_t* wb = bonus + s;

    if (m == 1) {
        std::int32_t best = NEG;
        std::size_t at = s;
        for (std::size_t w = 0; w < w_len; ++w) {
            if (text(w) != needle[0]) continue;
            std::int32_t sc = SCORE_MATCH + wb[w] * BONUS_FIRST_CHAR_FACTOR;
            if (sc > best) {
                best = sc;
                at = s + w;
            }
        }
        if (positions) positions->push_back(static_cast<std::uint32_t>(at));
        return best;
    }

    // Rows are written in full before they are read; a chain value is read only where its row
    // holds a match, so the chains need no clearing.
    mt.row_a.resize(w_len);
    mt.row_b.resize(w_len);
    mt.chain_a.resize(w_len);
    mt.chain_b.resize(w_len);
    std::int32_t* prev = mt.row_a.data();
    std::int32_t* cur = mt.row_b.data();
    std::int32_t* prev_chain = mt.chain_a.data();
    std::int32_t* cur_chain = mt.chain_b.data();
    if (positions) {
        mt.full_scores.assign(m * w_len, NEG);
        mt.full_diag.assign(m * w_len, 0);
    }
    const char32_t c0 = needle[0];
    for (std::size_t w = 0; w < w_len; ++w) {
        if (text(w) == c0) {
            prev[w] = SCORE_MATCH + wb[w] * BONUS_FIRST_CHAR_FACTOR;
            prev_chain[w] = wb[w];
        } else {
            prev[w] = NEG;
        }
    }
    if (positions) std::copy(prev, prev + w_len, mt.full_scores.begin());
    for (std::size_t r = 1; r < m; ++r) {
        std::int32_t gap = NEG;  // best previous-row score ending at least two columns back, gap costs paid
        const char32_t c = needle[r];
        for (std::size_t w = 0; w < w_len; ++w) {
            if (w >= 2) gap = std::max(gap - SCORE_GAP_EXTENSION, prev[w - 2] - SCORE_GAP_START);
            cur[w] = NEG;
            if (text(w) != c) continue;
            const std::int32_t b = wb[w];
            std::int32_t diag = NEG, chain = b;
            if (w >= 1 && prev[w - 1] > NEG / 2) {
                std::int32_t run_bonus = prev_chain[w - 1];
                if (b >= BONUS_BOUNDARY && b > run_bonus) run_bonus = b;
                diag = prev[w - 1] + SCORE_MATCH + std::max({b, BONUS_CONSECUTIVE, run_bonus});
                chain = run_bonus;
            }
            std::int32_t via_gap = gap > NEG / 2 ? gap + SCORE_MATCH + b : NEG;
            if (diag > NEG / 2 && diag >= via_gap) {
                cur[w] = diag;
                cur_chain[w] = chain;
                if (positions) mt.full_diag[r * w_len + w] = 1;
            } else if (via_gap > NEG / 2) {
                cur[w] = via_gap;
                cur_chain[w] = b;
            }
        }
        if (positions) std::copy(cur, cur + w_len, mt.full_scores.begin() + static_cast<std::ptrdiff_t>(r * w_len));
        std::swap(prev, cur);
        std::swap(prev_chain, cur_chain);
    }
    std::int32_t best = NEG;
    std::size_t best_w = 0;
    for (std::size_t w = 0; w < w_len; ++w) {
        if (prev[w] > best) {
            best = prev[w];
            best_w = w;
        }
    }
    if (best <= NEG / 2) return std::nullopt;
    if (positions) {
        std::size_t w = best_w;
        for (std::size_t r = m - 1; r > 0; --r) {
            positions->push_back(static_cast<std::uint32_t>(s + w));
            if (mt.full_diag[r * w_len + w]) {
                --w;
                continue;
            }
            // The gap predecessor: the column of the previous row that gave the best gap score.
            const std::int32_t* row = mt.full_scores.data() + (r - 1) * w_len;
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

// A candidate's score from its atoms' (score_atom(index, positions or none)): every positive atom
// must match and adds its score; no negative atom may match.
template <class ScoreAtom>
std::optional<std::uint32_t> sum_of_atoms(const std::vector<FuzzyAtom>& atoms, std::vector<std::uint32_t>* positions,
                                          ScoreAtom&& score_atom) {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        const FuzzyAtom& atom = atoms[i];
        const std::optional<std::int32_t> s = score_atom(i, atom.negative ? nullptr : positions);
        if (atom.negative) {
            if (s) return std::nullopt;
            continue;
        }
        if (!s) return std::nullopt;
        total += static_cast<std::uint64_t>(std::max(*s, 0));
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(total, std::numeric_limits<std::uint32_t>::max()));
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
    ascii_atoms = std::all_of(atoms.begin(), atoms.end(), [](const FuzzyAtom& a) { return a.ascii; });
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
    if (ascii_atoms && base::is_ascii(candidate)) return run_ascii(candidate, positions);
    // Quick rejection before decoding: ASCII fuzzy atoms searched in the bytes.
    for (const FuzzyAtom& atom : atoms) {
        if (atom.negative || atom.kind != FuzzyAtom::Kind::fuzzy || !atom.ascii) continue;
        if (!ascii_atom_in_utf8(atom, candidate)) return std::nullopt;
    }
    decode_into(candidate, chars);
    folded_mode = 0xFF;
    // Quick rejection: every positive fuzzy atom must be a subsequence of the candidate (the ASCII
    // ones were checked above).
    for (const FuzzyAtom& atom : atoms) {
        if (atom.negative || atom.kind != FuzzyAtom::Kind::fuzzy || atom.ascii) continue;
        fold_for(atom);
        if (!window_of(atom.needle, folded.data(), folded.size())) return std::nullopt;
    }
    bonus.resize(chars.size());
    const AsciiTables& t = ascii_tables();
    std::uint8_t prev = static_cast<std::uint8_t>(CharClass::white);
    for (std::size_t j = 0; j < chars.size(); ++j) {
        const char32_t c = chars[j];
        const std::uint8_t cur = c < 0x80 ? t.cls[c] : static_cast<std::uint8_t>(class_of(c));
        bonus[j] = t.bonus[prev][cur];
        prev = cur;
    }
    return sum_of_atoms(atoms, positions, [&](std::size_t i, std::vector<std::uint32_t>* where) {
        return match_atom(atoms[i], where);
    });
}

std::optional<std::uint32_t> FuzzyMatcher::run_ascii(std::string_view candidate, std::vector<std::uint32_t>* positions) {
    // Every atom and the candidate are ASCII: the bytes are the characters, folding is ASCII
    // lower-casing (normalisation leaves ASCII alone), and classes come from a table.
    const auto* raw = reinterpret_cast<const unsigned char*>(candidate.data());
    const std::size_t n = candidate.size();
    const AsciiTables& t = ascii_tables();
    // Quick rejection: every positive fuzzy atom must be a subsequence; its window bounds the bonuses
    // the scoring reads (other atoms may match anywhere).
    windows.resize(atoms.size());
    std::size_t lo = n, hi = 0;
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        const FuzzyAtom& atom = atoms[i];
        if (atom.negative || atom.kind != FuzzyAtom::Kind::fuzzy) {
            lo = 0;
            hi = n;
            continue;
        }
        auto w = ascii_window(atom, raw, n);
        if (!w) return std::nullopt;
        windows[i] = {w->first, w->last};
        lo = std::min(lo, w->first);
        hi = std::max(hi, w->last + 1);
    }
    bonus.resize(n);
    std::uint8_t prev = lo == 0 ? static_cast<std::uint8_t>(CharClass::white) : t.cls[raw[lo - 1]];
    for (std::size_t j = lo; j < hi; ++j) {
        const std::uint8_t cur = t.cls[raw[j]];
        bonus[j] = t.bonus[prev][cur];
        prev = cur;
    }
    return sum_of_atoms(atoms, positions, [&](std::size_t i, std::vector<std::uint32_t>* where) -> std::optional<std::int32_t> {
        const FuzzyAtom& atom = atoms[i];
        if (atom.needle.size() > n) return std::nullopt;
        auto score_in = [&](auto text) {
            return atom.kind == FuzzyAtom::Kind::fuzzy
                       ? fuzzy_in(*this, atom, text, Window{windows[i].first, windows[i].second}, where)
                       : exact_in(*this, atom, text, n, where);
        };
        return atom.case_sensitive ? score_in(raw) : score_in(LowerAscii{raw, t.lower});
    });
}

std::optional<std::int32_t> FuzzyMatcher::match_atom(const FuzzyAtom& atom, std::vector<std::uint32_t>* positions) {
    fold_for(atom);
    if (atom.needle.size() > folded.size()) return std::nullopt;
    if (atom.kind == FuzzyAtom::Kind::fuzzy) {
        auto window = window_of(atom.needle, folded.data(), folded.size());
        if (!window) return std::nullopt;
        return fuzzy_in(*this, atom, folded.data(), *window, positions);
    }
    return exact_in(*this, atom, folded.data(), folded.size(), positions);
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
