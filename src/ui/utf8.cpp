/*
 * Finds character boundaries in UTF-8 from the top two bits of each byte: 10 marks a continuation
 * byte, anything else starts a character.
 */
#include "ui/utf8.h"

namespace folvin::ui {

bool is_char_boundary(std::string_view text, std::size_t i) {
    if (i == 0 || i == text.size()) return true;
    if (i > text.size()) return false;
    return (static_cast<unsigned char>(text[i]) & 0xc0) != 0x80;
}

std::size_t next_char_boundary(std::string_view text, std::size_t i) {
    if (i >= text.size()) return text.size();
    std::size_t j = i + 1;
    while (j < text.size() && (static_cast<unsigned char>(text[j]) & 0xc0) == 0x80) ++j;
    return j;
}

std::size_t prev_char_boundary(std::string_view text, std::size_t i) {
    if (i == 0) return 0;
    // An offset past the end counts as the end. For the two bytes of "é" and i = 2, j starts on
    // the continuation byte at 1 and stops at 0.
    if (i > text.size()) i = text.size();
    std::size_t j = i - 1;
    while (j > 0 && (static_cast<unsigned char>(text[j]) & 0xc0) == 0x80) --j;
    return j;
}

std::size_t utf8_char_count(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); i = next_char_boundary(text, i)) ++n;
    return n;
}

}  // namespace folvin::ui
