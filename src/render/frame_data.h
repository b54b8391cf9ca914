#pragma once
// The display list the renderer draws: four kinds of items and the scissor segments they are drawn
// under. Built by the UI's frame builder, consumed once by the frame render.
//
// All coordinates are logical pixels (window pixels divided by the UI scale); the renderer scales
// and snaps them when it draws.
//
// Draw order: segments in list order; within a segment, its rects first, then its previews, its
// icons and its glyphs, all under the segment's clip. All previews of one segment are drawn with
// the texture of the segment's first preview item.
#include <cstdint>
#include <vector>

namespace folvin::render {

// An integer scissor rectangle in logical pixels from the window's top-left corner.
struct ClipRect {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t w = 0;
    uint32_t h = 0;
    bool operator==(const ClipRect&) const = default;
};

// A filled, optionally rounded rectangle.
struct RectItem {
    float x = 0, y = 0, w = 0, h = 0;
    float color[4] = {0, 0, 0, 0};  // r, g, b, a in 0..1, not premultiplied
    float radius = 0;               // logical pixels; 0 = square, half the smaller side = pill
    uint8_t snap = 0;               // 1 = a hairline of this rect may be snapped to device pixels
};

// An icon from the icon atlas, tinted by colour (white leaves it unchanged).
struct IconItem {
    float color[4] = {1, 1, 1, 1};
    uint32_t slot = 0;  // slot in the icon atlas
    float x = 0, y = 0, w = 0, h = 0;
};

// One shaped glyph.
struct GlyphItem {
    uint64_t font = 0;   // the text engine's font face id
    uint32_t glyph = 0;  // glyph id from shaping
    float x = 0;         // left pen position, whole-pixel offset included
    float y = 0;         // baseline
    float color[4] = {1, 1, 1, 1};
    uint16_t size = 0;   // raster size in logical pixels (font size rounded)
};

// A preview image drawn from its own texture.
struct PreviewItem {
    float color[4] = {1, 1, 1, 1};  // white with an alpha for fading
    uint64_t texture = 0;           // key of the preview texture
    float x = 0, y = 0, w = 0, h = 0;
    float rotation = 0;             // radians about the rect's centre
};

// A half-open index range [start, end) into one item list.
struct ItemRange {
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t size() const { return end > start ? end - start : 0; }
    bool empty() const { return end <= start; }
    bool operator==(const ItemRange&) const = default;
};

struct FrameSegment {
    ClipRect clip;
    ItemRange rects;
    ItemRange icons;
    ItemRange glyphs;
    ItemRange previews;
};

// One frame's display list; ranges of the segments index these lists.
struct Frame {
    std::vector<RectItem> rects;
    std::vector<IconItem> icons;
    std::vector<GlyphItem> glyphs;
    std::vector<PreviewItem> previews;
    std::vector<FrameSegment> segments;
};

}  // namespace folvin::render
