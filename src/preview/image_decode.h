#pragma once
// Image decoding for previews and thumbnails: PNG, JPEG, GIF (first frame), WebP (first frame),
// BMP and ICO, told apart by their leading bytes (the extension only when those say nothing),
// decoded at the size asked (never larger than max side T on the long side, never enlarged), with
// an embedded ICC profile converted to sRGB and a JPEG's EXIF orientation applied. The result is
// 8-bit RGBA, rows top to bottom.
//
// Every decoder reads the picture's size from its header first and fails a picture of more than
// kMaxPixels before it allocates anything for it. Pictures much larger than asked are decoded
// smaller by the decoder itself where it can (JPEG by the smallest n/8 that covers the asked size;
// WebP by its scaler) and are otherwise shrunk row by row as they arrive, so a thumbnail never
// holds the full-size picture.
//
// Once a decoder knows from the header how much memory its decode will hold (what its library keeps
// of the picture, its own rows and the result), it asks the caller's memory gate before allocating
// it; the decode pool's gate waits for room in its budget.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "preview/decode_budget.h"

namespace folvin::preview {

struct DecodedImage {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  // width × height × 4
};

enum class DecodeFailure : std::uint8_t {
    unreadable = 0,      // cannot be opened or read
    unknown_format = 1,  // no format this program reads
    corrupt = 2,         // a damaged or truncated header or data
    too_large = 3,       // more than kMaxPixels
    zero_size = 4,       // a width or height of 0
    changed = 5,         // the file changed or vanished while it was decoded
    cancelled = 6,       // given up while it waited for memory
};

using DecodeOutcome = std::expected<DecodedImage, DecodeFailure>;

enum class ImageFormat : std::uint8_t { unknown = 0, png, jpeg, gif, webp, bmp, ico };

// The format of the leading bytes (at least 12 are looked at when there are that many); when they
// name none, the extension's (without its dot, any case).
ImageFormat sniff_image_format(std::span<const std::uint8_t> head, std::string_view extension);

// The size a picture of w × h gets when asked at T: unchanged when max(w, h) ≤ T, otherwise scaled
// so that the long side is T (each side rounded, at least 1).
struct PixelSize {
    std::uint32_t width = 0, height = 0;
    bool operator==(const PixelSize&) const = default;
};
PixelSize fitted_size(std::uint32_t w, std::uint32_t h, std::uint32_t target);

// Decodes the file at T. The file is read as it is decoded; when its size or modification time
// differ after the decode from before, or its name no longer leads to it, the decode fails as
// `changed`. `between` runs after the decode, before that check (tests change the file there).
DecodeOutcome decode_image_file(const std::filesystem::path& path, std::uint32_t target,
                                const std::function<void()>& between = {}, const MemoryGate& gate = {});

// Decodes bytes held in memory at T (the extension helps only when the bytes name no format).
DecodeOutcome decode_image_bytes(std::span<const std::uint8_t> bytes, std::uint32_t target,
                                 std::string_view extension = {}, const MemoryGate& gate = {});

}  // namespace folvin::preview
