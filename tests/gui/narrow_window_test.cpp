// A narrow window or pane keeps what a person needs to use it: a pane at the window's top right too
// narrow to show a tab beside the window's buttons shows its tabs in a row below them, and at the
// window's smallest size the sidebar gives way to the pane.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <fstream>

#include "gui/gui_harness.h"
#include "gui/saved_layouts.h"
#include "settings/session.h"
#include "settings/theme.h"
#include "ui/draw_primitives.h"

namespace folvin::test::gui {
namespace {

// Pixels of the box [y0, y1) × [x0, x1) within 40 of a packed theme colour.
std::size_t near_entry(const RgbaImage& img, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
                       ui::PackedColor c) {
    return pixels_near(img, x0, y0, x1, y1,
                       {static_cast<std::uint8_t>(c & 0xff), static_cast<std::uint8_t>((c >> 8) & 0xff),
                        static_cast<std::uint8_t>((c >> 16) & 0xff)});
}

TEST(GuiNarrowWindow, APaneTooNarrowBesideTheWindowButtonsShowsItsTabAndPlusBelowThem) {
    App app("narrow-pane");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir left, right;
    left.write("left.txt", "x");
    right.write("right.txt", "x");
    // Two panes side by side, the right one about 132 px wide: in the 900-px window it spans
    // x 761.7 … 894, under the caption buttons (774 … 894).
    settings::LayoutNode two;
    two.root = settings::PaneSpec::make_split(settings::SplitOrientation::side_by_side, 0.85f,
                                              one_tab_leaf(left.path), one_tab_leaf(right.path));
    std::filesystem::create_directories(app.settings_dir());
    std::ofstream(app.settings_dir() / "session.ini", std::ios::binary) << settings::format_session_ini(two);
    ASSERT_TRUE(app.launch({}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    // Its tab row lies below the buttons' band (y 38 … 60), its navigation bar 28 px lower than in a
    // pane whose tabs stand beside the buttons: the back arrow at x 774 … 798, y 67 … 89.
    const auto back_arrow = [](const RgbaImage& img) { return ink_pixels(img, 776, 68, 796, 88); };
    auto shot = app.screenshot_until("restored", [&](const RgbaImage& img) { return back_arrow(img) > 5; });
    ASSERT_TRUE(shot);
    shot = app.settled("settled");
    ASSERT_TRUE(shot);
    EXPECT_GT(back_arrow(*shot), 5u) << "the navigation bar did not move below a row of tabs";
    // The tab (80 wide from x 774, its bottom border at y 59 in entry 27) and the "+" 8 px after it.
    EXPECT_GT(near_entry(*shot, 778, 59, 850, 60, settings::current_theme_colors()[27]), 50u) << "no tab";
    EXPECT_GT(ink_pixels(*shot, 863, 39, 882, 59), 5u) << "no new-tab button";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

TEST(GuiNarrowWindow, AtTheSmallestWindowTheSidebarGivesWayToThePane) {
    App app("narrow-sidebar");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    folder.write("a.txt", "x");
    write_sidebar_config(app.settings_dir());
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    app.resize(480, 320);
    ASSERT_TRUE(app.wait_for_size(480, 320));
    // The pane keeps 300 px: it starts at x 174, its active tab's left border (the focused pane's
    // accent) 12 px in, from y 10 down the tab strip.
    const ui::PackedColor accent = settings::current_theme_colors()[29];
    const auto tab_edge = [&](const RgbaImage& img) { return near_entry(img, 185, 12, 188, 30, accent); };
    auto shot = app.screenshot_until("small", [&](const RgbaImage& img) { return img.width == 480 && tab_edge(img) > 12; });
    ASSERT_TRUE(shot);
    shot = app.settled("small-settled");
    ASSERT_TRUE(shot);
    EXPECT_GT(tab_edge(*shot), 12u) << "the sidebar kept its width";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

}  // namespace
}  // namespace folvin::test::gui
