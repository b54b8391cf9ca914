/*
 * Converts between flat RGBA buffers and PNG files through libpng's simplified API, with rows
 * packed top to bottom without padding. Failures come back as false or an empty optional, without
 * libpng's message.
 */
#include "support/png_io.h"

#include <png.h>

#include <cstdio>

namespace folvin::test {

RgbaImage solid_image(uint32_t width, uint32_t height, std::array<uint8_t, 3> rgb) {
    // Widening first keeps the byte count out of 32-bit arithmetic; 2 × 3 pixels take 24 bytes.
    RgbaImage img{width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
    for (size_t i = 0; i < img.pixels.size(); i += 4) {
        img.pixels[i] = rgb[0];
        img.pixels[i + 1] = rgb[1];
        img.pixels[i + 2] = rgb[2];
        img.pixels[i + 3] = 255;
    }
    return img;
}

bool write_png(const std::filesystem::path& path, const RgbaImage& image) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = image.width;
    img.height = image.height;
    img.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&img, path.c_str(), 0, image.pixels.data(), 0, nullptr) != 0;
}

std::optional<RgbaImage> read_png(const std::filesystem::path& path) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return std::nullopt;
    // Set between the two read calls and before PNG_IMAGE_SIZE: it makes libpng convert the source
    // to four 8-bit channels.
    img.format = PNG_FORMAT_RGBA;
    RgbaImage out;
    out.width = img.width;
    out.height = img.height;
    out.pixels.resize(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, out.pixels.data(), 0, nullptr)) return std::nullopt;
    return out;
}

}  // namespace folvin::test
