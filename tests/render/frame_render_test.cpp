// Frame submission rules on the GPU, checked on small offscreen targets: clearing, pass order,
// scissors, draw order within a segment, icons without a slot, preview textures (missing keys,
// first texture of a segment, rotation, refusal, eviction), instance growth, UI scale and the
// glyph atlas reset.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "render/frame_submit.h"
#include "support/gpu_fixture.h"
#include "render/frame_helpers.h"
#include "support/png_io.h"

namespace folvin::test {
namespace {

using render::Color;
using render::Frame;
using render::FrameSegment;

constexpr uint32_t kSide = 64;
// Opaque black, so a pixel that nothing has drawn on reads 0, 0, 0.
const Color kClear{0, 0, 0, 1};

render::RectItem rect(float x, float y, float w, float h, Color c, float radius = 0) {
    return make_rect(x, y, w, h, c, radius);
}

// The rotation is in radians and turns the item clockwise about the centre of its rectangle.
render::PreviewItem preview(uint64_t key, float x, float y, float w, float h, float rotation = 0) {
    render::PreviewItem p;
    p.texture = key;
    p.x = x;
    p.y = y;
    p.w = w;
    p.h = h;
    p.rotation = rotation;
    return p;
}

// Each range is a half-open pair of indices into the frame's own list of that kind: {1, 2} selects
// the second item only. An omitted range draws nothing of its kind.
FrameSegment segment(render::ClipRect clip, render::ItemRange rects, render::ItemRange icons = {},
                     render::ItemRange glyphs = {}, render::ItemRange previews = {}) {
    return FrameSegment{clip, rects, icons, glyphs, previews};
}

// Holds what one test draws with and checks the validation errors over its whole lifetime. The
// device pointer is null on a machine without a GPU, so a test must pass NEED_GPU before it
// touches the renderer or calls draw.
struct Harness {
    GpuFixture* gpu = gpu_fixture();
    render::FontSystem fonts;
    render::FrameRenderer renderer;
    uint32_t errors_before = 0;

    Harness() {
        if (!gpu) return;
        // Only the difference counts, so errors raised earlier through the same fixture are not
        // charged to this test. The count is taken before the renderers are built, which puts
        // their construction under the check too.
        errors_before = gpu->validation_errors();
        auto& d = gpu->device();
        // The format must be the one `draw` gives its targets, since a pipeline fits only the
        // target format it was built for.
        render::build_renderers(renderer, d.device, d.queue, render::gpu::TextureFormat::Rgba8Unorm);
    }
    ~Harness() {
        if (!gpu) return;
        // The destructor body runs before the members are destroyed, so the GPU has finished with
        // the renderer's buffers and textures by the time they go.
        gpu->device().device.wait_idle();
        EXPECT_EQ(gpu->validation_errors(), errors_before) << "validation errors";
    }

