/*
 * Renders a frame into a texture, copies the pixels back to memory and compares such images with
 * stored PNGs. The overload without a renderer takes the shared fixture's device, builds fresh
 * renderers and hands over to the other one. The expectations made while drawing are non-fatal, so
 * the image still comes back when one fails; a missing device or texture gives none.
 */
#include "support/offscreen_frame.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "render/frame_submit.h"
#include "support/gpu_fixture.h"
#include "support/pixel_check.h"

namespace folvin::test {

namespace fs = std::filesystem;

std::optional<RgbaImage> draw_frame_to_image(render::FrameRenderer& renderer, render::GpuDevice& d,
                                             render::FontSystem& fonts, render::Frame& frame, std::uint32_t w,
                                             std::uint32_t h, ui::PackedColor clear, const std::string& png_name) {
    auto target = d.device.create_texture("offscreen-test-target", w, h, render::gpu::TextureFormat::Rgba8Unorm,
                                          render::gpu::TextureRenderAttachment | render::gpu::TextureCopySrc);
    if (!target) return std::nullopt;
    render::FrameDrawParams params;
    params.clear = ui::unpack_rgba(clear);
    EXPECT_TRUE(render::draw_frame_offscreen(renderer, d, fonts, frame, *target, params).presented);
    RgbaImage img;
    img.width = w;
    img.height = h;
    img.pixels = d.device.read_texture(*target);
    d.device.wait_idle();
    // Four bytes per pixel, so 100 × 50 needs 20,000; widening `w` first keeps the product out of
    // 32-bit arithmetic.
    EXPECT_EQ(img.pixels.size(), std::size_t(w) * h * 4);
    if (GpuFixture* gpu = gpu_fixture()) {
        // Expects zero rather than no increase, so an error still counted from earlier work on the
        // fixture's instance fails this draw too.
        EXPECT_EQ(gpu->validation_errors(), 0u);
    }
    if (const char* out = std::getenv("FOLVIN_WRITE_PNG")) {
        fs::create_directories(out);
        EXPECT_TRUE(write_png(fs::path(out) / (png_name + ".png"), img));
    }
    return img;
}

std::optional<RgbaImage> draw_frame_to_image(render::FontSystem& fonts, render::Frame& frame, std::uint32_t w,
                                             std::uint32_t h, ui::PackedColor clear, const std::string& png_name) {
    GpuFixture* gpu = gpu_fixture();
    if (!gpu) return std::nullopt;
    auto& d = gpu->device();
    render::FrameRenderer renderer;
    // The format has to match that of the target texture the other overload creates.
    render::build_renderers(renderer, d.device, d.queue, render::gpu::TextureFormat::Rgba8Unorm);
    return draw_frame_to_image(renderer, d, fonts, frame, w, h, clear, png_name);
}

void expect_matches_reference(const RgbaImage& img, const fs::path& reference, double mean_limit) {
    // An update run goes on to read the new file back and compare it, so it also checks the PNG
    // round trip.
    if (std::getenv("FOLVIN_UPDATE_REFERENCE")) {
        fs::create_directories(reference.parent_path());
        ASSERT_TRUE(write_png(reference, img));
    }
    const auto ref = read_png(reference);
    ASSERT_TRUE(ref.has_value()) << reference;
    ASSERT_EQ(ref->width, img.width);
    ASSERT_EQ(ref->height, img.height);
    const ImageDifference diff = image_difference(img, *ref);
    EXPECT_LT(diff.mean, mean_limit) << reference;
    // Integer division rounds the limit down: with 1,050 counted values it is 10, so 9 far ones
    // pass and 10 fail.
    EXPECT_LT(diff.far, diff.counted / 100) << reference;
}

}  // namespace folvin::test
