// Image decoding: the size rules, every format read, orientation, colour profiles, the pixel limit
// and damaged or changing files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "preview/image_decode.h"
#include "preview/image_makers.h"
#include "preview/preview_cache.h"
#include "preview/resample.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

using preview::DecodeFailure;
using preview::PixelSize;

struct SizeCase {
    std::uint32_t w, h, target;
    PixelSize want;
};

TEST(FittedSize, FollowsTheLongSide) {
    const SizeCase cases[] = {
        {4000, 3000, 2048, {2048, 1536}}, {4000, 3000, 256, {256, 192}}, {10000, 10, 256, {256, 1}},
        {100, 100, 2048, {100, 100}},     {3000, 4000, 256, {192, 256}}, {2048, 2048, 2048, {2048, 2048}},
        {2049, 1, 2048, {2048, 1}},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "@" + std::to_string(c.target));
        EXPECT_EQ(preview::fitted_size(c.w, c.h, c.target), c.want);
    }
}

Picture halves(std::uint32_t w, std::uint32_t h) {
    // Left half red, right half blue.
    return Picture::make(w, h, [w](std::uint32_t x, std::uint32_t) {
        return x < w / 2 ? std::array<std::uint8_t, 4>{255, 0, 0, 255} : std::array<std::uint8_t, 4>{0, 0, 255, 255};
    });
}

void expect_near(const std::uint8_t* px, std::array<int, 4> want, int tolerance, const char* what) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(px[i], want[i], tolerance) << what << " channel " << i;
}

TEST(ImageDecode, CameraJpegShrinksToTheAskedSizes) {
    TempDir dir;
    const auto path = dir.path / "photo.jpg";
    write_bytes(path, make_jpeg(halves(4000, 3000), {.quality = 80}));
    for (auto [target, want] : {std::pair{2048u, PixelSize{2048, 1536}}, std::pair{256u, PixelSize{256, 192}}}) {
        auto img = preview::decode_image_file(path, target);
        ASSERT_TRUE(img.has_value());
        EXPECT_EQ((PixelSize{img->width, img->height}), want);
        ASSERT_EQ(img->rgba.size(), std::size_t(want.width) * want.height * 4);
        expect_near(&img->rgba[(std::size_t(want.height / 2) * want.width + 10) * 4], {255, 0, 0, 255}, 8, "left");
        expect_near(&img->rgba[(std::size_t(want.height / 2) * want.width + want.width - 10) * 4], {0, 0, 255, 255}, 8,
                    "right");
    }
}

