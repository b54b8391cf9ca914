// The palette's display list without a GPU: nothing at a closed open factor, the path-mode rows
// with their icons, the header's folder icon, and the theme editor's clip and cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "palette/actions.h"
#include "palette/appearance.h"
#include "palette/choices.h"
#include "palette/draw.h"
#include "palette/geometry.h"
#include "palette/theme_editor.h"
#include "palette_support.h"
#include "support/temp_dir.h"

namespace folvin::palette {
namespace {

using test_support::PaletteTest;

// Fixture that supplies drawing arguments with fake labels and icon slots, so the display list can
// be checked without fonts or a GPU.
class PaletteDrawTest : public PaletteTest {
protected:
    // The arguments hold pointers to these labels, so they are kept as members that outlive each
    // draw call.
    render::TextLabel close = test::fake_label("x"), ellipsis = test::fake_label("...");
    // Takes the window size at the moment of the call, so a test that changes W or H must do so
    // first.
    PaletteDrawArgs args() const {
        PaletteDrawArgs a;
        a.width = W;
        a.height = H;
        a.close_glyph = &close;
        a.ellipsis = &ellipsis;
        // Two fixed slots tell icons apart: 3 for the plain folder, 4 for everything else.
        a.icon_slot = [](const files::IconKey& k) -> std::optional<std::uint32_t> {
            return k == files::IconKey::plain_folder() ? 3u : 4u;
        };
        return a;
    }
};

TEST_F(PaletteDrawTest, NothingAtAnOpenFactorOfAThousandthOrLess) {
    p.open(shaper);
    p.open_factor = 0.001f;
    ui::FrameBuilder b = ui::FrameBuilder::make(1000, 700);
    draw_palette_frame(b, p, args());
    EXPECT_TRUE(b.layer(2).rects.empty());
    EXPECT_TRUE(b.layer(2).glyphs.empty());
    p.open_factor = 0.002f;
    // The builder can be used again because the first call left the layer empty. Just above the
    // limit, at 0.002, the first rectangle already covers the whole window.
    draw_palette_frame(b, p, args());
    ASSERT_FALSE(b.layer(2).rects.empty());
    const render::RectItem& backdrop = b.layer(2).rects[0];
    EXPECT_EQ(backdrop.w, 1000);
    EXPECT_EQ(backdrop.h, 700);
}

TEST_F(PaletteDrawTest, TheTermsPageHintEndsBeforeTheQuitButtonInANarrowWindow) {
    open_first_run(p, shaper);
    p.open_factor = 1;
    PaletteDrawArgs a = args();
    // The size is set here as well as in the builder, so that the layout and the rectangles
    // computed below agree.
    a.width = 900;
    a.height = 640;
    ui::FrameBuilder b = ui::FrameBuilder::make(900, 640);
    draw_palette_frame(b, p, a);
    const Rect panel = palette_panel_rect(p, a.width, a.height);
    const auto quit = document_quit_button_rect(p, panel);
    ASSERT_TRUE(quit);
    const float baseline = panel.y + panel.h - 54 + 33.48f;
    std::size_t hint_glyphs = 0;
    for (const render::GlyphItem& g : b.layer(2).glyphs) {
        // Glyphs on other lines are skipped, as is the button's own text from 18 px inside it. A
        // hint running 5 px into the button is still counted and fails.
        if (std::abs(g.y - baseline) > 1.0f || g.x >= quit->x + 18) continue;
        ++hint_glyphs;
        // The hint's glyphs stay left of the gap before the button; the button's text starts inside it.
        EXPECT_LT(g.x, quit->x - 10) << "a hint glyph reaches the Quit button";
    }
    // If the baseline were wrong, the loop would compare nothing and pass, so a minimum number of
    // glyphs is required.
    EXPECT_GT(hint_glyphs, 5u);
}

TEST_F(PaletteDrawTest, PathRowsWithIconsAndTheFolderInTheHeader) {
    std::vector<files::FileEntry> entries(5);
    for (int i = 0; i < 5; ++i) {
        entries[i].name = "entry" + std::to_string(i);
        entries[i].path = "/nowhere/entry" + std::to_string(i);
        // Entries 0 and 1 are folders, the other three are files. The list is made up in memory,
        // so the path need not exist.
        entries[i].is_dir = i < 2;
    }
    p.open_path_mode(shaper, "/nowhere", entries);
    p.open_factor = 1;
    ui::FrameBuilder b = ui::FrameBuilder::make(1000, 700);
    draw_palette_frame(b, p, args());
    const auto& icons = b.layer(2).icons;
    ASSERT_EQ(icons.size(), 6u) << "the header's folder and one icon per row";
    const Rect panel = palette_panel_rect(p, W, H);
    EXPECT_EQ(icons[0].slot, 3u);
    EXPECT_FLOAT_EQ(icons[0].x, panel.x + 21 - 8);
    EXPECT_EQ(icons[1].slot, 3u);
    // Icon 0 belongs to the header, so icon 3 is entry 2, the first file.
    EXPECT_EQ(icons[3].slot, 4u);
    EXPECT_FLOAT_EQ(icons[2].y - icons[1].y, 28.0f) << "28-px rows";
}

TEST_F(PaletteDrawTest, ThemeEditorBodyIsClippedToItsViewport) {
    W = 1400;
    H = 900;
    settings::THEME_INDEX = 7;
    p.open(shaper);
    open_theme_editor(p, shaper);
    p.open_factor = 1;
    ui::FrameBuilder b = ui::FrameBuilder::make(1400, 900);
    const std::size_t before = b.layer(2).rects.size();
    draw_theme_editor(b, p, W, H, 14, p.chevron_label);
    // 18 × 18 gives 324 cells, and the 30 hue segments make 354. It is a lower bound because the
    // editor may draw other rectangles too.
    EXPECT_GE(b.layer(2).rects.size() - before, 324u + 30u) << "18 × 18 cells and 30 hue segments";
    const ThemeEditorLayout l = theme_editor_layout(p, palette_panel_rect(p, W, H));
    ASSERT_FALSE(b.layer(2).segments.empty());
    const render::ClipRect clip = b.layer(2).segments[0].clip;
    // The clip is in whole pixels, so the viewport's fraction is dropped: 120.6 becomes 120.
    EXPECT_EQ(clip.x, std::uint32_t(l.viewport.x));
    EXPECT_EQ(clip.y, std::uint32_t(l.viewport.y));
    p.open_factor = 0;
    // A new builder is needed, as the first still holds the rectangles of the open editor.
    ui::FrameBuilder closed = ui::FrameBuilder::make(1400, 900);
    draw_theme_editor(closed, p, W, H, 14, p.chevron_label);
    EXPECT_TRUE(closed.layer(2).rects.empty());
}

// In a small window a token's name is cut before its colour text rather than drawn over it: along
// each row of the list no two glyphs (8 px apart each in the fake font) lie on top of each other.
TEST_F(PaletteDrawTest, ThemeEditorNamesStopBeforeTheirColourTexts) {
    W = 480;
    H = 320;
    p.open(shaper);
    open_theme_editor(p, shaper);
    p.open_factor = 1;
    ui::FrameBuilder b = ui::FrameBuilder::make(480, 320);
    draw_theme_editor(b, p, W, H, 14, p.chevron_label, &ellipsis);
    const ThemeEditorLayout l = theme_editor_layout(p, palette_panel_rect(p, W, H));
    // Glyphs are grouped by their baseline, and those right of the list are left out, so each
    // entry is one row of text.
    std::map<float, std::vector<float>> rows;
    for (const render::GlyphItem& g : b.layer(2).glyphs)
        if (g.x < l.origin_x + l.list_w) rows[g.y].push_back(g.x);
    ASSERT_GE(rows.size(), 5u);
    for (auto& [y, xs] : rows) {
        // Drawing order need not run from left to right, and only sorted neighbours show an
        // overlap.
        std::sort(xs.begin(), xs.end());
        // Half a pixel below the 8 px advance leaves room for rounding. A row with a single glyph
        // has nothing to compare.
        for (std::size_t i = 1; i < xs.size(); ++i) EXPECT_GE(xs[i] - xs[i - 1], 7.5f) << "row at " << y;
    }
}

TEST_F(PaletteDrawTest, IconSizeBubbleOverTheKnobWhileHoveredOrDragged) {
    settings::NEW_TAB_VIEW = 2;
    settings::NEW_TAB_ICON_LEVEL = 8;
    H = 1000;
    // The palette is made again after the settings change, so it cannot hold anything built from
    // the earlier values.
    p = Palette::make(shaper);
    p.open(shaper);
    p.open_factor = 1;
    ui::FrameBuilder plain = ui::FrameBuilder::make(1000, 1000);
    draw_palette_overlays(plain, p, args());
    EXPECT_TRUE(plain.layer(2).rects.empty()) << "no bubble without hover or drag";
    p.hover = PaletteHit::of(15);
    ui::FrameBuilder b = ui::FrameBuilder::make(1000, 1000);
    draw_palette_overlays(b, p, args());
    ASSERT_GE(b.layer(2).rects.size(), 4u);
    const IconSizeSlider sl = icon_size_slider_rect(p, W, H);
    const render::RectItem& frame = b.layer(2).rects[0];
    const float s = 100;  // level 8
    EXPECT_FLOAT_EQ(frame.h, s + 66);
    // The bubble ends 10 px above the slider's row: at level 8 it is 166 px high, so it starts 176
    // px above the row.
    EXPECT_FLOAT_EQ(frame.y, sl.row_top - 10 - (s + 66));
    // The bubble is centred on the knob, 8/14 of the way along the track: 80 px on a track of 140.
    EXPECT_NEAR(frame.x + frame.w / 2, sl.track_x + sl.track_w * 8 / 14, 0.5f);
}

TEST_F(PaletteDrawTest, ChoicePopupRowsAndCurrentDot) {
    p.open(shaper);
    p.open_factor = 1;
    // Value 1 makes the second row the current one, which the highlight's position below depends
    // on.
    settings::VIEW_SCOPE = 1;
    open_choice(p, 3);
    ui::FrameBuilder b = ui::FrameBuilder::make(1000, 700);
    draw_palette_overlays(b, p, args());
    const Rect popup = choice_popup_rect(p, 3, palette_panel_rect(p, W, H), H);
    const auto& rects = b.layer(2).rects;
    ASSERT_EQ(rects.size(), 4u) << "frame, body, the highlighted row, the current dot";
    // 4 px of padding, one 32 px row and an inset of 2 px put the highlight 38 px below the
    // popup's top, in the second row.
    EXPECT_FLOAT_EQ(rects[2].y, popup.y + 4 + 32 + 2);
    EXPECT_FLOAT_EQ(rects[3].x, popup.x + 14);
    EXPECT_EQ(b.layer(2).glyphs.empty(), false);
}

}  // namespace
}  // namespace folvin::palette
