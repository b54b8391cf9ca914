/*
 * Checks how items pushed onto separate layers become one frame of flat lists, with segments that
 * pair a clip with a range of each item kind. Changing a layer's clip closes its open segment, and
 * finishing joins the layers in index order and shifts their ranges to fit the joined lists.
 * Finishing consumes the builder. With a FrameStore, a finished frame can be handed back so that
 * the next builder reuses its lists.
 */
#include "ui/frame_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace folvin::ui {
namespace {

// The x value serves as a tag by which a test finds the item again after the layers are joined.
RectItem rect_at(float x) {
    RectItem r;
    r.x = x;
    r.w = 1;
    r.h = 1;
    return r;
}
GlyphItem glyph_at(float x) {
    GlyphItem g;
    g.x = x;
    return g;
}

TEST(ScissorFromRect, TruncatesClampsAndCaps) {
    struct Case {
        float x, y, w, h;
        ClipRect want;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {10.7f, 0, 9.5f, 5, {10, 0, 10, 5}},           // 10.7..20.2 → 10, width 10
        {-20, -5, 50, 25, {0, 0, 30, 20}},             // negative start clamps at 0
        {100, 100, 5000, 5000, {100, 100, 700, 500}},  // wider than the window: ends at its edge
        {nan, 5, 10, 10, {0, 5, 0, 10}},               // NaN counts as 0 (and NaN + w too)
        {5, 5, nan, 10, {5, 5, 0, 10}},
        {900, 700, 10, 10, {800, 600, 0, 0}},          // fully outside: empty at the corner
        {50, 50, -10, -10, {50, 50, 0, 0}},            // negative size: empty
        {1e30f, 0, 1e30f, 1, {800, 0, 0, 1}},          // saturates above the 32-bit range
    };
    // Values such as 1e30 must be held to a range before they become integers, since converting a
    // float that does not fit is undefined in C++.
    for (const Case& c : cases) {
        EXPECT_EQ(scissor_from_rect(c.x, c.y, c.w, c.h, 800, 600), c.want) << c.x << "," << c.y;
    }
}

// Pushing an item never closes a segment, so different kinds share one while the clip stays the
// same.
TEST(FrameBuilder, ItemsBeforeAnyClipFormOneWindowSegment) {
    FrameBuilder b = FrameBuilder::make(800, 600);
    b.layer(0).push_rect(rect_at(1));
    b.layer(0).push_rect(rect_at(2));
    b.layer(0).push_glyph(glyph_at(3));
    Frame f = std::move(b).finish();
    ASSERT_EQ(f.segments.size(), 1u);
    EXPECT_EQ(f.segments[0].clip, (ClipRect{0, 0, 800, 600}));
    EXPECT_EQ(f.segments[0].rects, (render::ItemRange{0, 2}));
    EXPECT_EQ(f.segments[0].glyphs, (render::ItemRange{0, 1}));
    EXPECT_TRUE(f.segments[0].icons.empty());
}

// A segment with no items is dropped when its clip changes or the frame is finished, so clip calls
// alone leave nothing behind.
TEST(FrameBuilder, EmptyFrameAndEmptyClipPairsLeaveNoSegments) {
    FrameBuilder b = FrameBuilder::make(800, 600);
    b.push_clip(0, 10, 10, 100, 100);
    b.pop_clip(0);
    b.pop_clip(2);  // surplus pop on the window clip
    Frame f = std::move(b).finish();
    EXPECT_TRUE(f.segments.empty());
    EXPECT_TRUE(f.rects.empty());
}

TEST(FrameBuilder, ClipStackIntersectsAndPopsInPairs) {
    FrameBuilder b = FrameBuilder::make(800, 600);
    FrameLayer& l = b.layer(1);
    b.push_clip(1, 100, 100, 300, 300);
    l.push_rect(rect_at(0));
    // The new clip covers x 200..700 and y 50..150, and the one around it x 100..400 and y
    // 100..400. What they share is x 200..400, y 100..150, stored as {200, 100, 200, 50}.
    b.push_clip(1, 200, 50, 500, 100);  // intersects to x 200..400, y 100..150
    l.push_rect(rect_at(1));
    b.push_clip(1, 500, 500, 10, 10);  // outside: empty, items kept
    l.push_rect(rect_at(2));
    b.pop_clip(1);
    l.push_rect(rect_at(3));
    b.pop_clip(1);
    l.push_rect(rect_at(4));
    b.pop_clip(1);
    l.push_rect(rect_at(5));
    b.pop_clip(1);  // only the window clip left: stays
    // The window clip at the bottom is never popped, so a layer always has a clip for its next
    // item.
    EXPECT_EQ(l.clip_stack.size(), 1u);
    l.push_rect(rect_at(6));
    Frame f = std::move(b).finish();
    const ClipRect want[] = {{100, 100, 300, 300}, {200, 100, 200, 50}, {500, 500, 0, 0},
                             {200, 100, 200, 50},  {100, 100, 300, 300}, {0, 0, 800, 600}};
    ASSERT_EQ(f.segments.size(), 7u);
    // Each of the first five rects was pushed under a different clip from its neighbour's, so each
    // has a segment holding it alone.
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(f.segments[i].clip, want[i]) << i;
        EXPECT_EQ(f.segments[i].rects, (render::ItemRange{uint32_t(i), uint32_t(i + 1)})) << i;
    }
    // The last two rects share the window clip; the no-op pop between them still splits them.
    EXPECT_EQ(f.segments[5].clip, want[5]);
    EXPECT_EQ(f.segments[5].rects, (render::ItemRange{5, 6}));
    EXPECT_EQ(f.segments[6].clip, want[5]);
    EXPECT_EQ(f.segments[6].rects, (render::ItemRange{6, 7}));
    EXPECT_EQ(f.rects.size(), 7u);
    EXPECT_EQ(f.rects[2].x, 2);  // the item under the empty clip is still in the frame
}

