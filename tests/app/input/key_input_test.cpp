// The keyboard on a model: modal owners take their keys before the key map, the 26 commands act on a
// real folder, auto-repeat and releases, rebinding, and the files' Copy and Cut.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "app/app.h"
#include "app/frame/app_icons.h"
#include "app/glue/drain.h"
#include "app/glue/result_slots.h"
#include "app/glue/sidebar_glue.h"
#include "app/input/key_input.h"
#include "app/ui_state.h"
#include "files/file_clipboard.h"
#include "files/op_feedback.h"
#include "files/op_wait.h"
#include "files/undo.h"
#include "panes/model_support.h"
#include "preview/preview_cache.h"
#include "settings/keymap.h"
#include "sidebar/sidebar_edit.h"
#include "sidebar/sidebar_hit.h"
#include "sidebar/sidebar_model.h"
#include "support/private_x.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

using platform::KeyCode;
using settings::Command;
namespace fs = std::filesystem;

constexpr std::uint8_t kCtrl = platform::kModCtrl, kShift = platform::kModShift, kAlt = platform::kModAlt;

struct KeyFixture {
    NoDisplay no_display;  // Copy, Cut and Paste keep to the program's own clipboard record
    TempDir dir;
    FakeShaper fake;
    ui::TextShaper shaper = fake.table();
    app::App app;
    WakeCounter wakes;
    std::optional<std::string> clip_text;
    bool clip_fails = false;
    platform::TextClipboard clip;

    KeyFixture() {
        dir.write("alpha.txt", "alpha bytes");
        dir.write("beta.txt", "beta bytes");
        dir.write("sub/inner.txt", "inner");
        dir.mkdir("sub/deeper");
        panes::Tab tab = panes::Tab::open(shaper, dir.path);
        app.ui = app::UiState::make(shaper, panes::PaneTree::make(std::move(tab), 900), 876, wakes.fn());
        clip.write = [this](std::string_view t) -> std::expected<void, std::string> {
            if (clip_fails) return std::unexpected(std::string("busy"));
            clip_text = std::string(t);
            return {};
        };
        clip.read = [this] { return clip_fails ? std::nullopt : clip_text; };
        settings::KEYMAP.write(settings::Keymap::defaults());
        files::take_undo_records();
    }
    ~KeyFixture() { settings::KEYMAP.write(settings::Keymap::defaults()); }

    app::UiState& ui() { return *app.ui; }
    panes::Tab& tab() { return ui().panes.focused_tab(); }
    app::KeyEnv env() { return {shaper, ui::Rect{6, 6, 888, 628}, clip, wakes.fn(), 900, 640}; }

    app::KeyResult press(KeyCode k, std::uint8_t mods = 0, std::string text = {}, bool repeat = false,
                         bool pressed = true) {
        platform::WindowEvent ev;
        ev.kind = platform::WindowEventKind::key;
        ev.key = static_cast<std::uint8_t>(k);
        ev.mods = mods;
        ev.text = std::move(text);
        ev.repeat = repeat;
        ev.pressed = pressed;
        return app::handle_key_in(app, env(), ev);
    }
    void type(const std::string& s) {
        for (char c : s) press(static_cast<KeyCode>(static_cast<int>(KeyCode::KeyA) + (c - 'a')), 0, std::string(1, c));
    }
    void focus(const std::string& name) { tab().focus = dir.path / name; }
};

// ---- Owners before the key map ----

TEST(KeyRouting, TheRenameBoxTakesDeleteAndTypingBeforeTheCommands) {
    KeyFixture f;
    f.focus("alpha.txt");
    f.press(KeyCode::F2);
    ASSERT_TRUE(f.ui().rename_editor);
    f.press(KeyCode::Delete);  // deletes the selected name in the field, not the file
    EXPECT_EQ(f.ui().rename_editor->field.text, "");
    f.type("gamma");
    f.press(KeyCode::Period, 0, ".");
    f.type("txt");
    f.press(KeyCode::Enter);
    EXPECT_FALSE(f.ui().rename_editor);
    EXPECT_FALSE(fs::exists(f.dir.path / "alpha.txt"));
    EXPECT_EQ(read_file(f.dir.path / "gamma.txt"), "alpha bytes");
}

TEST(KeyRouting, AnyKeyClosesTheDropChoicePopupAndGoesNoFurther) {
    KeyFixture f;
    f.ui().drop_choice.open_at(100, 100);
    f.ui().pending_drop = panes::PendingDrop{f.dir.path / "sub", {f.dir.path / "alpha.txt"}};
    f.ui().touched_folders = {f.dir.path / "sub", f.dir.path};
    const app::KeyResult r = f.press(KeyCode::KeyA, kCtrl);  // Select All, were the popup closed
    EXPECT_TRUE(r.changed);
    EXPECT_FALSE(f.ui().drop_choice.open);
    EXPECT_FALSE(f.ui().pending_drop);
    EXPECT_TRUE(f.tab().selection.empty()) << "the key went no further";
    EXPECT_EQ(f.ui().touched_folders.size(), 2u);
    f.press(KeyCode::KeyA, kCtrl);
    EXPECT_FALSE(f.tab().selection.empty()) << "with the popup closed the key map runs again";
    EXPECT_TRUE(fs::exists(f.dir.path / "alpha.txt"));
}

