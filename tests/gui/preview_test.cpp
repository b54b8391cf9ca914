// Previews in the real window: the side detail panel shows the focused image, text or PDF; the wheel
// zooms an image and a drag pans it; a PDF pages with the wheel and its page field; an encrypted PDF
// asks for its password; presses inside the panel never reach the list; a file changed on disk
// shows its new preview.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <fstream>

#include "gui/details_rows.h"
#include "gui/gui_harness.h"
#include "gui/view_popup.h"
#include "panes/detail_panel.h"
#include "panes/pane_tree.h"
#include "panes/views/gallery.h"
#include "preview/pdf_draw.h"
#include "preview/preview_draw.h"
#include "settings/session.h"
#include "support/pdf_makers.h"
#include "support/png_io.h"
#include "ui/layout_metrics.h"

namespace folvin::test::gui {
namespace {

namespace fs = std::filesystem;
using rows::kPaneW;
using rows::kPaneX;
using rows::kPaneY;

constexpr float kPanelSize = 360;

// The window with one tab on the folder and its side detail panel pinned on the right.
bool launch_with_panel(App& app, const fs::path& folder, float panel = kPanelSize) {
    settings::TabSpec tab;
    tab.location = folder;
    tab.detail_off = false;
    tab.detail_size = panel;
    settings::LeafSpec leaf;
    leaf.tabs = {tab};
    fs::create_directories(app.settings_dir());
    std::ofstream(app.settings_dir() / "session.ini", std::ios::binary)
        << settings::format_session_ini(settings::LayoutNode{settings::PaneSpec::make_leaf(leaf), 0});
    return app.launch({}) && app.wait_for_window();
}

// The preview rect in window pixels, as the program lays it out in a window of that size (900 × 640
// unless resized) with a side panel of that width.
ui::Rect preview_rect(float window_w = 900, float window_h = 640, float panel = kPanelSize) {
    panes::Tab tab;
    tab.detail_hidden = false;
    tab.detail_size = panel;
    const float bar = panes::bottom_bar_height(1, 0);
    const ui::Rect r = *panes::side_detail_preview_layout(tab, window_w - 2 * kPaneX, window_h - 2 * kPaneY, bar,
                                                          ui::PaneMetrics::default_metrics());
    return {r.x + kPaneX, r.y + kPaneY, r.w, r.h};
}

std::size_t pixels_near(const RgbaImage& img, const ui::Rect& r, std::array<std::uint8_t, 3> rgb, int tolerance = 40) {
    std::size_t n = 0;
    const std::uint8_t want[4] = {rgb[0], rgb[1], rgb[2], 255};
    for (auto y = static_cast<std::uint32_t>(r.y); y < static_cast<std::uint32_t>(r.y + r.h) && y < img.height; ++y)
        for (auto x = static_cast<std::uint32_t>(r.x); x < static_cast<std::uint32_t>(r.x + r.w) && x < img.width; ++x)
            if (!differs(img.at(x, y), want, tolerance)) ++n;
    return n;
}

bool near(const RgbaImage& img, float x, float y, std::array<std::uint8_t, 3> rgb) {
    const std::uint8_t want[4] = {rgb[0], rgb[1], rgb[2], 255};
    return !differs(img.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)), want, 40);
}

constexpr std::array<std::uint8_t, 3> kRed{230, 30, 40}, kBlue{30, 40, 230}, kGreen{30, 200, 60};

// 320 × 240: the left half red, the right half blue.
void write_halves(const fs::path& path) {
    RgbaImage img{320, 240, std::vector<std::uint8_t>(320 * 240 * 4)};
    for (std::uint32_t y = 0; y < 240; ++y)
        for (std::uint32_t x = 0; x < 320; ++x) {
            const auto& c = x < 160 ? kRed : kBlue;
            std::uint8_t* p = &img.pixels[(std::size_t(y) * 320 + x) * 4];
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
            p[3] = 255;
        }
    ASSERT_TRUE(write_png(path, img));
}

