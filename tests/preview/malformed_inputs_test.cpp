// Every input the preview fuzzers keep (tests/data/malformed/preview_*) decodes or fails cleanly in
// the ordinary suite too: the first byte picks the variant, as in the fuzz targets.
#include <gtest/gtest.h>

#include "base/utf8.h"
#include "preview/image_decode.h"
#include "preview/pdf_decode.h"
#include "preview/text_decode.h"
#include "support/malformed_inputs.h"

namespace folvin::test {
namespace {

// Drops the selector byte, so decoders see only the payload. An empty string would wrap the size
// to a huge value, hence the non-empty assertion before it in each test. The span borrows the
// string's buffer and must not outlive it.
std::span<const std::uint8_t> rest_of(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()) + 1, bytes.size() - 1};
}

TEST(MalformedPreviewInputs, ImagesFailCleanly) {
    for_each_malformed_input("preview_image", [](const std::string& bytes) {
        ASSERT_FALSE(bytes.empty());
        for (std::uint32_t target : {64u, 2048u}) {
            const preview::DecodeOutcome out = preview::decode_image_bytes(rest_of(bytes), target);
            // A refused input passes; only an outcome that claims success has its size and buffer
            // checked.
            if (!out) continue;
            EXPECT_LE(std::max(out->width, out->height), target);
            EXPECT_EQ(out->rgba.size(), std::size_t(out->width) * out->height * 4);
        }
    });
}

TEST(MalformedPreviewInputs, TextGivesUtf8Lines) {
    for_each_malformed_input("preview_text", [](const std::string& bytes) {
        ASSERT_FALSE(bytes.empty());
        // Bit 0 is the flag passed on, bit 1 says whether an encoding is forced, bits 2 and 3 say
        // which. For 0x0B, the flag is set and encoding (0x0B >> 2) & 3 = 2 is forced.
        const std::uint8_t sel = static_cast<std::uint8_t>(bytes[0]);
        const auto encoding = static_cast<preview::TextEncoding>((sel >> 2) & 3);
        const preview::TextChunk chunk = preview::decode_text_chunk(
            rest_of(bytes), (sel & 1) != 0, (sel & 2) ? std::optional(encoding) : std::nullopt);
        for (const std::string& line : chunk.lines) EXPECT_TRUE(base::is_valid_utf8(line)) << line;
        // Covers each value the two selector bits can give, so every input meets all four
        // encodings whatever its first byte says.
        for (int e = 0; e < 4; ++e) {
            const auto text = preview::decode_text(rest_of(bytes), static_cast<preview::TextEncoding>(e));
            ASSERT_TRUE(text);
            EXPECT_TRUE(base::is_valid_utf8(*text));
        }
    });
}

TEST(MalformedPreviewInputs, PdfsFailCleanly) {
    for_each_malformed_input("preview_pdf", [](const std::string& bytes) {
        ASSERT_FALSE(bytes.empty());
        const preview::PdfRender r = preview::render_pdf_bytes(rest_of(bytes), std::nullopt, 256, 0);
        // No pixels is a valid answer here; pixels must fill width × height at four bytes each.
        if (r.pixels) {
            EXPECT_EQ(r.pixels->size(), std::size_t(r.width) * r.height * 4);
        }
    });
}

}  // namespace
}  // namespace folvin::test