// Neighbouring segments with equal clips are not joined again, so callers cannot take a change of
// segment for a change of clip.
TEST(FrameBuilder, SurplusPopOnlyClosesTheSegment) {
    FrameBuilder b = FrameBuilder::make(100, 100);
    b.layer(0).push_rect(rect_at(0));
    b.pop_clip(0);
    b.layer(0).push_rect(rect_at(1));
    Frame f = std::move(b).finish();
    ASSERT_EQ(f.segments.size(), 2u);
    EXPECT_EQ(f.segments[0].clip, f.segments[1].clip);
    EXPECT_EQ(f.segments[1].rects, (render::ItemRange{1, 2}));
}

TEST(FrameBuilder, LayersMergeInOrderWithShiftedRanges) {
    FrameBuilder b = FrameBuilder::make(800, 600);
    // Layer 2 is filled first: the merge order is by layer, not by push time.
    b.layer(2).push_rect(rect_at(20));
    b.layer(2).push_glyph(glyph_at(20));
    for (int i = 0; i < 5; ++i) b.layer(0).push_rect(rect_at(static_cast<float>(i)));
    b.layer(0).push_glyph(glyph_at(0));
    b.layer(0).push_glyph(glyph_at(1));
    IconItem icon;
    icon.slot = 7;
    b.layer(0).push_icon(icon);
    b.push_clip(1, 0, 0, 50, 50);
    b.layer(1).push_rect(rect_at(10));
    b.layer(1).push_rect(rect_at(11));
    b.layer(1).push_glyph(glyph_at(10));
    b.layer(1).push_icon(icon);
    PreviewItem p;
    p.texture = 99;
    b.layer(1).push_preview(p);
    // The segment opened by this pop stays empty and is dropped, which is why four layers give
    // four segments and not five.
    b.pop_clip(1);
    b.layer(3).push_rect(rect_at(30));
    Frame f = std::move(b).finish();
    ASSERT_EQ(f.segments.size(), 4u);
    EXPECT_EQ(f.segments[0].rects, (render::ItemRange{0, 5}));
    EXPECT_EQ(f.segments[0].glyphs, (render::ItemRange{0, 2}));
    EXPECT_EQ(f.segments[0].icons, (render::ItemRange{0, 1}));
    // Layer 1: rects start after layer 0's five, glyphs after two, icons after one.
    EXPECT_EQ(f.segments[1].clip, (ClipRect{0, 0, 50, 50}));
    EXPECT_EQ(f.segments[1].rects, (render::ItemRange{5, 7}));
    EXPECT_EQ(f.segments[1].glyphs, (render::ItemRange{2, 3}));
    EXPECT_EQ(f.segments[1].icons, (render::ItemRange{1, 2}));
    EXPECT_EQ(f.segments[1].previews, (render::ItemRange{0, 1}));
    // Layer 2 starts after 5 + 2 = 7 rects and 2 + 1 = 3 glyphs, and layer 3 after 8 rects.
    EXPECT_EQ(f.segments[2].rects, (render::ItemRange{7, 8}));
    EXPECT_EQ(f.segments[2].glyphs, (render::ItemRange{3, 4}));
    EXPECT_EQ(f.segments[3].rects, (render::ItemRange{8, 9}));
    // Ranges alone could be right over wrongly ordered lists, so the tags confirm that the items
    // themselves moved with them.
    EXPECT_EQ(f.rects[7].x, 20);
    EXPECT_EQ(f.rects[8].x, 30);
    EXPECT_EQ(f.glyphs[3].x, 20);
    EXPECT_EQ(f.previews[0].texture, 99u);
}