// A refused or failed rename keeps the box open with its mark and says why in a toast: a character the
// system does not take, a name that is taken (never replaced), an item that went away.
TEST(KeyRouting, RenameNeverReplacesAnExistingFileAndSaysWhyARenameFailed) {
    KeyFixture f;
    f.focus("alpha.txt");
    f.press(KeyCode::F2);
    const auto enter_name = [&](const std::string& name) {
        f.ui().rename_editor->field.select_all();
        f.ui().rename_editor->insert(name, f.shaper);
        f.press(KeyCode::Enter);
    };
    const auto last_toast = [&] { return f.ui().toasts.empty() ? std::string() : f.ui().toasts.back().label.text; };
    enter_name("a/b");
    ASSERT_TRUE(f.ui().rename_editor) << "an invalid name keeps the box open";
    EXPECT_TRUE(f.ui().rename_editor->error);
    EXPECT_EQ(last_toast(), "A name cannot contain \u201c/\u201d");
    enter_name("beta.txt");
    ASSERT_TRUE(f.ui().rename_editor) << "a taken name keeps the box open";
    EXPECT_TRUE(f.ui().rename_editor->error);
    EXPECT_EQ(last_toast(), "\u201c" "beta.txt\u201d already exists");
    EXPECT_EQ(read_file(f.dir.path / "alpha.txt"), "alpha bytes");
    EXPECT_EQ(read_file(f.dir.path / "beta.txt"), "beta bytes");
    enter_name(std::string(256, 'n'));
    ASSERT_TRUE(f.ui().rename_editor);
    EXPECT_EQ(last_toast(), "The name is longer than 255 bytes");
    // The item went away meanwhile.
    fs::rename(f.dir.path / "alpha.txt", f.dir.path / "elsewhere.txt");
    enter_name("gamma.txt");
    ASSERT_TRUE(f.ui().rename_editor);
    EXPECT_EQ(last_toast(), "\u201c" "alpha.txt\u201d is no longer there");
    EXPECT_FALSE(fs::exists(f.dir.path / "gamma.txt"));
    EXPECT_TRUE(files::take_undo_records().empty()) << "nothing happened, nothing to undo";
}

// A renamed item keeps what the user had on it: the focus and the selection follow it to its new name
// and place, and a folder opened in the tree opens again under its new name, with no reload of the tab.
TEST(KeyRouting, ARenamedItemKeepsTheFocusTheSelectionAndAnOpenFolder) {
    KeyFixture f;
    auto rows = files::list_location(f.dir.path / "sub");
    f.tab().expanded.insert(panes::path_key(f.dir.path / "sub"));
    f.tab().ingest_children_chunk(f.dir.path / "sub", std::move(*rows), true);
    f.tab().refresh(f.shaper);
    const std::uint64_t generation = f.tab().generation;
    f.tab().toggle_select(f.shaper, f.dir.path / "alpha.txt");
    f.focus("alpha.txt");
    f.press(KeyCode::F2);
    f.ui().rename_editor->field.select_all();
    f.ui().rename_editor->insert("zeta.txt", f.shaper);
    f.press(KeyCode::Enter);
    ASSERT_FALSE(f.ui().rename_editor);
    EXPECT_EQ(f.tab().focus, f.dir.path / "zeta.txt") << "the focus follows the file to its new place";
    EXPECT_EQ(f.tab().selected_paths(), std::vector<fs::path>{f.dir.path / "zeta.txt"});
    EXPECT_EQ(f.tab().generation, generation) << "taken in place";
    // A folder opened in the tree, renamed, is open under its new name.
    f.focus("sub");
    f.press(KeyCode::F2);
    f.ui().rename_editor->field.select_all();
    f.ui().rename_editor->insert("moved", f.shaper);
    f.press(KeyCode::Enter);
    EXPECT_EQ(f.tab().focus, f.dir.path / "moved");
    EXPECT_TRUE(f.tab().expanded.contains(panes::path_key(f.dir.path / "moved")));
    EXPECT_FALSE(f.tab().expanded.contains(panes::path_key(f.dir.path / "sub")));
}

