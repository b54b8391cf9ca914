// Draws a display list offscreen on the GPU (lavapipe here, validation on), reads it back and checks
// pixels and a reference image. FOLVIN_WRITE_PNG=<dir> writes the rendered image for a human.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "render/frame_helpers.h"
#include "render/frame_submit.h"
#include "support/gpu_fixture.h"
#include "support/png_io.h"
#include "render/text.h"

namespace folvin::test {
namespace {

using render::Color;
using render::Frame;
using render::FrameSegment;
using render::GlyphItem;
using render::IconItem;
using render::PreviewItem;
using render::RectItem;

constexpr uint32_t kW = 256;
constexpr uint32_t kH = 192;
const Color kClear{0.10f, 0.10f, 0.12f, 1.0f};

RectItem rect(float x, float y, float w, float h, Color c, float radius, uint8_t snap = 1) {
    return make_rect(x, y, w, h, c, radius, snap);
}

// Appends a segment holding everything pushed since the previous one.
void close_segment(Frame& f, render::ClipRect clip, size_t& r0, size_t& i0, size_t& g0, size_t& p0) {
    FrameSegment s;
    s.clip = clip;
    s.rects = {uint32_t(r0), uint32_t(f.rects.size())};
    s.icons = {uint32_t(i0), uint32_t(f.icons.size())};
    s.glyphs = {uint32_t(g0), uint32_t(f.glyphs.size())};
    s.previews = {uint32_t(p0), uint32_t(f.previews.size())};
    f.segments.push_back(s);
    r0 = f.rects.size();
    i0 = f.icons.size();
    g0 = f.glyphs.size();
    p0 = f.previews.size();
}

struct Scene {
    Frame frame;
    render::TextLabel english;
    render::TextLabel chinese;
};

// The scene, in logical pixels at UI scale 1.
Scene build_scene(render::FontSystem& fonts, uint32_t icon_slot, uint64_t preview_key) {
    Scene s;
    Frame& f = s.frame;
    size_t r0 = 0, i0 = 0, g0 = 0, p0 = 0;
    const render::TextMetrics metrics{14.0f, 1.0f};
    s.english = render::shape_label_with(fonts, "Hello folvin", 4096, metrics);
    s.chinese = render::shape_label_with(fonts, "你好世界", 4096, metrics);

    // Segment 0, window clip: panel, disc, hairline, text, icon.
    f.rects.push_back(rect(10, 10, 100, 60, {1, 0, 0, 1}, 12));       // rounded red panel
    f.rects.push_back(rect(200, 10, 10, 10, {0, 0, 1, 1}, 5));        // blue disc
    f.rects.push_back(rect(0, 100.3f, 256, 1, {1, 1, 1, 1}, 0));       // white hairline, snapped
    render::draw_label(f.glyphs, s.english, 120, 30, {1, 1, 1, 1}, 14);
    render::draw_label(f.glyphs, s.chinese, 120, 60, {1, 1, 0, 1}, 14);
    IconItem icon;
    icon.slot = icon_slot;
    icon.x = 10;
    icon.y = 140;
    icon.w = 32;
    icon.h = 32;
    f.icons.push_back(icon);
    close_segment(f, {0, 0, kW, kH}, r0, i0, g0, p0);

    // Segment 1: a green rect larger than its scissor.
    f.rects.push_back(rect(120, 110, 100, 70, {0, 1, 0, 1}, 0, 0));
    close_segment(f, {130, 120, 60, 40}, r0, i0, g0, p0);

    // Segment 2: a preview image under its own clip.
    PreviewItem p;
    p.texture = preview_key;
    p.x = 200;
    p.y = 120;
    p.w = 48;
    p.h = 48;
    f.previews.push_back(p);
    close_segment(f, {196, 116, 56, 56}, r0, i0, g0, p0);
    return s;
}

std::vector<uint8_t> checker_icon() {
    std::vector<uint8_t> px(16 * 16 * 4);
    for (uint32_t y = 0; y < 16; ++y) {
        for (uint32_t x = 0; x < 16; ++x) {
            uint8_t* p = &px[(y * 16 + x) * 4];
            const bool on = ((x / 4) + (y / 4)) % 2 == 0;
            p[0] = on ? 255 : 0;
            p[1] = on ? 128 : 255;
            p[2] = on ? 0 : 255;
            p[3] = 255;
        }
    }
    return px;
}

// 8 × 8 image in four quadrants: red, green / blue, white.
std::vector<uint8_t> quadrant_image() {
    std::vector<uint8_t> px(8 * 8 * 4);
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            uint8_t* p = &px[(y * 8 + x) * 4];
            const int q = (y >= 4 ? 2 : 0) + (x >= 4 ? 1 : 0);
            const uint8_t colors[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
            p[0] = colors[q][0];
            p[1] = colors[q][1];
            p[2] = colors[q][2];
            p[3] = 255;
        }
    }
    return px;
}

bool near(const uint8_t* px, int r, int g, int b, int tol = 8) { return color_near(px, r, g, b, tol); }

int clear_byte(float v) { return int(std::lround(v * 255.0f)); }

bool is_background(const uint8_t* p) {
    return near(p, clear_byte(kClear[0]), clear_byte(kClear[1]), clear_byte(kClear[2]), 3);
}

// Pixels of the box that are not background.
int ink_in(const RgbaImage& img, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    int n = 0;
    for (uint32_t y = y0; y < y1; ++y) {
        for (uint32_t x = x0; x < x1; ++x) n += is_background(img.at(x, y)) ? 0 : 1;
    }
    return n;
}

struct Rendered {
    RgbaImage image;
    uint32_t glyph_instances = 0;
};

Rendered render_scene(GpuFixture& gpu, render::FontSystem& fonts) {
    auto& d = gpu.device();
    render::FrameRenderer renderer;
    render::build_renderers(renderer, d.device, d.queue, render::gpu::TextureFormat::Rgba8Unorm);
    auto icon = checker_icon();
    auto slot = renderer.icon_atlas->add(d.queue, 16, 16, icon);
    EXPECT_TRUE(slot.has_value());
    auto image = quadrant_image();
    auto up = renderer.preview->upload(d.device, d.queue, 77, 8, 8, image);
    EXPECT_FALSE(up.refused);
    Scene scene = build_scene(fonts, slot.value_or(0), 77);

    auto target = d.device.create_texture("offscreen-target", kW, kH, render::gpu::TextureFormat::Rgba8Unorm,
                                          render::gpu::TextureRenderAttachment | render::gpu::TextureCopySrc);
    EXPECT_TRUE(target.has_value());
    render::FrameDrawParams params;
    params.clear = kClear;
    auto result = render::draw_frame_offscreen(renderer, d, fonts, scene.frame, *target, params);
    EXPECT_TRUE(result.presented);
    Rendered out;
    out.glyph_instances = static_cast<uint32_t>(renderer.glyph_atlas->instances.size());
    out.image.width = kW;
    out.image.height = kH;
    out.image.pixels = d.device.read_texture(*target);
    return out;
}

TEST(OffscreenRender, SceneDrawsWithRectsTextIconPreviewAndScissors) {
    GpuFixture* gpu = gpu_fixture();
    if (!gpu) GTEST_SKIP() << "no GPU device";
    const uint32_t errors_before = gpu->validation_errors();
    render::FontSystem fonts;
    Rendered r = render_scene(*gpu, fonts);
    const RgbaImage& img = r.image;
    ASSERT_EQ(img.pixels.size(), size_t(kW) * kH * 4);

    if (const char* dir = std::getenv("FOLVIN_WRITE_PNG")) {
        std::filesystem::create_directories(dir);
        EXPECT_TRUE(write_png(std::filesystem::path(dir) / "offscreen_scene.png", img));
    }

    // Rounded red panel: filled inside, clear outside its rounded corner.
    EXPECT_TRUE(pixel_is(img, 60, 40, 255, 0, 0));
    EXPECT_TRUE(pixel_is(img, 11, 11, 26, 26, 31, 3));
    EXPECT_TRUE(pixel_is(img, 108, 68, 26, 26, 31, 3));
    EXPECT_TRUE(pixel_is(img, 25, 11, 255, 0, 0));  // past the corner's curve on the top edge
    // Blue disc of 10 × 10 with radius 5: centre full, corner clear.
    EXPECT_TRUE(pixel_is(img, 205, 15, 0, 0, 255, 40));
    EXPECT_TRUE(pixel_is(img, 200, 10, 26, 26, 31, 3));
    // Hairline at y 100.3 snapped to row 100, exactly 1 pixel high.
    EXPECT_TRUE(pixel_is(img, 50, 100, 255, 255, 255, 2));
    EXPECT_TRUE(pixel_is(img, 50, 99, 26, 26, 31, 3));
    EXPECT_TRUE(pixel_is(img, 50, 101, 26, 26, 31, 3));
    // Text: ink where the labels are, in their colours.
    EXPECT_GT(r.glyph_instances, 10u);
    EXPECT_GT(ink_in(img, 120, 18, 220, 34), 80) << "English text ink";
    EXPECT_GT(ink_in(img, 120, 46, 190, 64), 120) << "Chinese text ink";
    int yellow = 0;
    for (uint32_t y = 46; y < 64; ++y) {
        for (uint32_t x = 120; x < 190; ++x) yellow += near(img.at(x, y), 255, 255, 0, 30) ? 1 : 0;
    }
    EXPECT_GT(yellow, 20) << "Chinese glyphs drawn in their colour";
    EXPECT_EQ(ink_in(img, 120, 66, 250, 98), 0) << "nothing below the text";
    // Icon: the checker's two colours at the scaled cell centres.
    EXPECT_TRUE(pixel_is(img, 14, 144, 255, 128, 0, 12));
    EXPECT_TRUE(pixel_is(img, 22, 144, 0, 255, 255, 12));
    // Scissor: green inside the clip only.
    EXPECT_TRUE(pixel_is(img, 150, 130, 0, 255, 0));
    EXPECT_TRUE(pixel_is(img, 125, 115, 26, 26, 31, 3));
    EXPECT_TRUE(pixel_is(img, 195, 170, 26, 26, 31, 3));
    int green_outside = 0;
    for (uint32_t y = 102; y < 192; ++y) {
        for (uint32_t x = 110; x < 196; ++x) {
            const bool inside = x >= 130 && x < 190 && y >= 120 && y < 160;
            if (!inside && near(img.at(x, y), 0, 255, 0, 60)) ++green_outside;
        }
    }
    EXPECT_EQ(green_outside, 0);
    // Preview: the quadrant image scaled to 48 × 48.
    EXPECT_TRUE(pixel_is(img, 206, 126, 255, 0, 0, 12));
    EXPECT_TRUE(pixel_is(img, 242, 126, 0, 255, 0, 12));
    EXPECT_TRUE(pixel_is(img, 206, 162, 0, 0, 255, 12));
    EXPECT_TRUE(pixel_is(img, 242, 162, 255, 255, 255, 12));

    // Against the kept reference image, with a tolerance for font and rasteriser versions.
    const auto ref_path = std::filesystem::path(FOLVIN_TEST_DATA) / "render" / "offscreen_scene.png";
    auto ref = read_png(ref_path);
    ASSERT_TRUE(ref.has_value()) << ref_path;
    ASSERT_EQ(ref->width, kW);
    ASSERT_EQ(ref->height, kH);
    size_t far = 0;
    double sum = 0;
    for (size_t i = 0; i < img.pixels.size(); ++i) {
        const int diff = std::abs(int(img.pixels[i]) - int(ref->pixels[i]));
        sum += diff;
        if (diff > 48) ++far;
    }
    EXPECT_LT(sum / double(img.pixels.size()), 2.0);
    EXPECT_LT(far, img.pixels.size() / 100);

    gpu->device().device.wait_idle();
    EXPECT_EQ(gpu->validation_errors(), errors_before);
}

}  // namespace
}  // namespace folvin::test
