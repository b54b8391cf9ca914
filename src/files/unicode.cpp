/*
 * Converts between UTF-8 bytes and code points by hand, and takes case and character classes
 * beyond ASCII from the C library's tables. decode_utf8 is the reader under lossy_utf8 and
 * to_lower: it moves the caller's position past what it read, so their loops end. append_utf8
 * writes code points back. The only shared state is one locale, made at first use; ASCII is
 * answered before it is asked for.
 */
#include "files/unicode.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

namespace folvin::files {

namespace {

// The C library's full Unicode character tables (C.UTF-8), independent of the user's locale.
locale_t unicode_locale() {
    // Initialised once, even with several threads calling, and kept for the whole run. The names
    // are tried in turn because systems differ in which they provide; if none loads it stays null,
    // so each caller tests it before use.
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
// base_letter indexes the table by c - 0xC0 with no further check, so it must have exactly 192
// entries, one per code point.
static_assert(LATIN_BASE.size() == 0x180 - 0xC0);

}  // namespace

// `pos` must be below s.size(), as the lead byte is read unchecked. Example: C3 A9 starts with cp
// = 0x03, then (0x03 << 6) | 0x29 gives U+00E9.
char32_t decode_utf8(std::string_view s, std::size_t& pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    std::size_t need;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        // The narrowed second byte rejects overlong forms (E0 80 80 would be below U+0800) and,
        // for F4, values past the end: F4 90 would begin U+110000.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        ++pos;
        return REPLACEMENT_CHAR;
    }
    std::size_t i = pos + 1;
    for (std::size_t k = 0; k < need; ++k, ++i) {
        if (i >= s.size()) {
            pos = i;
            return REPLACEMENT_CHAR;
        }
        unsigned char b = byte(i);
        unsigned char l = k == 0 ? lo : 0x80, h = k == 0 ? hi : 0xBF;
        // The byte that does not fit is not consumed, since it may start a character of its own:
        // E2 82 41 yields one U+FFFD, and the next call reads "A".
        if (b < l || b > h) {
            pos = i;
            return REPLACEMENT_CHAR;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    pos = i;
    return cp;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // Example: U+20AC splits into 0x2, 0x02 and 0x2C, written as E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool is_ascii(std::string_view s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    if (is_ascii(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t start = pos;
        char32_t cp = decode_utf8(bytes, pos);
        // A U+FFFD really present in the input decodes to the same value as an error, so the bytes
        // are compared too. Length alone would not tell: a cut-off F0 9F 98 is also three bytes
        // long.
        if (cp == REPLACEMENT_CHAR && !(pos - start == 3 && bytes.substr(start, 3) == "\xEF\xBF\xBD")) {
            append_utf8(out, REPLACEMENT_CHAR);
        } else {
            out.append(bytes.substr(start, pos - start));
        }
    }
    return out;
}

char32_t lower_char(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    locale_t loc = unicode_locale();
    if (!loc) return c;
    // One code point in, one out; to_lower handles the mappings that need two code points or
    // depend on neighbours. Without a locale, non-ASCII letters keep their case.
    return static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), loc));
}

bool is_upper_char(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z';
    locale_t loc = unicode_locale();
    // Without a locale the answer is false for everything beyond ASCII, here and in the two tests
    // below.
    return loc && ::iswupper_l(static_cast<wint_t>(c), loc);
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
    out.reserve(text.size());
    std::size_t pos = 0;
    // The code point before the current one, as it stood in the input; 0 at the start of the text.
    // Only the sigma rule reads it, but the ASCII path must set it too.
    char32_t prev = 0;
    while (pos < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[pos]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b));
            prev = b;
            ++pos;
            continue;
        }
        char32_t c = decode_utf8(text, pos);
        if (c == 0x130) {
            // Capital I with dot above lower-cases to "i" followed by a combining dot above.
            out.push_back('i');
            append_utf8(out, 0x307);
        } else if (c == 0x3A3) {
            // Capital sigma at the end of a word becomes the final form.
            std::size_t peek = pos;
            // Looks ahead on a copy of the position, so that the next character is still processed
            // by the loop. In "ΟΔΟΣ" the last letter follows a letter and has none after it, so it
            // becomes U+03C2; a lone "Σ" has no letter before it and becomes U+03C3.
            char32_t next = peek < text.size() ? decode_utf8(text, peek) : 0;
            bool final = prev != 0 && is_alnum_char(prev) && !(next != 0 && is_alnum_char(next));
            append_utf8(out, final ? 0x3C2 : 0x3C3);
        } else {
            append_utf8(out, lower_char(c));
        }
        prev = c;
    }
    return out;
}

char32_t base_letter(char32_t c) {
    if (c < 0xC0 || c >= 0x180) return c;
    // U+00E9 is entry 41, "e"; U+00C6 is entry 6, a '.', and comes back unchanged.
    char b = LATIN_BASE[c - 0xC0];
    return b == '.' ? c : static_cast<char32_t>(b);
}

}  // namespace folvin::files
