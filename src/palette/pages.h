#pragma once
// The records of the palette's sub-pages: the Appearance page with its font picker, the theme
// colour editor, the Keyboard Shortcuts page, the Terms & Privacy document page and the install
// page. At most one of them is present at a time; the palette's main list is hidden meanwhile.
// Their operations live beside the topic they serve (appearance.h, theme_editor.h, keybind.h,
// documents.h); here are only the records, so that the Palette can hold them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "render/text.h"
#include "settings/keymap.h"
#include "settings/theme.h"
#include "setup/install.h"

namespace folvin::palette {

using render::TextLabel;

// The installed families and their names, for the Appearance page's Font row. Entry 0 is the
// system default (no family). Labels are shaped only for the rows that are shown (a machine can
// hold thousands of families), cached once shaped.
struct FontPicker {
    std::vector<std::optional<std::string>> families;
    std::vector<std::optional<TextLabel>> labels;  // one slot per family entry, filled on demand
    std::string default_text;                      // "系统默认" / "System Default"
    std::vector<std::uint32_t> filtered;
    std::uint32_t selection = 0;
    std::uint32_t scroll = 0;

    // The filter text of an entry: its family name, or the default text for entry 0.
    const std::string& entry_text(std::size_t entry) const;
};

inline constexpr std::uint8_t kNoMetric = 255;

struct AppearancePage {
    TextLabel title, back, reset;
    std::array<TextLabel, 5> rows;    // Font, Font Size, Spacing, Corner Roundness, Animations
    std::array<TextLabel, 4> values;  // family, size, spacing, roundness
    float value_room = 0;             // the widest a slider's value text gets ("20 px", "150%")
    std::optional<FontPicker> picker;
    TextLabel picker_hint;  // "输入以过滤字体…" / "Type to filter fonts…"
    float drag_value = 0;
    std::uint8_t drag_kind = kNoMetric;  // 0 font size, 1 spacing, 2 roundness
    std::uint32_t focused = 0;
    float animations_knob = 0;
};

inline constexpr std::size_t kThemeRows = settings::THEME_TOKEN_COUNT;

struct ThemeEditor {
    TextLabel title, back, apply, cancel, reset, light_base;
    std::array<TextLabel, kThemeRows> names;
    std::array<TextLabel, kThemeRows> colour_texts;
    std::uint8_t scroll_axis = 2;  // 0 vertical, 1 horizontal, 2 none
    float scroll_grab = 0;
    std::uint32_t selected = 0;
    float hue = 0, saturation = 0, value = 0;
    settings::Rgba start_colour = 0;
    float scroll_x = 0, scroll_y = 0;
    std::uint8_t colour_drag = 2;  // 0 square, 1 hue bar, 2 none

    settings::Rgba colour() const;
};

struct KeybindRow {
    TextLabel name;
    TextLabel chord;
    settings::Command command = settings::Command::None;
    bool bound = false;
};

struct KeybindPage {
    TextLabel title, reset_all, prompt, back;
    std::vector<KeybindRow> rows;  // one per command, in command order
    std::uint32_t selection = 0;
    std::uint32_t scroll = 0;
    bool capture = false;
};

struct DocumentLine {
    bool blank = true;
    std::uint8_t kind = 2;  // 0 title, 1 heading, 2 body
    TextLabel label;
};

struct DocumentPage {
    TextLabel title, back, hint, accept, quit, scroll_hint;
    std::vector<DocumentLine> lines;
    std::uint32_t scroll = 0;
    float wrap_width = 0;
    bool first_run = false;
    bool read_to_end = false;
};

// What can be read of the installation in a folder.
using setup::InstallStatus;

struct InstallPage {
    TextLabel folder_hint, version_line, status_line, title;
    std::array<TextLabel, 4> options;
    TextLabel install_button, working, uninstall, back;
    std::string current_version;
    std::optional<std::string> installed_version;
    std::array<float, 4> knobs{};
    std::array<bool, 4> current{};
    std::array<bool, 4> wanted{};
    std::array<bool, 4> pending{};
    bool working_flag = false;
    float phase = 0;  // the busy indicator's animation phase, radians

    bool version_differs() const;
};

}  // namespace folvin::palette
