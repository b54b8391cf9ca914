// The icon grid, the gallery and the column view in the real window: the view popup and Ctrl+wheel
// switch views and icon sizes and the tiles show the pictures; a folder opened in the column view
// opens the next column and a picture in it the preview column; the gallery steps with the arrow keys
// and a press on its filmstrip; a hovered folder with pictures wheels through them; a picture written
// over shows its new colour on its tile, one added to or written over in a folder its card; and the
// views of the tabs come back after a quit and a start.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>

#include "gui/details_rows.h"
#include "gui/gui_harness.h"
#include "gui/view_popup.h"
#include "panes/bottom_bar.h"
#include "panes/detail_panel.h"
#include "panes/tab.h"
#include "panes/views/column_view.h"
#include "panes/views/gallery.h"
#include "panes/views/icon_grid.h"
#include "settings/session.h"
#include "support/png_io.h"
#include "ui/layout_metrics.h"

namespace folvin::test::gui {
namespace {

namespace fs = std::filesystem;
using rows::kPaneW;
using rows::kPaneX;
using rows::kPaneY;
using settings::ViewMode;


using Rgb = std::array<std::uint8_t, 3>;
constexpr Rgb kRed{230, 30, 40}, kGreen{30, 200, 60}, kBlue{30, 40, 230};
constexpr Rgb kYellow{240, 200, 40}, kMagenta{200, 60, 200}, kCyan{40, 200, 200};

void write_plain(const fs::path& path, Rgb c, std::uint32_t w, std::uint32_t h) {
    ASSERT_TRUE(write_png(path, solid_image(w, h, c)));
}

// A folder "album" with three pictures, then blue, green and red pictures: listed as album, blue.png,
// green.png, red.png.
void make_pictures(const fs::path& root) {
    fs::create_directories(root / "album");
    write_plain(root / "album/1.png", kYellow, 96, 96);
    write_plain(root / "album/2.png", kMagenta, 96, 96);
    write_plain(root / "album/3.png", kCyan, 96, 96);
    write_plain(root / "blue.png", kBlue, 160, 120);
    write_plain(root / "green.png", kGreen, 160, 120);
    write_plain(root / "red.png", kRed, 160, 120);
}

struct Box {
    float x = 0, y = 0, w = 0, h = 0;
};

// Pixels of a box (window pixels) within 40 of a colour in every channel.
std::size_t pixels_near(const RgbaImage& img, const Box& b, Rgb rgb) {
    const std::uint8_t want[4] = {rgb[0], rgb[1], rgb[2], 255};
    std::size_t n = 0;
    const auto x0 = static_cast<std::uint32_t>(std::max(b.x, 0.0f)), y0 = static_cast<std::uint32_t>(std::max(b.y, 0.0f));
    for (std::uint32_t y = y0; y < static_cast<std::uint32_t>(b.y + b.h) && y < img.height; ++y)
        for (std::uint32_t x = x0; x < static_cast<std::uint32_t>(b.x + b.w) && x < img.width; ++x)
            if (!differs(img.at(x, y), want, 40)) ++n;
    return n;
}

const Box kContent{kPaneX, kPaneY + 62, kPaneW, kPaneH - 62 - 40};

// The icon box of grid item `index` at a zoom level, in window pixels.
Box icon_box(std::size_t index, float zoom) {
    const panes::IconGridMetrics m = panes::icon_grid_metrics(zoom);
    const std::size_t columns = panes::grid_columns(kPaneW, m.cell_width);
    const float top = panes::rows_top_offset(ViewMode::icon_grid, ui::PaneMetrics::default_metrics());
    const auto cell = panes::icon_grid_cell_origin(index, columns, m.cell_width, m.cell_height, kPaneX, kPaneY, 0, top);
    const auto box = panes::icon_box_origin(cell, m);
    return {box.x, box.y, m.icon, m.icon};
}

bool launch_on(App& app, const fs::path& folder) {
    return app.launch({folder.string()}) && app.wait_for_window();
}

// Each tile of the grid at `zoom` shows its picture: album's first card, then blue, green and red.
bool tiles_show(const RgbaImage& img, float zoom) {
    const float area = icon_box(1, zoom).w * icon_box(1, zoom).h;
    return pixels_near(img, icon_box(1, zoom), kBlue) > 0.3f * area &&
           pixels_near(img, icon_box(2, zoom), kGreen) > 0.3f * area &&
           pixels_near(img, icon_box(3, zoom), kRed) > 0.3f * area;
}

TEST(GuiViews, ThePopupAndCtrlWheelSwitchViewsAndTheTilesShowThePictures) {
    App app("views-switch");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    make_pictures(folder.path);
    ASSERT_TRUE(launch_on(app, folder.path)) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_until("details", [](const RgbaImage& img) { return rows::rows_with_text(img) == 4; }));

