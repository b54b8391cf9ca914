// JPEG previews decoded at a reduced scale: the exact asked size, and pixels close to those of a full
// decode shrunk by the same filter; large pictures, whose rows are converted and shrunk beside the
// decoder, keep every row's colour and fail cleanly when cut short.
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "preview/image_decode.h"
#include "preview/image_formats.h"
#include "preview/image_makers.h"
#include "preview/resample.h"

namespace folvin::test {
namespace {

using preview::PixelSize;

// Slow waves across and down, and a diagonal ramp: nothing finer than a few pixels.
Picture smooth(std::uint32_t w, std::uint32_t h) {
    return Picture::make(w, h, [w, h](std::uint32_t x, std::uint32_t y) {
        const double fx = (x + 0.5) / w, fy = (y + 0.5) / h;
        const auto r = static_cast<std::uint8_t>(128 + 90 * std::sin(2 * std::numbers::pi * 1.3 * fx + 0.5));
        const auto g = static_cast<std::uint8_t>(128 + 90 * std::cos(2 * std::numbers::pi * 0.9 * fy));
        const auto b = static_cast<std::uint8_t>(40 + 170 * (fx + fy) / 2);
        return std::array<std::uint8_t, 4>{r, g, b, 255};
    });
}

// libjpeg-turbo's full-size decode of the bytes, shrunk row by row with the triangle filter.
preview::DecodedImage full_decode_shrunk(const Bytes& jpeg, PixelSize want) {
    jpeg_decompress_struct ci{};
    jpeg_error_mgr err{};
    ci.err = jpeg_std_error(&err);
    jpeg_create_decompress(&ci);
    jpeg_mem_src(&ci, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&ci, TRUE);
    ci.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&ci);
    preview::RowShrinker shrinker(ci.output_width, ci.output_height, want.width, want.height, true);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(ci.output_width) * 4);
    while (ci.output_scanline < ci.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&ci, rows, 1);
        shrinker.push(row.data());
    }
    jpeg_finish_decompress(&ci);
    jpeg_destroy_decompress(&ci);
    return shrinker.take();
}

TEST(JpegScaling, AScaledDecodeHasTheAskedSizeAndTheLookOfAFullOne) {
    struct Case {
        std::uint32_t w, h;
        unsigned eighths_2048, eighths_256;  // the decoder's scale at 2048 and at 256
    };
    const Case cases[] = {
        {6000, 4000, 3, 1}, {4000, 3000, 5, 1}, {2049, 1, 8, 1}, {2047, 2047, 8, 1}, {16, 16, 8, 8},
    };
    for (const Case& c : cases) {
        const Bytes jpeg = make_jpeg(smooth(c.w, c.h), {.quality = 95});
        for (const auto& [target, eighths] : {std::pair{2048u, c.eighths_2048}, std::pair{256u, c.eighths_256}}) {
            SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(target));
            EXPECT_EQ(preview::jpeg_scale_eighths(c.w, c.h, target), eighths);
            const PixelSize want = preview::fitted_size(c.w, c.h, target);
            const auto img = preview::decode_image_bytes(jpeg, target);
            ASSERT_TRUE(img.has_value());
            ASSERT_EQ((PixelSize{img->width, img->height}), want);
            ASSERT_EQ(img->rgba.size(), std::size_t{want.width} * want.height * 4);
            const preview::DecodedImage ref = full_decode_shrunk(jpeg, want);
            int worst = 0;
            double total = 0;
            for (std::size_t i = 0; i < ref.rgba.size(); ++i) {
                const int d = std::abs(int{img->rgba[i]} - int{ref.rgba[i]});
                worst = std::max(worst, d);
                total += d;
            }
            // Measured: at most 3 levels apart, 0.34 on average.
            EXPECT_LE(worst, 4);
            EXPECT_LE(total / static_cast<double>(ref.rgba.size()), 0.5);
        }
    }
}

void expect_colour(const preview::DecodedImage& img, std::uint32_t x, std::uint32_t y, std::array<int, 3> want) {
    const std::uint8_t* px = &img.rgba[(std::size_t{y} * img.width + x) * 4];
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(px[i], want[i], 14) << "at " << x << "," << y << " channel " << i;
    EXPECT_EQ(px[3], 255) << "at " << x << "," << y;
}

