/*
 * Carries settings between config.ini text and the live setting globals, with ParsedConfig as the
 * stage in between. Reading splits each line at its first '=', and parse_line fills the struct
 * without touching a global; apply_parsed_config then limits and stores the values that are
 * present. Saving goes the other way: format_config builds the whole text from the globals. A key
 * must therefore be spelled the same in parse_line and format_config, and a new setting also needs
 * its place in apply_parsed_config and restore_default_settings. Applying and restoring both end
 * by clearing CONFIG_DIRTY, so neither counts as a change to save.
 */
#include "settings/config.h"

#include <utility>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "base/number_text.h"
#include "base/utf8.h"

namespace folvin::settings {

namespace {

// config.ini trims ASCII white space only: a no-break space at the end of a value is part of it.
std::string_view trim(std::string_view s) { return base::trim_text(s, base::is_ascii_space); }

// The index in SECTION_CONFIG_NAMES is the section's number, used as a bit position in
// sidebar_collapsed and as an entry of sidebar_order. Reordering that table would change the
// meaning of values already held in memory. The match is exact, including case.
std::optional<std::uint8_t> section_number(std::string_view name) {
    for (std::size_t i = 0; i < SECTION_CONFIG_NAMES.size(); ++i)
        if (SECTION_CONFIG_NAMES[i] == name) return static_cast<std::uint8_t>(i);
    return std::nullopt;
}

// Calls f with each trimmed part, empty ones included: an empty list gives one empty part, and
// "a,,b" gives three parts. Skipping or rejecting empty parts is left to the caller.
template <class F>
void for_each_part(std::string_view list, F&& f) {
    std::size_t pos = 0;
    while (true) {
        const std::size_t comma = list.find(',', pos);
        f(trim(list.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos)));
        if (comma == std::string_view::npos) break;
        // After a trailing comma pos equals list.size(), which substr still accepts, so "a," ends
        // with one empty part instead of throwing.
        pos = comma + 1;
    }
}

// When a key is repeated the last line wins, even if its value is invalid: "show_hidden = true"
// followed by "show_hidden = maybe" leaves the value absent. The exceptions are gpu_adapter and
// font_family, where an empty value keeps the earlier one, and the lists, which grow line by line.
// An unknown key matches no branch and has no effect.
void parse_line(ParsedConfig& c, std::string_view key, std::string_view value) {
    if (key == "schema") return;
    if (key == "theme") {
        c.theme = theme_preset_from_config_name(value);
    } else if (key == "language") {
        c.language = value == "zh" ? std::optional<std::uint8_t>(0)
                     : value == "en" ? std::optional<std::uint8_t>(1)
                                     : std::nullopt;
    } else if (key == "ui_scale") {
        c.ui_scale = base::parse_float(value);
        // NaN is dropped because std::clamp would pass it through unchanged when the scale is
        // applied. Other out-of-range numbers stay and are limited there.
        if (c.ui_scale && std::isnan(*c.ui_scale)) c.ui_scale.reset();
    } else if (key == "show_hidden") {
        c.show_hidden = parse_config_bool(value);
    } else if (key == "zebra_stripes") {
        c.zebra_stripes = parse_config_bool(value);
    } else if (key == "sidebar_expanded") {
        c.sidebar_expanded = parse_config_bool(value);
    } else if (key == "animations") {
        c.animations = parse_config_bool(value);
    } else if (key == "auto_check_update") {
        c.auto_check_update = parse_config_bool(value);
    } else if (key == "sidebar_width") {
        auto w = base::parse_float(value);
        // Zero counts as absent because a live width of 0 means that no width is stored;
        // format_config leaves the key out in that case.
        c.sidebar_width = (w && std::isfinite(*w) && *w > 0) ? w : std::nullopt;
    } else if (key == "sidebar_collapsed") {
        std::uint8_t bits = 0;
        for_each_part(value, [&](std::string_view part) {
            // Unknown names are skipped and the rest still count. Sections 0 and 2 give 1 | 4 = 5;
            // an empty value gives 0, which is present and so expands every section when applied.
            if (auto n = section_number(part)) bits |= static_cast<std::uint8_t>(1u << *n);
        });
        c.sidebar_collapsed = bits;
    } else if (key == "sidebar_order") {
        // Stricter than sidebar_collapsed: an unknown name, a seventh part or fewer than six parts
        // drops the whole order, since a partial one would leave sections without a place.
        // Repeated names pass the loop and are caught by is_section_permutation.
        std::array<std::uint8_t, 6> order{};
        std::size_t count = 0;
        bool ok = true;
        for_each_part(value, [&](std::string_view part) {
            auto n = section_number(part);
            // The count test comes before the write below, so a long list cannot run past the six
            // elements. The return leaves only the lambda; later parts are still visited, but ok
            // stays false.
            if (!n || count >= 6) {
                ok = false;
                return;
            }
            order[count++] = *n;
        });
        c.sidebar_order = (ok && count == 6 && is_section_permutation(order)) ? std::optional(order) : std::nullopt;
    } else if (key == "view_scope") {
        // Only the number format is checked for this and the next four keys; apply_parsed_config
        // brings the values into range.
        c.view_scope = base::parse_unsigned<std::uint8_t>(value);
    } else if (key == "tab_width_mode") {
        c.tab_width_mode = base::parse_unsigned<std::uint8_t>(value);
    } else if (key == "tab_overflow") {
        c.tab_overflow = base::parse_unsigned<std::uint8_t>(value);
    } else if (key == "new_tab_view") {
        c.new_tab_view = base::parse_unsigned<std::uint8_t>(value);
    } else if (key == "new_tab_icon_level") {
        c.new_tab_icon_level = base::parse_unsigned<std::uint8_t>(value);
    } else if (key == "drag_action_plain") {
        c.drag_action_plain = parse_drag_action(value);
    } else if (key == "drag_action_ctrl") {
        c.drag_action_ctrl = parse_drag_action(value);
    } else if (key == "gpu_adapter") {
        if (!value.empty()) c.gpu_adapter = std::string(value);
    } else if (key == "font_family") {
        if (!value.empty()) c.font_family = std::string(value);
    } else if (key == "agreement_accepted") {
        c.agreement_accepted = base::parse_unsigned<std::uint32_t>(value);
    } else if (key == "font_size") {
        c.font_size = base::parse_unsigned<std::uint32_t>(value);
    } else if (key == "spacing") {
        c.spacing = base::parse_unsigned<std::uint32_t>(value);
    } else if (key == "roundness") {
        c.roundness = base::parse_unsigned<std::uint32_t>(value);
    } else if (key == "last_update_check") {
        c.last_update_check = base::parse_i64(value);
    } else if (key == "bookmark") {
        // A NUL byte cannot be part of a real path; such a line would name another folder.
        if (!value.empty() && value.find('\0') == std::string_view::npos) c.bookmarks.emplace_back(std::string(value));
    } else if (key.starts_with("custom_theme.")) {
        // Set before the rest of the key is examined, so even a line with an unknown token or a
        // bad colour makes apply_parsed_config install a custom theme.
        c.custom_theme = true;
        const std::string_view rest = key.substr(13);
        if (rest == "is_light") {
            c.custom_is_light = parse_config_bool(value);
        } else if (auto token = theme_token_from_name(rest)) {
            // Repeated tokens are all kept in file order; applying sets them one after another, so
            // the last colour wins.
            if (auto colour = parse_hex_color(value)) c.custom_tokens.emplace_back(*token, *colour);
        }
    } else if (key.starts_with("keybind.")) {
        auto cmd = command_from_name(key.substr(8));
        if (!cmd) return;
        if (auto chord = parse_config_chord(value)) c.keybinds.emplace_back(*cmd, *chord);
    }
}

// Nothing is escaped: a line break in the value would start a new line of the file. Free text must
// pass config_value_round_trips first.
void put(std::string& out, std::string_view key, std::string_view value) {
    out += key;
    out += " = ";
    out += value;
    out += '\n';
}

std::string_view bool_text(bool b) { return b ? "true" : "false"; }

std::string number(std::uint64_t v) { return std::to_string(v); }

}  // namespace

