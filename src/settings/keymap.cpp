/*
 * Holds the built-in command table and answers two questions from it and from KEYMAP: which
 * command a key press means, and how a chord reads on screen or in config.ini. A key press goes
 * through chord_from_key, which normalises it, and then command_for_chord, which scans the
 * bindings in command order. Config text comes in through parse_config_chord and
 * apply_keymap_overrides; a binding changed at run time goes through rebind_command. The functions
 * here that change KEYMAP store the new map first and then raise WELCOME_GENERATION, so code
 * watching that number finds the new bindings.
 */
#include "settings/keymap.h"

#include <fmt/format.h>

#include "settings/i18n.h"

namespace folvin::settings {

namespace {

using K = KeyCode;

// One row of the command table. There is no field for the super modifier, so default_chord passes
// false for it and no built-in chord uses that key.
struct CommandInfo {
    std::string_view id;
    std::string_view zh;
    std::string_view en;
    KeyCode key;
    bool alt;
    bool shift;
    bool ctrl;
};

// Row i must describe the Command with value i, because index_of turns the enum straight into a
// row number: NextTab is 4 and reads the fifth row. A new command needs its row at the same
// position and a higher COMMAND_COUNT. A missing row still compiles and leaves an empty entry at
// the end, whereas one row too many does not compile.
constexpr std::array<CommandInfo, COMMAND_COUNT> COMMANDS = {{
    {"TogglePalette", "命令面板 / 设置", "Command Palette / Settings", K::KeyP, false, true, true},
    {"FocusFilter", "聚焦过滤框", "Focus Filter", K::KeyF, false, false, true},
    {"NewTab", "新建标签页", "New Tab", K::KeyT, false, false, true},
    {"CloseTab", "关闭标签页", "Close Tab", K::KeyW, false, false, true},
    {"NextTab", "下一个标签页", "Next Tab", K::Tab, false, false, true},
    {"PrevTab", "上一个标签页", "Previous Tab", K::Tab, false, true, true},
    {"SelectAllVisible", "全选可见项", "Select All Visible", K::KeyA, false, false, true},
    {"ToggleCheck", "勾选 / 取消当前项", "Toggle Checked", K::Space, false, false, false},
    {"CopyFiles", "复制", "Copy", K::KeyC, false, false, true},
    {"CutFiles", "剪切", "Cut", K::KeyX, false, false, true},
    {"PasteFiles", "粘贴", "Paste", K::KeyV, false, false, true},
    {"Undo", "撤销", "Undo", K::KeyZ, false, false, true},
    {"Rename", "重命名", "Rename", K::F2, false, false, false},
    {"BatchRename", "批量重命名", "Batch Rename", K::F2, false, false, true},
    {"MoveFocusUp", "焦点上移", "Move Focus Up", K::ArrowUp, false, false, false},
    {"MoveFocusDown", "焦点下移", "Move Focus Down", K::ArrowDown, false, false, false},
    {"CollapseOrParent", "折叠 / 上级", "Collapse / Parent", K::ArrowLeft, false, false, false},
    {"ExpandOrFirstChild", "展开 / 进入", "Expand / Enter", K::ArrowRight, false, false, false},
    {"Activate", "打开 / 进入", "Open / Activate", K::Enter, false, false, false},
    {"CancelOrClear", "取消 / 清除选择", "Cancel / Clear", K::Escape, false, false, false},
    {"FocusSidebarSearch", "聚焦侧栏搜索", "Focus Sidebar Search", K::KeyF, true, false, false},
    {"Delete", "删除到回收站", "Delete to Trash", K::Delete, false, false, false},
    {"GoBack", "后退", "Back", K::ArrowLeft, true, false, false},
    {"GoForward", "前进", "Forward", K::ArrowRight, true, false, false},
    {"GoUp", "上级目录", "Up", K::ArrowUp, true, false, false},
    {"QuitApp", "退出应用", "Quit", K::KeyQ, false, false, true},
}};

// The keys config.ini can name, in the order the file format lists them.
constexpr std::array<KeyCode, 74> NAMEABLE = {
    K::Backquote, K::Backslash, K::BracketLeft, K::BracketRight, K::Comma,     K::Digit0,     K::Digit1,
    K::Digit2,    K::Digit3,    K::Digit4,      K::Digit5,       K::Digit6,    K::Digit7,     K::Digit8,
    K::Digit9,    K::Equal,     K::KeyA,        K::KeyB,         K::KeyC,      K::KeyD,       K::KeyE,
    K::KeyF,      K::KeyG,      K::KeyH,        K::KeyI,         K::KeyJ,      K::KeyK,       K::KeyL,
    K::KeyM,      K::KeyN,      K::KeyO,        K::KeyP,         K::KeyQ,      K::KeyR,       K::KeyS,
    K::KeyT,      K::KeyU,      K::KeyV,        K::KeyW,         K::KeyX,      K::KeyY,       K::KeyZ,
    K::Minus,     K::Period,    K::Quote,       K::Semicolon,    K::Slash,     K::Backspace,  K::Enter,
    K::Space,     K::Tab,       K::Delete,      K::End,          K::Home,      K::Insert,     K::PageDown,
    K::PageUp,    K::ArrowDown, K::ArrowLeft,   K::ArrowRight,   K::ArrowUp,   K::Escape,     K::F1,
    K::F2,        K::F3,        K::F4,          K::F5,           K::F6,        K::F7,         K::F8,
    K::F9,        K::F10,       K::F11,         K::F12,
};

// NumpadEnter is not in the list, so callers that want it written as Enter must swap the key
// before asking.
constexpr bool is_nameable(KeyCode k) {
    for (auto n : NAMEABLE)
        if (n == k) return true;
    return false;
}

// Command::None gives 255 here, far past the 26 rows, so the result may index an array only after
// valid has accepted the command.
std::size_t index_of(Command c) { return static_cast<std::size_t>(c); }
bool valid(Command c) { return index_of(c) < COMMAND_COUNT; }

}  // namespace

KeyChord default_chord(Command c) {
    // A command outside the table falls back to row 0 and so gets the chord of TogglePalette,
    // Ctrl+Shift+P. chord_for_command answers the same input with an unbound chord instead.
    const auto& info = COMMANDS[valid(c) ? index_of(c) : 0];
    // KeyChord::make takes ctrl, shift, alt, while the table rows list alt, shift, ctrl. Both are
    // plain bools, so the compiler would not notice a swap.
    return KeyChord::make(info.key, info.ctrl, info.shift, info.alt, false);
}

// Also runs before main to initialise the inline KEYMAP. That works because COMMANDS is constexpr
// and therefore ready before dynamic initialisation starts.
Keymap Keymap::defaults() {
    Keymap m;
    for (std::size_t i = 0; i < COMMAND_COUNT; ++i) m.chords[i] = default_chord(static_cast<Command>(i));
    return m;
}

KeyChord normalize_chord(KeyChord k) {
    // Must come before the flags are reduced: the unbound marker is ctrl == 2, and the next line
    // would turn it into 1, making an unbound chord a bound Ctrl chord.
    if (k.is_unbound()) return KeyChord::unbound();
    k.ctrl = k.ctrl != 0;
    k.shift = k.shift != 0;
    k.alt = k.alt != 0;
    k.super = k.super != 0;
    // Lets both Enter keys trigger the same binding: Ctrl with NumpadEnter is looked up as
    // Ctrl+Enter.
    if (k.key == K::NumpadEnter) k.key = K::Enter;
    return k;
}

// The flags arrive as bools, so ctrl becomes 0 or 1 and the result is never the unbound chord,
// even for an Unidentified key.
KeyChord chord_from_key(bool ctrl, bool shift, bool alt, bool super, KeyCode key) {
    return normalize_chord(KeyChord::make(key, ctrl, shift, alt, super));
}

KeyChord chord_for_command(Command c) {
    // Keymap::chord indexes its array without a check, so Command::None has to be turned away
    // here.
    if (!valid(c)) return KeyChord::unbound();
    return KEYMAP.with_read([&](const Keymap& m) { return m.chord(c); });
}

Command command_for_chord_in(const Keymap& map, KeyChord k) {
    if (k.is_unbound()) return Command::None;
    const KeyChord want = normalize_chord(k);
    // The lowest command value wins when two commands hold one chord. With NextTab overridden to
    // Ctrl+T and NewTab left at its default, Ctrl+T gives NewTab, value 2, rather than NextTab,
    // value 4.
    for (std::size_t i = 0; i < COMMAND_COUNT; ++i) {
        const KeyChord have = map.chords[i];
        if (have.is_unbound()) continue;
        if (normalize_chord(have) == want) return static_cast<Command>(i);
    }
    return Command::None;
}

Command command_for_chord(KeyChord k) {
    // The scan runs on a private copy, so one lookup sees a single state of the bindings and the
    // search itself needs no lock.
    const Keymap copy = KEYMAP.read();
    return command_for_chord_in(copy, k);
}

std::string_view command_name(Command c) { return valid(c) ? COMMANDS[index_of(c)].id : std::string_view{}; }

// The match is exact, including case. "None" has no row, so it gives no command.
std::optional<Command> command_from_name(std::string_view name) {
    for (std::size_t i = 0; i < COMMAND_COUNT; ++i)
        if (COMMANDS[i].id == name) return static_cast<Command>(i);
    return std::nullopt;
}

std::string_view command_display_name(Command c) {
    if (!valid(c)) return {};
    const auto& info = COMMANDS[index_of(c)];
    return is_english() ? info.en : info.zh;
}

std::string_view key_display_text(KeyCode key) {
    // Lists the keys whose display text differs from their code name by more than a prefix. The
    // two Enter keys share a case, so a chord that was not normalised reads the same.
    switch (key) {
        case K::Backquote: return "`";
        case K::Backslash: return "\\";
        case K::BracketLeft: return "[";
        case K::BracketRight: return "]";
        case K::Comma: return ",";
        case K::Equal: return "=";
        case K::Minus: return "-";
        case K::Period: return ".";
        case K::Quote: return "'";
        case K::Semicolon: return ";";
        case K::Slash: return "/";
        case K::NumpadEnter:
        case K::Enter: return "Enter";
        case K::ArrowDown: return "↓";
        case K::ArrowLeft: return "←";
        case K::ArrowRight: return "→";
        case K::ArrowUp: return "↑";
        case K::Escape: return "Esc";
        default: break;
    }
    // The range tests rely on Digit0 to Digit9 and KeyA to KeyZ being consecutive in KeyCode.
    // Another key placed inside either range would have its name cut by substr as well.
    const auto n = static_cast<std::uint8_t>(key);
    if (n >= static_cast<std::uint8_t>(K::Digit0) && n <= static_cast<std::uint8_t>(K::Digit9))
        return platform::key_code_name(key).substr(5);  // "Digit7" -> "7"
    if (n >= static_cast<std::uint8_t>(K::KeyA) && n <= static_cast<std::uint8_t>(K::KeyZ))
        return platform::key_code_name(key).substr(3);  // "KeyK" -> "K"
    // Backspace, Space, Tab, Delete, End, Home, Insert, PageDown, PageUp, F1..F12 and every key
    // outside the table read their code name.
    return platform::key_code_name(key);
}

// The modifier order here is Ctrl, Alt, Shift, while format_config_chord writes Ctrl, Shift, Alt,
// so this text is not the config form.
std::string chord_text(KeyChord k) {
    std::string out;
    // Compared with 1 rather than tested for non-zero, because an unbound chord carries 2 and must
    // not show "Ctrl+".
    if (k.ctrl == 1) out += "Ctrl+";
    if (k.alt) out += "Alt+";
    if (k.shift) out += "Shift+";
    if (k.super) out += platform::super_key_prefix();
    out += key_display_text(k.key);
    return out;
}

const std::array<KeyCode, 74>& config_nameable_keys() { return NAMEABLE; }

std::optional<std::string_view> config_key_name(KeyCode key) {
    if (!is_nameable(key)) return std::nullopt;
    return platform::key_code_name(key);
}

// Searches just the nameable keys, so the name of a key outside that list is refused even though
// key_code_name has a text for it.
std::optional<KeyCode> config_key_from_name(std::string_view name) {
    for (auto k : NAMEABLE)
        if (platform::key_code_name(k) == name) return k;
    return std::nullopt;
}

std::string format_config_chord(KeyChord k) {
    // Has to be tested first, since the marker value 2 in ctrl is non-zero and would otherwise be
    // written as "Ctrl+".
    if (k.is_unbound()) return "none";
    std::string out;
    if (k.ctrl) out += "Ctrl+";
    if (k.shift) out += "Shift+";
    if (k.alt) out += "Alt+";
    if (k.super) out += "Super+";
    const KeyCode key = k.key == K::NumpadEnter ? K::Enter : k.key;
    out += config_key_name(key).value_or("Unsupported");
    return out;
}

std::optional<KeyChord> parse_config_chord(std::string_view text) {
    if (text == "none") return KeyChord::unbound();
    // Starts from make rather than from a default KeyChord, whose ctrl is 2: without a "Ctrl" part
    // the result would then stay unbound.
    KeyChord chord = KeyChord::make(K::Unidentified);
    bool have_key = false;
    std::size_t pos = 0;
    // The bound includes text.size() so that a trailing plus leads to one last, empty part.
    // "Ctrl+" sets pos to 5, equal to the size; the empty part ends the loop, and the text is
    // refused for having no key.
    while (pos <= text.size()) {
        const std::size_t plus = text.find('+', pos);
        const std::size_t end = plus == std::string_view::npos ? text.size() : plus;
        const std::string_view part = text.substr(pos, end - pos);
        pos = end + 1;
        // Empty parts are skipped, so "Ctrl++KeyK" reads like "Ctrl+KeyK".
        if (part.empty()) {
            if (plus == std::string_view::npos) break;
            continue;
        }
        if (part == "Ctrl") chord.ctrl = 1;
        else if (part == "Shift") chord.shift = 1;
        else if (part == "Alt") chord.alt = 1;
        else if (part == "Super") chord.super = 1;
        else {
            auto key = config_key_from_name(part);
            // An unknown word or a second key rejects the whole text: "Ctrl+KeyA+KeyB" gives none.
            // Modifiers may stand in any order, also after the key, and may repeat.
            if (!key || have_key) return std::nullopt;
            chord.key = *key;
            have_key = true;
        }
        if (plus == std::string_view::npos) break;
    }
    if (!have_key) return std::nullopt;
    return chord;
}

void apply_keymap_overrides(const std::vector<std::pair<Command, KeyChord>>& overrides) {
    if (overrides.empty()) return;
    // Builds on the defaults, not on the current KEYMAP, so a command absent from the list gets
    // its built-in chord back.
    Keymap m = Keymap::defaults();
    // For a command listed twice the later pair wins. Nothing is displaced here: two commands may
    // end up with the same chord, and the lookup order then decides.
    for (const auto& [cmd, chord] : overrides)
        if (valid(cmd)) m.set(cmd, chord.is_unbound() ? KeyChord::unbound() : normalize_chord(chord));
    KEYMAP.write(m);
    WELCOME_GENERATION.fetch_add(1);
}

std::optional<Command> rebind_command(Command c, KeyChord chord) {
    if (!valid(c)) return std::nullopt;
    const KeyChord fresh = normalize_chord(chord);
    std::optional<Command> displaced;
    // Search, unbinding and the new binding share one write lock, so a reader cannot see the chord
    // on both commands or on neither. Binding Ctrl+W to NewTab unbinds CloseTab and returns it. An
    // unbound chord skips the search and just clears the command.
    KEYMAP.with_write([&](Keymap& m) {
        if (!fresh.is_unbound()) {
            for (std::size_t i = 0; i < COMMAND_COUNT; ++i) {
                // Without this, giving a command the chord it already has would report the command
                // as displaced by itself.
                if (i == index_of(c)) continue;
                const KeyChord have = m.chords[i];
                if (!have.is_unbound() && normalize_chord(have) == fresh) {
                    m.chords[i] = KeyChord::unbound();
                    displaced = static_cast<Command>(i);
                    break;
                }
            }
        }
        m.set(c, fresh);
    });
    WELCOME_GENERATION.fetch_add(1);
    CONFIG_DIRTY.store(true);
    return displaced;
}

void reset_keymap() {
    KEYMAP.write(Keymap::defaults());
    WELCOME_GENERATION.fetch_add(1);
    CONFIG_DIRTY.store(true);
}

}  // namespace folvin::settings