TEST(GuiPreview, TheFocusedImageAndTextAreDrawnInTheDetailPanel) {
    App app("preview-panel");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    folder.write("a.txt", "hello preview\nsecond line\n");
    write_halves(folder.path / "photo.png");
    ASSERT_TRUE(launch_with_panel(app, folder.path)) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_until("start", [](const RgbaImage& img) { return rows::rows_with_text(img) == 2; }));
    const ui::Rect r = preview_rect();
    app.click(150, rows::row_centre(1));  // photo.png
    auto shot = app.screenshot_until("image", [&](const RgbaImage& img) {
        return pixels_near(img, r, kRed) > 15000 && pixels_near(img, r, kBlue) > 15000;
    });
    ASSERT_TRUE(shot);
    // Fitted to the rect's width: the red half left of the middle, the blue half right of it.
    EXPECT_TRUE(near(*shot, r.x + r.w / 4, r.y + r.h / 2, kRed));
    EXPECT_TRUE(near(*shot, r.x + 3 * r.w / 4, r.y + r.h / 2, kBlue));
    // The text file: its lines instead of the picture.
    app.click(150, rows::row_centre(0));
    shot = app.screenshot_until("text", [&](const RgbaImage& img) {
        return pixels_near(img, r, kRed) == 0 && ink_pixels(img, static_cast<std::uint32_t>(r.x), static_cast<std::uint32_t>(r.y),
                                                         static_cast<std::uint32_t>(r.x + r.w), static_cast<std::uint32_t>(r.y + 40)) > 60;
    });
    ASSERT_TRUE(shot);
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// Files another program changes while the panel shows them: a log appended to shows its new lines,
// a picture written over shows the new picture, without anything done in the window.
TEST(GuiPreview, AFileChangedOnDiskShowsItsNewPreview) {
    App app("preview-changed");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    const fs::path log = folder.write("a-growing.log", "first line\n");
    write_halves(folder.path / "photo.png");
    ASSERT_TRUE(launch_with_panel(app, folder.path)) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_until("start", [](const RgbaImage& img) { return rows::rows_with_text(img) == 2; }));
    const ui::Rect r = preview_rect();
    const auto ink = [&](const RgbaImage& img, float top, float bottom) {
        return ink_pixels(img, static_cast<std::uint32_t>(r.x), static_cast<std::uint32_t>(r.y + top),
                          static_cast<std::uint32_t>(r.x + r.w), static_cast<std::uint32_t>(r.y + bottom));
    };
    // The log's one line (and the empty second one after its line break), nothing under them.
    app.click(150, rows::row_centre(0));
    auto shot = app.screenshot_until("log", [&](const RgbaImage& img) { return ink(img, 0, 30) > 60; });
    ASSERT_TRUE(shot && ink(*shot, 0, 30) > 60) << "no text preview";
    EXPECT_LT(ink(*shot, 48, 150), 10u);
    // Seven lines appended as `echo >>` does.
    {
        std::ofstream out(log, std::ios::binary | std::ios::app);
        for (int i = 2; i <= 8; ++i) out << "appended line number " << i << "\n";
    }
    shot = app.screenshot_until("log-grown", [&](const RgbaImage& img) { return ink(img, 48, 150) > 300; });
    ASSERT_TRUE(shot && ink(*shot, 48, 150) > 300) << "the appended lines never showed";

    // The picture, then written over with a green one of another size.
    app.click(150, rows::row_centre(1));
    shot = app.screenshot_until("photo", [&](const RgbaImage& img) { return pixels_near(img, r, kRed) > 15000; });
    ASSERT_TRUE(shot && pixels_near(*shot, r, kRed) > 15000);
    {
        RgbaImage green{200, 150, std::vector<std::uint8_t>(200 * 150 * 4)};
        for (std::size_t i = 0; i < green.pixels.size(); i += 4) {
            green.pixels[i] = kGreen[0];
            green.pixels[i + 1] = kGreen[1];
            green.pixels[i + 2] = kGreen[2];
            green.pixels[i + 3] = 255;
        }
        ASSERT_TRUE(write_png(folder.path / "photo.png", green));
    }
    shot = app.screenshot_until("photo-green", [&](const RgbaImage& img) {
        return pixels_near(img, r, kGreen) > 15000 && pixels_near(img, r, kRed) == 0;
    });
    ASSERT_TRUE(shot);
    EXPECT_GT(pixels_near(*shot, r, kGreen), 15000u) << "the new picture never showed";
    EXPECT_EQ(pixels_near(*shot, r, kRed), 0u) << "the old picture is still shown";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