TEST(ImageDecode, EveryFormatReadsItsPixels) {
    // A picture with a transparent corner where the format can hold one.
    const Picture p = Picture::make(40, 30, [](std::uint32_t x, std::uint32_t y) {
        if (x < 10 && y < 10) return std::array<std::uint8_t, 4>{0, 0, 0, 0};
        return x < 20 ? std::array<std::uint8_t, 4>{255, 0, 0, 255} : std::array<std::uint8_t, 4>{0, 255, 0, 255};
    });
    struct Case {
        const char* name;
        Bytes bytes;
        bool alpha;
        int tolerance;
    };
    const Case cases[] = {
        {"png", make_png(p), true, 0},
        {"png-interlaced", make_png(p, {.interlaced = true}), true, 0},
        {"jpeg", make_jpeg(p, {.quality = 95}), false, 12},
        {"jpeg-progressive", make_jpeg(p, {.quality = 95, .progressive = true}), false, 12},
        {"gif", make_gif(p), true, 0},
        {"webp", make_webp(p), true, 0},
        {"bmp24", make_bmp24(p), false, 0},
        {"bmp24-top-down", make_bmp24(p, true), false, 0},
        {"bmp32", make_bmp32_bitfields(p), true, 0},
        {"bmp8", make_bmp8(p), false, 0},
        {"bmp-rle8", make_bmp_rle8(p), false, 0},
        {"ico-dib", make_ico_dib(p), true, 0},
        {"ico-png", make_ico_png(p), true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto img = preview::decode_image_bytes(c.bytes, 2048);
        ASSERT_TRUE(img.has_value()) << static_cast<int>(img.error());
        ASSERT_EQ(img->width, 40u);
        ASSERT_EQ(img->height, 30u);
        auto at = [&](std::uint32_t x, std::uint32_t y) { return &img->rgba[(std::size_t(y) * 40 + x) * 4]; };
        expect_near(at(15, 20), {255, 0, 0, 255}, c.tolerance, "red");
        expect_near(at(30, 5), {0, 255, 0, 255}, c.tolerance, "green");
        if (c.alpha) {
            EXPECT_EQ(at(2, 2)[3], 0) << "transparent corner";
        }
    }
}

TEST(ImageDecode, AnInterlacedPngMuchLargerThanAskedIsReadOnlyAsFarAsItsFirstPasses) {
    // Quadrants of four colours with a one-pixel grid of black lines every 8 pixels, and odd sizes:
    // a pass pixel put in the wrong place shows as a colour of the wrong quadrant or as black.
    const auto pattern = [](std::uint32_t w, std::uint32_t h) {
        return Picture::make(w, h, [w, h](std::uint32_t x, std::uint32_t y) {
            const bool right = x >= w / 2, low = y >= h / 2;
            const std::uint8_t fine = (x % 8 == 3 || y % 8 == 5) ? 0 : 1;
            return std::array<std::uint8_t, 4>{std::uint8_t(right ? 240 * fine : 0), std::uint8_t(low ? 240 * fine : 0),
                                               std::uint8_t(right == low ? 240 * fine : 0), 255};
        });
    };
    struct Case {
        std::uint32_t w, h;
        bool reduced;  // read at reduced scale: the decode asks far less memory than the picture's
    };
    // Thumbnails of 64 × 48; the grid read is the coarsest still twice that size.
    const Case cases[] = {
        {1029, 771, true},  // every 8th pixel each way
        {515, 387, true},   // every 4th
        {259, 195, true},   // every 2nd
        {100, 80, false},   // not twice the asked size: read whole
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        const Picture p = pattern(c.w, c.h);
        std::uint64_t asked = 0;
        const preview::MemoryGate gate = [&](std::uint64_t bytes) {
            asked += bytes;
            return true;
        };
        auto interlaced = preview::decode_image_bytes(make_png(p, {.interlaced = true}), 64, {}, gate);
        auto plain = preview::decode_image_bytes(make_png(p), 64);
        ASSERT_TRUE(interlaced.has_value()) << static_cast<int>(interlaced.error());
        ASSERT_TRUE(plain.has_value());
        ASSERT_EQ((PixelSize{interlaced->width, interlaced->height}), (PixelSize{plain->width, plain->height}));
        if (c.reduced) {
            EXPECT_LT(asked, std::uint64_t{c.w} * c.h * 4 / 2);
        }
        // Well inside each quadrant the grid lines fall between the sampled pixels or are averaged
        // away alike: the quadrant's colour, as in the plain picture.
        const std::uint32_t W = interlaced->width, H = interlaced->height;
        for (auto [fx, fy] : {std::pair{0.25, 0.25}, std::pair{0.75, 0.25}, std::pair{0.25, 0.75}, std::pair{0.75, 0.75}}) {
            const auto x = static_cast<std::uint32_t>(fx * W), y = static_cast<std::uint32_t>(fy * H);
            const std::uint8_t* got = &interlaced->rgba[(std::size_t(y) * W + x) * 4];
            const std::uint8_t* want = &plain->rgba[(std::size_t(y) * W + x) * 4];
            for (int i = 0; i < 3; ++i) {
                // The colour's channels are either off or on in both (the grid lines only dim them).
                EXPECT_EQ(got[i] > 100, want[i] > 100) << "at " << x << "," << y << " channel " << i;
            }
            EXPECT_EQ(got[3], 255);
        }
    }
}

TEST(ImageDecode, ContentDecidesTheFormatNotTheName) {
    TempDir dir;
    const auto path = dir.path / "photo.png";
    write_bytes(path, make_jpeg(halves(64, 32)));
    auto img = preview::decode_image_file(path, 2048);
    ASSERT_TRUE(img.has_value());
    EXPECT_EQ(img->width, 64u);
    // With bytes that say nothing, the extension decides.
    EXPECT_EQ(preview::sniff_image_format(Bytes{1, 2, 3}, "JPG"), preview::ImageFormat::jpeg);
    EXPECT_EQ(preview::sniff_image_format(Bytes{1, 2, 3}, "txt"), preview::ImageFormat::unknown);
}

TEST(ImageDecode, ExifOrientationTurnsThePicture) {
    // 40 × 20, left red, right blue; orientation 6 is a quarter turn clockwise: 20 × 40 with red on top.
    const Bytes jpeg = make_jpeg(halves(40, 20), {.quality = 95, .orientation = 6});
    auto img = preview::decode_image_bytes(jpeg, 2048);
    ASSERT_TRUE(img.has_value());
    ASSERT_EQ(img->width, 20u);
    ASSERT_EQ(img->height, 40u);
    expect_near(&img->rgba[(std::size_t(5) * 20 + 10) * 4], {255, 0, 0, 255}, 16, "top");
    expect_near(&img->rgba[(std::size_t(35) * 20 + 10) * 4], {0, 0, 255, 255}, 16, "bottom");
    // Orientation 8 turns the other way: blue on top.
    auto back = preview::decode_image_bytes(make_jpeg(halves(40, 20), {.quality = 95, .orientation = 8}), 2048);
    ASSERT_TRUE(back.has_value());
    expect_near(&back->rgba[(std::size_t(5) * 20 + 10) * 4], {0, 0, 255, 255}, 16, "top");
}

TEST(ImageDecode, EmbeddedProfilesAreConvertedToSrgb) {
    // Mid grey in a linear profile is much lighter in sRGB.
    const Picture grey = Picture::solid(16, 16, {128, 128, 128, 255});
    for (const Bytes& bytes : {make_png(grey, {.icc = linear_rgb_profile()}), make_jpeg(grey, {.quality = 100, .icc = linear_rgb_profile()})}) {
        auto img = preview::decode_image_bytes(bytes, 256);
        ASSERT_TRUE(img.has_value());
        EXPECT_GT(img->rgba[0], 170);
        EXPECT_EQ(img->rgba[3], 255);
    }
    auto plain = preview::decode_image_bytes(make_png(grey), 256);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->rgba[0], 128);
}

