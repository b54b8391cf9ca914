/*
 * Checks the values behind the window's look and its wheel input by calling the functions
 * directly, without opening a window. The cursor tests follow one path: the bytes of a cursor file
 * are decoded into an RGBA image with a hotspot, and that image is then scaled to a requested
 * size. Damaged copies of the same bytes must yield no image. The wheel tests pass one accumulator
 * through a series of calls, so each expected count depends on the calls before it and their order
 * matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/frame/window_look.h"

using namespace folvin;

namespace {

// Points at the four RGBA bytes of one pixel, rows stored top to bottom. There is no bounds check,
// so x and y must lie inside the image, and the pointer is good only while the image lives.
const std::uint8_t* pixel(const app::CursorImage& img, std::uint32_t x, std::uint32_t y) {
    return &img.rgba[(static_cast<std::size_t>(y) * img.width + x) * 4];
}

}  // namespace

TEST(WindowAttributes, TitleIsTheProductName) {
    auto a = app::window_attributes();
    EXPECT_EQ(a.title, "folvin");
    EXPECT_TRUE(a.visible);
    EXPECT_TRUE(a.decorations);
    EXPECT_FALSE(a.inner_size);
}

TEST(WindowIcon, SixtyFourSquareWithTransparentCornersAndOpaqueMiddle) {
    const auto& icon = app::window_icon_rgba();
    // 64 × 64 pixels at 4 bytes each make 16384.
    EXPECT_EQ(icon.size(), 16384u);
    EXPECT_EQ(icon[3], 0);                      // top-left corner
    EXPECT_EQ(icon[(32 * 64 + 32) * 4 + 3], 255);  // middle
}

TEST(CursorFiles, BothAreWellFormedAndDecode) {
    for (auto file : {app::open_hand_cursor_file(), app::closed_hand_cursor_file()}) {
        // 6 bytes of file header, 16 of directory entry, 40 of bitmap header, 8 of two-colour
        // palette, then 128 each for the colour bitmap and the mask: 326.
        EXPECT_EQ(file.size(), 326u);
        auto img = app::decode_cursor_file(file);
        ASSERT_TRUE(img);
        EXPECT_EQ(img->width, 32u);
        EXPECT_EQ(img->height, 32u);
        EXPECT_EQ(img->hot_x, 15u);
        EXPECT_EQ(img->hot_y, 15u);
        // The hotspot lies on the white fill; the corner is transparent.
        EXPECT_EQ(std::vector<std::uint8_t>(pixel(*img, 15, 15), pixel(*img, 15, 15) + 4),
                  (std::vector<std::uint8_t>{255, 255, 255, 255}));
        EXPECT_EQ(pixel(*img, 0, 0)[3], 0);
        // Only black, white and fully transparent pixels.
        for (std::size_t i = 0; i < img->rgba.size(); i += 4) {
            std::uint8_t a = img->rgba[i + 3];
            std::uint8_t r = img->rgba[i];
            EXPECT_TRUE((a == 0 && r == 0) || (a == 255 && (r == 0 || r == 255)));
        }
    }
}

// Cursor bitmaps store their bottom row first, so row 3 of the decoded image comes from stored row
// 31 − 3 = 28.
TEST(CursorFiles, TopRowOfTheDrawingIsTheLastRowOfTheFile) {
    // Open hand: the finger tips (row 3 of the drawing) are black outline at x 13.
    auto img = app::decode_cursor_file(app::open_hand_cursor_file());
    ASSERT_TRUE(img);
    EXPECT_EQ(std::vector<std::uint8_t>(pixel(*img, 13, 3), pixel(*img, 13, 3) + 4),
              (std::vector<std::uint8_t>{0, 0, 0, 255}));
    EXPECT_EQ(pixel(*img, 13, 2)[3], 0);
}

TEST(HandCursor, ScalesByBlocksOrBilinearWithTheHotspot) {
    auto file = app::open_hand_cursor_file();
    auto base = app::hand_cursor_image(file, 32);
    auto doubled = app::hand_cursor_image(file, 64);
    auto resampled = app::hand_cursor_image(file, 48);
    ASSERT_TRUE(base && doubled && resampled);
    EXPECT_EQ(base->rgba, app::decode_cursor_file(file)->rgba);
    EXPECT_EQ(base->hot_x, 15u);
    EXPECT_EQ(doubled->width, 64u);
    EXPECT_EQ(doubled->hot_x, 30u);
    EXPECT_EQ(doubled->hot_y, 30u);
    // 64 is exactly twice 32, so each source pixel must become an unblended 2 × 2 block: columns 0
    // and 1 both read source column 0.
    for (std::uint32_t y = 0; y < 64; ++y)
        for (std::uint32_t x = 0; x < 64; ++x)
            ASSERT_EQ(std::vector<std::uint8_t>(pixel(*doubled, x, y), pixel(*doubled, x, y) + 4),
                      std::vector<std::uint8_t>(pixel(*base, x / 2, y / 2), pixel(*base, x / 2, y / 2) + 4));
    // 48 is no whole multiple of 32, so this size takes the bilinear path.
    EXPECT_EQ(resampled->width, 48u);
    EXPECT_EQ(resampled->rgba.size(), 48u * 48u * 4u);
    EXPECT_EQ(resampled->hot_x, 23u);  // round(22.5) away from zero
    EXPECT_EQ(resampled->hot_y, 23u);
    // Transparent regions stay fully transparent.
    for (std::uint32_t x = 0; x < 48; ++x)
        EXPECT_EQ(std::vector<std::uint8_t>(pixel(*resampled, x, 0), pixel(*resampled, x, 0) + 4),
                  (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

TEST(HandCursor, WhiteEdgesKeepTheirColourWithPartialAlpha) {
    // The open hand with every visible pixel white.
    auto src = app::open_hand_cursor_file();
    std::vector<std::uint8_t> white(src.begin(), src.end());
    // Bytes 70 to 197 are the colour bitmap. The mask after it stays as it was, so the hand keeps
    // its shape.
    for (std::size_t i = 70; i < 198; ++i) white[i] = 0xff;
    auto img = app::hand_cursor_image(white, 48);
    ASSERT_TRUE(img);
    int partial = 0;
    for (std::size_t i = 0; i < img->rgba.size(); i += 4) {
        std::uint8_t a = img->rgba[i + 3];
        if (a == 0) {
            EXPECT_EQ(img->rgba[i], 0);
            continue;
        }
        // Blending in the black stored under transparent pixels would grey the edges; only alpha
        // may fall there.
        EXPECT_EQ(img->rgba[i], 255);
        EXPECT_EQ(img->rgba[i + 1], 255);
        EXPECT_EQ(img->rgba[i + 2], 255);
        if (a < 255) ++partial;
    }
    // Without a partly transparent pixel the loop would also pass for hard, unblended edges.
    EXPECT_GT(partial, 0);
}

TEST(HandCursor, MalformedFilesGiveNone) {
    auto src = app::open_hand_cursor_file();
    // Changes one byte in a fresh copy, so each case differs from the good file in a single place.
    auto with = [&](std::size_t at, std::uint8_t v) {
        std::vector<std::uint8_t> f(src.begin(), src.end());
        f[at] = v;
        return f;
    };
    EXPECT_FALSE(app::decode_cursor_file(with(2, 1)));     // an icon, not a cursor
    EXPECT_FALSE(app::decode_cursor_file(with(0, 1)));     // reserved not 0
    EXPECT_FALSE(app::decode_cursor_file(with(4, 0)));     // no image
    EXPECT_FALSE(app::decode_cursor_file(with(6, 0)));     // width 0
    EXPECT_FALSE(app::decode_cursor_file(with(22, 12)));   // header size not 40
    EXPECT_FALSE(app::decode_cursor_file(with(36, 4)));    // not 1 bit per pixel
    EXPECT_FALSE(app::decode_cursor_file(with(18, 250)));  // offset leaves no room for the header
    // 64 rows of 4 bytes in two bitmaps would need 70 + 512 = 582 bytes, and the file has 326.
    EXPECT_FALSE(app::decode_cursor_file(with(7, 64)));    // bitmaps would run past the end
    std::vector<std::uint8_t> cut(src.begin(), src.begin() + 300);
    EXPECT_FALSE(app::decode_cursor_file(cut));
    EXPECT_FALSE(app::decode_cursor_file(std::vector<std::uint8_t>{}));
}

TEST(HandCursor, SizeFromScaleAndBase) {
    struct Case {
        std::optional<double> scale;
        std::optional<std::uint32_t> base;
        std::uint32_t size;
    };
    // The size is base times scale, at most 256: 48 × 1.5 = 72, but 128 × 3 = 384 gives 256. A
    // missing scale counts as 1, a missing base as 32.
    const Case cases[] = {
        {1.5, 48, 72},   {2.0, 256, 256}, {1.0, std::nullopt, 32}, {std::nullopt, 48, 48},
        {1.0, 24, 32},   // below 32: base 32
        {1.0, 300, 32},  // above 256: base 32
        {0.25, 64, 32},  // scale at least 0.5: 32
        {3.0, 128, 256},
        {std::nan(""), 64, 32},  // an unusable scale counts as the smallest, 0.5
    };
    for (const Case& c : cases) EXPECT_EQ(app::hand_cursor_size(c.scale, c.base), c.size);
}

TEST(WheelSteps, TouchPadGestureAccumulates) {
    app::WheelAccumulator acc;
    const float step = 56.0f;
    EXPECT_EQ(app::wheel_steps(true, 30, 1, true, acc, step), 1);  // first event: one step at once
    EXPECT_EQ(app::wheel_steps(true, 40, 1, true, acc, step), 0);
    EXPECT_FLOAT_EQ(acc.remainder, 40);
    // 40 + 20 = 60 holds one step of 56 and leaves 4.
    EXPECT_EQ(app::wheel_steps(true, 20, 1, true, acc, step), 1);
    EXPECT_FLOAT_EQ(acc.remainder, 4);
    EXPECT_EQ(app::wheel_steps(true, -10, -1, true, acc, step), 0);  // direction change drops the rest
    EXPECT_FLOAT_EQ(acc.remainder, -10);
    // −10 − 120 = −130 holds two steps back and leaves −18.
    EXPECT_EQ(app::wheel_steps(true, -120, -1, true, acc, step), -2);
    EXPECT_FLOAT_EQ(acc.remainder, -18);
}

TEST(WheelSteps, NotchesAndPixelsOutsideAGesture) {
    app::WheelAccumulator acc{33.0f, true};
    EXPECT_EQ(app::wheel_steps(false, 1, 1, false, acc, 100), 1);
    // A notch event gives one step in its direction, however large its amount.
    EXPECT_EQ(app::wheel_steps(false, -3, -1, true, acc, 100), -1);
    EXPECT_EQ(app::wheel_steps(false, 0, 0, true, acc, 100), 0);
    EXPECT_EQ(app::wheel_steps(true, 500, 1, false, acc, 100), 0);
    EXPECT_FLOAT_EQ(acc.remainder, 33.0f);  // untouched
    // A NaN remainder counts as 0, so 130 gives two steps of 60 and leaves 10. With the flag
    // already set, the single immediate step of a gesture's first event does not apply.
    app::WheelAccumulator nan_acc{std::nanf(""), true};
    EXPECT_EQ(app::wheel_steps(true, 130, 1, true, nan_acc, 60), 2);
    EXPECT_FLOAT_EQ(nan_acc.remainder, 10);
    EXPECT_EQ(app::wheel_steps(true, std::nanf(""), 0, true, nan_acc, 60), 0);
    app::WheelAccumulator huge{0.0f, true};
    // The count is clamped, since converting a float beyond the integer's range is undefined.
    EXPECT_EQ(app::wheel_steps(true, 1e30f, 1, true, huge, 1), INT32_MAX);
}