    // Takes the frame by value: a test can pass a copy, change its own frame and draw again. Each
    // call gets a new target, so no pixel carries over from an earlier draw.
    RgbaImage draw(Frame frame, float scale = 1.0f, uint32_t w = kSide, uint32_t h = kSide) {
        auto& d = gpu->device();
        // The copy-source usage is what allows the target to be read back below.
        auto target = d.device.create_texture("test-target", w, h, render::gpu::TextureFormat::Rgba8Unorm,
                                              render::gpu::TextureRenderAttachment | render::gpu::TextureCopySrc);
        EXPECT_TRUE(target.has_value());
        render::FrameDrawParams params;
        params.clear = kClear;
        params.ui_scale = scale;
        // Kept in a member because the method returns only the picture; a test looks here for
        // facts such as whether the atlas was reset.
        last = render::draw_frame_offscreen(renderer, d, fonts, frame, *target, params);
        RgbaImage img;
        img.width = w;
        img.height = h;
        img.pixels = d.device.read_texture(*target);
        return img;
    }
    render::FrameDrawResult last;
};

// GTEST_SKIP returns from the function it stands in, so this has to be a macro used directly in
// the test body. In a helper function it would leave only the helper.
#define NEED_GPU(h) \
    if (!(h).gpu) GTEST_SKIP() << "no GPU device"

TEST(FrameRender, EmptyFrameIsOnlyCleared) {
    Harness h;
    NEED_GPU(h);
    Frame f;
    f.rects.push_back(rect(0, 0, 64, 64, {1, 0, 0, 1}));  // no segment refers to it
    // There is no segment, yet the target must still be cleared, otherwise its pixels would be
    // undefined.
    auto img = h.draw(std::move(f));
    EXPECT_TRUE(pixel_is(img, 32, 32, 0, 0, 0));
    EXPECT_TRUE(pixel_is(img, 0, 0, 0, 0, 0));
}

TEST(FrameRender, SecondPassKeepsTheFirst) {
    Harness h;
    NEED_GPU(h);
    Frame f;
    f.rects = {rect(0, 0, 32, 64, {1, 0, 0, 1}), rect(32, 0, 32, 64, {0, 0, 1, 1})};
    // Two segments with the same clip, each with one half of the picture. If the second cleared
    // the target again, the red half would come out black.
    f.segments = {segment({0, 0, 64, 64}, {0, 1}), segment({0, 0, 64, 64}, {1, 2})};
    auto img = h.draw(std::move(f));
    EXPECT_TRUE(pixel_is(img, 10, 30, 255, 0, 0));
    EXPECT_TRUE(pixel_is(img, 50, 30, 0, 0, 255));
}

TEST(FrameRender, EmptyScissorDrawsNothingAndRangesAreClamped) {
    Harness h;
    NEED_GPU(h);
    Frame f;
    f.rects = {rect(0, 0, 64, 64, {1, 0, 0, 1}), rect(0, 0, 10, 10, {0, 1, 0, 1})};
    // The first clip has zero width; taken as "no clip" it would paint the whole target red. The
    // second range ends at 99 with only two rects in the list, so it has to shrink to {1, 2}.
    f.segments = {segment({10, 10, 0, 40}, {0, 1}), segment({0, 0, 64, 64}, {1, 99})};
    auto img = h.draw(std::move(f));
    EXPECT_TRUE(pixel_is(img, 30, 30, 0, 0, 0));
    EXPECT_TRUE(pixel_is(img, 5, 5, 0, 255, 0));
}

TEST(FrameRender, TransparentRectLeavesTheTargetAlone) {
    Harness h;
    NEED_GPU(h);
    Frame f;
    // The upper rect is red with alpha 0. Without blending it would replace the blue.
    f.rects = {rect(0, 0, 64, 64, {0, 0, 1, 1}), rect(0, 0, 64, 64, {1, 0, 0, 0})};
    f.segments = {segment({0, 0, 64, 64}, {0, 2})};
    auto img = h.draw(std::move(f));
    EXPECT_TRUE(pixel_is(img, 30, 30, 0, 0, 255));
}

TEST(FrameRender, GlyphsAreDrawnAboveRectsOfTheirSegmentOnly) {
    Harness h;
    NEED_GPU(h);
    auto label = render::shape_label_with(h.fonts, "MMM", 4096, {20, 1});
    // Looks at red and green only: the rect behind the text is pure blue, so these two channels
    // tell white ink from it. The scan stops at row 40, where the rect ends.
    auto count_white = [](const RgbaImage& img) {
        int n = 0;
        for (uint32_t y = 0; y < 40; ++y)
            for (uint32_t x = 0; x < 64; ++x) n += img.at(x, y)[0] > 200 && img.at(x, y)[1] > 200 ? 1 : 0;
        return n;
    };
    // Rect pushed after the glyphs, same segment: still drawn below them.
    Frame f;
    render::draw_label(f.glyphs, label, 4, 30, {1, 1, 1, 1}, 20);
    f.rects = {rect(0, 0, 64, 40, {0, 0, 1, 1})};
    const auto n = uint32_t(f.glyphs.size());
    f.segments = {segment({0, 0, 64, 64}, {0, 1}, {}, {0, n})};
    // Passes a copy, because the same frame is given other segments and drawn again below.
    auto img = h.draw(f);
    EXPECT_GT(count_white(img), 30);
    // The same rect in a later segment covers them.
    f.segments = {segment({0, 0, 64, 64}, {0, 0}, {}, {0, n}), segment({0, 0, 64, 64}, {0, 1})};
    // The first segment now has the empty rect range {0, 0}, so the rect is drawn once, after the
    // glyphs. No white may be left: segment order wins over the order of kinds within a segment.
    img = h.draw(f);
    EXPECT_EQ(count_white(img), 0);
}

TEST(FrameRender, IconWithoutSlotIsSkipped) {
    Harness h;
    NEED_GPU(h);
    auto& d = h.gpu->device();
    auto px = solid_image(8, 8, 255, 255, 0);
    auto slot = h.renderer.icon_atlas->add(d.queue, 8, 8, px);
    ASSERT_TRUE(slot);
    Frame f;
    render::IconItem missing;
    // The atlas has handed out a single slot so far, so this number refers to no image.
    missing.slot = 999;
    missing.x = 0;
    missing.y = 0;
    missing.w = 16;
    missing.h = 16;
    render::IconItem present = missing;
    present.slot = *slot;
    present.x = 32;
    render::IconItem faded = present;
    faded.y = 32;
    faded.color[3] = 0.5f;
    f.icons = {missing, present, faded};
    f.segments = {segment({0, 0, 64, 64}, {}, {0, 3})};
    auto img = h.draw(std::move(f));
    EXPECT_TRUE(pixel_is(img, 8, 8, 0, 0, 0));
    EXPECT_TRUE(pixel_is(img, 40, 8, 255, 255, 0));
    // Full yellow at alpha 0.5 over black is 255 × 0.5, about 128, in red and green.
    EXPECT_TRUE(pixel_is(img, 40, 40, 128, 128, 0, 3));  // half alpha over black
    // The icon without a slot is left out before the instances are written: three items give two
    // instances. The batch therefore ends at 2 and not at 3, because batches index the shortened
    // list and not the frame's icons.
    EXPECT_EQ(h.renderer.icon_instances.size(), 2u);
    EXPECT_EQ(h.renderer.icon_batches[0].end, 2u);
}

TEST(FrameRender, PreviewsUseTheFirstTextureAndSkipMissingKeys) {
    Harness h;
    NEED_GPU(h);
    auto& d = h.gpu->device();
    auto red = solid_image(4, 4, 255, 0, 0);
    auto blue = solid_image(4, 4, 0, 0, 255);
    ASSERT_FALSE(h.renderer.preview->upload(d.device, d.queue, 1, 4, 4, red).refused);
    ASSERT_FALSE(h.renderer.preview->upload(d.device, d.queue, 2, 4, 4, blue).refused);
    Frame f;
    // Key 42 is never uploaded. Keys 1 and 2 share a segment on purpose: a segment binds one
    // preview texture, so images that differ need segments of their own.
    f.previews = {preview(1, 0, 0, 16, 16), preview(2, 20, 0, 16, 16), preview(42, 0, 40, 16, 16)};
    f.rects = {rect(40, 40, 10, 10, {0, 1, 0, 1})};
    f.segments = {segment({0, 0, 64, 32}, {}, {}, {}, {0, 2}), segment({0, 32, 64, 32}, {0, 1}, {}, {}, {2, 3})};
    auto img = h.draw(std::move(f));
    EXPECT_TRUE(pixel_is(img, 8, 8, 255, 0, 0));
    EXPECT_TRUE(pixel_is(img, 28, 8, 255, 0, 0)) << "drawn with the segment's first texture";
    EXPECT_TRUE(pixel_is(img, 8, 48, 0, 0, 0)) << "missing key: no preview";
    EXPECT_TRUE(pixel_is(img, 45, 45, 0, 255, 0)) << "the rest of its segment is drawn";
    // Drawn keys carry the frame stamp.
    const auto stamp = h.renderer.preview->usage.frame_stamp;
    // Both keys get the stamp, even key 2, whose own image was not the one shown. Being listed in
    // a drawn segment is enough to count as used when textures are evicted.
    EXPECT_EQ(h.renderer.preview->usage.entries.at(1).stamp, stamp);
    EXPECT_EQ(h.renderer.preview->usage.entries.at(2).stamp, stamp);
}

TEST(FrameRender, RotatedPreviewTurnsClockwise) {
    Harness h;
    NEED_GPU(h);
    auto& d = h.gpu->device();
    // 4 × 2 image: left half red, right half blue.
    std::vector<uint8_t> px(4 * 2 * 4);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            uint8_t* p = &px[(y * 4 + x) * 4];
            p[0] = x < 2 ? 255 : 0;
            p[2] = x < 2 ? 0 : 255;
            p[3] = 255;
        }
    ASSERT_FALSE(h.renderer.preview->upload(d.device, d.queue, 5, 4, 2, px).refused);
    Frame f;
    // 40 × 20 around the centre (32, 32), turned by π/2: covers 20 × 40.
    f.previews = {preview(5, 12, 22, 40, 20, std::numbers::pi_v<float> / 2)};
    f.segments = {segment({0, 0, 64, 64}, {}, {}, {}, {0, 1})};
    auto img = h.draw(std::move(f));
    // Unturned, the left half covers x from 12 to 32. A quarter turn clockwise moves it to y from
    // 12 to 32 above the centre; a turn the other way would put blue here.
    EXPECT_TRUE(pixel_is(img, 32, 16, 255, 0, 0, 40)) << "left half now on top";
    EXPECT_TRUE(pixel_is(img, 32, 48, 0, 0, 255, 40)) << "right half now below";
    // The turned image spans x from 22 to 42 only. Without the rotation this pixel would be red.
    EXPECT_TRUE(pixel_is(img, 16, 32, 0, 0, 0)) << "outside the turned width";
}

TEST(FrameRender, OversizedPreviewIsRefusedWithoutDeviceError) {
    Harness h;
    NEED_GPU(h);
    auto& d = h.gpu->device();
    // One pixel over the limit in width and a single row in height, so the buffer stays small and
    // the size is the only reason to refuse.
    const uint32_t w = d.device.limits().max_texture_side + 1;
    std::vector<uint8_t> px(size_t(w) * 1 * 4, 255);
    auto r = h.renderer.preview->upload(d.device, d.queue, 9, w, 1, px);
    EXPECT_TRUE(r.refused);
    EXPECT_FALSE(r.error.empty());
    // A refused key must not leave a half-made entry behind that a later frame could bind.
    EXPECT_EQ(h.renderer.preview->bind_group(9), nullptr);
    // Malformed input is refused as well.
    EXPECT_TRUE(h.renderer.preview->upload(d.device, d.queue, 9, 0, 4, {}).refused);
    auto short_px = solid_image(4, 4, 1, 2, 3);
    // A 4 × 4 image needs 64 bytes; now there are 63.
    short_px.pop_back();
    EXPECT_TRUE(h.renderer.preview->upload(d.device, d.queue, 9, 4, 4, short_px).refused);
}

TEST(FrameRender, EvictedPreviewTexturesAreReleased) {
    Harness h;
    NEED_GPU(h);
    auto& d = h.gpu->device();
    auto& pv = *h.renderer.preview;
    pv.usage.budget = 4 * 4 * 4 * 2;  // two 4 × 4 images
    auto px = solid_image(4, 4, 9, 9, 9);
    EXPECT_TRUE(pv.upload(d.device, d.queue, 1, 4, 4, px).evicted.empty());
    // Raising the stamp between uploads gives each image its own age. With equal stamps it would
    // not be clear which one has to go.
    pv.usage.frame_stamp++;
    EXPECT_TRUE(pv.upload(d.device, d.queue, 2, 4, 4, px).evicted.empty());
    pv.usage.frame_stamp++;
    auto r = pv.upload(d.device, d.queue, 3, 4, 4, px);
    // The third image would bring the total to 192 bytes with a budget of 128. Dropping key 1, the
    // oldest, makes room exactly.
    EXPECT_EQ(r.evicted, std::vector<uint64_t>{1});
    EXPECT_EQ(pv.bind_group(1), nullptr);
    EXPECT_NE(pv.bind_group(3), nullptr);
    // Textures and usage entries are separate containers under the same keys. If eviction removed
    // a key from one only, memory or the byte total would drift.
    EXPECT_EQ(pv.textures.size(), pv.usage.entries.size());
}

TEST(FrameRender, InstanceBuffersGrow) {
    Harness h;
    NEED_GPU(h);
    Frame f;
    // Black on the black clear colour: these rects only fill the buffer and leave no trace in the
    // picture.
    for (int i = 0; i < 1100; ++i) f.rects.push_back(rect(float(i % 64), 0, 1, 64, {0, 0, 0, 1}));
    // The last instance, index 1100, lies beyond the first 1,024. It shows up only if the enlarged
    // buffer was both filled and bound.
    f.rects.push_back(rect(40, 40, 8, 8, {1, 1, 1, 1}));
    f.segments = {segment({0, 0, 64, 64}, {0, uint32_t(f.rects.size())})};
    auto img = h.draw(std::move(f));
    // 1,101 rects do not fit 1,024, so the capacity goes to the next power of two. At 48 bytes per
    // instance the buffer then takes 98,304 bytes.
    EXPECT_EQ(h.renderer.rect_renderer->capacity, 2048u);
    EXPECT_EQ(h.renderer.rect_renderer->instances.size(), 2048u * 48);
    EXPECT_TRUE(pixel_is(img, 44, 44, 255, 255, 255));
}

// The start's first draw builds the renderers for the target's format and draws with each of the
// rect, icon and glyph pipelines; a frame drawn with those renderers afterwards shows its own items
// only. (The harness counts validation errors, the warm draw's included.)
TEST(FrameRender, WarmDrawBuildsTheRenderersAndLeavesLaterFramesAlone) {
    Harness h;
    NEED_GPU(h);
    auto& d = h.gpu->device();
    render::FrameRenderer fresh;
    // This target is never read back, so it does without the copy-source usage.
    auto warm_target = d.device.create_texture("warm-target", 8, 8, render::gpu::TextureFormat::Rgba8Unorm,
                                               render::gpu::TextureRenderAttachment);
    ASSERT_TRUE(warm_target.has_value());
    // The renderer is still empty here. The call has to create all its parts itself and take the
    // format from the target it is given.
    ASSERT_TRUE(render::warm_renderers(fresh, d, *warm_target));
    EXPECT_EQ(fresh.format, render::gpu::TextureFormat::Rgba8Unorm);
    EXPECT_TRUE(fresh.rect_renderer && fresh.glyph_atlas && fresh.glyph_renderer && fresh.icon_atlas &&
                fresh.icon_renderer && fresh.preview);
    // The harness now owns the warmed renderers, so its destructor covers them as well. The next
    // draw also changes the target size from 8 × 8 to 64 × 64.
    h.renderer = std::move(fresh);
    Frame f;
    f.rects = {rect(0, 0, 32, 64, {0, 0, 1, 1})};
    f.segments = {segment({0, 0, 64, 64}, {0, 1})};
    auto img = h.draw(std::move(f));
    EXPECT_TRUE(pixel_is(img, 10, 30, 0, 0, 255));
    EXPECT_TRUE(pixel_is(img, 50, 30, 0, 0, 0)) << "a quad of the warm draw came back";
    // This pixel lies inside the 8 × 8 corner that the warm draw's target covered, and it must
    // show this frame's blue.
    EXPECT_TRUE(pixel_is(img, 2, 2, 0, 0, 255));
}

TEST(FrameRender, UiScaleDoublesGeometry) {
    Harness h;
    NEED_GPU(h);
    Frame f;
    f.rects = {rect(4, 4, 8, 8, {1, 0, 0, 1})};
    f.segments = {segment({0, 0, 32, 32}, {0, 1})};
    // At scale 2 the rect from 4 to 12 covers pixels 8 to 24, so (22, 22) is inside and (25, 25)
    // outside. The clip is given in the same unscaled units: 32 becomes 64 and takes in the whole
    // target.
    auto img = h.draw(std::move(f), 2.0f);
    EXPECT_TRUE(pixel_is(img, 9, 9, 255, 0, 0));
    EXPECT_TRUE(pixel_is(img, 22, 22, 255, 0, 0));
    EXPECT_TRUE(pixel_is(img, 25, 25, 0, 0, 0));
}

TEST(FrameRender, FullGlyphAtlasIsEmptiedAndRebuilt) {
    Harness h;
    NEED_GPU(h);
    auto& d = h.gpu->device();
    auto label = render::shape_label_with(h.fonts, "W", 4096, {14, 1});
    ASSERT_EQ(label.glyphs.size(), 1u);
    Frame f;
    // The size is part of the cache key, so one letter in 253 sizes asks for 253 separate images,
    // more than the atlas can hold.
    for (uint16_t size = 4; size <= 256; ++size) render::draw_label(f.glyphs, label, 0, 40, {1, 1, 1, 1}, size);
    f.segments = {segment({0, 0, 64, 64}, {}, {}, {0, uint32_t(f.glyphs.size())})};
    auto& block = *h.renderer.glyph_atlas;
    // Called directly, without a target: this step fills the atlas and the instance list and draws
    // nothing.
    render::glyph_pass(f, h.fonts, block, d.queue);
    EXPECT_TRUE(block.reset);
    // Lowered by hand so that the next frame's result reports only what that frame did.
    block.reset = false;
    // Fewer entries than sizes means that emptying the atlas dropped the cached entries with it.
    // An entry that stayed would point at pixels that now belong to another glyph.
    EXPECT_LT(block.cache.size(), 253u);
    // A later frame needs only what it draws; the atlas is not emptied again.
    Frame small;
    render::draw_label(small.glyphs, label, 0, 40, {1, 1, 1, 1}, 14);
    small.segments = {segment({0, 0, 64, 64}, {}, {}, {0, 1})};
    auto img = h.draw(std::move(small));
    EXPECT_FALSE(h.last.atlas_reset);
    // The instance list is built anew for each frame; none of the 253 earlier glyphs remains.
    EXPECT_EQ(block.instances.size(), 1u);
    int ink = 0;
    for (uint32_t y = 20; y < 45; ++y)
        for (uint32_t x = 0; x < 20; ++x) ink += img.at(x, y)[0] > 100 ? 1 : 0;
    EXPECT_GT(ink, 10);
}

TEST(FrameRender, ColourlessFaceGivesAnEmptyEntry) {
    Harness h;
    NEED_GPU(h);
    auto& d = h.gpu->device();
    Frame f;
    render::GlyphItem g;
    g.font = 123456;  // no such face
    g.glyph = 5;
    g.size = 14;
    f.glyphs = {g};
    f.segments = {segment({0, 0, 64, 64}, {}, {}, {0, 1})};
    render::glyph_pass(f, h.fonts, *h.renderer.glyph_atlas, d.queue);
    EXPECT_TRUE(h.renderer.glyph_atlas->instances.empty());
    // The segment keeps its batch though nothing is in it, and first equals end makes it an empty
    // range.
    ASSERT_EQ(h.renderer.glyph_atlas->batches.size(), 1u);
    EXPECT_EQ(h.renderer.glyph_atlas->batches[0].first, h.renderer.glyph_atlas->batches[0].end);
    auto it = h.renderer.glyph_atlas->cache.find({123456, 5, 14});
    ASSERT_NE(it, h.renderer.glyph_atlas->cache.end());
    // The glyph that cannot be drawn is stored in the cache all the same, with width 0 standing
    // for "nothing to draw".
    EXPECT_EQ(it->second.w, 0u);
}

}  // namespace
}  // namespace folvin::test