TEST(ImageDecode, AdobeCmykJpegShowsItsColours) {
    auto img = preview::decode_image_bytes(make_jpeg(halves(32, 16), {.quality = 100, .cmyk = true}), 2048);
    ASSERT_TRUE(img.has_value());
    expect_near(&img->rgba[(std::size_t(8) * 32 + 4) * 4], {255, 0, 0, 255}, 12, "red");
    expect_near(&img->rgba[(std::size_t(8) * 32 + 28) * 4], {0, 0, 255, 255}, 12, "blue");
}

TEST(ImageDecode, ThePixelLimitIsCheckedFromTheHeader) {
    // Just over the limit: refused from the header, before anything is read or allocated.
    EXPECT_EQ(preview::decode_image_bytes(png_header_only(16384, 8193), 256).error(), DecodeFailure::too_large);
    EXPECT_EQ(preview::decode_image_bytes(png_header_only(1u << 30, 1u << 30), 256).error(), DecodeFailure::too_large);
    // Just at the limit: read, and shrunk as it arrives (the JPEG decoder reads it at 1/8).
    const Bytes big = make_jpeg(Picture::solid(16384, 8192, {10, 200, 30, 255}), {.quality = 50});
    auto img = preview::decode_image_bytes(big, 256);
    ASSERT_TRUE(img.has_value());
    EXPECT_EQ(img->width, 256u);
    EXPECT_EQ(img->height, 128u);
    expect_near(img->rgba.data(), {10, 200, 30, 255}, 6, "colour");
}

