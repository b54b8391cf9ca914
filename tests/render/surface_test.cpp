// The window path on a real X server (Xvfb in the test run): an SDL window's Vulkan surface, the
// device for it, format choice, a presented frame, resize rules and a frame after a resize.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "render/frame_submit.h"
#include "render/gpu/sdl_surface.h"
#include "support/gpu_fixture.h"

namespace folvin::test {
namespace {

struct SdlWindow {
    SDL_Window* window = nullptr;
    std::string error = "no DISPLAY";
    SdlWindow() {
        if (!std::getenv("DISPLAY")) return;
        // The X server, not SDL's offscreen stand-in. Xvfb refuses a connection now and then while
        // many test processes connect at once; the next attempt gets through.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        bool up = false;
        for (int attempt = 0; attempt < 50 && !up; ++attempt) up = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        if (up) window = SDL_CreateWindow("folvin-test", 0, 0, 160, 120, SDL_WINDOW_VULKAN | SDL_WINDOW_SHOWN);
        if (!window) error = SDL_GetError();
    }
    ~SdlWindow() {
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

render::Frame one_rect_frame() {
    render::Frame f;
    render::RectItem r;
    r.x = 10;
    r.y = 10;
    r.w = 50;
    r.h = 30;
    r.radius = 6;
    r.color[0] = 1;
    r.color[3] = 1;
    f.rects.push_back(r);
    f.segments.push_back({{0, 0, 160, 120}, {0, 1}, {}, {}, {}});
    return f;
}

// A window with its Vulkan surface and the device chosen for it; skipped without a GPU or a display.
class WindowSurface : public ::testing::Test {
protected:
    GpuFixture* gpu = gpu_fixture();
    SdlWindow win;
    uint32_t errors_before = 0;
    size_t devices_before = 0;
    std::optional<render::gpu::Surface> surface;
    std::optional<size_t> index;
    uint32_t w = 0, h = 0;

    void SetUp() override {
        if (!gpu) GTEST_SKIP() << "no GPU device";
        if (!win.window) GTEST_SKIP() << "no X display for a window: " << win.error;
        errors_before = gpu->validation_errors();
        auto created = render::gpu::Surface::create(gpu->context.instance, render::gpu::sdl_surface_factory(win.window));
        ASSERT_TRUE(created.has_value()) << created.error();
        surface = std::move(*created);
        devices_before = gpu->context.devices.size();
        index = render::create_gpu_device(gpu->context, &*surface);
        ASSERT_TRUE(index.has_value());
        render::gpu::sdl_drawable_size(win.window, w, h);
    }
    void TearDown() override {
        if (!gpu || !win.window) return;
        surface.reset();
        EXPECT_EQ(gpu->validation_errors(), errors_before);
    }
};

TEST_F(WindowSurface, ConfiguresPresentsAndResizes) {
    {
        // The device opened without a surface presents to the window: no second device.
        EXPECT_EQ(gpu->context.devices.size(), devices_before);
        auto state = render::configure_surface(gpu->context.devices, *index, std::move(*surface), std::max(w, 1u),
                                               std::max(h, 1u), render::gpu::PresentMode::AutoVsync);
        ASSERT_TRUE(state.has_value()) << state.error();
        EXPECT_TRUE(state->format == render::gpu::TextureFormat::Bgra8Unorm ||
                    state->format == render::gpu::TextureFormat::Rgba8Unorm);

        render::FontSystem fonts;
        render::FrameRenderer renderer;
        auto& d = gpu->context.devices[*index];
        render::FrameDrawParams params;
        params.clear = render::theme_clear_color();
        auto f = one_rect_frame();
        EXPECT_TRUE(render::draw_frame_to_surface(renderer, d, fonts, f, *state, params).presented);
        EXPECT_EQ(renderer.format, state->format);

        // A zero side (minimised) leaves the configuration unchanged.
        const auto config = state->config;
        EXPECT_FALSE(render::resize_surface(gpu->context.devices, *state, 0, 600));
        EXPECT_EQ(state->config.width, config.width);
        SDL_SetWindowSize(win.window, 200, 150);
        EXPECT_TRUE(render::resize_surface(gpu->context.devices, *state, 200, 150));
        EXPECT_EQ(state->config.width, 200u);
        EXPECT_EQ(state->config.present_mode, config.present_mode);
        for (int i = 0; i < 3; ++i) {
            auto g = one_rect_frame();
            EXPECT_TRUE(render::draw_frame_to_surface(renderer, d, fonts, g, *state, params).presented);
        }
        // The window grows behind the renderer's back: the frame still gets a texture (the
        // swapchain is recreated when it reports itself out of date).
        SDL_SetWindowSize(win.window, 240, 180);
        SDL_PumpEvents();
        for (int i = 0; i < 3; ++i) {
            auto g = one_rect_frame();
            EXPECT_TRUE(render::draw_frame_to_surface(renderer, d, fonts, g, *state, params).presented);
        }
        d.device.wait_idle();
    }
}

// The surface state holds the extent the swapchain really has. A window system that fixes the
// extent to the window's (X11 does) overrides the size asked for: a 0 × 0 request (raised to 1 × 1)
// and a resize to a size the window does not have both end with the window's own extent, so the
// frame's scissors and its uniforms are worked out for one size.
TEST_F(WindowSurface, StateHoldsTheSwapchainExtent) {
    {
        auto state = render::configure_surface(gpu->context.devices, *index, std::move(*surface), 0, 0,
                                               render::gpu::PresentMode::AutoVsync);
        ASSERT_TRUE(state.has_value()) << state.error();
        EXPECT_EQ(state->config.width, w);
        EXPECT_EQ(state->config.height, h);

        EXPECT_TRUE(render::resize_surface(gpu->context.devices, *state, 800, 600));
        EXPECT_EQ(state->config.width, w);
        EXPECT_EQ(state->config.height, h);

        // A scaled frame drawn now has its scissors clamped to the real extent; it presents.
        render::FontSystem fonts;
        render::FrameRenderer renderer;
        render::FrameDrawParams params;
        params.ui_scale = 2.0f;
        auto f = one_rect_frame();
        f.segments[0].clip = {0, 0, 1000, 1000};
        const auto result = render::draw_frame_to_surface(renderer, gpu->context.devices[*index], fonts, f, *state, params);
        EXPECT_TRUE(result.presented);
        EXPECT_FALSE(result.resized);
        ASSERT_EQ(f.segments.size(), 1u);
        EXPECT_LE(f.segments[0].clip.x + f.segments[0].clip.w, w);
        EXPECT_LE(f.segments[0].clip.y + f.segments[0].clip.h, h);
        gpu->context.devices[*index].device.wait_idle();
    }
}

}  // namespace
}  // namespace folvin::test
