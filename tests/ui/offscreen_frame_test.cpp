// Collects a frame with toasts, a tooltip and the window chrome through the frame builder, draws it
// offscreen with the renderer (lavapipe here) and checks chosen pixels.
// FOLVIN_WRITE_PNG=<dir> writes the rendered image for a human.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "render/frame_submit.h"
#include "support/gpu_fixture.h"
#include "support/png_io.h"
#include "render/text.h"
#include "settings/settings_values.h"
#include "ui/draw_primitives.h"
#include "ui/frame_builder.h"
#include "ui/toasts.h"
#include "ui/tooltip.h"
#include "ui/window_chrome.h"

namespace folvin::ui {
namespace {

constexpr uint32_t kW = 320;
constexpr uint32_t kH = 240;

// Opaque packed colour from bytes.
constexpr PackedColor rgb(uint32_t r, uint32_t g, uint32_t b) { return 0xff000000u | (b << 16) | (g << 8) | r; }

settings::ThemeColors test_theme() {
    settings::ThemeColors t;
    t.entries.fill(rgb(40, 40, 40));
    t.entries[18] = rgb(10, 10, 10);   // window background
    t.entries[20] = rgb(200, 200, 200);  // frames
    t.entries[42] = rgb(0, 0, 120);      // popup bodies
    t.entries[33] = rgb(0, 200, 0);      // info stripe, idle chrome glyphs
    t.entries[22] = rgb(220, 0, 0);      // failure stripe
    t.entries[29] = rgb(255, 160, 0);    // success stripe, action text
    t.entries[31] = rgb(180, 0, 180);    // hovered close button
    t.entries[35] = rgb(255, 255, 255);  // hovered close "×"
    t.entries[47] = rgb(255, 255, 0);    // toast text
    t.entries[7] = rgb(255, 255, 0);     // tooltip first line
    return t;
}

bool near(const uint8_t* p, int r, int g, int b, int tol) {
    return std::abs(p[0] - r) <= tol && std::abs(p[1] - g) <= tol && std::abs(p[2] - b) <= tol;
}

::testing::AssertionResult pixel_is(const test::RgbaImage& img, uint32_t x, uint32_t y, PackedColor c, int tol = 6) {
    const uint8_t* p = img.at(x, y);
    const int r = c & 0xff, g = (c >> 8) & 0xff, b = (c >> 16) & 0xff;
    if (near(p, r, g, b, tol)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") is " << int(p[0]) << "," << int(p[1])
                                         << "," << int(p[2]) << " expected " << r << "," << g << "," << b;
}

int count_colour(const test::RgbaImage& img, Rect box, PackedColor c, int tol) {
    int n = 0;
    const int r = c & 0xff, g = (c >> 8) & 0xff, b = (c >> 16) & 0xff;
    for (uint32_t y = uint32_t(box.y); y < uint32_t(box.y + box.h); ++y) {
        for (uint32_t x = uint32_t(box.x); x < uint32_t(box.x + box.w); ++x) n += near(img.at(x, y), r, g, b, tol);
    }
    return n;
}

// Draws a finished frame offscreen and reads it back; empty pixels when it could not be drawn.
test::RgbaImage render_offscreen(test::GpuFixture& gpu, render::FontSystem& fonts, render::Frame& frame) {
    auto& d = gpu.device();
    render::FrameRenderer renderer;
    render::build_renderers(renderer, d.device, d.queue, render::gpu::TextureFormat::Rgba8Unorm);
    test::RgbaImage img;
    img.width = kW;
    img.height = kH;
    auto target = d.device.create_texture("ui-offscreen-target", kW, kH, render::gpu::TextureFormat::Rgba8Unorm,
                                          render::gpu::TextureRenderAttachment | render::gpu::TextureCopySrc);
    if (!target) return img;
    render::FrameDrawParams params;
    params.clear = {10 / 255.0f, 10 / 255.0f, 10 / 255.0f, 1};
    if (!render::draw_frame_offscreen(renderer, d, fonts, frame, *target, params).presented) return img;
    img.pixels = d.device.read_texture(*target);
    return img;
}

TEST(OffscreenFrame, ToastsTooltipAndCaptionButtons) {
    test::GpuFixture* gpu = test::gpu_fixture();
    if (!gpu) GTEST_SKIP() << "no GPU device";
    settings::FONT_SIZE = 14.0f;
    settings::SPACING = 1.0f;
    settings::LANGUAGE = 1;
    render::FontSystem fonts;
    const settings::ThemeColors theme = test_theme();

    ToastList toasts;
    push_toast(toasts, ToastKind::failure, "Copy failed", ToastAction{}, fonts);
    push_toast(toasts, ToastKind::success, "Moved 3 items", ToastAction{0, "Undo"}, fonts);
    for (Toast& t : toasts) t.age = 1.0f;
    std::optional<Tooltip> tip;
    set_toolbar_tooltip(tip, 0, 0, Rect{20, 40, 30, 30}, fonts);
    tip->shown = true;
    tip->fade = 1.0f;
    WindowMenu menu;
    relabel_window_menu(menu, fonts);
    const render::TextLabel close = render::shape_label(fonts, "\u00d7");

    FrameBuilder b = FrameBuilder::make(kW, kH);
    ChromeDrawState chrome;
    chrome.menu = &menu;
    chrome.close_label = &close;
    chrome.hovered_caption = kCaptionClose;
    draw_window_chrome(b.layer(1), kW, theme, chrome);
    draw_tooltip(b.layer(3), tip, kW, kH, theme, 14);
    draw_toasts(b.layer(3), toasts, kW, kH, theme, 14);
    render::Frame frame = std::move(b).finish();
    ASSERT_EQ(frame.segments.size(), 2u);  // layer 1 and layer 3, each under the window clip

    const test::RgbaImage img = render_offscreen(*gpu, fonts, frame);
    ASSERT_EQ(img.pixels.size(), size_t(kW) * kH * 4);
    if (const char* dir = std::getenv("FOLVIN_WRITE_PNG")) {
        std::filesystem::create_directories(dir);
        EXPECT_TRUE(test::write_png(std::filesystem::path(dir) / "ui_offscreen_frame.png", img));
    }

    // Caption buttons: the hovered close button filled, its "×" in white; the minimize bar.
    const auto buttons = caption_button_rects(kW);
    const Rect close_r = buttons[2].rect;
    EXPECT_TRUE(pixel_is(img, uint32_t(close_r.x + 3), uint32_t(close_r.y + 3), theme[31]));
    EXPECT_GT(count_colour(img, close_r, theme[35], 60), 4) << "the close label";
    const Rect min_r = buttons[0].rect;
    EXPECT_TRUE(pixel_is(img, uint32_t(min_r.x + min_r.w / 2), uint32_t(std::round(min_r.y + min_r.h / 2)), theme[33]));
    EXPECT_TRUE(pixel_is(img, uint32_t(min_r.x + 3), uint32_t(min_r.y + 3), theme[18]));  // not hovered: no fill

    // Toasts: newest at the bottom with the success stripe, the failure toast 42 px higher.
    const Rect newest = toast_rect(toasts, 1, kW, kH);
    const Rect older = toast_rect(toasts, 0, kW, kH);
    EXPECT_TRUE(pixel_is(img, uint32_t(newest.x + 2), uint32_t(newest.y + newest.h / 2), theme[29]));
    EXPECT_TRUE(pixel_is(img, uint32_t(older.x + 2), uint32_t(older.y + older.h / 2), theme[22]));
    EXPECT_TRUE(pixel_is(img, uint32_t(newest.x + 8), uint32_t(newest.y + 4), theme[42]));
    EXPECT_TRUE(pixel_is(img, uint32_t(newest.x + newest.w / 2), uint32_t(newest.y), theme[20], 30));
    EXPECT_GT(count_colour(img, Rect{newest.x + 17, newest.y + 8, newest.w - 17, 20}, theme[47], 60), 10)
        << "toast text";
    const Rect action = *toast_action_rect(toasts, 1, kW, kH);
    EXPECT_GT(count_colour(img, Rect{action.x, action.y + 8, action.w, 20}, theme[29], 60), 5) << "the action text";
    EXPECT_TRUE(pixel_is(img, uint32_t(newest.x + newest.w / 2), uint32_t(newest.y + newest.h + 4), theme[18]));

    // Tooltip: under its anchor, body and text.
    const auto tip_r = tooltip_rect(tip, kW, kH);
    ASSERT_TRUE(tip_r.has_value());
    EXPECT_FLOAT_EQ(tip_r->y, 76);
    EXPECT_TRUE(pixel_is(img, uint32_t(tip_r->x + 3), uint32_t(tip_r->y + 3), theme[42]));
    EXPECT_GT(count_colour(img, *tip_r, theme[7], 60), 10) << "tooltip text";
    EXPECT_EQ(gpu->validation_errors(), 0u);
}

}  // namespace
}  // namespace folvin::ui

namespace folvin::ui {
namespace {

// Layers draw in index order whatever the push order; within one segment rects go under glyphs,
// and a rect in a later segment covers the glyphs of an earlier one.
TEST(OffscreenFrame, LayerAndSegmentDrawOrder) {
    test::GpuFixture* gpu = test::gpu_fixture();
    if (!gpu) GTEST_SKIP() << "no GPU device";
    settings::FONT_SIZE = 14.0f;
    settings::SPACING = 1.0f;
    render::FontSystem fonts;
    const PackedColor red = rgb(220, 0, 0), green = rgb(0, 200, 0), blue = rgb(0, 0, 220);
    const PackedColor white = rgb(255, 255, 255);
    const render::TextLabel text = render::shape_label(fonts, "MMMM");
    ASSERT_FALSE(text.glyphs.empty());

    FrameBuilder b = FrameBuilder::make(kW, kH);
    // Layer 3 and layer 2 are filled before layer 0 and 1 under them.
    push_rect(b.layer(3), 20, 20, 40, 40, red, 0);
    push_rect(b.layer(2), 100, 20, 40, 40, blue, 0);
    push_rect(b.layer(1), 100, 20, 40, 40, green, 0);
    push_rect(b.layer(0), 20, 20, 40, 40, green, 0);
    // Same segment: the text first, then a rect over it; the rect is still drawn below the text.
    render::draw_label(b.layer(0).glyphs, text, 20, 110, unpack_rgba(white), 14);
    push_rect(b.layer(0), 16, 90, 80, 30, blue, 0);
    // Later segment: the same shapes, the rect under a clip of its own, covers the text.
    render::draw_label(b.layer(0).glyphs, text, 20, 170, unpack_rgba(white), 14);
    b.push_clip(0, 0, 0, static_cast<float>(kW), static_cast<float>(kH));
    push_rect(b.layer(0), 16, 150, 80, 30, blue, 0);
    b.pop_clip(0);
    render::Frame frame = std::move(b).finish();
    ASSERT_EQ(frame.segments.size(), 5u);

    const test::RgbaImage img = render_offscreen(*gpu, fonts, frame);
    ASSERT_EQ(img.pixels.size(), size_t(kW) * kH * 4);
    EXPECT_TRUE(pixel_is(img, 40, 40, red));    // layer 3 over layer 0
    EXPECT_TRUE(pixel_is(img, 120, 40, blue));  // layer 2 over layer 1
    EXPECT_GT(count_colour(img, Rect{16, 90, 80, 30}, white, 60), 10) << "text over the rect of its segment";
    EXPECT_EQ(count_colour(img, Rect{16, 150, 80, 30}, white, 60), 0) << "a later segment covers the text";
    EXPECT_GT(count_colour(img, Rect{16, 150, 80, 30}, blue, 6), 2000);
    EXPECT_EQ(gpu->validation_errors(), 0u);
}

}  // namespace
}  // namespace folvin::ui
