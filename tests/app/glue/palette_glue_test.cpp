// Carrying out what the palette asks of the window: navigation of the focused tab, show hidden, the
// relabels, toasts, opening a file, the adapter preference and quitting; and the first-run terms page.
#include "app/glue/palette_glue.h"

#include <gtest/gtest.h>

#include "app/ui_state.h"
#include "palette/actions.h"
#include "render/adapter.h"
#include "settings/config.h"
#include "settings/settings_values.h"
#include "support/temp_dir.h"
#include "app/ui_fixture.h"

namespace folvin::test {
namespace {

// Drives carry_palette_requests with hand-filled PaletteRequests and checks what it leaves in the
// window state, the settings and the opener callback. A UiFixture supplies the window state and
// the text shaper, and a PaletteCarry passes the shaper and, where a file is to be opened, a
// recording callback. No frame or event loop runs in between, so each effect has to be there when
// the call returns. The settings and the preferred adapter are process-wide, so they are reset
// around each test. The last test covers the terms page, which opens through a call of its own.
struct PaletteGlue : ::testing::Test {
    void SetUp() override { settings::restore_default_settings(); }
    void TearDown() override {
        settings::restore_default_settings();
        settings::CONFIG_DIRTY = false;
        // The adapter preference is kept by render, not by the settings, so it needs its own
        // reset. A failed ASSERT in the adapter test returns while it is still "Radeon", and the
        // next test would inherit that.
        render::set_preferred_adapter_name(std::nullopt);
    }
};

TEST_F(PaletteGlue, NoRequestsChangeNothing) {
    UiFixture f;
    // Cleared after the fixture is built, so the check at the end sees only what the carry itself
    // did.
    settings::CONFIG_DIRTY = false;
    std::vector<std::string> opened;
    // The third member stands in for the desktop's opener: it records the path, so no program is
    // started and the test can count the calls.
    const app::PaletteCarry carry{f.shaper, nullptr, [&](const std::string& s) { opened.push_back(s); }};
    EXPECT_FALSE(app::carry_palette_requests(*f.ui, palette::PaletteRequests{}, carry));
    EXPECT_FALSE(f.ui->quit_requested);
    EXPECT_TRUE(f.ui->toasts.empty());
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(settings::CONFIG_DIRTY.load());
    // The place the tab starts at is already one history step, so a first navigation brings the
    // size to 2.
    EXPECT_EQ(f.tab().history.size(), 1u);
}

TEST_F(PaletteGlue, GoToIsANewHistoryStepOfTheFocusedTabWithItsFolderListed) {
    TempDir dir;
    dir.write("b/inner.txt", "x");
    dir.mkdir("b/sub");
    UiFixture f;
    const app::PaletteCarry carry{f.shaper};
    palette::PaletteRequests r;
    r.go_to = dir.path / "b";
    EXPECT_TRUE(app::carry_palette_requests(*f.ui, r, carry));
    EXPECT_EQ(f.tab().location, dir.path / "b");
    EXPECT_EQ(f.tab().history.size(), 2u);
    EXPECT_EQ(f.tab().history_index, 1u);
    // The file inner.txt and the folder sub. They are read straight after the call, so the listing
    // has to be complete by then.
    ASSERT_EQ(f.tab().entries.size(), 2u);
    // Going to the same place again adds no step.
    EXPECT_TRUE(app::carry_palette_requests(*f.ui, r, carry));
    // The call still returns true for the repeated request; only the history stays as it was.
    EXPECT_EQ(f.tab().history.size(), 2u);
}

TEST_F(PaletteGlue, ShowHiddenFlipsTheSettingAndRelistsTheTabs) {
    TempDir dir;
    dir.write(".hidden", "x");
    dir.write("seen", "x");
    UiFixture f;
    const app::PaletteCarry carry{f.shaper};
    palette::PaletteRequests go;
    go.go_to = dir.path;
    app::carry_palette_requests(*f.ui, go, carry);
    // Only "seen" is listed, because hidden files are off by default. This is the baseline for the
    // count of 2 below.
    ASSERT_EQ(f.tab().entries.size(), 1u);
    // Cleared after the navigation, so the flag checked below can only come from the toggle.
    settings::CONFIG_DIRTY = false;
    palette::PaletteRequests r;
    r.toggle_show_hidden = true;
    EXPECT_TRUE(app::carry_palette_requests(*f.ui, r, carry));
    EXPECT_TRUE(settings::SHOW_HIDDEN.load());
    EXPECT_TRUE(settings::CONFIG_DIRTY.load());
    // The tab was not sent anywhere again, so the second entry shows that the toggle itself listed
    // the folder anew.
    EXPECT_EQ(f.tab().entries.size(), 2u);
}

TEST_F(PaletteGlue, ToastsQuitAndOpeningAFileAreCarriedOut) {
    UiFixture f;
    std::vector<std::string> opened;
    const app::PaletteCarry carry{f.shaper, nullptr, [&](const std::string& s) { opened.push_back(s); }};
    palette::PaletteRequests r;
    r.toasts.push_back({ui::ToastKind::failure, "one"});
    r.toasts.push_back({ui::ToastKind::success, "two"});
    // The path goes only to the recording callback, so the file need not exist.
    r.open_with_default_app = "/run/user/1/folvin/notices.html";
    r.quit = true;
    EXPECT_TRUE(app::carry_palette_requests(*f.ui, r, carry));
    ASSERT_EQ(f.ui->toasts.size(), 2u);
    EXPECT_EQ(f.ui->toasts[0].kind, ui::ToastKind::failure);
    EXPECT_EQ(f.ui->toasts[0].label.text, "one");
    EXPECT_EQ(f.ui->toasts[1].label.text, "two");
    EXPECT_EQ(opened, std::vector<std::string>{"/run/user/1/folvin/notices.html"});
    EXPECT_TRUE(f.ui->quit_requested);
}

TEST_F(PaletteGlue, AnAdapterSwitchIsAskedOfTheWindowAndStoredForConfigIni) {
    UiFixture f;
    const app::PaletteCarry carry{f.shaper};
    settings::CONFIG_DIRTY = false;
    palette::PaletteRequests r;
    // An optional inside an optional: the outer one says that a switch was asked for, the inner
    // one names the adapter or, when empty, asks for the automatic choice. Assigning a plain
    // nullopt would mean no request at all.
    r.adapter_switch = std::optional<std::string>("Radeon");
    app::carry_palette_requests(*f.ui, r, carry);
    EXPECT_EQ(render::preferred_adapter_name(), std::optional<std::string>("Radeon"));
    // The window-event handler switches the device after the event.
    ASSERT_TRUE(f.ui->adapter_switch_request);
    EXPECT_EQ(*f.ui->adapter_switch_request, std::optional<std::string>("Radeon"));
    EXPECT_TRUE(settings::CONFIG_DIRTY.load());
    // The adapter name is passed to format_config as an argument, so this checks that the stored
    // preference reaches the text of the config.
    EXPECT_NE(settings::format_config(render::preferred_adapter_name()).find("Radeon"), std::string::npos);
    // The automatic choice clears it.
    r.adapter_switch = std::optional<std::string>();
    app::carry_palette_requests(*f.ui, r, carry);
    EXPECT_EQ(render::preferred_adapter_name(), std::nullopt);
}

TEST_F(PaletteGlue, ALanguageChangeRelabelsTheWindowAndThePalette) {
    UiFixture f;
    const app::PaletteCarry carry{f.shaper};
    settings::LANGUAGE = 1;
    // Storing LANGUAGE does not rebuild labels that exist already, so the English baseline needs
    // an explicit relabel before it is read.
    f.ui->relabel_language(f.shaper);
    const std::string menu_en = f.ui->window_menu.item_labels.at(0).text;
    const std::string row_en = f.ui->palette.items.at(0).label.text;
    // The request carries only the wish to relabel; the new language has to be in the settings
    // before the call.
    settings::LANGUAGE = 0;
    palette::PaletteRequests r;
    r.relabel_language = true;
    EXPECT_TRUE(app::carry_palette_requests(*f.ui, r, carry));
    EXPECT_NE(f.ui->window_menu.item_labels.at(0).text, menu_en);
    EXPECT_NE(f.ui->palette.items.at(0).label.text, row_en);
    EXPECT_EQ(f.ui->window_menu.item_labels.at(0).text, "设置");
}

// The panes follow a language change: folder rows' type texts (also of rows never drawn), This PC in
// the breadcrumb and as a tab title, the missing-location notice.
TEST_F(PaletteGlue, ALanguageChangeRelabelsThePanes) {
    // Set before the rows and the fixture are made, because their texts are built once and kept.
    // The assertions before the switch confirm the English start.
    settings::LANGUAGE = 1;
    std::vector<files::FileEntry> rows;
    for (int i = 0; i < 300; ++i) rows.push_back(entry("/data", "folder-" + std::to_string(i), true));
    UiFixture f(rows);
    const app::PaletteCarry carry{f.shaper};
    panes::PaneLeaf& leaf = f.ui->panes.focused_leaf();
    // A tab with an empty location is This PC. It is a second tab beside the one the fixture made,
    // so the relabel has to go through the pane's whole tab list.
    leaf.tabs.push_back(panes::Tab::make(f.shaper, "", {}));
    f.tab().set_missing_notice(f.shaper, true);
    ASSERT_EQ(leaf.tabs[1].title_label.text, "This PC");
    ASSERT_EQ(f.tab().trail_labels.at(0).text, "This PC");
    ASSERT_EQ(f.tab().missing_notice->text, "This location no longer exists or is inaccessible");

    settings::LANGUAGE = 0;
    palette::PaletteRequests r;
    r.relabel_language = true;
    EXPECT_TRUE(app::carry_palette_requests(*f.ui, r, carry));
    for (const files::FileEntry& e : f.tab().entries) EXPECT_EQ(e.type_text, "文件夹") << e.name;
    EXPECT_EQ(f.tab().trail_labels.at(0).text, "此电脑");
    EXPECT_EQ(leaf.tabs[1].title, "此电脑");
    EXPECT_EQ(leaf.tabs[1].title_label.text, "此电脑");
    ASSERT_TRUE(f.tab().missing_notice);
    EXPECT_EQ(f.tab().missing_notice->text, "此位置已不存在或无法访问");
    settings::LANGUAGE = 1;
}

TEST_F(PaletteGlue, PathModeTypedFolderAndEnterNavigatesTheFocusedTab) {
    TempDir dir;
    dir.write("here/a.txt", "x");
    dir.write("there/b.txt", "x");
    // Two files here against one in "here", so the count at the end tells the two listings apart.
    dir.write("there/c.txt", "x");
    UiFixture f;
    const app::PaletteCarry carry{f.shaper};
    palette::PaletteRequests go;
    go.go_to = dir.path / "here";
    app::carry_palette_requests(*f.ui, go, carry);

    palette::open_path_mode_at(f.ui->palette, f.shaper, f.tab().location);
    palette::Palette& p = f.ui->palette;
    ASSERT_TRUE(p.is_open && p.path_mode);
    EXPECT_EQ(p.completions.size(), 1u);
    EXPECT_EQ(p.query.text, (dir.path / "here").string());
    // Replace the field's text with the other folder and press Enter.
    p.query.clear(f.shaper);
    palette::palette_insert_text(p, (dir.path / "there").string(), f.shaper);
    const palette::PaletteEnv env{f.shaper, 900, 640, 0, {}};
    palette::PaletteRequests r;
    // Activating only fills in the requests and closes the palette. The tab moves when those
    // requests are carried out below.
    palette::palette_activate(p, env, r);
    EXPECT_FALSE(p.is_open);
    EXPECT_TRUE(app::carry_palette_requests(*f.ui, r, carry));
    EXPECT_EQ(f.tab().location, dir.path / "there");
    EXPECT_EQ(f.tab().entries.size(), 2u);
    // Three steps: the starting place, "here" and "there".
    EXPECT_EQ(f.tab().history.size(), 3u);
}

TEST_F(PaletteGlue, TheFirstStartOpensTheTermsPageThatWaitsForAcceptance) {
    UiFixture f;
    settings::AGREEMENT_ACCEPTED = 0;
    app::open_first_run_if_needed(*f.ui, f.shaper);
    EXPECT_TRUE(f.ui->palette.is_open);
    EXPECT_TRUE(f.ui->palette.first_run_pending());
    // The toggle command does not dismiss it.
    palette::toggle_palette(f.ui->palette, f.shaper);
    EXPECT_TRUE(f.ui->palette.is_open);

    // A second window state, because the palette of the first one is still open.
    UiFixture accepted;
    settings::AGREEMENT_ACCEPTED = 1;
    app::open_first_run_if_needed(*accepted.ui, accepted.shaper);
    EXPECT_FALSE(accepted.ui->palette.is_open);
}

}  // namespace
}  // namespace folvin::test
