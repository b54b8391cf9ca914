/*
 * Fills rect items and RGBA buffers for a test frame, and compares pixels read back from a target
 * with an expected colour, channel by channel within a tolerance.
 */
#pragma once
// Small builders and pixel checks shared by the render tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "render/frame_data.h"
#include "support/png_io.h"
#include "render/text.h"

namespace folvin::test {

inline render::RectItem make_rect(float x, float y, float w, float h, render::Color c = {0, 0, 0, 1}, float radius = 0,
                                  uint8_t snap = 1) {
    render::RectItem r;
    r.x = x;
    r.y = y;
    r.w = w;
    r.h = h;
    std::copy(c.begin(), c.end(), r.color);
    r.radius = radius;
    r.snap = snap;
    return r;
}

// w × h RGBA pixels of one opaque colour.
inline std::vector<uint8_t> solid_image(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
    // The cast comes first so that the product is not computed in 32 bits, where a large image
    // would wrap.
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = r;
        px[i + 1] = g;
        px[i + 2] = b;
        px[i + 3] = 255;
    }
    return px;
}

// Alpha is not compared, so a wrong alpha in the target goes unnoticed here.
inline bool color_near(const uint8_t* px, int r, int g, int b, int tol) {
    return std::abs(px[0] - r) <= tol && std::abs(px[1] - g) <= tol && std::abs(px[2] - b) <= tol;
}

// Returns an assertion result instead of a bool, so a failure names the pixel with both colours
// and the test can append its own message.
inline ::testing::AssertionResult pixel_is(const RgbaImage& img, uint32_t x, uint32_t y, int r, int g, int b,
                                           int tol = 6) {
    const uint8_t* p = img.at(x, y);
    if (color_near(p, r, g, b, tol)) return ::testing::AssertionSuccess();
    // The casts make the channels print as numbers; a uint8_t would be streamed as a character.
    return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") is " << int(p[0]) << "," << int(p[1])
                                         << "," << int(p[2]) << " expected " << r << "," << g << "," << b;
}

}  // namespace folvin::test