    // Large icons from the popup: 72-px tiles with the pictures in them.
    const float large = settings::first_zoom_of_size_class(2);
    pick_view(app, 1);
    auto shot = app.screenshot_until("large", [&](const RgbaImage& img) { return tiles_show(img, large); });
    ASSERT_TRUE(shot && tiles_show(*shot, large)) << "no picture tiles at the large size";

    // Ctrl+wheel up over the grid: one zoom step larger, the tiles grow to the next icon size.
    const auto cx = static_cast<std::int32_t>(kPaneX + kPaneW / 2), cy = static_cast<std::int32_t>(kPaneY + 400);
    app.move_pointer(cx, cy);
    ASSERT_TRUE(app.settled("large-settled"));
    app.click_holding("Control_L", cx, cy, 4);
    shot = app.screenshot_until("larger", [&](const RgbaImage& img) { return tiles_show(img, large + 1); });
    ASSERT_TRUE(shot && tiles_show(*shot, large + 1)) << "Ctrl+wheel did not grow the tiles";
    EXPECT_GT(pixels_near(*shot, kContent, kRed), pixels_near(*app.screenshot("large-again"), kContent, kRed) / 2);

    // Ctrl+wheel down through every size to the details list: rows of names, no picture tiles.
    for (int i = 0; i < 8; ++i) app.click_holding("Control_L", cx, cy, 5);
    shot = app.screenshot_until("back-to-details", [&](const RgbaImage& img) {
        return rows::rows_with_text(img) == 4 && pixels_near(img, kContent, kRed) < 400;
    });
    ASSERT_TRUE(shot);
    EXPECT_EQ(rows::rows_with_text(*shot), 4u);

    // Two more notches: the column view, then the gallery showing the first item large.
    app.click_holding("Control_L", cx, cy, 5);
    app.click_holding("Control_L", cx, cy, 5);
    panes::Tab tab;
    tab.view_mode = ViewMode::gallery;
    tab.content_top = panes::rows_top_offset(ViewMode::gallery, ui::PaneMetrics::default_metrics());
    const panes::GalleryLayout g = panes::gallery_layout(tab, kPaneX, kPaneY, kPaneW, kPaneH, panes::bottom_bar_height(1, 0));
    const Box strip{g.strip.x, g.strip.y, g.strip.w, g.strip.h};
    const Box image{g.image.x, g.image.y, g.image.w, g.image.h};
    // The strip fades the items away from the current one, so only the nearest two keep their colours.
    const auto gallery = [&](const RgbaImage& img) {
        return pixels_near(img, strip, kBlue) > 200 && pixels_near(img, image, kYellow) > 2000;
    };
    shot = app.screenshot_until("gallery", gallery);
    ASSERT_TRUE(shot && gallery(*shot)) << "no gallery of the pictures";