TEST(GuiPreview, CtrlWheelZoomsTheImageAndADragPansIt) {
    App app("preview-zoom");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    write_halves(folder.path / "photo.png");
    ASSERT_TRUE(launch_with_panel(app, folder.path)) << app.stderr_text();
    const ui::Rect r = preview_rect();
    const float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
    app.click(150, rows::row_centre(0));
    ASSERT_TRUE(app.screenshot_until("image", [&](const RgbaImage& img) { return pixels_near(img, r, kRed) > 15000; }));
    // At zoom 1 the picture (4:3 in a taller rect) leaves a band above it.
    const float band_y = r.y + 4;
    ASSERT_FALSE(near(*app.screenshot("fitted"), r.x + r.w / 4, band_y, kRed));
    for (int i = 0; i < 3; ++i) app.click_holding("Control_L", static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy), 4);
    auto shot = app.screenshot_until("zoomed", [&](const RgbaImage& img) { return near(img, r.x + r.w / 4, band_y, kRed); });
    ASSERT_TRUE(shot);
    // A drag to the right brings more of the red half under the middle.
    ASSERT_TRUE(near(*shot, cx + 40, cy, kBlue));
    app.drag(static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy), static_cast<std::int32_t>(cx + 100),
             static_cast<std::int32_t>(cy));
    shot = app.screenshot_until("panned", [&](const RgbaImage& img) { return near(img, cx + 40, cy, kRed); });
    ASSERT_TRUE(shot);
    EXPECT_TRUE(near(*shot, cx + 40, cy, kRed));
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

