// Resident memory around large previews: three 4096 × 4096 images (64 MiB each) are uploaded in
// one frame, drawn, then dropped by the preview budget, and a few frames follow. The floor is the
// resident memory before the first upload: once the GPU has read the staging copies and the
// textures are gone, the process should be back within a few MiB of it. On lavapipe device memory
// is process memory, so resident memory shows the GPU's share as well.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

#include "render/device.h"
#include "render/frame_submit.h"

namespace {

using namespace folvin::render;

constexpr uint32_t kSide = 256;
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
    p.w = kSide;
    p.h = kSide;
    f.previews = {p};
    f.segments = {FrameSegment{{0, 0, kSide, kSide}, {}, {}, {}, {0, 1}}};
    return f;
}

void BM_LargePreviewsDropped(benchmark::State& state) {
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
    auto target = d.device.create_texture("bench-target", kSide, kSide, gpu::TextureFormat::Rgba8Unorm,
                                          gpu::TextureRenderAttachment | gpu::TextureCopySrc);
    FrameDrawParams params;
    auto draw = [&](uint64_t key) {
        Frame f = preview_frame(key);
        draw_frame_offscreen(renderer, d, fonts, f, *target, params);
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
