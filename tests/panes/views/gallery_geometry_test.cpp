// The gallery's geometry: the filmstrip and information-panel splits on every side, docked and
// floating strips, the image rect, the filmstrip's items, coverflow, hit tests and scrollbar, the
// information panel's content size, scrollbars and edge, the corner buttons with their side pickers,
// and the drags that move the strip and the panel.
#include <gtest/gtest.h>

#include <cmath>

#include "panes/model_support.h"
#include "panes/default_metrics_fixture.h"
#include "panes/views/gallery.h"
#include "panes/views/gallery_overlay.h"
#include "panes/views/view_drags.h"
#include "settings/settings_values.h"

namespace folvin::panes {
namespace {

using GalleryGeometry = test_support::DefaultMetrics;

bool same(const Rect& a, const Rect& b) {
    return std::fabs(a.x - b.x) < 1e-3f && std::fabs(a.y - b.y) < 1e-3f && std::fabs(a.w - b.w) < 1e-3f &&
           std::fabs(a.h - b.h) < 1e-3f;
}
#define EXPECT_RECT(a, ...) EXPECT_TRUE(same(a, Rect{__VA_ARGS__})) << (a).x << "," << (a).y << "," << (a).w << "," << (a).h

TEST_F(GalleryGeometry, StripSplitOnEverySide) {
    const Rect area{0, 0, 800, 600};
    // A bottom strip of thumbnail 150 is 150 + 30 + 14 = 194 high; 70 top offset, 30 inset.
    StripSplit s = split_filmstrip(area, 30, 70, GallerySide::bottom, 150);
    EXPECT_RECT(s.strip, 0, 600 - 30 - 194, 800, 194);
    EXPECT_RECT(s.main, 0, 70, 800, 500 - 194);
    s = split_filmstrip(area, 30, 70, GallerySide::top, 150);
    EXPECT_RECT(s.strip, 0, 70, 800, 194);
    EXPECT_RECT(s.main, 0, 70 + 194, 800, 500 - 194);
    s = split_filmstrip(area, 30, 70, GallerySide::left, 64);
    EXPECT_RECT(s.strip, 0, 70, 92, 500);
    EXPECT_RECT(s.main, 92, 70, 708, 500);
    s = split_filmstrip(area, 30, 70, GallerySide::right, 64);
    EXPECT_RECT(s.strip, 708, 70, 92, 500);
    // A pane 150 px tall: the strip takes the whole usable height.
    s = split_filmstrip({0, 0, 800, 150}, 0, 0, GallerySide::bottom, 150);
    EXPECT_RECT(s.strip, 0, 0, 800, 150);
    EXPECT_EQ(s.main.h, 0);
}

TEST_F(GalleryGeometry, InfoPanelKeeps200PxForTheImage) {
    // A panel of 500 on a 600-px wide area is cut to 400.
    auto [image, panel] = split_info_panel({0, 0, 600, 400}, GallerySide::right, 500);
    EXPECT_RECT(panel, 200, 0, 400, 400);
    EXPECT_RECT(image, 0, 0, 200, 400);
    std::tie(image, panel) = split_info_panel({0, 0, 600, 400}, GallerySide::top, 150);
    EXPECT_RECT(panel, 0, 0, 600, 150);
    EXPECT_RECT(image, 0, 150, 600, 250);
    std::tie(image, panel) = split_info_panel({0, 0, 150, 100}, GallerySide::left, 100);
    EXPECT_EQ(panel.w, 0) << "no room at all";
    const auto hidden = info_panel_split({0, 0, 600, 400}, true, GallerySide::right, 220);
    EXPECT_FALSE(hidden.second);
}

TEST_F(GalleryGeometry, FloatingStripSlidesByItsFade) {
    GallerySettings s;
    s.floating = true;
    s.info_hidden = true;
    s.fade = 0;
    GalleryLayout l = compute_gallery_layout({0, 0, 800, 600}, 30, 70, s);
    // The image takes the whole usable area; at fade 0 the strip lies wholly below it.
    EXPECT_RECT(l.image, 0, 70, 800, 500);
    EXPECT_FLOAT_EQ(l.strip.y, 570);
    // The corner buttons stand where a docked strip would leave them.
    EXPECT_RECT(l.docked_image, 0, 70, 800, 500 - 108);
    s.fade = 1;
    l = compute_gallery_layout({0, 0, 800, 600}, 30, 70, s);
    EXPECT_FLOAT_EQ(l.strip.y, 570 - 108);
    // Hits wait until it is nearly all in.
    EXPECT_FALSE(filmstrip_hit_test(l, true, 0.9f, 10, 0, 400, l.strip.y + 40));
    EXPECT_FALSE(filmstrip_edge_hit_test(l.strip, GallerySide::bottom, true, 0.9f, 400, l.strip.y));
    EXPECT_TRUE(filmstrip_hit_test(l, true, 1.0f, 10, 0, 400, l.strip.y + 40));
}

TEST_F(GalleryGeometry, ImageRectLeavesRoomForTheCaption) {
    const float rh = ui::row_height();
    EXPECT_RECT(gallery_image_rect({10, 20, 400, 300}), 26, 36, 368, 300 - 32 - 18 - rh);
    EXPECT_RECT(gallery_image_rect({0, 0, 10, 10}), 16, 16, 1, 1);
}

TEST_F(GalleryGeometry, FilmstripItemsAndCoverflow) {
    const Rect strip{0, 400, 800, 108};  // T = 108 − 30 − 14 = 64
    EXPECT_FLOAT_EQ(filmstrip_thumb(strip, false), 64);
    EXPECT_FLOAT_EQ(filmstrip_pitch(strip, false), 74);
    EXPECT_FLOAT_EQ(filmstrip_pitch({0, 0, 92, 500}, true), 64 + 2 + 14 + 10);
    // The position sits in the middle; items run along at the pitch.
    Point c = filmstrip_item_center(strip, false, 3, 3);
    EXPECT_FLOAT_EQ(c.x, 400);
    EXPECT_FLOAT_EQ(c.y, 400 + 14 + 32);
    c = filmstrip_item_center(strip, false, 5, 3);
    EXPECT_FLOAT_EQ(c.x, 400 + 148);
    // Position 3.5: items 3 and 4 are equally far; the current item is 4.
    const Coverflow a = coverflow_falloff(3.5f, 3), b = coverflow_falloff(3.5f, 4);
    EXPECT_FLOAT_EQ(a.scale, b.scale);
    EXPECT_FLOAT_EQ(a.scale, 1 - 0.3f * 0.5f / 2.6f);
    EXPECT_FLOAT_EQ(coverflow_falloff(0, 9).opacity, 0.45f);
    // The visible range reaches half the strip plus a thumbnail each way.
    const float h = (400 + 64) / 74.0f + 1;
    EXPECT_EQ(filmstrip_visible_range(strip, false, 100, 50),
              (std::pair<std::size_t, std::size_t>{static_cast<std::size_t>(std::floor(50 - h)),
                                                   static_cast<std::size_t>(std::ceil(50 + h)) + 1}));
    EXPECT_EQ(filmstrip_visible_range(strip, false, 3, 0), (std::pair<std::size_t, std::size_t>{0, 3}));
    // The check box's corner: the drawn square moved by 3.
    const Point o = filmstrip_item_origin(strip, false, 3, 3);
    EXPECT_FLOAT_EQ(o.x, 400 - 32 + 3);
}

TEST_F(GalleryGeometry, FilmstripHitPicksTheNearestItem) {
    GalleryLayout l;
    l.strip = {0, 400, 800, 108};
    const float cy = 400 + 14 + 32;
    EXPECT_EQ(filmstrip_hit_test(l, false, 0, 10, 3, 400, cy), std::optional<std::size_t>(3));
    EXPECT_EQ(filmstrip_hit_test(l, false, 0, 10, 3, 400 + 74, cy), std::optional<std::size_t>(4));
    EXPECT_FALSE(filmstrip_hit_test(l, false, 0, 10, 3, 400, cy + 33)) << "below the thumbnails";
    EXPECT_FALSE(filmstrip_hit_test(l, false, 0, 0, 0, 400, cy)) << "no items";
    // Between two shrunken items nothing.
    EXPECT_FALSE(filmstrip_hit_test(l, false, 0, 10, 3, 400 + 74 * 2 + 37, cy));
    EXPECT_EQ(filmstrip_checkbox_at(l, 10, 3, 400 - 32 + 3 + 7, 400 + 14 + 3 + 7), std::optional<std::size_t>(3));
}

TEST_F(GalleryGeometry, FilmstripEdgeAndScrollbar) {
    const Rect strip{0, 400, 800, 108};
    EXPECT_EQ(filmstrip_edge_hit_test(strip, GallerySide::bottom, false, 0, 100, 398), std::optional<float>(-2));
    EXPECT_FALSE(filmstrip_edge_hit_test(strip, GallerySide::bottom, false, 0, 100, 405));
    EXPECT_EQ(filmstrip_edge_hit_test({0, 70, 92, 500}, GallerySide::left, false, 0, 95, 100), std::optional<float>(3));
    // At least two items and a track over 28 px.
    EXPECT_FALSE(filmstrip_scrollbar_metrics(strip, false, 1));
    EXPECT_FALSE(filmstrip_scrollbar_metrics({0, 0, 40, 108}, false, 10));
    const auto m = filmstrip_scrollbar_metrics(strip, false, 100);
    ASSERT_TRUE(m);
    EXPECT_FLOAT_EQ(m->track_start, 8);
    EXPECT_FLOAT_EQ(m->track_length, 784);
    EXPECT_FLOAT_EQ(m->thumb_length, std::max(28.0f, std::ceil(800 / 74.0f) / 100 * 784));
    const auto r = filmstrip_scrollbar_layout(strip, GallerySide::bottom, 100, 99);
    ASSERT_TRUE(r);
    EXPECT_FLOAT_EQ(r->track.y, 400 + 108 - 8);
    EXPECT_FLOAT_EQ(r->thumb.x + r->thumb.w, 8 + 784) << "the last item puts the thumb at the end";
    // Dragging the thumb's start to the track's end gives the last item.
    EXPECT_FLOAT_EQ(filmstrip_pos_from_thumb(8 + 784 - m->thumb_length, 0, *m, 100), 99);
    EXPECT_FLOAT_EQ(filmstrip_pos_from_thumb(-50, 0, *m, 100), 0);
    EXPECT_FLOAT_EQ(filmstrip_pos_from_thumb(400, 0, *m, 1), 0);
}

TEST_F(GalleryGeometry, ScrollbarThumbOfAPanel) {
    EXPECT_FALSE(scrollbar_thumb(0, 28, 100, 500, 0)) << "a track of 28 px or less";
    EXPECT_FALSE(scrollbar_thumb(0, 200, 100, 100.4f, 0)) << "everything fits";
    const auto t = scrollbar_thumb(10, 200, 100, 400, 300);
    ASSERT_TRUE(t);
    EXPECT_FLOAT_EQ(t->second, 50);
    EXPECT_FLOAT_EQ(t->first, 10 + 150);
    EXPECT_FLOAT_EQ(scrollbar_thumb(0, 200, 1, 1000, 0)->second, 28);
}

TEST_F(GalleryGeometry, CornerButtonsAndPickers) {
    // The handle is 30 × 30, 14 px in from the area's corner; the buttons stand above it.
    const Rect a{0, 0, 800, 500};
    auto [strip, info] = gallery_corner_button_rects(a);
    const float hx = 800 - 44, hy = 500 - 44;
    EXPECT_RECT(info, hx + 8, hy - 32, 22, 22);
    EXPECT_RECT(strip, hx + 8, hy - 64, 22, 22);
    // Only 40 px above the handle: both move down until the upper one touches the top.
    const Rect low{0, 0, 800, 40 + 44};
    std::tie(strip, info) = gallery_corner_button_rects(low);
    EXPECT_FLOAT_EQ(strip.y, 0);
    EXPECT_FLOAT_EQ(info.y, 32);
    // Squares run left, the button's width apart plus 4.
    const auto q = side_picker_rects({100, 50, 22, 22});
    EXPECT_RECT(q[0], 100 - 26, 50, 22, 22);
    EXPECT_RECT(q[3], 100 - 104, 50, 22, 22);
    // Half out (0.3): counts for the button's hover, but no square can be picked.
    EXPECT_TRUE(gallery_corner_button_hit_test({100, 50, 22, 22}, 0.3f, 100 - 26 + 5, 55));
    EXPECT_EQ(side_picker_hit_test({100, 50, 22, 22}, 0.3f, 100 - 26 + 5, 55), kNoSide);
    EXPECT_EQ(side_picker_hit_test({100, 50, 22, 22}, 0.6f, 100 - 26 + 5, 55), 0);
    EXPECT_EQ(side_picker_hit_test({100, 50, 22, 22}, 0.6f, 100 - 104 + 5, 55), 3);
    EXPECT_FALSE(gallery_corner_button_hit_test({100, 50, 22, 22}, 0.04f, 100 - 26 + 5, 55));
}

struct GalleryTab : test::ModelFixtureBase, GalleryGeometry {
    test::TempDir dir;
    Tab tab;
    void SetUp() override {
        GalleryGeometry::SetUp();
        for (int i = 0; i < 12; ++i) dir.write("f" + std::to_string(10 + i) + ".txt", "");
        tab = Tab::open(text, dir.path);
        tab.view_mode = ViewMode::gallery;
        tab.info_hidden = false;
        tab.content_top = 70;
    }
};

TEST_F(GalleryTab, OverlayPressesMoveTheStripAndThePanel) {
    const float w = 900, h = 640, bar = 30;
    // The buttons stand where the layout of the moment puts them.
    auto buttons = [&] { return gallery_corner_button_rects(gallery_layout(tab, 0, 0, w, h, bar).docked_image); };
    auto press = [&](const Rect& r) { return gallery_overlay_press(tab, r.x + 5, r.y + 5, w, h, bar); };
    // The filmstrip button floats the strip, shown at once; again it docks with fade 0.
    EXPECT_TRUE(press(buttons().first));
    EXPECT_TRUE(tab.strip_floating);
    EXPECT_EQ(tab.strip_fade, 1);
    EXPECT_TRUE(press(buttons().first));
    EXPECT_FALSE(tab.strip_floating);
    EXPECT_EQ(tab.strip_fade, 0);
    // The information button hides the panel.
    EXPECT_TRUE(press(buttons().second));
    EXPECT_TRUE(tab.info_hidden);
    // A picker square once the picker is out.
    tab.strip_picker_fade = 1;
    tab.gallery_target = tab.gallery_shown = 5;
    tab.focus = tab.row_path(2);
    EXPECT_TRUE(press(side_picker_rects(buttons().first)[2]));
    EXPECT_EQ(tab.strip_side, GallerySide::left);
    EXPECT_EQ(tab.gallery_target, 2) << "the gallery moves to the focused item";
    // The current side again changes nothing but takes the press.
    tab.gallery_target = 7;
    EXPECT_TRUE(press(side_picker_rects(buttons().first)[2]));
    EXPECT_EQ(tab.strip_side, GallerySide::left);
    EXPECT_EQ(tab.gallery_target, 7);
    // Elsewhere the press is not theirs.
    EXPECT_FALSE(gallery_overlay_press(tab, 300, 200, w, h, bar));
}

TEST_F(GalleryTab, HoverValuesOfTheButtons) {
    const float w = 900, h = 640, bar = 30;
    const GalleryLayout l = gallery_layout(tab, 0, 0, w, h, bar);
    const auto [strip, info] = gallery_corner_button_rects(l.docked_image);
    GalleryOverlayPointer p = gallery_overlay_pointer(tab, strip.x + 2, strip.y + 2, w, h, bar);
    EXPECT_EQ(p.hover.kind, 0);
    EXPECT_FALSE(p.info_over);
    p = gallery_overlay_pointer(tab, info.x + 2, info.y + 2, w, h, bar);
    EXPECT_EQ(p.hover.kind, 2);
    EXPECT_TRUE(p.info_over);
    tab.info_picker_fade = 1;
    const Rect top = side_picker_rects(info)[1];
    p = gallery_overlay_pointer(tab, top.x + 2, top.y + 2, w, h, bar);
    EXPECT_EQ(p.hover, (GalleryOverlayHover{3, GallerySide::top}));
    EXPECT_TRUE(p.info_over);
    EXPECT_EQ(gallery_overlay_pointer(tab, 10, 200, w, h, bar).hover.kind, 255);
}

TEST_F(GalleryTab, InfoPanelContentAndDrags) {
    const float w = 900, h = 640, bar = 30;
    std::array<render::TextLabel, 10> headers;
    for (auto& l : headers) l = text("Caption");
    ASSERT_FALSE(tab.rows.empty());
    // A file: three rows (Type, Size, Date Modified).
    EXPECT_EQ(gallery_info_rows(tab, tab.rows[0].entry, headers).size(), 3u);
    const auto [cw, ch] = measure_gallery_info(tab, headers);
    const float rh = ui::row_height();
    EXPECT_FLOAT_EQ(ch, (0.85f * rh + rh + 10) * 3 + (rh + 10) + 32);
    EXPECT_GT(cw, 32);
    // The panel's edge drag: the panel follows the pointer, within 140 and what leaves 200 px.
    const auto panel = gallery_info_rect(tab, w, h, bar);
    ASSERT_TRUE(panel);
    const auto grab = info_edge_hit_test(tab, panel->x + 1, 300, w, h, bar);
    ASSERT_EQ(grab, std::optional<float>(1));
    EXPECT_TRUE(drag_view_edge(tab, kDragInfoResize, panel->x + 1 - 100, 300, w, h, bar, 1, false, headers));
    EXPECT_FLOAT_EQ(tab.info_width, 320);
    drag_view_edge(tab, kDragInfoResize, 10, 300, w, h, bar, 1, false, headers);
    EXPECT_FLOAT_EQ(tab.info_width, 520);
    drag_view_edge(tab, kDragInfoResize, 890, 300, w, h, bar, 1, false, headers);
    EXPECT_FLOAT_EQ(tab.info_width, 140);
    // The strip's edge: a bottom strip grows as the edge goes up, within 44 and 150.
    const GalleryLayout l = gallery_layout(tab, 0, 0, w, h, bar);
    EXPECT_TRUE(drag_view_edge(tab, kDragFilmstripResize, 300, l.strip.y - 20, w, h, bar, 0, false, headers));
    EXPECT_FLOAT_EQ(tab.strip_thumb_size, 84);
    drag_view_edge(tab, kDragFilmstripResize, 300, 0, w, h, bar, 0, false, headers);
    EXPECT_FLOAT_EQ(tab.strip_thumb_size, 150);
    // A drag that moves nothing asks for no frame.
    EXPECT_FALSE(drag_view_edge(tab, kDragFilmstripResize, 300, 0, w, h, bar, 0, false, headers));
}

}  // namespace
}  // namespace folvin::panes
