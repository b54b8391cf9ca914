// Frame rendering on the GPU (lavapipe on machines without a GPU), offscreen:
// - the wall time to scale, rasterise (cached after the first frame), record and submit one frame of
//   5,000 rects and 20,000 glyphs into a 1280 × 800 target, each frame's printed; the submission keeps
//   at most two frames in flight, so the steady state includes the GPU's work (Google Benchmark's
//   table beside it: "Time" is wall time, "CPU" the CPU time of the benchmark's thread);
// - resident memory before, with and after three large previews.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>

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

// A device with the renderers built and an offscreen target; none (and the benchmark skipped)
// without a GPU.
struct BenchRenderer {
    GpuContext context;
    size_t index = 0;
    FontSystem fonts;
    FrameRenderer renderer;
    gpu::Texture target;

    GpuDevice& device() { return context.devices[index]; }

    static std::unique_ptr<BenchRenderer> open(benchmark::State& state, uint32_t w, uint32_t h) {
        auto instance = gpu::Instance::create({});
        if (!instance) {
            state.SkipWithError("no Vulkan instance");
            return nullptr;
        }
        auto b = std::make_unique<BenchRenderer>();
        b->context = GpuContext{*instance, {}};
        auto index = create_gpu_device(b->context, nullptr);
        if (!index) {
            state.SkipWithError("no GPU device");
            return nullptr;
        }
        b->index = *index;
        GpuDevice& d = b->device();
        auto target = d.device.create_texture("bench-target", w, h, gpu::TextureFormat::Rgba8Unorm,
                                              gpu::TextureRenderAttachment | gpu::TextureCopySrc);
        if (!target || !build_renderers(b->renderer, d.device, d.queue, gpu::TextureFormat::Rgba8Unorm)) {
            state.SkipWithError("no GPU memory for the renderer");
            return nullptr;
        }
        b->target = *target;
        return b;
    }
};

void BM_FrameRender(benchmark::State& state) {
    auto bench = BenchRenderer::open(state, kW, kH);
    if (!bench) return;
    GpuDevice& d = bench->device();
    FontSystem& fonts = bench->fonts;
    FrameRenderer& renderer = bench->renderer;
    const gpu::Texture& target = bench->target;
    const Frame model = make_frame(fonts);
    FrameDrawParams params;
    // The first frame rasterises the glyphs; leave it out of the timing.
    {
        Frame warm = model;
        draw_frame_offscreen(renderer, d, fonts, warm, target, params);
        d.device.wait_idle();
    }
    int frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Frame f = model;  // a fresh display list, as the UI collects one per frame
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        draw_frame_offscreen(renderer, d, fonts, f, target, params);
        auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        std::printf("frame %d: %.2f ms wall (5000 rects, 20000 glyphs)\n", ++frame, ms);
    }
    d.device.wait_idle();
    state.counters["rects"] = 5000;
    state.counters["glyphs"] = 20000;
}

BENCHMARK(BM_FrameRender)->Unit(benchmark::kMillisecond)->Iterations(20);

constexpr uint32_t kPreviewSide = 256;
constexpr uint32_t kImage = 4096;
constexpr double MiB = 1024.0 * 1024.0;

double resident_mib() {
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / MiB;
}

Frame preview_frame(uint64_t key) {
    Frame f;
    PreviewItem p;
    p.texture = key;
    p.w = kPreviewSide;
    p.h = kPreviewSide;
    f.previews = {p};
    f.segments = {FrameSegment{{0, 0, kPreviewSide, kPreviewSide}, {}, {}, {}, {0, 1}}};
    return f;
}

// Resident memory around large previews: three 4096 × 4096 images (64 MiB each) are uploaded in
// one frame, drawn, then dropped by the preview budget, and a few frames follow. The floor is the
// resident memory before the first upload: once the GPU has read the staging copies and the
// textures are gone, the process should be back within a few MiB of it. On lavapipe device memory
// is process memory, so resident memory shows the GPU's share as well.
void BM_LargePreviewsDropped(benchmark::State& state) {
    auto bench = BenchRenderer::open(state, kPreviewSide, kPreviewSide);
    if (!bench) return;
    GpuDevice& d = bench->device();
    FrameRenderer& renderer = bench->renderer;
    FrameDrawParams params;
    auto draw = [&](uint64_t key) {
        Frame f = preview_frame(key);
        draw_frame_offscreen(renderer, d, bench->fonts, f, bench->target, params);
    };
    // Warm-up with a small preview, so the driver has compiled every path the rounds take.
    {
        const std::vector<uint8_t> small(16 * 16 * 4, 7);
        renderer.preview->upload(d.device, d.queue, 0, 16, 16, small);
    }
    for (int i = 0; i < 3; ++i) draw(0);
    d.device.wait_idle();

    const double start = resident_mib();  // the floor: before any large preview
    const gpu::MemoryStats held_at_start = d.device.memory_stats();
    double peak = 0, after = 0;
    gpu::MemoryStats held{};
    uint64_t round = 0;
    for (auto _ : state) {
        PreviewRenderer& pv = *renderer.preview;
        pv.usage.budget = kPreviewBudgetBytes;
        {
            std::vector<uint8_t> px(size_t(kImage) * kImage * 4, 128);
            for (uint64_t k = 1; k <= 3; ++k) pv.upload(d.device, d.queue, round * 10 + k, kImage, kImage, px);
        }
        for (uint64_t k = 1; k <= 3; ++k) draw(round * 10 + k);
        peak = resident_mib();
        // Dropped: a small image under a tiny budget evicts the three.
        pv.usage.budget = 64;
        pv.usage.frame_stamp++;
        const std::vector<uint8_t> small(16 * 16 * 4, 7);
        pv.upload(d.device, d.queue, round * 10 + 4, 16, 16, small);
        for (int i = 0; i < 3; ++i) draw(round * 10 + 4);
        d.device.wait_idle();
        held = d.device.memory_stats();
        after = resident_mib();
        ++round;
    }
    std::printf("resident MiB: start %.1f, with three 4096x4096 previews %.1f, after dropping them "
                "(%llu rounds) %.1f: %+.1f MiB over the start, ratio %.3f\n",
                start, peak, static_cast<unsigned long long>(round), after, after - start, after / start);
    std::printf("device memory held: at the start %.1f MiB (staging %.1f), after %.1f MiB (staging %.1f, large %.1f)\n",
                double(held_at_start.device) / MiB, double(held_at_start.staging) / MiB, double(held.device) / MiB,
                double(held.staging) / MiB, double(held.large_staging) / MiB);
    state.counters["start_mib"] = start;
    state.counters["peak_mib"] = peak;
    state.counters["after_mib"] = after;
    state.counters["over_start_mib"] = after - start;
}

BENCHMARK(BM_LargePreviewsDropped)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
