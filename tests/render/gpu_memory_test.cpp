// GPU memory: staging copies of large uploads are given back once the GPU has read them and count
// against the preview budget meanwhile; a texture or buffer whose memory cannot be allocated is
// refused, and a frame whose own buffers cannot be had is dropped, never the program.
#include <gtest/gtest.h>

#include "render/frame_helpers.h"
#include "render/frame_submit.h"
#include "support/gpu_fixture.h"

namespace folvin::test {
namespace {

using render::Frame;
using render::gpu::MemoryStats;

constexpr uint64_t MiB = 1ull << 20;
constexpr uint32_t kSide = 64;
constexpr uint32_t kLarge = 2048;  // 16 MiB of RGBA: more than one staging chunk holds

// Makes the device's allocations fail as the hook decides, for the scope's life.
struct AllocationHookScope {
    render::gpu::Device& device;
    AllocationHookScope(render::gpu::Device& d, render::gpu::AllocationHook hook) : device(d) {
        device.set_allocation_hook(std::move(hook));
    }
    ~AllocationHookScope() { device.set_allocation_hook({}); }
};

bool fail_all(uint64_t, bool) { return false; }
bool fail_staging(uint64_t, bool staging) { return !staging; }
bool fail_device_local(uint64_t, bool staging) { return staging; }

// A renderer on its own device (fresh memory pools), drawing into small offscreen targets.
struct Rig {
    GpuFixture* gpu = gpu_fixture();
    render::GpuDevice dev;
    render::FontSystem fonts;
    render::FrameRenderer renderer;
    uint32_t errors_before = 0;

    Rig() {
        if (!gpu) return;
        errors_before = gpu->validation_errors();
        auto device = render::gpu::Device::request(gpu->device().adapter);
        if (!device) {
            gpu = nullptr;
            return;
        }
        dev = render::GpuDevice{gpu->device().adapter, *device, device->queue()};
        renderer.format = render::gpu::TextureFormat::Rgba8Unorm;
    }
    ~Rig() {
        if (!gpu) return;
        dev.device.wait_idle();
        EXPECT_EQ(gpu->validation_errors(), errors_before) << "validation errors";
    }

    // The memory held once an empty frame has been drawn and the GPU is idle.
    MemoryStats settled() {
        EXPECT_TRUE(draw(Frame{}).presented);
        dev.device.wait_idle();
        return dev.device.memory_stats();
    }

