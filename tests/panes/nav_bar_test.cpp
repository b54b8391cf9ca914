// The navigation bar: buttons appearing while they fit, the breadcrumb trail with overflow and
// scrolling, the hit codes with both dropdowns, and the drawing's colours.
#include <gtest/gtest.h>

#include <vector>

#include "panes/nav_bar.h"
#include "settings/settings_values.h"
#include "ui/fake_labels.h"

namespace folvin::panes {
namespace {

struct NavBar : ::testing::Test {
    void SetUp() override {
        settings::FONT_SIZE = 14.0f;
        settings::SPACING = 1.0f;
    }
    const PaneMetrics m = PaneMetrics::make(30);  // bar 30..58, buttons 33..55
};

TEST_F(NavBar, ButtonsAppearWhileTheyFit) {
    struct Case {
        float leaf_width;
        std::vector<bool> shown;
        float path_x, path_w;
    };
    const Case cases[] = {
        {200, {true, true, true, true, false}, 126, 62},  // limit 116: the bookmark (116..140) does not fit
        {600, {true, true, true, true, true}, 152, 436},
        {100, {true, false, false, false, false}, 48, 40},
        {40, {true, false, false, false, false}, 48, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leaf_width);
        const NavBarLayout l = nav_bar_layout(c.leaf_width, m);
        std::vector<bool> shown;
        for (const NavButton& b : l.buttons) shown.push_back(b.shown);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(l.path, (Rect{c.path_x, 33, c.path_w, 22}));
    }
    const NavBarLayout l = nav_bar_layout(200, m);
    const float xs[] = {12, 38, 64, 90};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(l.buttons[i].rect, (Rect{xs[i], 33, 24, 22}));
}

TEST_F(NavBar, Flags) {
    EXPECT_EQ(nav_flags(0, 1, false), kNavUp);
    EXPECT_EQ(nav_flags(0, 1, true), 0u) << "This PC has no up target";
    EXPECT_EQ(nav_flags(1, 3, false), kNavBack | kNavForward | kNavUp);
    EXPECT_EQ(nav_flags(2, 3, false), kNavBack | kNavUp);
}

TEST_F(NavBar, BreadcrumbTrailAndOverflow) {
    const std::vector<float> widths{20, 40, 60};  // segments 32, 52, 72; total 192
    EXPECT_FLOAT_EQ(breadcrumb_total_width(widths), 192);
    EXPECT_FLOAT_EQ(breadcrumb_total_width({}), 0);
    struct Case {
        float leaf_width, scroll;
        std::size_t current;
        float first_x;
    };
    // At leaf width 300 the path field is 152..288 and its room 152..256 (the 32-px typing spot after it).
    const Case cases[] = {
        {600, 0, 2, 152},     // fits: starts at the path field
        {600, 80, 2, 152},    // fits: the scroll offset has no effect
        {300, 0, 2, 32},      // the current (last) segment ends at the room's end; the cut second one goes
        {300, 30, 2, 32},
        {300, 38, 2, 102},    // the second segment whole at the field's left edge
        {300, 88, 2, 152},    // fully scrolled: the first segment shows
        {300, 500, 2, 152},   // clamped
        {300, -20, 2, 32},
        {300, 0, 1, 152},     // back in the second folder: it shows, the trail below it runs out of the room
        {300, -88, 1, 32},    // scrolled to the trail's end (the cut second segment goes)
        {300, 0, SIZE_MAX, 32},  // no segment shows the location: the trail's end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.leaf_width << " " << c.scroll << " " << c.current);
        const auto crumbs = breadcrumb_layout(widths, c.scroll, c.current, c.leaf_width, m);
        ASSERT_EQ(crumbs.size(), 3u);
        const float x = c.first_x;
        EXPECT_EQ(crumbs[0].segment.x, x);
        const Rect path = nav_bar_layout(c.leaf_width, m).path;
        const float room_end = path.x + path.w - kPathTypingSpot;
        for (std::size_t i = 0; i < crumbs.size(); ++i) {
            const Rect& s = crumbs[i].segment;
            if (!(s.w > 0)) continue;
            // Nothing is cut by the field's left edge, nothing reaches into the typing spot.
            EXPECT_FALSE(s.x < path.x && s.x + s.w > path.x) << i;
            EXPECT_LE(s.x + s.w, room_end + 0.01f) << i;
            if (crumbs[i].has_chevron) {
                EXPECT_LE(crumbs[i].chevron.x + crumbs[i].chevron.w, room_end + 0.01f) << i;
            }
        }
        if (c.current < crumbs.size() && c.scroll == 0) {
            const Rect& cur = crumbs[c.current].segment;
            EXPECT_GE(cur.x, path.x) << "the current folder in view";
            EXPECT_EQ(cur.w, widths[c.current] + 12) << "the current folder whole";
        }
    }
    // The wheel moves the trail only when it overflows its room by more than half a pixel, between the
    // first segment and the trail's end.
    EXPECT_FLOAT_EQ(wheel_trail_scroll(0, 40, widths, 2, 300, m), 40);
    EXPECT_FLOAT_EQ(wheel_trail_scroll(40, 60, widths, 2, 300, m), 88);
    EXPECT_FLOAT_EQ(wheel_trail_scroll(40, -100, widths, 2, 300, m), 0);
    EXPECT_FLOAT_EQ(wheel_trail_scroll(0, -100, widths, 1, 300, m), -88);
    EXPECT_FLOAT_EQ(wheel_trail_scroll(0, 40, widths, 2, 600, m), 0);
}

TEST_F(NavBar, AFolderNameWiderThanTheFieldIsCutWithTheEllipsisInsideIt) {
    const std::vector<float> widths{20, 40, 400};  // the last name alone is wider than the room
    const auto crumbs = breadcrumb_layout(widths, 0, 2, 300, m);
    const Rect path = nav_bar_layout(300, m).path;
    EXPECT_EQ(crumbs[2].segment, (Rect{path.x, path.y, path.w - kPathTypingSpot, 22}));
    // Back in the second folder: the second one whole, the long one only as far as the room goes.
    const auto back = breadcrumb_layout(widths, 0, 1, 300, m);
    EXPECT_EQ(back[1].segment.x + back[1].segment.w, 254);
    EXPECT_FALSE(back[1].has_chevron) << "its chevron would reach into the typing spot";
    EXPECT_EQ(back[2].segment.w, 0);
}

TEST_F(NavBar, HitCodes) {
    const std::vector<float> widths{20, 40, 60};
    namespace C = nav_hit;
    struct Case {
        const char* what;
        float leaf_width;
        uint32_t flags;
        float x, y;
        NavBarHit hit;
    };
    const uint32_t all = kNavBack | kNavForward | kNavUp;
    const Case cases[] = {
        {"back", 600, all, 20, 40, {C::back, 0}},
        {"back unavailable", 600, 0, 20, 40, {}},
        {"forward", 600, all, 40, 33, {C::forward, 0}},
        {"up unavailable", 600, kNavBack, 70, 40, {}},
        {"history always", 600, 0, 95, 40, {C::history_button, 0}},
        {"bookmark always", 600, 0, 120, 55, {C::bookmark, 0}},
        {"bookmark hidden", 200, 0, 120, 40, {}},
        {"between buttons", 600, all, 37, 40, {}},
        {"above the bar", 600, all, 20, 29.9f, {}},
        {"below the bar", 600, all, 20, 58.1f, {}},
        {"segment", 600, 0, 160, 40, {C::segment, 0}},
        {"chevron", 600, 0, 190, 40, {C::chevron, 0}},
        {"last segment", 600, 0, 300, 40, {C::segment, 2}},
        {"empty field", 600, 0, 400, 40, {C::path_empty, 3}},
        {"overflow: left of the field", 300, 0, 150, 40, {}},
        {"overflow: the last segment at the field's left", 300, 0, 160, 40, {C::segment, 2}},
        {"overflow: after the last segment", 300, 0, 240, 40, {C::path_empty, 3}},
        {"overflow: the typing spot", 300, 0, 280, 40, {C::path_empty, 3}},
    };
    NavTabState tab;
    tab.history_length = 3;
    tab.trail_widths = widths;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tab.flags = c.flags;
        const NavBarHit hit = nav_bar_hit_test(tab, c.x, c.y, c.leaf_width, false, std::nullopt, m);
        EXPECT_EQ(hit, c.hit) << hit.code << " " << hit.index;
    }
}

// A dropdown that would pass the window's right margin moves left, over the neighbouring panes, and
// never past the left margin; hits follow it.
TEST_F(NavBar, DropdownsStayInsideTheWindow) {
    struct Case {
        const char* what;
        float leaf_x, window_w;
        float history_x, crumb_x;  // leaf coordinates
    } cases[] = {
        {"room enough", 6, 900, 90, 150},
        {"a narrow pane at the right", 650, 900, 894 - 360 - 650, 894 - 260 - 650},
        {"a window narrower than the dropdown", 6, 300, 0, 300 - 12 - 260},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DropdownBounds b = dropdown_bounds(c.leaf_x, c.window_w);
        const Rect hist = history_menu_rect(3, 600, m, b);
        EXPECT_FLOAT_EQ(hist.x, c.history_x);
        EXPECT_FLOAT_EQ(crumb_menu_rect(150, 2, m, b).x, c.crumb_x);
        NavTabState tab;
        tab.history_length = 3;
        EXPECT_EQ(nav_bar_hit_test(tab, hist.x + 5, 62, 600, true, std::nullopt, m, b), (NavBarHit{nav_hit::history_row, 0}));
    }
}

TEST_F(NavBar, DropdownsCatchTheirArea) {
    NavTabState tab;
    tab.flags = kNavBack;
    tab.history_length = 3;
    const Rect hist = history_menu_rect(3, 600, m);
    EXPECT_EQ(hist, (Rect{90, 58, 360, 74}));
    EXPECT_EQ(history_menu_rect(2, 100, m), (Rect{48, 58, 360, 52})) << "no history button: at the path field";
    namespace C = nav_hit;
    struct Case {
        float x, y;
        NavBarHit hit;
    };
    const Case cases[] = {
        {100, 61, {}},                  // the 4-px top margin
        {100, 62, {C::history_row, 0}},
        {449, 105, {C::history_row, 1}},
        {100, 127.9f, {C::history_row, 2}},
        {100, 130, {}},                 // below the last row, still inside: caught, nothing hit
        {100, 132.5f, {}},              // outside: falls through to the bar (nothing there)
        {95, 40, {C::history_button, 0}},
        {20, 40, {C::back, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nav_bar_hit_test(tab, c.x, c.y, 600, true, std::nullopt, m), c.hit) << c.x << "," << c.y;
    }
    // Closed history: the same point inside the bar's region is the bar's.
    EXPECT_EQ(nav_bar_hit_test(tab, 100, 62, 600, false, std::nullopt, m), NavBarHit{});

    // The breadcrumb overflow dropdown never shows more than 18 rows.
    const CrumbMenuGeometry menu{150, 30};
    EXPECT_EQ(crumb_menu_rect(150, 30, m), (Rect{150, 58, 260, 18 * 24 + 8}));
    EXPECT_EQ(crumb_menu_rect(150, 2, m).h, 56);
    EXPECT_EQ(nav_bar_hit_test(tab, 160, 58 + 4 + 17 * 24 + 1, 600, false, menu, m), (NavBarHit{C::crumb_row, 17}));
    EXPECT_EQ(nav_bar_hit_test(tab, 160, 58 + 4 + 18 * 24 + 1, 600, false, menu, m), NavBarHit{});
    EXPECT_EQ(nav_bar_hit_test(tab, 160, 70, 600, false, CrumbMenuGeometry{150, 2}, m), (NavBarHit{C::crumb_row, 0}));

    struct Row {
        float y;
        int64_t row;
        bool ok;
    };
    const Row rows[] = {{0, -1, false}, {3.9f, -1, false}, {4, 0, true}, {26, 1, true}, {70, 3, false}};
    for (const Row& r : rows) EXPECT_EQ(dropdown_row_at(r.y, 0, 22, 3), std::make_pair(r.row, r.ok)) << r.y;
}

TEST_F(NavBar, DrawingColours) {
    const settings::ThemeColors theme = test::numbered_theme();
    const render::TextLabel arrow = test::fake_label("<"), tri = test::fake_label("v"), chev = test::fake_label(">");
    const render::TextLabel root = test::fake_label(""), home = test::fake_label("home"), gone = test::fake_label("gone");
    const std::vector<const render::TextLabel*> labels{&root, &home, &gone};
    const std::vector<float> widths{0, 32, 32};
    NavBarDraw d;
    d.tab.flags = kNavUp;  // back and forward unavailable
    d.tab.history_length = 1;
    d.tab.trail_widths = widths;
    d.trail_labels = labels;
    d.tab.current_segment = 1;
    d.first_missing_segment = 2;
    d.history_open = true;
    d.hover = NavBarHit{nav_hit::back, 0};  // hovered but unavailable: no fill
    d.leaf_width = 600;
    d.left_arrow = d.right_arrow = d.up_arrow = &arrow;
    d.down_tri = &tri;
    d.chevron = &chev;
    ui::FrameBuilder b = ui::FrameBuilder::make(800, 600);
    draw_nav_bar(b, d, m, theme);
    std::vector<int> fills;
    for (const auto& r : b.layer(0).rects) {
        if (test::entry_of(r.color) == 38) fills.push_back(int(r.x));
    }
    EXPECT_EQ(fills, (std::vector<int>{90})) << "only the open history button is filled";
    std::vector<int> glyphs;
    for (const auto& g : b.layer(0).glyphs) glyphs.push_back(test::entry_of(g.color));
    // back, forward disabled; up, history enabled; chevron, "home" current, chevron, "gone" missing.
    EXPECT_EQ(glyphs, (std::vector<int>{40, 40, 39, 39, 40, 41, 41, 41, 41, 40, 40, 40, 40, 40}));
    int strikes = 0;
    for (const auto& r : b.layer(0).rects) strikes += test::entry_of(r.color) == 40 && r.h == 1.5f;
    EXPECT_EQ(strikes, 1);
    int bookmark = 0;
    for (const auto& r : b.layer(0).rects) bookmark += test::entry_of(r.color) == 39;
    EXPECT_EQ(bookmark, 8) << "the outline ribbon of an unbookmarked folder";
}

TEST_F(NavBar, Dropdowns) {
    const settings::ThemeColors theme = test::numbered_theme();
    const render::TextLabel dots = test::fake_label(".");
    test::FakeShaper fake;
    const ui::TextShaper text = fake.table();
    PaneLeaf leaf = PaneLeaf::make(1, Tab::make(text, "/a", {}), 600);
    Tab& tab = leaf.active_tab();
    tab.history = {"/a", "/b", "/c"};
    tab.history_index = 1;
    leaf.history_open = true;
    leaf.history_labels = std::vector<render::TextLabel>{test::fake_label("a"), test::fake_label("b"),
                                                         test::fake_label("c")};
    leaf.nav_hover = NavBarHit{nav_hit::history_row, 2};
    ui::FrameBuilder b = ui::FrameBuilder::make(1000, 800);
    draw_nav_dropdowns(b.layer(1), leaf, 100, 10, 600, m, dots, 14, theme);
    auto rect_of = [&](int entry) -> std::optional<render::RectItem> {
        for (const auto& r : b.layer(1).rects) {
            if (test::entry_of(r.color) == entry) return r;
        }
        return std::nullopt;
    };
    // The panel at the history button (x 90) under the bar (58), the current row and the hovered one.
    ASSERT_TRUE(rect_of(42));
    EXPECT_EQ(rect_of(42)->x, 190);
    EXPECT_EQ(rect_of(42)->y, 68);
    EXPECT_EQ(rect_of(42)->h, 3 * 22 + 8);
    EXPECT_EQ(rect_of(44)->y, 68 + 4 + 22);
    EXPECT_EQ(rect_of(45)->y, 68 + 4 + 44);
    EXPECT_EQ(b.layer(1).glyphs.size(), 3u);
    EXPECT_EQ(b.layer(1).glyphs[0].x, 200);

    // The hovered row equal to the current one is not marked twice; an overflow menu of 30 rows
    // shows 18.
    leaf.history_open = false;
    leaf.nav_hover = NavBarHit{};
    CrumbMenu menu;
    menu.x = 150;
    menu.hovered = 20;  // beyond the shown rows
    for (int i = 0; i < 30; ++i) menu.items.emplace_back("/x", test::fake_label("x"));
    leaf.crumb_menu = std::move(menu);
    ui::FrameBuilder c = ui::FrameBuilder::make(1000, 800);
    draw_nav_dropdowns(c.layer(1), leaf, 0, 0, 600, m, dots, 14, theme);
    EXPECT_EQ(c.layer(1).glyphs.size(), 18u);
    int hovered = 0;
    for (const auto& r : c.layer(1).rects) hovered += test::entry_of(r.color) == 45;
    EXPECT_EQ(hovered, 0);
}

}  // namespace
}  // namespace folvin::panes
