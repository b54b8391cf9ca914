#pragma once
// Checks of offscreen renders: expected colours at chosen pixels (opaque or blended over a
// background), the amount of "ink" in a box, a one-colour 16 × 16 icon, and the difference to a
// kept reference image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "support/png_io.h"
#include "ui/draw_primitives.h"

namespace folvin::test {

struct Rgb {
    int r, g, b;
};

inline Rgb opaque(ui::PackedColor c) { return {int(c & 0xff), int((c >> 8) & 0xff), int((c >> 16) & 0xff)}; }

// The colour `top` shows over an opaque `under` (straight alpha blending).
inline Rgb over(ui::PackedColor top, Rgb under) {
    const auto t = ui::unpack_rgba(top);
    auto ch = [&](int i, int u) { return int(std::lround((t[i] * t[3] + (u / 255.0f) * (1 - t[3])) * 255)); };
    return {ch(0, under.r), ch(1, under.g), ch(2, under.b)};
}
inline Rgb over(ui::PackedColor top, ui::PackedColor under) { return over(top, opaque(under)); }

inline ::testing::AssertionResult pixel_is(const RgbaImage& img, float fx, float fy, Rgb c, int tol = 8) {
    const auto x = uint32_t(fx), y = uint32_t(fy);
    const uint8_t* p = img.at(x, y);
    if (std::abs(p[0] - c.r) <= tol && std::abs(p[1] - c.g) <= tol && std::abs(p[2] - c.b) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") is " << int(p[0]) << "," << int(p[1]) << ","
                                         << int(p[2]) << " expected " << c.r << "," << c.g << "," << c.b;
}

// Pixels of the box that differ from the background by more than 40 in some channel.
inline int ink(const RgbaImage& img, float x0, float y0, float w, float h, Rgb bg) {
    int n = 0;
    for (uint32_t y = uint32_t(y0); y < uint32_t(y0 + h); ++y)
        for (uint32_t x = uint32_t(x0); x < uint32_t(x0 + w); ++x) {
            const uint8_t* p = img.at(x, y);
            n += std::abs(p[0] - bg.r) > 40 || std::abs(p[1] - bg.g) > 40 || std::abs(p[2] - bg.b) > 40;
        }
    return n;
}

inline std::vector<uint8_t> solid_icon(uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> px(16 * 16 * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = r;
        px[i + 1] = g;
        px[i + 2] = b;
        px[i + 3] = 255;
    }
    return px;
}

// Mean channel difference and the number of channel values more than 48 apart, over the whole image.
struct ImageDifference {
    double mean = 0;
    std::size_t far = 0;
    std::size_t counted = 0;
};
inline ImageDifference image_difference(const RgbaImage& a, const RgbaImage& b) {
    ImageDifference d;
    double sum = 0;
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const int diff = std::abs(int(a.at(x, y)[c]) - int(b.at(x, y)[c]));
                sum += diff;
                d.far += diff > 48;
                ++d.counted;
            }
    d.mean = d.counted ? sum / double(d.counted) : 0;
    return d;
}

}  // namespace folvin::test
