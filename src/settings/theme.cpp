/*
 * Turns a short list of theme tokens into the colour table handed out by current_theme_colors, and
 * converts colours between packed bytes, floats, hex text and HSV. THEME_INDEX picks the source:
 * built-in palettes are derived once and kept, while custom colours are derived from
 * THEME_SETTINGS and published through an atomic pointer. Storing custom settings has to be
 * followed by a rebuild, which set_custom_theme_settings does in that order. Replaced custom
 * tables stay allocated, so a reference obtained earlier keeps showing the old colours instead of
 * dangling.
 */
#include "settings/theme.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "platform/appearance.h"
#include "settings/i18n.h"
#include "base/utf8.h"

namespace folvin::settings {

namespace {

// The position of a name is its ThemeToken value: both lookups cast between the two, so moving an
// entry changes which token a name stands for.
constexpr std::array<std::string_view, THEME_TOKEN_COUNT> TOKEN_NAMES = {
    "bg_window", "bg_chrome", "bg_content", "bg_float", "border",   "accent", "selected",
    "selected_hi", "text",    "text_2",     "text_dim", "text_dir", "danger"};

// Matched exactly, including case, when a name is looked up. Entry 0 is also what an out-of-range
// preset is given.
constexpr std::array<std::string_view, THEME_PRESET_COUNT> PRESET_CONFIG_NAMES = {
    "dark", "light", "atlas", "rouge", "teal", "slate", "latte", "custom"};
constexpr std::array<std::string_view, THEME_PRESET_COUNT> PRESET_NAMES_EN = {
    "Dark", "Light", "Atlas", "Rouge", "Teal", "Slate", "Latte", "Custom"};
constexpr std::array<std::string_view, THEME_PRESET_COUNT> PRESET_NAMES_ZH = {
    "深色", "浅色", "海图蓝", "绯樱", "碧波", "黛蓝", "暖砂", "自定义"};

// A built-in theme before derivation. The custom theme has no entry in PALETTES, so indexes into
// it stop at 6.
struct Palette {
    bool is_light;
    std::array<std::uint32_t, THEME_TOKEN_COUNT> hex;
};

// Token order: bg_window, bg_chrome, bg_content, bg_float, border, accent, selected, selected_hi,
// text, text_2, text_dim, text_dir, danger.
constexpr std::array<Palette, 7> PALETTES = {{
    {false, {0x0f0f12, 0x16161a, 0x1e1e24, 0x26262e, 0x2e2e36, 0x6a78c8, 0x3a4a6a, 0x4a5c84, 0xe8e8ee, 0xc4c4ce,
             0x8e8e9a, 0xffc66d, 0xe06c6c}},  // dark
    {true, {0xc8c8d0, 0xdcdce2, 0xf7f7f9, 0xffffff, 0xbcbcc6, 0x4858c0, 0xb8c6f0, 0xa6b6ea, 0x1c1c24, 0x4a4a55,
            0x86868f, 0xa85d00, 0xc03a3a}},  // light
    {false, {0x070b14, 0x0c111d, 0x121826, 0x1a2233, 0x28324c, 0x2f7ce6, 0x26395f, 0x33497a, 0xe8ecf4, 0xc1cad9,
             0x7f8aa3, 0xffc66d, 0xe06c6c}},  // atlas
    {false, {0x201b1d, 0x2a2426, 0x30292b, 0x3c3437, 0x483d40, 0xb86373, 0x5e3e46, 0x744a55, 0xece4e6, 0xcecece,
             0x7c7c7c, 0xe5b1ba, 0xe06c6c}},  // rouge
    {false, {0x151d1c, 0x1b2423, 0x222d2c, 0x2c3937, 0x35433f, 0x4ba09d, 0x2c544f, 0x386a64, 0xe8eceb, 0xd1d0cf,
             0x82908e, 0x87d1d4, 0xe06c6c}},  // teal
    {false, {0x171a22, 0x1c2029, 0x222630, 0x2d323e, 0x3a414e, 0x6b9dd2, 0x4e5a66, 0x5e6c7a, 0xe4e6e8, 0xd8d8d8,
             0x7e7f84, 0xffc66d, 0xe06c6c}},  // slate
    {true, {0xd9ccbc, 0xe8dccd, 0xfcf2e6, 0xfffaf2, 0xcdbfae, 0x4f9da2, 0xbfe0e2, 0xa9d4d7, 0x382f29, 0x83726c,
            0x9b8d84, 0x9a5b1e, 0xc03a3a}},  // latte
}};

// There is no bounds check, so the caller must pass an index below 7.
ThemeSettings palette_settings(std::size_t i) {
    ThemeSettings s;
    s.is_light = PALETTES[i].is_light;
    for (std::size_t k = 0; k < THEME_TOKEN_COUNT; ++k) s.tokens[k] = rgb_hex(PALETTES[i].hex[k]);
    return s;
}

constexpr Rgba WHITE = rgba(255, 255, 255, 255);
constexpr Rgba white_a(std::uint8_t a) { return rgba(255, 255, 255, a); }
constexpr Rgba black_a(std::uint8_t a) { return rgba(0, 0, 0, a); }

// The custom table: the live block, and every block it replaced (kept so that no reference
// handed out by current_theme_colors ever dangles).
std::atomic<const ThemeColors*> CUSTOM_THEME_COLORS{nullptr};
// Held while the table list is changed and the live pointer is replaced. Readers of the pointer
// don't take it; they rely on the acquire load.
std::mutex RETIRED_MUTEX;
// Owns the live block as well as the replaced ones. Entries are only ever added, and callers hold
// RETIRED_MUTEX.
std::vector<std::unique_ptr<const ThemeColors>>& retired_tables() {
    static std::vector<std::unique_ptr<const ThemeColors>> v;
    return v;
}

}  // namespace

std::array<float, 4> rgba_floats(Rgba c) {
    return {red(c) / 255.0f, green(c) / 255.0f, blue(c) / 255.0f, alpha(c) / 255.0f};
}

std::string_view theme_token_name(ThemeToken token) {
    const auto i = static_cast<std::size_t>(token);
    return i < THEME_TOKEN_COUNT ? TOKEN_NAMES[i] : std::string_view{};
}

std::optional<ThemeToken> theme_token_from_name(std::string_view name) {
    for (std::size_t i = 0; i < THEME_TOKEN_COUNT; ++i)
        if (TOKEN_NAMES[i] == name) return static_cast<ThemeToken>(i);
    return std::nullopt;
}

std::string_view theme_preset_config_name(ThemePreset preset) {
    const auto i = static_cast<std::size_t>(preset);
    return i < THEME_PRESET_COUNT ? PRESET_CONFIG_NAMES[i] : PRESET_CONFIG_NAMES[0];
}

std::optional<ThemePreset> theme_preset_from_config_name(std::string_view name) {
    for (std::size_t i = 0; i < THEME_PRESET_COUNT; ++i)
        if (PRESET_CONFIG_NAMES[i] == name) return static_cast<ThemePreset>(i);
    return std::nullopt;
}

// The language is looked up on every call, so a name fetched after a language switch comes from
// the other table.
std::string_view theme_preset_name(ThemePreset preset) {
    auto i = static_cast<std::size_t>(preset);
    if (i >= THEME_PRESET_COUNT) i = 0;
    return is_english() ? PRESET_NAMES_EN[i] : PRESET_NAMES_ZH[i];
}

ThemeSettings slate_theme_settings() { return palette_settings(static_cast<std::size_t>(ThemePreset::slate)); }

// Fills slots 0 to 54 from the tokens. Slots that share a colour are still assigned one by one, so
// one use can be changed without touching the others.
ThemeColors derive_theme_colors(const ThemeSettings& t) {
    using T = ThemeToken;
    const bool light = t.is_light;
    const Rgba accent = t.token(T::accent);
    const Rgba selected = t.token(T::selected);
    const Rgba text = t.token(T::text);
    const Rgba text_2 = t.token(T::text_2);
    const Rgba text_dim = t.token(T::text_dim);
    const Rgba border = t.token(T::border);
    const Rgba bg_content = t.token(T::bg_content);
    const Rgba bg_window = t.token(T::bg_window);
    // The accent tint is weaker on light themes: 0x33 is 51/255, or 20 % opacity, against 0x55,
    // 85/255 or about 33 %, on dark ones.
    const Rgba e1 = with_alpha(accent, light ? 0x33 : 0x55);
    // Dark themes use pure white here rather than their slightly dimmer text token.
    const Rgba e17 = light ? text : WHITE;

    ThemeColors c;
    auto& e = c.entries;
    // A faint overlay has to contrast with the background, hence black on light themes and white
    // on dark ones, both under 4 % opacity.
    e[0] = light ? black_a(0x07) : white_a(0x09);
    e[1] = e1;
    e[2] = selected;
    e[3] = t.token(T::selected_hi);
    e[4] = with_alpha(accent, light ? 0x24 : 0x3a);
    e[5] = t.token(T::text_dir);
    e[6] = text;
    e[7] = text_dim;
    e[8] = light ? black_a(0x10) : white_a(0x08);
    e[9] = with_alpha(text_dim, 0xa0);
    e[10] = with_alpha(text_2, 0xc0);
    e[11] = accent;
    e[12] = with_alpha(accent, 0x40);
    // The two modes start from different tokens: the floating background at about 90 % opacity
    // when light, the selection colour at about 78 % when dark.
    e[13] = light ? with_alpha(t.token(T::bg_float), 0xe6) : with_alpha(selected, 0xc8);
    e[14] = light ? with_alpha(text, 0xd9) : white_a(0xd9);
    e[15] = accent;
    e[16] = selected;
    e[17] = e17;
    e[18] = bg_window;
    e[19] = bg_content;
    e[20] = border;
    e[21] = WHITE;
    e[22] = t.token(T::danger);
    e[23] = bg_window;
    e[24] = with_alpha(accent, 0x60);
    e[25] = accent;
    e[26] = t.token(T::bg_chrome);
    e[27] = border;
    e[28] = bg_content;
    e[29] = accent;
    e[30] = e1;
    e[31] = selected;
    e[32] = text;
    e[33] = text_2;
    e[34] = text_dim;
    e[35] = e17;
    e[36] = text_2;
    e[37] = border;
    e[38] = e1;
    e[39] = text_2;
    e[40] = text_dim;
    e[41] = text;
    e[42] = t.token(T::bg_float);
    e[43] = border;
    e[44] = selected;
    e[45] = e1;
    e[46] = text_2;
    e[47] = e17;
    e[48] = bg_content;
    e[49] = border;
    e[50] = e1;
    e[51] = border;
    e[52] = text_2;
    e[53] = with_alpha(accent, 0x80);
    e[54] = accent;
    return c;
}

ThemeSettings custom_theme_settings() { return THEME_SETTINGS.read(); }

ThemeSettings preset_theme_settings(ThemePreset preset) {
    const auto i = static_cast<std::size_t>(preset);
    // Tested before any palette lookup because custom has no palette; other values outside the
    // table fall back to palette 0.
    if (preset == ThemePreset::custom) return custom_theme_settings();
    return palette_settings(i < 7 ? i : 0);
}

void rebuild_custom_theme_colors() {
    const ThemeColors derived = derive_theme_colors(custom_theme_settings());
    // Covers the comparison, the append and the store together, so two threads rebuilding the same
    // colours don't both add a table.
    std::lock_guard lock(RETIRED_MUTEX);
    // Unchanged colours keep the live block: nothing new to keep alive.
    if (const ThemeColors* live = CUSTOM_THEME_COLORS.load(std::memory_order_acquire); live && *live == derived) return;
    auto fresh = std::make_unique<const ThemeColors>(derived);
    const ThemeColors* raw = fresh.get();
    // The list takes ownership before the pointer is published, so readers never see a block that
    // nobody owns.
    retired_tables().push_back(std::move(fresh));
    // Release pairs with the acquire loads: a reader that sees the new pointer also sees the
    // finished table behind it.
    CUSTOM_THEME_COLORS.store(raw, std::memory_order_release);
}

void set_custom_theme_settings(const ThemeSettings& theme) {
    // The settings go in first because the rebuild reads them back from THEME_SETTINGS.
    THEME_SETTINGS.write(theme);
    CUSTOM_THEME_SET.store(true);
    rebuild_custom_theme_colors();
}

const ThemeColors& current_theme_colors() {
    // Built on the first call; C++ makes initialisation of a local static thread-safe, and later
    // calls only index it.
    static const std::array<ThemeColors, 7> presets = [] {
        std::array<ThemeColors, 7> a;
        for (std::size_t i = 0; i < 7; ++i) a[i] = derive_theme_colors(palette_settings(i));
        return a;
    }();
    const auto preset = preset_from_index(THEME_INDEX.load(std::memory_order_relaxed));
    if (preset != ThemePreset::custom) return presets[static_cast<std::size_t>(preset)];
    const ThemeColors* t = CUSTOM_THEME_COLORS.load(std::memory_order_acquire);
    // No custom table has been built yet, so the first reader builds it. If another thread got
    // there first with equal colours, the rebuild returns early and the second load finds that
    // table.
    if (!t) {
        rebuild_custom_theme_colors();
        t = CUSTOM_THEME_COLORS.load(std::memory_order_acquire);
    }
    return *t;
}

bool current_theme_is_light() {
    return preset_theme_settings(preset_from_index(THEME_INDEX.load())).is_light;
}

// An explicit theme choice (THEME_SET) wins over the system. Otherwise the exchange stores the
// wanted preset and reports whether it differed: from the initial index 5, slate, a dark system
// gives false and a light one true.
bool follow_system_theme(bool system_is_light) {
    if (THEME_SET.load()) return false;
    const auto want = static_cast<std::uint8_t>(system_is_light ? ThemePreset::light : ThemePreset::slate);
    return THEME_INDEX.exchange(want) != want;
}

bool follow_desktop_theme() {
    // Checked here too, so the platform isn't queried when its answer would be ignored.
    if (THEME_SET.load()) return false;
    return follow_system_theme(platform::system_prefers_light());
}

// Alpha is written only when below 255. The parser reads six digits as opaque, so both forms
// survive a round trip.
std::string format_hex_color(Rgba c) {
    if (alpha(c) < 255) return fmt::format("#{:02x}{:02x}{:02x}{:02x}", red(c), green(c), blue(c), alpha(c));
    return fmt::format("#{:02x}{:02x}{:02x}", red(c), green(c), blue(c));
}

// Accepts 3, 6 or 8 hex digits in either case, with one optional leading '#'. Empty text and other
// lengths give none.
std::optional<Rgba> parse_hex_color(std::string_view text) {
    text = base::trim_text(text);  // Unicode white space, as pasted into the theme editor
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    auto digit = [](char ch) -> int {
        if (ch >= '0' && ch <= '9') return ch - '0';
        if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
        if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
        return -1;
    };
    std::array<int, 8> d{};
    // Must come before the loop, since d has room for only eight digits.
    if (text.size() > 8) return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        d[i] = digit(text[i]);
        if (d[i] < 0) return std::nullopt;
    }
    auto pair = [&](std::size_t i) { return static_cast<std::uint8_t>(d[i] * 16 + d[i + 1]); };
    switch (text.size()) {
        case 3:
            // Multiplying by 17 doubles a digit, as 0xf * 17 = 0xff. So "#f80" becomes 255, 136,
            // 0.
            return rgba(static_cast<std::uint8_t>(d[0] * 17), static_cast<std::uint8_t>(d[1] * 17),
                        static_cast<std::uint8_t>(d[2] * 17), 255);
        case 6: return rgba(pair(0), pair(2), pair(4), 255);
        case 8: return rgba(pair(0), pair(2), pair(4), pair(6));
        default: return std::nullopt;
    }
}

