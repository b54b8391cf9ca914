// The theme colour editor, the Keyboard Shortcuts page, the document page's text and the install page.
#include <gtest/gtest.h>

#include "palette/documents.h"
#include "palette/geometry.h"
#include "palette/input.h"
#include "palette/keybind.h"
#include "palette/theme_editor.h"
#include "palette_support.h"
#include "setup/install_paths.h"
#include "support/temp_dir.h"

namespace folvin::palette {
namespace {

using platform::KeyCode;
using settings::Command;
using test_support::PaletteTest;

// Starts from the custom theme, index 7, filled with the slate settings, so that the colours are
// known before the editor opens and reads them. The settings are shared by the whole program and
// outlive the palette, which is why they are written here and not left as another test had them.
class ThemeEditorTest : public PaletteTest {
protected:
    void SetUp() override {
        PaletteTest::SetUp();
        W = 1400;
        H = 900;
        settings::THEME_INDEX = 7;
        settings::THEME_SETTINGS.write(settings::slate_theme_settings());
        p.open(shaper);
        open_theme_editor(p, shaper);
    }
    void retype(std::string_view s) {
        // The field already holds the hex text of the selected colour, so it is emptied before the
        // new text goes in.
        p.query.clear(shaper);
        type(s);
    }
    // Worked out anew at every call, so it follows later changes of W and H.
    ThemeEditorLayout layout() const { return theme_editor_layout(p, palette_panel_rect(p, W, H)); }
};

TEST_F(ThemeEditorTest, HexEntryWritesAtOnceAndKeepsTheText) {
    select_token(p, 5, shaper);
    // Cleared after the row is selected, so that a dirty mark found below must come from the typed
    // colour.
    settings::CONFIG_DIRTY = false;
    retype("#f00");
    EXPECT_EQ(theme_token_colour(5), settings::rgb_hex(0xff0000));
    EXPECT_EQ(p.query.text, "#f00") << "the typed text stays";
    // The short form doubles each digit, f00 to ff0000. The row shows the full form while the
    // field keeps what was typed.
    EXPECT_EQ(p.theme_editor->colour_texts[5].text, "#ff0000");
    EXPECT_TRUE(settings::CONFIG_DIRTY.load());
    EXPECT_TRUE(settings::CUSTOM_THEME_SET.load());
    // The colours in use are derived from the custom settings, and they have been renewed along
    // with the edit, with no separate apply step.
    EXPECT_EQ(settings::current_theme_colors(), settings::derive_theme_colors(settings::custom_theme_settings()));
    retype("12345");
    // Text that is not a complete colour is left in the field and changes nothing: the last good
    // colour stays.
    EXPECT_EQ(theme_token_colour(5), settings::rgb_hex(0xff0000)) << "five digits are no colour";
}

TEST_F(ThemeEditorTest, SquareAndHueDragsClampAtTheEdges) {
    const ThemeEditorLayout l = layout();
    PaletteRequests out;
    palette_press(p, env(), l.square.x + l.square.w / 2, l.square.y + l.square.h / 2, false, out);
    // 0 is a drag in the square; after the release the value is 2, which stands for no drag.
    EXPECT_EQ(p.theme_editor->colour_drag, 0);
    EXPECT_NEAR(p.theme_editor->saturation, 0.5f, 0.01f);
    // The drag goes on outside the square, with the position held at its edges. The top edge is
    // full value, the bottom edge zero, the left edge zero saturation.
    palette_pointer_move(p, env(), l.square.x + l.square.w / 2, l.square.y - 30, out);
    EXPECT_FLOAT_EQ(p.theme_editor->value, 1.0f) << "above the square's top";
    palette_pointer_move(p, env(), l.square.x - 40, l.square.y + l.square.h + 40, out);
    EXPECT_FLOAT_EQ(p.theme_editor->value, 0.0f);
    EXPECT_FLOAT_EQ(p.theme_editor->saturation, 0.0f);
    palette_release(p, env(), out);
    EXPECT_EQ(p.theme_editor->colour_drag, 2);
    palette_press(p, env(), l.hue.x + 8, l.hue.y + 1, false, out);
    palette_pointer_move(p, env(), l.hue.x + 8, l.hue.y + l.hue.h + 50, out);
    // Past the lower end the hue stops at 360 and does not wrap round to 0, so the marker stays at
    // the bottom where the pointer left it.
    EXPECT_FLOAT_EQ(p.theme_editor->hue, 360.0f);
    palette_release(p, env(), out);
}

TEST_F(ThemeEditorTest, CancelRestoresTheStartingOrAppliedColour) {
    select_token(p, 8, shaper);
    // Read before any change, as the colour that cancelling has to bring back.
    const settings::Rgba start = theme_token_colour(8);
    const ThemeEditorLayout l = layout();
    PaletteRequests out;
    palette_press(p, env(), l.hue.x + 4, l.hue.y + l.hue.h / 3, false, out);
    palette_pointer_move(p, env(), l.hue.x + 4, l.hue.y + l.hue.h / 2, out);
    palette_release(p, env(), out);
    // Turning the hue does not alter a grey, so a press in the square follows. It sets saturation
    // 0.8 and value 0.8, which gives a real change whatever the starting colour's saturation was.
    palette_press(p, env(), l.square.x + l.square.w * 0.8f, l.square.y + l.square.h * 0.2f, false, out);
    palette_release(p, env(), out);
    EXPECT_NE(theme_token_colour(8), start);
    // Both gestures are undone together: cancelling goes back to the starting colour, not one
    // step. The text field is renewed too.
    cancel_colour(p, shaper);
    EXPECT_EQ(theme_token_colour(8), start);
    EXPECT_EQ(p.query.text, settings::format_hex_color(start));
    retype("#336699");
    // Accepting makes the present colour the new one to return to, so the cancel below brings back
    // 336699 and not the colour the test began with.
    accept_colour(p);
    retype("#000000");
    cancel_colour(p, shaper);
    EXPECT_EQ(theme_token_colour(8), settings::rgb_hex(0x336699));
}

TEST_F(ThemeEditorTest, KeysStepRowsAndThePicker) {
    PaletteRequests out;
    palette_key(p, env(), KeyCode::ArrowUp, {}, out);
    // Up from the first row wraps round to the last: thirteen rows, 0 to 12.
    EXPECT_EQ(p.theme_editor->selected, 12u);
    toggle_base_theme_picker(p);
    palette_key(p, env(), KeyCode::ArrowUp, {}, out);
    // The picker wraps in the same way over its seven presets, and while it is open the arrow keys
    // move its highlight and leave the row selection alone.
    EXPECT_EQ(p.base_theme_highlight, 6u);
    palette_key(p, env(), KeyCode::Enter, {}, out);
    EXPECT_FALSE(p.base_theme_picker_open);
    // Enter takes the highlighted preset, number 6, and copies it into the custom theme.
    EXPECT_EQ(settings::custom_theme_settings(), settings::preset_theme_settings(settings::ThemePreset::latte));
    EXPECT_EQ(p.theme_editor->selected, 12u);
    // The selected row stays, but its colour is new, so the field must show the new value. The old
    // text would otherwise be offered for editing as if it were current.
    EXPECT_EQ(p.query.text, settings::format_hex_color(theme_token_colour(12)));
    palette_key(p, env(), KeyCode::Escape, {}, out);
    EXPECT_FALSE(p.theme_editor);
    // The field is shared with the main list, where a leftover colour would act as a filter.
    EXPECT_TRUE(p.query.text.empty());
}

// ---- Keyboard Shortcuts ----

class KeybindTest : public PaletteTest {
protected:
    // The page is opened through its action and not just emplaced, because the rows and their
    // texts have to be built.
    void SetUp() override {
        PaletteTest::SetUp();
        p.open(shaper);
        PaletteRequests out;
        run_palette_action(p, PaletteAction{PaletteAction::keybind_page, {}}, env(), out);
    }
    // Rows are found by the number of the command, so the page must keep them in the order of the
    // enumeration.
    const KeybindRow& row(Command c) const { return p.keybind_page->rows[static_cast<std::size_t>(c)]; }
    // Puts the page in the state that a press on the row gives it: the next key is taken as the
    // new chord and not as a command.
    void capture(Command c) {
        p.keybind_page->selection = static_cast<std::uint32_t>(c);
        p.keybind_page->capture = true;
    }
    // Passes on whether the key was used, which matters while capturing, when even a key that
    // binds nothing is taken.
    bool press_key(KeyCode k, KeyMods m = {}) {
        PaletteRequests out;
        return palette_key(p, env(), k, m, out);
    }
};

TEST_F(KeybindTest, TwentySixRowsWithChordTexts) {
    ASSERT_EQ(p.keybind_page->rows.size(), 26u);
    EXPECT_EQ(row(Command::TogglePalette).chord.text, settings::chord_text(settings::default_chord(Command::TogglePalette)));
    EXPECT_EQ(p.keybind_page->title.text, "Keyboard Shortcuts");
}

TEST_F(KeybindTest, ModifierAloneIgnoredShiftLetterBinds) {
    capture(Command::NewTab);
    // The flags stand in the order Ctrl, Shift, Alt, Super. A modifier on its own counts as
    // handled, but capture goes on and waits for the key to go with it.
    EXPECT_TRUE(press_key(KeyCode::ShiftLeft, KeyMods{false, true, false, false}));
    EXPECT_TRUE(p.keybind_page->capture);
    press_key(KeyCode::KeyJ, KeyMods{false, true, false, false});
    // A complete chord ends the capture, so binding another command needs a new one.
    EXPECT_FALSE(p.keybind_page->capture);
    EXPECT_EQ(settings::chord_for_command(Command::NewTab), settings::KeyChord::make(KeyCode::KeyJ, false, true));
    EXPECT_EQ(row(Command::NewTab).chord.text, "Shift+J");
}

TEST_F(KeybindTest, ConflictUnbindsTheOtherCommand) {
    const settings::KeyChord taken = settings::chord_for_command(Command::CloseTab);
    // Without a chord on the other command there would be no conflict to test.
    ASSERT_FALSE(taken.is_unbound());
    capture(Command::NewTab);
    // The stored chord is turned back into the key event that would produce it.
    press_key(taken.key, KeyMods{taken.ctrl == 1, taken.shift == 1, taken.alt == 1, taken.super == 1});
    EXPECT_EQ(settings::chord_for_command(Command::NewTab), taken);
    // A chord belongs to one command at a time, so the earlier owner is left unbound, and its row
    // has to show that even though it was not the one edited.
    EXPECT_TRUE(settings::chord_for_command(Command::CloseTab).is_unbound());
    EXPECT_EQ(row(Command::CloseTab).chord.text, "Unbound");
    EXPECT_FALSE(row(Command::CloseTab).bound);
    // Its own chord again: nothing else changes.
    capture(Command::NewTab);
    const auto before = settings::KEYMAP.read();
    // The whole keymap is compared, since a command that took its own chord for a conflict would
    // unbind itself.
    press_key(taken.key, KeyMods{taken.ctrl == 1, taken.shift == 1, taken.alt == 1, taken.super == 1});
    EXPECT_EQ(settings::KEYMAP.read(), before);
    // Reset All restores what the capture cleared.
    PaletteRequests out;
    const Rect panel = palette_panel_rect(p, W, H);
    const Rect reset = keybind_reset_button_rect(p, panel);
    palette_press(p, env(), reset.x + 3, reset.y + 3, false, out);
    EXPECT_EQ(settings::KEYMAP.read(), settings::Keymap::defaults());
    // This also relies on the test having begun with the default keys: the chord read at the start
    // is the one that the reset brings back.
    EXPECT_EQ(row(Command::CloseTab).chord.text, settings::chord_text(taken));
}

TEST_F(KeybindTest, EscapeKeepsTheOldChordThenClosesThePage) {
    capture(Command::GoBack);
    const auto before = settings::chord_for_command(Command::GoBack);
    // Escape is not taken as a chord here. The first press gives up the capture, and the second,
    // with no capture running, leaves the page.
    press_key(KeyCode::Escape);
    EXPECT_FALSE(p.keybind_page->capture);
    EXPECT_EQ(settings::chord_for_command(Command::GoBack), before);
    press_key(KeyCode::Escape);
    EXPECT_FALSE(p.keybind_page);
}

TEST_F(KeybindTest, NumpadEnterShowsEnterAndSuperIsNamedSuper) {
    capture(Command::Rename);
    press_key(KeyCode::NumpadEnter, KeyMods{true, false, false, false});
    // The two Enter keys are stored as one, so a chord set on the numpad also answers to the main
    // key.
    EXPECT_EQ(settings::chord_for_command(Command::Rename).key, KeyCode::Enter);
    EXPECT_EQ(row(Command::Rename).chord.text, "Ctrl+Enter");
    capture(Command::Undo);
    press_key(KeyCode::KeyE, KeyMods{false, false, false, true});
    EXPECT_EQ(row(Command::Undo).chord.text, "Super+E");
}

TEST_F(KeybindTest, PressOnARowStartsCaptureAndElsewhereEndsIt) {
    const Rect panel = palette_panel_rect(p, W, H);
    PaletteRequests out;
    // Rows on this page are 34 px high: 60 + 68 + 10 is 10 px into row 2.
    palette_press(p, env(), panel.x + 100, panel.y + 60 + 34 * 2 + 10, false, out);
    EXPECT_EQ(p.keybind_page->selection, 2u);
    EXPECT_TRUE(p.keybind_page->capture);
    // 30 px down is above the rows, so the press ends the capture without choosing another row,
    // and the palette stays open.
    palette_press(p, env(), panel.x + 100, panel.y + 30, false, out);
    EXPECT_FALSE(p.keybind_page->capture);
    EXPECT_TRUE(p.is_open);
}

// ---- Documents ----

TEST(PaletteDocument, LineSyntax) {
    // The text goes in line by line. "#" gives kind 0, "##" kind 1, and other lines kind 2. The
    // note line vanishes without leaving a gap, the three empty lines become one, the dash turns
    // into a bullet, and the bold marks are removed. The last newline leaves one blank line at the
    // end.
    const auto lines = parse_document_lines("# Title\n<!-- note -->\n## Words\n\n\n\n- item\nplain **bold** text\n");
    const std::vector<SourceLine> want = {{false, 0, "Title"},     {false, 1, "Words"}, {true, 2, ""},
                                          {false, 2, "\u2022  item"}, {false, 2, "plain bold text"}, {true, 2, ""}};
    EXPECT_EQ(lines, want);
}

TEST(PaletteDocument, WrapBreaksAtSpacesAndInsideLongWords) {
    // Every character is 10 px wide here, so 75 px holds seven. "aaa bbb" fits with 70 px, and the
    // space at the break belongs to neither line. The long word has no space to break at and is
    // split into 7 and 3.
    const render::TextLabel l = test::fake_label("aaa bbb cccccccccc", 10);
    const auto lines = wrap_text(l, 75);
    ASSERT_EQ(lines.size(), 3u);
    // A line is a pair of offsets into the text, start and end, and not a copy of its characters.
    EXPECT_EQ(l.text.substr(lines[0].first, lines[0].second - lines[0].first), "aaa bbb");
    EXPECT_EQ(l.text.substr(lines[1].first, lines[1].second - lines[1].first), "ccccccc");
    EXPECT_EQ(l.text.substr(lines[2].first, lines[2].second - lines[2].first), "ccc");
    const render::TextLabel han = test::fake_label("用户协议与隐私政策", 10);
    // Nine characters at four a line give 4 + 4 + 1. Each takes three bytes in UTF-8, so a break
    // must be placed between characters and not at any byte.
    EXPECT_EQ(wrap_text(han, 45).size(), 3u) << "four characters a line, broken between any two";
}

TEST_F(PaletteTest, DocumentLayoutRelayoutAndReadToEnd) {
    p.open(shaper);
    open_document_page(p, shaper, false);
    ASSERT_TRUE(p.document_page);
    EXPECT_FALSE(p.document_page->read_to_end);
    EXPECT_EQ(p.document_page->lines.front().kind, 0);
    p.open_factor = 1;
    // The panel takes 0.86 of the height, 2580 px, enough to show the whole text without
    // scrolling.
    H = 3000;
    palette_frame_step(p, env(), 0.016f);
    // The frame step wraps the text to the panel's width less 56 px: 618 − 56 = 562 at the usual
    // window width.
    EXPECT_NEAR(p.document_page->wrap_width, palette_panel_rect(p, W, H).w - 56, 0.01f);
    EXPECT_TRUE(p.document_page->read_to_end) << "everything fits: read at once";
    const std::size_t wide = p.document_page->lines.size();
    // The last line of the wide layout, so that the new layout has to deal with a scroll position
    // set for the old one.
    p.document_page->scroll = static_cast<std::uint32_t>(wide - 1);
    // The panel shrinks to 300 − 12 = 288 px and the text to 232. The next frame notices the
    // changed width and wraps again, and the scroll must still point at an existing line.
    W = 300;
    palette_frame_step(p, env(), 0.016f);
    EXPECT_GT(p.document_page->lines.size(), wide) << "narrower: more lines";
    EXPECT_LT(p.document_page->scroll, p.document_page->lines.size());
    EXPECT_TRUE(close_document_page(p));
}

// ---- Install page ----

TEST(PaletteInstall, TextsFromTheStatus) {
    settings::LANGUAGE = 1;
    InstallStatus s;
    s.current_version = "0.5.2";
    // The three texts depend on how the installed version compares with the running one: absent,
    // equal, or different. The status has no installed version yet.
    EXPECT_EQ(install_status_text(s), "Not installed (running standalone)");
    EXPECT_EQ(install_button_text(s), "Install");
    EXPECT_EQ(integration_title_text(s), "System Integration");
    s.installed_version = "0.5.2";
    EXPECT_EQ(install_status_text(s), "Installed · latest version");
    EXPECT_EQ(install_button_text(s), "Reinstall");
    EXPECT_EQ(integration_title_text(s), "System Integration (applies instantly)");
    // Any other version counts as one to be replaced, and its number is named in the status.
    s.installed_version = "0.4.0";
    EXPECT_EQ(install_status_text(s), "Installed 0.4.0");
    EXPECT_EQ(install_button_text(s), "Update & Replace");
}

TEST_F(PaletteTest, TheInstallPageNamesTheIntegrationsAsThisSystemDoes) {
    struct Case {
        std::uint8_t language;
        // The order is also the numbering of the switches: option 2, for instance, is the PATH
        // entry in the tests below.
        std::array<std::string, 4> options;
    };
    const Case cases[] = {
        {1, {"Desktop shortcut", "Open With entry for folders", "Add to PATH", "Default file manager (experimental)"}},
        {0, {"桌面快捷方式", "文件夹的“打开方式”项", "添加到 PATH", "默认文件管理器（实验性）"}},
    };
    for (const Case& c : cases) {
        settings::LANGUAGE = c.language;
        // Texts are fixed when the page is built, so the language is set before each build.
        const InstallPage page = build_install_page(InstallStatus{}, shaper);
        for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(page.options[k].text, c.options[k]) << k;
    }
}

TEST(PaletteInstall, ReadsTheVersionBesideTheInstalledProgram) {
    test::TempDir dir;
    // An empty folder is not an error: the status simply has no installed version.
    EXPECT_FALSE(query_install_status(dir.path).installed_version);
    dir.write("folvin", "");
    dir.write("version.txt", "0.3.1\n");
    const InstallStatus s = query_install_status(dir.path);
    ASSERT_TRUE(s.installed_version);
    // The newline at the end of the file is removed. Left in, it would make the version differ
    // from the running one when the two are compared.
    EXPECT_EQ(*s.installed_version, "0.3.1");
    EXPECT_EQ(s.current_version, program_version());
}

TEST_F(PaletteTest, TheInstallPageAsksForTheInstallThreadWithTheFolderAndTheWantedStates) {
    p.open(shaper);
    PaletteRequests out;
    run_palette_action(p, PaletteAction{PaletteAction::install_page, {}}, env(), out);
    ASSERT_TRUE(p.install_page);
    EXPECT_EQ(p.query.text, default_install_folder_text());
    // The anchor at the start and the caret at the end select the whole text.
    EXPECT_EQ(p.query.anchor, 0u) << "the folder is selected, so typing replaces it";
    EXPECT_EQ(p.install_page->version_line.text, "Current version " + program_version());
    // What follows holds for a system with nothing installed in the default folder, so the test
    // stops here otherwise.
    ASSERT_FALSE(p.install_page->installed_version);
    // Not installed: a flip only records what the next install will apply.
    PaletteRequests flip;
    // `wanted` is the state asked for and `current` the state the system has. They may differ
    // until an install brings them together.
    flip_install_option(p, 2, flip, shaper);
    EXPECT_TRUE(flip.integration_switches.empty());
    EXPECT_TRUE(p.install_page->wanted[2]);
    EXPECT_FALSE(p.install_page->current[2]);
    PaletteRequests install;
    // Enter on this page asks for the install. The request carries the folder and all four wanted
    // states, so the thread that carries it out need not read the page. Force stays off because
    // there is no installed copy to write over.
    palette_key(p, env(), KeyCode::Enter, {}, install);
    ASSERT_TRUE(install.install);
    EXPECT_EQ(install.install->folder, setup::default_install_dir());
    EXPECT_EQ(install.install->wanted, (std::array<bool, 4>{false, false, true, false}));
    EXPECT_FALSE(install.install->force);
    EXPECT_TRUE(p.install_page->working_flag);
    // While it works, nothing else starts.
    PaletteRequests busy;
    // The working flag is tested by the install, the switches and the uninstall alike, so two jobs
    // cannot work on one folder at the same time.
    palette_key(p, env(), KeyCode::Enter, {}, busy);
    flip_install_option(p, 0, busy, shaper);
    start_uninstall(p, busy);
    EXPECT_FALSE(busy.install);
    EXPECT_FALSE(busy.uninstall);
    EXPECT_TRUE(busy.integration_switches.empty());
    palette_key(p, env(), KeyCode::Escape, {}, out);
    // Leaving the page is allowed while the work goes on, so its outcome may arrive when there is
    // no page left.
    EXPECT_FALSE(p.install_page);
    EXPECT_TRUE(p.query.text.empty());
}

TEST_F(PaletteTest, OnAnInstalledCopyTheSwitchesAndUninstallStartTheirThreads) {
    test::TempDir dir;
    dir.write("folvin", "");
    dir.write("version.txt", program_version() + "\n");
    p.open(shaper);
    PaletteRequests out;
    run_palette_action(p, PaletteAction{PaletteAction::install_page, {}}, env(), out);
    p.query.clear(shaper);
    // Spaces round the path and a separator at its end are removed before it is used: the requests
    // below name the plain folder.
    p.query.insert("  " + dir.path.string() + "/ ", shaper);
    ASSERT_TRUE(apply_install_outcome(p, shaper));  // the page rebuilt for the typed folder
    ASSERT_EQ(p.install_page->installed_version, program_version());
    EXPECT_FALSE(p.install_page->working_flag);
    EXPECT_EQ(install_button_text(query_install_status(dir.path)), "Reinstall");

    PaletteRequests flip;
    // With a copy installed, the flip is a request at once, naming the switch, the new state and
    // the folder. The switch is pending until the outcome arrives.
    flip_install_option(p, 1, flip, shaper);
    ASSERT_EQ(flip.integration_switches.size(), 1u);
    EXPECT_EQ(flip.integration_switches[0], (IntegrationSwitch{1, true, dir.path}));
    EXPECT_TRUE(p.install_page->pending[1]);
    // Flipped again before the outcome: ignored.
    PaletteRequests again;
    flip_install_option(p, 1, again, shaper);
    EXPECT_TRUE(again.integration_switches.empty());
    // The outcome: no longer pending, showing what the system reports.
    apply_integration_outcome(p, 1, false);
    EXPECT_FALSE(p.install_page->pending[1]);
    // The system reported the switch as off, so the wanted state gives way to the reported one and
    // does not go on showing on.
    EXPECT_FALSE(p.install_page->wanted[1]);
    EXPECT_FALSE(p.install_page->current[1]);

    PaletteRequests install;
    start_install(p, install);
    ASSERT_TRUE(install.install);
    EXPECT_TRUE(install.install->force) << "the same version is installed: install again";
    // No thread runs in the test to report back, so the flag is lowered by hand. The uninstall
    // would be ignored while it is set.
    p.install_page->working_flag = false;
    PaletteRequests uninstall;
    start_uninstall(p, uninstall);
    EXPECT_EQ(uninstall.uninstall, dir.path);
    EXPECT_TRUE(p.install_page->working_flag);
    // The outcome rebuilds the page, which clears the working flag.
    EXPECT_TRUE(apply_install_outcome(p, shaper));
    EXPECT_FALSE(p.install_page->working_flag);
    // An empty folder field starts nothing.
    p.query.clear(shaper);
    PaletteRequests none;
    start_install(p, none);
    start_uninstall(p, none);
    // Without a folder there is no installation to act on, so the flip makes no request and the
    // switch is not left pending.
    flip_install_option(p, 0, none, shaper);
    EXPECT_FALSE(none.install || none.uninstall);
    EXPECT_TRUE(none.integration_switches.empty());
    EXPECT_FALSE(p.install_page->pending[0]);
}

TEST_F(PaletteTest, ASwitchReadsTheInstallationAgainBeforeItActs) {
    test::TempDir dir;
    // Writes the two files that mark an installed copy, the program and its version. It is used a
    // second time below, after both have been removed.
    const auto install = [&] {
        dir.write("folvin", "");
        dir.write("version.txt", program_version() + "\n");
    };
    install();
    p.open(shaper);
    PaletteRequests out;
    run_palette_action(p, PaletteAction{PaletteAction::install_page, {}}, env(), out);
    p.query.clear(shaper);
    p.query.insert(dir.path.string(), shaper);
    // Rebuilds the page for the folder now in the field. Until then it still describes the default
    // folder it was opened with.
    ASSERT_TRUE(apply_install_outcome(p, shaper));
    ASSERT_EQ(p.install_page->installed_version, program_version());
    PaletteRequests running;
    // This request is left without an outcome for the rest of the test, so switch 1 stays pending
    // through both changes of the folder.
    flip_install_option(p, 1, running, shaper);
    ASSERT_EQ(running.integration_switches.size(), 1u);

    // Removed from outside while the page shows it: the switch starts nothing, the page now says so,
    // and the flip is a wish for the next install. The switch whose request runs stays pending.
    std::filesystem::remove(dir.path / "version.txt");
    std::filesystem::remove(dir.path / "folvin");
    PaletteRequests gone;
    flip_install_option(p, 2, gone, shaper);
    EXPECT_TRUE(gone.integration_switches.empty());
    EXPECT_FALSE(p.install_page->installed_version);
    EXPECT_EQ(p.install_page->status_line.text, "Not installed (running standalone)");
    EXPECT_EQ(p.install_page->install_button.text, "Install");
    EXPECT_TRUE(p.install_page->wanted[2]);
    EXPECT_FALSE(p.install_page->current[2]);
    // The page has been brought up to date with the new status, and a rebuild that dropped this
    // mark would let the same switch be asked for twice.
    EXPECT_TRUE(p.install_page->pending[1]);
    EXPECT_TRUE(p.install_page->wanted[1]);

    // Installed again from elsewhere: the next switch acts.
    install();
    PaletteRequests back;
    flip_install_option(p, 3, back, shaper);
    // Just the switch flipped now is requested. The wish noted earlier for switch 2 is not sent
    // along with it.
    ASSERT_EQ(back.integration_switches.size(), 1u);
    EXPECT_EQ(back.integration_switches[0], (IntegrationSwitch{3, true, dir.path}));
    EXPECT_EQ(p.install_page->installed_version, program_version());
}

}  // namespace
}  // namespace folvin::palette
