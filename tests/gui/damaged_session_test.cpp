// A damaged session.ini in the real program: one bad byte costs only its line (the two panes and
// their tabs come back), and a session.ini that gives nothing opens the active layout instead of
// the start page. In both, the quit keeps the damaged file as session.ini.bad and the named layout
// still holds the two panes.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include "gui/details_rows.h"
#include "gui/saved_layouts.h"
#include "settings/layouts.h"
#include "settings/session.h"

namespace folvin::test::gui {
namespace {

namespace fs = std::filesystem;

// At scale 1 with the sidebar shown: the panes right of its 220-px panel and the 6-px gap.
constexpr std::int32_t kAreaX = 6 + 220 + 6, kAreaW = 900 - 6 - kAreaX;
constexpr std::int32_t kWidth = 900;
constexpr std::int32_t kHalf = kAreaX + (kAreaW - 6) / 2 + 3;

std::size_t pane_row_ink(const RgbaImage& img, std::int32_t pane_x, std::uint32_t row) {
    const auto x = static_cast<std::uint32_t>(pane_x);
    return rows::row_ink(img, row, x + 40, x + 200);
}

// Both panes of the split: the left one lists three files, the right one one.
bool both_panes_listed(const RgbaImage& img) {
    return pane_row_ink(img, kAreaX, 2) > 20 && pane_row_ink(img, kHalf + 3, 0) > 20 && pane_row_ink(img, kHalf + 3, 1) == 0;
}

struct Damage {
    const char* name;
    std::function<std::string(const std::string& good)> spoil;
    const char* logged;  // what the warning line says
};

TEST(GuiDamagedSession, TheWorkspaceComesBackAndTheNamedLayoutStays) {
    const Damage damages[] = {
        {"bad-byte", [](const std::string& good) {
             std::string s = good;
             s.insert(s.find("schema 1") + 8, "\xff");
             return s;
         },
         "1 line is not UTF-8 text"},
        {"random-bytes", [](const std::string&) { return std::string("\x8f\xfe\x00\x13\xc3\x28\x9d\xff\xfe\xc0\xaf\n", 12); },
         "the workspace of the active layout was opened instead"},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        App app(std::string("damaged-session-") + damage.name);
        if (!app.ready()) GTEST_SKIP() << "no Xvfb";
        TempDir left, right;
        for (int i = 0; i < 3; ++i) left.write("left-" + std::to_string(i) + ".txt", "x");
        right.write("right-only.txt", "x");
        write_sidebar_config(app.settings_dir());
        const settings::LayoutNode two = two_panes(left.path, right.path);
        settings::LayoutStore store;
        store.insert_named("Two", two);
        store.set_active(0);
        std::ofstream(app.settings_dir() / "layouts.ini", std::ios::binary) << settings::format_layouts_ini(store);
        const std::string damaged = damage.spoil(settings::format_session_ini(two));
        std::ofstream(app.settings_dir() / "session.ini", std::ios::binary) << damaged;

        ASSERT_TRUE(app.launch({}));
        ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
        auto shot = app.screenshot_until("restored", both_panes_listed);
        ASSERT_TRUE(shot);
        EXPECT_TRUE(both_panes_listed(*shot)) << "the two panes came back, not the start page";

        // The close button: the last caption button, 40 wide, 6 px from the right and the top.
        app.click(kWidth - 6 - 20, 6 + 15);
        ASSERT_EQ(app.wait_for_exit(), 0) << app.stderr_text();
        EXPECT_NE(app.stderr_text().find(damage.logged), std::string::npos) << app.stderr_text();
        EXPECT_EQ(read_file(app.settings_dir() / "session.ini.bad"), damaged) << "the damaged file is kept as it was";
        const auto saved = settings::parse_session_ini(read_file(app.settings_dir() / "session.ini"));
        ASSERT_TRUE(saved);
        const settings::LayoutStore layouts = settings::parse_layouts_ini(read_file(app.settings_dir() / "layouts.ini"));
        ASSERT_EQ(layouts.layouts.size(), 1u);
        EXPECT_EQ(layouts.layouts[0].name, "Two");
        for (const settings::LayoutNode* node : {&*saved, &layouts.layouts[0].node}) {
            const settings::SplitSpec* split = node->root.split();
            ASSERT_TRUE(split) << "still two panes";
            ASSERT_TRUE(split->first->leaf() && split->second->leaf());
            EXPECT_EQ(split->first->leaf()->tabs.at(0).location, settings::Location{left.path});
            EXPECT_EQ(split->second->leaf()->tabs.at(0).location, settings::Location{right.path});
        }
    }
}

}  // namespace
}  // namespace folvin::test::gui