namespace folvin::test {
namespace {

// The zero-error checks above mean something only when the layer is on and its errors are counted.
TEST(GpuValidation, LayerIsOnAndCountsErrors) {
    GpuFixture* gpu = gpu_fixture();
    if (!gpu) GTEST_SKIP() << "no GPU device";
    // With the layer off no error would ever be counted, and every before-and-after comparison
    // would pass whatever the code did.
    ASSERT_TRUE(gpu->context.instance.validation_enabled());
    auto& d = gpu->device();
    const uint32_t before = gpu->validation_errors();
    auto target = d.device.create_texture("invalid-use", 8, 8, render::gpu::TextureFormat::Rgba8Unorm,
                                          render::gpu::TextureRenderAttachment);
    ASSERT_TRUE(target);
    auto enc = d.device.create_command_encoder("invalid-encoder");
    auto pass = enc.begin_render_pass("invalid-pass", *target, render::gpu::LoadOp::Clear, {0, 0, 0, 1});
    pass.draw(6, 0, 1);  // no pipeline bound
    pass.end();
    // The recording is finished but never submitted, so the invalid draw does not reach the GPU.
    // Recording it is enough to raise the error.
    enc.finish();
    EXPECT_GT(gpu->validation_errors(), before);
}

}  // namespace
}  // namespace folvin::test

