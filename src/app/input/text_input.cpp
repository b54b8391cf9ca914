/*
 * Decides which field owns the keyboard and turns keys, clipboard actions and input-method events
 * into edits of it. handle_ime_event looks the owner up through text_focus_target, while
 * text_field_clipboard is given it; both build a TextEdit for apply_text_edit. Edits that alter
 * text go on to change_text, which also runs what depends on that text, such as refiltering a tab;
 * caret moves, selection and compositions act directly on the field from target_field. The focus
 * is derived afresh from marks in UiState, and focus_text_field clears the competing marks before
 * it sets the wanted one.
 */
#include "app/input/text_input.h"

#include <chrono>

#include "app/glue/sidebar_glue.h"
#include "app/input/preview_pointer.h"
#include "app/ui_state.h"
#include "palette/actions.h"
#include "palette/keybind.h"
#include "sidebar/sidebar_edit.h"
#include "sidebar/sidebar_search.h"

namespace folvin::app {

namespace {

using platform::KeyCode;

// The sidebar's time base (seconds on the steady clock): the search starts 200 ms after the last edit.
double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The colour editor's hex field is tested separately, and only while it is focused: an open colour
// editor alone does not claim the keyboard.
bool sidebar_edit_open(const UiState& ui) {
    return sidebar::sidebar_text_field_active(ui.sidebar) ||
           (ui.sidebar.colour_editor && ui.sidebar.colour_editor->hex_focused);
}

// Commits the sidebar's open edit fields and carries out what the commit asks for.
bool commit_sidebar_fields(UiState& ui, const ui::TextShaper& shaper, std::uint32_t window_w, std::uint32_t window_h) {
    if (!sidebar::sidebar_text_field_active(ui.sidebar)) return false;
    // The commit only records in out what has to happen outside the sidebar;
    // carry_out_sidebar_requests then performs it. Both may change the state, so their results are
    // combined.
    const sidebar::SidebarEnv env = sidebar_env(ui, shaper, static_cast<float>(window_h),
                                                sidebar_seconds(std::chrono::steady_clock::now()));
    sidebar::SidebarResult out;
    bool changed = sidebar::commit_sidebar_edit(ui.sidebar, env, out);
    changed |= carry_out_sidebar_requests(ui, std::move(out.requests), shaper, SidebarWindow{window_w, window_h});
    return changed;
}

// The filter focus is stored as a leaf id, not a pointer, so it is looked up again for each use.
// The result is null when no filter has the focus, the leaf is gone or it has no tabs; otherwise
// it is the tab now active in that leaf.
panes::Tab* filter_tab(UiState& ui) {
    const auto id = ui.panes.filter_focus_leaf();
    if (!id) return nullptr;
    panes::PaneLeaf* leaf = ui.panes.root.find_leaf(*id);
    if (!leaf || leaf->tabs.empty()) return nullptr;
    return &leaf->active_tab();
}

// Insert, Backspace and Delete with the field's follow-up; whether the text changed.
bool change_text(UiState& ui, TextTarget target, const TextEdit& e, const ui::TextShaper& shaper) {
    if (target == TextTarget::PaletteQuery) {
        palette::Palette& p = ui.palette;
        if (auto* ins = std::get_if<edit::Insert>(&e)) return palette::palette_insert_text(p, ins->text, shaper);
        if (std::holds_alternative<edit::Backspace>(e)) return palette::palette_delete_backward(p, shaper);
        // Forward deletion works on the query field directly, so the follow-up is done here: the
        // selection returns to the first entry and the palette reacts to the new query. Neither
        // happens when nothing was deleted, for example with the caret at the end.
        if (!p.query.delete_forward(shaper)) return false;
        p.selection = 0;
        p.on_query_changed(shaper);
        return true;
    }
    // Delete is what remains after the two tests, because apply_text_edit turns a cut in this
    // field into an Insert and passes on no other kinds.
    if (target == TextTarget::SidebarEdit) {
        if (auto* ins = std::get_if<edit::Insert>(&e)) return sidebar::sidebar_insert_text(ui.sidebar, ins->text, shaper);
        if (std::holds_alternative<edit::Backspace>(e)) return sidebar::sidebar_delete_backward(ui.sidebar, shaper);
        return sidebar::sidebar_delete_forward(ui.sidebar, shaper);
    }
    if (target == TextTarget::SidebarSearch) {
        sidebar::Sidebar& sb = ui.sidebar;
        if (auto* ins = std::get_if<edit::Insert>(&e)) return sidebar::search_insert_text(sb, ins->text, shaper, now_seconds());
        if (std::holds_alternative<edit::Backspace>(e)) return sidebar::search_delete_backward(sb, shaper, now_seconds());
        // The deletion bypasses the search helpers, so the edit time is reported by hand. The
        // changed flag goes along, which lets the callee tell a real edit from a key press that
        // deleted nothing.
        const bool changed = sb.search.field.delete_forward(shaper);
        sidebar::mark_search_query_edited(sb, changed, now_seconds());
        return changed;
    }
    if (target == TextTarget::BatchRename) {
        if (!ui.batch_rename) return false;
        menus::BatchRenameDialog& d = *ui.batch_rename;
        if (auto* ins = std::get_if<edit::Insert>(&e)) return menus::batch_rename_insert(d, ins->text, shaper);
        if (std::holds_alternative<edit::Backspace>(e)) return menus::batch_rename_backspace(d, shaper);
        // An open row editor takes the deletion before the dialog's own fields. Only the path
        // through the dialog's focused field rebuilds the preview here, and only after its text
        // changed.
        if (d.row_editor) return d.row_editor->delete_forward(shaper);
        if (!menus::batch_rename_focused_field(d).delete_forward(shaper)) return false;
        menus::update_batch_rename_preview(d, shaper);
        return true;
    }
    if (target == TextTarget::MenuSearch) {
        menus::ContextMenu& m = ui.context_menu;
        bool changed = false;
        if (auto* ins = std::get_if<edit::Insert>(&e)) changed = m.search.insert(ins->text, shaper);
        else if (std::holds_alternative<edit::Backspace>(e)) changed = m.search.delete_backward(shaper);
        else changed = m.search.delete_forward(shaper);
        // The menu's entries are filtered by this text, so they are refiltered after a change and
        // left alone otherwise.
        if (changed) m.refilter();
        return changed;
    }
    if (target == TextTarget::Rename) {
        if (!ui.rename_editor) return false;
        ui::InlineRename& r = *ui.rename_editor;
        if (auto* ins = std::get_if<edit::Insert>(&e)) return r.insert(ins->text, shaper);
        if (std::holds_alternative<edit::Backspace>(e)) return r.delete_backward(shaper);
        if (std::holds_alternative<edit::Delete>(e)) return r.delete_forward(shaper);
        return false;
    }
    if (target == TextTarget::TabFilter) {
        panes::Tab* tab = filter_tab(ui);
        if (!tab) return false;
        bool changed = false;
        if (auto* ins = std::get_if<edit::Insert>(&e))
            changed = tab->filter_field.insert(ins->text, shaper);
        else if (std::holds_alternative<edit::Backspace>(e))
            changed = tab->filter_field.delete_backward(shaper);
        else if (std::holds_alternative<edit::Delete>(e))
            changed = tab->filter_field.delete_forward(shaper);
        // The field holds only the typed text; the tab's rows follow it through this call. Without
        // it the list would keep showing the result of the previous filter.
        if (changed) tab->apply_filter_text(shaper);
        return changed;
    }
    // These two fields need no follow-up when their text changes, so the edit goes straight to the
    // field. It is null once the prompt or the page field has closed.
    if (target == TextTarget::PdfPassword || target == TextTarget::PdfPage) {
        ui::TextField* f = target_field(ui, target);
        if (!f) return false;
        if (auto* ins = std::get_if<edit::Insert>(&e)) return f->insert(ins->text, shaper);
        if (std::holds_alternative<edit::Backspace>(e)) return f->delete_backward(shaper);
        if (std::holds_alternative<edit::Delete>(e)) return f->delete_forward(shaper);
        return false;
    }
    return false;
}

}  // namespace

// The order of the tests is the priority: with a rename box open over a focused tab filter, the
// rename box gets the keys. Rename and batch rename own the keyboard by merely existing, whereas
// the password prompt must also be focused.
std::optional<TextTarget> text_focus_target(UiState& ui) {
    if (ui.batch_rename) return TextTarget::BatchRename;
    if (ui.rename_editor) return TextTarget::Rename;
    if (ui.context_menu.is_open) return TextTarget::MenuSearch;
    if (ui.palette.is_open) {
        // Returning none here, rather than going on, keeps a key meant for the chord from being
        // typed into a field behind the palette.
        if (palette::keybind_capture_armed(ui.palette)) return std::nullopt;  // keys become a chord
        return TextTarget::PaletteQuery;
    }
    if (ui.panes.filter_focus_leaf()) return TextTarget::TabFilter;
    if (sidebar_edit_open(ui)) return TextTarget::SidebarEdit;
    if (ui.sidebar.search.focused) return TextTarget::SidebarSearch;
    if (ui.preview.password_prompt && ui.preview.password_prompt->focused) return TextTarget::PdfPassword;
    if (ui.preview.page_input) return TextTarget::PdfPage;
    return std::nullopt;
}

// Both steps are needed because an owner can be chosen while its field is missing, for instance a
// tab filter whose leaf no longer exists.
bool text_field_has_keyboard(UiState& ui) {
    const std::optional<TextTarget> target = text_focus_target(ui);
    return target && target_field(ui, *target) != nullptr;
}

// Works in two phases: the competing fields release the keyboard first, then the target takes it.
// The modal owners (both rename forms, the context menu and the palette) are not touched, so while
// one of them is open it still comes first in text_focus_target.
bool focus_text_field(UiState& ui, TextTarget target, const ui::TextShaper& shaper, std::uint32_t window_w,
                      std::uint32_t window_h, std::uint32_t leaf) {
    bool changed = false;
    if (target != TextTarget::TabFilter && ui.panes.filter_focus_leaf()) {
        ui.panes.set_filter_focus(std::nullopt);
        changed = true;
    }
    if (target != TextTarget::SidebarSearch && ui.sidebar.search.focused) {
        ui.sidebar.search.focused = false;
        changed = true;
    }
    // Giving up a sidebar edit means committing it, which can carry out requests beyond the
    // sidebar. It is skipped when the target is that edit itself, which would otherwise be
    // committed just as it opens.
    if (target != TextTarget::SidebarEdit) changed |= commit_sidebar_fields(ui, shaper, window_w, window_h);
    std::optional<preview::PdfPasswordPrompt>& prompt = ui.preview.password_prompt;
    if (target != TextTarget::PdfPassword && prompt && prompt->focused) {
        prompt->focused = false;
        changed = true;
    }
    // The page field has no focused mark: it holds the keyboard as long as it exists, so it can
    // only give it up by closing.
    if (target != TextTarget::PdfPage && ui.preview.page_input) {
        close_pdf_page_input(ui);
        changed = true;
    }
    switch (target) {
        case TextTarget::TabFilter:
            // Comparing with the wanted leaf rather than testing for some focus makes a move from
            // leaf 3 to leaf 5 count as a change, while focusing leaf 5 again does not.
            if (ui.panes.filter_focus_leaf() != std::optional(leaf)) {
                ui.panes.set_filter_focus(leaf);
                changed = true;
            }
            break;
        case TextTarget::SidebarSearch:
            // The test has to come before focus_search_box, which sets the focus; afterwards the
            // previous state could no longer be compared.
            if (!ui.sidebar.search.focused || !ui.sidebar.expanded) changed = true;
            sidebar::focus_search_box(ui.sidebar);
            break;
        case TextTarget::PdfPassword:
            if (prompt && !prompt->focused) {
                prompt->focused = true;
                changed = true;
            }
            break;
        default: break;
    }
    return changed;
}

// The pointer leads into the owner's own state, so it must not be kept after that owner closes or
// is replaced. The palette query and the sidebar search exist permanently and are returned even
// when they lack the focus; this function does not check who has it.
ui::TextField* target_field(UiState& ui, TextTarget target) {
    switch (target) {
        case TextTarget::BatchRename:
            return ui.batch_rename ? &menus::batch_rename_focused_field(*ui.batch_rename) : nullptr;
        case TextTarget::MenuSearch: return ui.context_menu.is_open ? &ui.context_menu.search : nullptr;
        case TextTarget::Rename: return ui.rename_editor ? &ui.rename_editor->field : nullptr;
        case TextTarget::TabFilter: {
            panes::Tab* tab = filter_tab(ui);
            return tab ? &tab->filter_field : nullptr;
        }
        case TextTarget::PaletteQuery: return &ui.palette.query;
        case TextTarget::SidebarEdit: return sidebar::active_sidebar_field(ui.sidebar);
        case TextTarget::SidebarSearch: return &ui.sidebar.search.field;
        case TextTarget::PdfPassword:
            return ui.preview.password_prompt ? &ui.preview.password_prompt->field : nullptr;
        case TextTarget::PdfPage: return ui.preview.page_input ? &ui.preview.page_input->field : nullptr;
        default: return nullptr;
    }
}

bool apply_text_edit(UiState& ui, TextTarget target, const TextEdit& e, const ui::TextShaper& shaper) {
    ui::TextField* field = target_field(ui, target);
    // The visitor is compiled once per kind of edit, and the final else is reached only by
    // DeleteSelection. A new kind added to the variant would land there too and be treated as a
    // cut unless it gets its own branch.
    return std::visit(
        [&](const auto& ed) -> bool {
            using E = std::decay_t<decltype(ed)>;
            if constexpr (std::is_same_v<E, edit::Insert> || std::is_same_v<E, edit::Backspace> ||
                          std::is_same_v<E, edit::Delete>) {
                return change_text(ui, target, e, shaper);
            } else if constexpr (std::is_same_v<E, edit::SetPreedit>) {
                // The page-number field shows no compositions, so opening and clearing one are
                // both refused; committed text still reaches it as an Insert.
                if (target == TextTarget::PdfPage) return false;
                if (field) field->set_preedit(ed.text, shaper);
                // The palette's selection goes back to the first entry while text is being
                // composed, as it does after a forward deletion.
                if (target == TextTarget::PaletteQuery) ui.palette.selection = 0;
                return true;
            } else if constexpr (std::is_same_v<E, edit::ClearPreedit>) {
                if (target == TextTarget::PdfPage) return false;
                if (field) field->clear_preedit(shaper);
                return true;
            } else if constexpr (std::is_same_v<E, edit::Move>) {
                if (field) field->move_caret(ed.move, ed.extend);
                return true;
            } else if constexpr (std::is_same_v<E, edit::SelectAll>) {
                if (target == TextTarget::MenuSearch) return false;
                if (field) field->select_all();
                return true;
            } else {
                // A cut is expressed through an ordinary edit so that the follow-up in change_text
                // still runs: either the selection is replaced with empty text or Backspace
                // removes it. The selection must not be empty, since Backspace would then delete a
                // character; text_field_clipboard ensures this by returning early when there is no
                // selected text.
                switch (target) {
                    case TextTarget::MenuSearch: return false;
                    case TextTarget::PaletteQuery:
                    case TextTarget::TabFilter:
                    case TextTarget::SidebarEdit:
                    case TextTarget::SidebarSearch: return change_text(ui, target, edit::Insert{}, shaper);
                    default: return change_text(ui, target, edit::Backspace{}, shaper);
                }
            }
        },
        e);
}

bool focused_field_has_preedit(UiState& ui, TextTarget target) {
    const ui::TextField* field = target_field(ui, target);
    return field && !field->preedit.empty();
}

bool text_field_clipboard(UiState& ui, TextTarget target, const TextKey& key, const ui::TextShaper& shaper,
                          const platform::TextClipboard& clipboard) {
    const bool ctrl = key.mods & platform::kModCtrl;
    const bool shift = key.mods & platform::kModShift;
    const bool super = key.mods & platform::kModSuper;
    if (ctrl && (key.key == KeyCode::KeyC || key.key == KeyCode::KeyX)) {
        // The context-menu search and the password field never give their text away; a masked field's
        // selection is empty in any case.
        if (target == TextTarget::MenuSearch || target == TextTarget::PdfPassword) return false;
        const ui::TextField* field = target_field(ui, target);
        if (!field) return false;
        // The selection is copied into a string of its own, so the clipboard call does not depend
        // on the field's storage. An empty selection returns before the write and leaves the
        // clipboard's contents as they were.
        const std::string text(field->selected_text());
        if (text.empty() || !clipboard.write) return false;
        const bool written = clipboard.write(text).has_value();
        // A cut removes the text only once it is safely on the clipboard.
        if (key.key == KeyCode::KeyC || !written) return false;
        return apply_text_edit(ui, target, edit::DeleteSelection{}, shaper);
    }
    if (ctrl && key.key == KeyCode::KeyV) {
        if (!clipboard.read) return false;
        auto text = clipboard.read();
        if (!text) return false;
        // Pasted text ends at its first NUL: the five characters a, b, NUL, c, d are inserted as
        // "ab".
        if (const auto nul = text->find('\0'); nul != std::string::npos) text->resize(nul);
        return apply_text_edit(ui, target, edit::Insert{std::move(*text)}, shaper);
    }
    TextEdit e;
    switch (key.key) {
        // Without Ctrl, the A key is an ordinary letter and falls through to the default, which
        // inserts its text. The default stands in the middle, but the cases after it are still
        // matched first.
        case KeyCode::KeyA:
            if (ctrl) {
                e = edit::SelectAll{};
                break;
            }
            [[fallthrough]];
        default:
            // Combinations with Ctrl or Super that were not handled above, and keys that type
            // nothing, are declined with false and leave the field unchanged. Alt is not tested,
            // so text typed with it is inserted.
            if (ctrl || super || key.text.empty()) return false;
            e = edit::Insert{std::string(key.text)};
            break;
        case KeyCode::Backspace: e = edit::Backspace{}; break;
        case KeyCode::Delete: e = edit::Delete{}; break;
        case KeyCode::End: e = edit::Move{ui::CaretMove::end, shift}; break;
        case KeyCode::Home: e = edit::Move{ui::CaretMove::home, shift}; break;
        case KeyCode::ArrowLeft: e = edit::Move{ui::CaretMove::left, shift}; break;
        case KeyCode::ArrowRight: e = edit::Move{ui::CaretMove::right, shift}; break;
    }
    return apply_text_edit(ui, target, e, shaper);
}

bool handle_ime_event(UiState& ui, const platform::WindowEvent& ev, const ui::TextShaper& shaper) {
    const auto target = text_focus_target(ui);
    if (!target) return false;
    if (ev.kind == platform::WindowEventKind::text_input) {
        // The result of the edit is ignored: committed text counts as handled as soon as a field
        // owns the keyboard, even if the field did not change.
        apply_text_edit(ui, *target, edit::Insert{ev.text}, shaper);
        return true;
    }
    if (ev.kind != platform::WindowEventKind::text_editing) return false;
    // An empty composition means that it ended or was cancelled, so the field drops the
    // provisional text instead of storing an empty one.
    if (ev.text.empty()) return apply_text_edit(ui, *target, edit::ClearPreedit{}, shaper);
    return apply_text_edit(ui, *target, edit::SetPreedit{ev.text}, shaper);
}

}  // namespace folvin::app