TEST(JpegScaling, LargePicturesKeepEveryRowsColourThroughEachConversion) {
    // Red above, blue below: a band shrunk out of turn or overwritten while shrunk shows up as the
    // wrong colour in some row. 2400 × 1800 at 2048 is large enough to be shrunk beside the decoder.
    const Picture picture = Picture::make(2400, 1800, [](std::uint32_t, std::uint32_t y) {
        return y < 900 ? std::array<std::uint8_t, 4>{255, 0, 0, 255} : std::array<std::uint8_t, 4>{0, 0, 255, 255};
    });
    const Bytes plain = make_jpeg(picture, {.quality = 95});
    const Bytes adobe_cmyk = make_jpeg(picture, {.quality = 95, .cmyk = true});
    const Bytes progressive = make_jpeg(picture, {.quality = 95, .progressive = true});
    for (const Bytes* bytes : {&plain, &adobe_cmyk, &progressive}) {
        const auto img = preview::decode_image_bytes(*bytes, 2048);
        ASSERT_TRUE(img.has_value());
        ASSERT_EQ((PixelSize{img->width, img->height}), (PixelSize{2048, 1536}));
        for (std::uint32_t y : {0u, 40u, 300u, 700u, 760u})
            expect_colour(*img, 1000, y, {255, 0, 0});
        for (std::uint32_t y : {780u, 1000u, 1400u, 1535u}) expect_colour(*img, 1000, y, {0, 0, 255});
    }
    // Turned a quarter clockwise by its EXIF orientation: the red top becomes the right side.
    const auto turned = preview::decode_image_bytes(make_jpeg(picture, {.quality = 95, .orientation = 6}), 2048);
    ASSERT_TRUE(turned.has_value());
    ASSERT_EQ((PixelSize{turned->width, turned->height}), (PixelSize{1536, 2048}));
    for (std::uint32_t x : {0u, 400u, 740u}) expect_colour(*turned, x, 1000, {0, 0, 255});
    for (std::uint32_t x : {800u, 1200u, 1535u}) expect_colour(*turned, x, 1000, {255, 0, 0});
    // A linear-light profile lifts mid grey in every row, the last band's as well.
    const Bytes grey = make_jpeg(Picture::solid(2400, 1800, {128, 128, 128, 255}),
                                 {.quality = 95, .icc = linear_rgb_profile()});
    const auto lifted = preview::decode_image_bytes(grey, 2048);
    ASSERT_TRUE(lifted.has_value());
    for (std::uint32_t y : {0u, 768u, 1535u}) EXPECT_GT(lifted->rgba[(std::size_t{y} * 2048 + 1024) * 4], 170) << y;
}

TEST(JpegScaling, AThumbnailAsksForTheMemoryOfItsScaledDecodeAndAProgressivePictureForItsBlocks) {
    // 4000 × 3000: 48 MB as RGBA. A baseline picture's thumbnail is decoded at 1/8 (500 × 375) and
    // holds a few rows of blocks; a progressive one keeps every block's coefficients until its last
    // scan, whatever the output size, and asks for them before libjpeg-turbo allocates them.
    const Picture picture = smooth(4000, 3000);
    std::uint64_t asked = 0;
    const preview::MemoryGate gate = [&](std::uint64_t bytes) {
        asked += bytes;
        return true;
    };
    const auto thumb = preview::decode_image_bytes(make_jpeg(picture, {.quality = 90}), 256, {}, gate);
    ASSERT_TRUE(thumb.has_value());
    EXPECT_EQ((PixelSize{thumb->width, thumb->height}), (PixelSize{256, 192}));
    EXPECT_GT(asked, 256u * 192 * 4);
    EXPECT_LT(asked, 4u << 20) << "a baseline thumbnail holds little of the picture";
    asked = 0;
    ASSERT_TRUE(preview::decode_image_bytes(make_jpeg(picture, {.quality = 90, .progressive = true}), 256, {}, gate));
    // 4:2:0: 500 × 375 luma blocks and a quarter of that for each chroma plane, 128 bytes each.
    EXPECT_GE(asked, 500u * 375 * 128 * 3 / 2);
    EXPECT_LT(asked, 500u * 376 * 128 * 3 / 2 + (8u << 20));
}

TEST(JpegScaling, ALargeJpegCutShortFailsWhileItsRowsAreShrunk) {
    const Bytes jpeg = make_jpeg(smooth(3000, 2000), {.quality = 95});
    for (const double kept : {0.3, 0.7, 0.99}) {
        SCOPED_TRACE(kept);
        const Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(static_cast<double>(jpeg.size()) * kept));
        EXPECT_EQ(preview::decode_image_bytes(cut, 2048).error(), preview::DecodeFailure::corrupt);
    }
}

}  // namespace
}  // namespace folvin::test
