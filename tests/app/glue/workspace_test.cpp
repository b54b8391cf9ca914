// The workspace at exit and at start: session.ini holds the open tabs, an active layout takes the window
// only when it changed, a saved tree comes back as a live one; command-line start paths.
#include <gtest/gtest.h>

#include <fstream>

#include "app/lifecycle/resume.h"
#include "app/ui_fixture.h"
#include "app/glue/workspace.h"
#include "platform/folders.h"
#include "settings/layouts.h"
#include "settings/settings_values.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

namespace fs = std::filesystem;

struct SettingsFolder {
    fs::path dir;
    SettingsFolder() {
        dir = *platform::settings_dir();
        fs::create_directories(dir);
        for (const char* f : {"session.ini", "layouts.ini"}) fs::remove(dir / f);
        settings::LAYOUT_STORE.write({});
        settings::LAYOUTS_DIRTY.store(false);
    }
    ~SettingsFolder() {
        settings::LAYOUT_STORE.write({});
        settings::LAYOUTS_DIRTY.store(false);
    }
};

TEST(Workspace, SessionHoldsTheOpenTabAndComesBack) {
    SettingsFolder s;
    TempDir a, b;
    a.write("one.txt", "1");
    b.write("two.txt", "2");
    UiFixture f({}, a.path.string());
    f.ui->panes.focused_leaf().tabs.push_back(panes::Tab::open(f.shaper, b.path));
    f.ui->panes.focused_leaf().active = 1;
    app::save_workspace_at_exit(f.ui->panes);
    const std::string session = read_file(s.dir / "session.ini");
    EXPECT_NE(session.find(a.path.string()), std::string::npos) << session;
    EXPECT_NE(session.find(b.path.string()), std::string::npos) << session;
    // No layout was active: layouts.ini is not touched.
    EXPECT_FALSE(settings::LAYOUTS_DIRTY.load());

    auto restored = app::restore_workspace(f.shaper, 800);
    ASSERT_TRUE(restored);
    const panes::PaneLeaf& leaf = restored->focused_leaf();
    ASSERT_EQ(leaf.tabs.size(), 2u);
    EXPECT_EQ(leaf.active, 1u);
    EXPECT_EQ(leaf.tabs[0].location, a.path);
    EXPECT_EQ(leaf.tabs[1].entries.size(), 1u);
}

TEST(Workspace, AnActiveLayoutIsRewrittenOnlyWhenTheWindowChanged) {
    SettingsFolder s;
    TempDir a;
    UiFixture f({}, a.path.string());
    settings::LayoutStore store;
    store.layouts.push_back({"Work", app::capture_workspace(f.ui->panes), false});
    store.active = 0;
    settings::LAYOUT_STORE.write(store);
    app::save_workspace_at_exit(f.ui->panes);
    EXPECT_FALSE(settings::LAYOUTS_DIRTY.load());  // same window: the user's layouts.ini stays as it is

    f.ui->panes.focused_leaf().tabs.push_back(panes::Tab::open(f.shaper, a.path));
    app::save_workspace_at_exit(f.ui->panes);
    EXPECT_TRUE(settings::LAYOUTS_DIRTY.load());
    EXPECT_EQ(settings::LAYOUT_STORE.read().layouts[0].node, app::capture_workspace(f.ui->panes));
}

TEST(Workspace, AnUnreadableSessionMeansNoWorkspace) {
    SettingsFolder s;
    UiFixture f;
    EXPECT_FALSE(app::restore_workspace(f.shaper, 800));
    std::ofstream(s.dir / "session.ini") << "this is not a session\n";
    EXPECT_FALSE(app::restore_workspace(f.shaper, 800));
}

// A session.ini that exists but gives nothing opens the active layout, which held the same
// workspace at the last exit. Without session.ini the start page opens, and the active layout keeps
// what it holds at exit rather than taking that stand-in.
TEST(Workspace, AnUnreadableSessionOpensTheActiveLayoutAndNoStandInIsStoredIntoIt) {
    SettingsFolder s;
    TempDir a;
    a.write("kept.txt", "k");
    UiFixture work({}, a.path.string());
    const settings::LayoutNode saved = app::capture_workspace(work.ui->panes);
    settings::LayoutStore store;
    store.layouts.push_back({"Work", saved, false});
    store.active = 0;
    settings::LAYOUT_STORE.write(store);

    std::ofstream(s.dir / "session.ini", std::ios::binary) << "\x8f\xfe random \xff bytes\n";
    auto restored = app::restore_workspace(work.shaper, 800);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->focused_leaf().tabs[0].location, a.path);
    EXPECT_FALSE(settings::LAYOUT_STORE.read().window_detached);

    fs::remove(s.dir / "session.ini");
    EXPECT_FALSE(app::restore_workspace(work.shaper, 800));
    EXPECT_TRUE(settings::LAYOUT_STORE.read().window_detached);
    UiFixture start_page;
    app::save_workspace_at_exit(start_page.ui->panes);
    EXPECT_FALSE(settings::LAYOUTS_DIRTY.load());
    EXPECT_EQ(settings::LAYOUT_STORE.read().layouts[0].node, saved) << "the named layout stays as it was";
    EXPECT_TRUE(fs::exists(s.dir / "session.ini")) << "the session itself is saved";
}

TEST(StartPath, FoldersFilesAndMissingPaths) {
    TempDir d;
    const fs::path file = d.write("sub/a.txt", "x");
    EXPECT_EQ(app::resolve_start_path(d.path / "sub"), d.path / "sub");
    EXPECT_EQ(app::resolve_start_path(file), d.path / "sub");
    EXPECT_EQ(app::resolve_start_path(d.path / "missing"), std::nullopt);
    // A link to a folder counts as that folder.
    fs::create_directory_symlink(d.path / "sub", d.path / "link");
    EXPECT_EQ(app::resolve_start_path(d.path / "link"), d.path / "link");
    // Relative paths are made absolute.
    const fs::path cwd = fs::current_path();
    fs::current_path(d.path);
    EXPECT_EQ(app::resolve_start_path("sub/a.txt"), d.path / "sub");
    EXPECT_EQ(app::resolve_start_path("sub"), d.path / "sub");
    fs::current_path(cwd);
}

}  // namespace
}  // namespace folvin::test
