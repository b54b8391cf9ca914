/*
 * Checks the UTF-8 helpers on well-formed and malformed bytes: decoding, encoding, stepping
 * between character boundaries, trimming white space and picking out meaningful lines. One table
 * of byte strings runs through the two decoders, the lossy conversion and the validity check, so
 * that they have to agree on where each malformed part ends. The other tests use tables or strings
 * of their own and share no changing state. Failure messages show the bytes in hex, as many of the
 * inputs are not printable text.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace folvin::test {
namespace {

using namespace folvin::base;

// The UTF-8 bytes of U+FFFD, expected once for each malformed part. It is a std::string so that
// the tables can join it to literals with +.
const std::string FFFD = "\xEF\xBF\xBD";

// Printable form of a byte string for failure messages.
std::string hex(std::string_view s) {
    std::string out;
    for (char c : s) {
        static constexpr char digits[] = "0123456789ABCDEF";
        // Plain char may be signed; without the cast a byte such as 0xE4 could be negative and
        // index before the array. As unsigned it splits into 14 and 4, printed as E4.
        const auto b = static_cast<unsigned char>(c);
        if (!out.empty()) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// One input with what decoding at offset 0 must give and what the whole text becomes. A malformed
// start has cp U+FFFD, but so has a real U+FFFD in the text (EF BF BD, len 3), so only `valid`
// tells the two apart.
struct DecodeCase {
    std::string bytes;
    char32_t cp;      // of the first character
    std::size_t len;  // its length, or that of the maximal invalid subpart
    bool valid;
    std::string lossy;  // the whole text through lossy_utf8
};

const std::vector<DecodeCase>& decode_cases() {
    // In E0 80 80 the second byte is out of range after E0, so E0 is a part by itself and each 80
    // another: three replacements. F0 9F 98 is a good start cut short, so it is one part of length
    // 3 with one replacement. Literals such as "\xBF" "a" are split because a hex escape takes in
    // every hex digit that follows, and strings holding NUL give their length because a literal
    // would end there.
    static const std::vector<DecodeCase> cases{
        // Well-formed, one of each length and the edges of the ranges.
        {"A", U'A', 1, true, "A"},
        {std::string("\0", 1), 0, 1, true, std::string("\0", 1)},
        {"\x7F", 0x7F, 1, true, "\x7F"},
        {"\xC2\x80", 0x80, 2, true, "\xC2\x80"},
        {"\xC3\xA9", 0xE9, 2, true, "\xC3\xA9"},
        {"\xDF\xBF", 0x7FF, 2, true, "\xDF\xBF"},
        {"\xE0\xA0\x80", 0x800, 3, true, "\xE0\xA0\x80"},
        {"\xE4\xB8\xAD", 0x4E2D, 3, true, "\xE4\xB8\xAD"},
        {"\xED\x9F\xBF", 0xD7FF, 3, true, "\xED\x9F\xBF"},
        {"\xEE\x80\x80", 0xE000, 3, true, "\xEE\x80\x80"},
        {"\xEF\xBF\xBD", 0xFFFD, 3, true, FFFD},  // a real U+FFFD is text
        {"\xEF\xBF\xBF", 0xFFFF, 3, true, "\xEF\xBF\xBF"},
        {"\xF0\x90\x80\x80", 0x10000, 4, true, "\xF0\x90\x80\x80"},
        {"\xF0\x9F\x98\x80", 0x1F600, 4, true, "\xF0\x9F\x98\x80"},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true, "\xF4\x8F\xBF\xBF"},
        // Overlong forms: C0/C1 never lead; E0 and F0 need a high enough second byte.
        {"\xC0\x80", 0xFFFD, 1, false, FFFD + FFFD},
        {"\xC1\xBF", 0xFFFD, 1, false, FFFD + FFFD},
        {"\xE0\x80\x80", 0xFFFD, 1, false, FFFD + FFFD + FFFD},
        {"\xE0\x9F\xBF", 0xFFFD, 1, false, FFFD + FFFD + FFFD},
        {"\xF0\x80\x80\x80", 0xFFFD, 1, false, FFFD + FFFD + FFFD + FFFD},
        {"\xF0\x8F\xBF\xBF", 0xFFFD, 1, false, FFFD + FFFD + FFFD + FFFD},
        // Surrogates, as a pair too.
        {"\xED\xA0\x80", 0xFFFD, 1, false, FFFD + FFFD + FFFD},
        {"\xED\xBF\xBF", 0xFFFD, 1, false, FFFD + FFFD + FFFD},
        {"\xED\xA0\xBD\xED\xB8\x80", 0xFFFD, 1, false, FFFD + FFFD + FFFD + FFFD + FFFD + FFFD},
        // Beyond U+10FFFF, and leads that cannot start anything.
        {"\xF4\x90\x80\x80", 0xFFFD, 1, false, FFFD + FFFD + FFFD + FFFD},
        {"\xF5\x80\x80\x80", 0xFFFD, 1, false, FFFD + FFFD + FFFD + FFFD},
        {"\xF8\x88\x80\x80\x80", 0xFFFD, 1, false, FFFD + FFFD + FFFD + FFFD + FFFD},
        {"\xFE", 0xFFFD, 1, false, FFFD},
        {"\xFF", 0xFFFD, 1, false, FFFD},
        // A lone continuation byte.
        {"\x80", 0xFFFD, 1, false, FFFD},
        {"\xBF" "a", 0xFFFD, 1, false, FFFD + "a"},
        // Truncated sequences: the started part is one maximal subpart.
        {"\xC3", 0xFFFD, 1, false, FFFD},
        {"\xE4\xB8", 0xFFFD, 2, false, FFFD},
        {"\xF0\x9F\x98", 0xFFFD, 3, false, FFFD},
        {"\xE4\xB8" "a", 0xFFFD, 2, false, FFFD + "a"},
        {"\xF0\x9F" "\xE4\xB8\xAD", 0xFFFD, 2, false, FFFD + "\xE4\xB8\xAD"},
        {"\xF0\x9F\x98" "\xF0\x9F\x98\x80", 0xFFFD, 3, false, FFFD + "\xF0\x9F\x98\x80"},
        {"\xE1\x80\xC0", 0xFFFD, 2, false, FFFD + FFFD},
        // The example of the Unicode standard (U+FFFD substitution of maximal subparts).
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", U'a', 1, true,
         "a" + FFFD + FFFD + FFFD + "b" + FFFD + "c" + FFFD + FFFD + "d"},
    };
    return cases;
}

TEST(Utf8, DecodesStrictlyAndReplacesMaximalSubparts) {
    for (const DecodeCase& c : decode_cases()) {
        const base::Utf8Char d = base::decode_utf8_at(c.bytes, 0);
        EXPECT_EQ(d.cp, c.cp) << hex(c.bytes);
        EXPECT_EQ(d.len, c.len) << hex(c.bytes);
        EXPECT_EQ(d.valid, c.valid) << hex(c.bytes);
        EXPECT_EQ(base::lossy_utf8(c.bytes), c.lossy) << hex(c.bytes);
        // Replacement must leave valid text for malformed input too.
        EXPECT_TRUE(base::is_valid_utf8(base::lossy_utf8(c.bytes))) << hex(c.bytes);
        const bool whole = c.valid && c.len == c.bytes.size();
        // The first character settles the validity of the whole text only if it is malformed or
        // spans all the bytes. The last case starts with a valid "a", len 1 of 13 bytes, which
        // says nothing about the rest, so it is left out here.
        if (c.len == c.bytes.size() || !c.valid) {
            EXPECT_EQ(base::is_valid_utf8(c.bytes), whole) << hex(c.bytes);
        }
        std::size_t pos = 0;
        EXPECT_EQ(base::decode_utf8(c.bytes, pos), c.cp) << hex(c.bytes);
        // The position moves past a malformed part as well, by its full length, so a loop over
        // broken text still gets to the end.
        EXPECT_EQ(pos, c.len) << hex(c.bytes);
    }
}

TEST(Utf8, DecodesAtAnOffset) {
    const std::string s = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";
    std::vector<char32_t> cps;
    // The loop has no step of its own: decode_utf8 advances pos through 0, 1, 3, 6 and 10.
    for (std::size_t pos = 0; pos < s.size();) cps.push_back(base::decode_utf8(s, pos));
    EXPECT_EQ(cps, (std::vector<char32_t>{U'a', 0xE9, 0x4E2D, 0x1F600}));
    EXPECT_TRUE(base::is_valid_utf8(s));
    // Without its last byte the text ends in F0 9F 98, a truncated sequence.
    EXPECT_FALSE(base::is_valid_utf8(s.substr(0, s.size() - 1)));
    EXPECT_TRUE(base::is_valid_utf8(""));
}

TEST(Utf8, EncodesScalarValuesAndReplacesTheRest) {
    struct Case {
        char32_t cp;
        std::string bytes;
    };
    // The values sit on both sides of each change in length (7F/80, 7FF/800, FFFF/10000).
    // Surrogates and values above 10FFFF have no encoding and come out as U+FFFD.
    const Case cases[] = {
        {U'A', "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0xD800, FFFD},
        {0xDFFF, FFFD},
        {0x110000, FFFD},
        {0xFFFFFFFF, FFFD},
    };
    for (const Case& c : cases) {
        // The leading "x" shows that append_utf8 adds to the string and keeps what was there.
        std::string out = "x";
        base::append_utf8(out, c.cp);
        EXPECT_EQ(out, "x" + c.bytes) << std::hex << static_cast<unsigned>(c.cp);
    }
    // Every scalar value goes through encode and decode unchanged.
    for (char32_t cp = 0; cp <= 0x10FFFF; cp += (cp < 0x3000 ? 1 : 97)) {
        // Surrogates are skipped because append_utf8 writes U+FFFD for them, so they would not
        // come back as cp. The loop takes each code point below U+3000 and one in 97 from there
        // on.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::string s;
        base::append_utf8(s, cp);
        const base::Utf8Char d = base::decode_utf8_at(s, 0);
        // ASSERT ends the test at the first bad code point, where EXPECT could report thousands.
        ASSERT_TRUE(d.valid) << std::hex << static_cast<unsigned>(cp);
        ASSERT_EQ(d.cp, cp);
        ASSERT_EQ(d.len, s.size());
    }
}

TEST(Utf8, IsAscii) {
    EXPECT_TRUE(base::is_ascii(""));
    // The explicit length keeps the NUL and the 7F, the highest ASCII value, in the string.
    EXPECT_TRUE(base::is_ascii(std::string("a\0\x7F", 3)));
    EXPECT_FALSE(base::is_ascii("a\xC3\xA9"));
    EXPECT_FALSE(base::is_ascii("\xFF"));
}

TEST(Utf8, StepsByCharacter) {
    const std::string s = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z";  // a é 中 😀 z
    // Character lengths 1, 2, 3, 4 and 1 add up to these offsets. The last one, 11, is the end of
    // the text, which counts as a boundary too.
    const std::vector<std::size_t> starts{0, 1, 3, 6, 10, 11};
    std::vector<std::size_t> forward;
    // The exit test stands after the push so that the end offset is recorded before the loop
    // stops.
    for (std::size_t i = 0;; i = base::next_char_boundary(s, i)) {
        forward.push_back(i);
        if (i == s.size()) break;
    }
    EXPECT_EQ(forward, starts);
    std::vector<std::size_t> backward;
    for (std::size_t i = s.size();; i = base::prev_char_boundary(s, i)) {
        backward.insert(backward.begin(), i);
        if (i == 0) break;
    }
    EXPECT_EQ(backward, starts);
    for (std::size_t i = 0; i <= s.size(); ++i) {
        const bool boundary = std::find(starts.begin(), starts.end(), i) != starts.end();
        EXPECT_EQ(base::is_char_boundary(s, i), boundary) << i;
    }
    EXPECT_FALSE(base::is_char_boundary(s, s.size() + 1));
    // Offsets past the end act like the end itself: the next boundary is 11, and the previous one
    // is 10, where "z" starts.
    EXPECT_EQ(base::next_char_boundary(s, s.size() + 5), s.size());
    EXPECT_EQ(base::prev_char_boundary(s, s.size() + 5), 10u);
    EXPECT_EQ(base::prev_char_boundary(s, 0), 0u);
    EXPECT_EQ(base::utf8_char_count(s), 5u);
    EXPECT_EQ(base::utf8_char_count(""), 0u);
}

TEST(Utf8, TrimsWhiteSpace) {
    struct Case {
        std::string text;
        std::string unicode;  // trimmed of Unicode white space
        std::string ascii;    // trimmed of ASCII white space
    };
    // The two results differ where white space lies outside ASCII: U+3000 before "a" goes by
    // default but stays with is_ascii_space. Trimming stops at a malformed byte, so in "a", U+3000
    // and a stray 80 the space stays, because it is no longer last.
    const Case cases[] = {
        {"", "", ""},
        {" \t\r\n", "", ""},
        {"  a b\t\r", "a b", "a b"},
        {"\xE3\x80\x80" "a" "\xC2\xA0", "a", "\xE3\x80\x80" "a" "\xC2\xA0"},  // U+3000, U+00A0
        {"\xE2\x80\x80 \xE2\x80\x8A", "", "\xE2\x80\x80 \xE2\x80\x8A"},        // U+2000, U+200A
        {"\xC2\x85x\xE2\x80\xA8", "x", "\xC2\x85x\xE2\x80\xA8"},                // U+0085, U+2028
        {"\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a"},          // U+200B is no space
        {"\xFF a \xFF", "\xFF a \xFF", "\xFF a \xFF"},                          // malformed never trims
        {"a\x80", "a\x80", "a\x80"},
        // A stray continuation byte after a space is not part of it.
        {"a\xE3\x80\x80\x80", "a\xE3\x80\x80\x80", "a\xE3\x80\x80\x80"},
        // A truncated space is no space.
        {"a\xE3\x80", "a\xE3\x80", "a\xE3\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base::trim_text(c.text), c.unicode) << hex(c.text);
        EXPECT_EQ(base::trim_text(c.text, base::is_ascii_space), c.ascii) << hex(c.text);
    }
    EXPECT_EQ(base::trim_text_start("  a  "), "a  ");
    EXPECT_EQ(base::trim_text_end("  a  "), "  a");
    // U+2003 separates words, a run of two spaces yields no empty word, and the malformed FF stays
    // part of its word.
    EXPECT_EQ(base::split_whitespace(" a\xE2\x80\x83" "b  c\xFF "),
              (std::vector<std::string_view>{"a", "b", "c\xFF"}));
    EXPECT_TRUE(base::split_whitespace(" \xE3\x80\x80 ").empty());
}

TEST(Utf8, MeaningfulLines) {
    // Covers a comment at the start, CRLF endings, an empty line, an indented comment and a last
    // line without a newline. The U+3000 before "two" is trimmed by default and kept under
    // is_ascii_space.
    const std::string text = "# head\r\n  one \r\n\n\xE3\x80\x80two\n  # note\nthree";
    EXPECT_EQ(base::meaningful_lines(text).lines, (std::vector<std::string_view>{"one", "two", "three"}));
    EXPECT_EQ(base::meaningful_lines(text, base::is_ascii_space).lines,
              (std::vector<std::string_view>{"one", "\xE3\x80\x80two", "three"}));
    EXPECT_TRUE(base::meaningful_lines("").at_end());
    base::MeaningfulLines lines = base::meaningful_lines("a\nb\n");
    // peek leaves the line in place, so the next call returns "a" again. The newline after "b"
    // starts no further line: next then gives nothing.
    EXPECT_EQ(lines.peek(), "a");
    EXPECT_EQ(lines.next(), "a");
    EXPECT_EQ(lines.next(), "b");
    EXPECT_FALSE(lines.next().has_value());
    EXPECT_TRUE(lines.at_end());
}

}  // namespace
}  // namespace folvin::test