// The commands that act on files act on the item picked, looked for as they act, whatever another
// program did to the names since (the rows here never take it: no watch runs): alpha.txt and beta.txt
// exchanged in one call, or alpha.txt replaced by a file saved anew under its name. Delete, Copy and
// Cut take the picked file where it is now; F2, which renames what the name was given for, renames
// nothing; and a name another file holds now is left alone and named in the report.
TEST(KeyCommands, FileCommandsActOnTheItemPickedWhateverTheNamesHoldNow) {
    const auto exchanged = [](KeyFixture& f) {
        ASSERT_EQ(::renameat2(AT_FDCWD, (f.dir.path / "alpha.txt").c_str(), AT_FDCWD, (f.dir.path / "beta.txt").c_str(),
                              RENAME_EXCHANGE),
                  0);
    };
    const auto replaced = [](KeyFixture& f) {
        f.dir.write(".alpha.new", "saved anew");
        fs::rename(f.dir.path / ".alpha.new", f.dir.path / "alpha.txt");
    };
    const auto left_alone = [](const files::OpFeedback& fb, const KeyFixture& f) {
        EXPECT_EQ(fb.done, 0u);
        EXPECT_EQ(fb.failed, 1u);
        ASSERT_EQ(fb.why.changed.size(), 1u);
        EXPECT_EQ(fb.why.changed[0].path, f.dir.path / "alpha.txt");
    };
    const auto feedback = [](KeyFixture& f, int wakes) {
        if (wakes) {
            EXPECT_TRUE(f.wakes.wait_for(wakes));
        }
        std::vector<files::OpFeedback> list = files::take_op_feedback();
        EXPECT_EQ(list.size(), 1u);
        return list.empty() ? files::OpFeedback{} : list.back();
    };
    const auto rename_to = [](KeyFixture& f, const std::string& name) {
        f.press(KeyCode::F2);
        ASSERT_TRUE(f.ui().rename_editor);
        f.ui().rename_editor->field.select_all();
        f.ui().rename_editor->insert(name, f.shaper);
        f.press(KeyCode::Enter);
    };
    const struct {
        const char* what;
        std::function<void(KeyFixture&)> meanwhile, act, check;
    } cases[] = {
        {"Delete, names exchanged", exchanged, [](KeyFixture& f) { f.press(KeyCode::Delete); },
         [&](KeyFixture& f) {
             EXPECT_EQ(feedback(f, 1).done, 1u);
             EXPECT_FALSE(fs::exists(f.dir.path / "beta.txt")) << "the picked file, under its new name";
             EXPECT_EQ(read_file(f.dir.path / "alpha.txt"), "beta bytes");
         }},
        {"Delete, replaced", replaced, [](KeyFixture& f) { f.press(KeyCode::Delete); },
         [&](KeyFixture& f) {
             left_alone(feedback(f, 1), f);
             EXPECT_EQ(read_file(f.dir.path / "alpha.txt"), "saved anew");
         }},
        {"Copy, names exchanged", exchanged, [](KeyFixture& f) { f.press(KeyCode::KeyC, kCtrl); },
         [&](KeyFixture& f) {
             EXPECT_EQ(feedback(f, 0).done, 1u);
             const auto record = files::FILE_CLIPBOARD.read();
             ASSERT_TRUE(record);
             EXPECT_EQ(record->paths, std::vector<fs::path>{f.dir.path / "beta.txt"});
         }},
        {"Cut, replaced", replaced, [](KeyFixture& f) { f.press(KeyCode::KeyX, kCtrl); },
         [&](KeyFixture& f) {
             left_alone(feedback(f, 0), f);
             EXPECT_FALSE(files::is_cut_path(f.dir.path / "alpha.txt"));
         }},
        {"F2, names exchanged", exchanged, [&](KeyFixture& f) { rename_to(f, "gamma.txt"); },
         [&](KeyFixture& f) {
             ASSERT_TRUE(f.ui().rename_editor) << "the box stays, with its mark";
             EXPECT_TRUE(f.ui().rename_editor->error);
             EXPECT_EQ(f.ui().toasts.back().label.text, "\u201c" "alpha.txt\u201d is no longer the item that was picked: it was not renamed");
             EXPECT_FALSE(fs::exists(f.dir.path / "gamma.txt"));
             EXPECT_EQ(read_file(f.dir.path / "alpha.txt"), "beta bytes");
             // Told, the person renames what alpha.txt is now with the next Enter.
             f.press(KeyCode::Enter);
             EXPECT_FALSE(f.ui().rename_editor);
             EXPECT_EQ(read_file(f.dir.path / "gamma.txt"), "beta bytes");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KeyFixture f;
        files::clear_file_clipboard();
        files::take_op_feedback();
        f.focus("alpha.txt");
        c.meanwhile(f);
        c.act(f);
        c.check(f);
        files::clear_file_clipboard();
    }
}

// Names Linux takes that other systems refuse are renamed to as typed.
TEST(KeyRouting, RenameTakesEveryNameLinuxTakes) {
    for (const std::string name : {"12:30 notes.txt", "what?.txt", "a<b>c|d*e\\f\".txt", "trailing. ", "CON", "nul.txt"}) {
        KeyFixture f;
        f.focus("alpha.txt");
        f.press(KeyCode::F2);
        f.ui().rename_editor->field.select_all();
        f.ui().rename_editor->insert(name, f.shaper);
        f.press(KeyCode::Enter);
        EXPECT_FALSE(f.ui().rename_editor) << name;
        EXPECT_EQ(read_file(f.dir.path / name), "alpha bytes") << name;
    }
}

// A rename goes on the undo stack on its own: Ctrl+Z after it puts the old name back, and an earlier
// operation stays where it was on the stack.
TEST(KeyRouting, CtrlZAfterARenameUndoesTheRename) {
    KeyFixture f;
    files::push_undo_record(files::UndoRecord{files::UndoKind::deletion, {}, {}});  // an earlier operation
    f.focus("alpha.txt");
    f.press(KeyCode::F2);
    f.ui().rename_editor->field.select_all();
    f.ui().rename_editor->insert("gamma.txt", f.shaper);
    f.press(KeyCode::Enter);
    ASSERT_EQ(read_file(f.dir.path / "gamma.txt"), "alpha bytes");
    const int woken = f.wakes.count;
    f.press(KeyCode::KeyZ, kCtrl);
    // Other workers (statistics, the watch) wake the window too: wait through wakes until the undo's
    // rename is done, or a wait runs out.
    for (int n = woken + 1; !fs::exists(f.dir.path / "alpha.txt"); ++n) ASSERT_TRUE(f.wakes.wait_for(n));
    EXPECT_EQ(read_file(f.dir.path / "alpha.txt"), "alpha bytes");
    EXPECT_FALSE(fs::exists(f.dir.path / "gamma.txt"));
    const auto left = files::take_undo_records();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].kind, files::UndoKind::deletion);
}