TEST(GuiPreview, APdfPagesWithTheWheelAndItsPageField) {
    App app("preview-pdf");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    folder.write("doc.pdf", make_pdf({PdfPage{300, 400, 0, {0.9, 0.12, 0.16}}, PdfPage{300, 400, 0, {0.12, 0.78, 0.24}},
                                      PdfPage{300, 400, 0, {0.12, 0.16, 0.9}}}));
    ASSERT_TRUE(launch_with_panel(app, folder.path)) << app.stderr_text();
    const ui::Rect r = preview_rect();
    const float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
    app.click(150, rows::row_centre(0));
    ASSERT_TRUE(app.screenshot_until("page-1", [&](const RgbaImage& img) { return near(img, cx, cy, kRed); }));
    // One notch down: the next page.
    app.click(static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy), 5);
    ASSERT_TRUE(app.screenshot_until("page-2", [&](const RgbaImage& img) { return near(img, cx, cy, kGreen); }));
    // The counter opens the page field; 3 and Enter go to the last page.
    const ui::Rect counter = preview::pdf_counter_press_zone(r);
    app.click(static_cast<std::int32_t>(counter.x + counter.w / 2), static_cast<std::int32_t>(counter.y + counter.h / 2));
    ASSERT_TRUE(app.input_then_wait("field", [&] { app.type("3"); }));
    app.key("Return");
    ASSERT_TRUE(app.screenshot_until("page-3", [&](const RgbaImage& img) { return near(img, cx, cy, kBlue); }));
    // The second mode button shows the pages in one continuous scroll: page 3 at the top.
    app.click(static_cast<std::int32_t>(r.x + 8 + 26 + 13), static_cast<std::int32_t>(r.y + r.h - 28 + 10));
    auto shot = app.screenshot_until("continuous", [&](const RgbaImage& img) {
        return pixels_near(img, r, kBlue) > 5000 && pixels_near(img, r, kGreen) == 0;
    });
    ASSERT_TRUE(shot);
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// A document of 100,000 pages (the first red, the last green): the page field goes to page 100,000,
// the wheel pages back and forth from there, and the continuous view shows the last page at its end.
TEST(GuiPreview, APdfOfAHundredThousandPagesReachesItsLastPage) {
    App app("preview-pdf-long");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    folder.write("long.pdf", make_pdf_pages(100'000, PdfPage{300, 400, 0, {0.9, 0.12, 0.16}},
                                            PdfPage{300, 400, 0, {0.12, 0.78, 0.24}}));
    ASSERT_TRUE(launch_with_panel(app, folder.path)) << app.stderr_text();
    const ui::Rect r = preview_rect();
    const float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
    // Each page read parses the whole document of 100,000 page objects anew.
    const auto shows = [&](const std::string& label, std::array<std::uint8_t, 3> colour, float x, float y) {
        const auto shot = app.screenshot_until(label, [&](const RgbaImage& img) { return near(img, x, y, colour); },
                                               std::chrono::seconds(30));
        return shot && near(*shot, x, y, colour);
    };
    app.click(150, rows::row_centre(0));
    ASSERT_TRUE(shows("page-1", kRed, cx, cy));
    const ui::Rect counter = preview::pdf_counter_press_zone(r);
    ASSERT_TRUE(app.input_then_wait("field", [&] {
        app.click(static_cast<std::int32_t>(counter.x + counter.w / 2), static_cast<std::int32_t>(counter.y + counter.h / 2));
    }));
    ASSERT_TRUE(app.input_then_wait("typed", [&] { app.type("100000"); }));
    app.key("Return");
    ASSERT_TRUE(shows("page-100000", kGreen, cx, cy)) << "the last page is out of reach";
    // One notch up: page 99,999; one down: the last page again.
    app.click(static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy), 4);
    ASSERT_TRUE(shows("page-99999", kRed, cx, cy));
    app.click(static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy), 5);
    ASSERT_TRUE(shows("page-100000-again", kGreen, cx, cy));
    // The continuous view scrolls to the end: the last page at the bottom.
    app.click(static_cast<std::int32_t>(r.x + 8 + 26 + 13), static_cast<std::int32_t>(r.y + r.h - 28 + 10));
    EXPECT_TRUE(shows("continuous-end", kGreen, cx, r.y + r.h - 40));
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// Pixels of the prompt's upper part in the danger colour (the "Wrong password" text).
std::size_t danger_ink(const RgbaImage& img, const ui::Rect& r) {
    std::size_t n = 0;
    for (auto y = static_cast<std::uint32_t>(r.y); y < static_cast<std::uint32_t>(r.y + r.h / 2); ++y)
        for (auto x = static_cast<std::uint32_t>(r.x); x < static_cast<std::uint32_t>(r.x + r.w); ++x) {
            const std::uint8_t* p = img.at(x, y);
            if (p[0] > 170 && p[1] < 130 && p[2] < 140) ++n;
        }
    return n;
}

std::size_t ink_in(const RgbaImage& img, const ui::Rect& r) {
    return ink_pixels(img, static_cast<std::uint32_t>(r.x), static_cast<std::uint32_t>(r.y),
                      static_cast<std::uint32_t>(r.x + r.w), static_cast<std::uint32_t>(r.y + r.h));
}

// What the password field shows on its text row: its left and right edges in the screenshot (found
// from the middle of the box outwards, where the field's colour ends), and the ink of its hint; none
// while no field is shown there.
struct FieldHint {
    float field_left = 0, field_right = 0;
    float ink_left = 0, ink_right = 0;
    int last_glyph_height = 0;  // rows of ink in the rightmost run of inked columns
};

