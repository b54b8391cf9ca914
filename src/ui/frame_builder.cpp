/*
 * Collects draw items into layers and joins them into one frame, in which a segment names a clip
 * and a range in each item list. Items are appended to a layer's lists, and pushing or popping a
 * clip first closes the open segment, so items and clip stay paired. Finishing closes what is
 * still open and concatenates the layers in index order. With a FrameStore the vectors circulate:
 * make takes them out, finish returns the emptied ones, and recycle_frame brings back those that
 * left inside the frame.
 */
#include "ui/frame_builder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "ui/fatal.h"

namespace folvin::ui {

namespace {

constexpr const char* kEmptyClipStack = "clip stack must be non-empty";

// NaN and values up to 0 are caught first, since converting NaN or -1 and below to an unsigned
// integer is undefined. With a cap of 800, 12.9 gives 12 and 900 gives 800.
uint32_t scissor_edge(float v, uint32_t cap) {
    if (std::isnan(v) || v <= 0.0f) return 0;
    // Values at or above 2^32 saturate; the cast below is defined for everything smaller.
    constexpr float kLimit = 4294967296.0f;
    uint32_t e = v >= kLimit ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(v);
    return std::min(e, cap);
}

// Segment ranges are 32-bit, so a longer list saturates instead of wrapping round to a small
// count.
uint32_t clamp_u32(std::size_t n) {
    return n > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                     : static_cast<uint32_t>(n);
}

// {2, 5} with base 10 becomes {12, 15}; an empty range stays empty.
render::ItemRange shifted(render::ItemRange r, uint32_t base) {
    return render::ItemRange{r.start + base, r.end + base};
}

// A list moved out of its place, emptied, its room kept.
template <class T>
std::vector<T> take_list(std::vector<T>& list) {
    std::vector<T> out = std::move(list);
    out.clear();
    return out;
}

// A layer's lists moved out of their place, emptied, their room kept; the clip stack too is empty.
FrameLayer take_layer(FrameLayer& from) {
    // segment_start is not taken over: the new layer's zeros match its emptied lists.
    FrameLayer l;
    l.rects = take_list(from.rects);
    l.icons = take_list(from.icons);
    l.glyphs = take_list(from.glyphs);
    l.previews = take_list(from.previews);
    l.segments = take_list(from.segments);
    l.clip_stack = take_list(from.clip_stack);
    return l;
}

}  // namespace

// Both edges are converted before the size is taken, so the part outside the window is cut off
// rather than moved inside: x = -10 with w = 50 gives left 0, right 40 and width 40.
ClipRect scissor_from_rect(float x, float y, float w, float h, uint32_t window_w, uint32_t window_h) {
    const uint32_t left = scissor_edge(x, window_w);
    const uint32_t top = scissor_edge(y, window_h);
    const uint32_t right = scissor_edge(x + w, window_w);
    const uint32_t bottom = scissor_edge(y + h, window_h);
    return ClipRect{left, top, right > left ? right - left : 0, bottom > top ? bottom - top : 0};
}

// Takes the larger start and the smaller end on each axis. A top clip covering 0..100 and a clip
// covering 80..130 leave x = 80 and width 20.
ClipRect intersect_clips(const ClipRect& top, const ClipRect& clip) {
    const uint64_t x = std::max(top.x, clip.x);
    const uint64_t y = std::max(top.y, clip.y);
    // Sums in 64 bits so that a clip reaching the end of the 32-bit range cannot wrap.
    const uint64_t right = std::min<uint64_t>(uint64_t{clip.x} + clip.w, uint64_t{top.x} + top.w);
    const uint64_t bottom = std::min<uint64_t>(uint64_t{clip.y} + clip.h, uint64_t{top.y} + top.h);
    return ClipRect{static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                    right > x ? static_cast<uint32_t>(right - x) : 0,
                    bottom > y ? static_cast<uint32_t>(bottom - y) : 0};
}

FrameLayer FrameLayer::make(ClipRect window_clip) {
    FrameLayer layer;
    layer.rects.reserve(256);
    layer.glyphs.reserve(1024);
    layer.clip_stack.reserve(8);
    // The window clip has to be there from the start, because top_clip and close_segment treat an
    // empty stack as fatal.
    layer.clip_stack.push_back(window_clip);
    return layer;
}

const ClipRect& FrameLayer::top_clip() const {
    if (clip_stack.empty()) fatal(kEmptyClipStack);
    return clip_stack.back();
}

// Must run before the clip stack changes, since the segment takes the clip that is on top now.
// Growth in one list is enough: from start {3, 0, 10, 0} to counts {5, 0, 10, 0} the segment gets
// rects 3..5 and three empty ranges.
void FrameLayer::close_segment() {
    if (clip_stack.empty()) fatal(kEmptyClipStack);
    const std::array<uint32_t, 4> now{clamp_u32(rects.size()), clamp_u32(icons.size()),
                                      clamp_u32(glyphs.size()), clamp_u32(previews.size())};
    bool any = false;
    for (std::size_t k = 0; k < 4; ++k) any = any || now[k] > segment_start[k];
    if (any) {
        FrameSegment seg;
        seg.clip = top_clip();
        seg.rects = {segment_start[0], now[0]};
        seg.icons = {segment_start[1], now[1]};
        seg.glyphs = {segment_start[2], now[2]};
        seg.previews = {segment_start[3], now[3]};
        segments.push_back(seg);
    }
    segment_start = now;
}

FrameBuilder FrameBuilder::make(uint32_t width, uint32_t height) {
    FrameBuilder b;
    b.width = width;
    b.height = height;
    for (auto& layer : b.layers) layer = FrameLayer::make(ClipRect{0, 0, width, height});
    return b;
}

FrameBuilder FrameBuilder::make(uint32_t width, uint32_t height, FrameStore& store) {
    FrameBuilder b;
    b.width = width;
    b.height = height;
    for (std::size_t k = 0; k < kLayerCount; ++k) {
        b.layers[k] = take_layer(store.layers[k]);
        // take_layer leaves the stack empty, so the window clip is pushed anew with this frame's
        // size.
        b.layers[k].clip_stack.push_back(ClipRect{0, 0, width, height});
    }
    return b;
}

FrameLayer& FrameBuilder::layer(std::size_t index) {
    if (index >= kLayerCount) fatal("frame layer index out of range");
    return layers[index];
}

void FrameBuilder::push_clip(std::size_t layer_index, float x, float y, float w, float h) {
    push_clip_rect(layer_index, scissor_from_rect(x, y, w, h, width, height));
}

void FrameBuilder::push_clip_rect(std::size_t layer_index, const ClipRect& clip) {
    FrameLayer& l = layer(layer_index);
    // Closing comes first so that the items already pushed keep the old clip.
    l.close_segment();
    // Intersecting with the top means a nested clip can only narrow what its parent shows.
    const ClipRect next = intersect_clips(l.top_clip(), clip);
    l.clip_stack.push_back(next);
}

void FrameBuilder::pop_clip(std::size_t layer_index) {
    FrameLayer& l = layer(layer_index);
    l.close_segment();
    if (l.clip_stack.empty()) fatal(kEmptyClipStack);
    // A surplus pop still closes the segment but leaves the window clip in place.
    if (l.clip_stack.size() > 1) l.clip_stack.pop_back();
}

Frame FrameBuilder::finish() && {
    // The emptied lists go into this local store and are freed with it on return.
    FrameStore spare;
    return std::move(*this).finish(spare);
}

Frame FrameBuilder::finish(FrameStore& store) && {
    // Items pushed since a layer's last clip change belong to no segment until this runs, so it
    // precedes the merge.
    for (auto& l : layers) l.close_segment();
    // Layer 0's lists become the frame's as they are (its ranges need no shift); the other layers'
    // items and segments are appended, the room for them made first.
    FrameLayer& first = layers[0];
    Frame frame;
    frame.rects = std::move(first.rects);
    frame.icons = std::move(first.icons);
    frame.glyphs = std::move(first.glyphs);
    frame.previews = std::move(first.previews);
    frame.segments = std::move(first.segments);
    std::size_t n_rects = frame.rects.size(), n_icons = frame.icons.size(), n_glyphs = frame.glyphs.size(),
                n_previews = frame.previews.size(), n_segments = frame.segments.size();
    for (std::size_t k = 1; k < kLayerCount; ++k) {
        const FrameLayer& l = layers[k];
        n_rects += l.rects.size();
        n_icons += l.icons.size();
        n_glyphs += l.glyphs.size();
        n_previews += l.previews.size();
        n_segments += l.segments.size();
    }
    frame.rects.reserve(n_rects);
    frame.icons.reserve(n_icons);
    frame.glyphs.reserve(n_glyphs);
    frame.previews.reserve(n_previews);
    frame.segments.reserve(n_segments);
    for (std::size_t k = 1; k < kLayerCount; ++k) {
        FrameLayer& l = layers[k];
        // The bases are read before this layer's items are appended. With 100 rects already
        // merged, a segment's rects 0..4 become 100..104.
        const uint32_t rb = clamp_u32(frame.rects.size());
        const uint32_t ib = clamp_u32(frame.icons.size());
        const uint32_t gb = clamp_u32(frame.glyphs.size());
        const uint32_t pb = clamp_u32(frame.previews.size());
        frame.rects.insert(frame.rects.end(), l.rects.begin(), l.rects.end());
        frame.icons.insert(frame.icons.end(), l.icons.begin(), l.icons.end());
        frame.glyphs.insert(frame.glyphs.end(), l.glyphs.begin(), l.glyphs.end());
        frame.previews.insert(frame.previews.end(), l.previews.begin(), l.previews.end());
        for (const FrameSegment& s : l.segments) {
            FrameSegment m = s;
            m.rects = shifted(s.rects, rb);
            m.icons = shifted(s.icons, ib);
            m.glyphs = shifted(s.glyphs, gb);
            m.previews = shifted(s.previews, pb);
            frame.segments.push_back(m);
        }
    }
    // Layer 0's item and segment lists were moved into the frame, so its entry carries back only
    // the clip stack's room until recycle_frame supplies the rest.
    for (std::size_t k = 0; k < kLayerCount; ++k) store.layers[k] = take_layer(layers[k]);
    return frame;
}

// Belongs after finish and before the next make with the same store: finish replaces the store's
// layers, which would discard lists handed back earlier. Layer 0's clip stack is not touched, as
// finish has already returned it.
void recycle_frame(FrameStore& store, Frame&& frame) {
    FrameLayer& first = store.layers[0];
    first.rects = take_list(frame.rects);
    first.icons = take_list(frame.icons);
    first.glyphs = take_list(frame.glyphs);
    first.previews = take_list(frame.previews);
    first.segments = take_list(frame.segments);
}

}  // namespace folvin::ui
