/*
 * Checks the text form of the settings in both directions: format_config writes the live settings
 * as text, ParsedConfig::parse reads text into a struct, and apply_parsed_config stores that
 * struct in the global settings. The round-trip tests for keys and theme tokens restore the
 * defaults between writing and applying, so a value can only come back through the text. Because
 * the settings are shared globals, loops over many inputs also reset them before each case. A few
 * tests go through config.ini on disk instead, and the rest feed odd or damaged input and check
 * what survives.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "settings/config.h"
#include "base/utf8.h"
#include "settings_fixture.h"

using namespace folvin;
using namespace folvin::settings;
namespace fs = std::filesystem;

namespace {

std::string fixture(const char* name) {
    return test::read_file(fs::path(FOLVIN_TEST_DATA) / "settings" / name);
}

// Held as an optional because format_config takes one and the parsed field is one. The text has to
// match the adapter in config_full.ini.
const std::optional<std::string> ADAPTER = "llvmpipe (LLVM 15.0.6, 256 bits)";

}  // namespace

using Config = test::SettingsTest;

TEST_F(Config, FreshProfileWritesTheAlwaysLinesOnly) {
    EXPECT_EQ(format_config(std::nullopt), fixture("config_fresh.ini"));
}

TEST_F(Config, FullFileRoundTripsExactly) {
    const std::string golden = fixture("config_full.ini");
    ASSERT_FALSE(golden.empty());
    const ParsedConfig parsed = ParsedConfig::parse(golden);
    EXPECT_EQ(parsed.gpu_adapter, ADAPTER);
    apply_parsed_config(parsed);
    // The adapter is not read from the global settings but passed in, so the parsed one is handed
    // on here; with nullopt its line would be missing from the result.
    const std::string written = format_config(parsed.gpu_adapter);
    EXPECT_EQ(written, golden);
    EXPECT_EQ(ParsedConfig::parse(written), parsed);
}

TEST_F(Config, FullFileAppliesEveryValue) {
    // Raised beforehand to show that applying a file clears it: values just loaded are not changes
    // waiting to be saved.
    CONFIG_DIRTY.store(true);
    apply_parsed_config(ParsedConfig::parse(fixture("config_full.ini")));
    EXPECT_FALSE(CONFIG_DIRTY.load());
    EXPECT_EQ(THEME_INDEX.load(), 7);
    EXPECT_TRUE(THEME_SET.load());
    EXPECT_TRUE(CUSTOM_THEME_SET.load());
    const ThemeSettings custom = custom_theme_settings();
    EXPECT_TRUE(custom.is_light);
    EXPECT_EQ(custom.token(ThemeToken::accent), rgb_hex(0xa0b0c0));
    EXPECT_EQ(custom.token(ThemeToken::text_dir), rgba(0xff, 0xc6, 0x6d, 0x80));
    // Theme index 7 takes its live colours from the custom theme, so slot 11 shows the accent
    // checked above.
    EXPECT_EQ(current_theme_colors()[11], rgb_hex(0xa0b0c0));
    EXPECT_EQ(LANGUAGE.load(), 1);
    EXPECT_TRUE(LANGUAGE_SET.load());
    EXPECT_FLOAT_EQ(UI_SCALE.load(), 1.25f);
    EXPECT_TRUE(SHOW_HIDDEN.load());
    EXPECT_TRUE(ZEBRA_STRIPES.load());
    EXPECT_TRUE(SIDEBAR_EXPANDED.load());
    EXPECT_FLOAT_EQ(SIDEBAR_WIDTH.load(), 231.5f);
    // A bit mask: 2 | 16 is 18, with bits 1 and 4 set.
    EXPECT_EQ(SIDEBAR_COLLAPSED.load(), 2 | 16);
    // The order is a permutation of 0 to 5. The function returns an optional, which is empty when
    // no valid order is set, as the bad sidebar_order cases below show.
    EXPECT_EQ(unpack_sidebar_order(), (std::array<std::uint8_t, 6>{5, 0, 1, 4, 2, 3}));
    EXPECT_EQ(VIEW_SCOPE.load(), 2);
    EXPECT_EQ(TAB_WIDTH_MODE.load(), 1);
    EXPECT_EQ(TAB_OVERFLOW.load(), 0);
    EXPECT_EQ(NEW_TAB_VIEW.load(), 3);
    EXPECT_EQ(NEW_TAB_ICON_LEVEL.load(), 7);
    EXPECT_EQ(DRAG_ACTION_PLAIN.load(), DragAction::move);
    EXPECT_EQ(DRAG_ACTION_CTRL.load(), DragAction::confirm);
    EXPECT_FLOAT_EQ(FONT_SIZE.load(), 16.0f);
    EXPECT_FLOAT_EQ(SPACING.load(), 1.25f);
    EXPECT_FLOAT_EQ(ROUNDNESS.load(), 0.3f);
    EXPECT_FALSE(ANIMATIONS.load());
    EXPECT_EQ(configured_font_family(), "Noto Sans CJK SC");
    EXPECT_EQ(AGREEMENT_ACCEPTED.load(), 3u);
    EXPECT_FALSE(AUTO_CHECK_UPDATE.load());
    EXPECT_EQ(LAST_UPDATE_CHECK.load(), 1765700000);
    EXPECT_EQ(bookmark_paths(), (std::vector<fs::path>{"/home/u/文档", "/srv/data files"}));
    EXPECT_EQ(chord_for_command(Command::TogglePalette), KeyChord::make(KeyCode::KeyK, true, true));
    EXPECT_TRUE(chord_for_command(Command::GoBack).is_unbound());
    // After the key, the flags of make are Ctrl, Shift, Alt and a fourth modifier, as the keybind
    // cases below bear out. This chord has all of them but Shift.
    EXPECT_EQ(chord_for_command(Command::QuitApp), KeyChord::make(KeyCode::F12, true, false, true, true));
    EXPECT_EQ(chord_for_command(Command::NewTab), default_chord(Command::NewTab));
}

TEST_F(Config, EveryKeyBindingRoundTrips) {
    // Bind each of the 74 nameable keys once, with varying modifiers, across the 26 commands.
    const auto& keys = config_nameable_keys();
    // With 74 keys and 26 commands the rounds start at 0, 26 and 52, and the last one binds the
    // remaining 22 keys.
    for (std::size_t start = 0; start < keys.size(); start += COMMAND_COUNT) {
        restore_default_settings();
        std::vector<std::pair<Command, KeyChord>> binds;
        for (std::size_t i = 0; i < COMMAND_COUNT && start + i < keys.size(); ++i) {
            const std::size_t n = start + i;
            // n counts over all keys, not within the round, so the modifiers keep varying: n = 0
            // has all four, n = 1 none, and n = 6 the first two.
            binds.emplace_back(static_cast<Command>(i),
                               KeyChord::make(keys[n], n % 2 == 0, n % 3 == 0, n % 5 == 0, n % 7 == 0));
        }
        apply_keymap_overrides(binds);
        const Keymap before = KEYMAP.read();
        const std::string text = format_config(std::nullopt);
        // Without this reset the old keymap would still be in place, and the comparison would pass
        // even if the text held no bindings.
        restore_default_settings();
        apply_parsed_config(ParsedConfig::parse(text));
        EXPECT_EQ(KEYMAP.read(), before) << text;
    }
}

TEST_F(Config, EveryThemeTokenRoundTrips) {
    for (std::size_t i = 0; i < THEME_TOKEN_COUNT; ++i) {
        restore_default_settings();
        ThemeSettings t = slate_theme_settings();
        // One token is changed per round, so two swapped token names show up at their index. Odd
        // tokens are opaque, while even ones take 17 * i as alpha: 0 for token 0, 34 for token 2.
        // Both kinds of colour thus pass through the text.
        t.tokens[i] = rgba(static_cast<std::uint8_t>(i * 19), 7, 250, static_cast<std::uint8_t>(i % 2 ? 255 : 17 * i));
        set_custom_theme_settings(t);
        const std::string text = format_config(std::nullopt);
        restore_default_settings();
        apply_parsed_config(ParsedConfig::parse(text));
        EXPECT_EQ(custom_theme_settings(), t) << i;
    }
}

TEST_F(Config, ValueFormats) {
    SPACING.store(1.25f);
    ROUNDNESS.store(0.3f);
    FONT_SIZE.store(14.0f);
    const std::string text = format_config(std::nullopt);
    // Spacing and roundness are written as whole percentages, 1.25 as 125 and 0.3 as 30. The
    // newlines in the search text make it match a complete line and not part of a longer key or
    // number.
    EXPECT_NE(text.find("\nspacing = 125\n"), std::string::npos);
    EXPECT_NE(text.find("\nroundness = 30\n"), std::string::npos);
    // A size of 14 gets no line at all.
    EXPECT_EQ(text.find("font_size"), std::string::npos);
    EXPECT_EQ(format_config_float(1.0f), "1");
    EXPECT_EQ(format_config_float(1.25f), "1.25");
    EXPECT_EQ(format_config_float(0.1f), "0.1");
    // Seven digits are needed, as 0.666667 would read back as a different float, while 0.1 above
    // gets by with one.
    EXPECT_EQ(format_config_float(2.0f / 3.0f), "0.6666667");
    // Index 9 is written as dark, and drag action 9 further down as confirm: the writer falls back
    // to a word and does not print the number.
    THEME_INDEX.store(9);
    THEME_SET.store(true);
    EXPECT_NE(format_config(std::nullopt).find("\ntheme = dark\n"), std::string::npos);
    DRAG_ACTION_PLAIN.store(static_cast<DragAction>(9));
    EXPECT_NE(format_config(std::nullopt).find("\ndrag_action_plain = confirm\n"), std::string::npos);
}

// One bad-input case: the file text, and a check on the applied settings.
struct BadInput {
    const char* name;
    // A std::string, so that it can hold a NUL byte. The last case passes its length of 20 by
    // hand: 17 characters up to /srv/a, then the NUL, b and the newline. Without it the text would
    // end at the NUL.
    std::string text;
    std::function<void()> check;
};

TEST_F(Config, BadInputIsSkippedLineByLine) {
    const std::string mb(1 << 20, 'x');
    // Bad values end in different ways. Some are clamped: font_size 30 becomes 20, ui_scale -inf
    // becomes 0.5. Some undo an earlier good line: view_scope 1 followed by 300 gives 0, not 1. An
    // empty font_family, by contrast, leaves the earlier Sans in place. Spacing 87 lands on 0.85.
    const std::vector<BadInput> cases = {
        {"unknown keys and malformed lines", "colour = red\nshow_hidden\n= true\nShow_Hidden = true\nzebra_stripes = true\n",
         [] {
             // Keys are case sensitive, so Show_Hidden does not count, and neither does
             // show_hidden without an equals sign. The good line after them still applies.
             EXPECT_FALSE(SHOW_HIDDEN.load());
             EXPECT_TRUE(ZEBRA_STRIPES.load());
         }},
        {"font size clamps, fraction ignored", "font_size = 30\n", [] { EXPECT_FLOAT_EQ(FONT_SIZE.load(), 20.0f); }},
        {"font size fraction", "font_size = 14.5\n", [] { EXPECT_FLOAT_EQ(FONT_SIZE.load(), 14.0f); }},
        {"spacing 87", "spacing = 87\n", [] { EXPECT_FLOAT_EQ(SPACING.load(), 0.85f); }},
        {"view scope clamps", "view_scope = 7\n", [] { EXPECT_EQ(VIEW_SCOPE.load(), 2); }},
        {"view scope not a byte", "view_scope = 1\nview_scope = 300\n", [] { EXPECT_EQ(VIEW_SCOPE.load(), 0); }},
        {"plus sign and negative", "new_tab_view = +3\nnew_tab_icon_level = -1\n",
         [] {
             EXPECT_EQ(NEW_TAB_VIEW.load(), 3);
             EXPECT_EQ(NEW_TAB_ICON_LEVEL.load(), 1);
         }},
        {"icon level and new tab view clamp", "new_tab_icon_level = 200\nnew_tab_view = 9\ntab_overflow = 0\ntab_width_mode = 4\n",
         [] {
             // 200 fits in a byte and is clamped to 14. A number too big for a byte, like the 300
             // for view_scope above, is not clamped.
             EXPECT_EQ(NEW_TAB_ICON_LEVEL.load(), 14);
             EXPECT_EQ(NEW_TAB_VIEW.load(), 4);
             EXPECT_EQ(TAB_OVERFLOW.load(), 0);
             EXPECT_EQ(TAB_WIDTH_MODE.load(), 1);
         }},
        {"last theme line wins even when invalid", "theme = light\ntheme = Dark\n",
         [] {
             // Dark with a capital is no theme name, yet as the last theme line it replaces light,
             // which leaves the theme unset at index 5.
             EXPECT_FALSE(THEME_SET.load());
             EXPECT_EQ(THEME_INDEX.load(), 5);
         }},
        {"language must be lower case", "language = EN\n", [] { EXPECT_FALSE(LANGUAGE_SET.load()); }},
        {"ui scale not a number", "ui_scale = NaN\n", [] { EXPECT_FALSE(UI_SCALE_SET.load()); }},
        {"ui scale out of range clamps", "ui_scale = 12\n", [] { EXPECT_FLOAT_EQ(UI_SCALE.load(), 3.0f); }},
        {"ui scale infinite clamps", "ui_scale = -inf\n", [] { EXPECT_FLOAT_EQ(UI_SCALE.load(), 0.5f); }},
        {"sidebar width must be positive and finite", "sidebar_width = 200\nsidebar_width = -3\n",
         [] { EXPECT_EQ(SIDEBAR_WIDTH.load(), 0.0f); }},
        {"sidebar width infinite", "sidebar_width = inf\n", [] { EXPECT_EQ(SIDEBAR_WIDTH.load(), 0.0f); }},
        {"sidebar order with spaces", "sidebar_order = places , storage,tags ,layouts, bookmarks,recents\n",
         [] { EXPECT_EQ(unpack_sidebar_order(), (std::array<std::uint8_t, 6>{3, 2, 4, 5, 1, 0})); }},
        {"sidebar order with a repeat", "sidebar_order = places,places,tags,layouts,bookmarks,recents\n",
         [] { EXPECT_FALSE(unpack_sidebar_order()); }},
        {"sidebar order with five names", "sidebar_order = places,storage,tags,layouts,bookmarks\n",
         [] { EXPECT_FALSE(unpack_sidebar_order()); }},
        {"sidebar order with seven names", "sidebar_order = places,storage,tags,layouts,bookmarks,recents,tags\n",
         [] { EXPECT_FALSE(unpack_sidebar_order()); }},
        {"collapsed unknown words give an empty set", "sidebar_collapsed = places\nsidebar_collapsed = foo, bar\n",
         [] { EXPECT_EQ(SIDEBAR_COLLAPSED.load(), 0); }},
        {"keybind none unbinds", "keybind.GoBack = none\n",
         [] { EXPECT_TRUE(chord_for_command(Command::GoBack).is_unbound()); }},
        {"keybind parts are not trimmed", "keybind.GoBack = Alt + ArrowLeft\nkeybind.GoForward = Ctrl+KeyA\n",
         [] {
             // Splitting at the plus leaves "Alt " and " ArrowLeft" with their spaces, which match
             // no name, so the line is dropped and the default stays.
             EXPECT_EQ(chord_for_command(Command::GoBack), default_chord(Command::GoBack));
             EXPECT_EQ(chord_for_command(Command::GoForward), KeyChord::make(KeyCode::KeyA, true));
         }},
        {"keybind any order", "keybind.GoBack = ArrowLeft+Alt\n",
         [] { EXPECT_EQ(chord_for_command(Command::GoBack), KeyChord::make(KeyCode::ArrowLeft, false, false, true)); }},
        {"keybind unknown command, two keys, no key, unsupported",
         "keybind.GoSideways = Ctrl+KeyA\nkeybind.GoBack = KeyA+KeyB\nkeybind.GoUp = Ctrl+Shift\n"
         "keybind.Undo = Unsupported\nkeybind.Rename = ctrl+KeyR\n",
         [] {
             // Each line fails for its own reason: no such command, two keys, modifiers without a
             // key, the placeholder word for keys that have no name, and ctrl in lower case.
             EXPECT_EQ(KEYMAP.read(), Keymap::defaults());
             EXPECT_EQ(WELCOME_GENERATION.load(), 0u) << "no override, no change";
         }},
        {"later keybind wins", "keybind.Undo = Ctrl+KeyY\nkeybind.Undo = Ctrl+Shift+KeyZ\n",
         [] { EXPECT_EQ(chord_for_command(Command::Undo), KeyChord::make(KeyCode::KeyZ, true, true)); }},
        {"custom colour that is not a colour", "custom_theme.accent = blue\n",
         [] {
             // Any accent line switches the custom theme on, even if its colour cannot be read;
             // the tokens then keep their slate values.
             EXPECT_TRUE(CUSTOM_THEME_SET.load());
             EXPECT_EQ(custom_theme_settings(), slate_theme_settings());
         }},
        {"custom unknown token", "custom_theme.shadow = #000000\ncustom_theme.is_light = yes\n",
         [] {
             EXPECT_TRUE(CUSTOM_THEME_SET.load());
             EXPECT_FALSE(custom_theme_settings().is_light);
         }},
        {"duplicate bookmarks", "bookmark = /srv/a\nbookmark = \nbookmark = /srv/a/\nbookmark = /srv/b\n",
         [] { EXPECT_EQ(bookmark_paths(), (std::vector<fs::path>{"/srv/a", "/srv/b"})); }},
        {"empty font family keeps the earlier", "font_family = Sans\nfont_family =\n",
         [] { EXPECT_EQ(configured_font_family(), "Sans"); }},
        {"numbers out of range", "agreement_accepted = 4294967296\nlast_update_check = 99999999999999999999\n",
         [] {
             // 4294967296 is 2^32, one more than 32 bits can hold, and the second number is beyond
             // a signed 64-bit integer. Both end at 0, not at a clamped maximum.
             EXPECT_EQ(AGREEMENT_ACCEPTED.load(), 0u);
             EXPECT_EQ(LAST_UPDATE_CHECK.load(), 0);
         }},
        {"one sign at most", "last_update_check = +-5\nagreement_accepted = +-5\n",
         [] {
             EXPECT_EQ(LAST_UPDATE_CHECK.load(), 0);
             EXPECT_EQ(AGREEMENT_ACCEPTED.load(), 0u);
         }},
        {"signed and unsigned numbers", "last_update_check = -12\nagreement_accepted = +4\n",
         [] {
             EXPECT_EQ(LAST_UPDATE_CHECK.load(), -12);
             EXPECT_EQ(AGREEMENT_ACCEPTED.load(), 4u);
         }},
        {"CRLF line ends", "theme = teal\r\nshow_hidden = true\r\nbookmark = /srv/x\r\n",
         [] {
             // The carriage return must be cut off before the value is used, or the theme would be
             // "teal\r" and the bookmark would name another path.
             EXPECT_EQ(THEME_INDEX.load(), 4);
             EXPECT_TRUE(SHOW_HIDDEN.load());
             EXPECT_EQ(bookmark_paths(), std::vector<fs::path>{"/srv/x"});
         }},
        {"a 1 MB line among good ones", "show_hidden = true\nbookmark = /" + mb + "\n" + mb + "\nzebra_stripes = true\n",
         [] {
             EXPECT_TRUE(SHOW_HIDDEN.load());
             EXPECT_TRUE(ZEBRA_STRIPES.load());
             // Guards the [0] below. A failed ASSERT leaves only this lambda, so the loop goes on
             // with the next case.
             ASSERT_EQ(bookmark_paths().size(), 1u);
             // One slash plus 2^20 letters gives 1048577 bytes: the long path is kept whole. The
             // equally long line without an equals sign is skipped.
             EXPECT_EQ(bookmark_paths()[0].native().size(), (1u << 20) + 1);
         }},
        {"a NUL byte in a bookmark", std::string("bookmark = /srv/a\0b\n", 20),
         [] { EXPECT_TRUE(bookmark_paths().empty()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restore_default_settings();
        // Set to zero right before applying, so that the keybind check sees only what the apply
        // itself adds.
        WELCOME_GENERATION.store(0);
        apply_parsed_config(ParsedConfig::parse(c.text));
        c.check();
    }
}

TEST_F(Config, TruncatedFilesApplyTheirCompleteLines) {
    const std::string golden = fixture("config_full.ini");
    for (std::size_t n = 0; n <= golden.size(); ++n) {
        // Cuts the file at every byte, from empty to complete, so that keys, values and line ends
        // are all split somewhere. The loop compares nothing; it only requires that parsing,
        // applying and formatting get through each prefix.
        const ParsedConfig p = ParsedConfig::parse(std::string_view(golden).substr(0, n));
        restore_default_settings();
        apply_parsed_config(p);
        (void)format_config(p.gpu_adapter);
    }
    // Cut inside the value of the last line: the shortened value is what the line says.
    const ParsedConfig p = ParsedConfig::parse("show_hidden = true\nnew_tab_view = 3");
    EXPECT_EQ(p.new_tab_view, 3);
    // The cut word tr is neither true nor false, so the field stays empty and does not turn into
    // false.
    EXPECT_EQ(ParsedConfig::parse("show_hidden = tr").show_hidden, std::nullopt);
}

TEST_F(Config, UnsupportedKeyComesBackAsDefault) {
    // NumpadAdd is not among the keys that have a name in the file, so only its modifier can be
    // written out.
    rebind_command(Command::Undo, chord_from_key(true, false, false, false, KeyCode::NumpadAdd));
    const std::string text = format_config(std::nullopt);
    EXPECT_NE(text.find("keybind.Undo = Ctrl+Unsupported\n"), std::string::npos);
    restore_default_settings();
    apply_parsed_config(ParsedConfig::parse(text));
    // The parser refuses the Unsupported line, so such a binding lasts for the current run and the
    // default returns on the next load.
    EXPECT_EQ(chord_for_command(Command::Undo), default_chord(Command::Undo));
}

TEST_F(Config, RebindingToTheDefaultWritesNoLine) {
    rebind_command(Command::Undo, default_chord(Command::Undo));
    // Searching for the bare prefix covers all commands: bindings equal to their default leave no
    // line behind.
    EXPECT_EQ(format_config(std::nullopt).find("keybind."), std::string::npos);
}

TEST_F(Config, BookmarksThatWouldNotReadBackAreNotWritten) {
    // A newline or carriage return would break the line, \xff is not valid UTF-8, and spaces at
    // either end would be trimmed on reading. A space inside a name is fine, as the last path
    // shows.
    set_bookmarks({"/srv/ok", "/srv/two\nlines", "/srv/cr\rhere", "/srv/bad\xff", "/srv/trailing ", " /srv/leading",
                   "/srv/also ok"});
    const std::string text = format_config(std::nullopt);
    const ParsedConfig back = ParsedConfig::parse(text);
    EXPECT_EQ(back.bookmarks, (std::vector<fs::path>{"/srv/ok", "/srv/also ok"}));
    EXPECT_TRUE(base::is_valid_utf8(text));
    // The rest of the file is untouched by the odd names.
    SHOW_HIDDEN.store(true);
    EXPECT_EQ(ParsedConfig::parse(format_config(std::nullopt)).show_hidden, true);
    EXPECT_EQ(bookmark_paths().size(), 7u) << "the live list keeps them for this run";
}

TEST_F(Config, OddAdapterAndFontNamesAreNotWritten) {
    // Written as it is, this name would spill over into a second line that reads as a setting of
    // its own; the adapter name below does the same with animations.
    set_font_family("Evil\nshow_hidden = true");
    const std::string text = format_config(std::string("gpu\r\nanimations = false"));
    const ParsedConfig back = ParsedConfig::parse(text);
    EXPECT_FALSE(back.font_family.has_value());
    EXPECT_FALSE(back.gpu_adapter.has_value());
    // With default settings the text has a show_hidden line saying false, so the value is
    // compared. Animations has no line by default, so any value there could only have come from
    // the adapter name.
    EXPECT_EQ(back.show_hidden, false);
    EXPECT_FALSE(back.animations.has_value());
}

TEST_F(Config, SaveIfDirtyWritesOnceAndReadsBack) {
    EXPECT_FALSE(save_config_if_dirty(std::nullopt));
    EXPECT_FALSE(fs::exists(folder() / "config.ini")) << "nothing changed, nothing written";
    SHOW_HIDDEN.store(true);
    // Raised by hand, as storing a setting does not mark the configuration as changed.
    CONFIG_DIRTY.store(true);
    EXPECT_TRUE(save_config_if_dirty(ADAPTER));
    EXPECT_FALSE(CONFIG_DIRTY.load());
    // The first save cleared the flag, so the same call now reports that it wrote nothing.
    EXPECT_FALSE(save_config_if_dirty(ADAPTER));
    EXPECT_EQ(read_preferred_gpu_adapter(), ADAPTER);
    restore_default_settings();
    apply_parsed_config(read_config());
    EXPECT_TRUE(SHOW_HIDDEN.load());
}

TEST_F(Config, LineThatIsNotUtf8IsSkippedAlone) {
    // \xc3 opens a two-byte UTF-8 sequence, but \x28 is a plain bracket and cannot continue it.
    // Only that line may be lost, and comparing the whole struct also shows that nothing else was
    // set.
    root->write("folvin/config.ini", "show_hidden = true\nbookmark = /srv/\xc3\x28\n");
    ParsedConfig want;
    want.show_hidden = true;
    EXPECT_EQ(read_config(), want);
}

TEST_F(Config, MalformedFixturesFailCleanly) {
    const fs::path dir = fs::path(FOLVIN_TEST_DATA) / "malformed" / "config";
    ASSERT_TRUE(fs::is_directory(dir));
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++count;
        const std::string bytes = test::read_file(entry.path());
        restore_default_settings();
        const ParsedConfig parsed = ParsedConfig::parse(bytes);
        apply_parsed_config(parsed);
        const std::string text = format_config(parsed.gpu_adapter);
        EXPECT_TRUE(text.starts_with("# folvin"));
        EXPECT_TRUE(base::is_valid_utf8(text));
        // What was written reads back to the same settings.
        restore_default_settings();
        apply_parsed_config(ParsedConfig::parse(text));
        // The text is compared with itself after a second pass, not with the damaged input: the
        // first pass drops what cannot be read, and from then on the result must be stable.
        EXPECT_EQ(format_config(parsed.gpu_adapter), text);
    }
    // An empty folder would otherwise pass without testing anything.
    EXPECT_GT(count, 0u);
}

TEST_F(Config, FontSizeThatIsNotANumberWritesNoLine) {
    // NaN is unequal to every number, so a plain test for "differs from the default" would count
    // it as a changed size and write it.
    FONT_SIZE.store(std::numeric_limits<float>::quiet_NaN());
    const std::string text = format_config(std::nullopt);
    EXPECT_EQ(text.find("font_size"), std::string::npos) << text;
    EXPECT_EQ(text, fixture("config_fresh.ini"));
}

TEST_F(Config, ByteOrderMarkDoesNotCostTheFirstLine) {
    // The first three bytes are the UTF-8 byte order mark. Left in place they would become part of
    // the first key, which would then no longer read as theme.
    root->write("folvin/config.ini", "\xEF\xBB\xBFtheme = light\r\nshow_hidden = true\r\n");
    apply_parsed_config(read_config());
    EXPECT_TRUE(THEME_SET.load());
    EXPECT_EQ(THEME_INDEX.load(), 1);
    EXPECT_TRUE(SHOW_HIDDEN.load());
}
