#pragma once
// UTF-8 text helpers of the file model: lossy decoding of raw names, full lower-casing for the
// name keys, and the base letters used by the fuzzy matcher's accent folding.
#include <cstddef>
#include <string>
#include <string_view>

namespace folvin::files {

inline constexpr char32_t REPLACEMENT_CHAR = 0xFFFD;

// Decodes one code point at `pos`, advancing it. A malformed sequence (bad lead, bad or missing
// continuation, overlong form, surrogate, beyond U+10FFFF) yields U+FFFD and consumes its maximal
// invalid prefix, at least one byte, so each bad spot becomes one U+FFFD.
char32_t decode_utf8(std::string_view s, std::size_t& pos);

void append_utf8(std::string& out, char32_t cp);

// Raw bytes as valid UTF-8 text; every malformed sequence becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);

bool is_ascii(std::string_view s);

// Simple lower-case mapping of one code point (Unicode tables of the C library, C.UTF-8).
char32_t lower_char(char32_t c);
bool is_upper_char(char32_t c);
bool is_alnum_char(char32_t c);
bool is_space_char(char32_t c);

// Full Unicode lower-casing of UTF-8 text (final sigma and the dotted capital I included).
// Input that is not valid UTF-8 has its bad spots replaced by U+FFFD.
std::string to_lower(std::string_view text);

// The base letter of an accented Latin letter ("é" → "e", "Å" → "A"); other code points unchanged.
char32_t base_letter(char32_t c);

}  // namespace folvin::files
