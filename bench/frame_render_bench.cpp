// Time to scale, rasterise (cached after the first frame), record and submit one frame of 5,000
// rects and 20,000 glyphs into an offscreen 1280 × 800 target (lavapipe on machines without a GPU).
// The submission keeps at most two frames in flight, so the steady state includes the GPU's work.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "render/device.h"
#include "render/frame_submit.h"
#include "render/text.h"

namespace {

using namespace folvin::render;

constexpr uint32_t kW = 1280;
constexpr uint32_t kH = 800;

Frame make_frame(FontSystem& fonts) {
    Frame f;
    for (int i = 0; i < 5000; ++i) {
        RectItem r;
        r.x = float((i * 37) % (kW - 40));
        r.y = float((i * 53) % (kH - 20));
        r.w = 36;
        r.h = 18;
        r.radius = float(i % 7);
        r.color[0] = float(i % 5) / 5.0f;
        r.color[1] = 0.4f;
        r.color[2] = 0.6f;
        r.color[3] = 0.8f;
        r.snap = 1;
        f.rects.push_back(r);
    }
    const TextLabel line =
        shape_label_with(fonts, "Documents 文档 Pictures 图片 Downloads 下载 Music 音乐", 4096, {14, 1});
    const Color white{0.9f, 0.9f, 0.9f, 1};
    for (int row = 0; f.glyphs.size() < 20000; ++row) {
        draw_label(f.glyphs, line, float((row * 17) % 400), float(16 + (row * 22) % (kH - 20)), white, 14);
    }
    f.glyphs.resize(20000);
    // Forty segments in two bands, as a window with a few clipped panes gives.
    const uint32_t rects_per = 5000 / 40, glyphs_per = 20000 / 40;
    for (uint32_t s = 0; s < 40; ++s) {
        FrameSegment seg;
        seg.clip = {0, (s % 2) * (kH / 2), kW, kH / 2};
        seg.rects = {s * rects_per, (s + 1) * rects_per};
        seg.glyphs = {s * glyphs_per, (s + 1) * glyphs_per};
        f.segments.push_back(seg);
    }
    return f;
}

void BM_FrameRender(benchmark::State& state) {
    auto instance = gpu::Instance::create({});
    if (!instance) {
        state.SkipWithError("no Vulkan instance");
        return;
    }
    GpuContext context{*instance, {}};
    auto index = create_gpu_device(context, nullptr);
    if (!index) {
        state.SkipWithError("no GPU device");
        return;
    }
    GpuDevice& d = context.devices[*index];
    FontSystem fonts;
    FrameRenderer renderer;
    build_renderers(renderer, d.device, d.queue, gpu::TextureFormat::Rgba8Unorm);
    auto target = d.device.create_texture("bench-target", kW, kH, gpu::TextureFormat::Rgba8Unorm,
                                          gpu::TextureRenderAttachment | gpu::TextureCopySrc);
    const Frame model = make_frame(fonts);
    FrameDrawParams params;
    // The first frame rasterises the glyphs; leave it out of the timing.
    {
        Frame warm = model;
        draw_frame_offscreen(renderer, d, fonts, warm, *target, params);
        d.device.wait_idle();
    }
    int frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Frame f = model;  // a fresh display list, as the UI collects one per frame
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        draw_frame_offscreen(renderer, d, fonts, f, *target, params);
        auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        std::printf("frame %d: %.2f ms (5000 rects, 20000 glyphs)\n", ++frame, ms);
    }
    d.device.wait_idle();
    state.counters["rects"] = 5000;
    state.counters["glyphs"] = 20000;
}

BENCHMARK(BM_FrameRender)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
