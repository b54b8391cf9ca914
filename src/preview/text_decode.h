#pragma once
// Text previews: a file read in chunks of at most 500 lines and about 256 KiB, each ending at a line
// break where it can, decoded as UTF-8, UTF-16 (with a byte-order mark) or GB18030 and split into
// lines ready to be shaped.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "preview/preview_cache.h"

namespace folvin::preview {

inline constexpr std::size_t kTextChunkBytes = 262'144;
inline constexpr std::size_t kTextChunkLines = 500;
inline constexpr std::size_t kTextLineChars = 1000;

// One chunk decoded from the bytes read for it: where it ends (after the 500th line feed, or the
// last one before the byte limit; at the end of the file, the end), whether more follows, the
// encoding (detected for a first chunk, given for a continuation) and the lines. `eof` says the file
// ended before the limits. Not ok for binary or empty input.
struct TextChunk {
    bool ok = false;
    bool more = false;
    std::size_t length = 0;  // bytes of the chunk, from its start
    TextEncoding encoding = TextEncoding::utf8;
    std::vector<std::string> lines;
};
TextChunk decode_text_chunk(std::span<const std::uint8_t> bytes, bool eof, std::optional<TextEncoding> resume);

// The decode of one chunk (the body of a text decode job): the first chunk from offset 0 with the
// encoding detected, a continuation from `resume` with its encoding.
TextPreviewResult text_preview_decode(std::uint64_t key, const std::filesystem::path& path,
                                      std::optional<TextResume> resume);

// The encoding of a first chunk: a byte-order mark, else strict UTF-8, else strict GB18030, else
// UTF-8. `bom` receives the mark's length.
TextEncoding detect_text_encoding(std::span<const std::uint8_t> bytes, std::size_t& bom);

// The bytes decoded in an encoding as UTF-8, malformed sequences replaced by U+FFFD. `strict`
// answers none at the first malformed sequence instead.
std::optional<std::string> decode_text(std::span<const std::uint8_t> bytes, TextEncoding encoding, bool strict = false);

// The end of the longest prefix of `bytes` that holds whole characters of the encoding (a UTF-16
// surrogate pair and a multi-byte UTF-8 or GB18030 sequence are never cut).
std::size_t whole_characters(std::span<const std::uint8_t> bytes, TextEncoding encoding);

// The decoded text split into display lines: one trailing carriage return removed per line, tabs
// as four spaces, lines over 1,000 characters cut with " …"; `more` drops the empty piece after
// the last line feed. At most 500 lines.
std::vector<std::string> split_text_lines(std::string_view text, bool more);

}  // namespace folvin::preview
