// The start page and the navigation bar's buttons in the real window: a real click on the Command
// Palette row of a start page opens the palette, in a pane that holds only the start page and in a
// start-page tab beside a folder tab; the pointer resting on the Up button of a larger window lights
// that button.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include "gui/gui_harness.h"
#include "panes/nav_bar.h"
#include "settings/session.h"
#include "ui/layout_metrics.h"

namespace folvin::test::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// At scale 1 the window is 900 × 640 and a lone pane spans x 6 … 894 from y 6; the palette's panel is
// 556 wide and centred (x 172 … 728) from y 54.
constexpr std::int32_t kPaneX = 6, kPaneY = 6;

// The first row of start-page text from the top, left of the centre line (the Command Palette's row).
std::uint32_t first_row_band(const RgbaImage& img, std::uint32_t centre, std::uint32_t from) {
    for (std::uint32_t y = from; y < 600; ++y)
        if (ink_pixels(img, centre - 200, y, centre - 14, y + 1) > 3) return y;
    return 0;
}

TEST(GuiStartPage, ItsCommandPaletteRowOpensThePalette) {
    App app("start-page-palette");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    // No folder: the only tab shows the start page.
    ASSERT_TRUE(app.launch({}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    // The start page's rows around the pane's middle: ink on both sides of the centre line.
    const std::uint32_t centre = kPaneX + 888 / 2;
    auto rows_shown = [&](const RgbaImage& img) {
        return ink_pixels(img, centre - 260, 120, centre - 12, 420) > 200 &&
               ink_pixels(img, centre + 12, 120, centre + 200, 420) > 100;
    };
    auto page = app.screenshot_until("start-page", rows_shown);
    ASSERT_TRUE(page);
    ASSERT_TRUE(rows_shown(*page));

    // The first row is the Command Palette's.
    const std::uint32_t first = first_row_band(*page, centre, 40);
    ASSERT_GT(first, 0u);
    // Left of the start page's names, where the palette's row labels will stand, nothing is drawn yet.
    auto palette_labels = [](const RgbaImage& img) { return ink_pixels(img, 185, 120, 235, 470); };
    ASSERT_LT(palette_labels(*page), 20u);
    app.click(static_cast<std::int32_t>(centre - 60), static_cast<std::int32_t>(first + 6));
    auto opened = app.screenshot_until("palette", [&](const RgbaImage& img) { return palette_labels(img) > 300; });
    ASSERT_TRUE(opened);
    EXPECT_GT(palette_labels(*opened), 300u) << "the palette's rows: Language, UI Scale, Show Hidden Items …";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

TEST(GuiStartPage, AStartPageTabBesideAFolderTabOpensThePaletteToo) {
    TempDir folder;
    folder.write("one.txt", "1");
    App app("start-page-beside");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    // A saved workspace of one pane: a tab on the folder and, active beside it, a tab at the start page.
    settings::TabSpec in_folder;
    in_folder.location = folder.path;
    settings::TabSpec welcome;
    welcome.location = settings::StartPageLocation{};
    settings::LeafSpec leaf;
    leaf.tabs = {in_folder, welcome};
    leaf.active = 1;
    fs::create_directories(app.settings_dir());
    std::ofstream(app.settings_dir() / "session.ini", std::ios::binary)
        << settings::format_session_ini(settings::LayoutNode{settings::PaneSpec::make_leaf(leaf), 0});

    ASSERT_TRUE(app.launch({}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    const std::uint32_t centre = kPaneX + 888 / 2;
    // The rows stand under the navigation bar and the header's row (the tab strip, the bar and 26 px).
    const std::uint32_t below_bars = kPaneY + 30 + 28 + 4 + 22;
    auto page = app.screenshot_until("start-page", [&](const RgbaImage& img) {
        return ink_pixels(img, centre - 260, below_bars, centre - 12, 500) > 200;
    });
    ASSERT_TRUE(page);
    const std::uint32_t first = first_row_band(*page, centre, below_bars);
    ASSERT_GT(first, below_bars);
    auto palette_labels = [](const RgbaImage& img) { return ink_pixels(img, 185, 120, 235, 470); };
    ASSERT_LT(palette_labels(*page), 20u);
    app.click(static_cast<std::int32_t>(centre - 60), static_cast<std::int32_t>(first + 6));
    auto opened = app.screenshot_until("palette", [&](const RgbaImage& img) { return palette_labels(img) > 300; });
    ASSERT_TRUE(opened);
    EXPECT_GT(palette_labels(*opened), 300u);
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

TEST(GuiNavBar, TheUpButtonLightsUnderThePointerInALargerWindow) {
    App app("nav-up-hover");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    folder.write("inner/one.txt", "1");
    ASSERT_TRUE(app.launch({(folder.path / "inner").string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    app.resize(1280, 800);
    ASSERT_TRUE(app.wait_for_size(1280, 800));
    const ui::PaneMetrics m = ui::PaneMetrics::make(ui::tab_strip_height());
    const ui::Rect up = panes::nav_bar_layout(1280 - 12, m).button(panes::NavSlot::up).rect;
    const auto x0 = static_cast<std::uint32_t>(kPaneX + up.x), y0 = static_cast<std::uint32_t>(kPaneY + up.y);
    app.move_pointer(600, 500);
    const auto plain = app.settled("plain");
    ASSERT_TRUE(plain);
    // The pointer where a person reported it: about (82, 50), inside the Up button.
    const std::int32_t px = 82, py = 50;
    ASSERT_GE(px, static_cast<std::int32_t>(x0));
    ASSERT_LT(px, static_cast<std::int32_t>(x0 + up.w));
    ASSERT_GE(py, static_cast<std::int32_t>(y0));
    ASSERT_LT(py, static_cast<std::int32_t>(y0 + up.h));
    app.move_pointer(px, py);
    auto lit = app.screenshot_until("hovered", [&](const RgbaImage& img) {
        return changed_pixels(img, *plain, x0, y0, x0 + 24, y0 + 22) > 100;
    });
    ASSERT_TRUE(lit);
    EXPECT_GT(changed_pixels(*lit, *plain, x0, y0, x0 + 24, y0 + 22), 100u) << "the button's fill";
    // Its neighbours stay as they were.
    EXPECT_EQ(changed_pixels(*lit, *plain, x0 - 26, y0, x0 - 2, y0 + 22), 0u);
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

}  // namespace
}  // namespace folvin::test::gui