// A field left as it opened keeps the name exactly, also a name the field cannot show as it is: a tab
// in it, bytes that are not UTF-8.
TEST(KeyRouting, AnUnchangedRenameFieldKeepsTheNameAsItIs) {
    KeyFixture f;
    const std::string odd[] = {"a\ttab.txt", std::string("bad\xff\xfe.txt")};
    for (const std::string& name : odd) f.dir.write(name, "odd");
    f.tab().reload(f.shaper);
    for (const std::string& name : odd) {
        f.focus(name);
        f.press(KeyCode::F2);
        ASSERT_TRUE(f.ui().rename_editor);
        EXPECT_FALSE(f.ui().rename_editor->field.text.empty()) << "the field shows the name";
        f.press(KeyCode::Enter);
        EXPECT_FALSE(f.ui().rename_editor);
        EXPECT_EQ(read_file(f.dir.path / name), "odd");
    }
    EXPECT_TRUE(files::take_undo_records().empty());
}

// F2 brings the focused row into view before its box opens; a focused row that is not shown opens none.
TEST(KeyRouting, F2ScrollsTheFocusedRowIntoViewFirst) {
    KeyFixture f;
    for (int i = 0; i < 100; ++i) f.dir.write("many-" + std::to_string(100 + i) + ".txt", "m");
    f.tab().reload(f.shaper);
    f.focus("many-199.txt");
    ASSERT_EQ(f.tab().list_scroll, 0.0f);
    f.press(KeyCode::F2);
    ASSERT_TRUE(f.ui().rename_editor);
    EXPECT_GT(f.tab().list_scroll, 0.0f) << "the row at the end came into view";
    f.press(KeyCode::Escape);
    f.tab().filter_field.clear(f.shaper);
    f.tab().filter_field.insert("alpha", f.shaper);
    f.tab().apply_filter_text(f.shaper);
    f.focus("many-150.txt");  // filtered out
    f.press(KeyCode::F2);
    EXPECT_FALSE(f.ui().rename_editor);
}

TEST(KeyRouting, TheOpenPaletteOwnsEveryKey) {
    KeyFixture f;
    f.ui().palette.is_open = true;
    const auto tabs = f.ui().panes.focused_leaf().tabs.size();
    f.press(KeyCode::KeyT, kCtrl);
    f.press(KeyCode::Delete);
    EXPECT_EQ(f.ui().panes.focused_leaf().tabs.size(), tabs);
    EXPECT_TRUE(fs::exists(f.dir.path / "alpha.txt"));
}

TEST(KeyRouting, CtrlFThenTypingFiltersAndEscapeClearsTheFilter) {
    KeyFixture f;
    f.press(KeyCode::KeyF, kCtrl);
    ASSERT_EQ(f.ui().panes.filter_focus_leaf(), f.ui().panes.focused_leaf_id);
    f.type("bet");
    EXPECT_EQ(row_names(f.tab()), std::vector<std::string>{"beta.txt"});
    // Backspace edits the filter instead of going up.
    f.press(KeyCode::Backspace);
    EXPECT_EQ(f.tab().filter_field.text, "be");
    EXPECT_EQ(f.tab().location, f.dir.path);
    f.press(KeyCode::Escape);
    EXPECT_FALSE(f.ui().panes.filter_focus_leaf());
    EXPECT_EQ(f.tab().filter_field.text, "");
    EXPECT_EQ(f.tab().rows.size(), 3u);
}

TEST(KeyRouting, TheFocusedSidebarSearchTakesTypingAndEscapeClearsIt) {
    KeyFixture f;
    f.ui().sidebar.search.focused = true;
    f.type("ab");
    EXPECT_EQ(f.ui().sidebar.search.field.text, "ab");
    f.press(KeyCode::Backspace);
    EXPECT_EQ(f.ui().sidebar.search.field.text, "a");
    EXPECT_EQ(f.tab().location, f.dir.path) << "Backspace did not go up";
    f.press(KeyCode::Escape);
    EXPECT_FALSE(f.ui().sidebar.search.focused);
    EXPECT_EQ(f.ui().sidebar.search.field.text, "");
}

// The text fields that hold the keyboard below the modal owners.
std::vector<std::string> keyboard_holders(app::UiState& ui) {
    std::vector<std::string> out;
    if (ui.panes.filter_focus_leaf()) out.push_back("filter");
    if (ui.sidebar.search.focused) out.push_back("search");
    if (sidebar::active_sidebar_field(ui.sidebar)) out.push_back("sidebar field");
    if (ui.preview.password_prompt && ui.preview.password_prompt->focused) out.push_back("password");
    if (ui.preview.page_input) out.push_back("page");
    return out;
}

