/*
 * Checks the window frame's own controls: caption buttons, resize borders, the window menu, the
 * room panes leave for them, and double presses on the caption. Most cases feed coordinates to
 * pure functions and compare rectangles, hit codes or window requests. The last test draws the
 * whole chrome into a layer and identifies parts by list position and theme entry number. Expected
 * pixels depend on the font size and spacing that the shared fixture sets.
 */
#include "ui/window_chrome.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fake_labels.h"
#include "settings/settings_values.h"
#include "ui/layout_metrics.h"

namespace folvin::ui {
namespace {

// SetUp runs before each test on this fixture, so a test may switch the language without affecting
// the next one. The aliases below reuse the class under separate suite names.
struct DefaultMetrics : ::testing::Test {
    void SetUp() override {
        settings::FONT_SIZE = 14.0f;
        settings::SPACING = 1.0f;
        settings::LANGUAGE = 1;
    }
};

using CaptionButtons = DefaultMetrics;
using ResizeEdges = DefaultMetrics;
using WindowMenuTest = DefaultMetrics;
using ChromeInsets = DefaultMetrics;

TEST_F(CaptionButtons, RectsAndSharedEdges) {
    // Buttons are laid out from the right: the last ends at 854 + 40 = 894, 6 short of the window
    // width, and they touch with no gap.
    const auto b = caption_button_rects(900);
    EXPECT_EQ(b[0].rect, (Rect{774, 6, 40, 30}));
    EXPECT_EQ(b[1].rect, (Rect{814, 6, 40, 30}));
    EXPECT_EQ(b[2].rect, (Rect{854, 6, 40, 30}));
    struct Case {
        double x, y;
        uint8_t want;
    };
    // All four sides are inclusive, so (894, 36) still hits close while 894.5 or 36.1 misses.
    // Touching buttons share x = 854, which is why the search order decides.
    const Case cases[] = {
        {854, 20, kCaptionMaximize},  // shared edge: the earlier button wins
        {854.5, 20, kCaptionClose},   {894, 36, kCaptionClose},  {894.5, 20, kNoCaptionButton},
        {774, 6, kCaptionMinimize},   {773.9, 6, kNoCaptionButton}, {800, 36.1, kNoCaptionButton},
        {800, 5.9, kNoCaptionButton},
    };
    for (const Case& c : cases) EXPECT_EQ(caption_button_at(c.x, c.y, 900), c.want) << c.x << "," << c.y;
    EXPECT_EQ(caption_button_request(kCaptionMinimize), WindowRequest{Minimize{}});
    EXPECT_EQ(caption_button_request(kCaptionMaximize), WindowRequest{ToggleMaximize{}});
    EXPECT_EQ(caption_button_request(kCaptionClose), WindowRequest{CloseWindow{}});
    // No button gives an empty optional, not a default request.
    EXPECT_FALSE(caption_button_request(kNoCaptionButton).has_value());
}

TEST_F(ResizeEdges, EveryEdgeAndCorner) {
    struct Case {
        double x, y;
        ResizeEdge edge;
        ResizeDirection dir;
        platform::WindowHit hit;
    };
    // The border is 6 wide and inclusive: 6 and 894 = 900 − 6 still count, as do 6 and 634
    // vertically. A point within two borders at once is a corner.
    const Case cases[] = {
        {450, 3, ResizeEdge::top, ResizeDirection::north, platform::WindowHit::resize_top},
        {450, 634, ResizeEdge::bottom, ResizeDirection::south, platform::WindowHit::resize_bottom},
        {894, 300, ResizeEdge::right, ResizeDirection::east, platform::WindowHit::resize_right},
        {6, 300, ResizeEdge::left, ResizeDirection::west, platform::WindowHit::resize_left},
        {899, 0, ResizeEdge::top_right, ResizeDirection::north_east, platform::WindowHit::resize_top_right},
        {3, 3, ResizeEdge::top_left, ResizeDirection::north_west, platform::WindowHit::resize_top_left},
        {895, 639, ResizeEdge::bottom_right, ResizeDirection::south_east, platform::WindowHit::resize_bottom_right},
        {0, 640, ResizeEdge::bottom_left, ResizeDirection::south_west, platform::WindowHit::resize_bottom_left},
    };
    for (const Case& c : cases) {
        const ResizeEdge e = resize_edge_at(c.x, c.y, 900, 640, false, false);
        EXPECT_EQ(e, c.edge) << c.x << "," << c.y;
        EXPECT_EQ(resize_direction(e), c.dir);
        EXPECT_EQ(resize_request(e), WindowRequest{StartResize{c.dir}});
        EXPECT_EQ(chrome_hit(e, true), c.hit);  // an edge beats the caption
        // Maximized windows and pointer gestures have no resize border.
        EXPECT_EQ(resize_edge_at(c.x, c.y, 900, 640, false, true), ResizeEdge::none);
        // Either flag alone is enough to switch the border off.
        EXPECT_EQ(resize_edge_at(c.x, c.y, 900, 640, true, false), ResizeEdge::none);
    }
    EXPECT_EQ(resize_edge_at(450, 300, 900, 640, false, false), ResizeEdge::none);
    // Half a pixel beyond both borders, so neither the edges nor the corner reach this far.
    EXPECT_EQ(resize_edge_at(6.5, 6.5, 900, 640, false, false), ResizeEdge::none);
    EXPECT_FALSE(resize_request(ResizeEdge::none).has_value());
    EXPECT_EQ(chrome_hit(ResizeEdge::none, true), platform::WindowHit::draggable);
    EXPECT_EQ(chrome_hit(ResizeEdge::none, false), platform::WindowHit::normal);
    // A window narrower than both borders: left wins over right, top over bottom.
    EXPECT_EQ(resize_edge_at(5, 5, 10, 10, false, false), ResizeEdge::top_left);
    // With width 10, x = 5 lies in the left border (up to 6) and the right one (from 4), while y =
    // 8 is clear of top and bottom.
    EXPECT_EQ(resize_edge_at(5, 8, 10, 100, false, false), ResizeEdge::left);
}

TEST_F(WindowMenuTest, HitCodes) {
    EXPECT_EQ(window_menu_button_rect(), (Rect{6, 6, 40, 30}));
    // For one item the popup starts 2 below the button's bottom edge at 36 and covers x 6 to 174,
    // y 38 to 74.
    EXPECT_EQ(window_menu_popup_rect(1), (Rect{6, 38, 168, 36}));
    struct Case {
        bool open;
        float x, y;
        WindowMenuHit hit;
        WindowMenuHit hover;
    };
    // Kind 0 is the button, 1 an item with its index, 2 anywhere else while open, and −1 nothing.
    // The popup's own padding at y 40 and 72 counts as 2, the same as a point far outside.
    // Hovering turns 2 into −1 so that nothing lights up there.
    const Case cases[] = {
        {false, 6, 6, {0, 0}, {0, 0}},        {false, 20, 50, {-1, 0}, {-1, 0}},
        {true, 6, 6, {0, 0}, {0, 0}},         {true, 100, 45, {1, 0}, {1, 0}},
        {true, 100, 40, {2, 0}, {-1, 0}},     {true, 100, 72, {2, 0}, {-1, 0}},
        {true, 500, 500, {2, 0}, {-1, 0}},    {true, 174, 42, {1, 0}, {1, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(window_menu_hit(1, c.open, c.x, c.y), c.hit) << c.x << "," << c.y;
        EXPECT_EQ(window_menu_hover_hit(1, c.open, c.x, c.y), c.hover) << c.x << "," << c.y;
    }
    EXPECT_EQ(window_menu_item_texts(), std::vector<std::string>{"Settings"});
    test::FakeShaper fake;
    ui::WindowMenu menu;
    // Labels keep the text they were made with, so a language change needs another call, which
    // replaces the entries. Opening and hover state stay as they were.
    relabel_window_menu(menu, fake.table());
    ASSERT_EQ(menu.item_labels.size(), kWindowMenuItemCount);
    EXPECT_EQ(menu.item_labels[0].text, "Settings");
    settings::LANGUAGE = 0;
    EXPECT_EQ(window_menu_item_texts(), std::vector<std::string>{"设置"});
    relabel_window_menu(menu, fake.table());
    EXPECT_EQ(menu.item_labels[0].text, "设置");
    EXPECT_FALSE(menu.open);
    EXPECT_EQ(menu.hover_kind, -1);
}

TEST_F(ChromeInsets, LeftAndRight) {
    // Arguments are the pane's left and top. A pane starting at 232 is clear of the left buttons,
    // and one starting at 36 is below the caption band, whose lower bound is exclusive.
    EXPECT_FLOAT_EQ(left_chrome_inset(6, 6), 74);
    EXPECT_FLOAT_EQ(left_chrome_inset(232, 6), 0);
    EXPECT_FLOAT_EQ(left_chrome_inset(6, 36), 0);  // lower pane: y ≥ band
    EXPECT_TRUE(in_caption_band(35.9f));
    // The pane ends at 6 + 888 = 894 and the buttons begin at 774, so it yields the 120 overlap
    // plus 8 of spacing. Ending at 766, as in the next case, is just far enough away for 0.
    EXPECT_FLOAT_EQ(right_chrome_inset(6, 6, 888, 900), 128);
    EXPECT_FLOAT_EQ(right_chrome_inset(6, 6, 760, 900), 0);
    EXPECT_FLOAT_EQ(right_chrome_inset(6, 40, 888, 900), 0);
}

TEST(CaptionPress, DoublePressWithin350msToggles) {
    using namespace std::chrono;
    CaptionPressTracker t;
    // Times are passed in, so nothing sleeps. Starting at 100 s keeps the first press far from a
    // zero time point.
    const auto t0 = steady_clock::time_point{} + seconds(100);
    EXPECT_EQ(t.press(t0), WindowRequest{StartMove{}});
    EXPECT_EQ(t.press(t0 + milliseconds(300)), WindowRequest{ToggleMaximize{}});
    // The pair is forgotten: a third press soon after moves again.
    EXPECT_EQ(t.press(t0 + milliseconds(500)), WindowRequest{StartMove{}});
    // One nanosecond over the limit makes this a first press again. The next one comes exactly 350
    // ms after it and still toggles, so the limit is inclusive.
    EXPECT_EQ(t.press(t0 + milliseconds(500) + nanoseconds(350'000'001)), WindowRequest{StartMove{}});
    EXPECT_EQ(t.press(t0 + milliseconds(500) + nanoseconds(700'000'001)), WindowRequest{ToggleMaximize{}});
}

}  // namespace
}  // namespace folvin::ui

namespace folvin::ui {
namespace {

TEST_F(DefaultMetrics, ChromeDrawingHoverAndRestoreGlyph) {
    // Each theme colour carries its entry number, which entry_of reads back to show which entry
    // was used.
    const auto theme = test::numbered_theme();
    const auto close = test::fake_label("x", 8);
    WindowMenu menu;
    menu.item_labels.push_back(test::fake_label("Settings"));
    ChromeDrawState s;
    // Stored as a pointer, so later changes to the menu show up in the next draw without touching
    // the state.
    s.menu = &menu;
    s.close_label = &close;
    s.hovered_caption = kCaptionClose;
    FrameLayer l = FrameLayer::make({0, 0, 900, 640});
    draw_window_chrome(l, 900, theme, s);
    // Minimize bar, maximize outline; close fill in 31 and "×" in 35; menu and toggle glyphs in 33.
    ASSERT_EQ(l.rects.size(), 1u + 4u + 1u + 3u + 5u);
    EXPECT_EQ(test::entry_of(l.rects[0].color), 33);
    EXPECT_FLOAT_EQ(l.rects[0].x, 774 + 20 - 5.5f);
    // Index 5 follows the minimize bar (0) and the four outline bars (1 to 4). A hovered button's
    // fill goes in before its glyph.
    EXPECT_EQ(test::entry_of(l.rects[5].color), 31);
    EXPECT_FLOAT_EQ(l.rects[5].x, 854);
    EXPECT_FLOAT_EQ(l.rects[5].w, 40);
    EXPECT_FLOAT_EQ(l.rects[5].h, 30);
    // The closed menu draws no item text, leaving the close label as the only glyph.
    ASSERT_EQ(l.glyphs.size(), 1u);
    EXPECT_EQ(test::entry_of(l.glyphs[0].color), 35);
    // Centred: (40 − 8) / 2 = 16 for a label 8 wide.
    EXPECT_FLOAT_EQ(l.glyphs[0].x, 854 + 16);
    // Maximized: the restore glyph (six rects) replaces the maximize outline; maximize hovered in 30.
    s.window_maximized = true;
    s.hovered_caption = kCaptionMaximize;
    FrameLayer m = FrameLayer::make({0, 0, 900, 640});
    draw_window_chrome(m, 900, theme, s);
    EXPECT_EQ(m.rects.size(), 1u + 1u + 6u + 3u + 5u);
    EXPECT_EQ(test::entry_of(m.rects[1].color), 30);
    // Without hover the close label goes back from entry 35 to 34.
    EXPECT_EQ(test::entry_of(m.glyphs[0].color), 34);
    // The popup at open value 0.5: 0.75 px above its place with alpha 0.875; the hovered item lit.
    menu.open = true;
    // Both figures fit a cubic ease-out: 1 − 0.5³ = 0.875 for alpha, with the remaining 0.125 of a
    // 6 px travel giving 0.75.
    menu.open_value = 0.5f;
    menu.hover_kind = 1;
    menu.hover_index = 0;
    FrameLayer p = FrameLayer::make({0, 0, 900, 640});
    draw_window_chrome(p, 900, theme, s);
    const std::size_t n = p.rects.size();
    // Guards the unsigned n − 3 from wrapping. The popup is drawn last, so counting back from the
    // end avoids depending on how many button rectangles precede it.
    ASSERT_GE(n, 3u);
    const RectItem& frame = p.rects[n - 3];
    EXPECT_FLOAT_EQ(frame.y, 38 - 0.75f);
    // 0.875 × 255 = 223.125, rounded to 223.
    EXPECT_NEAR(frame.color[3], 223.0f / 255.0f, 1e-6);
    EXPECT_EQ(test::entry_of(p.rects[n - 1].color), 45);
    EXPECT_EQ(test::entry_of(p.glyphs.back().color), 47);
    // The open menu lights its button: fill in 30 and glyph in 32.
    const auto it = std::find_if(p.rects.begin(), p.rects.end(), [](const RectItem& r) { return r.x == 6 && r.w == 40; });
    // The popup frame also starts at x = 6 but is 168 wide, so the width singles out the button.
    // Hover is on the item here, so the fill comes from the menu being open.
    ASSERT_NE(it, p.rects.end());
    EXPECT_EQ(test::entry_of(it->color), 30);
}

}  // namespace
}  // namespace folvin::ui
