#pragma once
// JPEG files written for the benchmarks, their rows filled by the caller.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include <filesystem>
#include <functional>
#include <vector>

namespace folvin::bench {

// Fills one row of RGB pixels (width × 3 bytes) for row y.
using JpegRowFill = std::function<void(std::uint32_t y, std::vector<std::uint8_t>& row)>;

// Writes a w × h RGB JPEG at the quality, baseline or progressive; false when the file cannot be written.
inline bool write_jpeg(const std::filesystem::path& path, std::uint32_t w, std::uint32_t h, int quality,
                       bool progressive, const JpegRowFill& fill) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 3);
    while (c.next_scanline < h) {
        fill(c.next_scanline, row);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return std::fclose(f) == 0;
}

}  // namespace folvin::bench