    // And back up with the popup's Small Icons row: list mode with small thumbnails beside the names.
    pick_view(app, 3);
    shot = app.screenshot_until("small", [](const RgbaImage& img) {
        return ink_pixels(img, 40, kPaneY + 62 + 4, 200, kPaneY + 62 + 18) > 20 && pixels_near(img, kContent, kBlue) > 40 &&
               pixels_near(img, kContent, kBlue) < 600;
    });
    ASSERT_TRUE(shot);
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// A picture another program writes over in place (another colour, another size) shows its new
// colour on its tile, without anything done in the window.
TEST(GuiViews, APictureWrittenOverShowsItsNewColourOnItsTile) {
    App app("views-tile-rewritten");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    write_plain(folder.path / "a.png", kBlue, 160, 120);
    folder.write("b.txt", "x");
    ASSERT_TRUE(launch_on(app, folder.path)) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_until("details", [](const RgbaImage& img) { return rows::rows_with_text(img) == 2; }));
    const float large = settings::first_zoom_of_size_class(2);
    pick_view(app, 1);
    const Box tile = icon_box(0, large);
    const float area = tile.w * tile.h;
    auto shot = app.screenshot_until("blue", [&](const RgbaImage& img) { return pixels_near(img, tile, kBlue) > 0.3f * area; });
    ASSERT_TRUE(shot && pixels_near(*shot, tile, kBlue) > 0.3f * area) << "no picture on the tile";
    write_plain(folder.path / "a.png", kYellow, 120, 120);
    shot = app.screenshot_until("yellow", [&](const RgbaImage& img) {
        return pixels_near(img, tile, kYellow) > 0.3f * area && pixels_near(img, tile, kBlue) == 0;
    });
    ASSERT_TRUE(shot);
    EXPECT_GT(pixels_near(*shot, tile, kYellow), 0.3f * area) << "the tile never took the new picture";
    EXPECT_EQ(pixels_near(*shot, tile, kBlue), 0u);
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

TEST(GuiViews, AFolderOpenedInTheColumnViewOpensTheNextColumnAndAPictureThePreviewColumn) {
    App app("views-columns");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    make_pictures(folder.path);
    ASSERT_TRUE(launch_on(app, folder.path)) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_until("details", [](const RgbaImage& img) { return rows::rows_with_text(img) == 4; }));
    pick_view(app, 5);
    const float top = kPaneY + panes::rows_top_offset(ViewMode::column_view, ui::PaneMetrics::default_metrics());
    const float rh = ui::row_height();
    const auto row_y = [&](int r) { return static_cast<std::int32_t>(top + rh * (static_cast<float>(r) + 0.5f)); };
    const auto column_ink = [&](const RgbaImage& img, int k, int r) {
        const auto x = static_cast<std::uint32_t>(kPaneX + panes::kColumnWidth * static_cast<float>(k));
        const auto y = static_cast<std::uint32_t>(top + rh * static_cast<float>(r));
        return ink_pixels(img, x + 20, y + 3, x + 200, y + static_cast<std::uint32_t>(rh) - 3);
    };
    // One column of four names, nothing right of it.
    ASSERT_TRUE(app.screenshot_until("one-column", [&](const RgbaImage& img) {
        return column_ink(img, 0, 3) > 20 && column_ink(img, 0, 4) == 0 && column_ink(img, 1, 0) == 0;
    }));

    // album opens a second column with its three pictures.
    app.click(static_cast<std::int32_t>(kPaneX + 80), row_y(0));
    auto shot = app.screenshot_until("two-columns", [&](const RgbaImage& img) {
        return column_ink(img, 1, 2) > 20 && column_ink(img, 1, 3) == 0;
    });
    ASSERT_TRUE(shot && column_ink(*shot, 1, 2) > 20) << "the album's column did not open";