    render::FrameDrawResult draw(Frame frame, RgbaImage* out = nullptr) {
        auto target = dev.device.create_texture("memory-target", kSide, kSide, render::gpu::TextureFormat::Rgba8Unorm,
                                                render::gpu::TextureRenderAttachment | render::gpu::TextureCopySrc);
        EXPECT_TRUE(target.has_value());
        if (!target) return {};
        render::FrameDrawParams params;
        params.clear = {0, 0, 0, 1};
        auto result = render::draw_frame_offscreen(renderer, dev, fonts, frame, *target, params);
        if (out) *out = RgbaImage{kSide, kSide, dev.device.read_texture(*target)};
        return result;
    }
};

#define NEED_GPU(r) \
    if (!(r).gpu) GTEST_SKIP() << "no GPU device"

Frame preview_frame(uint64_t key) {
    Frame f;
    render::PreviewItem p;
    p.texture = key;
    p.w = kSide;
    p.h = kSide;
    f.previews = {p};
    f.segments = {render::FrameSegment{{0, 0, kSide, kSide}, {}, {}, {}, {0, 1}}};
    return f;
}

// Three large previews are uploaded and drawn, then dropped: the device's memory comes back to
// where it started, the staging copies included.
TEST(GpuMemory, StagingOfDroppedLargePreviewsIsGivenBack) {
    Rig rig;
    NEED_GPU(rig);
    const MemoryStats start = rig.settled();
    auto& pv = *rig.renderer.preview;
    {
        // All three arrive in one frame, as a gallery's neighbours do.
        for (uint64_t key = 1; key <= 3; ++key) {
            const auto px = solid_image(kLarge, kLarge, uint8_t(30 * key), 60, 90);
            auto r = pv.upload(rig.dev.device, rig.dev.queue, key, kLarge, kLarge, px);
            ASSERT_FALSE(r.refused) << r.error;
        }
        EXPECT_GE(rig.dev.device.memory_stats().large_staging, 3ull * kLarge * kLarge * 4)
            << "the copies wait for the GPU";
        for (uint64_t key = 1; key <= 3; ++key) {
            RgbaImage img;
            ASSERT_TRUE(rig.draw(preview_frame(key), &img).presented);
            EXPECT_TRUE(pixel_is(img, 10, 10, int(30 * key), 60, 90));
        }
    }
    // Dropped: a small image under a tiny budget evicts all three.
    pv.usage.budget = 64;
    pv.usage.frame_stamp++;
    auto r = pv.upload(rig.dev.device, rig.dev.queue, 4, 4, 4, solid_image(4, 4, 1, 2, 3));
    EXPECT_EQ(r.evicted.size(), 3u);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(rig.draw(preview_frame(4)).presented);
    const MemoryStats end = rig.settled();
    EXPECT_EQ(end.large_staging, 0u);
    EXPECT_EQ(end.staging_in_flight, 0u);
    EXPECT_LE(end.staging, 16 * MiB) << "only a few standard chunks are kept";
    EXPECT_LE(end.device, start.device + 16 * MiB) << "start " << start.device << " end " << end.device;
}

// Textures small enough to share memory blocks fill several blocks; once they are gone, the
// emptied blocks go back to the driver (one block of a kind stays for the next resources).
TEST(GpuMemory, EmptiedMemoryBlocksAreGivenBack) {
    Rig rig;
    NEED_GPU(rig);
    const MemoryStats start = rig.settled();
    {
        std::vector<render::gpu::Texture> textures;
        for (int i = 0; i < 20; ++i) {  // 4 MiB each: 80 MiB in blocks of 32 MiB
            auto t = rig.dev.device.create_texture("block-texture", 1024, 1024, render::gpu::TextureFormat::Rgba8Unorm,
                                                   render::gpu::TextureBinding | render::gpu::TextureCopyDst);
            ASSERT_TRUE(t.has_value()) << t.error();
            textures.push_back(*t);
        }
        rig.dev.queue.flush();
        EXPECT_GE(rig.dev.device.memory_stats().device, start.device + 64 * MiB);
    }
    EXPECT_LE(rig.settled().device, start.device + 4 * MiB);
}

// A large staging copy the GPU has not read yet counts against the preview budget: with room for
// two large images, the second upload right after the first evicts the first; once the GPU has
// read the copies, two fit.
TEST(GpuMemory, LargeStagingStillHeldCountsAgainstThePreviewBudget) {
    Rig rig;
    NEED_GPU(rig);
    ASSERT_TRUE(rig.draw(Frame{}).presented);
    auto& pv = *rig.renderer.preview;
    const uint64_t image = uint64_t(kLarge) * kLarge * 4;
    pv.usage.budget = 2 * image;
    const auto px = solid_image(kLarge, kLarge, 200, 10, 10);
    EXPECT_TRUE(pv.upload(rig.dev.device, rig.dev.queue, 1, kLarge, kLarge, px).evicted.empty());
    pv.usage.frame_stamp++;
    EXPECT_EQ(pv.upload(rig.dev.device, rig.dev.queue, 2, kLarge, kLarge, px).evicted, std::vector<uint64_t>{1});

    rig.dev.queue.flush();
    rig.dev.device.wait_idle();
    pv.usage.frame_stamp++;
    EXPECT_TRUE(pv.upload(rig.dev.device, rig.dev.queue, 3, kLarge, kLarge, px).evicted.empty());
    EXPECT_EQ(pv.textures.size(), 2u);
}

TEST(PreviewBudget, TransientBytesCountAgainstTheBudget) {
    struct Case {
        uint64_t transient;
        size_t evicted;
    };
    for (const Case c : {Case{0, 0}, Case{10, 0}, Case{11, 1}, Case{1000, 2}}) {
        render::PreviewUsage u;
        u.budget = 100;
        u.record(1, 40);
        u.frame_stamp++;
        u.record(2, 40);
        u.frame_stamp++;
        EXPECT_EQ(u.record(3, 10, c.transient).size(), c.evicted) << c.transient;
        EXPECT_EQ(u.entries.size(), 3 - c.evicted);
    }
}

// A preview whose texture memory, or whose staging memory, cannot be allocated is refused and
// leaves the stored images as they were; with memory back, the same upload is taken and drawn.
TEST(GpuMemory, PreviewWithoutMemoryIsRefused) {
    Rig rig;
    NEED_GPU(rig);
    ASSERT_TRUE(rig.draw(Frame{}).presented);
    auto& pv = *rig.renderer.preview;
    const auto px = solid_image(kLarge, kLarge, 10, 200, 10);
    for (auto hook : {fail_all, fail_staging, fail_device_local}) {
        AllocationHookScope failing(rig.dev.device, hook);
        auto r = pv.upload(rig.dev.device, rig.dev.queue, 7, kLarge, kLarge, px);
        EXPECT_TRUE(r.refused);
        EXPECT_FALSE(r.error.empty());
        EXPECT_EQ(pv.bind_group(7), nullptr);
        EXPECT_TRUE(pv.usage.entries.empty());
        EXPECT_EQ(pv.usage.total, 0u);
    }
    auto r = pv.upload(rig.dev.device, rig.dev.queue, 7, kLarge, kLarge, px);
    ASSERT_FALSE(r.refused) << r.error;
    RgbaImage img;
    ASSERT_TRUE(rig.draw(preview_frame(7), &img).presented);
    EXPECT_TRUE(pixel_is(img, 32, 32, 10, 200, 10));
}

// A frame whose instance buffer must grow beyond what can be allocated is dropped; the buffer
// keeps its size, and the next frame with memory back is drawn. Each kind of failure starts from a
// fresh device: what an earlier attempt left behind (a grown buffer, staging still in flight) would
// decide whether the next one needs memory at all.
TEST(GpuMemory, FrameWhoseBuffersCannotBeHadIsDropped) {
    auto make = [] {
        Frame f;
        f.rects.assign(200'000, make_rect(0, 0, 1, 1, {0, 0, 1, 1}));  // 9.6 MB of instances
        f.rects.push_back(make_rect(20, 20, 10, 10, {1, 1, 1, 1}));
        f.segments = {render::FrameSegment{{0, 0, kSide, kSide}, {0, uint32_t(f.rects.size())}, {}, {}, {}}};
        return f;
    };
    const char* names[] = {"all", "staging", "device-local"};
    int which = 0;
    for (auto hook : {fail_all, fail_staging, fail_device_local}) {
        SCOPED_TRACE(names[which++]);
        Rig rig;
        NEED_GPU(rig);
        ASSERT_TRUE(rig.draw(Frame{}).presented);
        const uint64_t before = rig.renderer.rect_renderer->capacity;
        {
            AllocationHookScope failing(rig.dev.device, hook);
            EXPECT_FALSE(rig.draw(make()).presented);
        }
        // The capacity grows only when the buffer itself was made (its memory is device-local).
        if (hook != fail_staging) {
            EXPECT_EQ(rig.renderer.rect_renderer->capacity, before);
        }
        RgbaImage img;
        ASSERT_TRUE(rig.draw(make(), &img).presented);
        EXPECT_EQ(rig.renderer.rect_renderer->capacity, 262'144u);
        EXPECT_TRUE(pixel_is(img, 25, 25, 255, 255, 255));
        EXPECT_TRUE(pixel_is(img, 50, 50, 0, 0, 0));
    }
}

// Renderers whose memory cannot be had are not built, the frame is dropped, and a later frame
// builds them and draws.
TEST(GpuMemory, RenderersWithoutMemoryAreBuiltLater) {
    Rig rig;
    NEED_GPU(rig);
    Frame f;
    f.rects = {make_rect(8, 8, 16, 16, {1, 0, 0, 1})};
    f.segments = {render::FrameSegment{{0, 0, kSide, kSide}, {0, 1}, {}, {}, {}}};
    {
        AllocationHookScope failing(rig.dev.device, fail_all);
        auto target = rig.dev.device.create_texture("memory-target", kSide, kSide,
                                                    render::gpu::TextureFormat::Rgba8Unorm,
                                                    render::gpu::TextureRenderAttachment);
        EXPECT_FALSE(target.has_value()) << "a texture without memory is refused";
        EXPECT_FALSE(render::build_renderers(rig.renderer, rig.dev.device, rig.dev.queue,
                                             render::gpu::TextureFormat::Rgba8Unorm));
        EXPECT_FALSE(rig.renderer.rect_renderer.has_value());
        auto buffer = rig.dev.device.create_buffer("memory-buffer", 256, render::gpu::BufferVertex);
        EXPECT_FALSE(buffer.has_value()) << "a buffer without memory is refused";
    }
    RgbaImage img;
    ASSERT_TRUE(rig.draw(f, &img).presented);
    EXPECT_TRUE(pixel_is(img, 16, 16, 255, 0, 0));
}

}  // namespace
}  // namespace folvin::test
