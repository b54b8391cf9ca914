// Views in the real window: a pane only ever shows a view the program draws. A session saved with the
// icon grid, Ctrl + wheel over the list and "New Tab View" set to the icon grid all leave the rows of
// the details list on screen, and the session written at the end keeps the list.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include "gui/details_rows.h"
#include "settings/session.h"
#include "settings/view_settings.h"

namespace folvin::test::gui {
namespace {

namespace fs = std::filesystem;
using rows::row_centre;
using rows::rows_with_text;

void write_settings(App& app, const std::string& config, const std::string& session) {
    fs::create_directories(app.settings_dir());
    std::ofstream(app.settings_dir() / "config.ini", std::ios::binary) << config;
    if (!session.empty()) std::ofstream(app.settings_dir() / "session.ini", std::ios::binary) << session;
}

settings::LayoutNode one_tab(const fs::path& folder, settings::ViewMode view) {
    settings::TabSpec t;
    t.location = folder;
    t.view = view;
    settings::LeafSpec leaf;
    leaf.tabs = {t};
    settings::LayoutNode n;
    n.root = settings::PaneSpec::make_leaf(std::move(leaf));
    return n;
}

void fill(TempDir& dir) {
    for (const char* n : {"alpha.txt", "bravo.txt", "charlie.txt", "delta.txt"}) dir.write(n, "x");
}

bool rows_shown(App& app, const std::string& label, std::uint32_t n) {
    auto shot = app.screenshot_until(label, [&](const RgbaImage& img) { return rows_with_text(img) >= n; });
    return shot && rows_with_text(*shot) >= n;
}

TEST(GuiViews, ASessionSavedWithIconsOpensWithItsRowsAndIsSavedAsAList) {
    App app("views-restored");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    if (settings::view_mode_built(settings::ViewMode::icon_grid)) GTEST_SKIP() << "the icon grid is drawn";
    TempDir dir;
    fill(dir);
    write_settings(app, "agreement_accepted = 1\n",
                   settings::format_session_ini(one_tab(dir.path, settings::ViewMode::icon_grid)));
    ASSERT_TRUE(app.launch({}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    EXPECT_TRUE(rows_shown(app, "restored", 4)) << "the pane is blank";
    app.signal(SIGTERM);
    ASSERT_EQ(app.wait_for_exit(), 0) << app.stderr_text();
    std::ifstream in(app.settings_dir() / "session.ini", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    const auto saved = settings::parse_session_ini(text);
    ASSERT_TRUE(saved) << text;
    ASSERT_TRUE(saved->root.leaf());
    ASSERT_EQ(saved->root.leaf()->tabs.size(), 1u);
    EXPECT_EQ(saved->root.leaf()->tabs[0].view, settings::ViewMode::details) << text;
}

TEST(GuiViews, CtrlWheelOverTheListKeepsItsRows) {
    App app("views-ctrl-wheel");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir dir;
    fill(dir);
    ASSERT_TRUE(app.launch({dir.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    ASSERT_TRUE(rows_shown(app, "start", 4));
    // One notch each way with Ctrl held (buttons 4 and 5 are the wheel), then a key whose mark shows:
    // once the focus ring is up, the notches before it were handled too.
    for (const unsigned button : {4u, 4u, 5u, 5u, 5u}) app.click_holding("Control_L", 300, row_centre(2), button);
    app.move_pointer(300, 500);
    ASSERT_TRUE(app.input_then_wait("focus", [&] { app.key("Down"); }));
    auto after = app.settled("after");
    ASSERT_TRUE(after);
    EXPECT_GE(rows_with_text(*after), 4u) << "the pane left its list";
}

TEST(GuiViews, ANewTabAskedToShowIconsShowsItsRows) {
    App app("views-new-tab");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    if (settings::view_mode_built(settings::ViewMode::icon_grid)) GTEST_SKIP() << "the icon grid is drawn";
    TempDir dir;
    fill(dir);
    write_settings(app, "agreement_accepted = 1\nnew_tab_view = 2\nnew_tab_icon_level = 6\n", "");
    ASSERT_TRUE(app.launch({dir.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    ASSERT_TRUE(rows_shown(app, "start", 4));
    auto before = app.screenshot("one-tab");
    ASSERT_TRUE(before);
    const std::size_t strip = ink_pixels(*before, 60, 8, 700, 34);
    app.chord("Control_L+t");
    ASSERT_TRUE(app.screenshot_until("two-tabs", [&](const RgbaImage& img) {
        return ink_pixels(img, 60, 8, 700, 34) > strip + 40;
    }));
    EXPECT_TRUE(rows_shown(app, "new-tab", 4)) << "the new tab is blank";
}

}  // namespace
}  // namespace folvin::test::gui
