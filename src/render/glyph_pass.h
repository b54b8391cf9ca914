#pragma once
// Scaling the display list to device pixels, snapping hairlines, and the glyph pass that
// rasterises missing glyphs into the glyph atlas (RGBA, premultiplied: coverage masks as white,
// colour glyphs as they are) and builds the glyph instances per segment.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "render/atlas.h"
#include "render/atlas_pipeline.h"
#include "render/frame_data.h"
#include "render/text.h"

namespace folvin::render {

// Converts the frame in place from logical to device pixels with the UI scale `s`, applies the
// roundness `r` to corner radii (pills and circles keep theirs) and snaps thin flagged rects to
// whole pixels. W and H are the surface size in pixels.
void scale_and_snap(Frame& frame, float s, float r, uint32_t W, uint32_t H);

// The glyph raster size of a logical size at UI scale `s`: round(s × size) clamped to 4..256.
uint16_t scaled_glyph_size(float s, uint16_t size);

struct GlyphCacheKey {
    uint64_t font = 0;
    uint32_t glyph = 0;
    uint16_t size = 0;
    bool operator==(const GlyphCacheKey&) const = default;
};

struct GlyphCacheKeyHash {
    uint64_t seed;
    GlyphCacheKeyHash();  // a random seed per map
    size_t operator()(const GlyphCacheKey& k) const;
};

struct GlyphCacheEntry {
    uint32_t x = 0, y = 0, w = 0, h = 0;  // texels of the glyph atlas
    int32_t left = 0, top = 0;             // bitmap offset from the glyph origin (right, up)
    bool color = false;                    // a colour glyph, drawn in its own colours
};

// A segment's scissor and one of its item ranges.
struct SegmentRange {
    ClipRect scissor;
    uint32_t start = 0;
    uint32_t end = 0;
};

// A segment's scissor and its instance range.
struct DrawBatch {
    ClipRect scissor;
    uint32_t first = 0;
    uint32_t end = 0;
};

struct GlyphAtlasBlock {
    Atlas atlas;
    ShelfPacker packer{kGlyphAtlasSide};
    std::unordered_map<GlyphCacheKey, GlyphCacheEntry, GlyphCacheKeyHash> cache;
    bool reset = false;  // the atlas was emptied during the current frame
    std::vector<SegmentRange> ranges;
    std::vector<QuadInstance> instances;
    std::vector<DrawBatch> batches;

    static std::expected<GlyphAtlasBlock, std::string> create(gpu::Device& device);
};

// Rasterises and uploads the glyphs the frame needs that the cache lacks, and fills the glyph
// instances and one batch per segment. A full atlas is emptied wholesale once per miss
// (setting `reset`), then the glyph is placed again.
void glyph_pass(const Frame& frame, FontSystem& fonts, GlyphAtlasBlock& block, gpu::Queue& queue);

}  // namespace folvin::render
