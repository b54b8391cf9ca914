/*
 * Checks the colour table that a preset or the custom theme yields, and the colour helpers around
 * it. The table tests store a number in THEME_INDEX and read current_theme_colors(), which follows
 * that global. The custom theme is edited by taking its settings, changing a token in the copy and
 * handing it back, which rebuilds its table. The other tests cover following the system's light or
 * dark mode, hex text, scaling, HSV conversion and names.
 */
#include <gtest/gtest.h>

#include "settings/theme.h"
#include "settings_fixture.h"

using namespace folvin;
using namespace folvin::settings;

using Theme = test::SettingsTest;

TEST_F(Theme, DerivationTable) {
    struct Case {
        ThemePreset preset;
        std::size_t entry;
        Rgba colour;
    };
    // Entry numbers are positions in the table, so moving an entry breaks the rows here. Entry 0,
    // for example, is white at alpha 0x09 on dark and black at 0x07 on light.
    const Case cases[] = {
        // Entries that differ between dark and light themes.
        {ThemePreset::dark, 0, rgba(255, 255, 255, 0x09)},
        {ThemePreset::light, 0, rgba(0, 0, 0, 0x07)},
        {ThemePreset::dark, 1, with_alpha(rgb_hex(0x6a78c8), 0x55)},
        {ThemePreset::light, 1, with_alpha(rgb_hex(0x4858c0), 0x33)},
        {ThemePreset::slate, 4, with_alpha(rgb_hex(0x6b9dd2), 0x3a)},
        {ThemePreset::latte, 4, with_alpha(rgb_hex(0x4f9da2), 0x24)},
        {ThemePreset::slate, 8, rgba(255, 255, 255, 0x08)},
        {ThemePreset::latte, 8, rgba(0, 0, 0, 0x10)},
        {ThemePreset::atlas, 13, with_alpha(rgb_hex(0x26395f), 0xc8)},
        {ThemePreset::light, 13, with_alpha(rgb_hex(0xffffff), 0xe6)},
        {ThemePreset::rouge, 14, rgba(255, 255, 255, 0xd9)},
        {ThemePreset::latte, 14, with_alpha(rgb_hex(0x382f29), 0xd9)},
        {ThemePreset::teal, 17, rgb_hex(0xffffff)},
        {ThemePreset::light, 17, rgb_hex(0x1c1c24)},
        {ThemePreset::light, 35, rgb_hex(0x1c1c24)},
        {ThemePreset::light, 47, rgb_hex(0x1c1c24)},
        // Entries that are the same rule for both.
        {ThemePreset::slate, 18, rgb_hex(0x171a22)},
        {ThemePreset::teal, 5, rgb_hex(0x87d1d4)},
        {ThemePreset::rouge, 9, with_alpha(rgb_hex(0x7c7c7c), 0xa0)},
        {ThemePreset::atlas, 10, with_alpha(rgb_hex(0xc1cad9), 0xc0)},
        {ThemePreset::dark, 21, rgb_hex(0xffffff)},
        {ThemePreset::light, 22, rgb_hex(0xc03a3a)},
        {ThemePreset::dark, 24, with_alpha(rgb_hex(0x6a78c8), 0x60)},
        {ThemePreset::latte, 26, rgb_hex(0xe8dccd)},
        {ThemePreset::teal, 30, with_alpha(rgb_hex(0x4ba09d), 0x55)},
        {ThemePreset::light, 50, with_alpha(rgb_hex(0x4858c0), 0x33)},
        {ThemePreset::slate, 42, rgb_hex(0x2d323e)},
        {ThemePreset::rouge, 53, with_alpha(rgb_hex(0xb86373), 0x80)},
        {ThemePreset::atlas, 54, rgb_hex(0x2f7ce6)},
    };
    for (const auto& c : cases) {
        THEME_INDEX.store(static_cast<std::uint8_t>(c.preset));
        EXPECT_EQ(format_hex_color(current_theme_colors()[c.entry]), format_hex_color(c.colour))
            << theme_preset_config_name(c.preset) << " entry " << c.entry;
    }
}

TEST_F(Theme, IndexNineDrawsDark) {
    THEME_INDEX.store(0);
    // A copy, since the function returns a reference and the comparison needs the values from
    // before the index changed.
    const ThemeColors dark = current_theme_colors();
    THEME_INDEX.store(9);
    EXPECT_EQ(current_theme_colors(), dark);
    EXPECT_FALSE(current_theme_is_light());
}

TEST_F(Theme, CustomBeforeAnyEditIsSlate) {
    THEME_INDEX.store(5);
    const ThemeColors slate = current_theme_colors();
    THEME_INDEX.store(7);
    EXPECT_EQ(current_theme_colors(), slate);
    EXPECT_EQ(preset_theme_settings(ThemePreset::custom), preset_theme_settings(ThemePreset::slate));
}

TEST_F(Theme, CustomRebuildKeepsOldReferencesValid) {
    THEME_INDEX.store(7);
    // This has to be a reference: the rebuild must leave the old table alive and unwritten for
    // whoever still reads it.
    const ThemeColors& before = current_theme_colors();
    const Rgba old_accent = before[11];
    ThemeSettings t = custom_theme_settings();
    t.set_token(ThemeToken::accent, rgb_hex(0x123456));
    set_custom_theme_settings(t);
    EXPECT_TRUE(CUSTOM_THEME_SET.load());
    EXPECT_FALSE(CONFIG_DIRTY.load()) << "callers mark the file dirty";
    EXPECT_EQ(current_theme_colors()[11], rgb_hex(0x123456));
    EXPECT_EQ(before[11], old_accent) << "a reference taken before the rebuild still reads the old table";
}