// Brightens or darkens without touching alpha. A negative or NaN factor gives black, and channels
// are capped: 200 scaled by 1.5 would be 300 and becomes 255.
Rgba scale_rgb(Rgba c, float factor) {
    const float f = std::isnan(factor) ? 0.0f : std::max(factor, 0.0f);
    auto ch = [f](std::uint8_t v) {
        const float r = std::round(static_cast<float>(v) * f);
        return static_cast<std::uint8_t>(std::min(r, 255.0f));
    };
    return rgba(ch(red(c)), ch(green(c)), ch(blue(c)), alpha(c));
}

// Hue is in degrees and wraps, so -30 means 330; saturation and value are clamped to 0..1. For hue
// 30 at full saturation and value, c = 1, x = 0.5 and m = 0, which gives 255, 128, 0.
Rgba hsv_to_rgba(float hue, float saturation, float value) {
    float h = std::isfinite(hue) ? std::fmod(hue, 360.0f) : 0.0f;
    if (h < 0) h += 360.0f;
    const float hp = h / 60.0f;
    const float v = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
    const float s = std::isnan(saturation) ? 0.0f : std::clamp(saturation, 0.0f, 1.0f);
    const float c = s * v;
    const float x = c * (1.0f - std::fabs(std::fmod(hp, 2.0f) - 1.0f));
    const float m = v - c;
    float r = 0, g = 0, b = 0;
    int sector = static_cast<int>(hp);
    // Adding 360 to a tiny negative hue can round to exactly 360, which would be sector 6. In
    // sector 5 x is then 0, giving the same red as hue 0.
    if (sector > 5) sector = 5;
    switch (sector) {
        case 0: r = c, g = x, b = 0; break;
        case 1: r = x, g = c, b = 0; break;
        case 2: r = 0, g = c, b = x; break;
        case 3: r = 0, g = x, b = c; break;
        case 4: r = x, g = 0, b = c; break;
        default: r = c, g = 0, b = x; break;
    }
    auto ch = [m](float v) {
        const float q = std::round((v + m) * 255.0f);
        return static_cast<std::uint8_t>(std::clamp(q, 0.0f, 255.0f));
    };
    return rgba(ch(r), ch(g), ch(b), 255);
}