    // 2.png in it: the preview column right of the two shows the magenta picture.
    app.click(static_cast<std::int32_t>(kPaneX + panes::kColumnWidth + 80), row_y(1));
    const Box preview{kPaneX + 2 * panes::kColumnWidth, top, kPaneW - 2 * panes::kColumnWidth, 300};
    shot = app.screenshot_until("preview", [&](const RgbaImage& img) { return pixels_near(img, preview, kMagenta) > 5000; });
    ASSERT_TRUE(shot && pixels_near(*shot, preview, kMagenta) > 5000) << "no preview column";
    // The keyboard: Down opens 3.png in its place.
    app.key("Down");
    shot = app.screenshot_until("next", [&](const RgbaImage& img) { return pixels_near(img, preview, kCyan) > 5000; });
    ASSERT_TRUE(shot && pixels_near(*shot, preview, kCyan) > 5000);
    EXPECT_EQ(pixels_near(*shot, preview, kMagenta), 0u);
    // Left takes the focus back to the album in the first column; Down there opens blue.png in its
    // place: the album's column goes and the preview shows blue.
    app.key("Left");
    app.key("Down");
    shot = app.screenshot_until("left-down", [&](const RgbaImage& img) {
        return pixels_near(img, {kPaneX + panes::kColumnWidth, top, kPaneW - panes::kColumnWidth, 300}, kBlue) > 5000;
    });
    ASSERT_TRUE(shot && pixels_near(*shot, preview, kCyan) == 0) << "Left and Down did not move to the first column";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

TEST(GuiViews, TheGalleryStepsWithTheArrowKeysAndItsFilmstrip) {
    App app("views-gallery");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    make_pictures(folder.path);
    ASSERT_TRUE(launch_on(app, folder.path)) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_until("details", [](const RgbaImage& img) { return rows::rows_with_text(img) == 4; }));
    pick_view(app, 6);
    panes::Tab tab;
    tab.view_mode = ViewMode::gallery;
    tab.content_top = panes::rows_top_offset(ViewMode::gallery, ui::PaneMetrics::default_metrics());
    const panes::GalleryLayout g = panes::gallery_layout(tab, kPaneX, kPaneY, kPaneW, kPaneH, panes::bottom_bar_height(1, 0));
    const Box image{g.image.x, g.image.y, g.image.w, g.image.h};
    const float big = 0.2f * g.image.w * g.image.h;
    // The gallery opens on the first item (the album folder); Right shows blue.png large, then green.png.
    ASSERT_TRUE(app.screenshot_until("gallery", [&](const RgbaImage& img) { return pixels_near(img, image, kYellow) > 200; }));
    app.key("Right");
    auto shot = app.screenshot_until("blue", [&](const RgbaImage& img) { return pixels_near(img, image, kBlue) > big; });
    ASSERT_TRUE(shot && pixels_near(*shot, image, kBlue) > big) << "Right did not step to blue.png";
    app.key("Right");
    shot = app.screenshot_until("green", [&](const RgbaImage& img) {
        return pixels_near(img, image, kGreen) > big && pixels_near(img, image, kBlue) == 0;
    });
    ASSERT_TRUE(shot && pixels_near(*shot, image, kGreen) > big) << "Right did not step to green.png";
    app.key("Left");
    shot = app.screenshot_until("blue-again", [&](const RgbaImage& img) {
        return pixels_near(img, image, kBlue) > big && pixels_near(img, image, kGreen) == 0;
    });
    ASSERT_TRUE(shot && pixels_near(*shot, image, kBlue) > big) << "Left did not step back";

