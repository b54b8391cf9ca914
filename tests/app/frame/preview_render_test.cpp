// Previews in the side detail panel, rendered offscreen on lavapipe through the frame collection: an
// image fitted with its toolbar handle, a text file with line numbers, and a PDF page with its counter
// and mode buttons, in the dark and the light theme. Checked at chosen pixels and against kept
// reference images (tests/data/app/).
#include <gtest/gtest.h>

#include <algorithm>

#include "app/ui_fixture.h"
#include "app/window_render.h"
#include "panes/detail_panel.h"
#include "panes/pane_hit.h"
#include "preview/pdf_draw.h"
#include "preview/preview_draw.h"
#include "preview/texture_keys.h"
#include "render/frame_submit.h"
#include "support/gpu_fixture.h"
#include "support/pixel_check.h"

namespace folvin::app {
namespace {

constexpr std::uint32_t kW = 720, kH = 440;

std::vector<std::uint8_t> halves(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
            p[0] = x < w / 2 ? 220 : 30;
            p[1] = 40;
            p[2] = x < w / 2 ? 40 : 220;
            p[3] = 255;
        }
    return px;
}

// A white page with a red block in its middle.
std::vector<std::uint8_t> page(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4, 255);
    for (std::uint32_t y = h / 4; y < 3 * h / 4; ++y)
        for (std::uint32_t x = w / 4; x < 3 * w / 4; ++x) {
            std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
            p[1] = p[2] = 30;
        }
    return px;
}

class PreviewRender : public test_support::WindowRender, public ::testing::WithParamInterface<std::uint8_t> {
protected:
    std::uint8_t saved_theme = settings::THEME_INDEX.load();
    render::FrameRenderer renderer;
    test::GpuFixture* gpu = test::gpu_fixture();

    PreviewRender() : WindowRender(kW, kH, "preview_") {}

    void SetUp() override {
        settings::THEME_INDEX = GetParam();
        std::vector<files::FileEntry> entries{test::entry("/data/pv", "doc.pdf", false, 4096),
                                              test::entry("/data/pv", "notes.txt", false, 300),
                                              test::entry("/data/pv", "photo.png", false, 9000)};
        panes::Tab tab = panes::Tab::make(shaper, "/data/pv", std::move(entries));
        tab.detail_hidden = false;
        tab.detail_size = 330;
        make_ui(std::move(tab));
        if (gpu) render::build_renderers(renderer, gpu->device().device, gpu->device().queue, render::gpu::TextureFormat::Rgba8Unorm);
    }
    void TearDown() override { settings::THEME_INDEX = saved_theme; }

    std::string theme_name() const { return GetParam() == 1 ? "light" : "dark"; }
    panes::Tab& tab() { return ui->panes.focused_tab(); }

    void upload(std::uint64_t key, std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& px) {
        auto& d = gpu->device();
        ASSERT_FALSE(renderer.preview->upload(d.device, d.queue, key, w, h, px).refused);
        ui->preview.cache.mark_ready(key, w, h);
    }
    // The preview rect in the window.
    ui::Rect preview_rect() {
        const panes::LeafRect r = *layout().find(ui->panes.focused_leaf_id);
        const ui::Rect v = *tab().view_layout(r.w, r.h, panes::bottom_bar_height(1, 0));
        return {r.x + v.x, r.y + v.y, v.w, v.h};
    }
    // Drawn with the renderer that holds the uploaded textures.
    std::optional<test::RgbaImage> render(const std::string& name) {
        render::Frame frame = collect_window_frame();
        auto& d = gpu->device();
        return test::draw_frame_to_image(renderer, d, fonts, frame, width, height, settings::current_theme_colors()[18],
                                         "preview_" + name);
    }
};

TEST_P(PreviewRender, AnImageFittedWithItsToolbarHandle) {
    if (!gpu) GTEST_SKIP() << "no GPU";
    const std::filesystem::path p = "/data/pv/photo.png";
    tab().focus = p;
    upload(preview::preview_key(p), 400, 300, halves(400, 300));
    tab().preview_fade = 1;
    tab().preview_shown_path = p;
    const auto img = render("image_" + theme_name());
    ASSERT_TRUE(img);
    const ui::Rect r = preview_rect();
    const settings::ThemeColors& t = settings::current_theme_colors();
    // Fitted to the rect's width and centred: red left, blue right, the panel above and below.
    const float h = r.w * 300 / 400;
    EXPECT_TRUE(test::pixel_is(*img, r.x + r.w / 4, r.y + r.h / 2, {220, 40, 40}, 10));
    EXPECT_TRUE(test::pixel_is(*img, r.x + 3 * r.w / 4, r.y + r.h / 2, {30, 40, 220}, 10));
    EXPECT_TRUE(test::pixel_is(*img, r.x + r.w / 4, r.y + (r.h - h) / 2 - 3, test::opaque(t[19]), 6));
    // The handle's button over the picture's bottom right, in its frame colour.
    const ui::Rect handle = preview::preview_toolbar_rects(r)[preview::kHandle];
    EXPECT_TRUE(test::pixel_is(*img, handle.x + 3, handle.y + 15, test::opaque(t[19]), 10));
    compare_reference(*img, "preview_image_" + theme_name());
}

