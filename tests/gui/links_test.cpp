// A symbolic link to a folder in the real window: it lists among the folders and Enter opens it as the
// folder it leads to.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include "gui/details_rows.h"
#include "gui/gui_harness.h"
#include "settings/session.h"

namespace folvin::test::gui {
namespace {

namespace fs = std::filesystem;
using rows::rows_with_text;

TEST(GuiLinks, ALinkToAFolderOpensAsThatFolder) {
    App app("links");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir target, folder;
    for (const char* n : {"inside-1.txt", "inside-2.txt", "inside-3.txt"}) target.write(n, "x");
    fs::create_directory_symlink(target.path, folder.path / "link");
    folder.write("zz.txt", "z");
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_until("start", [](const RgbaImage& img) { return rows_with_text(img) == 2; }));
    // The link is the first row (folders first); Enter opens it.
    ASSERT_TRUE(app.input_then_wait("focus", [&] { app.key("Down"); }));
    app.key("Return");
    auto inside = app.screenshot_until("inside", [](const RgbaImage& img) { return rows_with_text(img) == 3; });
    ASSERT_TRUE(inside);
    EXPECT_EQ(rows_with_text(*inside), 3u) << "the link did not open as a folder";
    app.signal(SIGTERM);
    ASSERT_EQ(app.wait_for_exit(), 0);
    std::ifstream in(app.settings_dir() / "session.ini", std::ios::binary);
    const auto saved = settings::parse_session_ini(std::string{std::istreambuf_iterator<char>(in), {}});
    ASSERT_TRUE(saved && saved->root.leaf());
    EXPECT_EQ(saved->root.leaf()->tabs.at(0).location, settings::Location{folder.path / "link"})
        << "the tab shows the folder by the link's path";
}

}  // namespace
}  // namespace folvin::test::gui
