#pragma once
// Pictures made in memory for the decoder tests: JPEG (with EXIF orientation, an ICC profile, CMYK),
// PNG (interlaced, with an ICC profile), GIF, WebP, BMP and ICO.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace folvin::test {

using Bytes = std::vector<std::uint8_t>;

// RGBA pixels of w × h from a function of (x, y).
struct Picture {
    std::uint32_t width = 0, height = 0;
    Bytes rgba;
    static Picture make(std::uint32_t w, std::uint32_t h, const std::function<std::array<std::uint8_t, 4>(std::uint32_t, std::uint32_t)>& f);
    static Picture solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> c);
    const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const { return &rgba[(std::size_t(y) * width + x) * 4]; }
};

struct JpegOptions {
    int quality = 90;
    int orientation = 0;      // 0: no EXIF block
    Bytes icc;                // embedded profile
    bool cmyk = false;        // stored as Adobe CMYK (inverted)
    bool progressive = false;
};
Bytes make_jpeg(const Picture& p, const JpegOptions& o = {});

struct PngOptions {
    bool interlaced = false;
    Bytes icc;
};
Bytes make_png(const Picture& p, const PngOptions& o = {});
// A PNG signature and IHDR claiming w × h, then nothing.
Bytes png_header_only(std::uint32_t w, std::uint32_t h);

// GIF of two frames: the first is `p` (palette of its colours, at most 256; alpha 0 transparent),
// the second a solid colour.
Bytes make_gif(const Picture& p);
Bytes make_webp(const Picture& p);
// BMP: 24 bits bottom-up, or 32 bits with bit fields (alpha kept), or 8 bits through a palette.
Bytes make_bmp24(const Picture& p, bool top_down = false);
Bytes make_bmp32_bitfields(const Picture& p);
Bytes make_bmp8(const Picture& p);
// 8 bits through a palette, run-length coded (RLE8), bottom-up.
Bytes make_bmp_rle8(const Picture& p);
// ICO with one 32-bit DIB entry (and its AND mask) or one PNG entry.
Bytes make_ico_dib(const Picture& p);
Bytes make_ico_png(const Picture& p);

// An RGB profile with linear (gamma 1) sRGB primaries.
Bytes linear_rgb_profile();

void write_bytes(const std::filesystem::path& path, const Bytes& bytes);

}  // namespace folvin::test