std::optional<FieldHint> field_hint(const RgbaImage& img, const ui::Rect& preview) {
    // The field's row: 46 above the bottom of the box (as tall as the preview allows, up to 124),
    // its text in the middle 18 px of its 30.
    const float bh = std::min(preview.h - 16.0f, 124.0f);
    const float fy = std::round(std::round(preview.y + (preview.h - bh) / 2.0f) + bh - 46.0f);
    const auto top = static_cast<std::uint32_t>(fy + 6), bottom = static_cast<std::uint32_t>(fy + 24);
    const auto cx = static_cast<std::uint32_t>(preview.x + preview.w / 2);
    const auto edge_row = static_cast<std::uint32_t>(fy + 4);  // above the text, below the rounded corners
    const std::uint8_t* field = img.at(cx, edge_row);
    FieldHint out;
    auto x = cx;
    while (x > 0 && !differs(img.at(x - 1, edge_row), field, 6)) --x;
    out.field_left = static_cast<float>(x);
    x = cx;
    while (x + 1 < img.width && !differs(img.at(x + 1, edge_row), field, 6)) ++x;
    out.field_right = static_cast<float>(x + 1);
    // A field: one colour from its top to its bottom, wider than any icon the preview shows meanwhile.
    if (out.field_right - out.field_left < 64 || differs(img.at(cx, static_cast<std::uint32_t>(fy + 26)), field, 6))
        return std::nullopt;
    auto inked = [&](std::uint32_t col) {
        for (std::uint32_t y = top; y < bottom; ++y)
            if (differs(img.at(col, y), field, 30)) return true;
        return false;
    };
    std::optional<std::uint32_t> first, last;
    for (std::uint32_t col = static_cast<std::uint32_t>(out.field_left) + 1; col + 1 < out.field_right; ++col)
        if (inked(col)) {
            if (!first) first = col;
            last = col;
        }
    if (!first) return std::nullopt;
    out.ink_left = static_cast<float>(*first);
    out.ink_right = static_cast<float>(*last + 1);
    std::uint32_t run = *last;
    while (run > *first && inked(run - 1)) --run;
    std::optional<std::uint32_t> high, low;
    for (std::uint32_t col = run; col <= *last; ++col)
        for (std::uint32_t y = top; y < bottom; ++y)
            if (differs(img.at(col, y), field, 30)) {
                if (!high || y < *high) high = y;
                if (!low || y > *low) low = y;
            }
    out.last_glyph_height = static_cast<int>(*low - *high + 1);
    return out;
}

// The window on a folder whose only file is a locked PDF (qpdf encrypts it), with the detail panel.
bool launch_on_locked_pdf(App& app, const fs::path& folder, float panel = kPanelSize) {
    TempDir work;
    const fs::path plain = work.write("plain.pdf", make_pdf({PdfPage{300, 400, 0, {0.9, 0.12, 0.16}}}));
    return qpdf_encrypt(plain, folder / "locked.pdf", "open-sesame", "owner") && launch_with_panel(app, folder, panel);
}