// Layer 0 still has its clip pushed when the frame is finished: an unpopped clip is accepted and
// does not reach layer 1.
TEST(FrameBuilder, ClipStacksOfLayersAreIndependent) {
    FrameBuilder b = FrameBuilder::make(800, 600);
    b.push_clip(0, 10, 10, 10, 10);
    b.layer(1).push_rect(rect_at(0));
    b.layer(0).push_rect(rect_at(1));
    Frame f = std::move(b).finish();
    ASSERT_EQ(f.segments.size(), 2u);
    EXPECT_EQ(f.segments[0].clip, (ClipRect{10, 10, 10, 10}));
    EXPECT_EQ(f.segments[1].clip, (ClipRect{0, 0, 800, 600}));
}

TEST(FrameBuilder, ItemsCanBeRewrittenBeforeFinish) {
    FrameBuilder b = FrameBuilder::make(800, 600);
    FrameLayer& l = b.layer(1);
    // The size before the push is the index of the next item. An index stays valid when the list
    // grows, where a pointer or reference to an item might not.
    const std::size_t mark = l.rects.size();
    l.push_rect(rect_at(5));
    l.rects[mark].w = 42;
    Frame f = std::move(b).finish();
    EXPECT_EQ(f.rects[0].w, 42);
}

// Fills a builder with a frame of `n` items a kind on every layer, under clips of their own on layers
// 0 and 2.
void fill_frame(FrameBuilder& b, int n) {
    for (std::size_t k = 0; k < kLayerCount; ++k) {
        const bool clipped = k % 2 == 0;
        if (clipped) b.push_clip(k, static_cast<float>(k), 1, 300, 200);
        for (int i = 0; i < n; ++i) {
            // Each layer's tags start at its own thousand, so they stay distinct across layers
            // while n is at most 1000; the largest used here is 200.
            const float v = static_cast<float>(k * 1000 + static_cast<std::size_t>(i));
            b.layer(k).push_rect(rect_at(v));
            b.layer(k).push_glyph(glyph_at(v));
            IconItem icon;
            icon.slot = static_cast<uint32_t>(v);
            b.layer(k).push_icon(icon);
            PreviewItem p;
            p.texture = static_cast<uint64_t>(v);
            b.layer(k).push_preview(p);
        }
        if (clipped) b.pop_clip(k);
        // This rect follows the pop, so a clipped layer gets a second segment under the window
        // clip, and even n = 0 leaves one item on every layer.
        b.layer(k).push_rect(rect_at(-1));
    }
}

// Compares the tag of each item and the whole of each segment, not every item field. The size
// checks come first so that the loops stay within both lists; a failed one leaves only this
// function, and the calling test goes on.
void expect_same_frame(const Frame& got, const Frame& want) {
    ASSERT_EQ(got.rects.size(), want.rects.size());
    for (std::size_t i = 0; i < got.rects.size(); ++i) EXPECT_EQ(got.rects[i].x, want.rects[i].x) << i;
    ASSERT_EQ(got.glyphs.size(), want.glyphs.size());
    for (std::size_t i = 0; i < got.glyphs.size(); ++i) EXPECT_EQ(got.glyphs[i].x, want.glyphs[i].x) << i;
    ASSERT_EQ(got.icons.size(), want.icons.size());
    for (std::size_t i = 0; i < got.icons.size(); ++i) EXPECT_EQ(got.icons[i].slot, want.icons[i].slot) << i;
    ASSERT_EQ(got.previews.size(), want.previews.size());
    for (std::size_t i = 0; i < got.previews.size(); ++i) EXPECT_EQ(got.previews[i].texture, want.previews[i].texture) << i;
    ASSERT_EQ(got.segments.size(), want.segments.size());
    for (std::size_t i = 0; i < got.segments.size(); ++i) {
        EXPECT_EQ(got.segments[i].clip, want.segments[i].clip) << i;
        EXPECT_EQ(got.segments[i].rects, want.segments[i].rects) << i;
        EXPECT_EQ(got.segments[i].icons, want.segments[i].icons) << i;
        EXPECT_EQ(got.segments[i].glyphs, want.segments[i].glyphs) << i;
        EXPECT_EQ(got.segments[i].previews, want.segments[i].previews) << i;
    }
}

