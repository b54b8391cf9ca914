#pragma once
// The keyboard: every key press goes first to whatever owns the keyboard (the inline rename box, the
// palette, the filter field, the sidebar's fields), in a fixed order; a key no owner takes becomes a
// chord, and the command the key map binds to it runs on the focused pane. Also the input method's
// window state (allowed, and where its candidate window goes) and the Copy and Cut of files.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "app/input/text_input.h"
#include "files/op_feedback.h"
#include "platform/event_loop.h"
#include "platform/text_clipboard.h"
#include "settings/keymap.h"
#include "ui/rect.h"
#include "ui/text_shaper.h"

namespace folvin::app {

struct App;
struct UiState;

// What a key handler works with besides the UI state.
struct KeyEnv {
    const ui::TextShaper& shaper;
    ui::Rect pane_area;  // logical pixels
    const platform::TextClipboard& clipboard;
    files::WakeFn wake;
    std::uint32_t window_w = 0, window_h = 0;  // logical pixels
};

struct KeyResult {
    bool changed = false;      // redraw
    bool refresh_ime = false;  // the text focus may have moved
};

// One key event (press or release) for the UI of the app (which must have its UI state).
KeyResult handle_key_in(App& app, const KeyEnv& env, const platform::WindowEvent& ev);

// Runs one command of the key map on the focused pane; true when something visible changed.
bool run_command(UiState& ui, const KeyEnv& env, settings::Command command);

// The Copy and Cut commands: the focused tab's selection (else its focused entry) goes on the file
// clipboard (mode 0 copy, 1 cut). False when there is nothing to put there.
bool copy_selection_to_clipboard(const UiState& ui, std::uint8_t mode);

// An operation left picked items alone because other items hold their paths now (the person is told):
// in every tab, the items there now are those picked at those paths from now on.
void repick_changed(UiState& ui, std::span<const files::ChangedItem> changed);

// Undoes the file operation of `serial` (0: the newest) and takes away every toast that offers that
// undo, whichever route asked (Ctrl+Z, a toast's Undo button). False when nothing was undone.
bool undo_operation(UiState& ui, std::uint64_t serial, files::WakeFn wake);

// Opens the inline rename box over a path's item in the focused tab's view, bringing the item into
// view first; false, opening nothing, when the view does not show the path (the box would take the
// keys unseen).
bool begin_rename(UiState& ui, const ui::TextShaper& shaper, const std::filesystem::path& path, ui::Rect pane_area);
// F2: the rename box on the focused item (in the gallery the item it shows).
bool rename_focused_row(UiState& ui, const ui::TextShaper& shaper, ui::Rect pane_area);
// Enter in the rename box. A field left as it opened closes the box and keeps the name. Otherwise the
// item is renamed in place (never over an existing name; tags follow; Undo puts the old name back) and
// the box closes; a refused or failed rename keeps the box open with its mark and a toast saying why.
// True when something visible changed.
bool commit_rename(UiState& ui, const ui::TextShaper& shaper);

// The input method's window state: whether a field can take text now (any field for `update_ime`,
// the permission rule of `update_ime_allowed` otherwise) and the caret area of the focused field.
bool ime_wanted(UiState& ui);
bool ime_permitted(UiState& ui);
std::optional<ui::Rect> ime_caret_area(UiState& ui, std::uint32_t w, std::uint32_t h);
void update_ime(App& app);
void update_ime_allowed(App& app);
// The caret area in physical pixels (rounded; at least 1 × 1).
struct ImeArea {
    std::int32_t x = 0, y = 0, w = 1, h = 1;
    bool operator==(const ImeArea&) const = default;
};
ImeArea ime_area_physical(ui::Rect logical, float scale);

// The window-event routes of keys and text, through App.
bool handle_key(App& app, const platform::WindowEvent& ev);
bool handle_text(App& app, const platform::WindowEvent& ev);
// Fills the key, text, wheel and focus-loss entries of the window's input hooks.
void install_keyboard_hooks();
// The clipboard key handlers use (tests may replace it).
platform::TextClipboard& app_text_clipboard();

}  // namespace folvin::app
