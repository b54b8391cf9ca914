#pragma once
// config.ini: reading it into a ParsedConfig, applying that at start, and formatting and saving
// the live settings.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/keymap.h"
#include "settings/settings_values.h"
#include "settings/theme.h"

namespace folvin::settings {

inline constexpr std::string_view CONFIG_FILE_NAME = "config.ini";

// One optional value per key (absent when missing or invalid), plus the lists, in key order.
struct ParsedConfig {
    std::optional<ThemePreset> theme;
    bool custom_theme = false;  // any key beginning with "custom_theme." was seen
    std::vector<std::pair<ThemeToken, Rgba>> custom_tokens;
    std::optional<bool> custom_is_light;
    std::optional<std::uint8_t> language;  // 0 Chinese, 1 English
    std::optional<float> ui_scale;
    std::optional<bool> show_hidden;
    std::optional<bool> zebra_stripes;
    std::optional<bool> sidebar_expanded;
    std::optional<float> sidebar_width;
    std::optional<std::uint8_t> sidebar_collapsed;
    std::optional<std::array<std::uint8_t, 6>> sidebar_order;
    std::optional<std::uint8_t> view_scope;
    std::optional<std::uint8_t> tab_width_mode;
    std::optional<std::uint8_t> tab_overflow;
    std::optional<std::uint8_t> new_tab_view;
    std::optional<std::uint8_t> new_tab_icon_level;
    std::optional<DragAction> drag_action_plain;
    std::optional<DragAction> drag_action_ctrl;
    // The preferred graphics adapter; the adapter choice of the renderer owns it.
    std::optional<std::string> gpu_adapter;
    std::optional<std::uint32_t> agreement_accepted;
    std::optional<bool> auto_check_update;
    std::optional<std::uint32_t> font_size;
    std::optional<std::uint32_t> spacing;
    std::optional<std::uint32_t> roundness;
    std::optional<bool> animations;
    std::optional<std::string> font_family;
    std::optional<std::int64_t> last_update_check;
    std::vector<std::filesystem::path> bookmarks;
    // The bookmarks went through unique_bookmarks already (off the UI thread at start), so applying
    // stores them as they are.
    bool bookmarks_unique = false;
    std::vector<std::pair<Command, KeyChord>> keybinds;

    // Reads a whole file's text; never fails (bad lines are skipped).
    static ParsedConfig parse(std::string_view text);
    bool operator==(const ParsedConfig&) const = default;
};

std::optional<bool> parse_config_bool(std::string_view text);
std::optional<DragAction> parse_drag_action(std::string_view text);
// The writer's word for a drag action: "copy", "move", or "confirm" for any other value.
std::string_view drag_action_config_name(DragAction action);
// The shortest decimal that reads back to the same float, without exponent or trailing ".0".
std::string format_config_float(float value);

// Stores the present values into the live settings (and resets CONFIG_DIRTY). The adapter name
// is not applied here: the renderer's adapter choice reads `gpu_adapter` itself.
void apply_parsed_config(const ParsedConfig& config);
// The same, moving the bookmark list instead of copying it (thousands of paths at start).
void apply_parsed_config(ParsedConfig&& config);

// Reads config.ini of the settings folder; an absent or unreadable file gives an empty config.
ParsedConfig read_config();
// The preferred adapter name of config.ini, for the warm-up thread.
std::optional<std::string> read_preferred_gpu_adapter();

// True when a text value can be written as one config.ini line and read back unchanged: valid
// UTF-8, no line break, no leading or trailing white space, not empty.
bool config_value_round_trips(std::string_view value);

// The whole file from the live settings. `gpu_adapter` is the adapter choice's preferred name.
std::string format_config(const std::optional<std::string>& gpu_adapter);
// When CONFIG_DIRTY is set, formats and saves config.ini (save_dirty_file: the flag stays set while
// the save fails). Tells whether it saved.
bool save_config_if_dirty(const std::optional<std::string>& gpu_adapter, SaveMoment moment = SaveMoment::idle);

// Every setting of this module back to its start-up default (custom theme and key map included).
void restore_default_settings();

}  // namespace folvin::settings
