#pragma once
// Themes: the 13 editable theme tokens, the seven built-in palettes and the custom theme, the
// derived 55-entry colour table every drawing function reads, and colour conversions.
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "settings/settings_values.h"

namespace folvin::settings {

// Packed colour: red in bits 0..7, green 8..15, blue 16..23, alpha 24..31.
using Rgba = std::uint32_t;

constexpr Rgba rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    return Rgba(r) | (Rgba(g) << 8) | (Rgba(b) << 16) | (Rgba(a) << 24);
}
// From 0xRRGGBB as written in hex, opaque.
constexpr Rgba rgb_hex(std::uint32_t rrggbb) {
    return rgba((rrggbb >> 16) & 0xff, (rrggbb >> 8) & 0xff, rrggbb & 0xff, 255);
}
constexpr std::uint8_t red(Rgba c) { return c & 0xff; }
constexpr std::uint8_t green(Rgba c) { return (c >> 8) & 0xff; }
constexpr std::uint8_t blue(Rgba c) { return (c >> 16) & 0xff; }
constexpr std::uint8_t alpha(Rgba c) { return (c >> 24) & 0xff; }
constexpr Rgba with_alpha(Rgba c, std::uint8_t a) { return (c & 0x00ffffffu) | (Rgba(a) << 24); }
// Four floats 0..1 (straight alpha) for the display list and the GPU.
std::array<float, 4> rgba_floats(Rgba c);

enum class ThemeToken : std::uint8_t {
    bg_window = 0,
    bg_chrome,
    bg_content,
    bg_float,
    border,
    accent,
    selected,
    selected_hi,
    text,
    text_2,
    text_dim,
    text_dir,
    danger,
};
inline constexpr std::size_t THEME_TOKEN_COUNT = 13;
// The identifier of a token ("bg_window" … "danger"); empty for an index of 13 or more.
std::string_view theme_token_name(ThemeToken token);
std::optional<ThemeToken> theme_token_from_name(std::string_view name);

enum class ThemePreset : std::uint8_t { dark = 0, light, atlas, rouge, teal, slate, latte, custom };
inline constexpr std::size_t THEME_PRESET_COUNT = 8;
// A stored preset of 8 or more reads as dark.
constexpr ThemePreset preset_from_index(std::uint8_t index) {
    return index < THEME_PRESET_COUNT ? static_cast<ThemePreset>(index) : ThemePreset::dark;
}
// The config.ini word ("dark" … "custom"); 8 or more gives "dark".
std::string_view theme_preset_config_name(ThemePreset preset);
std::optional<ThemePreset> theme_preset_from_config_name(std::string_view name);
// The display name in the current language.
std::string_view theme_preset_name(ThemePreset preset);

struct ThemeSettings {
    bool is_light = false;
    std::array<Rgba, THEME_TOKEN_COUNT> tokens{};

    Rgba token(ThemeToken t) const { return tokens[static_cast<std::size_t>(t)]; }
    void set_token(ThemeToken t, Rgba c) { tokens[static_cast<std::size_t>(t)] = c; }
    bool operator==(const ThemeSettings&) const = default;
};

// The derived colour table; drawing code refers to entries by number.
struct ThemeColors {
    static constexpr std::size_t COUNT = 55;
    std::array<Rgba, COUNT> entries{};

    Rgba operator[](std::size_t i) const { return entries[i]; }
    bool operator==(const ThemeColors&) const = default;
};

// The custom theme (initially the slate palette), behind its own lock.
ThemeSettings slate_theme_settings();
inline RwLocked<ThemeSettings> THEME_SETTINGS{{}, slate_theme_settings()};

// The derivation rule from a theme's tokens to its 55 colours.
ThemeColors derive_theme_colors(const ThemeSettings& theme);

// The table of THEME_INDEX: built once per preset; the custom table is built on first use.
// The reference stays valid for the life of the process (replaced custom tables are retired,
// not freed), but it shows the old colours after a rebuild.
const ThemeColors& current_theme_colors();
// The palette of a preset; the custom theme for `custom`.
ThemeSettings preset_theme_settings(ThemePreset preset);
ThemeSettings custom_theme_settings();
// Stores the custom theme, sets CUSTOM_THEME_SET and rebuilds the custom table (CONFIG_DIRTY is
// the caller's business).
void set_custom_theme_settings(const ThemeSettings& theme);
void rebuild_custom_theme_colors();
// The is-light flag of the current theme.
bool current_theme_is_light();

// While no theme was chosen, the theme follows the system's mode: light selects the light
// preset, dark the slate preset. Tells whether THEME_INDEX changed.
bool follow_system_theme(bool system_is_light);
// Asks the desktop for its light or dark mode (a short wait; dark when nothing answers) and
// follows it while no theme was chosen. Tells whether THEME_INDEX changed.
bool follow_desktop_theme();

// "#rrggbb" in lower-case hex, "#rrggbbaa" when the alpha is below 255.
std::string format_hex_color(Rgba c);
// Optional "#", then 3, 6 or 8 hex digits, white space around allowed.
std::optional<Rgba> parse_hex_color(std::string_view text);
// Multiplies red, green and blue by max(factor, 0), rounded and capped at 255.
Rgba scale_rgb(Rgba c, float factor);

struct Hsv {
    float h = 0;  // degrees, 0..360 (exclusive)
    float s = 0;  // 0..1
    float v = 0;  // 0..1
};
Rgba hsv_to_rgba(float hue, float saturation, float value);
Hsv rgba_to_hsv(Rgba c);

}  // namespace folvin::settings