TEST_P(PreviewRender, ATextFileWithLineNumbers) {
    if (!gpu) GTEST_SKIP() << "no GPU";
    const std::filesystem::path p = "/data/pv/notes.txt";
    tab().focus = p;
    preview::TextPreview text;
    for (const char* line : {"first line of the notes", "second line", "    indented", "", "last"})
        text.lines.push_back(shaper(line));
    ui->preview.text.previews[preview::preview_key(p)] = std::move(text);
    ui->preview.text.shown.by_base[preview::preview_key(p)] = preview::preview_key(p);
    const auto img = render("text_" + theme_name());
    ASSERT_TRUE(img);
    const ui::Rect r = preview_rect();
    const settings::ThemeColors& t = settings::current_theme_colors();
    const float lh = settings::FONT_SIZE.load() * 1.3f;
    // Five lines from the top: numbers in their gutter, text right of it; nothing below.
    EXPECT_GT(test::ink(*img, r.x + 6, r.y + 8, 12, lh, test::opaque(t[19])), 5);
    EXPECT_GT(test::ink(*img, r.x + 30, r.y + 8, 150, lh, test::opaque(t[19])), 20);
    EXPECT_EQ(test::ink(*img, r.x + 6, r.y + 8 + 6 * lh, r.w - 12, lh, test::opaque(t[19])), 0);
    compare_reference(*img, "preview_text_" + theme_name());
}

TEST_P(PreviewRender, APdfPageWithItsCounterAndModeButtons) {
    if (!gpu) GTEST_SKIP() << "no GPU";
    const std::filesystem::path p = "/data/pv/doc.pdf";
    tab().focus = p;
    ui->preview.cache.pdf_page_counts[preview::preview_key(p)] = 3;
    upload(preview::pdf_page_key(p, 0), 300, 400, page(300, 400));
    const auto img = render("pdf_" + theme_name());
    ASSERT_TRUE(img);
    const ui::Rect r = preview_rect();
    // The page fills the rect's height, centred: white at its edge, the red block in its middle.
    EXPECT_TRUE(test::pixel_is(*img, r.x + r.w / 2, r.y + r.h / 2 - 10, {255, 30, 30}, 10));
    const float pw = r.h * 300 / 400;
    EXPECT_TRUE(test::pixel_is(*img, r.x + (r.w - pw) / 2 + 4, r.y + 6, {255, 255, 255}, 6));
    // The counter pill (at its press zone, clear of the toolbar) and the three mode buttons.
    const float fs = settings::FONT_SIZE.load();
    const ui::Rect zone = preview::pdf_counter_press_zone(r);
    EXPECT_GT(test::ink(*img, zone.x + zone.w / 2 - 15, zone.y + 5, 30, 1.15f * fs, {255, 255, 255}), 30);
    const auto buttons = preview::pdf_mode_button_rects(r);
    ASSERT_TRUE(buttons);
    EXPECT_TRUE(test::pixel_is(*img, (*buttons)[0].x + 3, (*buttons)[0].y + 10,
                               test::opaque(settings::current_theme_colors()[29]), 40));
    compare_reference(*img, "preview_pdf_" + theme_name());
}

TEST_P(PreviewRender, ThePasswordPromptIsWrappedIntoTheBoxNotCut) {
    tab().focus = "/data/pv/doc.pdf";
    for (const float panel : {330.0f, 220.0f}) {
        tab().detail_size = panel;
        preview::PdfPasswordPrompt prompt;
        prompt.path = "/data/pv/doc.pdf";
        ui->preview.password_prompt = std::move(prompt);
        const render::Frame frame = collect_window_frame();
        const ui::Rect r = preview_rect();
        // Every glyph of the prompt but the spaces where it breaks, and no ellipsis, in the text colour.
        const render::TextLabel& label = ui->labels.pdf_prompts[0];
        const render::Color text = ui::unpack_rgba(settings::current_theme_colors()[41]);
        std::size_t drawn = 0, cut = 0;
        for (const render::GlyphItem& g : frame.glyphs) {
            if (!(g.x >= r.x && g.x < r.x + r.w && g.y > r.y && g.y < r.y + r.h / 2 + 20)) continue;
            if (!std::equal(text.begin(), text.end(), g.color)) continue;
            ++drawn;
            cut += g.glyph == ui->labels.ellipsis.glyphs.front().glyph && g.font == ui->labels.ellipsis.glyphs.front().font;
        }
        const std::size_t spaces = static_cast<std::size_t>(std::count(label.text.begin(), label.text.end(), ' '));
        EXPECT_EQ(cut, 0u) << "panel " << panel;
        EXPECT_GE(drawn, label.glyphs.size() - spaces) << "panel " << panel;
        EXPECT_LE(drawn, label.glyphs.size()) << "panel " << panel;
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, PreviewRender, ::testing::Values(std::uint8_t{0}, std::uint8_t{1}),
                         [](const auto& info) { return info.param == 1 ? std::string("light") : std::string("dark"); });

}  // namespace
}  // namespace folvin::app
