// The bottom bar's layer-1 drawing: the view button sliding from the previous view to the current one,
// and the view popup growing out of its bottom-right corner as it fades in.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "panes/bottom_bar.h"
#include "settings/settings_values.h"
#include "ui/draw_primitives.h"
#include "ui/fake_labels.h"
#include "ui/layout_metrics.h"
#include "ui/vector_glyphs.h"

namespace folvin::panes {
namespace {

struct BarDrawing : ::testing::Test {
    test::FakeShaper fake;
    ui::TextShaper text = fake.table();
    ui::UiLabels labels = ui::UiLabels::build(text);
    const settings::ThemeColors theme = test::numbered_theme();
    PaneLeaf leaf = PaneLeaf::make(3, Tab::make(text, "/data", {}), 800);
    static constexpr float kLeafX = 20, kLeafY = 10, kLeafW = 800, kLeafH = 500;

    ui::FrameBuilder draw() {
        ui::FrameBuilder b = ui::FrameBuilder::make(1000, 600);
        BottomBarDraw d;
        d.leaf_x = kLeafX;
        d.leaf_y = kLeafY;
        d.leaf_w = kLeafW;
        d.leaf_h = kLeafH;
        d.labels = &labels;
        d.font_px = 14;
        draw_bottom_bar(b, leaf, d, theme);
        return b;
    }
    BottomBarLayout layout() const { return bottom_bar_layout(leaf, kLeafW, kLeafH, labels); }
};

// The popup's items: the layer-1 rects in the panel's colour (entry 42) or frame colour (entry 20).
const render::RectItem* rect_of_entry(const ui::FrameLayer& l, int entry) {
    for (const auto& r : l.rects)
        if (test::entry_of(r.color) == entry) return &r;
    return nullptr;
}

TEST_F(BarDrawing, PopupGrowsOutOfItsBottomRightCornerWithTheFade) {
    leaf.view_menu_open = true;
    leaf.view_menu_fade = 1;
    const ui::FrameBuilder full = draw();
    leaf.view_menu_fade = 0.5f;
    const ui::FrameBuilder half = draw();

    const ui::Rect p = layout().view_popup_rect();
    const float ex = kLeafX + p.x + p.w, ey = kLeafY + p.y + kViewPopupHeight;
    const render::RectItem* frame = rect_of_entry(half.layers[1], 20);
    ASSERT_TRUE(frame);
    EXPECT_FLOAT_EQ(frame->x, ex - 0.5f * p.w);
    EXPECT_FLOAT_EQ(frame->y, ey - 110);
    EXPECT_FLOAT_EQ(frame->w, 0.5f * p.w);
    EXPECT_FLOAT_EQ(frame->h, 110);
    EXPECT_FLOAT_EQ(frame->radius, 4);
    EXPECT_NEAR(frame->color[3], 0.5f, 0.01f) << "faded with the same value";

    // Every popup item is the full-size one pulled halfway toward the corner; glyph sizes halve.
    const auto& a = full.layers[1];
    const auto& b = half.layers[1];
    ASSERT_EQ(a.rects.size(), b.rects.size());
    ASSERT_EQ(a.glyphs.size(), b.glyphs.size());
    std::size_t moved_rects = 0, moved_glyphs = 0;
    for (std::size_t i = 0; i < a.rects.size(); ++i) {
        if (a.rects[i].x == b.rects[i].x && a.rects[i].y == b.rects[i].y) continue;  // the button's items
        ++moved_rects;
        EXPECT_FLOAT_EQ(b.rects[i].x, ex + 0.5f * (a.rects[i].x - ex));
        EXPECT_FLOAT_EQ(b.rects[i].y, ey + 0.5f * (a.rects[i].y - ey));
        EXPECT_FLOAT_EQ(b.rects[i].w, 0.5f * a.rects[i].w);
    }
    for (std::size_t i = 0; i < a.glyphs.size(); ++i) {
        if (a.glyphs[i].x == b.glyphs[i].x && a.glyphs[i].y == b.glyphs[i].y) continue;
        ++moved_glyphs;
        EXPECT_FLOAT_EQ(b.glyphs[i].x, ex + 0.5f * (a.glyphs[i].x - ex));
        EXPECT_EQ(b.glyphs[i].size, 7);
    }
    EXPECT_GE(moved_rects, 2u + 7u) << "frame, panel, the current row and the seven glyphs";
    EXPECT_GE(moved_glyphs, 7u) << "the seven labels";
}

TEST_F(BarDrawing, GlyphSizesStayAtLeastOnePixelAndTheFadedOutPopupIsGone) {
    leaf.view_menu_open = false;
    leaf.view_menu_fade = 0.02f;  // closing, nearly gone: still drawn, tiny
    ui::FrameBuilder b = draw();
    const render::RectItem* frame = rect_of_entry(b.layers[1], 20);
    ASSERT_TRUE(frame);
    EXPECT_NEAR(frame->w, layout().view_popup_rect().w * 0.02f, 1e-3);
    bool tiny = false;
    for (const auto& g : b.layers[1].glyphs) tiny |= g.size == 1;
    EXPECT_TRUE(tiny) << "round(0.02 × 14) = 0 is raised to 1";

    leaf.view_menu_fade = 0.005f;  // closed and faded below 0.01: nothing of the popup
    ui::FrameBuilder gone = draw();
    EXPECT_EQ(rect_of_entry(gone.layers[1], 20), nullptr);
}

TEST_F(BarDrawing, ThePopupIsAsWideAsItsLongestViewNameInTheCurrentLanguage) {
    // Every fake character is 8 px wide.
    const auto saved = settings::LANGUAGE.load();
    struct Case {
        std::uint8_t language;
        float width;  // 34 before the name, the widest name, 12 after it; at least 132
    };
    for (const Case c : {Case{1, 34 + 17 * 8 + 12} /* "Extra Large Icons" */, Case{0, 132} /* "超大图标" */}) {
        settings::LANGUAGE = c.language;
        ui::rebuild_view_labels(labels, text);
        leaf.view_menu_open = true;
        leaf.view_menu_fade = 1;
        const BottomBarLayout L = layout();
        const ui::Rect p = L.view_popup_rect();
        EXPECT_FLOAT_EQ(p.w, c.width);
        EXPECT_FLOAT_EQ(p.x + p.w, L.view_x + L.view_w) << "right-aligned with the view button";
        EXPECT_EQ(L.view_popup_row_at(p.x + p.w - 5, p.y + 5 + 30 * 3 + 10), std::optional<std::size_t>(3));
        // Every row's name whole: no ellipsis drawn, and as many name glyphs as the names have characters.
        const ui::FrameBuilder b = draw();
        std::size_t names = 0, chars = 0;
        for (const render::TextLabel& n : labels.view_names) chars += n.glyphs.size();  // one row each
        for (const auto& g : b.layers[1].glyphs)
            if (g.x >= kLeafX + p.x + 34 && g.y < kLeafY + p.y + p.h) ++names;
        EXPECT_EQ(names, chars) << "language " << int(c.language);
        const render::RectItem* frame = rect_of_entry(b.layers[1], 20);
        ASSERT_TRUE(frame);
        EXPECT_FLOAT_EQ(frame->w, c.width);
    }
    settings::LANGUAGE = saved;
}

TEST(BottomBarLayout, InANarrowPaneElementsGiveWayRatherThanCoverEachOther) {
    for (const float detail : {0.0f, 1.0f}) {
        for (float w = 60; w <= 1600; w += 1) {
            const BottomBarLayout l = BottomBarLayout::make(w, 400, 1, 20, 20, detail);
            struct Part {
                const char* name;
                float x, w;
                BottomBarHit hit;
            };
            std::vector<Part> shown;
            if (l.filter.w > 0) shown.push_back({"filter", l.filter.x, l.filter.w, BottomBarHit::filter});
            if (l.tree.w > 0) shown.push_back({"tree", l.tree.x, l.tree.w, BottomBarHit::tree});
            if (l.detail_w > 0) shown.push_back({"detail", l.detail_x, l.detail_w, BottomBarHit::detail});
            if (l.folders_w > 0) shown.push_back({"folders", l.folders_x, l.folders_w, BottomBarHit::folders});
            if (l.files_w > 0) shown.push_back({"files", l.files_x, l.files_w, BottomBarHit::files});
            if (l.grouping_w > 0) shown.push_back({"grouping", l.grouping_x, l.grouping_w, BottomBarHit::grouping});
            shown.push_back({"view", l.view_x, l.view_w, BottomBarHit::view});
            for (std::size_t i = 0; i < shown.size(); ++i) {
                const Part& a = shown[i];
                EXPECT_GE(a.x, 0) << a.name << " at width " << w;
                EXPECT_LE(a.x + a.w, w) << a.name << " at width " << w;
                EXPECT_EQ(l.hit_test(a.x + a.w / 2, l.row_y + 11), a.hit) << a.name << " at width " << w;
                if (i + 1 < shown.size()) {
                    EXPECT_LE(a.x + a.w + 4, shown[i + 1].x) << a.name << " covers " << shown[i + 1].name << " at " << w;
                }
            }
            // The tree toggle and the filter box go only once the row's buttons are gone.
            if (l.tree.w <= 0) {
                EXPECT_LE(shown.size(), 2u) << w;
            }
            if (w >= 240) {
                EXPECT_EQ(shown.size(), detail > 0.5f ? 7u : 6u) << "everything fits at " << w;
            }
        }
    }
}

TEST_F(BarDrawing, DetailButtonGlyphPassesThroughTheMixedColourAsThePanelFades) {
    Tab& tab = leaf.active_tab();
    tab.detail_button_reveal = 1;
    const BottomBarLayout bl = layout();
    const float gx = kLeafX + bl.detail_x + 5;  // the glyph's frame starts 5 px into the button
    const auto glyph_rects = [&](const ui::FrameBuilder& b) {
        std::vector<render::RectItem> out;
        for (const auto& r : b.layers[1].rects)
            if (r.x >= gx - 0.01f && r.x < gx + 12.0f && r.w <= 12.0f) out.push_back(r);
        return out;
    };
    // Hidden: the outline only, in entry 39; shown: outline and bars in entry 29.
    tab.detail_hidden = true;
    tab.detail_panel_shown = 0;
    auto hidden = glyph_rects(draw());
    ASSERT_EQ(hidden.size(), 4u);
    EXPECT_EQ(test::entry_of(hidden[0].color), 39);
    tab.detail_hidden = false;
    tab.detail_panel_shown = 1;
    auto shown = glyph_rects(draw());
    ASSERT_EQ(shown.size(), 7u);
    EXPECT_EQ(test::entry_of(shown[0].color), 29);
    // Halfway: the colour halfway between the two, the bars at half opacity.
    tab.detail_panel_shown = 0.5f;
    auto half = glyph_rects(draw());
    ASSERT_EQ(half.size(), 7u);
    EXPECT_EQ(test::entry_of(half[0].color), 34);
    EXPECT_NEAR(half[4].color[3], 0.5f, 0.01f);
    EXPECT_NEAR(half[0].color[3], 0.55f, 0.01f) << "the outline keeps its own opacity";
}

TEST_F(BarDrawing, ViewButtonSlidesFromThePreviousChoiceToTheCurrentOne) {
    const BottomBarLayout L = layout();
    const float vx = kLeafX + L.view_x, cy = kLeafY + L.row_y + 11;
    // Details now, Large Icons before (ordinal 5 above details' 2): the direction is −1, so the old
    // choice leaves downward and the new one comes down from above.
    leaf.previous_view_mode = ViewMode::icon_grid;
    leaf.previous_size_class = 2;
    leaf.view_transition = 0.25f;
    const ui::FrameBuilder b = draw();
    // Labels: the old one ("Large Icons") at 0.75 alpha, the new one ("Details") at 0.25, each on
    // its own moved baseline: cy − p·d·22 + 5 and cy + (1 − p)·d·22 + 5.
    const float d = -1;
    const float old_base = cy - 0.25f * d * 22 + 5, new_base = cy + 0.75f * d * 22 + 5;
    int old_glyphs = 0, new_glyphs = 0;
    for (const auto& g : b.layers[1].glyphs) {
        if (std::fabs(g.y - old_base) < 0.01f && std::fabs(g.color[3] - 0.75f) < 0.01f) ++old_glyphs;
        if (std::fabs(g.y - new_base) < 0.01f && std::fabs(g.color[3] - 0.25f) < 0.01f) ++new_glyphs;
    }
    EXPECT_GT(old_glyphs, 0);
    EXPECT_GT(new_glyphs, 0);
    // Both glyphs are under one clip: the button itself.
    bool button_clip = false;
    for (const auto& s : b.layers[1].segments)
        button_clip |= s.clip == ui::scissor_from_rect(vx, kLeafY + L.row_y, L.view_w, 22, 1000, 600) &&
                       s.glyphs.size() >= static_cast<std::uint32_t>(old_glyphs + new_glyphs);
    EXPECT_TRUE(button_clip);

    // Back the other way (Details before, Large Icons now): the direction turns.
    leaf.active_tab().view_mode = ViewMode::icon_grid;
    leaf.active_tab().zoom_level = static_cast<std::uint32_t>(settings::first_zoom_of_size_class(2));
    leaf.previous_view_mode = ViewMode::details;
    const ui::FrameBuilder back = draw();
    const float up_old = cy - 0.25f * 22 + 5, up_new = cy + 0.75f * 22 + 5;
    int o = 0, n = 0;
    for (const auto& g : back.layers[1].glyphs) {
        o += std::fabs(g.y - up_old) < 0.01f && std::fabs(g.color[3] - 0.75f) < 0.01f;
        n += std::fabs(g.y - up_new) < 0.01f && std::fabs(g.color[3] - 0.25f) < 0.01f;
    }
    EXPECT_GT(o, 0);
    EXPECT_GT(n, 0);

    // Settled: one choice, on the button's middle line, fully opaque.
    leaf.view_transition = 1;
    const ui::FrameBuilder settled = draw();
    for (const auto& g : settled.layers[1].glyphs) EXPECT_FLOAT_EQ(g.color[3], 1.0f);
}

}  // namespace
}  // namespace folvin::panes