// Whichever field holds the keyboard, Ctrl+F and Alt+F give it to their own field alone: one caret,
// and typed text goes where it shows.
TEST(KeyRouting, FocusingOneTextFieldTakesTheFocusFromEveryOther) {
    struct Holder {
        std::string name;
        std::function<void(KeyFixture&)> take;
    };
    const std::vector<Holder> first = {
        {"filter", [](KeyFixture& f) { f.press(KeyCode::KeyF, kCtrl); }},
        {"search", [](KeyFixture& f) { f.press(KeyCode::KeyF, kAlt); }},
        {"sidebar field",
         [](KeyFixture& f) {
             sidebar::start_layout_rename(f.ui().sidebar, 0, "", f.shaper);
             ASSERT_TRUE(f.ui().sidebar.layout_rename);
         }},
        {"password",
         [](KeyFixture& f) {
             preview::PdfPasswordPrompt prompt;
             prompt.field = ui::TextField::make(f.shaper, true);
             prompt.path = f.dir.path / "locked.pdf";
             f.ui().preview.password_prompt = std::move(prompt);
             f.press(KeyCode::Enter);  // Activate: the shown box takes the keyboard
         }},
        {"page",
         [](KeyFixture& f) {
             preview::PdfPageInput input;
             input.field = ui::TextField::make(f.shaper);
             input.leaf = f.ui().panes.focused_leaf_id;
             input.page_count = 3;
             f.ui().preview.page_input = std::move(input);
         }},
    };
    const std::vector<std::pair<std::string, std::uint8_t>> then = {{"filter", kCtrl}, {"search", kAlt}};
    for (const Holder& a : first) {
        for (const auto& [b, mods] : then) {
            SCOPED_TRACE(a.name + " then " + b);
            KeyFixture f;
            a.take(f);
            ASSERT_EQ(keyboard_holders(f.ui()), std::vector<std::string>{a.name});
            f.press(KeyCode::KeyF, mods);
            EXPECT_EQ(keyboard_holders(f.ui()), std::vector<std::string>{b});
            f.type("q");
            const std::string& typed =
                b == "filter" ? f.tab().filter_field.text : f.ui().sidebar.search.field.text;
            EXPECT_EQ(typed, "q");
        }
    }
}

// Alt+F, Ctrl+F, Escape: nothing holds the keyboard any more, so Ctrl+Q quits.
TEST(KeyRouting, AfterTheFilterGaveUpTheKeyboardTheCommandsRunAgain) {
    KeyFixture f;
    f.press(KeyCode::KeyF, kAlt);
    f.press(KeyCode::KeyF, kCtrl);
    f.type("be");
    EXPECT_EQ(f.ui().sidebar.search.field.text, "");
    f.press(KeyCode::Escape);
    EXPECT_TRUE(keyboard_holders(f.ui()).empty());
    f.press(KeyCode::KeyQ, kCtrl);
    EXPECT_TRUE(f.ui().quit_requested);
}

// A command bound to a chord without Ctrl, Alt or Super does not take that key from a field that
// holds the keyboard: the key types.
TEST(KeyRouting, APlainChordIsTextWhileAFieldHoldsTheKeyboard) {
    KeyFixture f;
    settings::rebind_command(Command::FocusFilter, settings::KeyChord::make(KeyCode::KeyF));
    settings::rebind_command(Command::FocusSidebarSearch, settings::KeyChord::make(KeyCode::KeyS, false, true));
    settings::rebind_command(Command::TogglePalette, settings::KeyChord::make(KeyCode::KeyP));
    f.press(KeyCode::KeyF, 0, "f");  // nothing holds the keyboard: the command
    ASSERT_EQ(f.ui().panes.filter_focus_leaf(), f.ui().panes.focused_leaf_id);
    EXPECT_EQ(f.tab().filter_field.text, "");
    f.type("fig");
    f.press(KeyCode::KeyS, kShift, "S");
    f.type("p");
    EXPECT_EQ(f.tab().filter_field.text, "figSp");
    EXPECT_FALSE(f.ui().palette.is_open);
    EXPECT_EQ(keyboard_holders(f.ui()), std::vector<std::string>{"filter"});
    // The sidebar's search box alike; Ctrl+F still moves the keyboard (a chord with Ctrl).
    settings::rebind_command(Command::FocusFilter, settings::KeyChord::make(KeyCode::KeyF, true));
    f.press(KeyCode::Escape);
    f.press(KeyCode::KeyS, kShift, "S");
    ASSERT_TRUE(f.ui().sidebar.search.focused);
    f.type("fps");
    f.press(KeyCode::KeyS, kShift, "S");
    EXPECT_EQ(f.ui().sidebar.search.field.text, "fpsS");
    EXPECT_FALSE(f.ui().palette.is_open);
    f.press(KeyCode::KeyF, kCtrl);
    EXPECT_EQ(keyboard_holders(f.ui()), std::vector<std::string>{"filter"});
}

// The main menu's popup closes on Escape, and when the palette opens over it.
TEST(KeyRouting, EscapeAndThePaletteCloseTheMainMenu) {
    KeyFixture f;
    f.focus("alpha.txt");
    f.tab().select_all_visible(f.shaper);
    f.ui().window_menu.open = true;
    EXPECT_TRUE(f.press(KeyCode::Escape).changed);
    EXPECT_FALSE(f.ui().window_menu.open);
    EXPECT_FALSE(f.tab().selection.empty()) << "the Escape closed the menu and went no further";
    f.ui().window_menu.open = true;
    f.app.fonts.emplace();  // the palette opens with the text engine's fonts
    f.press(KeyCode::KeyP, kCtrl | kShift);
    ASSERT_TRUE(f.ui().palette.is_open);
    EXPECT_FALSE(f.ui().window_menu.open);
    f.press(KeyCode::KeyP, kCtrl | kShift);
    EXPECT_FALSE(f.ui().palette.is_open);
    EXPECT_FALSE(f.ui().window_menu.open);
}

