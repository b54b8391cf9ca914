// Fuzzes text preview decoding: chunks of any bytes in every encoding, detected or given. Lines are
// always UTF-8, at most 500 and at most 1,000 characters (and the mark of a cut line); a chunk never
// ends inside a character it could have kept whole.
// fuzz-deps: preview
// fuzz-max-len: 65536
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "base/utf8.h"
#include "preview/text_decode.h"

#include "fuzz_fail.h"

using namespace folvin::preview;
using folvin::fuzz::fail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = folvin::fuzz::split_selector(data, size);
    if (!input) return 0;
    const std::uint8_t sel = input->selector;
    const std::span<const std::uint8_t> rest = input->rest;
    const auto encoding = static_cast<TextEncoding>((sel >> 2) & 3);
    const std::optional<TextEncoding> resume = (sel & 2) ? std::optional(encoding) : std::nullopt;
    const TextChunk chunk = decode_text_chunk(rest, (sel & 1) != 0, resume);
    if (chunk.ok) {
        if (chunk.length == 0 || chunk.length > rest.size()) fail("a chunk outside its bytes");
        if (chunk.lines.size() > kTextChunkLines) fail("more than 500 lines in a chunk");
        for (const std::string& line : chunk.lines) {
            if (!folvin::base::is_valid_utf8(line)) fail("a line that is not UTF-8");
            if (folvin::base::utf8_char_count(line) > kTextLineChars + 2) fail("a line longer than 1,000 characters");
        }
    }
    for (int e = 0; e < 4; ++e) {
        const auto enc = static_cast<TextEncoding>(e);
        const std::optional<std::string> lossy = decode_text(rest, enc);
        if (!lossy || !folvin::base::is_valid_utf8(*lossy)) fail("lossy decoding gave no UTF-8");
        if (const std::optional<std::string> strict = decode_text(rest, enc, true); strict && *strict != *lossy)
            fail("strict and lossy decoding differ on valid input");
        if (whole_characters(rest, enc) > rest.size()) fail("whole characters beyond the bytes");
    }
    std::size_t bom = 0;
    (void)detect_text_encoding(rest, bom);
    if (bom > 3) fail("a byte-order mark longer than 3 bytes");
    return 0;
}
