#pragma once
// Text input: which field owns the keyboard (TextTarget), the edits that typing, the input method
// and the clipboard keys make (TextEdit), applying an edit to its field with the follow-up the field
// needs (refilter a tab, refresh the palette, restart the search delay), and the text clipboard keys.
//
// Fields served: the batch-rename dialog's fields and row editor, the inline rename box, the context
// menu's search, the palette's query, the tab filters, the sidebar's edit fields and its search box,
// the PDF password box and the PDF page-number field.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/event_loop.h"
#include "platform/keys.h"
#include "platform/text_clipboard.h"
#include "ui/text_field.h"

namespace folvin::app {

struct UiState;

enum class TextTarget : std::uint8_t {
    BatchRename = 0,
    Rename = 1,
    MenuSearch = 2,
    PaletteQuery = 3,
    TabFilter = 4,
    SidebarEdit = 5,
    SidebarSearch = 6,
    PdfPassword = 7,
    PdfPage = 8,
};

namespace edit {
struct Insert {
    std::string text;
};
struct SetPreedit {
    std::string text;
};
struct ClearPreedit {};
struct Backspace {};
struct Delete {};
struct Move {
    ui::CaretMove move = ui::CaretMove::left;
    bool extend = false;
};
struct SelectAll {};
// Removes the selected text after it was put on the clipboard for a cut.
struct DeleteSelection {};
}  // namespace edit

using TextEdit = std::variant<edit::Insert, edit::SetPreedit, edit::ClearPreedit, edit::Backspace, edit::Delete,
                              edit::Move, edit::SelectAll, edit::DeleteSelection>;

// The field that input goes to, in the fixed order of the owners; none when no field has the focus.
std::optional<TextTarget> text_focus_target(UiState& ui);
// Whether a text field holds the keyboard (a field, not an owner without one, such as the tag colour
// editor before its hex field is pressed): keys without Ctrl, Alt or Super are its text then.
bool text_field_has_keyboard(UiState& ui);

// Gives the keyboard to one field and takes it from every other field that can hold it below the
// modal owners: the tab filters, the sidebar's search box and edit fields (an open edit is committed,
// as a press elsewhere commits it), the PDF password box and the PDF page field (closed). Every route
// that focuses one of these fields comes here: keys, presses, commands. `leaf` names the pane of a
// TabFilter. The sidebar's edit fields and the page field are opened by their owners, which then call
// this to take the keyboard from the others. Window sizes are logical pixels. True when anything
// changed.
bool focus_text_field(UiState& ui, TextTarget target, const ui::TextShaper& shaper, std::uint32_t window_w,
                      std::uint32_t window_h, std::uint32_t leaf = 0);
// The field of a target; null when its owner is absent.
ui::TextField* target_field(UiState& ui, TextTarget target);
// Applies one edit to the target's field; true when a redraw is due.
bool apply_text_edit(UiState& ui, TextTarget target, const TextEdit& e, const ui::TextShaper& shaper);
// Whether the target's field holds an open input-method composition.
bool focused_field_has_preedit(UiState& ui, TextTarget target);

// A key press as a text field sees it.
struct TextKey {
    platform::KeyCode key = platform::KeyCode::Unidentified;
    std::string_view text;  // what the key types (may be empty)
    std::uint8_t mods = 0;  // platform::kMod* bits
};
// The editing and clipboard keys of a field: Backspace, Delete, Home, End, arrows (Shift extends),
// Ctrl+A, Ctrl+C, Ctrl+X, Ctrl+V, else the key's text. True when a redraw is due.
bool text_field_clipboard(UiState& ui, TextTarget target, const TextKey& key, const ui::TextShaper& shaper,
                          const platform::TextClipboard& clipboard);

// An input-method event (text_editing: the composition; text_input: committed text) for the field
// that has the focus. True when a redraw is due.
bool handle_ime_event(UiState& ui, const platform::WindowEvent& ev, const ui::TextShaper& shaper);

}  // namespace folvin::app
