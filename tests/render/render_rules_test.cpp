// Pure rules of the renderer: adapter ranking and choice, surface format, shelf packing, instance
// growth, preview budget, scaling and snapping.
#include <gtest/gtest.h>

#include <cmath>

#include "render/adapter.h"
#include "render/atlas.h"
#include "render/atlas_pipeline.h"
#include "render/device.h"
#include "render/frame_helpers.h"
#include "render/glyph_pass.h"
#include "render/preview_textures.h"

namespace folvin::test {
namespace {

using render::gpu::AdapterInfo;
using render::gpu::DeviceType;

// Sets just the name and device type; the other fields keep their defaults, so a test that needs
// driver text fills it in afterwards.
AdapterInfo adapter(std::string name, DeviceType t) {
    AdapterInfo a;
    a.name = std::move(name);
    a.device_type = t;
    return a;
}

// A lower rank is the better choice: integrated 0, discrete 1, virtual 2, other 3, CPU 4. A type
// number outside the known set, such as 9, shares the rank of "other" and so still beats a CPU
// adapter.
TEST(AdapterRank, Table) {
    struct Case {
        uint8_t type;
        uint8_t rank;
    } cases[] = {{1, 0}, {2, 1}, {3, 2}, {0, 3}, {4, 4}, {9, 3}};
    // The cast matters for the failure message: a uint8_t would be streamed as a character, not as
    // a number.
    for (auto c : cases) EXPECT_EQ(render::adapter_rank(c.type), c.rank) << int(c.type);
}

TEST(ChooseAdapter, Table) {
    // The discrete adapter comes first on purpose. An answer of index 1 can then come only from
    // the ranking, not from taking the first entry.
    const std::vector<AdapterInfo> igpu_dgpu = {adapter("NVIDIA GeForce RTX 4070", DeviceType::DiscreteGpu),
                                                adapter("Intel(R) UHD Graphics 770", DeviceType::IntegratedGpu)};
    const std::vector<AdapterInfo> cpu_only = {adapter("llvmpipe (LLVM 15.0.6, 256 bits)", DeviceType::Cpu)};
    const std::vector<AdapterInfo> mixed = {adapter("llvmpipe", DeviceType::Cpu), adapter("Virtio GPU", DeviceType::VirtualGpu),
                                            adapter("Mystery", DeviceType::Other)};
    // The cases fix the precedence: a substring match on the variable, then one on the preference,
    // then the best rank. Each stage that is empty or matches nothing falls through to the next,
    // so "Radeon" as the variable with "GeForce" preferred ends at index 0 as "pref-named".
    struct Case {
        const char* what;
        const std::vector<AdapterInfo>* list;
        std::string env;
        std::optional<std::string> preferred;
        std::optional<size_t> index;
        std::string reason;
    } cases[] = {
        {"integrated beats discrete", &igpu_dgpu, "", std::nullopt, 1, "selected"},
        {"only a CPU adapter", &cpu_only, "", std::nullopt, 0, "software-fallback"},
        {"virtual beats other and CPU", &mixed, "", std::nullopt, 1, "selected"},
        {"variable forces by substring", &igpu_dgpu, "RTX", std::nullopt, 0, "forced-env"},
        {"empty variable is ignored", &igpu_dgpu, "", std::string("RTX"), 0, "pref-named"},
        {"unmatched variable falls to preference", &igpu_dgpu, "Radeon", std::string("GeForce"), 0, "pref-named"},
        {"preference part of a longer name", &igpu_dgpu, "", std::string("UHD Graphics"), 1, "pref-named"},
        {"preference is case-sensitive", &igpu_dgpu, "", std::string("geforce"), 1, "selected"},
        {"empty preference is ignored", &igpu_dgpu, "", std::string(""), 1, "selected"},
        {"variable beats preference", &igpu_dgpu, "Intel", std::string("NVIDIA"), 1, "forced-env"},
    };
    for (const auto& c : cases) {
        auto got = render::choose_adapter(*c.list, c.env, c.preferred);
        // Must stop the test on a mismatch, because the next lines dereference the optional.
        ASSERT_EQ(got.has_value(), c.index.has_value()) << c.what;
        EXPECT_EQ(got->index, *c.index) << c.what;
        EXPECT_EQ(std::string(got->reason), c.reason) << c.what;
    }
    // With no adapters there is nothing to fall back to, so the result is empty rather than index
    // 0.
    EXPECT_FALSE(render::choose_adapter({}, "", std::nullopt).has_value());
}

// The list keeps the order of the input and the first entry of a repeated name, so four adapters
// here come down to two.
TEST(AdapterList, SkipsCpuAndRepeatedNames) {
    const std::vector<AdapterInfo> all = {adapter("GPU A", DeviceType::DiscreteGpu), adapter("llvmpipe", DeviceType::Cpu),
                                          adapter("GPU A", DeviceType::DiscreteGpu), adapter("Odd", DeviceType::Other)};
    auto list = render::build_adapter_list(all);
    ASSERT_EQ(list.size(), 2u);
    // The number in an entry is the device type, not the rank: a discrete adapter carries 2
    // although it ranks 1.
    EXPECT_EQ(list[0], (render::GpuAdapterEntry{"GPU A", 2}));
    EXPECT_EQ(list[1], (render::GpuAdapterEntry{"Odd", 0}));
    // The flag picks the English suffix when true and the Chinese one when false. Types 0 and 4
    // get no suffix, only the bare name.
    EXPECT_EQ(render::adapter_entry_label(list[0], true), "GPU A  ·  dGPU");
    EXPECT_EQ(render::adapter_entry_label(list[0], false), "GPU A  ·  独显");
    EXPECT_EQ(render::adapter_entry_label({"X", 1}, false), "X  ·  集显");
    EXPECT_EQ(render::adapter_entry_label({"V", 3}, true), "V  ·  vGPU");
    EXPECT_EQ(render::adapter_entry_label(list[1], true), "Odd");
}

// A machine whose only adapters are CPU ones lists them, so the Graphics setting shows the adapter in
// use; with a real GPU beside them they stay out.
TEST(AdapterList, CpuAdaptersWhenThereIsNothingElse) {
    // Names are made unique in the CPU fallback too: three adapters give two entries.
    const std::vector<AdapterInfo> cpu_only = {adapter("llvmpipe", DeviceType::Cpu), adapter("llvmpipe", DeviceType::Cpu),
                                               adapter("swiftshader", DeviceType::Cpu)};
    const auto list = render::build_adapter_list(cpu_only);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], (render::GpuAdapterEntry{"llvmpipe", 4}));
    EXPECT_EQ(render::adapter_entry_label(list[0], true), "llvmpipe");
    const std::vector<AdapterInfo> mixed = {adapter("llvmpipe", DeviceType::Cpu), adapter("GPU", DeviceType::IntegratedGpu)};
    EXPECT_EQ(render::build_adapter_list(mixed), (std::vector<render::GpuAdapterEntry>{{"GPU", 1}}));
    EXPECT_TRUE(render::build_adapter_list(std::vector<AdapterInfo>{}).empty());
}

