#pragma once
// The decoder of each image format, behind decode_image_file and decode_image_bytes.
#include <cstdint>
#include <optional>

#include "preview/byte_source.h"
#include "preview/image_decode.h"

namespace folvin::preview {

// The header's size is usable: none, or why not (a zero side, more than kMaxPixels).
std::optional<DecodeFailure> check_dimensions(std::uint64_t width, std::uint64_t height);

// The JPEG decoder's scale n/8 (1 to 8) for a w × h picture asked at T: the smallest whose picture
// (each side w × n / 8 rounded up) still covers the size asked.
unsigned jpeg_scale_eighths(std::uint32_t w, std::uint32_t h, std::uint32_t target);

// What a decoder asks its gate for: true to go on (also without a gate).
bool admit(const MemoryGate& gate, std::uint64_t bytes);

// The memory a decode keeps beside its library's: the RowShrinker of src_w × src_h to dst_w × dst_h
// (its taps, the rows it sums, the result) and a few source rows of src_w RGBA pixels.
std::uint64_t shrink_memory(std::uint64_t src_w, std::uint64_t src_h, std::uint64_t dst_w, std::uint64_t dst_h);

DecodeOutcome decode_jpeg(ByteSource& src, std::uint32_t target, const MemoryGate& gate);
DecodeOutcome decode_png(ByteSource& src, std::uint32_t target, const MemoryGate& gate);
DecodeOutcome decode_gif(ByteSource& src, std::uint32_t target, const MemoryGate& gate);
DecodeOutcome decode_webp(ByteSource& src, std::uint32_t target, const MemoryGate& gate);
DecodeOutcome decode_bmp(ByteSource& src, std::uint32_t target, const MemoryGate& gate);
DecodeOutcome decode_ico(ByteSource& src, std::uint32_t target, const MemoryGate& gate);

// A BMP's pixel data without the 14-byte file header (the form ICO entries use): `dib` is the
// info header followed by the palette and pixels. With `and_mask` the height holds the picture and
// its 1-bit transparency mask. Uncompressed pixels that the header says reach past the end of the
// data are refused before anything is made for them.
DecodeOutcome decode_dib(ByteSource& src, std::uint64_t dib_offset, std::uint64_t pixel_offset, bool and_mask,
                         std::uint32_t target, const MemoryGate& gate);

}  // namespace folvin::preview
