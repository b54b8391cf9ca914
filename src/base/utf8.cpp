/*
 * Decodes, encodes, checks and repairs UTF-8, and cuts text by character, white space and line.
 * Validation, repair, trimming and word splitting all rest on decode_utf8_at, which reports a
 * length of at least one even for malformed bytes, so loops that add it always advance. The
 * boundary functions look only at continuation bytes and do not decode. Trimming and splitting
 * return views, so the caller's text must outlive their results.
 */
#include "base/utf8.h"

#include <cstdint>
#include <cstring>

namespace folvin::base {

namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

Utf8Char decode_utf8_at(std::string_view s, std::size_t i) {
    // char may be signed; without the cast, bytes from 0x80 up could compare as negative numbers.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) return Utf8Char{b0, 1, true};
    std::size_t len = 0;
    char32_t cp = 0;
    // The allowed range of the second byte; it excludes overlong forms (E0, F0), surrogates (ED)
    // and values beyond U+10FFFF (F4). C0, C1 and F5…FF never start a sequence.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        // The lead byte gives the top bits and each later byte six more: for C3 A9, 0x03 shifted
        // by six plus 0x29 is U+00E9.
        len = 2, cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return Utf8Char{};
    }
    for (std::size_t k = 1; k < len; ++k) {
        const unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
        // The offending byte is not consumed, so it is read afresh. E2 82 41 gives one U+FFFD of
        // length 2 and then "A"; in ED A0 80 the second byte is already out of range, so the
        // length is 1.
        if (i + k >= s.size() || byte(i + k) < min || byte(i + k) > max) return Utf8Char{REPLACEMENT_CHAR, k, false};
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    return Utf8Char{cp, len, true};
}

char32_t decode_utf8(std::string_view s, std::size_t& pos) {
    const Utf8Char c = decode_utf8_at(s, pos);
    pos += c.len;
    return c.cp;
}

void append_utf8(std::string& out, char32_t cp) {
    // Replaced before the length is chosen, so whatever value comes in, the bytes appended are
    // well-formed.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = REPLACEMENT_CHAR;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // U+20AC splits into 2, 0x02 and 0x2C, written as E2 82 AC.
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
    // Eight bytes at a time: no byte has its top bit set.
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t word;
        // Copied because the text may start at an address not aligned for a 64-bit read. The mask
        // is the same in each byte, so byte order does not matter.
        std::memcpy(&word, s.data() + i, 8);
        if (word & 0x8080808080808080ull) return false;
    }
    for (; i < s.size(); ++i)
        if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
    return true;
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const Utf8Char c = decode_utf8_at(bytes, i);
        if (!c.valid) return false;
        i += c.len;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    if (is_ascii(bytes)) return std::string(bytes);
    std::string out;
    // Some spare room, since a single bad byte grows to the three bytes of U+FFFD.
    out.reserve(bytes.size() + 8);
    std::size_t i = 0;
    while (i < bytes.size()) {
        const Utf8Char c = decode_utf8_at(bytes, i);
        if (c.valid)
            out.append(bytes.substr(i, c.len));
        else
            out.append("\xEF\xBF\xBD");
        i += c.len;
    }
    return out;
}

// ---- Steps by character ----

bool is_char_boundary(std::string_view text, std::size_t i) {
    if (i == 0 || i == text.size()) return true;
    // Must come before the byte is read, which would otherwise lie outside the text.
    if (i > text.size()) return false;
    return !is_continuation(text[i]);
}

std::size_t next_char_boundary(std::string_view text, std::size_t i) {
    if (i >= text.size()) return text.size();
    // Moves at least one byte, so an offset inside a character also ends up at the start of the
    // next one.
    std::size_t j = i + 1;
    while (j < text.size() && is_continuation(text[j])) ++j;
    return j;
}

std::size_t prev_char_boundary(std::string_view text, std::size_t i) {
    if (i == 0) return 0;
    if (i > text.size()) i = text.size();
    std::size_t j = i - 1;
    while (j > 0 && is_continuation(text[j])) --j;
    return j;
}

std::size_t utf8_char_count(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); i = next_char_boundary(text, i)) ++n;
    return n;
}

// ---- White space and lines ----

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool is_ascii_space(char32_t c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

std::string_view trim_text_start(std::string_view s, SpaceTest is_space) {
    std::size_t b = 0;
    while (b < s.size()) {
        const Utf8Char c = decode_utf8_at(s, b);
        // Malformed bytes decode to U+FFFD and end the trimming, whatever the test would say of
        // that character.
        if (!c.valid || !is_space(c.cp)) break;
        b += c.len;
    }
    return s.substr(b);
}

std::string_view trim_text_end(std::string_view s, SpaceTest is_space) {
    std::size_t e = s.size();
    while (e > 0) {
        // The character that ends at e starts at most three bytes further back.
        std::size_t start = e - 1;
        while (start > 0 && e - start < 4 && is_continuation(s[start])) --start;
        const Utf8Char c = decode_utf8_at(s, start);
        // The character must end exactly at e. With a space followed by a stray 0x80, the step
        // back reaches the space, but its length of 1 falls short of e, so both bytes stay.
        if (!c.valid || start + c.len != e || !is_space(c.cp)) break;
        e = start;
    }
    return s.substr(0, e);
}

std::string_view trim_text(std::string_view s, SpaceTest is_space) {
    return trim_text_end(trim_text_start(s, is_space), is_space);
}

std::vector<std::string_view> split_whitespace(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    std::size_t word = std::string_view::npos;  // start of the word being read
    while (i < s.size()) {
        const Utf8Char c = decode_utf8_at(s, i);
        // Malformed bytes count as part of a word and stay in its view unchanged.
        const bool space = c.valid && is_unicode_space(c.cp);
        if (space && word != std::string_view::npos) {
            out.push_back(s.substr(word, i - word));
            word = std::string_view::npos;
        } else if (!space && word == std::string_view::npos) {
            word = i;
        }
        i += c.len;
    }
    // The last word has no space after it to close it.
    if (word != std::string_view::npos) out.push_back(s.substr(word));
    return out;
}

MeaningfulLines meaningful_lines(std::string_view text, SpaceTest is_space) {
    MeaningfulLines out;
    std::size_t start = 0;
    // start may equal the length: a text that ends in a line feed has one more, empty line, which
    // is dropped below.
    while (start <= text.size()) {
        const std::size_t nl = text.find('\n', start);
        const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        const std::string_view line = trim_text(text.substr(start, end - start), is_space);
        // Tested after trimming, so an indented "#" also marks a line to leave out. With either
        // space test of this namespace the CR of a CRLF ending is gone by now too.
        if (!line.empty() && line.front() != '#') out.lines.push_back(line);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return out;
}

}  // namespace folvin::base