// Ctrl+Z takes away the toast of the operation it undid, and leaves the toasts of the others.
TEST(KeyRouting, CtrlZTakesAwayTheToastOfTheOperationItUndid) {
    KeyFixture f;
    files::take_op_feedback();
    const auto undo_toasts = [&] {
        std::vector<std::string> out;
        for (const ui::Toast& t : f.ui().toasts)
            if (t.action_id == app::kActionUndo) out.push_back(t.label.text);
        return out;
    };
    f.focus("alpha.txt");
    f.press(KeyCode::Delete);
    ASSERT_TRUE(f.wakes.wait_for(1));
    app::apply_op_feedback(f.ui(), f.shaper);
    f.focus("beta.txt");
    f.tab().selection.clear();
    f.press(KeyCode::Delete);
    ASSERT_TRUE(f.wakes.wait_for(2));
    app::apply_op_feedback(f.ui(), f.shaper);
    ASSERT_EQ(undo_toasts().size(), 2u);
    EXPECT_TRUE(f.press(KeyCode::KeyZ, kCtrl).changed);
    EXPECT_EQ(undo_toasts(), std::vector<std::string>{"Deleted 1 item"}) << "the toast of the first deletion stays";
    ASSERT_TRUE(f.wakes.wait_for(3));
    EXPECT_TRUE(fs::exists(f.dir.path / "beta.txt"));
    app::apply_op_feedback(f.ui(), f.shaper);  // "Undone"
    f.press(KeyCode::KeyZ, kCtrl);
    EXPECT_TRUE(undo_toasts().empty());
    ASSERT_TRUE(f.wakes.wait_for(4));
    EXPECT_TRUE(fs::exists(f.dir.path / "alpha.txt"));
}

// After Delete the keyboard focus goes to the item that took the deleted one's place: the row now at
// its index, the last row when the deleted one was last.
TEST(KeyRouting, AfterDeleteTheNextItemHasTheFocus) {
    struct Case {
        std::vector<std::string> deleted;  // the first is focused, all are selected
    };
    for (const Case& c : {Case{{"alpha.txt"}}, Case{{"gamma.txt"}}, Case{{"alpha.txt", "beta.txt"}},
                          Case{{"beta.txt", "gamma.txt"}}}) {
        SCOPED_TRACE(c.deleted.front() + " and " + std::to_string(c.deleted.size() - 1) + " more");
        KeyFixture f;
        f.dir.write("gamma.txt", "gamma bytes");
        f.tab().reload(f.shaper);
        std::vector<std::string> rows = row_names(f.tab());
        const auto at = std::find(rows.begin(), rows.end(), c.deleted.front()) - rows.begin();
        for (const std::string& n : c.deleted) {
            f.tab().toggle_select(f.shaper, f.dir.path / n);
            std::erase(rows, n);
        }
        f.focus(c.deleted.front());
        f.press(KeyCode::Delete);
        ASSERT_TRUE(f.wakes.wait_for(1));
        app::apply_changed_files(f.ui(), f.shaper);
        ASSERT_EQ(row_names(f.tab()), rows);
        const std::string expected = rows[std::min<std::size_t>(static_cast<std::size_t>(at), rows.size() - 1)];
        EXPECT_EQ(f.tab().focus, std::optional(f.dir.path / expected));
    }
}

// A navigation adds a Recents row and moves the sidebar's rows under the resting pointer: the hover
// mark follows what is now under it, after Enter at once and after Back with the frame that records the
// visit, instead of staying on the place just left.
TEST(KeyRouting, TheSidebarHoverFollowsTheRowsANavigationMoves) {
    KeyFixture f;
    sidebar::Sidebar& sb = f.ui().sidebar;
    sb.expanded = true;
    sb.open = 1;
    sb.width = 220;
    constexpr float H = 640;
    // Places right below Recents, so that its rows stand within the window's height.
    const auto recents = sidebar::find_section(sb, sidebar::SectionKind::recents);
    ASSERT_TRUE(recents);
    auto& sections = sb.sections;
    std::stable_partition(sections.begin() + static_cast<std::ptrdiff_t>(*recents + 1), sections.end(),
                          [](const sidebar::SidebarSection& s) { return s.kind == sidebar::SectionKind::places; });
    const auto places = sidebar::find_section(sb, sidebar::SectionKind::places);
    ASSERT_EQ(places, std::optional(*recents + 1));
    // The pointer rests on the first Places row.
    std::optional<float> y;
    for (float t = 40; t < H && !y; t += 2) {
        const sidebar::SidebarHit h = sidebar::sidebar_hit_test(sb, 80, t, H);
        if (h.code == sidebar::HIT_ROW && h.section == *places && h.row == 0) y = t + 4;
    }
    ASSERT_TRUE(y);
    f.ui().cursor_x = 80;
    f.ui().cursor_y = *y;
    sidebar::set_sidebar_hover(sb, sidebar::sidebar_hit_test(sb, 80, *y, H));
    const auto under_pointer = [&] { return sidebar::sidebar_hit_test(sb, 80, *y, H); };
    const auto same = [](const sidebar::SidebarHit& a, const sidebar::SidebarHit& b) {
        return a == b && a.section == b.section && a.row == b.row;
    };
    f.focus("sub");
    f.press(KeyCode::Enter);
    ASSERT_EQ(f.tab().location, f.dir.path / "sub");
    ASSERT_FALSE(same(under_pointer(), sidebar::SidebarHit{sidebar::HIT_ROW, 0, *places, 0})) << "the rows moved";
    EXPECT_TRUE(same(sb.hover, under_pointer()));
    f.press(KeyCode::ArrowLeft, kAlt);
    ASSERT_EQ(f.tab().location, f.dir.path);
    app::sidebar_frame_upkeep(f.ui(), f.shaper, H);
    EXPECT_TRUE(same(sb.hover, under_pointer()));
}