TEST_F(Theme, SystemModeOnlyWhileUnset) {
    // True asks for light, index 1, and false for dark, index 5; the result tells whether the
    // index changed. Once THEME_SET is on, the call has no effect.
    EXPECT_TRUE(follow_system_theme(true));
    EXPECT_EQ(THEME_INDEX.load(), 1);
    EXPECT_FALSE(follow_system_theme(true));
    EXPECT_TRUE(follow_system_theme(false));
    EXPECT_EQ(THEME_INDEX.load(), 5);
    THEME_SET.store(true);
    EXPECT_FALSE(follow_system_theme(true));
    EXPECT_EQ(THEME_INDEX.load(), 5);
}

TEST_F(Theme, HexParsing) {
    struct Case {
        std::string_view text;
        std::optional<Rgba> colour;
    };
    // With or without one "#", 3, 6 or 8 digits are taken and 4 are refused. Three digits are
    // doubled, so "#abc" is aabbcc. White space is trimmed at the ends only. The last literal is
    // split because b and c would otherwise be read as part of the \xA0 escape.
    const Case cases[] = {
        {"  #AbCdEf  ", rgb_hex(0xabcdef)},
        {"fff", rgb_hex(0xffffff)},
        {"#0f08", std::nullopt},
        {"#12345", std::nullopt},
        {"#12 34 56", std::nullopt},
        {"#ggg", std::nullopt},
        {"#11223344", rgba(0x11, 0x22, 0x33, 0x44)},
        {"##112233", std::nullopt},
        {"", std::nullopt},
        {"#", std::nullopt},
        {"#1122334455", std::nullopt},
        {"\xC2\xA0#a0b0c0\xE3\x80\x80", rgb_hex(0xa0b0c0)},  // no-break and ideographic spaces around
        {"\t#abc\n", rgb_hex(0xaabbcc)},
        {"#a\xC2\xA0" "bc", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_hex_color(c.text), c.colour) << c.text;
}

TEST_F(Theme, HexFormatting) {
    EXPECT_EQ(format_hex_color(rgba(255, 0, 0)), "#ff0000");
    EXPECT_EQ(format_hex_color(rgba(255, 0, 0, 128)), "#ff000080");
}

TEST_F(Theme, ScaleRgb) {
    // 200 * 1.5 is 300 and stops at 255; a negative factor stops at 0, and alpha keeps its 7.
    EXPECT_EQ(scale_rgb(rgba(100, 200, 10, 7), 1.5f), rgba(150, 255, 15, 7));
    EXPECT_EQ(scale_rgb(rgba(100, 200, 10, 7), -2.0f), rgba(0, 0, 0, 7));
}

TEST_F(Theme, HsvConversions) {
    // Hue wraps around the circle: 360 is 0 and -60 is 300.
    EXPECT_EQ(hsv_to_rgba(360, 1, 1), hsv_to_rgba(0, 1, 1));
    EXPECT_EQ(hsv_to_rgba(-60, 1, 1), hsv_to_rgba(300, 1, 1));
    EXPECT_EQ(hsv_to_rgba(300, 1, 1), rgba(255, 0, 255));
    EXPECT_EQ(hsv_to_rgba(120, 1, 0.5f), rgba(0, 128, 0));
    // For a grey the largest and smallest channels are equal, so the usual hue formula would
    // divide by zero; hue and saturation are 0 instead.
    for (std::uint8_t g : {0, 77, 128, 255}) {
        const Hsv h = rgba_to_hsv(rgba(g, g, g));
        EXPECT_EQ(h.h, 0.0f);
        EXPECT_EQ(h.s, 0.0f);
    }
    const Hsv black = rgba_to_hsv(rgba(0, 0, 0));
    EXPECT_EQ(black.v, 0.0f);
    EXPECT_EQ(black.s, 0.0f);
    const Hsv magenta = rgba_to_hsv(rgba(255, 0, 128));
    // Red is the largest channel: 360 - 60 * 128 / 255 gives 329.88, and the way back must restore
    // the same bytes.
    EXPECT_NEAR(magenta.h, 329.88f, 0.01f);
    EXPECT_EQ(hsv_to_rgba(magenta.h, magenta.s, magenta.v), rgba(255, 0, 128));
}

TEST_F(Theme, PresetNamesFollowLanguage) {
    LANGUAGE.store(1);
    EXPECT_EQ(theme_preset_name(ThemePreset::latte), "Latte");
    LANGUAGE.store(0);
    EXPECT_EQ(theme_preset_name(ThemePreset::latte), "暖砂");
    // A number outside the presets gets the dark name, just as index 9 draws dark.
    EXPECT_EQ(theme_preset_name(static_cast<ThemePreset>(12)), "深色");
    // Token names stay untranslated, although the language is still 0 here.
    EXPECT_EQ(theme_token_name(ThemeToken::selected_hi), "selected_hi");
    EXPECT_EQ(theme_token_from_name("text_dir"), ThemeToken::text_dir);
}
