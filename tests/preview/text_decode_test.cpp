// Text previews: encodings, chunks and lines.
#include <gtest/gtest.h>

#include <string>

#include "preview/text_decode.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

using preview::TextEncoding;
using preview::TextStatus;

// Each call overwrites t.txt in the given directory, so a test that resumes a chunk must do so
// before it decodes other bytes there. The fixed key 7 lets a test check that the result hands the
// caller's key back.
preview::TextPreviewResult decode(const TempDir& dir, const std::string& bytes,
                                  std::optional<preview::TextResume> resume = std::nullopt) {
    const auto path = dir.write("t.txt", bytes);
    return preview::text_preview_decode(7, path, resume);
}

// Works on single code units and checks nothing, so a surrogate pair passes through as two units
// and a lone surrogate stays lone. With `little` the low byte goes first: "中" is U+4E2D and
// becomes 2D 4E, otherwise 4E 2D. The mark goes through the same path and comes out as FF FE or FE
// FF.
std::string utf16(std::u16string_view s, bool little, bool bom) {
    std::string out;
    auto put = [&](char16_t u) {
        const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
        out += little ? lo : hi;
        out += little ? hi : lo;
    };
    if (bom) put(0xFEFF);
    for (char16_t u : s) put(u);
    return out;
}

TEST(TextDecode, EncodingsFromMarksAndStrictDecoding) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        TextEncoding encoding;
        std::string first_line;
    };
    // In the latin-1 case E9 is followed by a space, which cannot continue a sequence in UTF-8 or
    // in GB18030, so both strict decodings fail. The expected result is then UTF-8 with one
    // replacement character for each bad byte.
    const Case cases[] = {
        {"utf-8 without a mark", "中文文本\nsecond", TextEncoding::utf8, "中文文本"},
        {"utf-8 with a mark", "\xEF\xBB\xBFhello\n", TextEncoding::utf8, "hello"},
        // "中文" in GBK, which GB18030 contains.
        {"gbk", "\xD6\xD0\xCE\xC4\n", TextEncoding::gb18030, "中文"},
        {"latin-1 is neither", "caf\xE9 \xFF\n", TextEncoding::utf8, "caf\xEF\xBF\xBD \xEF\xBF\xBD"},
        {"utf-16le", utf16(u"中文", true, true), TextEncoding::utf16le, "中文"},
        {"utf-16be", utf16(u"中文", false, true), TextEncoding::utf16be, "中文"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = decode(dir, c.bytes);
        ASSERT_NE(r.status, TextStatus::failed);
        EXPECT_EQ(r.encoding, c.encoding);
        ASSERT_FALSE(r.lines.empty());
        EXPECT_EQ(r.lines[0], c.first_line);
        // The offset counts from the start of the file, so it is 0 for the marked files too,
        // although the mark does not show up in the first line.
        EXPECT_EQ(r.start_offset, 0u);
        EXPECT_EQ(r.key, 7u);
    }
}

TEST(TextDecode, BinaryEmptyAndMissingFilesFail) {
    TempDir dir;
    // The length has to be given: built from the bare literal, the string would end before the
    // zero byte and hold only "ab".
    EXPECT_EQ(decode(dir, std::string("ab\0cd", 5)).status, TextStatus::failed);
    EXPECT_EQ(decode(dir, "").status, TextStatus::failed);
    // Zero bytes after a UTF-8 mark still make a binary file.
    EXPECT_EQ(decode(dir, std::string("\xEF\xBB\xBF" "ab\0cd", 8)).status, TextStatus::failed);
    // This call bypasses the helper, which would create the file.
    EXPECT_EQ(preview::text_preview_decode(1, dir.path / "none.txt", std::nullopt).status, TextStatus::failed);
}