TEST(GuiPreview, AnEncryptedPdfTakesItsPasswordAfterAWrongOne) {
    if (!have_qpdf()) GTEST_SKIP() << "qpdf is not installed";
    App app("preview-password");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    ASSERT_TRUE(launch_on_locked_pdf(app, folder.path)) << app.stderr_text();
    const ui::Rect r = preview_rect();
    const float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
    app.click(150, rows::row_centre(0));
    // (The file's icon shows until the document answers that it is locked.)
    auto asked = app.screenshot_until("asked", [&](const RgbaImage& img) { return field_hint(img, r).has_value(); });
    ASSERT_TRUE(asked && field_hint(*asked, r));
    // A press on the box gives it the keyboard.
    // (In a preview this wide the field's place does not hang on its hint's width.)
    const ui::Rect field = preview::pdf_password_box(r, 0).field;
    ASSERT_TRUE(app.input_then_wait("box-pressed", [&] {
        app.click(static_cast<std::int32_t>(field.x + field.w / 2), static_cast<std::int32_t>(field.y + field.h / 2));
    }));
    ASSERT_TRUE(app.input_then_wait("typed-wrong", [&] { app.type("nope"); }));
    // A wrong password: the box comes back saying so in the danger colour, with an empty field, and
    // keeps the keyboard for the next try.
    EXPECT_LT(danger_ink(*asked, r), 5u);
    app.key("Return");
    auto wrong = app.screenshot_until("wrong", [&](const RgbaImage& img) { return danger_ink(img, r) > 20; });
    ASSERT_TRUE(wrong);
    EXPECT_FALSE(near(*wrong, cx, cy, kRed));
    ASSERT_TRUE(app.input_then_wait("typed-right", [&] { app.type("open-sesame"); }));
    app.key("Return");
    ASSERT_TRUE(app.screenshot_until("opened", [&](const RgbaImage& img) { return near(img, cx, cy, kRed); }));
    // The password is nowhere in what the program wrote.
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
    EXPECT_EQ(app.stderr_text().find("open-sesame"), std::string::npos);
    EXPECT_EQ(app.stdout_text().find("open-sesame"), std::string::npos);
    for (const auto& e : fs::recursive_directory_iterator(app.settings_dir())) {
        if (e.is_regular_file()) {
            EXPECT_EQ(read_file(e.path()).find("open-sesame"), std::string::npos) << e.path();
        }
    }
}

// The box's hint ("Type password, then Enter") shows whole in the field of the usual 280-px side panel
// of a window 1600 px wide (it was cut to "Type password, then …", the box keeping to 216 px of a
// 248-px preview); in a 150-px panel, where it cannot fit, the field stays inside the preview and the
// hint ends with the ellipsis.
TEST(GuiPreview, ThePasswordBoxShowsItsWholeHintWhereThereIsRoom) {
    if (!have_qpdf()) GTEST_SKIP() << "qpdf is not installed";
    const struct {
        std::uint32_t window_w, window_h;
        float panel;
        bool whole;
    } cases[] = {{1600, 1000, 280, true}, {900, 640, 150, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.panel);
        App app("preview-password-hint-" + std::to_string(static_cast<int>(c.panel)));
        if (!app.ready()) GTEST_SKIP() << "no Xvfb";
        TempDir folder;
        ASSERT_TRUE(launch_on_locked_pdf(app, folder.path, c.panel)) << app.stderr_text();
        if (c.window_w != 900) {
            app.resize(c.window_w, c.window_h);
            ASSERT_TRUE(app.wait_for_size(c.window_w, c.window_h));
        }
        const ui::Rect r = preview_rect(static_cast<float>(c.window_w), static_cast<float>(c.window_h), c.panel);
        ASSERT_TRUE(app.screenshot_until("start", [](const RgbaImage& img) { return rows::rows_with_text(img) == 1; }));
        app.click(150, rows::row_centre(0));
        const std::optional<RgbaImage> asked =
            app.screenshot_until("asked", [&](const RgbaImage& img) { return field_hint(img, r).has_value(); });
        ASSERT_TRUE(asked && field_hint(*asked, r)) << "no password box";
        const std::optional<RgbaImage> shot = app.settled("hint");
        ASSERT_TRUE(shot);
        const std::optional<FieldHint> hint = field_hint(*shot, r);
        ASSERT_TRUE(hint);
        // The field inside the preview, the hint inside the field.
        EXPECT_GE(hint->field_left, r.x + 8);
        EXPECT_LE(hint->field_right, r.x + r.w - 8);
        EXPECT_GE(hint->ink_left, hint->field_left + 4);
        EXPECT_LE(hint->ink_right, hint->field_right - 4);
        // Its last glyph: the "r" of "Enter", as tall as a small letter, or the ellipsis's last dot.
        if (c.whole) {
            EXPECT_GE(hint->last_glyph_height, 6) << "the hint ends with the ellipsis";
        } else {
            EXPECT_LE(hint->last_glyph_height, 3) << "the hint does not end with the ellipsis";
        }
        app.signal(SIGTERM);
        EXPECT_EQ(app.wait_for_exit(), 0);
    }
}

