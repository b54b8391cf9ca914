#pragma once
// The key map: the 26 keyboard commands, their built-in chords, the process-wide bindings, the
// lookups in both directions and the display and config.ini texts of a chord.
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keys.h"
#include "settings/settings_values.h"

namespace folvin::settings {

using platform::KeyCode;

enum class Command : std::uint8_t {
    TogglePalette = 0,
    FocusFilter,
    NewTab,
    CloseTab,
    NextTab,
    PrevTab,
    SelectAllVisible,
    ToggleCheck,
    CopyFiles,
    CutFiles,
    PasteFiles,
    Undo,
    Rename,
    BatchRename,
    MoveFocusUp,
    MoveFocusDown,
    CollapseOrParent,
    ExpandOrFirstChild,
    Activate,
    CancelOrClear,
    FocusSidebarSearch,
    Delete,
    GoBack,
    GoForward,
    GoUp,
    QuitApp,
    None = 255,
};
inline constexpr std::size_t COMMAND_COUNT = 26;

// Five bytes compared byte for byte; ctrl == 2 marks an unbound chord.
struct KeyChord {
    std::uint8_t ctrl = 2;
    std::uint8_t shift = 0;
    std::uint8_t alt = 0;
    std::uint8_t super = 0;
    KeyCode key = KeyCode::Unidentified;

    static constexpr KeyChord unbound() { return {}; }
    static constexpr KeyChord make(KeyCode key, bool ctrl = false, bool shift = false, bool alt = false,
                                   bool super = false) {
        return {static_cast<std::uint8_t>(ctrl), static_cast<std::uint8_t>(shift), static_cast<std::uint8_t>(alt),
                static_cast<std::uint8_t>(super), key};
    }
    constexpr bool is_unbound() const { return ctrl == 2; }
    // Two unbound chords are equal whatever their other bytes hold.
    constexpr bool operator==(const KeyChord& o) const {
        if (is_unbound() || o.is_unbound()) return is_unbound() && o.is_unbound();
        return ctrl == o.ctrl && shift == o.shift && alt == o.alt && super == o.super && key == o.key;
    }
};

struct Keymap {
    std::array<KeyChord, COMMAND_COUNT> chords{};

    static Keymap defaults();
    KeyChord chord(Command c) const { return chords[static_cast<std::size_t>(c)]; }
    void set(Command c, KeyChord k) { chords[static_cast<std::size_t>(c)] = k; }
    bool operator==(const Keymap&) const = default;
};

inline RwLocked<Keymap> KEYMAP{{}, Keymap::defaults()};
// Incremented after every change of KEYMAP; the start page rebuilds its hints when it moves.
inline std::atomic<std::uint64_t> WELCOME_GENERATION{0};

KeyChord default_chord(Command c);
// Flags to 0 or 1, NumpadEnter to Enter; an unbound chord stays unbound.
KeyChord normalize_chord(KeyChord k);
// The normalised chord of a key press with the modifier state last reported.
KeyChord chord_from_key(bool ctrl, bool shift, bool alt, bool super, KeyCode key);
KeyChord chord_for_command(Command c);
// The first command whose normalised chord equals the normalised argument; Command::None if none.
Command command_for_chord(KeyChord k);
// Same, against a given key map.
Command command_for_chord_in(const Keymap& map, KeyChord k);

// The identifier ("TogglePalette" …); empty for an index of 26 or more.
std::string_view command_name(Command c);
std::optional<Command> command_from_name(std::string_view name);
std::string_view command_display_name(Command c);

// The display text of a bound chord: "Ctrl+", "Alt+", "Shift+", the system-key prefix, then the
// key's text ("Ctrl+Shift+P", "Alt+←", "Esc").
std::string chord_text(KeyChord k);
// The text of a key in chord_text (NumpadEnter reads Enter; keys outside the key-text table read
// their code name).
std::string_view key_display_text(KeyCode key);

// The 74 keys that config.ini can name, in the order of their names' listing.
const std::array<KeyCode, 74>& config_nameable_keys();
// The config.ini name of a key, none outside the 74.
std::optional<std::string_view> config_key_name(KeyCode key);
std::optional<KeyCode> config_key_from_name(std::string_view name);
// The config.ini form: "Ctrl+", "Shift+", "Alt+", "Super+", then the key's name, or
// "Unsupported" for a key outside the 74; "none" for an unbound chord.
std::string format_config_chord(KeyChord k);
// Reads the config.ini form ("none" gives an unbound chord); none when the text is invalid.
std::optional<KeyChord> parse_config_chord(std::string_view text);

// Start-up: defaults with the overrides applied in order, stored, generation incremented.
// Does nothing when the list is empty. Leaves CONFIG_DIRTY as it is.
void apply_keymap_overrides(const std::vector<std::pair<Command, KeyChord>>& overrides);
// Binds one command to a captured chord; the first other command holding that chord becomes
// unbound (and is returned). Increments the generation and sets CONFIG_DIRTY.
std::optional<Command> rebind_command(Command c, KeyChord chord);
// All commands back to their defaults; increments the generation and sets CONFIG_DIRTY.
void reset_keymap();

}  // namespace folvin::settings