TEST(ImageDecode, DamagedAndEmptyFilesFail) {
    const Bytes png = make_png(halves(64, 64));
    const Bytes truncated(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
    EXPECT_FALSE(preview::decode_image_bytes(truncated, 256).has_value());
    const Bytes jpeg = make_jpeg(halves(64, 64));
    EXPECT_FALSE(preview::decode_image_bytes(Bytes(jpeg.begin(), jpeg.begin() + 200), 256).has_value());
    EXPECT_FALSE(preview::decode_image_bytes(Bytes{}, 256).has_value());
    EXPECT_FALSE(preview::decode_image_bytes(Bytes{'B', 'M', 0, 0}, 256).has_value());
    // A zero side.
    Bytes bmp = make_bmp24(halves(4, 4));
    bmp[18] = bmp[19] = bmp[20] = bmp[21] = 0;
    EXPECT_EQ(preview::decode_image_bytes(bmp, 256).error(), DecodeFailure::zero_size);
    TempDir dir;
    EXPECT_EQ(preview::decode_image_file(dir.path / "missing.png", 256).error(), DecodeFailure::unreadable);
    EXPECT_FALSE(preview::decode_image_file(dir.path, 256).has_value());  // a folder
}

TEST(ImageDecode, ATruncatedJpegThatStillEndsWithItsEndMarkerFails) {
    // Noise, so that the picture's data is long; cut in the middle of its data, then the end marker
    // written after the cut, as a download that stopped early and was closed properly leaves it.
    const Picture noise = Picture::make(256, 256, [](std::uint32_t x, std::uint32_t y) {
        const std::uint32_t v = (x * 2654435761u) ^ (y * 40503u);
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                           static_cast<std::uint8_t>(v >> 16), 255};
    });
    for (const bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        JpegOptions o;
        o.progressive = progressive;
        Bytes jpeg = make_jpeg(noise, o);
        ASSERT_TRUE(preview::decode_image_bytes(jpeg, 256).has_value());
        jpeg.resize(jpeg.size() / 2);
        jpeg.insert(jpeg.end(), {0xFF, 0xD9});
        for (const std::uint32_t target : {64u, 256u}) EXPECT_FALSE(preview::decode_image_bytes(jpeg, target).has_value());
    }
}

// A decoder's gate that counts what it was asked.
struct CountingGate {
    int asks = 0;
    std::uint64_t bytes = 0;
    preview::MemoryGate gate() {
        return [this](std::uint64_t b) {
            ++asks;
            bytes += b;
            return true;
        };
    }
};

TEST(ImageDecode, AnUncompressedBmpWhoseRowsReachPastItsEndIsRefusedBeforeItsMemoryIsAsked) {
    // 247 bytes whose header claims 10 × 6,291,462 24-bit pixels: 200 MB of rows.
    Bytes lying = make_bmp24(Picture::solid(10, 6, {1, 2, 3, 255}));
    lying.resize(247, 0x40);
    const std::uint32_t claimed = 6'291'462;
    for (int i = 0; i < 4; ++i) lying[22 + i] = static_cast<std::uint8_t>(claimed >> (8 * i));
    CountingGate lied;
    EXPECT_EQ(preview::decode_image_bytes(lying, 256, {}, lied.gate()).error(), DecodeFailure::corrupt);
    EXPECT_EQ(lied.asks, 0) << "refused before anything was made for its rows";
    // A picture whose rows are all there asks once, for about its rows and its result.
    CountingGate whole;
    ASSERT_TRUE(preview::decode_image_bytes(make_bmp24(Picture::solid(400, 300, {1, 2, 3, 255})), 256, {}, whole.gate()));
    EXPECT_EQ(whole.asks, 1);
    EXPECT_GE(whole.bytes, 256u * 192 * 4);
    EXPECT_LT(whole.bytes, 400u * 300 * 4);
    // Compressed rows may end early (the rest stays clear), and an icon may lack its mask.
    EXPECT_TRUE(preview::decode_image_bytes(make_bmp_rle8(Picture::solid(40, 30, {1, 2, 3, 255})), 256).has_value());
    EXPECT_TRUE(preview::decode_image_bytes(make_ico_dib(Picture::solid(40, 30, {1, 2, 3, 255})), 256).has_value());
}