namespace folvin::test {
namespace {

// Two frames recorded back to back without waiting: the second rewrites (and, growing, replaces)
// the instance buffers the first still reads on the GPU; both targets keep their own picture.
TEST(FrameRender, FramesInFlightKeepTheirInstances) {
    Harness h;
    NEED_GPU(h);
    auto& d = h.gpu->device();
    auto make_target = [&] {
        return *d.device.create_texture("flight-target", kSide, kSide, render::gpu::TextureFormat::Rgba8Unorm,
                                        render::gpu::TextureRenderAttachment | render::gpu::TextureCopySrc);
    };
    auto t1 = make_target();
    auto t2 = make_target();
    render::FrameDrawParams params;
    params.clear = kClear;
    Frame a;
    a.rects = {rect(0, 0, 64, 64, {1, 0, 0, 1})};
    a.segments = {segment({0, 0, 64, 64}, {0, 1})};
    // Harness::draw reads its target back at once, which would separate the two frames. Here both
    // are submitted first.
    render::draw_frame_offscreen(h.renderer, d, h.fonts, a, t1, params);
    Frame b;
    // 3,000 instances force the buffer to grow. Each one covers the whole target in blue, so the
    // first picture would turn blue if its draw read any of them.
    for (int i = 0; i < 3000; ++i) b.rects.push_back(rect(0, 0, 64, 64, {0, 0, 1, 1}));
    b.segments = {segment({0, 0, 64, 64}, {0, 3000})};
    render::draw_frame_offscreen(h.renderer, d, h.fonts, b, t2, params);
    // Both reads come after the second submission, when the instance data of the first frame has
    // already been rewritten.
    RgbaImage i1{kSide, kSide, d.device.read_texture(t1)};
    RgbaImage i2{kSide, kSide, d.device.read_texture(t2)};
    EXPECT_TRUE(pixel_is(i1, 30, 30, 255, 0, 0));
    EXPECT_TRUE(pixel_is(i2, 30, 30, 0, 0, 255));
}

}  // namespace
}  // namespace folvin::test

