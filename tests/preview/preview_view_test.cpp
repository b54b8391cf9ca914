// Preview geometry: fitting, pan limits, the toolbar, the text preview's lines, and the PDF views'
// layouts, pages asked for and the page-number field.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "preview/pdf_draw.h"
#include "preview/pdf_view.h"
#include "preview/preview_draw.h"
#include "preview/texture_keys.h"
#include "settings/settings_values.h"
#include "settings/theme.h"
#include "ui/fake_labels.h"

namespace folvin::test {
namespace {

constexpr float kQuarter = std::numbers::pi_v<float> / 2.0f;

TEST(FitPreview, SmallImagesGrowAndTurnsSwapTheSides) {
    const ui::Rect r{0, 0, 400, 400};
    preview::PreviewFit f = preview::fit_preview_image(r, 100, 50, 1, 0);
    EXPECT_FLOAT_EQ(f.width, 400.0f);
    EXPECT_FLOAT_EQ(f.height, 200.0f);
    f = preview::fit_preview_image(r, 100, 50, 1, kQuarter);
    EXPECT_NEAR(f.width, 400.0f, 1e-3);  // the scale is min(400 / 50, 400 / 100) = 4 again
    const ui::Rect b = preview::preview_image_bounds(f, 0, 0);
    EXPECT_NEAR(b.w, 200.0f, 1e-3);  // shown 200 wide and 400 high
    EXPECT_NEAR(b.h, 400.0f, 1e-3);
    EXPECT_FLOAT_EQ(preview::fit_preview_image(r, 100, 50, 20, 0).width, 3200.0f);  // zoom capped at 8
}

TEST(FitPreview, PanOnlyAsFarAsTheImageOverflows) {
    const ui::Rect r{0, 0, 400, 400};
    const preview::PreviewFit one = preview::fit_preview_image(r, 100, 100, 1, 0);
    EXPECT_EQ(preview::clamp_preview_pan(one, 50, -50), (std::pair{0.0f, 0.0f}));
    const preview::PreviewFit two = preview::fit_preview_image(r, 100, 100, 2, 0);  // 800 × 800
    EXPECT_EQ(preview::clamp_preview_pan(two, 500, -100), (std::pair{200.0f, -100.0f}));
}

TEST(PreviewToolbar, ButtonsSitLeftOfTheHandle) {
    const ui::Rect r{100, 50, 400, 300};
    const auto t = preview::preview_toolbar_rects(r);
    EXPECT_EQ(t[preview::kHandle].x, 456.0f);
    EXPECT_EQ(t[preview::kHandle].y, 306.0f);
    EXPECT_EQ(t[preview::kRotateRight].x, 414.0f);
    EXPECT_EQ(t[preview::kRotateLeft].x, 376.0f);
    EXPECT_EQ(t[preview::kZoomIn].x, 334.0f);
    EXPECT_EQ(t[preview::kZoomOut].x, 296.0f);
    // The handle answers with 6 px of slack; the row only while the toolbar shows.
    EXPECT_TRUE(preview::over_preview_toolbar(r, 451, 301, 0));
    EXPECT_FALSE(preview::over_preview_toolbar(r, 300, 310, 0));
    EXPECT_TRUE(preview::over_preview_toolbar(r, 300, 310, 0.06f));
    EXPECT_FALSE(preview::over_preview_toolbar(ui::Rect{}, 0, 0, 1));
    EXPECT_EQ(preview::toolbar_button_at(r, 340, 310), std::optional(preview::kZoomIn));
    // While sliding out, the buttons are drawn between the handle and their places.
    EXPECT_EQ(preview::toolbar_button_drawn(t, preview::kZoomOut, 0.5f).x, 376.0f);
}

TEST(PreviewToolbar, ZoomGlyphsDimAtTheirLimits) {
    const settings::ThemeColors& theme = settings::current_theme_colors();
    auto colour_of_first_glyph_bar = [&](float zoom, std::size_t button) {
        ui::FrameLayer layer = ui::FrameLayer::make({0, 0, 1000, 1000});
        preview::draw_preview_toolbar(layer, ui::Rect{0, 0, 400, 300}, zoom, 1.0f, theme);
        // Each tool button pushes three rects before its glyph (frame, inner; one more when active).
        const auto t = preview::preview_toolbar_rects(ui::Rect{0, 0, 400, 300});
        for (const render::RectItem& item : layer.rects)
            if (item.w == 13 && item.h == 2 && item.x >= t[button].x && item.x < t[button].x + 30)
                return std::array<float, 4>{item.color[0], item.color[1], item.color[2], item.color[3]};
        return std::array<float, 4>{};
    };
    const auto dim = ui::unpack_rgba(theme[7]), bright = ui::unpack_rgba(theme[6]);
    EXPECT_EQ(colour_of_first_glyph_bar(1.0f, preview::kZoomOut), dim);
    EXPECT_EQ(colour_of_first_glyph_bar(2.0f, preview::kZoomOut), bright);
    EXPECT_EQ(colour_of_first_glyph_bar(8.0f, preview::kZoomIn), dim);
    EXPECT_EQ(colour_of_first_glyph_bar(2.0f, preview::kZoomIn), bright);
}

TEST(TextPreviewDraw, OnlyVisibleLinesAndAGutterAsWideAsTheLargestNumber) {
    FakeShaper fake;  // every character 8 px wide
    const ui::TextShaper shaper = fake.table();
    std::array<render::TextLabel, 10> digits;
    for (int d = 0; d < 10; ++d) digits[static_cast<std::size_t>(d)] = shaper(std::string(1, char('0' + d)));
    preview::TextPreview text;
    for (int i = 0; i < 100; ++i) text.lines.push_back(shaper("line"));
    const float lh = settings::FONT_SIZE.load() * 1.3f;
    const settings::ThemeColors theme = numbered_theme();
    struct Drawn {
        std::size_t lines = 0, digits = 0;
        float text_x = 1e9f;
    };
    auto draw = [&](float height, float scroll) {
        ui::FrameBuilder b = ui::FrameBuilder::make(1000, 1000);
        preview::draw_text_preview(b, ui::Rect{0, 0, 300, height}, text, digits, 14, theme, scroll);
        Drawn d;
        for (const render::GlyphItem& g : b.layer(0).glyphs) {
            if (entry_of(g.color) == 6) {
                d.text_x = std::min(d.text_x, g.x);
                if (g.glyph == 1) ++d.lines;
            } else if (entry_of(g.color) == 7) {
                ++d.digits;
            }
        }
        return d;
    };
    // Too low for one line: nothing.
    EXPECT_EQ(draw(16 + lh - 1, 0).lines, 0u);
    // Lines 1 to 9 in view: one digit cell, the text right of it.
    Drawn top = draw(16 + 8 * lh, 0);
    EXPECT_EQ(top.lines, 9u);
    EXPECT_EQ(top.text_x, 8.0f + 8 + 8);
    // Scrolled to line 10: two cells, and the text moves right by one.
    Drawn lower = draw(16 + 8 * lh, 9 * lh);
    EXPECT_EQ(lower.text_x, 8.0f + 16 + 8);
    EXPECT_LE(lower.lines, 8u + 2);
    EXPECT_NEAR(preview::text_preview_max_scroll(100, 416, 14), 1420.0f, 1e-3);
    EXPECT_EQ(preview::text_preview_max_scroll(3, 416, 14), 0.0f);
}

TEST(PdfLayouts, ContinuousScrollAndSpread) {
    const preview::PdfScrollLayout l = preview::pdf_scroll_layout(400, 300, 10, 2.5f, 1);
    EXPECT_EQ(l.page_width, 400.0f);
    EXPECT_EQ(l.page_height, 1000.0f);
    EXPECT_EQ(l.total_height, 10 * 1000.0f + 9 * 8.0f);
    EXPECT_EQ(l.max_scroll, l.total_height - 300.0f);
    // A page counts as current once its top quarter passed the top.
    EXPECT_EQ(preview::pdf_page_at_offset(1000, 8, 0, 10), 0u);
    EXPECT_EQ(preview::pdf_page_at_offset(1000, 8, 757, 10), 0u);
    EXPECT_EQ(preview::pdf_page_at_offset(1000, 8, 758, 10), 1u);
    EXPECT_EQ(preview::pdf_page_at_offset(1000, 8, 1e9, 10), 9u);
    EXPECT_EQ(preview::pdf_visible_pages(1000, 8, 0, 300, 10), (std::pair<std::uint32_t, std::uint32_t>{0, 1}));
    EXPECT_EQ(preview::pdf_visible_pages(1000, 8, 900, 300, 10), (std::pair<std::uint32_t, std::uint32_t>{0, 2}));
    const preview::PdfSpreadLayout s = preview::pdf_spread_layout(406, 1000, 1.5f, 1);
    EXPECT_EQ(s.page_width, 200.0f);
    EXPECT_EQ(s.page_height, 300.0f);
    EXPECT_EQ(s.total_width, 406.0f);
    EXPECT_EQ(s.overflow_x, 0.0f);
}

// A document of 100,000 pages, 1000 px each in a continuous view: every page is counted, reached by
// the scroll, placed and asked for, down to the last (its offsets of some 10^8 px are past where a
// float tells neighbouring pixels apart).
TEST(PdfLayouts, AHundredThousandPagesReachTheirLastPage) {
    constexpr std::uint32_t n = 100'000;
    const preview::PdfScrollLayout l = preview::pdf_scroll_layout(400, 300, n, 2.5f, 1);
    EXPECT_EQ(l.total_height, 100'000 * 1000.0f + 99'999 * 8.0f);
    EXPECT_EQ(preview::pdf_page_at_offset(l.page_height, l.gap, l.max_scroll, n), n - 1);
    for (const std::uint32_t page : {65'535u, 70'000u, 99'998u}) {
        SCOPED_TRACE(page);
        const float s = preview::pdf_page_scroll(l, page);
        EXPECT_EQ(preview::pdf_page_at_offset(l.page_height, l.gap, s, n), page);
        EXPECT_NEAR(preview::pdf_page_top(l, page, s), 0.0f, 8.0f);
        EXPECT_NEAR(preview::pdf_page_top(l, page + 1, s), 1008.0f, 8.0f);
        EXPECT_EQ(preview::pdf_visible_pages(l.page_height, l.gap, s, 300, n),
                  (std::pair<std::uint32_t, std::uint32_t>{page, page + 1}));
    }
    // The page field takes every page number, and clamps past the end.
    EXPECT_EQ(preview::parse_pdf_page_text("100000", n), std::optional<std::uint32_t>(99'999));
    EXPECT_EQ(preview::parse_pdf_page_text("70000", n), std::optional<std::uint32_t>(69'999));
    EXPECT_EQ(preview::parse_pdf_page_text("100001", n), std::optional<std::uint32_t>(99'999));
    // The last pages are asked for, and nothing past them.
    preview::PreviewCache cache;
    const std::filesystem::path pdf = "/d/long.pdf";
    cache.pdf_page_counts[preview::preview_key(pdf)] = n;
    preview::FrameRequests r;
    preview::request_pdf_pages(r, cache, pdf, {preview::PdfViewMode::single, n - 1, 0, 1}, 400, 300);
    ASSERT_EQ(r.pdf_pages.size(), 2u);
    EXPECT_EQ(r.pdf_pages[0].page, n - 2);
    EXPECT_EQ(r.pdf_pages[1].page, n - 1);
    EXPECT_EQ(r.pdf_pages[1].key, preview::pdf_page_key(pdf, n - 1));
    EXPECT_NE(preview::pdf_page_key(pdf, 65'536), preview::pdf_page_key(pdf, 0));
}

TEST(PdfRequests, AroundThePageOrTheVisiblePages) {
    preview::PreviewCache cache;
    const std::filesystem::path pdf = "/d/doc.pdf";
    auto pages_of = [](const preview::FrameRequests& r) {
        std::vector<std::uint32_t> out;
        for (const auto& p : r.pdf_pages) out.push_back(p.page);
        return out;
    };
    preview::FrameRequests r;
    // Count unknown: around the page, page −1 skipped; the end unknown.
    preview::request_pdf_pages(r, cache, pdf, {preview::PdfViewMode::single, 0, 0, 1}, 400, 300);
    EXPECT_EQ(pages_of(r), (std::vector<std::uint32_t>{0, 1}));
    cache.pdf_page_counts[preview::preview_key(pdf)] = 10;
    r = {};
    preview::request_pdf_pages(r, cache, pdf, {preview::PdfViewMode::spread, 8, 0, 1}, 400, 300);
    EXPECT_EQ(pages_of(r), (std::vector<std::uint32_t>{7, 8, 9}));
    r = {};
    // Continuous with the first page visible: pages 0 and 1 (the one after the last visible).
    preview::request_pdf_pages(r, cache, pdf, {preview::PdfViewMode::continuous, 0, 0, 1}, 400, 300);
    EXPECT_EQ(pages_of(r), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(r.pdf_pages[0].key, preview::pdf_page_key(pdf, 0));
    EXPECT_EQ(r.pdf_pages[0].size, 2048u);
    // Requests are never doubled.
    preview::request_pdf_pages(r, cache, pdf, {preview::PdfViewMode::continuous, 0, 0, 1}, 400, 300);
    EXPECT_EQ(r.pdf_pages.size(), 2u);
}

TEST(PdfControls, ModeButtonsCounterAndPageText) {
    EXPECT_FALSE(preview::pdf_mode_button_rects(ui::Rect{0, 0, 263, 400}));
    EXPECT_FALSE(preview::pdf_mode_button_rects(ui::Rect{0, 0, 400, 65}));
    const auto b = preview::pdf_mode_button_rects(ui::Rect{10, 20, 300, 200});
    ASSERT_TRUE(b);
    EXPECT_EQ((*b)[2].x, 10.0f + 8 + 52);
    EXPECT_EQ((*b)[0].y, 20.0f + 200 - 28);
    const ui::Rect zone = preview::pdf_counter_press_zone(ui::Rect{0, 0, 1000, 500});
    EXPECT_EQ(zone.w, 180.0f);
    EXPECT_EQ(zone.x, 410.0f);
    EXPECT_FALSE(preview::parse_pdf_page_text("0", 12));
    EXPECT_FALSE(preview::parse_pdf_page_text("abc", 12));
    EXPECT_FALSE(preview::parse_pdf_page_text("", 12));
    EXPECT_FALSE(preview::parse_pdf_page_text("99999999999", 12));
    EXPECT_EQ(preview::parse_pdf_page_text(" 5 ", 12), std::optional<std::uint32_t>(4));
    EXPECT_EQ(preview::parse_pdf_page_text("999", 12), std::optional<std::uint32_t>(11));
}

bool inside(const ui::Rect& in, const ui::Rect& out, float margin) {
    return in.x >= out.x + margin && in.x + in.w <= out.x + out.w - margin && in.y >= out.y &&
           in.y + in.h <= out.y + out.h;
}

// The password box is as wide as before where its hint fits (clamp(w − 32, 160, 380)), grows to show a
// wider hint whole in its field, narrows its margins before it cuts the hint, and keeps 8 px from the
// preview's sides however narrow the preview.
TEST(PdfControls, ThePasswordBoxGivesItsHintRoomWithinThePreview) {
    const struct {
        float preview_w, hint_w;
        float box_w;     // 0: not checked
        bool whole;      // the hint fits in the field's text room
    } cases[] = {
        {1000, 183, 380, true}, {412, 183, 380, true}, {400, 183, 368, true}, {300, 183, 268, true},
        {248, 183, 232, true},  {248, 190, 232, true}, {248, 198, 232, true}, {248, 240, 232, false},
        {1000, 400, 450, true}, {200, 183, 184, false}, {118, 183, 102, false}, {81, 183, 65, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.preview_w) + " / " + std::to_string(c.hint_w));
        const ui::Rect preview{40, 30, c.preview_w, 300};
        const preview::PdfPasswordBox b = preview::pdf_password_box(preview, c.hint_w);
        EXPECT_EQ(b.box.w, c.box_w);
        EXPECT_TRUE(inside(b.box, preview, 8)) << b.box.x << " " << b.box.w;
        EXPECT_TRUE(inside(b.field, b.box, 8));
        EXPECT_GE(b.text_x, b.field.x + 8);
        EXPECT_LE(b.text_x + b.text_w, b.field.x + b.field.w - 8);
        EXPECT_NEAR(b.box.x + b.box.w / 2, preview.x + preview.w / 2, 0.5f);
        EXPECT_EQ(b.text_w >= c.hint_w, c.whole) << b.text_w;
        // The usual margins (16 and 8) wherever the hint leaves room for them.
        if (b.box.w - c.hint_w >= 50) {
            EXPECT_EQ(b.field.x, b.box.x + 16);
            EXPECT_EQ(b.text_x, b.field.x + 8);
        }
    }
}

bool overlap(const ui::Rect& a, const ui::Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// The page counter's press zone and the page-number box never lie under the preview toolbar (as far
// out as it slides) nor under the mode buttons, in previews from a narrow detail panel to a wide
// main area; they stay inside the preview, centred where the middle is clear.
TEST(PdfControls, CounterAndPageBoxKeepClearOfTheToolbarAndTheModeButtons) {
    const float fs = settings::FONT_SIZE.load();
    const float box_h = 1.7f * fs;
    const ui::Rect rects[] = {{0, 0, 200, 300},   {0, 0, 264, 300}, {30, 40, 300, 420}, {0, 0, 360, 500},
                              {100, 50, 420, 380}, {0, 0, 520, 600}, {0, 0, 1000, 500}};
    for (const ui::Rect& r : rects) {
        SCOPED_TRACE(r.w);
        std::vector<ui::Rect> taken;
        for (const ui::Rect& t : preview::preview_toolbar_rects(r)) taken.push_back(t);
        if (const auto modes = preview::pdf_mode_button_rects(r))
            for (const ui::Rect& m : *modes) taken.push_back(m);
        const ui::Rect zone = preview::pdf_counter_press_zone(r);
        for (const float box_w : {72.0f, 105.0f, 140.0f}) {
            const ui::Rect box = preview::pdf_page_box_rect(r, box_w, box_h);
            EXPECT_EQ(box.w, box_w);
            for (const ui::Rect& t : taken) EXPECT_FALSE(overlap(box, t)) << box_w << " at " << t.x;
            EXPECT_TRUE(box.x >= r.x && box.x + box.w <= r.x + r.w && box.y >= r.y && box.y + box.h <= r.y + r.h);
        }
        for (const ui::Rect& t : taken) EXPECT_FALSE(overlap(zone, t)) << "zone at " << t.x;
        EXPECT_TRUE(zone.x >= r.x && zone.x + zone.w <= r.x + r.w && zone.y >= r.y);
    }
    // With the middle clear the box sits centred, half a line above the bottom.
    const ui::Rect wide{0, 0, 1000, 500};
    EXPECT_EQ(preview::pdf_page_box_rect(wide, 100, box_h), (ui::Rect{450, std::round(500 - box_h - fs / 2), 100, box_h}));
}

}  // namespace
}  // namespace folvin::test
