#pragma once
// UTF-8 text for every layer: strict decoding and encoding, validation, the lossy conversion of
// raw bytes (names, paths), steps by character, and the trimming and line splitting of settings
// texts.
//
// Well-formed means the shortest form of a Unicode scalar value: no overlong forms, no surrogates
// (U+D800…U+DFFF), nothing beyond U+10FFFF. Malformed bytes are read in maximal invalid subparts:
// the longest run that starts like a well-formed sequence but cannot complete, or a single byte
// that cannot start one. Each subpart stands for one U+FFFD, the Unicode and WHATWG rule.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folvin::base {

inline constexpr char32_t REPLACEMENT_CHAR = 0xFFFD;

// One step through UTF-8 text.
struct Utf8Char {
    char32_t cp = REPLACEMENT_CHAR;  // U+FFFD when the bytes are malformed
    std::size_t len = 1;             // the sequence, or the maximal invalid subpart (at least 1)
    bool valid = false;
};

// The character that starts at s[i] (i < s.size()).
Utf8Char decode_utf8_at(std::string_view s, std::size_t i);

// The character at `pos` (U+FFFD for a malformed subpart), moving `pos` past it (pos < s.size()).
char32_t decode_utf8(std::string_view s, std::size_t& pos);

// Appends the UTF-8 form of `cp`; a value that is no scalar value (a surrogate, beyond U+10FFFF)
// appends U+FFFD.
void append_utf8(std::string& out, char32_t cp);

bool is_ascii(std::string_view s);

// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text: each maximal invalid subpart becomes one U+FFFD; well-formed text
// (a U+FFFD in it included) is kept as it is.
std::string lossy_utf8(std::string_view bytes);

// ---- Steps by character ----
// For byte offsets into well-formed text; a boundary is any offset that is not on a continuation
// byte.

// Whether i is a character boundary of text (0 and the length are).
bool is_char_boundary(std::string_view text, std::size_t i);
// i plus the length of the character that starts at i; the length at the end.
std::size_t next_char_boundary(std::string_view text, std::size_t i);
// i minus the length of the character that ends at i; 0 at the start.
std::size_t prev_char_boundary(std::string_view text, std::size_t i);
// The number of scalar values of a well-formed UTF-8 text.
std::size_t utf8_char_count(std::string_view text);

// ---- White space and lines ----

// The Unicode White_Space property (line feed, CR, no-break spaces and U+3000 included).
bool is_unicode_space(char32_t c);
// Space, tab, line feed, vertical tab, form feed, carriage return.
bool is_ascii_space(char32_t c);

using SpaceTest = bool (*)(char32_t);

// The text without the white-space characters at its start, end or both ends; malformed bytes are
// never white space.
std::string_view trim_text_start(std::string_view s, SpaceTest is_space = is_unicode_space);
std::string_view trim_text_end(std::string_view s, SpaceTest is_space = is_unicode_space);
std::string_view trim_text(std::string_view s, SpaceTest is_space = is_unicode_space);

// Splits at runs of Unicode white space.
std::vector<std::string_view> split_whitespace(std::string_view s);

// The meaningful lines of a settings text: every line (split at line feeds) trimmed; empty lines
// and lines starting with "#" left out. Views into the text, which must outlive this.
struct MeaningfulLines {
    std::vector<std::string_view> lines;
    std::size_t pos = 0;

    std::optional<std::string_view> peek() const {
        if (pos < lines.size()) return lines[pos];
        return std::nullopt;
    }
    std::optional<std::string_view> next() {
        if (pos < lines.size()) return lines[pos++];
        return std::nullopt;
    }
    bool at_end() const { return pos >= lines.size(); }
};
MeaningfulLines meaningful_lines(std::string_view text, SpaceTest is_space = is_unicode_space);

}  // namespace folvin::base