// The same precedence as choose_adapter, but over list entries, so the result indexes the list
// built for the setting. Without a match the two integrated entries tie on rank and the earlier
// one, index 1, wins.
TEST(AdapterList, SwitchTarget) {
    const std::vector<render::GpuAdapterEntry> list = {{"Discrete X", 2}, {"Integrated Y", 1}, {"Integrated Z", 1}};
    EXPECT_EQ(render::adapter_switch_target(list, "", std::nullopt), 1u);
    EXPECT_EQ(render::adapter_switch_target(list, "Z", std::string("Discrete")), 2u);
    EXPECT_EQ(render::adapter_switch_target(list, "nothing", std::string("Discrete")), 0u);
    EXPECT_FALSE(render::adapter_switch_target({}, "", std::nullopt).has_value());
}

TEST(AdapterChoiceLine, Format) {
    AdapterInfo a = adapter("llvmpipe", DeviceType::Cpu);
    a.driver = "llvmpipe";
    a.driver_info = "Mesa 22.3.6";
    // The driver and its info are joined by one space, and the line carries its own newline.
    EXPECT_EQ(render::adapter_choice_line("software-fallback", a),
              "[gpu] software-fallback: llvmpipe | backend = Vulkan | type = Cpu | driver = llvmpipe Mesa 22.3.6\n");
}