// Alpha is dropped. Greys have no hue and report 0, so a hue picked earlier is lost on a round
// trip through grey.
Hsv rgba_to_hsv(Rgba c) {
    const float r = red(c) / 255.0f, g = green(c) / 255.0f, b = blue(c) / 255.0f;
    const float mx = std::max({r, g, b});
    const float mn = std::min({r, g, b});
    const float d = mx - mn;
    float h = 0;
    if (d > 0) {
        if (mx == r) {
            // With red largest and blue above green the quotient is negative; adding 6 moves it to
            // the top of the circle. For 255, 0, 128 it goes from about -0.5 to 5.5, a hue near
            // 330.
            float q = std::fmod((g - b) / d, 6.0f);
            if (q < 0) q += 6.0f;
            h = 60.0f * q;
        } else if (mx == g) {
            h = 60.0f * ((b - r) / d + 2.0f);
        } else {
            h = 60.0f * ((r - g) / d + 4.0f);
        }
        h = std::fmod(h, 360.0f);
        if (h < 0) h += 360.0f;
    }
    // Black has a maximum of 0, so it is given saturation 0 instead of dividing by zero.
    const float s = mx <= 0 ? 0.0f : std::clamp(d / mx, 0.0f, 1.0f);
    return {h, s, std::min(mx, 1.0f)};
}

}  // namespace folvin::settings