namespace folvin::test {
namespace {

// Hundreds of small textures come and go (evicted by a small budget) on shared device memory.
TEST(FrameRender, ManySmallPreviewTexturesComeAndGo) {
    Harness h;
    NEED_GPU(h);
    auto& d = h.gpu->device();
    auto& pv = *h.renderer.preview;
    // One image is 16 × 16 × 4 = 1,024 bytes, so the budget holds 50 of them.
    pv.usage.budget = 16 * 16 * 4 * 50;
    size_t evicted = 0;
    for (uint64_t k = 1; k <= 400; ++k) {
        auto px = solid_image(16, 16, uint8_t(k), 200, 50);
        // A new stamp for each upload makes the age follow the key, so the lowest key goes first.
        pv.usage.frame_stamp++;
        auto r = pv.upload(d.device, d.queue, k, 16, 16, px);
        ASSERT_FALSE(r.refused);
        evicted += r.evicted.size();
        // Queued work is flushed every 50 uploads, eight times in the loop, so evictions fall
        // between flushes as well as right after them.
        if (k % 50 == 0) d.queue.flush();
    }
    // The first 50 uploads fit; each of the other 350 pushes out one image.
    EXPECT_EQ(evicted, 350u);
    EXPECT_EQ(pv.textures.size(), 50u);
    Frame f;
    f.previews = {preview(400, 0, 0, 32, 32)};
    f.segments = {segment({0, 0, 64, 64}, {}, {}, {}, {0, 1})};
    auto img = h.draw(std::move(f));
    // The red channel was made from the key cut to eight bits: 400 becomes 144.
    EXPECT_TRUE(pixel_is(img, 16, 16, 400 % 256, 200, 50));
}

}  // namespace
}  // namespace folvin::test