// The order of the offered formats decides between the two plain ones. sRGB variants are passed
// over even when they come first, and a list with nothing else gives no format.
TEST(SurfaceFormat, FirstPlainRgbaOrBgra) {
    using F = render::gpu::TextureFormat;
    struct Case {
        std::vector<F> formats;
        std::optional<F> want;
    } cases[] = {
        {{F::Bgra8UnormSrgb, F::Bgra8Unorm, F::Rgba8Unorm}, F::Bgra8Unorm},
        {{F::Rgba8Unorm, F::Bgra8Unorm}, F::Rgba8Unorm},
        {{F::Rgba8UnormSrgb, F::Other}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(render::choose_surface_format(c.formats), c.want);
}

// Each item takes one extra pixel in width and height as a gutter, while the returned position is
// that of the item itself. A 10 × 12 item therefore uses 11 × 13, and its neighbour starts at x
// 11.
TEST(ShelfPacker, Sequence) {
    render::ShelfPacker p(1024);
    using P = std::pair<uint32_t, uint32_t>;
    EXPECT_EQ(p.alloc_padded(10, 12), (P{0, 0}));
    ASSERT_EQ(p.shelves.size(), 1u);
    EXPECT_EQ(p.shelves[0].height, 13u);
    EXPECT_EQ(p.shelves[0].used_width, 11u);
    EXPECT_EQ(p.alloc_padded(10, 12), (P{11, 0}));
    EXPECT_EQ(p.alloc_padded(10, 20), (P{0, 13}));  // too tall for the first shelf
    EXPECT_EQ(p.shelves[1].height, 21u);
    // A short item goes on the newest shelf that has room.
    EXPECT_EQ(p.alloc_padded(10, 5), (P{11, 13}));
    // Fill the newest shelf; the next item goes back to the older, taller-enough shelf.
    EXPECT_EQ(p.alloc_padded(1024 - 22 - 1, 20), (P{22, 13}));
    // The wide item took 1001 + 1 pixels after the 22 in use, which fills the newest shelf to
    // exactly 1024. The first shelf is 13 high with 22 used, so this item just fits there.
    EXPECT_EQ(p.alloc_padded(10, 12), (P{22, 0}));
    // An item as wide as the atlas never fits with its gutter.
    EXPECT_FALSE(p.alloc_padded(1024, 4).has_value());
    // Reset also takes the next shelf back to the top, or the item after it would not land at 0,
    // 0.
    p.reset();
    EXPECT_TRUE(p.shelves.empty());
    EXPECT_EQ(p.alloc_padded(3, 3), (P{0, 0}));
}

// The gutter counts at the bottom edge as well. From y 1000, a height of 30 needs 31 of the 24
// rows left and is refused without moving next_y; a height of 23 needs 24 and ends exactly on
// 1024, which is allowed.
TEST(ShelfPacker, FullAtTheBottom) {
    render::ShelfPacker p(1024);
    p.next_y = 1000;
    EXPECT_FALSE(p.alloc_padded(10, 30).has_value());
    auto fit = p.alloc_padded(10, 23);
    ASSERT_TRUE(fit.has_value());
    EXPECT_EQ(fit->second, 1000u);
    EXPECT_EQ(p.next_y, 1024u);
}

// A capacity that already holds the count is kept, so the buffer does not shrink for a count of 0.
// Otherwise it grows to the next power of two that fits: 8 with 100 items gives 128. Capacity 0
// needs care, since doubling it would stay at 0.
TEST(AtlasPipeline, Growth) {
    struct Case {
        uint64_t capacity, count, want;
    } cases[] = {{1024, 1025, 2048}, {512, 513, 1024}, {8, 9, 16}, {8, 100, 128}, {8, 8, 8}, {8, 0, 8}, {0, 1, 1}};
    for (auto c : cases) EXPECT_EQ(render::grown_capacity(c.capacity, c.count), c.want) << c.capacity << " " << c.count;
}

TEST(PreviewBudget, SeventeenLargeImagesEvictTheFirst) {
    render::PreviewUsage u;
    const uint64_t sixteen_mib = 2048ull * 2048 * 4;
    for (uint64_t k = 1; k <= 16; ++k) {
        // The stamp moves on before each record, which makes key 1 the oldest.
        u.frame_stamp = k;
        EXPECT_TRUE(u.record(k, sixteen_mib).empty()) << k;
    }
    // Sixteen images fill the budget exactly, and a total equal to the budget evicts nothing. The
    // seventeenth goes over by one image, so dropping key 1 is enough.
    EXPECT_EQ(u.total, render::kPreviewBudgetBytes);
    u.frame_stamp = 17;
    auto ev = u.record(17, sixteen_mib);
    EXPECT_EQ(ev, std::vector<uint64_t>{1});
    EXPECT_EQ(u.entries.size(), 16u);
}

// The key just recorded is not evicted, even when it alone exceeds the budget. The second image
// pushes out the first, and eviction then stops although the total is still too large.
TEST(PreviewBudget, OversizedImageStaysUntilTheNext) {
    render::PreviewUsage u;
    u.frame_stamp = 1;
    EXPECT_TRUE(u.record(1, 320'000'000).empty());
    u.frame_stamp = 2;
    auto ev = u.record(2, 320'000'000);
    EXPECT_EQ(ev, std::vector<uint64_t>{1});
    EXPECT_EQ(u.entries.size(), 1u);
    EXPECT_EQ(u.total, 320'000'000u);
}

TEST(PreviewBudget, ReplacingAKeyAdjustsTheTotal) {
    render::PreviewUsage u;
    u.record(1, 1000);
    u.record(2, 500);
    // Recording a known key takes its old size off first: 1500 - 1000 + 300 = 800.
    auto ev = u.record(1, 300);
    EXPECT_TRUE(ev.empty());
    EXPECT_EQ(u.total, 800u);
    // A drawn key is kept over an undrawn one.
    u.budget = 1000;
    u.frame_stamp = 5;
    EXPECT_TRUE(u.touch(1));
    EXPECT_FALSE(u.touch(99));
    // 300 + 500 + 400 = 1200 is over the lowered budget of 1000. Key 1 was touched in frame 5, so
    // the older key 2 goes, leaving 700.
    ev = u.record(3, 400);
    EXPECT_EQ(ev, std::vector<uint64_t>{2});
}

// The colour is fixed because these tests look only at geometry. The snap flag has no default, so
// each rect states it.
render::RectItem rect(float x, float y, float w, float h, float radius, uint8_t snap) {
    return make_rect(x, y, w, h, {0, 0, 0, 1}, radius, snap);
}

TEST(ScaleAndSnap, UnitScaleOnlySnapsFlaggedHairlines) {
    render::Frame f;
    f.rects = {rect(10.4f, 20.6f, 100.2f, 1.0f, 0, 1), rect(10.4f, 20.6f, 100.2f, 1.0f, 0, 0),
               rect(1.5f, 2.5f, 40, 40, 6, 1)};
    render::GlyphItem g;
    g.x = 3.3f;
    g.size = 14;
    f.glyphs = {g};
    // The ranges after the clip are rects, icons, glyphs and previews: three rects and one glyph
    // here.
    f.segments = {{{1, 2, 3, 4}, {0, 3}, {}, {0, 1}, {}}};
    render::scale_and_snap(f, 1.0f, 1.0f, 100, 100);
    // Snapping rounds both edges and takes the difference. Rounding the width 100.2 by itself
    // would give 100 and leave the right edge a pixel short.
    EXPECT_FLOAT_EQ(f.rects[0].x, 10.0f);
    EXPECT_FLOAT_EQ(f.rects[0].y, 21.0f);
    EXPECT_FLOAT_EQ(f.rects[0].w, 101.0f);  // round(110.6) - 10
    EXPECT_FLOAT_EQ(f.rects[0].h, 1.0f);
    EXPECT_FLOAT_EQ(f.rects[1].x, 10.4f);  // not flagged
    EXPECT_FLOAT_EQ(f.rects[2].x, 1.5f);   // not thin
    EXPECT_FLOAT_EQ(f.glyphs[0].x, 3.3f);
    EXPECT_EQ(f.glyphs[0].size, 14);
    EXPECT_EQ(f.segments[0].clip, (render::ClipRect{1, 2, 3, 4}));
}

TEST(ScaleAndSnap, ScaledHairlineNeverVanishes) {
    render::Frame f;
    f.rects = {rect(0, 10.3f, 50, 1, 0, 1), rect(0, 10.1f, 50, 0.2f, 0, 1)};
    render::scale_and_snap(f, 1.25f, 1.0f, 1000, 1000);
    EXPECT_FLOAT_EQ(f.rects[0].y, 13.0f);  // round(12.875)
    EXPECT_FLOAT_EQ(f.rects[0].h, 1.0f);   // round(14.125) - 13
    // Both edges, 12.625 and 12.875, round to 13, so the height is raised to one pixel.
    EXPECT_FLOAT_EQ(f.rects[1].h, 1.0f);   // would round to 0
}

// The roundness factor scales a radius unless the rect is a pill, meaning twice the radius comes
// within half a pixel of the shorter side. A 40 × 40 rect with radius 6 is far from that and goes
// to 3.
TEST(ScaleAndSnap, RoundnessSparesPills) {
    render::Frame f;
    f.rects = {rect(0, 0, 10, 10, 5, 1), rect(0, 0, 40, 40, 6, 1), rect(0, 0, 40, 20, 9.8f, 1)};
    render::scale_and_snap(f, 1.0f, 0.5f, 100, 100);
    EXPECT_FLOAT_EQ(f.rects[0].radius, 5.0f);
    EXPECT_FLOAT_EQ(f.rects[1].radius, 3.0f);
    EXPECT_FLOAT_EQ(f.rects[2].radius, 9.8f);  // 19.6 >= 20 - 0.5
}

TEST(ScaleAndSnap, GlyphSizesAndClips) {
    EXPECT_EQ(render::scaled_glyph_size(2.0f, 14), 28);
    // Scaled sizes are bounded at both ends: 300 is cut to 256, and 3 is raised to 4 below.
    EXPECT_EQ(render::scaled_glyph_size(3.0f, 100), 256);
    EXPECT_EQ(render::scaled_glyph_size(3.0f, 1), 4);
    render::Frame f;
    render::IconItem icon;
    icon.x = 2;
    icon.w = 16;
    f.icons = {icon};
    f.segments = {{{10, 10, 100, 100}, {}, {}, {}, {}}, {{300, 5, 10, 10}, {}, {}, {}, {}}};
    // Clips are scaled first and then cut to the 150 × 400 surface. The first becomes 20 to 220
    // across and keeps 130 of its 200 pixels. The second would start at 600, so its x is held at
    // 150 and its width becomes 0 instead of going negative.
    render::scale_and_snap(f, 2.0f, 1.0f, 150, 400);
    EXPECT_FLOAT_EQ(f.icons[0].x, 4.0f);
    EXPECT_FLOAT_EQ(f.icons[0].w, 32.0f);
    EXPECT_EQ(f.segments[0].clip, (render::ClipRect{20, 20, 130, 200}));  // cut at the surface's right edge
    EXPECT_EQ(f.segments[1].clip.x, 150u);
    EXPECT_EQ(f.segments[1].clip.w, 0u);  // starts beyond the surface: draws nothing
}

}  // namespace
}  // namespace folvin::test
