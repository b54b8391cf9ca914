#pragma once
// UTF-8 steps by Unicode scalar value, for byte offsets that always lie on character boundaries.
// (Decoding and encoding are files/unicode.h.)
#include <cstddef>
#include <string_view>

namespace folvin::ui {

// Whether i is a character boundary of text (0 and the length are).
bool is_char_boundary(std::string_view text, std::size_t i);

// i plus the length of the character that starts at i; i itself at the end.
std::size_t next_char_boundary(std::string_view text, std::size_t i);
// i minus the length of the character that ends at i; 0 at the start.
std::size_t prev_char_boundary(std::string_view text, std::size_t i);

// The number of scalar values of a well-formed UTF-8 text.
std::size_t utf8_char_count(std::string_view text);

}  // namespace folvin::ui
