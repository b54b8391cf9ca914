// A narrow window or pane keeps what a person needs to use it: a pane at the window's top right too
// narrow to show a tab beside the window's buttons shows its tabs in a row below them, at the
// window's smallest size the sidebar gives way to the pane, and in a small window every pane keeps
// its new-tab button.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// The tab counts of the saved workspace's panes, in tree order ("L <active> <tabs>" lines).
std::vector<int> saved_tab_counts(const std::filesystem::path& session) {
    std::vector<int> out;
    std::istringstream in(read_file(session));
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("L ")) continue;
        std::istringstream words(line.substr(2));
        int active = 0, tabs = 0;
        words >> active >> tabs;
        out.push_back(tabs);
    }
    return out;
}

struct SmallWindowCase {
    const char* name;
    std::uint32_t width, height;
    int panes;     // side by side: the second (and third) in splits to the right
    float ratio;   // of the outer split
    // Where each pane's new-tab button stands in that window: the sidebar gives way first (to 162 px
    // at 480, 167 at 560), then each pane keeps 121 px, the room of a tab (80 px for a short title)
    // and the button; a pane under the caption buttons shows its tabs in a row below them.
    std::vector<std::pair<std::int32_t, std::int32_t>> plus;
};

void PrintTo(const SmallWindowCase& c, std::ostream* out) { *out << c.name; }

class GuiSmallWindow : public ::testing::TestWithParam<SmallWindowCase> {};

// Panes made narrow by a divider in a big window, or many panes in a small one: at the window's size
// every pane still shows its "+", and a press on it opens a tab there.
TEST_P(GuiSmallWindow, EveryPaneKeepsItsNewTabButton) {
    const SmallWindowCase& c = GetParam();
    App app(std::string("small-window-") + c.name);
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir root;
    const std::vector<std::string> names = {"a", "b", "c"};
    for (const std::string& n : names) root.write(n + "/x.txt", "x");
    settings::PaneSpec tree = one_tab_leaf(root.path / names[static_cast<std::size_t>(c.panes - 1)]);
    for (int i = c.panes - 2; i >= 0; --i)
        tree = settings::PaneSpec::make_split(settings::SplitOrientation::side_by_side, i == 0 ? c.ratio : 0.5f,
                                              one_tab_leaf(root.path / names[static_cast<std::size_t>(i)]),
                                              std::move(tree));
    settings::LayoutNode layout;
    layout.root = std::move(tree);
    write_sidebar_config(app.settings_dir());
    std::ofstream(app.settings_dir() / "session.ini", std::ios::binary) << settings::format_session_ini(layout);
    ASSERT_TRUE(app.launch({}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    app.resize(c.width, c.height);
    ASSERT_TRUE(app.wait_for_size(c.width, c.height));
    const auto shows_plus = [&](const RgbaImage& img) {
        if (img.width != c.width) return false;
        for (const auto& [x, y] : c.plus)
            if (ink_pixels(img, static_cast<std::uint32_t>(x - 8), static_cast<std::uint32_t>(y - 8),
                           static_cast<std::uint32_t>(x + 8), static_cast<std::uint32_t>(y + 8)) < 5)
                return false;
        return true;
    };
    ASSERT_TRUE(app.screenshot_until("small", shows_plus));
    ASSERT_TRUE(app.settled("small-settled"));
    // From the last pane to the first, so that a new tab moves no other pane's button.
    for (auto it = c.plus.rbegin(); it != c.plus.rend(); ++it) {
        app.click(it->first, it->second);
        ASSERT_TRUE(app.settled("pressed"));
    }
    app.signal(SIGTERM);
    ASSERT_EQ(app.wait_for_exit(), 0);
    EXPECT_EQ(saved_tab_counts(app.settings_dir() / "session.ini"), std::vector<int>(static_cast<std::size_t>(c.panes), 2))
        << "a press on some pane's \"+\" opened no tab there";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GuiSmallWindow,
    ::testing::Values(SmallWindowCase{"two", 480, 320, 2, 0.8f, {{284, 21}, {463, 49}}},
                      SmallWindowCase{"three", 560, 400, 3, 0.5f, {{289, 21}, {416, 49}, {543, 49}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace folvin::test::gui
