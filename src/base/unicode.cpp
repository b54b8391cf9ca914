/*
 * Answers questions of case, character class and base letter. ASCII is decided by plain
 * comparisons; other code points go to the C library's wide-character functions under one shared
 * locale, and without that locale they keep their case and belong to no class. to_lower walks a
 * whole text because two capitals need more than a one-to-one mapping, while base_letter only
 * looks up tables indexed by code point.
 */
#include "base/unicode.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

#include "base/utf8.h"

namespace folvin::base {

namespace {

// The C library's full Unicode character tables (C.UTF-8), independent of the user's locale.
locale_t unicode_locale() {
    // Created on the first call and kept for the life of the process; the initialisation of a
    // local static is thread-safe. The names are tried in turn because systems differ in the
    // locales they have. The result is null when none exists, so callers must test it.
    static locale_t loc = [] {
        locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (!l) l = ::newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(nullptr));
        if (!l) l = ::newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(nullptr));
        return l;
    }();
    return loc;
}

// Base letters of U+00C0 … U+017F; '.' keeps the code point.
constexpr std::string_view LATIN_BASE =
    "AAAAAA.CEEEEIIIIDNOOOOO.OUUUUY.."
    "aaaaaa.ceeeeiiiidnooooo.ouuuuy.y"
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi..JjKk.LlLlLlL"
    "lLlNnNnNnn..OoOoOo..RrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
// One character per code point, 192 here. A missing or extra character would shift every later
// letter, and the assertion catches the change in length.
static_assert(LATIN_BASE.size() == 0x180 - 0xC0);

// Base letters of U+0180 … U+024F (Latin Extended-B: pinyin tones, Romanian commas …).
constexpr std::string_view LATIN_B_BASE =
    "................................Oo.............Uu............................AaIiOoUuUuUuUuUu.Aa"
    "Aa....GgKkOoOo..j...Gg..NnAa....AaAaEeEeIiIiOoOoRrRrUuUuSsTt..Hh......AaEeOoOoOoOoYy............"
    "................";
static_assert(LATIN_B_BASE.size() == 0x250 - 0x180);

// Base letters of U+1E00 … U+1EFF (Latin Extended Additional: Vietnamese and the like).
constexpr std::string_view LATIN_ADDITIONAL_BASE =
    "AaBbBbBbCcDdDdDdDdDdEeEeEeEeEeFfGgHhHhHhHhHhIiIiKkKkKkLlLlLlLlMmMmMmNnNnNnNnOoOoOoOoPpPpRrRrRrRr"
    "SsSsSsSsSsTtTtTtTtUuUuUuUuUuVvVvWwWwWwWwWwXxXxYyZzZzZzhtwy......AaAaAaAaAaAaAaAaAaAaAaAaEeEeEeEe"
    "EeEeEeEeIiIiOoOoOoOoOoOoOoOoOoOoOoOoUuUuUuUuUuUuUuYyYyYyYy......";
static_assert(LATIN_ADDITIONAL_BASE.size() == 0x1F00 - 0x1E00);

}  // namespace

char32_t lower_char(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    locale_t loc = unicode_locale();
    if (!loc) return c;
    return static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), loc));
}

bool is_upper_char(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z';
    locale_t loc = unicode_locale();
    return loc && ::iswupper_l(static_cast<wint_t>(c), loc);
}

bool is_lower_char(char32_t c) {
    if (c < 0x80) return c >= 'a' && c <= 'z';
    locale_t loc = unicode_locale();
    return loc && ::iswlower_l(static_cast<wint_t>(c), loc);
}

bool is_alnum_char(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    locale_t loc = unicode_locale();
    return loc && ::iswalnum_l(static_cast<wint_t>(c), loc);
}

bool is_space_char(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    locale_t loc = unicode_locale();
    return loc && ::iswspace_l(static_cast<wint_t>(c), loc);
}

std::string to_lower(std::string_view text) {
    std::string out;
    // Only a starting size: the result can be longer than the text, as U+0130 takes two bytes and
    // its lower-case form three.
    out.reserve(text.size());
    std::size_t pos = 0;
    char32_t prev = 0;
    while (pos < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[pos]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b));
            prev = b;
            ++pos;
            continue;
        }
        char32_t c = base::decode_utf8(text, pos);
        if (c == 0x130) {
            // Capital I with dot above lower-cases to "i" followed by a combining dot above.
            out.push_back('i');
            base::append_utf8(out, 0x307);
        } else if (c == 0x3A3) {
            // Capital sigma at the end of a word becomes the final form.
            std::size_t peek = pos;
            // Decodes through a copy of the position, so the following character is still
            // converted by the next turn of the loop.
            char32_t next = peek < text.size() ? base::decode_utf8(text, peek) : 0;
            // Only the direct neighbours count. The sigma of "ΟΣ" follows a letter and ends the
            // text, so it becomes "ς"; a sigma alone has no letter before it and becomes "σ".
            bool final = prev != 0 && is_alnum_char(prev) && !(next != 0 && is_alnum_char(next));
            base::append_utf8(out, final ? 0x3C2 : 0x3C3);
        } else {
            base::append_utf8(out, lower_char(c));
        }
        prev = c;
    }
    return out;
}

bool starts_with_ascii_ci(std::string_view text, std::string_view lower_prefix) {
    if (text.size() < lower_prefix.size()) return false;
    for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
        char c = text[i];
        // Only the text is folded; a capital in the prefix could never match.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower_prefix[i]) return false;
    }
    return true;
}

char32_t base_letter(char32_t c) {
    char b = '.';
    if (c >= 0xC0 && c < 0x180) {
        // For "é" (U+00E9) the index is 0x29, or 41: the tenth character of the table's second
        // row, "e".
        b = LATIN_BASE[c - 0xC0];
    } else if (c >= 0x180 && c < 0x250) {
        b = LATIN_B_BASE[c - 0x180];
    } else if (c >= 0x1E00 && c < 0x1F00) {
        b = LATIN_ADDITIONAL_BASE[c - 0x1E00];
    }
    // Letters marked "." such as "Æ", and code points outside the three tables, come back
    // unchanged.
    return b == '.' ? c : static_cast<char32_t>(b);
}

}  // namespace folvin::base
