/*
 * Turns a frame's logical coordinates into device pixels and then its glyph items into textured
 * quads. scale_and_snap changes the frame in place, glyph sizes included, so it runs once per
 * frame and ahead of glyph_pass, whose cache keys contain the scaled size. glyph_pass walks the
 * segments, looks each glyph up in the cache, and on a miss rasterises it, finds it a place and
 * uploads it. The block's cache, packer and atlas live on from frame to frame, while its ranges,
 * instances and batches are rebuilt by each call.
 */
#include "render/glyph_pass.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace folvin::render {

namespace {

// A scale or roundness within 0.0001 of 1 skips its multiplication, so those values stay exactly
// as collected.
bool counts_as_one(float f) { return std::fabs(f - 1.0f) < 0.0001f; }

// Rounds and saturates: the negated comparison also sends NaN to 0, and the upper test keeps the
// cast in range, so a clip side of UINT32_MAX stays UINT32_MAX at scale 2.
uint32_t scale_clip_value(float s, uint32_t v) {
    const float x = std::round(s * static_cast<float>(v));
    if (!(x > 0.0f)) return 0;
    if (x >= 4294967295.0f) return UINT32_MAX;
    return static_cast<uint32_t>(x);
}

// The atlas texels of a glyph bitmap: a coverage mask becomes white premultiplied by its
// coverage, so the shader treats masks and colour glyphs alike.
std::vector<uint8_t> atlas_texels(GlyphBitmap& bitmap) {
    // Moves the colour texels out, so the bitmap's rgba must not be read after this call.
    if (bitmap.color) return std::move(bitmap.rgba);
    std::vector<uint8_t> out(bitmap.coverage.size() * 4);
    for (size_t i = 0; i < bitmap.coverage.size(); ++i) {
        std::fill_n(out.begin() + ptrdiff_t(i) * 4, 4, bitmap.coverage[i]);
    }
    return out;
}

}  // namespace

uint16_t scaled_glyph_size(float s, uint16_t size) {
    // At scale 1.5 a size of 13 gives 19.5 and becomes 20, while a size of 2 is raised to 4.
    const float v = std::round(s * static_cast<float>(size));
    return static_cast<uint16_t>(std::clamp(v, 4.0f, 256.0f));
}

void scale_and_snap(Frame& frame, float s, float r, uint32_t W, uint32_t H) {
    const bool scale = !counts_as_one(s);
    const bool round_radius = !counts_as_one(r);
    for (RectItem& it : frame.rects) {
        // A radius within a quarter unit of half the shorter side marks a pill or circle: in a 100
        // × 20 rect a radius of 10 stays and a radius of 4 is multiplied by r.
        if (round_radius && it.radius > 0.0f && 2.0f * it.radius < std::min(it.w, it.h) - 0.5f) it.radius *= r;
        // Decided before scaling, so the 1.5 limit is in logical units and the choice does not
        // depend on the scale.
        const bool snap = it.snap != 0 && it.radius == 0.0f && (it.w <= 1.5f || it.h <= 1.5f);
        if (scale) {
            it.x *= s;
            it.y *= s;
            it.w *= s;
            it.h *= s;
            it.radius *= s;
        }
        if (snap) {
            const float x0 = std::round(it.x);
            const float y0 = std::round(it.y);
            // Rounds both edges rather than the size, so rects that share an edge still meet. With
            // x 10.6 and w 0.3 both edges round to 11, and the minimum below turns the width 0
            // into 1.
            float w = std::round(it.x + it.w) - x0;
            float h = std::round(it.y + it.h) - y0;
            if (it.w > 0.0f) w = std::max(w, 1.0f);
            if (it.h > 0.0f) h = std::max(h, 1.0f);
            it.x = x0;
            it.y = y0;
            it.w = w;
            it.h = h;
        }
    }
    if (!scale) return;
    for (IconItem& it : frame.icons) {
        it.x *= s;
        it.y *= s;
        it.w *= s;
        it.h *= s;
    }
    for (PreviewItem& it : frame.previews) {
        it.x *= s;
        it.y *= s;
        it.w *= s;
        it.h *= s;
    }
    for (GlyphItem& it : frame.glyphs) {
        it.x *= s;
        it.y *= s;
        it.size = scaled_glyph_size(s, it.size);
    }
    for (FrameSegment& seg : frame.segments) {
        ClipRect c{scale_clip_value(s, seg.clip.x), scale_clip_value(s, seg.clip.y), scale_clip_value(s, seg.clip.w),
                   scale_clip_value(s, seg.clip.h)};
        // The origin is clamped first so that the subtractions below cannot wrap. With W 800, x
        // 700 and w 200 the width becomes 100; a clip wholly outside gets no area.
        c.x = std::min(c.x, W);
        c.y = std::min(c.y, H);
        c.w = std::min(c.w, W - c.x);
        c.h = std::min(c.h, H - c.y);
        seg.clip = c;
    }
}