namespace folvin::test {
namespace {

// A device whose handles are all gone while it still has writes pending and a submission in
// flight is released (its resources keep it only as long as they live themselves).
TEST(GpuDevice, DroppedWithWorkInFlightIsReleased) {
    GpuFixture* gpu = gpu_fixture();
    if (!gpu) GTEST_SKIP() << "no GPU device";
    const uint32_t errors_before = gpu->validation_errors();
    std::weak_ptr<render::gpu::DeviceImpl> weak;
    {
        // A second device on the same adapter, so that dropping it leaves the fixture's device in
        // place for other tests.
        auto device = render::gpu::Device::request(gpu->device().adapter);
        ASSERT_TRUE(device.has_value()) << device.error();
        // A weak pointer watches the device without keeping it alive. It is taken here because
        // every owning handle ends with this block.
        weak = device->impl;
        auto queue = device->queue();
        auto target = device->create_texture("drop-target", 16, 16, render::gpu::TextureFormat::Rgba8Unorm,
                                             render::gpu::TextureRenderAttachment | render::gpu::TextureCopySrc);
        ASSERT_TRUE(target.has_value());
        auto encoder = device->create_command_encoder("drop-encoder");
        auto pass = encoder.begin_render_pass("drop-pass", *target, render::gpu::LoadOp::Clear, {1, 0, 0, 1});
        pass.end();
        auto cb = encoder.finish();
        // Nothing waits for this submission; it may still be running when the block ends.
        queue.submit(std::span(&cb, 1));
        // Written after the submission: still pending when the handles go.
        auto buffer = device->create_buffer("drop-buffer", 64, render::gpu::BufferVertex | render::gpu::BufferCopyDst);
        ASSERT_TRUE(buffer.has_value());
        const std::vector<uint8_t> bytes(64, 7);
        EXPECT_TRUE(queue.write_buffer(*buffer, 0, bytes));
    }
    // A reference cycle, for example a pending write that holds the device which holds the write,
    // would keep the pointer from expiring.
    EXPECT_TRUE(weak.expired()) << "the device outlived every handle and resource";
    EXPECT_EQ(gpu->validation_errors(), errors_before);
}

}  // namespace
}  // namespace folvin::test

#include <algorithm>

#include "render/atlas_pipeline.h"

