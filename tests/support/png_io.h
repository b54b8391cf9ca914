#pragma once
// PNG reading and writing for the render tests (8-bit RGBA).
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace folvin::test {

struct RgbaImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;  // width × height × 4

    const uint8_t* at(uint32_t x, uint32_t y) const { return &pixels[(size_t(y) * width + x) * 4]; }
};

// An opaque picture of one colour.
RgbaImage solid_image(uint32_t width, uint32_t height, std::array<uint8_t, 3> rgb);

bool write_png(const std::filesystem::path& path, const RgbaImage& image);
std::optional<RgbaImage> read_png(const std::filesystem::path& path);

}  // namespace folvin::test