TEST(TextDecode, AMarkDecidesBeforeZeroBytesAndALongLineKeepsItsEncoding) {
    TempDir dir;
    std::string gbk_line;  // "中" in GBK, 200,000 times: one line of 400,000 bytes
    // With 256 KiB chunks, the cut at byte 262,144 falls between two characters of this line.
    // After a leading "a" the same cut falls inside a two-byte character, which is why both starts
    // are tried.
    for (int i = 0; i < 200'000; ++i) gbk_line += "\xD6\xD0";
    std::string long_chinese;
    for (int i = 0; i < 1000; ++i) long_chinese += "中";
    struct Case {
        const char* name;
        std::string bytes;
        TextEncoding encoding;
        std::vector<std::string> lines;
    };
    // The limit counts characters, not bytes. In the odd-start case "a" takes one of the 1,000
    // places and leaves 999 for "中", which is three bytes each in the UTF-8 result. The text that
    // ends in a line feed yields a last empty line.
    const Case cases[] = {
        // ASCII in UTF-16 is half zero bytes; the mark says what they are.
        {"utf-16le ascii", utf16(u"abc\r\nxyz", true, true), TextEncoding::utf16le, {"abc", "xyz"}},
        {"utf-16be ascii", utf16(u"abc\nxyz\n", false, true), TextEncoding::utf16be, {"abc", "xyz", ""}},
        // A line longer than a chunk is cut on a whole character of its own encoding.
        {"gbk line over a chunk", gbk_line, TextEncoding::gb18030, {long_chinese + " \u2026"}},
        {"gbk line over a chunk, odd start", "a" + gbk_line, TextEncoding::gb18030,
         {"a" + long_chinese.substr(0, 999 * 3) + " \u2026"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = decode(dir, c.bytes);
        // The cut line counts as finished even though the file is longer than a chunk: its tail is
        // dropped, not offered as a further chunk.
        EXPECT_EQ(r.status, TextStatus::complete);
        EXPECT_EQ(r.encoding, c.encoding);
        EXPECT_EQ(r.lines, c.lines);
    }
}

TEST(TextDecode, LinesLoseCarriageReturnsAndTabsAndLongTails) {
    TempDir dir;
    auto r = decode(dir, "a\r\nb\r\n");
    EXPECT_EQ(r.lines, (std::vector<std::string>{"a", "b", ""}));
    EXPECT_EQ(r.status, TextStatus::complete);
    r = decode(dir, "x\ty");
    // A tab becomes four spaces wherever it stands. Padding to the next multiple of four columns
    // would give only three after "x".
    EXPECT_EQ(r.lines, (std::vector<std::string>{"x    y"}));
    // Tabs count as the four spaces they become: 300 tabs are cut after 1,000 spaces.
    r = decode(dir, std::string(300, '\t'));
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.lines[0], std::string(1000, ' ') + " \u2026");
    r = decode(dir, std::string(1000, 'w'));
    EXPECT_EQ(r.lines[0], std::string(1000, 'w'));  // exactly 1,000 characters stay whole
    // One line of 1 MiB: its first 1,000 characters and " …", nothing more.
    r = decode(dir, std::string(1 << 20, 'q'));
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.lines[0], std::string(1000, 'q') + " \u2026");
    EXPECT_EQ(r.status, TextStatus::complete);
}

TEST(TextDecode, ChunksEndAtLineBreaksAndContinueThere) {
    TempDir dir;
    std::string text;
    // The whole text is about 11 KB, far below 256 KiB, so it is the limit of 500 lines that ends
    // this chunk and not its size.
    for (int i = 1; i <= 1200; ++i) text += "line " + std::to_string(i) + "\n";
    const auto first = decode(dir, text);
    ASSERT_EQ(first.status, TextStatus::more);
    ASSERT_EQ(first.lines.size(), 500u);
    EXPECT_EQ(first.lines.back(), "line 500");
    // Reads the file the helper has just written. The encoding travels with the offset because a
    // chunk from the middle of a file has no mark in front of it.
    const auto second = preview::text_preview_decode(7, dir.path / "t.txt",
                                                     preview::TextResume{first.next_offset, first.encoding});
    EXPECT_EQ(second.start_offset, first.next_offset);
    ASSERT_FALSE(second.lines.empty());
    EXPECT_EQ(second.lines.front(), "line 501");

    // 300 long lines over 256 KiB: cut after the last whole line, the next chunk starts with the next line.
    std::string long_lines;
    // Each line is 999 letters and a line feed, so 1,000 bytes: short enough not to be cut, and
    // 300 of them stay under the limit of 500 lines. Only the chunk size can end the first chunk.
    for (int i = 0; i < 300; ++i) long_lines += std::string(999, static_cast<char>('a' + i % 26)) + "\n";
    const auto a = decode(dir, long_lines);
    ASSERT_EQ(a.status, TextStatus::more);
    EXPECT_EQ(a.next_offset % 1000, 0u);
    const auto b = preview::text_preview_decode(7, dir.path / "t.txt", preview::TextResume{a.next_offset, a.encoding});
    ASSERT_FALSE(b.lines.empty());
    EXPECT_EQ(b.lines.front()[0], static_cast<char>('a' + (a.next_offset / 1000) % 26));
    // The sum also shows that no line is lost or repeated at the seam, and that the first chunk
    // adds no empty line after its last line feed.
    EXPECT_EQ(a.lines.size() + b.lines.size(), 301u);  // the final line feed gives an empty last line
}

TEST(TextDecode, Utf16ChunksAreCutOnWholeUnitsAndPairs) {
    TempDir dir;
    // A UTF-16LE file whose first 8 KiB hold no zero byte: "上" is 0A 4E, a line feed byte inside a
    // character. Then lines of a surrogate pair (U+20000) and "上".
    std::u16string body(5000, u'上');  // 10,000 bytes without a zero byte
    std::u16string rest;
    // The first chunk takes the long line and 499 of these 600, so the second one starts at
    // another short line.
    for (int i = 0; i < 600; ++i) rest += u"𠀀上\n";
    const std::string bytes = utf16(body + u"\n" + rest, true, true);
    const auto first = decode(dir, bytes);
    ASSERT_EQ(first.status, TextStatus::more);
    EXPECT_EQ(first.encoding, TextEncoding::utf16le);
    // The mark is two bytes long, so every code unit starts at an even offset. An odd one would
    // pair the bytes of neighbouring units.
    EXPECT_EQ(first.next_offset % 2, 0u);
    ASSERT_EQ(first.lines.size(), 500u);
    std::string long_line;
    for (int i = 0; i < 1000; ++i) long_line += "上";
    EXPECT_EQ(first.lines[0], long_line + " \u2026");
    EXPECT_EQ(first.lines[1], "𠀀上");
    const auto next = preview::text_preview_decode(7, dir.path / "t.txt",
                                                   preview::TextResume{first.next_offset, first.encoding});
    ASSERT_FALSE(next.lines.empty());
    EXPECT_EQ(next.lines[0], "𠀀上");
    // Resuming inside a surrogate pair would leave half of it alone, and that half would show up
    // here as a replacement character.
    for (const std::string& l : next.lines) EXPECT_EQ(l.find("\xEF\xBF\xBD"), std::string::npos) << l;
}

// The result is a number of bytes: the longest front part that ends with a whole character.
// Prefixes of one buffer stand for chunks cut at different places.
TEST(TextDecode, WholeCharactersNeverCutASequence) {
    const std::string s = "a中";  // 61 E4 B8 AD
    const std::span<const std::uint8_t> b(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    EXPECT_EQ(preview::whole_characters(b.first(4), TextEncoding::utf8), 4u);
    EXPECT_EQ(preview::whole_characters(b.first(3), TextEncoding::utf8), 1u);
    EXPECT_EQ(preview::whole_characters(b.first(2), TextEncoding::utf8), 1u);
    const std::string gb = "a\xD6\xD0\x81\x30\x81\x30";  // a, 中, a four-byte sequence
    const std::span<const std::uint8_t> g(reinterpret_cast<const std::uint8_t*>(gb.data()), gb.size());
    EXPECT_EQ(preview::whole_characters(g, TextEncoding::gb18030), 7u);
    // The digit byte 30 after 81 announces a four-byte sequence. With its last byte missing, all
    // of it is left out and 1 + 2 bytes remain.
    EXPECT_EQ(preview::whole_characters(g.first(6), TextEncoding::gb18030), 3u);
    EXPECT_EQ(preview::whole_characters(g.first(2), TextEncoding::gb18030), 1u);
    const std::string pair = utf16(u"a𠀀", true, false);  // a, high, low
    const std::span<const std::uint8_t> p(reinterpret_cast<const std::uint8_t*>(pair.data()), pair.size());
    EXPECT_EQ(preview::whole_characters(p, TextEncoding::utf16le), 6u);
    EXPECT_EQ(preview::whole_characters(p.first(5), TextEncoding::utf16le), 2u);
    // Four bytes are two whole units, but the second is a high surrogate still waiting for its
    // partner, so only "a" counts.
    EXPECT_EQ(preview::whole_characters(p.first(4), TextEncoding::utf16le), 2u);
}

TEST(TextDecode, MalformedSequencesBecomeReplacementCharacters) {
    // The escape ends at x, which is not a hex digit, so this is a lone high surrogate followed by
    // an ordinary letter. The letter must survive: only the surrogate is replaced.
    const std::string lone = utf16(u"\xD800x", true, false);
    const auto s = preview::decode_text(std::span(reinterpret_cast<const std::uint8_t*>(lone.data()), lone.size()),
                                        TextEncoding::utf16le);
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, "\xEF\xBF\xBDx");
    const std::string bad = "\xD6\xD0\xFF";
    const auto g = preview::decode_text(std::span(reinterpret_cast<const std::uint8_t*>(bad.data()), bad.size()),
                                        TextEncoding::gb18030);
    ASSERT_TRUE(g);
    EXPECT_EQ(*g, "中\xEF\xBF\xBD");
    // With the last argument set, the same bytes give no value instead of a replacement character.
    // A strict failure of this kind tells the caller that the encoding does not fit.
    EXPECT_FALSE(preview::decode_text(std::span(reinterpret_cast<const std::uint8_t*>(bad.data()), bad.size()),
                                      TextEncoding::gb18030, true));
}

}  // namespace
}  // namespace folvin::test
