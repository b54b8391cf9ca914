// The start page and the navigation bar's buttons in the real window: a real click on the Command
// Palette row of a start page opens the palette, in a pane that holds only the start page and in a
// start-page tab beside a folder tab; the pointer resting on the Up button of a larger window lights
// that button.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include "gui/gui_harness.h"
#include "panes/nav_bar.h"
#include "panes/tab_strip.h"
#include "settings/session.h"
#include "ui/layout_metrics.h"
#include "ui/window_chrome.h"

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

// The history dropdown of a narrow pane on the right reaches over its left neighbour (it is not cut
// at its pane's edge), and a press on a row there goes to the dropdown.
TEST(GuiNavBar, TheHistoryDropdownOfANarrowPaneReachesOverItsNeighbour) {
    TempDir left, right;
    left.write("one.txt", "1");
    right.write("sub/inner.txt", "1");
    App app("nav-dropdown-overlay");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    auto leaf_at = [](const fs::path& folder) {
        settings::TabSpec tab;
        tab.location = folder;
        settings::LeafSpec leaf;
        leaf.tabs = {tab};
        return settings::PaneSpec::make_leaf(leaf);
    };
    constexpr float kRatio = 0.72f;
    settings::LayoutNode layout{settings::PaneSpec::make_split(settings::SplitOrientation::side_by_side, kRatio,
                                                               leaf_at(left.path), leaf_at(right.path)),
                                1};
    fs::create_directories(app.settings_dir());
    std::ofstream(app.settings_dir() / "session.ini", std::ios::binary) << settings::format_session_ini(layout);
    ASSERT_TRUE(app.launch({}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();

    // The pane area is 888 wide from x 6; the 6-px divider splits the rest.
    const float first_w = kRatio * (888 - 6);
    const float right_x = kPaneX + first_w + 6, right_w = 888 - 6 - first_w;
    const auto rx = static_cast<std::int32_t>(right_x);
    // A pane this narrow has no room for a tab beside the window's buttons: its tab goes to a row below
    // them, and everything under the strip moves down with it.
    const std::array<float, 1> one_tab{100.0f};
    const float below = panes::tab_strip_layout(one_tab, false, false, right_w, ui::left_chrome_inset(right_x, kPaneY),
                                                ui::right_chrome_inset(right_x, kPaneY, right_w, 900))
                            .strip_height -
                        panes::one_row_strip_height();
    const auto drop = static_cast<std::uint32_t>(below);
    const std::uint32_t row_top = kPaneY + drop + 30 + 28 + 4 + 22;
    auto right_row = [&](const RgbaImage& img) { return ink_pixels(img, rx + 30, row_top + 3, rx + 200, row_top + 19); };
    auto start = app.screenshot_until("start", [&](const RgbaImage& img) { return right_row(img) > 20; });
    ASSERT_TRUE(start);
    // Into "sub" with a double click, so that the history holds two places.
    app.click(rx + 60, static_cast<std::int32_t>(row_top + 11));
    app.click(rx + 60, static_cast<std::int32_t>(row_top + 11));
    auto in_sub = app.screenshot_until("in-sub", [&](const RgbaImage& img) {
        return changed_pixels(*start, img, rx + 30, row_top + 3, rx + 200, row_top + 19) > 20;
    });
    ASSERT_TRUE(in_sub);
    const auto plain = app.settled("plain");
    ASSERT_TRUE(plain);

    // The history button of the right pane opens the dropdown: 360 wide, so it ends at the window's
    // 6-px margin and reaches about 110 px into the left pane.
    const ui::PaneMetrics m = ui::PaneMetrics::make(ui::tab_strip_height());
    const ui::Rect button = panes::nav_bar_layout(right_w, m).button(panes::NavSlot::history).rect;
    app.click(static_cast<std::int32_t>(right_x + button.x + button.w / 2), static_cast<std::int32_t>(kPaneY + below + button.y + button.h / 2));
    const std::uint32_t menu_left = 894 - 360, menu_top = kPaneY + drop + 30 + 28;
    auto over_left = [&](const RgbaImage& img) {
        return changed_pixels(*plain, img, menu_left + 4, menu_top + 4, rx - 4, menu_top + 48) > 500;
    };
    auto open = app.screenshot_until("open", over_left);
    ASSERT_TRUE(open);
    EXPECT_TRUE(over_left(*open)) << "the dropdown is cut at its pane's edge";

    // Its first row (the right folder) lies over the left pane; a press there goes back to it.
    app.click(static_cast<std::int32_t>(menu_left + 40), static_cast<std::int32_t>(menu_top + 4 + 11));
    auto back = app.screenshot_until("back", [&](const RgbaImage& img) {
        return changed_pixels(*start, img, rx + 30, row_top + 3, rx + 200, row_top + 19) == 0;
    });
    ASSERT_TRUE(back);
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
    const std::string session = read_file(app.settings_dir() / "session.ini");
    EXPECT_EQ(session.find((right.path / "sub").string()), std::string::npos) << session;
}

}  // namespace
}  // namespace folvin::test::gui