namespace folvin::test {
namespace {

// A fresh pipeline draws with a 1 × 1 target size until its uniforms are written, and draw ranges
// are instance indices: [3, 5) draws exactly the fourth and fifth instances written.
TEST(AtlasPipeline, FreshUniformsAndInstanceRanges) {
    GpuFixture* gpu = gpu_fixture();
    if (!gpu) GTEST_SKIP() << "no GPU device";
    const uint32_t errors_before = gpu->validation_errors();
    auto& d = gpu->device();
    auto created = render::AtlasPipeline::create(
        d.device, d.queue, {"rect", render::QuadKind::Rect, std::nullopt, 48, 4, render::gpu::TextureFormat::Rgba8Unorm});
    ASSERT_TRUE(created.has_value()) << created.error();
    render::AtlasPipeline& pipeline = *created;
    // Six vertical stripes in the unit target space of a fresh pipeline, one colour each.
    const Color colours[6] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}};
    std::vector<render::QuadInstance> instances;
    for (int i = 0; i < 6; ++i) {
        const Color& c = colours[i];
        // Stripe i starts at x = i/6 and is 1/6 wide. On the 48-pixel target that is 8 pixels:
        // stripe 3 covers pixels 24 to 31.
        instances.push_back({{float(i) / 6.0f, 0, 1.0f / 6.0f, 1}, {c[0], c[1], c[2], c[3]}, {0, 0, 0, 0}});
    }
    pipeline.ensure_capacity(d.device, instances.size());
    // Six instances round up to eight, the next power of two.
    EXPECT_EQ(pipeline.capacity, 8u);
    pipeline.write_instances(d.queue, instances);
    constexpr uint32_t kW = 48, kH = 8;
    auto target = d.device.create_texture("range-target", kW, kH, render::gpu::TextureFormat::Rgba8Unorm,
                                          render::gpu::TextureRenderAttachment | render::gpu::TextureCopySrc);
    ASSERT_TRUE(target.has_value());
    auto encoder = d.device.create_command_encoder("range-encoder");
    auto pass = encoder.begin_render_pass("range-pass", *target, render::gpu::LoadOp::Clear, {0, 0, 0, 1});
    pipeline.bind(pass, nullptr);
    render::draw_instance_range(pass, {0, 0, kW, kH}, 3, 5);
    render::draw_instance_range(pass, {0, 0, kW, kH}, 5, 5);  // empty range
    // The range names all six instances, so any leak through the zero-width scissor would colour
    // the stripes expected to stay black.
    render::draw_instance_range(pass, {0, 0, 0, kH}, 0, 6);   // empty scissor
    pass.end();
    auto cb = encoder.finish();
    d.queue.submit(std::span(&cb, 1));
    RgbaImage img{kW, kH, d.device.read_texture(*target)};
    // In the 1 × 1 target space a stripe 1/6 wide lies wholly inside the rect shader's one-unit
    // smooth edge: its coverage at a pixel centre is 1 − smoothstep(−0.5, 0.5, d).
    auto coverage = [&](uint32_t px, uint32_t py, uint32_t stripe) {
        const float lx = (float(px) + 0.5f) / float(kW) - (float(stripe) + 0.5f) / 6.0f;
        const float ly = (float(py) + 0.5f) / float(kH) - 0.5f;
        const float d = std::max(std::fabs(lx) - 1.0f / 12.0f, std::fabs(ly) - 0.5f);
        const float t = std::clamp(d + 0.5f, 0.0f, 1.0f);
        return 1.0f - t * t * (3.0f - 2.0f * t);
    };
    for (uint32_t stripe = 0; stripe < 6; ++stripe) {
        // The fifth pixel of the eight-pixel stripe, next to its middle, where the coverage is
        // highest.
        const uint32_t x = stripe * 8 + 4;
        if (stripe == 3 || stripe == 4) {
            const Color& c = colours[stripe];
            const float a = coverage(x, 4, stripe);
            // Guards the check itself: with a coverage near zero the expected colour would be
            // almost black, and a missing stripe would pass within the tolerance.
            ASSERT_GT(a, 0.5f);
            EXPECT_TRUE(pixel_is(img, x, 4, int(std::lround(c[0] * 255 * a)), int(std::lround(c[1] * 255 * a)),
                                 int(std::lround(c[2] * 255 * a))))
                << stripe;
        } else {
            EXPECT_TRUE(pixel_is(img, x, 4, 0, 0, 0)) << stripe;
        }
    }
    d.device.wait_idle();
    EXPECT_EQ(gpu->validation_errors(), errors_before);
}

}  // namespace
}  // namespace folvin::test