// A run-length coded bitmap draws at most 255 pixels for every two bytes of its data: one that claims
// more is refused before any memory is asked for its rows, whatever its rows' count.
TEST(ImageDecode, AnRleBmpLargerThanItsDataCanDrawIsRefusedBeforeItsMemoryIsAsked) {
    // The kept file: 394 bytes of RLE4 claiming 3,276,810 × 6 pixels (rows of 13 MB).
    const std::string kept =
        read_file(std::filesystem::path(FOLVIN_TEST_DATA) / "malformed/preview_image/bmp_rle4_wider_than_its_data");
    ASSERT_EQ(kept.size(), 1u + 394);
    const Bytes rle4(kept.begin() + 1, kept.end());
    // The same as RLE8, wide and tall: a 40 × 30 picture's data under a header claiming more.
    const Bytes rle8 = make_bmp_rle8(Picture::solid(40, 30, {1, 2, 3, 255}));
    auto claiming = [](Bytes b, std::int32_t w, std::int32_t h) {
        for (int i = 0; i < 4; ++i) {
            b[18 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(w) >> (8 * i));
            b[22 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(h) >> (8 * i));
        }
        return b;
    };
    const struct {
        const char* name;
        Bytes bytes;
    } lying[] = {
        {"rle4 3276810 x 6", rle4},
        {"rle8 3276810 x 6", claiming(rle8, 3'276'810, 6)},
        {"rle8 40 x 3000000", claiming(rle8, 40, 3'000'000)},
        {"rle8 top-down 40 x 3000000", claiming(rle8, 40, -3'000'000)},
    };
    for (const auto& c : lying) {
        SCOPED_TRACE(c.name);
        for (std::uint32_t target : {256u, 2048u}) {
            CountingGate gate;
            const preview::DecodeOutcome out = preview::decode_image_bytes(c.bytes, target, {}, gate.gate());
            ASSERT_FALSE(out.has_value());
            EXPECT_EQ(out.error(), DecodeFailure::corrupt);
            EXPECT_EQ(gate.asks, 0) << "memory was asked for rows the data cannot draw";
        }
    }
    // A picture its data draws whole is read as before, as is one whose data ends a few rows early
    // (those rows left clear) while it could still draw all of its pixels.
    EXPECT_TRUE(preview::decode_image_bytes(rle8, 256).has_value());
    EXPECT_TRUE(preview::decode_image_bytes(claiming(rle8, 40, 40), 256).has_value());
}

TEST(ImageDecode, ADecodeGivenUpWhileItWaitsForMemoryEndsAsCancelled) {
    const Picture p = Picture::solid(64, 48, {1, 2, 3, 255});
    const preview::MemoryGate refuse = [](std::uint64_t) { return false; };
    for (const Bytes& bytes : {make_png(p), make_jpeg(p), make_gif(p), make_webp(p), make_bmp24(p), make_ico_png(p)})
        EXPECT_EQ(preview::decode_image_bytes(bytes, 256, {}, refuse).error(), DecodeFailure::cancelled);
}

