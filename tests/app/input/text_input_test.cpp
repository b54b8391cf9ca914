// Typed text and the input method reach the field that has the keyboard; the clipboard keys of a
// field with a working and with a failing clipboard.
#include <gtest/gtest.h>

#include "app/input/key_input.h"
#include "app/input/text_input.h"
#include "app/ui_fixture.h"
#include "files/tags.h"
#include "palette/actions.h"
#include "palette/keybind.h"
#include "panes/model_support.h"
#include "sidebar/sidebar_edit.h"
#include "sidebar/sidebar_geometry.h"
#include "sidebar/sidebar_model.h"

namespace folvin::test {
namespace {

using app::TextTarget;
using platform::KeyCode;

// The clipboard here is a pair of closures over this struct's own members, so a test can read what
// was written and switch failure on at any point. Both closures capture `this`, so the fixture has
// to stay where it was built; a copy or a move would leave them pointing at the old object.
struct TextFixture : UiFixture {
    std::optional<std::string> clip_text;
    bool fails = false;
    int writes = 0;
    platform::TextClipboard clip;

    TextFixture()
        : UiFixture({entry("/data", "apple"), entry("/data", "banana"), entry("/data", "cherry")}) {
        // The count goes up before the failure check, so `writes` counts attempts, failed ones
        // included. A zero therefore proves that the clipboard was not even asked.
        clip.write = [this](std::string_view t) -> std::expected<void, std::string> {
            ++writes;
            if (fails) return std::unexpected(std::string("clipboard busy"));
            clip_text = std::string(t);
            return {};
        };
        // A failing read and a clipboard that was never written both come back as nullopt.
        clip.read = [this]() -> std::optional<std::string> {
            if (fails) return std::nullopt;
            return clip_text;
        };
        // Each test starts with the filter as the focused field. A test about another field or
        // about no field clears this first with `set_filter_focus(std::nullopt)`.
        ui->panes.set_filter_focus(ui->panes.focused_leaf_id);
    }
    ui::TextField& filter() { return tab().filter_field; }
    // The target is fixed to the filter, so this skips the focus lookup; a test of another field
    // has to call `text_field_clipboard` itself.
    bool key(KeyCode k, std::uint8_t mods = 0, std::string_view text = {}) {
        return app::text_field_clipboard(*ui, TextTarget::TabFilter, {k, text, mods}, shaper, clip);
    }
    // No target is passed here: `handle_ime_event` finds the field from the state of the UI, so
    // these events also exercise the focus order.
    bool ime(platform::WindowEventKind kind, std::string text) {
        platform::WindowEvent ev;
        ev.kind = kind;
        ev.text = std::move(text);
        return app::handle_ime_event(*ui, ev, shaper);
    }
};

TEST(TextInput, TheRenameBoxComesBeforeTheFilterAndTheFilterBeforeNothing) {
    TextFixture f;
    EXPECT_EQ(app::text_focus_target(*f.ui), TextTarget::TabFilter);
    // The filter keeps its focus while the rename box is open, so the next check shows precedence
    // and not merely the only field left.
    f.ui->rename_editor = ui::InlineRename::make("/data/apple", "apple", f.shaper);
    EXPECT_EQ(app::text_focus_target(*f.ui), TextTarget::Rename);
    f.ime(platform::WindowEventKind::text_input, "pear");
    EXPECT_EQ(f.ui->rename_editor->field.text, "pear");
    EXPECT_EQ(f.filter().text, "");
    f.ui->rename_editor.reset();
    f.ui->panes.set_filter_focus(std::nullopt);
    EXPECT_FALSE(app::text_focus_target(*f.ui));
    EXPECT_FALSE(f.ime(platform::WindowEventKind::text_input, "x")) << "a commit with no field is dropped";
}

TEST(TextInput, AnArmedKeyCaptureLetsNoTextIn) {
    TextFixture f;
    f.ui->panes.set_filter_focus(std::nullopt);
    f.ui->palette.open(f.shaper);
    f.ui->palette.keybind_page = palette::build_keybind_page(f.shaper);
    f.ui->palette.keybind_page->capture = true;
    // The palette is open, yet the answer is no field at all: an armed capture does not let the
    // text fall through to the query.
    EXPECT_FALSE(app::text_focus_target(*f.ui));
    f.ime(platform::WindowEventKind::text_editing, "k");
    f.ime(platform::WindowEventKind::text_input, "k");
    EXPECT_EQ(f.ui->palette.query.text, "");
    EXPECT_EQ(f.ui->palette.query.preedit, "");
    // The palette's own insert is called directly as well, since it has to refuse the text even
    // when the focus lookup is not in the way.
    EXPECT_FALSE(palette::palette_insert_text(f.ui->palette, "k", f.shaper));
    EXPECT_EQ(f.ui->palette.query.text, "");
    // Once the capture ends, text types into the query again.
    f.ui->palette.keybind_page->capture = false;
    f.ime(platform::WindowEventKind::text_input, "k");
    EXPECT_EQ(f.ui->palette.query.text, "k");
}

TEST(TextInput, APreeditShowsWithoutFilteringAndTheCommitFilters) {
    TextFixture f;
    EXPECT_TRUE(f.ime(platform::WindowEventKind::text_editing, "ban"));
    EXPECT_EQ(f.filter().preedit, "ban");
    EXPECT_EQ(f.filter().text, "");
    // All three entries are still listed: a composition is kept apart from `text`, and rows are
    // filtered by committed text only.
    EXPECT_EQ(f.tab().rows.size(), 3u);
    EXPECT_TRUE(app::focused_field_has_preedit(*f.ui, TextTarget::TabFilter));
    EXPECT_TRUE(f.ime(platform::WindowEventKind::text_input, "ban"));
    EXPECT_EQ(f.filter().preedit, "");
    EXPECT_EQ(f.filter().text, "ban");
    EXPECT_EQ(row_names(f.tab()), std::vector<std::string>{"banana"});
    // An empty composition ends the preedit.
    f.ime(platform::WindowEventKind::text_editing, "x");
    EXPECT_TRUE(f.ime(platform::WindowEventKind::text_editing, ""));
    EXPECT_EQ(f.filter().preedit, "");
}

TEST(TextInput, ClipboardKeysWithAWorkingAndAFailingClipboard) {
    // `redraw` is the value the key handler is expected to return. `clipboard_after` is compared
    // only in the cases where the clipboard works.
    struct Case {
        const char* name;
        bool fails;
        KeyCode key;
        std::string field_after;
        std::optional<std::string> clipboard_after;
        bool redraw;
    };
    const Case cases[] = {
        {"copy", false, KeyCode::KeyC, "berry", "berry", false},
        {"cut", false, KeyCode::KeyX, "", "berry", true},
        {"cut, failing clipboard keeps the text", true, KeyCode::KeyX, "berry", std::nullopt, false},
        {"copy, failing clipboard", true, KeyCode::KeyC, "berry", std::nullopt, false},
        {"paste replaces the selection", false, KeyCode::KeyV, "kiwi", "kiwi", true},
        {"paste, failing clipboard", true, KeyCode::KeyV, "berry", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextFixture f;
        f.filter().insert("berry", f.shaper);
        // Ctrl+A selects all of "berry", which copy and cut need to have anything to take and
        // which paste then replaces.
        EXPECT_TRUE(f.key(KeyCode::KeyA, platform::kModCtrl));
        // The clipboard is filled before failure is switched on, so in the failing paste "kiwi" is
        // there but cannot be read, and the selected text must survive.
        if (c.key == KeyCode::KeyV) f.clip_text = "kiwi";
        f.fails = c.fails;
        // Copy returns false even when it succeeds, because the field looks the same afterwards;
        // cut and paste return true only when the text changed.
        EXPECT_EQ(f.key(c.key, platform::kModCtrl), c.redraw);
        EXPECT_EQ(f.filter().text, c.field_after);
        if (!c.fails) {
            EXPECT_EQ(f.clip_text, c.clipboard_after);
        }
    }
}

TEST(TextInput, NothingSelectedTouchesNoClipboardAndAMaskedFieldIsNeverCopied) {
    TextFixture f;
    f.filter().insert("berry", f.shaper);
    EXPECT_FALSE(f.key(KeyCode::KeyC, platform::kModCtrl));
    EXPECT_FALSE(f.key(KeyCode::KeyX, platform::kModCtrl));
    EXPECT_EQ(f.writes, 0);
    f.filter().masked = true;
    // With everything selected, the refusals below can only come from the mask and not from an
    // empty selection as above.
    f.filter().select_all();
    EXPECT_FALSE(f.key(KeyCode::KeyC, platform::kModCtrl));
    EXPECT_FALSE(f.key(KeyCode::KeyX, platform::kModCtrl));
    EXPECT_EQ(f.writes, 0);
    EXPECT_EQ(f.filter().text, "berry");
}

TEST(TextInput, EditingKeysAndTypedText) {
    TextFixture f;
    EXPECT_TRUE(f.key(KeyCode::KeyB, 0, "b"));
    EXPECT_TRUE(f.key(KeyCode::KeyN, platform::kModAlt, "n")) << "Alt does not stop the text";
    // Ctrl does stop the text: the event carries "q", but the field stays at "bn".
    EXPECT_FALSE(f.key(KeyCode::KeyQ, platform::kModCtrl, "q"));
    EXPECT_FALSE(f.key(KeyCode::F5));
    EXPECT_EQ(f.filter().text, "bn");
    f.key(KeyCode::ArrowLeft, platform::kModCtrl);  // one character, no word move
    EXPECT_EQ(f.filter().caret, 1u);
    f.key(KeyCode::Home);
    // Home put the caret at 0, so Delete takes the "b" after it and leaves "n".
    f.key(KeyCode::Delete);
    EXPECT_EQ(f.filter().text, "n");
    f.key(KeyCode::End);
    f.key(KeyCode::Backspace, platform::kModCtrl);
    EXPECT_EQ(f.filter().text, "");
}

// The tag colour editor's hex field applies a valid colour whichever key made it: Backspace at the
// end of "1234567" and Delete inside it both leave "123456".
TEST(TextInput, DeleteInTheHexFieldAppliesAColourAsBackspaceDoes) {
    // Both keys remove the "7" at index 6: Backspace from caret 7 takes the character before it,
    // Delete from caret 6 the one after it.
    struct Case {
        const char* name;
        KeyCode key;
        std::size_t caret;
    };
    // The tag store is global to the process, so its content is kept here and written back after
    // the loop for the tests that follow.
    const auto before = files::TAG_STORE.read();
    for (const Case& c : {Case{"Backspace", KeyCode::Backspace, 7}, Case{"Delete", KeyCode::Delete, 6}}) {
        SCOPED_TRACE(c.name);
        files::TagStore store;
        files::Tag work;
        work.id = 1;
        work.name = "Work";
        work.color = files::TagColor::palette(0);
        store.tags.push_back(work);
        store.next_id = 2;
        // The store has to be filled before `refresh_tags_section` runs, so that the sidebar has
        // the tag whose editor is opened.
        files::TAG_STORE.write(store);
        TextFixture f;
        f.ui->panes.set_filter_focus(std::nullopt);
        sidebar::refresh_tags_section(f.ui->sidebar, f.shaper);
        const auto tags = sidebar::find_section(f.ui->sidebar, sidebar::SectionKind::tags);
        ASSERT_TRUE(tags);
        sidebar::open_tag_color_editor(f.ui->sidebar, 0, f.shaper);
        ASSERT_TRUE(f.ui->sidebar.colour_editor);
        sidebar::focus_hex_field(f.ui->sidebar);
        ASSERT_EQ(app::text_focus_target(*f.ui), TextTarget::SidebarEdit);
        ui::TextField& hex = f.ui->sidebar.colour_editor->hex;
        hex.insert("1234567", f.shaper);  // replaces the selected text; seven digits are no colour
        // Caret and anchor move together so that nothing is selected; otherwise the key would
        // delete a selection instead of one character.
        hex.caret = hex.anchor = c.caret;
        EXPECT_TRUE(app::text_field_clipboard(*f.ui, TextTarget::SidebarEdit, {c.key, {}, 0}, f.shaper, f.clip));
        EXPECT_EQ(hex.text, "123456");
        // The colour is read back from the store, not from the editor, so this shows that the edit
        // reached the tag. It began as a palette colour, so the RGB value can only come from the
        // key press.
        EXPECT_EQ(files::with_tag_store_read([](const files::TagStore& s) { return s.find_tag(1)->color; }),
                  files::TagColor::rgb(0x12, 0x34, 0x56));
    }
    files::TAG_STORE.write(before);
    // This flag is global too and is cleared so that it does not stay set for later tests.
    settings::TAGS_DIRTY = false;
}

TEST(TextInput, TheCandidateWindowFollowsTheFocusedFieldsCaret) {
    TextFixture f;
    auto at_start = app::ime_caret_area(*f.ui, 900, 640);
    ASSERT_TRUE(at_start);
    f.ime(platform::WindowEventKind::text_input, "banana");
    auto after = app::ime_caret_area(*f.ui, 900, 640);
    ASSERT_TRUE(after);
    EXPECT_GT(after->x, at_start->x);
    EXPECT_EQ(after->y, at_start->y);
    EXPECT_GT(after->y, 600.0f) << "the filter sits in the bottom bar";
    EXPECT_TRUE(app::ime_permitted(*f.ui));
    // The rename box without a placed rect gives no area; the sidebar search allows the input method
    // only through update_ime.
    f.ui->rename_editor = ui::InlineRename::make("/data/apple", "apple", f.shaper);
    // The filter still has its focus, but its caret area is not used as a substitute while the
    // rename box comes first.
    EXPECT_FALSE(app::ime_caret_area(*f.ui, 900, 640));
    f.ui->rename_editor.reset();
    f.ui->panes.set_filter_focus(std::nullopt);
    f.ui->sidebar.search.focused = true;
    EXPECT_FALSE(app::ime_permitted(*f.ui));
    EXPECT_TRUE(app::ime_wanted(*f.ui));
}

// The sidebar's search box places the candidate window at its caret, as the other fields do: 22 px in,
// never past the box's text width, and nowhere while the sidebar is hidden.
TEST(TextInput, TheSidebarSearchBoxPlacesTheCandidateWindowAtItsCaret) {
    TextFixture f;
    f.ui->panes.set_filter_focus(std::nullopt);
    f.ui->sidebar.expanded = true;
    f.ui->sidebar.open = 1;
    f.ui->sidebar.width = 220;
    f.ui->sidebar.search.focused = true;
    const float top = sidebar::sidebar_search_top() + 6 + 4;
    // With an empty field the caret stands at the left edge of the text, x = 22, as a bar 2 wide
    // and 20 high.
    EXPECT_EQ(app::ime_caret_area(*f.ui, 900, 640), (ui::Rect{22, top, 2, 20}));
    f.ime(platform::WindowEventKind::text_input, "quokka");
    const auto typed = app::ime_caret_area(*f.ui, 900, 640);
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->x, 22 + f.ui->sidebar.search.field.caret_x());
    EXPECT_GT(typed->x, 22.0f);
    EXPECT_EQ(typed->y, top);
    f.ime(platform::WindowEventKind::text_input, std::string(300, 'w'));
    // Three hundred letters run far past the box, so x stops at 22 + 220 - 32 = 210 for this
    // sidebar width of 220.
    EXPECT_EQ(app::ime_caret_area(*f.ui, 900, 640)->x, 22 + 220 - 32);
    // The search box stays focused, so the missing area below comes from the closed sidebar alone.
    f.ui->sidebar.open = 0;
    EXPECT_FALSE(app::ime_caret_area(*f.ui, 900, 640));
}

TEST(TextInput, CaretAreasScaleToPhysicalPixels) {
    // Position and size are both scaled: 100, 60, 2 and 40 times 1.5 give 150, 90, 3 and 60.
    EXPECT_EQ(app::ime_area_physical({100, 54 + 6, 2, 40}, 1.5f), (app::ImeArea{150, 90, 3, 60}));
    // The position 10.2 becomes 10, and a zero width or height is raised to 1, so the area is
    // never empty.
    EXPECT_EQ(app::ime_area_physical({10.2f, 0, 0, 0}, 1.0f), (app::ImeArea{10, 0, 1, 1}));
    // NaN becomes 0, and in the next check 3e12 stops at the largest 32-bit integer. In C++
    // converting a float that does not fit the integer type is undefined, so such values must be
    // dealt with before the cast.
    EXPECT_EQ(app::ime_area_physical({std::numeric_limits<float>::quiet_NaN(), 3e12f, 1, 1}, 1.0f).x, 0);
    EXPECT_EQ(app::ime_area_physical({0, 3e12f, 1, 1}, 1.0f).y, std::numeric_limits<std::int32_t>::max());
}

}  // namespace
}  // namespace folvin::test
