#pragma once
// Character classes and case shared by every layer: full lower-casing for the name keys, and the
// letter classes and base letters used by the fuzzy matcher and search. (Decoding, encoding and
// the lossy conversion of raw names are base/utf8.h.)
#include <cstddef>
#include <string>
#include <string_view>

namespace folvin::base {

// Simple lower-case mapping of one code point (Unicode tables of the C library, C.UTF-8).
char32_t lower_char(char32_t c);
bool is_upper_char(char32_t c);
bool is_lower_char(char32_t c);
bool is_alnum_char(char32_t c);
bool is_space_char(char32_t c);

// Full Unicode lower-casing of UTF-8 text (final sigma and the dotted capital I included).
// Input that is not valid UTF-8 has its bad spots replaced by U+FFFD.
std::string to_lower(std::string_view text);

// Whether `text` begins with `lower_prefix` (ASCII, in lower case) in any case of its ASCII letters: a
// scheme of an address ("FILE://", "Https://").
bool starts_with_ascii_ci(std::string_view text, std::string_view lower_prefix);

// The base letter of an accented Latin letter ("é" → "e", "Å" → "A", "ế" → "e", "ǎ" → "a");
// other code points unchanged.
char32_t base_letter(char32_t c);

}  // namespace folvin::base
