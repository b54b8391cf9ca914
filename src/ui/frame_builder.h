#pragma once
// Building one frame's display list: four layers drawn in order, each with its own clip stack, its
// items cut into scissor segments. `FrameBuilder::finish` merges the layers into a render::Frame.
//
// Layers: 0 panes and sidebar; 1 the panes' dropdowns, drag feedback and window chrome; 2 palette,
// popups, context menu and rename boxes; 3 tooltip and toasts. Every change of a layer's clip closes
// that layer's open segment, so each segment carries exactly the clip its items were pushed under.
// All coordinates are logical pixels.
//
// The lists are rebuilt every frame but their memory need not be: a FrameStore keeps them, emptied,
// from one frame to the next, so that a frame like the last one allocates nothing, and its display
// list is not given back to the system and faulted in again each time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/frame_data.h"

namespace folvin::ui {

using render::ClipRect;
using render::Frame;
using render::FrameSegment;
using render::GlyphItem;
using render::IconItem;
using render::PreviewItem;
using render::RectItem;

inline constexpr std::size_t kLayerCount = 4;

// Turns a float rect into a scissor inside the window: each edge is clamped at 0 (NaN counts as 0),
// truncated toward zero, and capped at the window size; width and height never go negative.
ClipRect scissor_from_rect(float x, float y, float w, float h, uint32_t window_w, uint32_t window_h);

// The scissor of a laid-out box (a pane leaf's rect, or any record with x, y, w and h).
template <class Box>
ClipRect rect_scissor(const Box& box, uint32_t window_w, uint32_t window_h) {
    return scissor_from_rect(static_cast<float>(box.x), static_cast<float>(box.y), static_cast<float>(box.w),
                             static_cast<float>(box.h), window_w, window_h);
}

// The intersection of two clips (zero width or height when they do not overlap).
ClipRect intersect_clips(const ClipRect& top, const ClipRect& clip);

struct FrameLayer {
    std::vector<RectItem> rects;
    std::vector<IconItem> icons;
    std::vector<GlyphItem> glyphs;
    std::vector<PreviewItem> previews;
    std::vector<ClipRect> clip_stack;  // never empty; [0] is the window clip
    std::vector<FrameSegment> segments;
    // Item counts at which the open segment began: rects, icons, glyphs, previews.
    std::array<uint32_t, 4> segment_start{0, 0, 0, 0};

    static FrameLayer make(ClipRect window_clip);

    void push_rect(const RectItem& item) { rects.push_back(item); }
    void push_icon(const IconItem& item) { icons.push_back(item); }
    void push_glyph(const GlyphItem& item) { glyphs.push_back(item); }
    void push_preview(const PreviewItem& item) { previews.push_back(item); }

    // The clip at the top of the stack.
    const ClipRect& top_clip() const;

    // Emits a segment for the items pushed since the last close (none when there are none), then
    // starts a new segment at the current list lengths.
    void close_segment();
};

// The lists of the display list between frames, empty, with the room the frames before needed. Layer
// 0 (nearly all of a frame) is finished by handing its lists to the frame, so the frame's lists come
// back as layer 0's.
struct FrameStore {
    std::array<FrameLayer, kLayerCount> layers;
};

struct FrameBuilder {
    std::array<FrameLayer, kLayerCount> layers;
    uint32_t width = 0;   // logical window width
    uint32_t height = 0;  // logical window height

    static FrameBuilder make(uint32_t width, uint32_t height);
    // The same, its lists taken from the store.
    static FrameBuilder make(uint32_t width, uint32_t height, FrameStore& store);

    FrameLayer& layer(std::size_t index);

    // Pushes the rect, turned into a scissor inside the window, onto the layer's clip stack.
    void push_clip(std::size_t layer_index, float x, float y, float w, float h);
    // Closes the layer's segment and pushes the clip intersected with the current top.
    void push_clip_rect(std::size_t layer_index, const ClipRect& clip);
    // Closes the layer's segment and removes the top clip; the window clip is never removed.
    void pop_clip(std::size_t layer_index);

    // Consumes the builder: closes every layer's segment and merges the layers in order, shifting
    // each segment's ranges by the item counts of the layers before it.
    Frame finish() &&;
    // The same; the lists of layers 1 to 3 go back to the store, emptied.
    Frame finish(FrameStore& store) &&;
};

// Gives a frame that was drawn (or dropped) back to the store: its lists, emptied, become layer 0's
// for the next frame.
void recycle_frame(FrameStore& store, Frame&& frame);

}  // namespace folvin::ui