// The box shown for a PDF reached with the arrow keys does not take the keyboard by itself: the Enter
// that follows gives it the keyboard and submits nothing, and then the typing goes into it.
TEST(GuiPreview, EnterGivesThePasswordBoxTheKeyboardWithoutSubmittingIt) {
    if (!have_qpdf()) GTEST_SKIP() << "qpdf is not installed";
    App app("preview-password-enter");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    ASSERT_TRUE(launch_on_locked_pdf(app, folder.path)) << app.stderr_text();
    const ui::Rect r = preview_rect();
    const float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
    ASSERT_TRUE(app.screenshot_until("start", [](const RgbaImage& img) { return rows::rows_with_text(img) == 1; }));
    app.key("Down");
    const auto asked =
        app.screenshot_until("asked", [&](const RgbaImage& img) { return field_hint(img, r).has_value(); });
    ASSERT_TRUE(asked && field_hint(*asked, r));
    ASSERT_TRUE(app.settled("asked-settled"));
    ASSERT_TRUE(app.input_then_wait("entered", [&] { app.key("Return"); }));
    app.type("a");
    // One masked character in the field: the hint is gone and a dot stands at the field's start.
    // (In a preview this wide the field's place does not hang on its hint's width.)
    const ui::Rect field = preview::pdf_password_box(r, 0).field;
    const ui::Rect start{field.x + 4, field.y + 6, 24, field.h - 12};
    const ui::Rect rest{field.x + 60, field.y + 6, field.w - 70, field.h - 12};
    auto typed = app.screenshot_until("typed", [&](const RgbaImage& img) {
        return ink_in(img, start) > 3 && ink_in(img, rest) == 0;
    });
    ASSERT_TRUE(typed);
    ASSERT_GT(ink_in(*typed, start), 3u) << "the typing did not reach the box";
    ASSERT_EQ(ink_in(*typed, rest), 0u);
    EXPECT_LT(danger_ink(*typed, r), 5u) << "the Enter submitted an empty password";
    app.key("BackSpace");
    app.type("open-sesame");
    app.key("Return");
    ASSERT_TRUE(app.screenshot_until("opened", [&](const RgbaImage& img) { return near(img, cx, cy, kRed); }));
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// The picture lies with its red half at the bottom (a quarter turn left), or at the right (half a
// turn): a band across the middle of each half holds one colour only, so a tilt shows.
bool band_is(const RgbaImage& img, float x0, float y0, float x1, float y1, std::array<std::uint8_t, 3> rgb) {
    const float steps = 40;
    for (float i = 0; i <= steps; ++i)
        if (!near(img, x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps, rgb)) return false;
    return true;
}

TEST(GuiPreview, TheGallerysRotateLeftTurnsThePictureAQuarterTurnEachPress) {
    App app("preview-gallery-rotate");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    write_halves(folder.path / "photo.png");
    ASSERT_TRUE(app.launch({folder.path.string()}) && app.wait_for_window()) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_until("details", [](const RgbaImage& img) { return rows::rows_with_text(img) == 1; }));
    pick_view(app, 6);
    panes::Tab tab;
    tab.view_mode = settings::ViewMode::gallery;
    tab.content_top = panes::rows_top_offset(settings::ViewMode::gallery, ui::PaneMetrics::default_metrics());
    const ui::Rect main = *panes::gallery_main_area(tab, kPaneW, kPaneH, panes::bottom_bar_height(1, 0));
    const ui::Rect area{main.x + kPaneX, main.y + kPaneY, main.w, main.h};
    const ui::Rect fit = panes::gallery_image_rect(area);
    const float cx = fit.x + fit.w / 2, cy = fit.y + fit.h / 2;
    // Upright: red left of the middle, blue right of it.
    ASSERT_TRUE(app.screenshot_until("upright", [&](const RgbaImage& img) {
        return band_is(img, cx - 60, cy - 80, cx - 60, cy + 80, kRed) && band_is(img, cx + 60, cy - 80, cx + 60, cy + 80, kBlue);
    })) << "no picture in the gallery";
    // The toolbar slides out from its handle; Rotate left turns the picture a quarter turn left: the
    // blue half on top, the red half below, level.
    const auto t = preview::preview_toolbar_rects(area);
    app.move_pointer(static_cast<std::int32_t>(t[preview::kHandle].x + 15), static_cast<std::int32_t>(t[preview::kHandle].y + 15));
    ASSERT_TRUE(app.settled("toolbar"));
    const auto left_x = static_cast<std::int32_t>(t[preview::kRotateLeft].x + 15);
    const auto left_y = static_cast<std::int32_t>(t[preview::kRotateLeft].y + 15);
    app.click(left_x, left_y);
    auto shot = app.screenshot_until("quarter", [&](const RgbaImage& img) {
        return band_is(img, cx - 100, cy - 40, cx + 100, cy - 40, kBlue) && band_is(img, cx - 100, cy + 40, cx + 100, cy + 40, kRed);
    });
    ASSERT_TRUE(shot && band_is(*shot, cx - 100, cy + 40, cx + 100, cy + 40, kRed)) << "not a level quarter turn left";
    // A second press: half a turn, red on the right.
    app.click(left_x, left_y);
    shot = app.screenshot_until("half", [&](const RgbaImage& img) {
        return band_is(img, cx - 40, cy - 100, cx - 40, cy + 100, kBlue) && band_is(img, cx + 40, cy - 100, cx + 40, cy + 100, kRed);
    });
    ASSERT_TRUE(shot && band_is(*shot, cx + 40, cy - 100, cx + 40, cy + 100, kRed)) << "the second press did not turn it";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

TEST(GuiPreview, PressesInsideThePanelLeaveTheListAlone) {
    App app("preview-panel-press");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    for (const char* n : {"a.txt", "b.txt", "c.txt", "d.txt"}) folder.write(n, "x");
    ASSERT_TRUE(launch_with_panel(app, folder.path)) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_until("start", [](const RgbaImage& img) { return rows::rows_with_text(img) == 4; }));
    const auto plain = app.screenshot("plain").value();
    // Ctrl+click selects b.txt: its row takes the selection colour.
    app.click_holding("Control_L", 150, rows::row_centre(1));
    auto selected = app.screenshot_until("selected", [&](const RgbaImage& img) {
        return changed_pixels(img, plain, 40, rows::row_top(1) + 2, 300, rows::row_top(1) + 20) > 500;
    });
    ASSERT_TRUE(selected);
    const ui::Rect r = preview_rect();
    // The list as it looks with the pointer resting in the panel.
    app.move_pointer(static_cast<std::int32_t>(r.x + 20), static_cast<std::int32_t>(r.y + r.h + 150));
    selected = app.settled("resting");
    ASSERT_TRUE(selected);
    // A press low in the panel, and a drag from the panel across the rows: the selection stays.
    app.click(static_cast<std::int32_t>(r.x + r.w / 2), static_cast<std::int32_t>(r.y + r.h + 150));
    app.drag(static_cast<std::int32_t>(r.x + 20), static_cast<std::int32_t>(r.y + r.h + 150), 150, rows::row_centre(3));
    // The pointer back in the panel, so that no row shows its hover mark.
    app.move_pointer(static_cast<std::int32_t>(r.x + 20), static_cast<std::int32_t>(r.y + r.h + 150));
    const auto after = app.settled("after");
    ASSERT_TRUE(after);
    EXPECT_LT(changed_pixels(*after, *selected, 40, rows::row_top(0), 300, rows::row_top(4)), 50u);
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

}  // namespace
}  // namespace folvin::test::gui
