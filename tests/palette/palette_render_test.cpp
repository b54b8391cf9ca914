// The palette drawn offscreen (lavapipe) over a pane: the main list with a switch, a choice value
// and the UI Scale slider; the theme editor; the Keyboard Shortcuts page. Checked at chosen pixels
// and against kept reference images.
//
// FOLVIN_WRITE_PNG=<dir> writes the rendered images for a human; FOLVIN_UPDATE_REFERENCE=1 rewrites
// the kept references under tests/data/palette/.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "palette/choices.h"
#include "palette/draw.h"
#include "palette/geometry.h"
#include "palette/keybind.h"
#include "palette/theme_editor.h"
#include "palette_support.h"
#include "render/adapter.h"
#include "render/frame_submit.h"
#include "support/offscreen_frame.h"
#include "support/pixel_check.h"
#include "support/gpu_fixture.h"
#include "support/png_io.h"
#include "ui/draw_primitives.h"

namespace folvin::palette {
namespace {

namespace fs = std::filesystem;
constexpr std::uint32_t kW = 960;
constexpr std::uint32_t kH = 640;

using test::opaque;
using test::over;
using test::pixel_is;
using test::Rgb;

int ink(const test::RgbaImage& img, Rect box, Rgb bg) { return test::ink(img, box.x, box.y, box.w, box.h, bg); }

class PaletteRender : public ::testing::Test {
protected:
    test_support::SavedSettings saved;
    render::FontSystem fonts;
    ui::TextShaper shaper{fonts};
    Palette p;
    render::TextLabel close_glyph, ellipsis;

    std::optional<std::string> adapter = render::current_adapter_name();
    void TearDown() override { render::set_current_adapter_name(adapter); }

    void SetUp() override {
        test_support::use_default_settings();
        settings::ZEBRA_STRIPES = true;
        // The device comes first (it names the adapter in use); then a fixed name for the Graphics row,
        // so that the images do not depend on this machine's driver.
        test::gpu_fixture();
        render::set_current_adapter_name(std::string("Test GPU"));
        p = Palette::make(shaper);
        p.open(shaper);
        p.open_factor = 1;
        close_glyph = shaper("\u00d7");
        ellipsis = shaper("\u2026");
    }

    // Draws a pane under the palette and the palette with its overlays; renders offscreen.
    std::optional<test::RgbaImage> render_palette(const std::string& name) {
        const settings::ThemeColors& theme = settings::current_theme_colors();
        ui::FrameBuilder b = ui::FrameBuilder::make(kW, kH);
        ui::push_rect(b.layer(0), 6, 6, kW - 12, kH - 12, theme[20], 6);
        ui::push_rect(b.layer(0), 7, 7, kW - 14, kH - 14, theme[19], 5);
        for (int i = 0; i < 12; ++i) ui::push_rect(b.layer(0), 7, 60 + 44.0f * i, kW - 14, 22, theme[i % 2 ? 4 : 19], 0);
        PaletteDrawArgs args;
        args.width = kW;
        args.height = kH;
        args.close_glyph = &close_glyph;
        args.ellipsis = &ellipsis;
        args.font_px = 14;
        draw_palette_frame(b, p, args);
        render::Frame frame = std::move(b).finish();

        return test::draw_frame_to_image(fonts, frame, kW, kH, theme[18], "palette_" + name);
    }

