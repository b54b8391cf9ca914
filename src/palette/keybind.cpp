/*
 * Shows the keymap's bindings as page rows and turns one captured key press into a new chord for
 * the selected row. The keymap holds the bindings and the rows only shaped copies, so a change to
 * it is followed by relabelling the rows it touched. A row's index equals its command's number,
 * which is how the row of a command returned by the keymap is found. Capture is a flag inside the
 * page, so closing the page ends it.
 */
#include "palette/keybind.h"

#include "settings/i18n.h"
#include "settings/keymap.h"

namespace folvin::palette {

using settings::Command;
using settings::tr;

std::string keybind_label(Command c) {
    const settings::KeyChord k = settings::chord_for_command(c);
    if (k.is_unbound()) return std::string(tr("未绑定", "Unbound"));
    return settings::chord_text(k);
}

namespace {

void relabel_row(KeybindRow& row, const TextShaper& shaper) {
    row.name = shaper(settings::command_display_name(row.command));
    row.chord = shaper(keybind_label(row.command));
    row.bound = !settings::chord_for_command(row.command).is_unbound();
}

// Holding Ctrl on the way to Ctrl+K arrives as a key press of its own; matching it here keeps
// capture waiting for the K.
bool is_modifier_or_unknown(platform::KeyCode key) {
    using platform::KeyCode;
    switch (key) {
        case KeyCode::Unidentified:
        case KeyCode::ShiftLeft:
        case KeyCode::ShiftRight:
        case KeyCode::ControlLeft:
        case KeyCode::ControlRight:
        case KeyCode::AltLeft:
        case KeyCode::AltRight:
        case KeyCode::MetaLeft:
        case KeyCode::MetaRight: return true;
        default: return false;
    }
}

}  // namespace

void relabel_keybind_page(KeybindPage& page, const TextShaper& shaper) {
    page.title = shaper(tr("快捷键", "Keyboard Shortcuts"));
    page.reset_all = shaper(tr("重置全部", "Reset All"));
    page.prompt = shaper(tr("按下新快捷键…", "Press new shortcut…"));
    page.back = shaper(tr("‹ 返回", "‹ Back"));
    for (KeybindRow& row : page.rows) relabel_row(row, shaper);
}

KeybindPage build_keybind_page(const TextShaper& shaper) {
    KeybindPage page;
    page.rows.resize(settings::COMMAND_COUNT);
    for (std::size_t i = 0; i < page.rows.size(); ++i) page.rows[i].command = static_cast<Command>(i);
    relabel_keybind_page(page, shaper);
    return page;
}

bool close_keybind_page(Palette& p) {
    if (!p.keybind_page) return false;
    p.keybind_page.reset();
    return true;
}

bool keybind_capture_armed(const Palette& p) { return p.is_open && p.keybind_page && p.keybind_page->capture; }

bool keybind_capture_key(Palette& p, platform::KeyCode key, KeyMods mods, const TextShaper& shaper) {
    if (!p.keybind_page || !p.keybind_page->capture) return false;
    KeybindPage& page = *p.keybind_page;
    if (is_modifier_or_unknown(key)) return true;
    if (key == platform::KeyCode::Escape) {
        page.capture = false;
        return true;
    }
    // With no row under the selection there is no command to bind, so capture ends with the keymap
    // untouched.
    if (page.selection >= page.rows.size()) {
        page.capture = false;
        return true;
    }
    const settings::KeyChord chord = settings::chord_from_key(mods.ctrl, mods.shift, mods.alt, mods.super, key);
    const Command selected = page.rows[page.selection].command;
    const std::optional<Command> unbound = settings::rebind_command(selected, chord);
    page.capture = false;
    relabel_row(page.rows[page.selection], shaper);
    // The command that lost its chord still shows the old text: if command 3 lost it, row 3 is
    // relabelled too.
    if (unbound && static_cast<std::size_t>(*unbound) < page.rows.size()) {
        relabel_row(page.rows[static_cast<std::size_t>(*unbound)], shaper);
    }
    return true;
}

void reset_all_keybinds(Palette& p, const TextShaper& shaper) {
    settings::reset_keymap();
    // The keymap is reset even when no page is present; only the relabelling needs one.
    if (!p.keybind_page) return;
    p.keybind_page->capture = false;
    for (KeybindRow& row : p.keybind_page->rows) relabel_row(row, shaper);
}

}  // namespace folvin::palette