TEST(ImageDecode, RleMovesDownLeaveRowsClearAndKeepTheColumn) {
    // A 4 × 6 bottom-up RLE8 bitmap: two red pixels on the bottom row, a move one right and two rows
    // up the picture, one red pixel there, and the end; every pixel the stream skipped or never reached
    // is transparent.
    Bytes bmp = make_bmp_rle8(Picture::solid(4, 6, {255, 0, 0, 255}));
    const std::uint32_t data = bmp[10] | bmp[11] << 8 | bmp[12] << 16 | static_cast<std::uint32_t>(bmp[13]) << 24;
    bmp.resize(data);
    bmp.insert(bmp.end(), {2, 0, 0, 2, 1, 2, 1, 0, 0, 0, 0, 1});
    const auto img = preview::decode_image_bytes(bmp, 2048);
    ASSERT_TRUE(img.has_value()) << static_cast<int>(img.error());
    ASSERT_EQ(img->width, 4u);
    ASSERT_EQ(img->height, 6u);
    for (std::uint32_t y = 0; y < 6; ++y) {
        for (std::uint32_t x = 0; x < 4; ++x) {
            const bool red = (y == 5 && x < 2) || (y == 3 && x == 3);
            const std::uint8_t* px = &img->rgba[(std::size_t(y) * 4 + x) * 4];
            EXPECT_EQ(px[3], red ? 255 : 0) << x << "," << y;
            if (red) {
                EXPECT_EQ(px[0], 255) << x << "," << y;
            }
        }
    }
}

TEST(ImageDecode, AFileThatChangesOrVanishesWhileDecodedFails) {
    TempDir dir;
    const auto path = dir.path / "a.png";
    write_bytes(path, make_png(halves(64, 64)));
    auto rewrite = [&] {
        std::ofstream out(path, std::ios::app | std::ios::binary);
        out << "more";
    };
    EXPECT_EQ(preview::decode_image_file(path, 256, rewrite).error(), DecodeFailure::changed);
    write_bytes(path, make_png(halves(64, 64)));
    EXPECT_EQ(preview::decode_image_file(path, 256, [&] { std::filesystem::remove(path); }).error(),
              DecodeFailure::changed);
    write_bytes(path, make_png(halves(64, 64)));
    EXPECT_TRUE(preview::decode_image_file(path, 256, [] {}).has_value());
}

TEST(RowShrinker, AveragesByTheTriangleFilterWithoutFringes) {
    // A fine checkerboard of black and white halves to grey (away from the edges, which weigh fewer taps).
    const Picture board = Picture::make(64, 64, [](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t v = ((x + y) % 2) ? 255 : 0;
        return std::array<std::uint8_t, 4>{v, v, v, 255};
    });
    preview::RowShrinker s(64, 64, 32, 32);
    for (std::uint32_t y = 0; y < 64; ++y) s.push(board.at(0, y));
    ASSERT_TRUE(s.complete());
    const preview::DecodedImage out = s.take();
    for (std::uint32_t y = 1; y < 31; ++y)
        for (std::uint32_t x = 1; x < 31; ++x) ASSERT_NEAR(out.rgba[(std::size_t(y) * 32 + x) * 4], 128, 1);
    // Red next to transparent black stays red, only less opaque: no dark fringe.
    const Picture edge = Picture::make(4, 1, [](std::uint32_t x, std::uint32_t) {
        return x < 2 ? std::array<std::uint8_t, 4>{255, 0, 0, 255} : std::array<std::uint8_t, 4>{0, 0, 0, 0};
    });
    preview::RowShrinker e(4, 1, 2, 1);
    e.push(edge.at(0, 0));
    const preview::DecodedImage half = e.take();
    EXPECT_EQ(half.rgba[0], 255);
    EXPECT_EQ(half.rgba[4], 255);
    EXPECT_LT(half.rgba[7], 255);
}