// Only the exact lower-case words count. "True" or "1" gives no value, which leaves the live
// setting as it was.
std::optional<bool> parse_config_bool(std::string_view text) {
    if (text == "true") return true;
    if (text == "false") return false;
    return std::nullopt;
}

std::optional<DragAction> parse_drag_action(std::string_view text) {
    if (text == "copy") return DragAction::copy;
    if (text == "move") return DragAction::move;
    if (text == "confirm") return DragAction::confirm;
    return std::nullopt;
}

std::string_view drag_action_config_name(DragAction action) {
    switch (action) {
        case DragAction::copy: return "copy";
        case DragAction::move: return "move";
        default: return "confirm";
    }
}

// Without a precision argument std::to_chars picks the fewest digits that read back to the same
// float, so 1.5 gives "1.5" and 1.0 gives "1". Any finite float fits in 64 characters in fixed
// form: the largest has 39 digits.
std::string format_config_float(float value) {
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (ec != std::errc{}) return "0";
    std::string s(buf, p);
    if (s == "-0") s = "0";
    return s;
}

ParsedConfig ParsedConfig::parse(std::string_view text) {
    ParsedConfig c;
    const base::MeaningfulLines lines = base::meaningful_lines(text, base::is_ascii_space);
    for (std::string_view line : lines.lines) {
        // Only the first '=' separates, so a path or font name may contain more: "bookmark = /a=b"
        // gives the value "/a=b".
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        parse_line(c, trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
    }
    return c;
}

// An absent value leaves its live setting untouched, so this overlays the file on the current
// state rather than resetting it first.
void apply_parsed_config(const ParsedConfig& c) {
    if (c.custom_theme) {
        ThemeSettings t = slate_theme_settings();
        // A file without custom_theme.is_light means a dark theme, whatever the slate base says.
        // Tokens the file does not name keep their slate colours.
        t.is_light = false;
        for (const auto& [token, colour] : c.custom_tokens) t.set_token(token, colour);
        if (c.custom_is_light) t.is_light = *c.custom_is_light;
        set_custom_theme_settings(t);
    }
    if (c.theme) {
        THEME_INDEX.store(static_cast<std::uint8_t>(*c.theme));
        // The _SET flags record that the user made a choice; format_config writes theme, language
        // and ui_scale only when their flag is set.
        THEME_SET.store(true);
    }
    if (c.language) {
        LANGUAGE.store(*c.language);
        LANGUAGE_SET.store(true);
    }
    // NaN is tested again because a ParsedConfig can also be filled without parse_line. The clamp
    // turns 0.1 into 0.5 and 5 into 3.
    if (c.ui_scale && !std::isnan(*c.ui_scale)) {
        UI_SCALE_SET.store(true);
        UI_SCALE.store(std::clamp(*c.ui_scale, 0.5f, 3.0f));
    }
    if (c.show_hidden) SHOW_HIDDEN.store(*c.show_hidden);
    if (c.zebra_stripes) ZEBRA_STRIPES.store(*c.zebra_stripes);
    if (c.sidebar_expanded) SIDEBAR_EXPANDED.store(*c.sidebar_expanded);
    if (c.sidebar_width) SIDEBAR_WIDTH.store(*c.sidebar_width);
    // Keeps the six section bits and drops the others.
    if (c.sidebar_collapsed) SIDEBAR_COLLAPSED.store(*c.sidebar_collapsed & 63);
    if (c.sidebar_order) set_sidebar_order(*c.sidebar_order);
    // Too large a number becomes the highest allowed one, so 7 is stored as 2. The two tab modes
    // below instead turn any non-zero number into 1.
    if (c.view_scope) VIEW_SCOPE.store(std::min<std::uint8_t>(*c.view_scope, 2));
    if (c.tab_width_mode) TAB_WIDTH_MODE.store(*c.tab_width_mode != 0);
    if (c.tab_overflow) TAB_OVERFLOW.store(*c.tab_overflow != 0);
    if (c.new_tab_view) NEW_TAB_VIEW.store(std::min<std::uint8_t>(*c.new_tab_view, 4));
    if (c.new_tab_icon_level) NEW_TAB_ICON_LEVEL.store(std::min<std::uint8_t>(*c.new_tab_icon_level, 14));
    if (c.drag_action_plain) DRAG_ACTION_PLAIN.store(*c.drag_action_plain);
    if (c.drag_action_ctrl) DRAG_ACTION_CTRL.store(*c.drag_action_ctrl);
    if (c.agreement_accepted) AGREEMENT_ACCEPTED.store(*c.agreement_accepted);
    if (c.auto_check_update) AUTO_CHECK_UPDATE.store(*c.auto_check_update);
    if (c.font_size) FONT_SIZE.store(static_cast<float>(std::clamp<std::uint32_t>(*c.font_size, 10, 20)));
    // The file holds whole percent: 125 becomes 1.25. format_config multiplies by 100 again.
    if (c.spacing) set_spacing(static_cast<float>(*c.spacing) / 100.0f);
    if (c.roundness) set_roundness(static_cast<float>(*c.roundness) / 100.0f);
    if (c.animations) ANIMATIONS.store(*c.animations);
    if (c.font_family) set_font_family(*c.font_family);
    if (c.last_update_check) LAST_UPDATE_CHECK.store(*c.last_update_check);
    // A file without bookmark lines does not clear the live list.
    if (!c.bookmarks.empty()) {
        if (c.bookmarks_unique) BOOKMARKS.write(c.bookmarks);
        else set_bookmarks(c.bookmarks);
    }
    apply_keymap_overrides(c.keybinds);
    // Cleared last, so that whatever the setters above do to the flag, loading the file does not
    // lead to writing it again.
    CONFIG_DIRTY.store(false);
}

void apply_parsed_config(ParsedConfig&& c) {
    if (!c.bookmarks.empty()) {
        // std::exchange leaves the list empty, which makes the const overload called below skip
        // its own bookmark step instead of storing the list twice.
        if (c.bookmarks_unique) BOOKMARKS.write(std::exchange(c.bookmarks, {}));
        else set_bookmarks(std::exchange(c.bookmarks, {}));
    }
    apply_parsed_config(static_cast<const ParsedConfig&>(c));
}

ParsedConfig read_config() {
    if (auto text = read_config_file(CONFIG_FILE_NAME)) return ParsedConfig::parse(*text);
    return {};
}

std::optional<std::string> read_preferred_gpu_adapter() {
    // Only the adapter's lines are read: the warm-up thread has no use for the rest (a long
    // bookmark list, say).
    auto text = read_config_file(CONFIG_FILE_NAME);
    if (!text) return std::nullopt;
    ParsedConfig c;
    const base::MeaningfulLines lines = base::meaningful_lines(*text, base::is_ascii_space);
    for (std::string_view line : lines.lines) {
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = trim(line.substr(0, eq));
        // Going through parse_line keeps the rule of the full parse: the last non-empty
        // gpu_adapter line wins.
        if (key == "gpu_adapter") parse_line(c, key, trim(line.substr(eq + 1)));
    }
    return c.gpu_adapter;
}

bool config_value_round_trips(std::string_view value) {
    if (value.empty() || !base::is_valid_utf8(value)) return false;
    // The explicit length 3 is needed because the set contains a NUL; built from the bare literal,
    // the view would end before it and NUL would not be searched for.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return false;
    // Uses the parser's own trim, so exactly the white space that reading would strip makes a
    // value fail.
    return trim(value).size() == value.size();
}

// Starts from an empty string and not from the old file, so unknown lines and comments added by
// hand are not carried over.
std::string format_config(const std::optional<std::string>& gpu_adapter) {
    std::string out;
    out += "# folvin 配置（自动生成）。可手动编辑；无法识别的行会被忽略。\n";
    put(out, "schema", "1");
    if (THEME_SET.load()) put(out, "theme", theme_preset_config_name(preset_from_index(THEME_INDEX.load())));
    if (CUSTOM_THEME_SET.load()) {
        const ThemeSettings t = custom_theme_settings();
        out += "\n# 自定义主题（语义 token；hex 颜色，可手编辑）\n";
        // Every token is written, including those equal to slate, so reading the theme back does
        // not depend on the slate colours.
        for (std::size_t i = 0; i < THEME_TOKEN_COUNT; ++i) {
            const auto token = static_cast<ThemeToken>(i);
            put(out, std::string("custom_theme.") + std::string(theme_token_name(token)),
                format_hex_color(t.token(token)));
        }
        put(out, "custom_theme.is_light", bool_text(t.is_light));
    }
    if (LANGUAGE_SET.load()) put(out, "language", LANGUAGE.load() == 1 ? "en" : "zh");
    if (UI_SCALE_SET.load()) put(out, "ui_scale", format_config_float(UI_SCALE.load()));
    put(out, "show_hidden", bool_text(SHOW_HIDDEN.load()));
    put(out, "zebra_stripes", bool_text(ZEBRA_STRIPES.load()));
    put(out, "sidebar_expanded", bool_text(SIDEBAR_EXPANDED.load()));
    if (const float w = SIDEBAR_WIDTH.load(); w > 0 && std::isfinite(w)) put(out, "sidebar_width", format_config_float(w));
    // No line is written when nothing is collapsed, which matches the default of 0. Bits 5 (binary
    // 101) write the names of sections 0 and 2 joined by a comma.
    if (const std::uint8_t bits = SIDEBAR_COLLAPSED.load() & 63; bits != 0) {
        std::string names;
        for (std::size_t i = 0; i < 6; ++i) {
            if (!(bits & (1u << i))) continue;
            if (!names.empty()) names += ',';
            names += SECTION_CONFIG_NAMES[i];
        }
        put(out, "sidebar_collapsed", names);
    }
    // The permutation test also keeps each n within 0 to 5 before it indexes the name table.
    if (auto order = unpack_sidebar_order(); order && is_section_permutation(*order)) {
        std::string names;
        for (auto n : *order) {
            if (!names.empty()) names += ',';
            names += SECTION_CONFIG_NAMES[n];
        }
        put(out, "sidebar_order", names);
    }
    put(out, "view_scope", number(VIEW_SCOPE.load()));
    put(out, "tab_width_mode", number(TAB_WIDTH_MODE.load()));
    put(out, "tab_overflow", number(TAB_OVERFLOW.load()));
    put(out, "new_tab_view", number(NEW_TAB_VIEW.load()));
    put(out, "new_tab_icon_level", number(NEW_TAB_ICON_LEVEL.load()));
    put(out, "drag_action_plain", drag_action_config_name(DRAG_ACTION_PLAIN.load()));
    put(out, "drag_action_ctrl", drag_action_config_name(DRAG_ACTION_CTRL.load()));
    // A size that is not a number has no integer part; it stands for the default.
    if (const float fs = FONT_SIZE.load(); fs != 14.0f && !std::isnan(fs))
        put(out, "font_size", number(static_cast<std::uint64_t>(std::clamp(fs, 0.0f, 4294967295.0f))));
    // Rounding keeps a product just below a whole number from losing a percent. With 0.0f as its
    // first argument std::max returns 0 for NaN as well, so the integer cast does not receive NaN.
    if (const float sp = SPACING.load(); sp != 1.0f)
        put(out, "spacing", number(static_cast<std::uint64_t>(std::max(0.0f, std::round(sp * 100.0f)))));
    if (const float rd = ROUNDNESS.load(); rd != 1.0f)
        put(out, "roundness", number(static_cast<std::uint64_t>(std::max(0.0f, std::round(rd * 100.0f)))));
    if (!ANIMATIONS.load()) put(out, "animations", "false");
    if (auto family = configured_font_family(); family && config_value_round_trips(*family))
        put(out, "font_family", *family);
    if (gpu_adapter && config_value_round_trips(*gpu_adapter)) put(out, "gpu_adapter", *gpu_adapter);
    if (const auto a = AGREEMENT_ACCEPTED.load(); a != 0) put(out, "agreement_accepted", number(a));
    put(out, "auto_check_update", bool_text(AUTO_CHECK_UPDATE.load()));
    if (const auto t = LAST_UPDATE_CHECK.load(); t > 0) put(out, "last_update_check", std::to_string(t));

    // A bookmark that would not read back as the same path (a line break or white space at an
    // end, bytes that are not UTF-8) is left out rather than written as some other path.
    const auto marks = bookmark_paths();
    // The heading waits for the first bookmark that passes the check, so a list with no writable
    // path leaves no empty section.
    bool header = false;
    for (const auto& p : marks) {
        const std::string& text = p.native();
        if (!config_value_round_trips(text)) continue;
        if (!header) {
            out += "\n# 书签（用户收藏的目录；每行一个完整路径）\n";
            header = true;
        }
        put(out, "bookmark", text);
    }

    const Keymap map = KEYMAP.read();
    bool kb_header = false;
    for (std::size_t i = 0; i < COMMAND_COUNT; ++i) {
        const auto cmd = static_cast<Command>(i);
        const KeyChord cur = map.chord(cmd);
        // Only differences are stored, so commands the user never rebound follow the built-in
        // defaults even if those change.
        if (cur == default_chord(cmd)) continue;
        if (!kb_header) {
            // This heading contains an '=', but no known key begins with '#', so reading it back
            // sets nothing.
            out += "\n# 快捷键覆盖（仅列与默认不同者；none = 已解绑）\n";
            kb_header = true;
        }
        put(out, std::string("keybind.") + std::string(command_name(cmd)), format_config_chord(cur));
    }
    return out;
}

bool save_config_if_dirty(const std::optional<std::string>& gpu_adapter, SaveMoment moment) {
    // The text is passed as a function, not ready-made, which lets save_dirty_file decide whether
    // formatting is needed.
    return save_dirty_file(CONFIG_DIRTY, CONFIG_FILE_NAME, [&] { return format_config(gpu_adapter); }, moment);
}

void restore_default_settings() {
    LANGUAGE.store(1);
    LANGUAGE_SET.store(false);
    UI_SCALE.store(1.0f);
    UI_SCALE_SET.store(false);
    FONT_SIZE.store(14.0f);
    SPACING.store(1.0f);
    ROUNDNESS.store(1.0f);
    ANIMATIONS.store(true);
    FONT_FAMILY.write(std::nullopt);
    THEME_INDEX.store(5);
    THEME_SET.store(false);
    CUSTOM_THEME_SET.store(false);
    THEME_SETTINGS.write(slate_theme_settings());
    // Takes no argument and so can only work from shared state; it has to follow the write of
    // THEME_SETTINGS.
    rebuild_custom_theme_colors();
    SHOW_HIDDEN.store(false);
    ZEBRA_STRIPES.store(false);
    SIDEBAR_EXPANDED.store(false);
    SIDEBAR_WIDTH.store(0.0f);
    SIDEBAR_COLLAPSED.store(0);
    SIDEBAR_ORDER.store(0);
    VIEW_SCOPE.store(0);
    TAB_WIDTH_MODE.store(0);
    TAB_OVERFLOW.store(1);
    NEW_TAB_VIEW.store(0);
    NEW_TAB_ICON_LEVEL.store(1);
    DRAG_ACTION_PLAIN.store(DragAction::confirm);
    DRAG_ACTION_CTRL.store(DragAction::copy);
    AGREEMENT_ACCEPTED.store(0);
    AUTO_CHECK_UPDATE.store(true);
    LAST_UPDATE_CHECK.store(0);
    BOOKMARKS.write({});
    KEYMAP.write(Keymap::defaults());
    // The dirty flags are cleared after all the stores, so the defaults do not count as unsaved
    // changes.
    CONFIG_DIRTY.store(false);
    TAGS_DIRTY.store(false);
    LAYOUTS_DIRTY.store(false);
}

}  // namespace folvin::settings