    // A press on red.png's thumbnail in the strip (the strip centred on item 1) shows it.
    const auto c = panes::filmstrip_item_center(g.strip, g.vertical, 3, 1.0f);
    app.click(static_cast<std::int32_t>(c.x), static_cast<std::int32_t>(c.y));
    shot = app.screenshot_until("red", [&](const RgbaImage& img) {
        return pixels_near(img, image, kRed) > big && pixels_near(img, image, kBlue) == 0;
    });
    ASSERT_TRUE(shot && pixels_near(*shot, image, kRed) > big) << "the strip's thumbnail did not step the gallery";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// The album's large picture in hover mode, under the pointer at (x, y): a wheel notch down steps to its
// second picture, two notches up go back past the first to the last.
void wheel_through_album(App& app, std::int32_t x, std::int32_t y, const Box& large) {
    const float all = large.w * large.h;
    app.click(x, y, 5);
    auto shot = app.screenshot_until("next", [&](const RgbaImage& img) { return pixels_near(img, large, kMagenta) > 0.9f * all; });
    ASSERT_TRUE(shot && pixels_near(*shot, large, kMagenta) > 0.9f * all) << "the wheel did not step the pictures";
    app.click(x, y, 4);
    app.click(x, y, 4);
    shot = app.screenshot_until("last", [&](const RgbaImage& img) { return pixels_near(img, large, kCyan) > 0.9f * all; });
    ASSERT_TRUE(shot && pixels_near(*shot, large, kCyan) > 0.9f * all);
}

TEST(GuiViews, TheWheelOverAHoveredFolderStepsThroughItsPictures) {
    App app("views-folder-thumb");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    make_pictures(folder.path);
    ASSERT_TRUE(launch_on(app, folder.path)) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_until("details", [](const RgbaImage& img) { return rows::rows_with_text(img) == 4; }));
    const float xl = settings::first_zoom_of_size_class(3);
    pick_view(app, 0);
    const Box box = icon_box(0, xl);
    // At rest the album shows its three pictures as cards.
    auto shot = app.screenshot_until("cards", [&](const RgbaImage& img) {
        return pixels_near(img, box, kYellow) > 300 && pixels_near(img, box, kMagenta) > 100 && pixels_near(img, box, kCyan) > 100;
    });
    ASSERT_TRUE(shot && pixels_near(*shot, box, kYellow) > 300) << "no picture cards on the album";
    // Hovered: the first picture large over the folder.
    const auto hx = static_cast<std::int32_t>(box.x + box.w / 2), hy = static_cast<std::int32_t>(box.y + box.h / 2);
    app.move_pointer(hx, hy);
    const Box large{box.x + 0.35f * box.w, box.y + 0.1f * box.h, 0.3f * box.w, 0.4f * box.h};
    const float all = large.w * large.h;
    shot = app.screenshot_until("hover", [&](const RgbaImage& img) { return pixels_near(img, large, kYellow) > 0.9f * all; });
    ASSERT_TRUE(shot && pixels_near(*shot, large, kYellow) > 0.9f * all) << "hovering showed no large picture";
    wheel_through_album(app, hx, hy, large);
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

TEST(GuiViews, TheWheelOverTheDetailPanelsFolderThumbnailStepsThroughItsPictures) {
    App app("views-panel-folder-thumb");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    make_pictures(folder.path);
    ASSERT_TRUE(launch_on(app, folder.path)) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_until("details", [](const RgbaImage& img) { return rows::rows_with_text(img) == 4; }));
    app.click(150, rows::row_centre(0));  // the album
    // The detail panel from its button in the bottom bar (one-digit counts, 8.9 px a digit).
    const panes::BottomBarLayout l = panes::BottomBarLayout::make(kPaneW, kPaneH, 1, 8.9f, 8.9f, 1);
    app.click(static_cast<std::int32_t>(kPaneX + l.detail_x + l.detail_w / 2),
              static_cast<std::int32_t>(kPaneY + l.row_y + l.row_h / 2));
    panes::Tab tab;
    tab.detail_hidden = false;
    tab.detail_size = settings::DEFAULT_DETAIL_SIZE;
    const ui::Rect r = *panes::side_detail_preview_layout(tab, kPaneW, kPaneH, panes::bottom_bar_height(1, 0),
                                                          ui::PaneMetrics::default_metrics());
    const Box preview{kPaneX + r.x, kPaneY + r.y, r.w, r.h};
    // The album's cards in the panel, its first picture in front.
    auto shot = app.screenshot_until("cards", [&](const RgbaImage& img) { return pixels_near(img, preview, kYellow) > 300; });
    ASSERT_TRUE(shot && pixels_near(*shot, preview, kYellow) > 300) << "no folder thumbnail in the panel";
    // Resting on it shows one picture large; a wheel notch down steps to the next picture.
    const float side = std::clamp(std::min(r.w, r.h) * 0.96f, 48.0f, 240.0f);
    const float cx = preview.x + preview.w / 2, top = preview.y + (preview.h - side) / 2;
    const float e = 0.68f * side;
    const Box large{cx - 0.25f * e, top + 0.02f * side + 0.25f * e, 0.5f * e, 0.5f * e};
    const auto hx = static_cast<std::int32_t>(cx), hy = static_cast<std::int32_t>(large.y + large.h / 2);
    app.move_pointer(hx, hy);
    ASSERT_TRUE(app.settled("hover"));
    wheel_through_album(app, hx, hy, large);
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// A folder shown in the icon grid gets its picture card once another program puts a picture into it,
// and the card shows the picture's new look once the program writes it over in place.
TEST(GuiViews, APictureAddedToOrRewrittenInAShownFolderShowsOnItsThumbnail) {
    App app("views-folder-thumb-added");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    folder.write("album/notes.txt", "no pictures yet");
    write_plain(folder.path / "blue.png", kBlue, 160, 120);
    ASSERT_TRUE(launch_on(app, folder.path)) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_until("details", [](const RgbaImage& img) { return rows::rows_with_text(img) == 2; }));
    const float xl = settings::first_zoom_of_size_class(3);
    pick_view(app, 0);
    const Box box = icon_box(0, xl);
    const float area = icon_box(1, xl).w * icon_box(1, xl).h;
    auto shot = app.screenshot_until("grid", [&](const RgbaImage& img) { return pixels_near(img, icon_box(1, xl), kBlue) > 0.3f * area; });
    ASSERT_TRUE(shot);
    EXPECT_EQ(pixels_near(*shot, box, kYellow), 0u);
    write_plain(folder.path / "album/added.png", kYellow, 96, 96);
    shot = app.screenshot_until("card", [&](const RgbaImage& img) { return pixels_near(img, box, kYellow) > 300; });
    ASSERT_TRUE(shot && pixels_near(*shot, box, kYellow) > 300) << "the added picture shows on the folder";
    ASSERT_TRUE(app.settled("card-settled"));
    write_plain(folder.path / "album/added.png", kGreen, 96, 96);
    shot = app.screenshot_until("rewritten", [&](const RgbaImage& img) {
        return pixels_near(img, box, kGreen) > 300 && pixels_near(img, box, kYellow) == 0;
    });
    ASSERT_TRUE(shot);
    EXPECT_GT(pixels_near(*shot, box, kGreen), 300u) << "the card never took the picture written over";
    EXPECT_EQ(pixels_near(*shot, box, kYellow), 0u) << "the card still shows the old picture";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

TEST(GuiViews, TheDetailButtonShowsThePanelAndItsPickerPutsItOnASide) {
    App app("views-detail");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    make_pictures(folder.path);
    ASSERT_TRUE(launch_on(app, folder.path)) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_until("details", [](const RgbaImage& img) { return rows::rows_with_text(img) == 4; }));
    app.click(150, rows::row_centre(1));  // blue.png
    // The bar with one-digit counts (a digit of the 14-px interface font is 8.9 px wide).
    const panes::BottomBarLayout l = panes::BottomBarLayout::make(kPaneW, kPaneH, 1, 8.9f, 8.9f, 1);
    const auto bx = static_cast<std::int32_t>(kPaneX + l.detail_x + l.detail_w / 2);
    const auto by = static_cast<std::int32_t>(kPaneY + l.row_y + l.row_h / 2);
    const float panel = settings::DEFAULT_DETAIL_SIZE;
    const Box right{kPaneX + kPaneW - panel, kContent.y, panel, kContent.h};
    const Box left{kPaneX, kContent.y, panel, kContent.h};
    app.click(bx, by);
    auto shot = app.screenshot_until("panel", [&](const RgbaImage& img) { return pixels_near(img, right, kBlue) > 5000; });
    ASSERT_TRUE(shot && pixels_near(*shot, right, kBlue) > 5000) << "the detail button showed no panel on the right";
    // Resting on the button slides its four side squares out above it; the third is the left side.
    const ui::Rect sq = l.side_picker_squares()[2];
    const Box square{kPaneX + sq.x, kPaneY + sq.y, sq.w, sq.h};
    const auto sq_ink = [&](const RgbaImage& img) {
        return ink_pixels(img, static_cast<std::uint32_t>(square.x), static_cast<std::uint32_t>(square.y),
                          static_cast<std::uint32_t>(square.x + square.w), static_cast<std::uint32_t>(square.y + square.h));
    };
    app.move_pointer(bx, by);
    shot = app.screenshot_until("picker", [&](const RgbaImage& img) { return sq_ink(img) > 20; });
    ASSERT_TRUE(shot && sq_ink(*shot) > 20) << "no side picker over the detail button";
    app.settled("picker-out");
    app.click(static_cast<std::int32_t>(square.x + square.w / 2), static_cast<std::int32_t>(square.y + square.h / 2));
    shot = app.screenshot_until("left", [&](const RgbaImage& img) {
        return pixels_near(img, left, kBlue) > 5000 && pixels_near(img, right, kBlue) == 0;
    });
    ASSERT_TRUE(shot && pixels_near(*shot, left, kBlue) > 5000) << "the picker did not move the panel to the left";
    // The icon grid keeps the panel on the left, the tiles right of it.
    pick_view(app, 1);
    shot = app.screenshot_until("grid", [&](const RgbaImage& img) {
        return pixels_near(img, left, kBlue) > 5000 && pixels_near(img, {kPaneX + panel, kContent.y, kPaneW - panel, kContent.h}, kRed) > 1000;
    });
    ASSERT_TRUE(shot && pixels_near(*shot, left, kBlue) > 5000) << "the icon grid lost the panel";
    // The button again hides it: the tiles take the whole width again.
    app.click(bx, by);
    const float large = settings::first_zoom_of_size_class(2);
    shot = app.screenshot_until("hidden", [&](const RgbaImage& img) { return tiles_show(img, large); });
    ASSERT_TRUE(shot && tiles_show(*shot, large)) << "the detail button did not hide the panel";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

TEST(GuiViews, TheViewsOfTheTabsComeBackAfterAQuitAndAStart) {
    App app("views-restore");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    make_pictures(folder.path);
    // Two tabs on the folder, both in the details list.
    settings::TabSpec spec;
    spec.location = folder.path;
    settings::LeafSpec leaf;
    leaf.tabs = {spec, spec};
    fs::create_directories(app.settings_dir());
    std::ofstream(app.settings_dir() / "session.ini", std::ios::binary)
        << settings::format_session_ini(settings::LayoutNode{settings::PaneSpec::make_leaf(leaf), 0});
    ASSERT_TRUE(app.launch({}) && app.wait_for_window()) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_until("details", [](const RgbaImage& img) { return rows::rows_with_text(img) == 4; }));
    // The first in extra large icons, the second in the column view.
    const float xl = settings::first_zoom_of_size_class(3);
    pick_view(app, 0);
    ASSERT_TRUE(app.screenshot_until("extra-large", [&](const RgbaImage& img) { return tiles_show(img, xl); }));
    app.chord("Control_L+Tab");
    ASSERT_TRUE(app.screenshot_until("second-tab", [](const RgbaImage& img) { return rows::rows_with_text(img) == 4; }));
    pick_view(app, 5);
    const float top = kPaneY + panes::rows_top_offset(ViewMode::column_view, ui::PaneMetrics::default_metrics());
    const auto column_rows = [&](const RgbaImage& img) {
        int n = 0;
        for (int r = 0; r < 6; ++r) {
            const auto y = static_cast<std::uint32_t>(top + ui::row_height() * static_cast<float>(r));
            if (ink_pixels(img, kPaneX + 20, y + 3, kPaneX + 200, y + static_cast<std::uint32_t>(ui::row_height()) - 3) > 20) ++n;
        }
        return n;
    };
    ASSERT_TRUE(app.screenshot_until("columns", [&](const RgbaImage& img) {
        return column_rows(img) == 4 && pixels_near(img, kContent, kBlue) == 0;
    }));
    app.signal(SIGTERM);
    ASSERT_EQ(app.wait_for_exit(), 0) << app.stderr_text();
    const auto saved = settings::parse_session_ini(read_file(app.settings_dir() / "session.ini"));
    ASSERT_TRUE(saved && saved->root.leaf());
    const auto& tabs = saved->root.leaf()->tabs;
    ASSERT_EQ(tabs.size(), 2u);
    EXPECT_EQ(tabs[0].view, ViewMode::icon_grid);
    EXPECT_EQ(tabs[0].icon_size_class, 3);
    EXPECT_EQ(tabs[1].view, ViewMode::column_view);

    // The next start: the column view in the active second tab, and the first tab's large tiles.
    app.exit_status.reset();
    ASSERT_TRUE(app.launch({}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    auto shot = app.screenshot_until("restored-columns", [&](const RgbaImage& img) {
        return column_rows(img) == 4 && pixels_near(img, kContent, kBlue) == 0;
    });
    ASSERT_TRUE(shot && column_rows(*shot) == 4) << "the column view did not come back";
    app.chord("Control_L+Shift_L+Tab");
    shot = app.screenshot_until("restored-grid", [&](const RgbaImage& img) { return tiles_show(img, xl); });
    ASSERT_TRUE(shot && tiles_show(*shot, xl)) << "the icon grid did not come back at its size";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

}  // namespace
}  // namespace folvin::test::gui
