// The scrollbar: its two items on the display list, and how they look when drawn offscreen.
#include "ui/scrollbar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "render/frame_submit.h"
#include "support/gpu_fixture.h"
#include "support/png_io.h"
#include "ui/frame_builder.h"

namespace folvin::ui {
namespace {

TEST(Scrollbar, TrackThenThumbAsSnappedPills) {
    std::vector<RectItem> rects(1);  // something already on the list stays first
    push_scrollbar(rects, Rect{100, 10, 8, 200}, 0xff202020u, 1.0f, Rect{100, 50, 8, 40}, 0xffc0c0c0u, 0.5f);
    push_scrollbar(rects, Rect{10, 300, 200, 6}, 0x80102030u, 2.0f, Rect{40, 300, 30, 6}, 0xff405060u, 0.0f);
    ASSERT_EQ(rects.size(), 5u);

    struct Want {
        float x, y, w, h, radius;
        float rgba[4];
    };
    const Want want[] = {
        {100, 10, 8, 200, 4, {0x20 / 255.0f, 0x20 / 255.0f, 0x20 / 255.0f, 1}},
        {100, 50, 8, 40, 4, {0xc0 / 255.0f, 0xc0 / 255.0f, 0xc0 / 255.0f, 128 / 255.0f}},  // 127.5 rounds up
        {10, 300, 200, 6, 3, {0x30 / 255.0f, 0x20 / 255.0f, 0x10 / 255.0f, 128 / 255.0f}},  // a factor > 1 keeps alpha
        {40, 300, 30, 6, 3, {0x60 / 255.0f, 0x50 / 255.0f, 0x40 / 255.0f, 0}},
    };
    for (size_t i = 0; i < 4; ++i) {
        const RectItem& r = rects[i + 1];
        const Want& w = want[i];
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(r.x, w.x);
        EXPECT_FLOAT_EQ(r.y, w.y);
        EXPECT_FLOAT_EQ(r.w, w.w);
        EXPECT_FLOAT_EQ(r.h, w.h);
        EXPECT_FLOAT_EQ(r.radius, w.radius);
        EXPECT_EQ(r.snap, 1);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(r.color[k], w.rgba[k], 1e-6f) << "channel " << k;
    }
}

constexpr uint32_t kSide = 96;

constexpr PackedColor rgb(uint32_t r, uint32_t g, uint32_t b) { return 0xff000000u | (b << 16) | (g << 8) | r; }

::testing::AssertionResult pixel_near(const test::RgbaImage& img, uint32_t x, uint32_t y, int r, int g, int b,
                                      int tol = 6) {
    const uint8_t* p = img.at(x, y);
    if (std::abs(p[0] - r) <= tol && std::abs(p[1] - g) <= tol && std::abs(p[2] - b) <= tol) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") is " << int(p[0]) << "," << int(p[1])
                                         << "," << int(p[2]) << " expected " << r << "," << g << "," << b;
}

// A vertical bar drawn offscreen: the track and a half-transparent thumb over it, both with round
// ends (the corners show what lies beneath).
TEST(Scrollbar, DrawnOffscreenWithRoundEndsAndThumbOverTrack) {
    test::GpuFixture* gpu = test::gpu_fixture();
    if (!gpu) GTEST_SKIP() << "no GPU device";
    const uint32_t errors_before = gpu->validation_errors();
    FrameBuilder b = FrameBuilder::make(kSide, kSide);
    push_scrollbar(b.layer(0).rects, Rect{40, 8, 12, 80}, rgb(60, 60, 60), 1.0f, Rect{40, 40, 12, 30},
                   rgb(250, 250, 250), 0.5f);
    render::Frame frame = std::move(b).finish();
    ASSERT_EQ(frame.rects.size(), 2u);

    auto& d = gpu->device();
    render::FontSystem fonts;
    render::FrameRenderer renderer;
    auto target = d.device.create_texture("scrollbar-target", kSide, kSide, render::gpu::TextureFormat::Rgba8Unorm,
                                          render::gpu::TextureRenderAttachment | render::gpu::TextureCopySrc);
    ASSERT_TRUE(target.has_value());
    render::FrameDrawParams params;
    params.clear = {10 / 255.0f, 10 / 255.0f, 10 / 255.0f, 1};
    ASSERT_TRUE(render::draw_frame_offscreen(renderer, d, fonts, frame, *target, params).presented);
    test::RgbaImage img{kSide, kSide, d.device.read_texture(*target)};
    ASSERT_EQ(img.pixels.size(), size_t(kSide) * kSide * 4);
    if (const char* dir = std::getenv("FOLVIN_WRITE_PNG")) {
        EXPECT_TRUE(test::write_png(std::filesystem::path(dir) / "scrollbar.png", img));
    }

    EXPECT_TRUE(pixel_near(img, 46, 20, 60, 60, 60));     // track
    EXPECT_TRUE(pixel_near(img, 46, 55, 155, 155, 155));  // thumb at half alpha over the track
    EXPECT_TRUE(pixel_near(img, 40, 8, 10, 10, 10));      // round top of the track: background
    EXPECT_TRUE(pixel_near(img, 51, 87, 10, 10, 10));     // round bottom of the track
    EXPECT_TRUE(pixel_near(img, 40, 40, 60, 60, 60));     // round corner of the thumb: track beneath
    EXPECT_TRUE(pixel_near(img, 30, 50, 10, 10, 10));     // beside the bar
    d.device.wait_idle();
    EXPECT_EQ(gpu->validation_errors(), errors_before);
}

}  // namespace
}  // namespace folvin::ui