// ---- Repeat, release, unbound keys, rebinding ----

TEST(KeyRouting, CommandsIgnoreRepeatsAndReleasesButFieldsRepeat) {
    KeyFixture f;
    f.focus("alpha.txt");
    f.press(KeyCode::ArrowDown, 0, {}, true);
    EXPECT_EQ(f.tab().focus, f.dir.path / "alpha.txt");
    f.press(KeyCode::ArrowDown, 0, {}, false, false);
    EXPECT_EQ(f.tab().focus, f.dir.path / "alpha.txt");
    f.press(KeyCode::ArrowDown);
    EXPECT_EQ(f.tab().focus, f.dir.path / "beta.txt");
    f.press(KeyCode::KeyF, kCtrl);
    f.press(KeyCode::KeyX, 0, "x");
    f.press(KeyCode::KeyX, 0, "x", true);
    EXPECT_EQ(f.tab().filter_field.text, "xx");
}

TEST(KeyRouting, PlainBackspaceGoesUpOnlyWhileNothingIsBoundToIt) {
    KeyFixture f;
    f.tab().go_to(f.shaper, f.dir.path / "sub");
    f.press(KeyCode::Backspace, kShift);
    EXPECT_EQ(f.tab().location, f.dir.path / "sub");
    f.press(KeyCode::Backspace);
    EXPECT_EQ(f.tab().location, f.dir.path);
    settings::rebind_command(Command::NewTab, settings::KeyChord::make(KeyCode::Backspace));
    const auto tabs = f.ui().panes.focused_leaf().tabs.size();
    f.press(KeyCode::Backspace);
    EXPECT_EQ(f.ui().panes.focused_leaf().tabs.size(), tabs + 1);
}

TEST(KeyRouting, ARebindingTakesEffectAtOnce) {
    KeyFixture f;
    settings::rebind_command(Command::NewTab, settings::KeyChord::make(KeyCode::KeyN, true));
    const auto tabs = f.ui().panes.focused_leaf().tabs.size();
    f.press(KeyCode::KeyT, kCtrl);
    EXPECT_EQ(f.ui().panes.focused_leaf().tabs.size(), tabs);
    f.press(KeyCode::KeyN, kCtrl);
    EXPECT_EQ(f.ui().panes.focused_leaf().tabs.size(), tabs + 1);
}

// ---- The 26 commands ----

struct CommandCase {
    Command command;
    std::function<void(KeyFixture&)> setup;
    std::function<void(KeyFixture&)> check;
};