// Frames built with a store are the frames a fresh builder makes, whatever the frames before them held
// (a larger one, a smaller one, another window size); once the store has seen a frame as large, the
// next one reuses the lists of the last (no list is allocated again).
TEST(FrameStore, FramesFromTheStoreAreTheFreshFramesAndReuseTheLastFramesLists) {
    FrameStore store;
    // The sizes go down to nothing and up again, so leftovers of a larger frame and lists that
    // have to grow would both show.
    const int sizes[] = {50, 3, 0, 200, 10};
    for (const int n : sizes) {
        FrameBuilder fresh = FrameBuilder::make(800, 600);
        fill_frame(fresh, n);
        const Frame want = std::move(fresh).finish();
        FrameBuilder kept = FrameBuilder::make(800, 600, store);
        fill_frame(kept, n);
        Frame got = std::move(kept).finish(store);
        expect_same_frame(got, want);
        // The frame gives up its lists here, so it must be compared before this call.
        recycle_frame(store, std::move(got));
    }
    // A window of another size: its clips, nothing of the last frame's.
    FrameBuilder b = FrameBuilder::make(100, 50, store);
    b.layer(0).push_rect(rect_at(7));
    Frame small = std::move(b).finish(store);
    ASSERT_EQ(small.segments.size(), 1u);
    EXPECT_EQ(small.segments[0].clip, (ClipRect{0, 0, 100, 50}));
    EXPECT_EQ(small.rects.size(), 1u);
    EXPECT_TRUE(small.glyphs.empty());
    // These addresses are taken before the frame is moved away. Moving a vector hands over its
    // buffer, so the same addresses turn up later if the lists are really reused.
    const RectItem* rects = small.rects.data();
    const GlyphItem* glyphs = small.glyphs.data();
    const FrameSegment* segments = small.segments.data();
    recycle_frame(store, std::move(small));

    FrameBuilder again = FrameBuilder::make(800, 600, store);
    // A frame of 100 items a kind fits in the room left by the earlier one of 200, so no list has
    // to grow and change its address.
    fill_frame(again, 100);
    const Frame reused = std::move(again).finish(store);
    EXPECT_EQ(reused.rects.data(), rects);
    EXPECT_EQ(reused.glyphs.data(), glyphs);
    EXPECT_EQ(reused.segments.data(), segments);
    FrameBuilder fresh = FrameBuilder::make(800, 600);
    fill_frame(fresh, 100);
    // Reuse must not cost correctness: the recycled lists have to hold just what a fresh builder
    // makes.
    expect_same_frame(reused, std::move(fresh).finish());
}

// Popping leaves the window clip in place, so the tests empty the stack by hand to break the rule
// that it holds at least one clip. Both operations must then stop the process with the given
// message: a pop here, and below a push, which needs a current clip to intersect with.
TEST(FrameBuilderDeathTest, EmptyClipStackIsFatal) {
    // The threadsafe style runs the test program anew for the dying child instead of going on from
    // a bare fork, which matters once the process has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            FrameBuilder b = FrameBuilder::make(10, 10);
            b.layer(0).clip_stack.clear();
            b.layer(0).push_rect(rect_at(0));
            b.pop_clip(0);
        },
        "clip stack must be non-empty");
    EXPECT_DEATH(
        {
            FrameBuilder b = FrameBuilder::make(10, 10);
            b.layer(3).clip_stack.clear();
            b.push_clip(3, 0, 0, 5, 5);
        },
        "clip stack must be non-empty");
}

}  // namespace
}  // namespace folvin::ui

#include "ui/rect.h"

namespace folvin::ui {
namespace {

// A laid-out box follows the same edge rule as loose coordinates: 5.2 + 20 = 25.2 ends at 25, so
// the height is 20; -4 + 100 leaves 96; and 700 + 300 stops at the window's 800, leaving 100.
TEST(RectScissor, ScissorOfALaidOutBox) {
    struct Case {
        Rect box;
        ClipRect want;
    };
    const Case cases[] = {
        {{10.7f, 5.2f, 9.5f, 20}, {10, 5, 10, 20}},
        {{-4, -4, 100, 100}, {0, 0, 96, 96}},
        {{700, 500, 300, 300}, {700, 500, 100, 100}},
    };
    for (const Case& c : cases) EXPECT_EQ(rect_scissor(c.box, 800, 600), c.want) << c.box.x;
}

}  // namespace
}  // namespace folvin::ui