    void compare_reference(const test::RgbaImage& img, const std::string& name) {
        test::expect_matches_reference(img, fs::path(FOLVIN_TEST_DATA) / "palette" / (name + ".png"));
    }
};

TEST_F(PaletteRender, MainListOverAPane) {
    p.switch_knobs = {0, 1, 1};  // Show Hidden off, Zebra Striping and the update check on
    p.selection = 0;
    const auto img = render_palette("main");
    if (!img) GTEST_SKIP() << "no GPU device";
    const settings::ThemeColors& theme = settings::current_theme_colors();
    const Rect panel = palette_panel_rect(p, kW, kH);
    const Rgb body = opaque(theme[42]);
    // The backdrop dims the pane; the panel is opaque with its 1-px border.
    EXPECT_TRUE(pixel_is(*img, 3, 3, over(settings::rgba(0, 0, 0, 0x8C), opaque(theme[18]))));
    EXPECT_TRUE(pixel_is(*img, panel.x + 3, panel.y + 200, body));
    EXPECT_TRUE(pixel_is(*img, panel.x + panel.w / 2, panel.y, opaque(theme[20]), 24));
    // The selected first row, the separator under the header, the query placeholder.
    EXPECT_TRUE(pixel_is(*img, panel.x + 12, panel.y + 60 + 20, over(theme[2], body)));
    EXPECT_TRUE(pixel_is(*img, panel.x + 200, panel.y + 52, opaque(theme[20]), 24));
    EXPECT_GT(ink(*img, Rect{panel.x + 46, panel.y + 16, 60, 20}, body), 10) << "placeholder";
    // Zebra Striping's switch is on: accent track left of the knob; Show Hidden's is off.
    const auto zebra = palette_switch_rect(p, kW, kH, SettingKey::zebra);
    const auto hidden = palette_switch_rect(p, kW, kH, SettingKey::show_hidden);
    ASSERT_TRUE(zebra && hidden);
    EXPECT_TRUE(pixel_is(*img, zebra->x + 7, zebra->y + 9, opaque(theme[29]), 12));
    EXPECT_TRUE(pixel_is(*img, zebra->x + zebra->w - 9, zebra->y + 9, opaque(theme[41]), 12)) << "knob at the right";
    EXPECT_TRUE(pixel_is(*img, hidden->x + hidden->w - 7, hidden->y + 9, over(theme[8], body), 12));
    EXPECT_TRUE(pixel_is(*img, hidden->x + 9, hidden->y + 9, opaque(theme[41]), 12)) << "knob at the left";
    // The UI Scale slider: knob at 100 %, the value text at the right end.
    const auto s = ui_scale_slider_rect(p, kW, kH);
    ASSERT_TRUE(s);
    EXPECT_TRUE(pixel_is(*img, s->track_x + 0.2f * s->track_w, s->cy, opaque(theme[41]), 12));
    EXPECT_TRUE(pixel_is(*img, s->track_x + 0.15f * s->track_w, s->cy, over(ui::scale_alpha(theme[29], 0.8f), over(theme[8], body)), 12));
    EXPECT_GT(ink(*img, Rect{s->right - 40, s->cy - 10, 40, 16}, body), 10) << "100%";
    // The Theme row shows its value and chevron.
    const float theme_row = panel.y + 60 + 40 * 5;
    EXPECT_GT(ink(*img, Rect{panel.x + panel.w - 120, theme_row + 10, 98, 22}, body), 20) << "Slate ▾";
    EXPECT_GT(ink(*img, Rect{panel.x + 22, theme_row + 10, 60, 22}, body), 20) << "Theme";
    compare_reference(*img, "main");
}

TEST_F(PaletteRender, ThemeEditor) {
    settings::THEME_INDEX = 7;
    settings::THEME_SETTINGS.write(settings::preset_theme_settings(settings::ThemePreset::slate));
    settings::rebuild_custom_theme_colors();
    open_theme_editor(p, shaper);
    select_token(p, 5, shaper);
    const auto img = render_palette("theme_editor");
    if (!img) GTEST_SKIP() << "no GPU device";
    const settings::ThemeColors& theme = settings::current_theme_colors();
    const ThemeEditorLayout l = theme_editor_layout(p, palette_panel_rect(p, kW, kH));
    const ThemeEditor& te = *p.theme_editor;
    // The square's top-left cell and bottom-right cell, the top of the hue bar, the Apply button.
    EXPECT_TRUE(pixel_is(*img, l.square.x + 2, l.square.y + 2,
                         opaque(settings::hsv_to_rgba(te.hue, 0.5f / 18, 1 - 0.5f / 18)), 10));
    EXPECT_TRUE(pixel_is(*img, l.square.x + l.square.w - 2, l.square.y + l.square.h - 2,
                         opaque(settings::hsv_to_rgba(te.hue, 17.5f / 18, 0.5f / 18)), 10));
    EXPECT_TRUE(pixel_is(*img, l.hue.x + 8, l.hue.y + 1, opaque(settings::hsv_to_rgba(6, 1, 1)), 10));
    EXPECT_TRUE(pixel_is(*img, l.apply.x + 4, l.apply.y + 4, opaque(theme[29]), 10));
    // The selected row is filled; its swatch shows the token's colour.
    const float row_top = l.origin_y + 5 * l.row_h;
    EXPECT_TRUE(pixel_is(*img, l.origin_x + 15, row_top + l.row_h / 2, opaque(theme_token_colour(5)), 10));
    EXPECT_TRUE(pixel_is(*img, l.origin_x + 60, row_top + 3, over(theme[2], opaque(theme[42]))));
    EXPECT_GT(ink(*img, Rect{l.origin_x + 30, row_top, 60, l.row_h}, over(theme[2], opaque(theme[42]))), 15) << "Accent";
    // The query shows the colour in hex.
    EXPECT_EQ(p.query.text, settings::format_hex_color(theme_token_colour(5)));
    compare_reference(*img, "theme_editor");
}

TEST_F(PaletteRender, KeyBindingPage) {
    p.keybind_page = build_keybind_page(shaper);
    p.keybind_page->selection = 2;
    p.keybind_page->capture = true;
    const auto img = render_palette("keybinds");
    if (!img) GTEST_SKIP() << "no GPU device";
    const settings::ThemeColors& theme = settings::current_theme_colors();
    const Rect panel = palette_panel_rect(p, kW, kH);
    const Rgb body = opaque(theme[42]);
    const Rgb selected = over(theme[2], body);
    const float row2 = panel.y + 60 + 34 * 2;
    EXPECT_TRUE(pixel_is(*img, panel.x + 12, row2 + 15, selected));
    EXPECT_GT(ink(*img, Rect{panel.x + 22, panel.y + 60 + 6, 120, 22}, body), 30) << "a command name";
    EXPECT_GT(ink(*img, Rect{panel.x + panel.w - 140, panel.y + 60 + 6, 118, 22}, body), 20) << "its chord";
    // The captured row shows the prompt in the accent colour.
    int accent = 0;
    const Rgb a = opaque(theme[29]);
    for (float y = row2 + 6; y < row2 + 28; ++y) {
        for (float x = panel.x + panel.w - 200; x < panel.x + panel.w - 22; ++x) {
            const std::uint8_t* px = img->at(std::uint32_t(x), std::uint32_t(y));
            accent += std::abs(px[0] - a.r) < 30 && std::abs(px[1] - a.g) < 30 && std::abs(px[2] - a.b) < 30;
        }
    }
    EXPECT_GT(accent, 15) << "Press new shortcut… in the accent colour";
    EXPECT_GT(ink(*img, Rect{panel.x + 100, panel.y + 14, 200, 26}, body), 30) << "the title";
    compare_reference(*img, "keybinds");
}

TEST_F(PaletteRender, ChineseLabelsAfterTheLanguageChoice) {
    const auto english = render_palette("english");
    if (!english) GTEST_SKIP() << "no GPU device";
    PaletteRequests out;
    apply_setting_choice(p, 0, 0, shaper, out);
    ASSERT_TRUE(out.relabel_language);
    ASSERT_EQ(p.items[0].text, "语言");
    const auto chinese = render_palette("chinese");
    ASSERT_TRUE(chinese);
    const Rect panel = palette_panel_rect(p, kW, kH);
    const Rgb body = opaque(settings::current_theme_colors()[42]);
    // The row labels are drawn (Han glyphs from the font fallback) and differ from the English ones.
    std::size_t changed = 0;
    for (std::uint32_t y = std::uint32_t(panel.y + 100); y < std::uint32_t(panel.y + 300); ++y) {
        for (std::uint32_t x = std::uint32_t(panel.x + 22); x < std::uint32_t(panel.x + 160); ++x) {
            const std::uint8_t* a = english->at(x, y);
            const std::uint8_t* b = chinese->at(x, y);
            changed += std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 60;
        }
    }
    EXPECT_GT(changed, 200u);
    EXPECT_GT(ink(*chinese, Rect{panel.x + 22, panel.y + 60 + 40 * 2 + 8, 80, 24}, body), 30) << "显示隐藏项";
}

TEST_F(PaletteRender, ThemeChoiceListOpenOverItsRow) {
    open_choice(p, 2);
    const std::optional<std::uint32_t> current = choice_current(p, 2);
    ASSERT_TRUE(current);
    p.choice_highlight = *current == 1 ? 2 : 1;  // the pointer rests on another option
    const auto img = render_palette("theme_choice");
    if (!img) GTEST_SKIP() << "no GPU device";
    const settings::ThemeColors& theme = settings::current_theme_colors();
    const Rect r = choice_popup_rect(p, 2, palette_panel_rect(p, kW, kH), kH);
    const std::size_t n = choice_option_count(p, 2);
    ASSERT_GE(n, 3u);
    ASSERT_GE(r.h, 32.0f * static_cast<float>(n));
    const Rgb body = opaque(theme[42]);
    const Rgb highlight = over(theme[2], body);
    auto row_top = [&](std::uint32_t i) { return r.y + 4 + 32.0f * static_cast<float>(i); };
    // The frame's top edge, the body left of every row.
    EXPECT_TRUE(pixel_is(*img, r.x + r.w / 2, r.y, opaque(theme[20]), 24));
    // The highlighted option is filled to the list's right end; the others show the body.
    for (std::uint32_t i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        const Rgb row = i == p.choice_highlight ? highlight : body;
        EXPECT_TRUE(pixel_is(*img, r.x + r.w - 8, row_top(i) + 16, row, 10));
        EXPECT_TRUE(pixel_is(*img, r.x + 2, row_top(i) + 16, body, 10)) << "the body's edge";
        EXPECT_GT(ink(*img, Rect{r.x + 26, row_top(i) + 6, std::min(60.0f, r.w - 30), 20}, row), 10) << "its name";
    }
    // The current option's dot in the accent colour; no dot on the others.
    EXPECT_TRUE(pixel_is(*img, r.x + 17, row_top(*current) + 16, opaque(theme[29]), 24));
    EXPECT_TRUE(pixel_is(*img, r.x + 17, row_top(p.choice_highlight) + 16, highlight, 10));
    compare_reference(*img, "theme_choice");
}

}  // namespace
}  // namespace folvin::palette