GlyphCacheKeyHash::GlyphCacheKeyHash() : seed(std::random_device{}() | (uint64_t(std::random_device{}()) << 32)) {}

size_t GlyphCacheKeyHash::operator()(const GlyphCacheKey& k) const {
    auto mix = [](uint64_t x) {
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdull;
        x ^= x >> 33;
        x *= 0xc4ceb9fe1a85ec53ull;
        x ^= x >> 33;
        return x;
    };
    uint64_t h = mix(seed ^ k.font);
    // The glyph sits above the 16 bits of the size, so two different pairs cannot coincide before
    // mixing.
    h = mix(h ^ (uint64_t(k.glyph) << 16 | k.size));
    return static_cast<size_t>(h);
}

std::expected<GlyphAtlasBlock, std::string> GlyphAtlasBlock::create(gpu::Device& device) {
    auto atlas = Atlas::create(device, "glyph", kGlyphAtlasSide, gpu::TextureFormat::Rgba8Unorm, false);
    if (!atlas) return std::unexpected(atlas.error());
    GlyphAtlasBlock b;
    b.atlas = std::move(*atlas);
    return b;
}

void glyph_pass(const Frame& frame, FontSystem& fonts, GlyphAtlasBlock& block, gpu::Queue& queue) {
    block.instances.clear();
    block.batches.clear();
    block.ranges.clear();
    for (const auto& seg : frame.segments) block.ranges.push_back({seg.clip, seg.glyphs.start, seg.glyphs.end});
    const auto n = static_cast<uint32_t>(frame.glyphs.size());
    const float side = static_cast<float>(kGlyphAtlasSide);
    for (const SegmentRange& range : block.ranges) {
        // A range that runs past the item list is cut short here instead of reading out of bounds.
        const uint32_t start = std::min(range.start, n);
        const uint32_t end = std::min(range.end, n);
        const auto first = static_cast<uint32_t>(block.instances.size());
        for (uint32_t i = start; i < end; ++i) {
            const GlyphItem& item = frame.glyphs[i];
            const GlyphCacheKey key{item.font, item.glyph, item.size};
            auto it = block.cache.find(key);
            if (it == block.cache.end()) {
                // The zero-sized entry is cached as well, so a glyph that rasterises to nothing is
                // not tried again while the cache lasts.
                GlyphCacheEntry entry{};
                auto bitmap = fonts.rasterize(item.font, item.glyph, static_cast<float>(item.size));
                if (bitmap && bitmap->width > 0 && bitmap->height > 0) {
                    auto pos = block.packer.alloc_padded(bitmap->width, bitmap->height);
                    if (!pos) {
                        // Cache and packer are emptied together, or an old entry would point at
                        // texels given to another glyph. Quads already built in this frame may
                        // suffer just that, which is what `reset` reports.
                        block.cache.clear();
                        block.packer.reset();
                        block.reset = true;
                        pos = block.packer.alloc_padded(bitmap->width, bitmap->height);
                    }
                    if (pos && !block.atlas.upload(queue, pos->first, pos->second, bitmap->width, bitmap->height,
                                                   atlas_texels(*bitmap))) {
                        continue;  // no staging memory: not drawn now, rasterised again next frame
                    }
                    if (pos) {
                        entry = {pos->first, pos->second, bitmap->width, bitmap->height, bitmap->left, bitmap->top,
                                 bitmap->color};
                    } else {
                        // Too large even for an empty atlas: without a size it is skipped below,
                        // and later frames find it cached.
                        entry = {0, 0, 0, 0, bitmap->left, bitmap->top, bitmap->color};
                    }
                }
                it = block.cache.insert_or_assign(key, entry).first;
            }
            const GlyphCacheEntry& e = it->second;
            if (e.w == 0 || e.h == 0) continue;
            QuadInstance q{};
            q.v0[0] = std::round(static_cast<float>(e.left) + item.x);
            // `top` counts upwards while y runs downwards: y 100.4 with top 12 gives 88.
            q.v0[1] = std::round(item.y - static_cast<float>(e.top));
            q.v0[2] = static_cast<float>(e.w);
            q.v0[3] = static_cast<float>(e.h);
            q.v1[0] = static_cast<float>(e.x) / side;
            q.v1[1] = static_cast<float>(e.y) / side;
            q.v1[2] = static_cast<float>(e.x + e.w) / side;
            q.v1[3] = static_cast<float>(e.y + e.h) / side;
            if (e.color) {
                // Colour glyphs keep their own colours; only the text's opacity applies.
                q.v2[0] = q.v2[1] = q.v2[2] = 1.0f;
                q.v2[3] = item.color[3];
            } else {
                std::copy(item.color, item.color + 4, q.v2);
            }
            block.instances.push_back(q);
        }
        // Pushed even for a segment without visible glyphs, so batch i belongs to segment i.
        block.batches.push_back({range.scissor, first, static_cast<uint32_t>(block.instances.size())});
    }
}

}  // namespace folvin::render