namespace folvin::test {
namespace {

// Pixels of a region whose channels differ clearly (colour, not grey or the clear colour).
int coloured_in(const RgbaImage& img, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    int n = 0;
    for (uint32_t y = y0; y < y1; ++y) {
        for (uint32_t x = x0; x < x1; ++x) {
            const auto* p = img.at(x, y);
            n += std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 60 ? 1 : 0;
        }
    }
    return n;
}

// A colour glyph (an emoji from a colour face) is drawn in its own colours, not the text colour,
// between the letters beside it; the letters keep the text colour.
TEST(GlyphPass, ColourGlyphIsDrawnInItsOwnColours) {
    Harness h;
    NEED_GPU(h);
    auto& d = h.gpu->device();
    // The literal is split before "b", which is a hex digit and would otherwise be taken into the
    // \x89 escape.
    auto label = render::shape_label_with(h.fonts, "a\xF0\x9F\x8E\x89" "b", 4096, {14, 1});  // a🎉b
    ASSERT_EQ(label.glyphs.size(), 3u);
    const auto emoji_face = h.fonts.face_file(label.glyphs[1].font);
    ASSERT_TRUE(emoji_face.has_value());
    // The emoji may come from a face without colours, depending on the installed fonts. The file
    // name decides whether the colour checks can apply.
    if (emoji_face->first.find("Emoji") == std::string::npos) GTEST_SKIP() << "no colour emoji font installed";
    Frame f;
    render::draw_label(f.glyphs, label, 2, 30, {1, 1, 1, 1}, 14);
    f.segments = {segment({0, 0, 64, 64}, {}, {}, {0, 3})};
    auto& block = *h.renderer.glyph_atlas;
    // Run by hand first so that the instances and the cache entry can be looked at; the draw below
    // goes through the same atlas.
    render::glyph_pass(f, h.fonts, block, d.queue);
    ASSERT_EQ(block.instances.size(), 3u);
    const auto& g = f.glyphs[1];
    auto it = block.cache.find({g.font, g.glyph, g.size});
    ASSERT_NE(it, block.cache.end());
    EXPECT_TRUE(it->second.color);
    EXPECT_GT(it->second.w, 8u);
    EXPECT_LT(it->second.w, 24u);
    // The emoji's quad is untinted; the letters' carry the text colour.
    EXPECT_EQ(block.instances[1].v2[0], 1.0f);
    auto img = h.draw(std::move(f));
    // The emoji's columns run from its own position to that of the letter after it, both moved by
    // the 2 at which the label is drawn.
    const auto ex0 = static_cast<uint32_t>(2 + label.glyphs[1].x);
    const auto ex1 = static_cast<uint32_t>(2 + label.glyphs[2].x);
    EXPECT_GT(coloured_in(img, ex0, 10, ex1, 34), 20) << "the emoji's colours where the gap was";
    // The letters: white ink, no colour.
    int ink = 0;
    for (uint32_t y = 10; y < 34; ++y)
        for (uint32_t x = 0; x < ex0; ++x) ink += img.at(x, y)[0] > 100 ? 1 : 0;
    EXPECT_GT(ink, 5);
    // The text is white, so any colour in the letters' columns would have come from the emoji.
    EXPECT_EQ(coloured_in(img, 0, 0, ex0, 64), 0);
    EXPECT_EQ(coloured_in(img, ex1, 0, 64, 64), 0);
}

// The text's opacity fades a colour glyph as it fades letters.
TEST(GlyphPass, ColourGlyphFadesWithTheTextAlpha) {
    Harness h;
    NEED_GPU(h);
    auto label = render::shape_label_with(h.fonts, "\xF0\x9F\x8E\x89", 4096, {28, 1});  // 🎉
    ASSERT_EQ(label.glyphs.size(), 1u);
    const auto emoji_face = h.fonts.face_file(label.glyphs[0].font);
    ASSERT_TRUE(emoji_face.has_value());
    if (emoji_face->first.find("Emoji") == std::string::npos) GTEST_SKIP() << "no colour emoji font installed";
    // Only the alpha differs between the two calls, so any difference between the pictures comes
    // from it.
    auto draw_with_alpha = [&](float alpha) {
        Frame f;
        render::draw_label(f.glyphs, label, 8, 44, {0.2f, 0.9f, 0.2f, alpha}, 28);
        f.segments = {segment({0, 0, 64, 64}, {}, {}, {0, 1})};
        return h.draw(std::move(f));
    };
    const auto full = draw_with_alpha(1.0f);
    const auto half = draw_with_alpha(0.5f);
    int full_colour = coloured_in(full, 0, 0, 64, 64);
    EXPECT_GT(full_colour, 100);
    // Half alpha: each pixel lies about halfway between the clear colour and the full render.
    int checked = 0;
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            const auto* p = full.at(x, y);
            const auto* q = half.at(x, y);
            for (int c = 0; c < 3; ++c) {
                // The clear colour is black and adds nothing, so half alpha simply halves each
                // channel: 200 becomes 100, give or take 3 for rounding.
                EXPECT_NEAR(int(q[c]), (int(p[c]) + 0) / 2, 3) << x << "," << y;
            }
            ++checked;
        }
    }
    EXPECT_EQ(checked, 64 * 64);
}

}  // namespace
}  // namespace folvin::test

namespace folvin::test {
namespace {

// A refused upload (zero side, short pixel buffer, larger than the device allows) changes nothing:
// the image already stored under the key stays, and the byte total and stamps are untouched.
TEST(FrameRender, RefusedUploadLeavesTheStoredImage) {
    Harness h;
    NEED_GPU(h);
    auto& d = h.gpu->device();
    auto& pv = *h.renderer.preview;
    // The stored image fills the budget exactly, so an upload that made room before checking its
    // input would evict it.
    pv.usage.budget = 4 * 4 * 4;  // one 4 × 4 image: any further byte would evict
    auto px = solid_image(4, 4, 0, 200, 0);
    ASSERT_FALSE(pv.upload(d.device, d.queue, 1, 4, 4, px).refused);
    // The image was stored at stamp 0. Moving the frame stamp on makes a refused upload that
    // touches the entry visible as a 3.
    pv.usage.frame_stamp = 3;
    const uint32_t too_wide = d.device.limits().max_texture_side + 1;
    auto short_px = px;
    short_px.pop_back();
    struct Case {
        const char* what;
        uint32_t w, h;
        std::vector<uint8_t> pixels;
    } cases[] = {
        {"zero width", 0, 4, {}},
        {"one byte short", 4, 4, short_px},
        {"larger than the device allows", too_wide, 1, std::vector<uint8_t>(size_t(too_wide) * 4, 255)},
    };
    for (const auto& c : cases) {
        // Every case uses the key of the stored image, where a careless replacement would do harm.
        auto r = pv.upload(d.device, d.queue, 1, c.w, c.h, c.pixels);
        EXPECT_TRUE(r.refused) << c.what;
        EXPECT_TRUE(r.evicted.empty()) << c.what;
        EXPECT_NE(pv.bind_group(1), nullptr) << c.what;
        EXPECT_EQ(pv.usage.total, 64u) << c.what;
        EXPECT_EQ(pv.usage.entries.at(1).stamp, 0u) << c.what;
    }
    Frame f;
    f.previews = {preview(1, 0, 0, 16, 16)};
    f.segments = {segment({0, 0, 64, 64}, {}, {}, {}, {0, 1})};
    // The entry is not only listed but still holds its pixels: the old green is drawn after all
    // three refusals.
    auto img = h.draw(std::move(f));
    EXPECT_TRUE(pixel_is(img, 8, 8, 0, 200, 0));
}

}  // namespace
}  // namespace folvin::test