TEST(RowShrinker, EmptyRowsCostOnlyTheRowsTheyFinish) {
    // Two red rows, then a million transparent ones: the result is red at the top and clear below,
    // the same as pushing every empty row.
    const Picture red = Picture::solid(8, 1, {255, 0, 0, 255});
    preview::RowShrinker fast(8, 1'000'002, 4, 1000);
    preview::RowShrinker slow(8, 1'000'002, 4, 1000);
    const std::vector<std::uint8_t> clear(8 * 4, 0);
    for (int i = 0; i < 2; ++i) {
        fast.push(red.at(0, 0));
        slow.push(red.at(0, 0));
    }
    fast.push_empty(1'000'000);
    for (int i = 0; i < 1'000'000; ++i) slow.push(clear.data());
    ASSERT_TRUE(fast.complete());
    EXPECT_EQ(fast.take().rgba, slow.take().rgba);
}

// A whole picture turned or mirrored by an EXIF orientation (1 to 8; other values leave it as it
// is), row by row through the shrinker's own placing of a finished row.
void apply_orientation(preview::DecodedImage& img, int orientation) {
    if (orientation < 2 || orientation > 8) return;
    std::vector<std::uint8_t> out(img.rgba.size());
    for (std::uint32_t y = 0; y < img.height; ++y)
        preview::copy_row_turned(img.rgba.data() + static_cast<std::size_t>(y) * img.width * 4, y, img.width,
                                 img.height, orientation, out.data());
    img.rgba = std::move(out);
    if (orientation >= 5) std::swap(img.width, img.height);
}

TEST(RowShrinker, TurnsItsResultAsApplyOrientationWould) {
    // A picture whose pixels all differ, shrunk (and kept at its size) with each orientation, against
    // the plain result turned afterwards.
    const Picture p = Picture::make(37, 23, [](std::uint32_t x, std::uint32_t y) {
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 11),
                                           static_cast<std::uint8_t>(x * y), 255};
    });
    for (const auto& [dw, dh] : {std::pair{16u, 9u}, std::pair{37u, 23u}}) {
        for (int orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE(std::to_string(dw) + " wide, orientation " + std::to_string(orientation));
            preview::RowShrinker plain(37, 23, dw, dh, true);
            preview::RowShrinker turned(37, 23, dw, dh, true, orientation);
            for (std::uint32_t y = 0; y < 23; ++y) {
                plain.push(p.at(0, y));
                turned.push(p.at(0, y));
            }
            preview::DecodedImage want = plain.take();
            apply_orientation(want, orientation);
            const preview::DecodedImage got = turned.take();
            EXPECT_EQ(got.width, want.width);
            EXPECT_EQ(got.height, want.height);
            EXPECT_EQ(got.rgba, want.rgba);
        }
    }
}

TEST(ApplyOrientation, EveryOrientationPlacesTheFirstPixel) {
    // A 3 × 2 picture whose pixels hold their own index; after each orientation, where does index 0 go?
    const std::pair<int, std::array<std::uint32_t, 3>> cases[] = {
        // orientation, new width, x and y of the old top-left pixel
        {1, {3, 0, 0}}, {2, {3, 2, 0}}, {3, {3, 2, 1}}, {4, {3, 0, 1}},
        {5, {2, 0, 0}}, {6, {2, 1, 0}}, {7, {2, 1, 2}}, {8, {2, 0, 2}},
    };
    for (const auto& [orientation, want] : cases) {
        SCOPED_TRACE(orientation);
        preview::DecodedImage img{3, 2, {}};
        for (std::uint8_t i = 0; i < 6; ++i) img.rgba.insert(img.rgba.end(), {i, 0, 0, 255});
        apply_orientation(img, orientation);
        ASSERT_EQ(img.width, want[0]);
        EXPECT_EQ(img.rgba[(std::size_t(want[2]) * img.width + want[1]) * 4], 0);
    }
}

}  // namespace
}  // namespace folvin::test