TEST(KeyCommands, EachCommandDoesItsJob) {
    const std::vector<CommandCase> cases = {
        {Command::TogglePalette, {}, [](KeyFixture& f) { EXPECT_FALSE(f.ui().palette.is_open) << "the glue toggles it"; }},
        {Command::FocusFilter, {}, [](KeyFixture& f) { EXPECT_TRUE(f.ui().panes.filter_focus_leaf()); }},
        {Command::NewTab, {}, [](KeyFixture& f) { EXPECT_EQ(f.ui().panes.focused_leaf().tabs.size(), 2u); }},
        {Command::CloseTab, [](KeyFixture& f) { f.ui().panes.new_tab_here(f.shaper, f.ui().job_links()); },
         [](KeyFixture& f) { EXPECT_EQ(f.ui().panes.focused_leaf().tabs.size(), 1u); }},
        {Command::NextTab, [](KeyFixture& f) { f.ui().panes.new_tab_here(f.shaper, f.ui().job_links()); },
         [](KeyFixture& f) { EXPECT_EQ(f.ui().panes.focused_leaf().active, 0u); }},
        {Command::PrevTab, [](KeyFixture& f) { f.ui().panes.new_tab_here(f.shaper, f.ui().job_links()); },
         [](KeyFixture& f) { EXPECT_EQ(f.ui().panes.focused_leaf().active, 0u); }},
        {Command::SelectAllVisible, {}, [](KeyFixture& f) { EXPECT_EQ(f.tab().selected_paths().size(), 3u); }},
        {Command::ToggleCheck, [](KeyFixture& f) { f.focus("beta.txt"); },
         [](KeyFixture& f) { EXPECT_TRUE(f.tab().is_selected(f.dir.path / "beta.txt")); }},
        {Command::CopyFiles, [](KeyFixture& f) { f.focus("beta.txt"); },
         [](KeyFixture& f) {
             EXPECT_EQ(files::file_clipboard_mode(), 0);
             EXPECT_FALSE(files::is_cut_path(f.dir.path / "beta.txt"));
         }},
        {Command::CutFiles, [](KeyFixture& f) { f.focus("beta.txt"); },
         [](KeyFixture& f) { EXPECT_TRUE(files::is_cut_path(f.dir.path / "beta.txt")); }},
        {Command::PasteFiles,
         [](KeyFixture& f) {
             files::write_files_to_clipboard({f.dir.path / "sub/inner.txt"}, 0);
         },
         [](KeyFixture& f) {
             ASSERT_TRUE(f.wakes.wait_for(1));
             EXPECT_EQ(read_file(f.dir.path / "inner.txt"), "inner");
         }},
        {Command::Undo,
         [](KeyFixture& f) {
             f.focus("beta.txt");
             f.press(KeyCode::Delete);
             ASSERT_TRUE(f.wakes.wait_for(1));
             ASSERT_FALSE(fs::exists(f.dir.path / "beta.txt"));
         },
         [](KeyFixture& f) {
             ASSERT_TRUE(f.wakes.wait_for(2));
             EXPECT_EQ(read_file(f.dir.path / "beta.txt"), "beta bytes");
         }},
        {Command::Rename, [](KeyFixture& f) { f.focus("beta.txt"); },
         [](KeyFixture& f) {
             ASSERT_TRUE(f.ui().rename_editor);
             EXPECT_EQ(f.ui().rename_editor->target, f.dir.path / "beta.txt");
         }},
        {Command::BatchRename, {}, [](KeyFixture& f) { EXPECT_FALSE(f.ui().rename_editor); }},
        {Command::MoveFocusUp, [](KeyFixture& f) { f.focus("beta.txt"); },
         [](KeyFixture& f) { EXPECT_EQ(f.tab().focus, f.dir.path / "alpha.txt"); }},
        {Command::MoveFocusDown, [](KeyFixture& f) { f.focus("alpha.txt"); },
         [](KeyFixture& f) { EXPECT_EQ(f.tab().focus, f.dir.path / "beta.txt"); }},
        {Command::CollapseOrParent,
         [](KeyFixture& f) {
             expand_loaded(f.tab(), f.dir.path / "sub");
             f.tab().rebuild_view();
             f.focus("sub/inner.txt");
         },
         [](KeyFixture& f) { EXPECT_EQ(f.tab().focus, f.dir.path / "sub"); }},
        {Command::ExpandOrFirstChild, [](KeyFixture& f) { f.focus("sub"); },
         [](KeyFixture& f) { EXPECT_TRUE(f.tab().expanded.contains(panes::path_key(f.dir.path / "sub"))); }},
        {Command::Activate, [](KeyFixture& f) { f.focus("sub"); },
         [](KeyFixture& f) { EXPECT_EQ(f.tab().location, f.dir.path / "sub"); }},
        {Command::CancelOrClear, [](KeyFixture& f) { f.tab().select_all_visible(f.shaper); },
         [](KeyFixture& f) { EXPECT_TRUE(f.tab().selected_paths().empty()); }},
        {Command::FocusSidebarSearch, {}, [](KeyFixture& f) { EXPECT_TRUE(f.ui().sidebar.search.focused); }},
        {Command::Delete, [](KeyFixture& f) { f.focus("alpha.txt"); },
         [](KeyFixture& f) {
             ASSERT_TRUE(f.wakes.wait_for(1));
             EXPECT_FALSE(fs::exists(f.dir.path / "alpha.txt"));
         }},
        {Command::GoBack, [](KeyFixture& f) { f.tab().go_to(f.shaper, f.dir.path / "sub"); },
         [](KeyFixture& f) { EXPECT_EQ(f.tab().location, f.dir.path); }},
        {Command::GoForward,
         [](KeyFixture& f) {
             f.tab().go_to(f.shaper, f.dir.path / "sub");
             f.ui().panes.go_back(f.shaper, f.ui().job_links());
         },
         [](KeyFixture& f) { EXPECT_EQ(f.tab().location, f.dir.path / "sub"); }},
        {Command::GoUp, [](KeyFixture& f) { f.tab().go_to(f.shaper, f.dir.path / "sub"); },
         [](KeyFixture& f) { EXPECT_EQ(f.tab().location, f.dir.path); }},
        {Command::QuitApp, {}, [](KeyFixture& f) { EXPECT_TRUE(f.ui().quit_requested); }},
    };
    ASSERT_EQ(cases.size(), settings::COMMAND_COUNT);
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(std::string(settings::command_name(c.command)));
        KeyFixture f;
        files::clear_file_clipboard();
        if (c.setup) c.setup(f);
        const settings::KeyChord chord = settings::chord_for_command(c.command);
        ASSERT_FALSE(chord.is_unbound());
        std::uint8_t mods = (chord.ctrl ? kCtrl : 0) | (chord.shift ? kShift : 0) | (chord.alt ? kAlt : 0);
        f.press(chord.key, mods);
        c.check(f);
    }
}

// Ctrl+V in a tag listing pastes nothing (a cut stays on the clipboard, to be pasted in a folder)
// and the report says that a tag listing is no folder.
TEST(KeyCommands, PasteIntoATagListingPastesNothingAndSaysWhy) {
    KeyFixture f;
    const fs::path alpha = f.dir.path / "alpha.txt";
    files::write_files_to_clipboard({alpha}, 1);
    files::take_op_feedback();
    panes::PaneLeaf& leaf = f.ui().panes.focused_leaf();
    leaf.tabs[leaf.active] = panes::Tab::make(f.shaper, panes::tag_location(1), {});
    f.press(KeyCode::KeyV, kCtrl);
    EXPECT_EQ(files::take_op_feedback(),
              (std::vector<files::OpFeedback>{{0, 1, files::OpFeedbackKind::paste_into_tag_listing}}));
    EXPECT_EQ(read_file(alpha), "alpha bytes");
    EXPECT_TRUE(files::is_cut_path(alpha));
    files::clear_file_clipboard();
}

TEST(KeyCommands, CopyOfNothingPutsNothingOnTheClipboard) {
    KeyFixture f;
    files::clear_file_clipboard();
    f.tab().focus.reset();
    EXPECT_FALSE(app::copy_selection_to_clipboard(f.ui(), 0));
    EXPECT_EQ(files::file_clipboard_mode(), 0);
    EXPECT_FALSE(files::FILE_CLIPBOARD.read().has_value());
}

}  // namespace
}  // namespace folvin::test
