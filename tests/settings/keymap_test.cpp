/*
 * Checks key chords on their way between key presses, config text, screen text and commands. Some
 * tests look up chords in a Keymap of their own, while others use the global keymap, which
 * LookupsAndDefaults needs to hold the defaults when it starts. Overrides and rebinding change
 * that global keymap, and the tests watch WELCOME_GENERATION and CONFIG_DIRTY to see what each
 * change sets off. The config text is the form that must read back to the same chord; the screen
 * text is only compared with what is expected.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "settings/keymap.h"
#include "settings_fixture.h"
#include "support/malformed_inputs.h"

using namespace folvin;
using namespace folvin::settings;
using platform::KeyCode;

using KeymapTest = test::SettingsTest;

TEST_F(KeymapTest, The74NameableKeys) {
    const auto& keys = config_nameable_keys();
    // The set holds views and not copies, so the text of each name has to outlive the loop.
    std::set<std::string_view> names;
    for (KeyCode k : keys) {
        auto name = config_key_name(k);
        ASSERT_TRUE(name.has_value());
        names.insert(*name);
        EXPECT_EQ(config_key_from_name(*name), k);
        // Every modifier combination formats and parses back.
        for (int m = 0; m < 16; ++m) {
            // The bits of m stand for ctrl, shift, alt and super in that order, so m = 5 gives
            // Ctrl+Alt and m = 0 the bare key.
            const KeyChord c = KeyChord::make(k, m & 1, m & 2, m & 4, m & 8);
            EXPECT_EQ(parse_config_chord(format_config_chord(c)), c) << format_config_chord(c);
        }
    }
    // A set drops duplicates, so 74 entries mean 74 different names.
    EXPECT_EQ(names.size(), 74u);
    for (std::string_view n : {"Backquote", "Digit0", "Digit9", "KeyA", "KeyZ", "Quote", "Backspace", "PageUp",
                               "ArrowUp", "Escape", "F1", "F12"})
        EXPECT_TRUE(names.contains(n)) << n;
    // These keys exist as key codes but have no name in the config, so a chord on one of them
    // cannot be written there and read back.
    for (KeyCode k : {KeyCode::F13, KeyCode::NumpadAdd, KeyCode::CapsLock, KeyCode::NumpadEnter,
                      KeyCode::IntlBackslash, KeyCode::ControlLeft})
        EXPECT_FALSE(config_key_name(k).has_value()) << platform::key_code_name(k);
    // Names match with exact case, and F13 is refused although a key code of that name exists.
    EXPECT_FALSE(config_key_from_name("keya").has_value());
    EXPECT_FALSE(config_key_from_name("F13").has_value());
}

TEST_F(KeymapTest, ConfigChordText) {
    EXPECT_EQ(format_config_chord(KeyChord::make(KeyCode::KeyK, true, true, true, true)), "Ctrl+Shift+Alt+Super+KeyK");
    EXPECT_EQ(format_config_chord(KeyChord::unbound()), "none");
    // A key without a config name is written as a placeholder. The modifier survives but the key
    // is lost, so the reader must refuse this text instead of guessing a key.
    EXPECT_EQ(format_config_chord(KeyChord::make(KeyCode::F13, true)), "Ctrl+Unsupported");
    EXPECT_FALSE(parse_config_chord("Ctrl+Unsupported").has_value());
    // The reader takes modifiers after the key as well, while the writer puts them first.
    EXPECT_EQ(parse_config_chord("ArrowLeft+Alt"), KeyChord::make(KeyCode::ArrowLeft, false, false, true));
    // Empty parts and repeated modifiers do no harm: this splits into Ctrl, nothing, Ctrl, KeyA
    // and nothing, which leaves Ctrl+KeyA.
    EXPECT_EQ(parse_config_chord("Ctrl++Ctrl+KeyA+"), KeyChord::make(KeyCode::KeyA, true));
    // Spaces are not trimmed, so "Alt " is no modifier. A second key is refused even when it is
    // the same one, and a modifier alone makes no chord.
    EXPECT_FALSE(parse_config_chord("Alt + ArrowLeft").has_value());
    EXPECT_FALSE(parse_config_chord("KeyA+KeyA").has_value());
    EXPECT_FALSE(parse_config_chord("Ctrl").has_value());
    EXPECT_FALSE(parse_config_chord("").has_value());
    // An unbound chord is written as "none" in lower case, and other spellings are not taken for
    // it.
    EXPECT_FALSE(parse_config_chord("None").has_value());
}

TEST_F(KeymapTest, DisplayText) {
    struct Case {
        KeyChord chord;
        std::string_view text;
    };
    // Screen text puts Alt before Shift, unlike the config text, which puts Shift before Alt. Keys
    // without a config name, such as CapsLock, are still shown by name.
    const Case cases[] = {
        {default_chord(Command::TogglePalette), "Ctrl+Shift+P"},
        {default_chord(Command::GoBack), "Alt+←"},
        {default_chord(Command::CancelOrClear), "Esc"},
        {default_chord(Command::BatchRename), "Ctrl+F2"},
        {KeyChord::make(KeyCode::KeyK, true, true, true), "Ctrl+Alt+Shift+K"},
        {KeyChord::make(KeyCode::CapsLock, true), "Ctrl+CapsLock"},
        {KeyChord::make(KeyCode::NumpadAdd), "NumpadAdd"},
        {KeyChord::make(KeyCode::NumpadEnter), "Enter"},
        {KeyChord::make(KeyCode::Backquote), "`"},
        {KeyChord::make(KeyCode::Digit7, false, true), "Shift+7"},
        {KeyChord::make(KeyCode::PageDown, false, false, false, true), "Super+PageDown"},
        {KeyChord::make(KeyCode::Quote), "'"},
    };
    for (const auto& c : cases) EXPECT_EQ(chord_text(c.chord), c.text);
}

TEST_F(KeymapTest, NumpadEnterIsEnter) {
    // A press of the numpad Enter is turned into plain Enter before any lookup, so one binding
    // serves both keys.
    const KeyChord pressed = chord_from_key(false, false, false, false, KeyCode::NumpadEnter);
    EXPECT_EQ(pressed.key, KeyCode::Enter);
    EXPECT_EQ(command_for_chord(pressed), Command::Activate);
    Keymap m = Keymap::defaults();
    // This chord is made directly with NumpadEnter and does not pass through chord_from_key, yet a
    // press of Ctrl+Enter must still find it.
    m.set(Command::Rename, KeyChord::make(KeyCode::NumpadEnter, true));
    EXPECT_EQ(command_for_chord_in(m, chord_from_key(true, false, false, false, KeyCode::Enter)), Command::Rename);
    rebind_command(Command::Rename, pressed);
    EXPECT_EQ(chord_for_command(Command::Rename).key, KeyCode::Enter);
}

TEST_F(KeymapTest, LookupsAndDefaults) {
    for (std::size_t i = 0; i < COMMAND_COUNT; ++i) {
        const auto c = static_cast<Command>(i);
        // A lookup returns the first holder of a chord, so this also proves that no two commands
        // share a default: the later one would get the earlier one back and fail.
        EXPECT_EQ(command_for_chord(default_chord(c)), c) << command_name(c);
        EXPECT_EQ(command_from_name(command_name(c)), c);
        EXPECT_FALSE(default_chord(c).super);
    }
    EXPECT_EQ(command_for_chord(KeyChord::make(KeyCode::KeyK)), Command::None);
    EXPECT_EQ(command_for_chord(KeyChord::unbound()), Command::None);
    EXPECT_FALSE(command_from_name("togglepalette").has_value());
}

TEST_F(KeymapTest, UnboundCommandIsNeverFound) {
    Keymap m = Keymap::defaults();
    // The leftover differs from the default only in its ctrl value. A lookup that compared the key
    // alone, or took any ctrl value but 0 as pressed, would still find Undo.
    KeyChord leftover = default_chord(Command::Undo);
    leftover.ctrl = 2;  // unbound, but the other bytes still say Z
    m.set(Command::Undo, leftover);
    EXPECT_EQ(command_for_chord_in(m, KeyChord::make(KeyCode::KeyZ, true)), Command::None);
}

TEST_F(KeymapTest, FirstCommandWinsWhenTwoShareAChord) {
    // Ctrl+T already belongs to NewTab, and overrides do not unbind the earlier holder, so both
    // commands now have it.
    apply_keymap_overrides({{Command::QuitApp, KeyChord::make(KeyCode::KeyT, true)}});
    EXPECT_EQ(command_for_chord(KeyChord::make(KeyCode::KeyT, true)), Command::NewTab);
    EXPECT_EQ(WELCOME_GENERATION.load() > 0, true);
    // Applying overrides leaves nothing to save, unlike rebind_command, which sets CONFIG_DIRTY.
    EXPECT_FALSE(CONFIG_DIRTY.load());
}

TEST_F(KeymapTest, RebindUnbindsOnlyTheFirstHolder) {
    // NewTab and GoUp now share Ctrl+T, so the rebinding below meets two holders and may unbind
    // only NewTab, the one it returns.
    apply_keymap_overrides({{Command::GoUp, KeyChord::make(KeyCode::KeyT, true)}});
    const auto gen = WELCOME_GENERATION.load();
    const auto displaced = rebind_command(Command::QuitApp, chord_from_key(true, false, false, false, KeyCode::KeyT));
    EXPECT_EQ(displaced, Command::NewTab);
    EXPECT_TRUE(chord_for_command(Command::NewTab).is_unbound());
    EXPECT_EQ(chord_for_command(Command::GoUp), KeyChord::make(KeyCode::KeyT, true)) << "only the first is unbound";
    // QuitApp has the chord too, but GoUp comes before it in the lookup, so the command just bound
    // is not the one found.
    EXPECT_EQ(command_for_chord(KeyChord::make(KeyCode::KeyT, true)), Command::GoUp);
    EXPECT_GT(WELCOME_GENERATION.load(), gen);
    EXPECT_TRUE(CONFIG_DIRTY.load());
    reset_keymap();
    EXPECT_EQ(KEYMAP.read(), Keymap::defaults());
}

TEST_F(KeymapTest, CommandNamesFollowLanguage) {
    LANGUAGE.store(1);
    EXPECT_EQ(command_display_name(Command::Delete), "Delete to Trash");
    LANGUAGE.store(0);
    EXPECT_EQ(command_display_name(Command::Delete), "删除到回收站");
}

TEST(PlatformKeys, ScancodesMapToPhysicalKeys) {
    // SDL scancode numbers (USB usage ids).
    struct Case {
        int scancode;
        KeyCode key;
    };
    // The digits run from 1 to 9 and then 0, so 30 is Digit1 and 39 is Digit0. Numbers below,
    // beyond or without an entry must give Unidentified and not read outside the table.
    const Case cases[] = {{4, KeyCode::KeyA},         {29, KeyCode::KeyZ},         {30, KeyCode::Digit1},
                          {39, KeyCode::Digit0},      {40, KeyCode::Enter},        {41, KeyCode::Escape},
                          {53, KeyCode::Backquote},   {58, KeyCode::F1},           {69, KeyCode::F12},
                          {80, KeyCode::ArrowLeft},   {88, KeyCode::NumpadEnter},  {87, KeyCode::NumpadAdd},
                          {100, KeyCode::IntlBackslash}, {224, KeyCode::ControlLeft}, {231, KeyCode::MetaRight},
                          {-1, KeyCode::Unidentified}, {100000, KeyCode::Unidentified}, {0, KeyCode::Unidentified}};
    for (const auto& c : cases) EXPECT_EQ(platform::key_code_from_scancode(c.scancode), c.key) << c.scancode;
    EXPECT_EQ(platform::key_code_name(KeyCode::NumpadAdd), "NumpadAdd");
    EXPECT_EQ(platform::super_key_prefix(), "Super+");
}

TEST_F(KeymapTest, The74NamesInTheirListedOrderAndTheirDisplayTexts) {
    std::vector<std::string> names = {"Backquote", "Backslash", "BracketLeft", "BracketRight", "Comma"};
    for (char d = '0'; d <= '9'; ++d) names.push_back(std::string("Digit") + d);
    names.push_back("Equal");
    for (char k = 'A'; k <= 'Z'; ++k) names.push_back(std::string("Key") + k);
    for (const char* n : {"Minus", "Period", "Quote", "Semicolon", "Slash", "Backspace", "Enter", "Space", "Tab",
                          "Delete", "End", "Home", "Insert", "PageDown", "PageUp", "ArrowDown", "ArrowLeft",
                          "ArrowRight", "ArrowUp", "Escape"})
        names.push_back(n);
    for (int f = 1; f <= 12; ++f) names.push_back("F" + std::to_string(f));
    // The groups add up as 5 + 10 + 1 + 26 + 20 + 12 = 74.
    ASSERT_EQ(names.size(), 74u);

    // The key-text table of the screens, by config name.
    const std::map<std::string, std::string> shown = {
        {"Backquote", "`"}, {"Backslash", "\\"}, {"BracketLeft", "["}, {"BracketRight", "]"}, {"Comma", ","},
        {"Equal", "="},     {"Minus", "-"},      {"Period", "."},      {"Quote", "'"},         {"Semicolon", ";"},
        {"Slash", "/"},     {"ArrowDown", "↓"},  {"ArrowLeft", "←"},   {"ArrowRight", "→"},    {"ArrowUp", "↑"},
        {"Escape", "Esc"}};
    const auto& keys = config_nameable_keys();
    // Names and keys are compared place by place, so a change of order fails here even when the
    // set of names stays the same.
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(config_key_name(keys[i]), names[i]);
        std::string text = names[i];
        // The table goes first, then the prefixes are cut: Digit7 shows as 7 and KeyA as A. Other
        // names, such as Home or F1, are shown unchanged.
        if (auto it = shown.find(names[i]); it != shown.end()) text = it->second;
        else if (text.starts_with("Digit")) text = text.substr(5);
        else if (text.starts_with("Key")) text = text.substr(3);
        EXPECT_EQ(chord_text(KeyChord::make(keys[i])), text);
        EXPECT_EQ(chord_text(KeyChord::make(keys[i], true, true, true, true)), "Ctrl+Alt+Shift+Super+" + text);
    }
}

// Every input the chord fuzzer ever kept reads without trouble, and a chord that reads writes
// back to a text that reads to the same chord and the same text.
TEST_F(KeymapTest, MalformedChordFixturesRoundTrip) {
    test::for_each_malformed_input("keymap", [](const std::string& text) {
        const auto chord = parse_config_chord(text);
        // A text that gives no chord is a valid outcome; reading it must merely end normally.
        if (!chord) return;
        // The first written text is the one to compare with, not the input, which may be spelled
        // differently: "ArrowLeft+Alt" is written back with Alt first.
        const std::string once = format_config_chord(*chord);
        const auto again = parse_config_chord(once);
        ASSERT_TRUE(again.has_value()) << once;
        EXPECT_EQ(*again, *chord);
        EXPECT_EQ(format_config_chord(*again), once);
    });
}
