#include "app/input/key_input.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "app/app.h"
#include "app/glue/menu_glue.h"
#include "app/glue/palette_glue.h"
#include "app/glue/result_slots.h"
#include "app/glue/sidebar_glue.h"
#include "app/glue/watch_glue.h"
#include "app/input/pointer_gesture.h"
#include "app/input/pointer_hover.h"
#include "app/input/preview_pointer.h"
#include "app/input/wheel_input.h"
#include "app/input/window_events.h"
#include "app/ui_state.h"
#include "files/file_clipboard.h"
#include "files/file_ops.h"
#include "files/names.h"
#include "files/tags.h"
#include "files/undo.h"
#include "palette/actions.h"
#include "palette/geometry.h"
#include "palette/keybind.h"
#include "panes/bottom_bar.h"
#include "panes/details_list.h"
#include "panes/tab_jobs.h"
#include "panes/views/gallery.h"
#include "settings/settings_values.h"
#include "sidebar/sidebar_edit.h"
#include "sidebar/sidebar_geometry.h"
#include "sidebar/sidebar_search.h"
#include "ui/layout_metrics.h"

namespace folvin::app {

namespace {

using platform::KeyCode;
using settings::Command;

bool is_enter(KeyCode k) { return k == KeyCode::Enter || k == KeyCode::NumpadEnter; }

TextKey text_key(const platform::WindowEvent& ev) {
    return {static_cast<KeyCode>(ev.key), ev.text, ev.mods};
}

settings::KeyChord chord_of(const platform::WindowEvent& ev) {
    return settings::chord_from_key(ev.mods & platform::kModCtrl, ev.mods & platform::kModShift,
                                    ev.mods & platform::kModAlt, ev.mods & platform::kModSuper,
                                    static_cast<KeyCode>(ev.key));
}

// Owner: the inline rename box.
KeyResult rename_key(UiState& ui, const KeyEnv& env, const platform::WindowEvent& ev) {
    const auto key = static_cast<KeyCode>(ev.key);
    if (focused_field_has_preedit(ui, TextTarget::Rename)) return {};
    if (is_enter(key)) {
        commit_rename(ui, env.shaper);
        return {true, true};
    }
    if (key == KeyCode::Escape) {
        ui.rename_editor.reset();
        return {true, true};
    }
    return {text_field_clipboard(ui, TextTarget::Rename, text_key(ev), env.shaper, env.clipboard), false};
}

// Owner: the filter field of the leaf with filter focus.
KeyResult filter_key(UiState& ui, const KeyEnv& env, const platform::WindowEvent& ev) {
    if (focused_field_has_preedit(ui, TextTarget::TabFilter)) return {};
    if (static_cast<KeyCode>(ev.key) == KeyCode::Escape) {
        if (auto id = ui.panes.filter_focus_leaf()) {
            if (panes::PaneLeaf* leaf = ui.panes.root.find_leaf(*id); leaf && !leaf->tabs.empty()) {
                panes::Tab& tab = leaf->active_tab();
                tab.filter_field.clear(env.shaper);
                tab.apply_filter_text(env.shaper);
            }
        }
        ui.panes.set_filter_focus(std::nullopt);
        return {true, true};
    }
    return {text_field_clipboard(ui, TextTarget::TabFilter, text_key(ev), env.shaper, env.clipboard), true};
}

bool focus_filter(UiState& ui, const KeyEnv& env) {
    panes::PaneLeaf& leaf = ui.panes.focused_leaf();
    if (panes::is_lone_welcome(leaf.tabs)) return false;
    focus_text_field(ui, TextTarget::TabFilter, env.shaper, env.window_w, env.window_h, leaf.id);
    leaf.active_tab().filter_field.select_all();
    return true;
}

// After a navigation of the focused leaf: statistics for the new rows and the recent places.
void after_navigation(UiState& ui, const KeyEnv& env) {
    panes::load_leaf_dir_stats(ui.panes, ui.panes.focused_leaf_id, env.shaper, ui.job_links());
    record_visit(ui, env.shaper);
}

// Up and Down: the focus moves in the focused view; a folder the column view opens is listed.
void move_view_focus(UiState& ui, const KeyEnv& env, std::int32_t delta) {
    if (auto job = ui.panes.move_focus(delta, env.pane_area))
        panes::start_child_listings(ui.panes.focused_tab(), {std::move(*job)}, ui.job_links());
}

// Left and Right in the views that are not a tree: the gallery steps an item, the icon grid moves
// its focus an item, the column view moves between its columns.
std::optional<bool> sideways_in_view(UiState& ui, const KeyEnv& env, std::int32_t direction) {
    panes::PaneLeaf& leaf = ui.panes.focused_leaf();
    panes::Tab& tab = leaf.active_tab();
    switch (tab.view_mode) {
        case panes::ViewMode::gallery: tab.gallery_step(direction); return true;
        case panes::ViewMode::icon_grid: ui.panes.move_grid_focus(leaf, direction, env.pane_area); return true;
        case panes::ViewMode::column_view: {
            const auto k = tab.column_of_focus();
            if (direction < 0) {
                if (!k || *k == 0 || !tab.column_selected[*k - 1]) return false;
                tab.focus = tab.column_selected[*k - 1];
                // The row of columns scrolls the least that shows the focused column.
                ui.panes.reveal_item(leaf, *tab.focus, env.pane_area);
                return true;
            }
            // Nothing chosen in the first column yet (a fresh column view): Right starts where Down
            // does, on its first item, and a folder there opens as the next column.
            if (!k && (tab.column_selected.empty() || !tab.column_selected[0])) {
                move_view_focus(ui, env, 1);
                return true;
            }
            if (!k || !tab.focus || *k + 1 >= tab.columns.size()) return false;
            const std::span<const std::uint32_t> next = tab.column_entries(*k + 1);
            if (tab.listed.contains(panes::path_key(tab.columns[*k + 1])) && !next.empty()) {
                const std::uint32_t entry = next.front();
                if (auto job = tab.open_column(*k + 1, std::filesystem::path(tab.entry_path_bytes(entry)),
                                               tab.entries[entry].is_dir))
                    panes::start_child_listings(tab, {std::move(*job)}, ui.job_links());
                return true;
            }
            if (tab.column_selected[*k + 1]) {
                tab.focus = tab.column_selected[*k + 1];
                tab.column_hscroll_request = FLT_MAX;
                return true;
            }
            return false;
        }
        case panes::ViewMode::details: break;
    }
    return std::nullopt;
}

bool collapse_or_parent(UiState& ui, const KeyEnv& env) {
    if (auto r = sideways_in_view(ui, env, -1)) return *r;
    panes::Tab& tab = ui.panes.focused_tab();
    if (!tab.focus) return false;
    const float h = ui.panes.focused_view_height(env.pane_area);
    const std::filesystem::path focus = *tab.focus;
    if (tab.expanded.contains(panes::path_key(focus))) {
        panes::toggle_folder_expanded(ui.panes, ui.panes.focused_leaf_id, focus, env.shaper, ui.job_links());
        tab.scroll_focus_into_view(h);
        return true;
    }
    const std::filesystem::path parent = focus.parent_path();
    if (parent != focus && tab.visible_index_of(parent)) {
        tab.focus = parent;
        tab.scroll_focus_into_view(h);
        return true;
    }
    return false;
}

bool expand_or_first_child(UiState& ui, const KeyEnv& env) {
    if (auto r = sideways_in_view(ui, env, 1)) return *r;
    panes::Tab& tab = ui.panes.focused_tab();
    if (!tab.focus) return false;
    const auto row = tab.visible_index_of(*tab.focus);
    if (!row || !panes::row_can_expand(tab, *row)) return false;
    if (tab.expanded.contains(panes::path_key(*tab.focus)) || tab.expanded_mode) {
        if (*row + 1 < tab.rows.size() && tab.rows[*row + 1].depth > tab.rows[*row].depth) {
            tab.focus = tab.row_path(*row + 1);
            tab.scroll_focus_into_view(ui.panes.focused_view_height(env.pane_area));
        }
        return true;
    }
    const std::filesystem::path folder = *tab.focus;
    panes::toggle_folder_expanded(ui.panes, ui.panes.focused_leaf_id, folder, env.shaper, ui.job_links());
    return true;
}

bool activate(UiState& ui, const KeyEnv& env) {
    panes::Tab& tab = ui.panes.focused_tab();
    const auto entry = tab.focused_entry_index();
    if (!entry || !tab.entries[*entry].is_dir) return false;
    const std::filesystem::path target = tab.entries[*entry].path;
    tab.go_to(env.shaper, target);
    after_navigation(ui, env);
    return true;
}

}  // namespace

bool copy_selection_to_clipboard(const UiState& ui, std::uint8_t mode) {
    const std::vector<files::PickedItem> items = ui.panes.picked_for_op();
    if (items.empty()) return false;
    files::write_picked_to_clipboard(items, mode);
    return true;
}

void repick_changed(UiState& ui, std::span<const files::ChangedItem> changed) {
    if (changed.empty()) return;
    ui.panes.root.for_each_leaf([&](panes::PaneLeaf& leaf) {
        for (panes::Tab& tab : leaf.tabs) tab.repick(changed);
    });
}

bool undo_operation(UiState& ui, std::uint64_t serial, files::WakeFn wake) {
    const std::uint64_t undone = files::undo_file_op(serial, std::move(wake));
    if (undone == 0) return false;
    ui::dismiss_action_toasts(ui.toasts, kActionUndo, undone);
    return true;
}

bool begin_rename(UiState& ui, const ui::TextShaper& shaper, const std::filesystem::path& path, ui::Rect pane_area) {
    if (!ui.panes.reveal_item(ui.panes.focused_leaf(), path, pane_area)) return false;
    auto box = panes::make_rename_box(path, shaper);
    if (!box) return false;
    ui.rename_editor = std::move(box);
    // The item the box renames: the one its row shows now.
    ui.rename_picked = ui.panes.focused_tab().picked_item(path);
    return true;
}

bool rename_focused_row(UiState& ui, const ui::TextShaper& shaper, ui::Rect pane_area) {
    panes::Tab& tab = ui.panes.focused_tab();
    std::optional<std::filesystem::path> path = tab.focus;
    if (tab.view_mode == panes::ViewMode::gallery) {
        // The gallery shows one item, the one it is moving to once it settles; its focus may be an
        // item left long ago.
        tab.gallery_shown = tab.gallery_target;
        const auto current = panes::gallery_current(tab);
        path = current ? std::optional(std::filesystem::path(tab.entry_path_bytes(tab.rows[*current].entry)))
                       : std::nullopt;
    }
    if (!path) return false;
    return begin_rename(ui, shaper, *path, pane_area);
}

bool commit_rename(UiState& ui, const ui::TextShaper& shaper) {
    if (!ui.rename_editor) return false;
    ui::InlineRename& box = *ui.rename_editor;
    // A field left as it opened keeps the name on disk as it is, whatever the field could show of it.
    if (box.field.text == box.initial_text) {
        ui.rename_editor.reset();
        return true;
    }
    const std::filesystem::path from = box.target;
    const std::string name = box.field.text;
    // The item as it was picked, wherever the box's target has followed it since.
    std::optional<files::PickedItem> picked = ui.rename_picked;
    if (picked) picked->path = from;
    std::expected<std::filesystem::path, files::RenameFailure> renamed;
    {
        // A folder that would move entry by entry (fusefat) goes to a worker: the window answers meanwhile.
        const files::NoFolderMovesHere on_the_ui_thread;
        renamed = files::rename_in_place(from, name, nullptr, picked ? &*picked : nullptr);
    }
    if (!renamed && renamed.error().kind == files::RenameFailure::Kind::folder_move) {
        ui.rename_editor.reset();
        files::spawn_folder_rename(from, name, ui.wake, std::move(picked));
        return true;
    }
    if (!renamed) {
        // The box stays with its mark, and the reason is said in words.
        box.error = true;
        ui::push_toast(ui.toasts, ui::ToastKind::failure, files::rename_failure_text(renamed.error(), from, name), {},
                       shaper);
        // Told that another item holds the name now, the person renames that one with the next Enter.
        if (renamed.error().kind == files::RenameFailure::Kind::changed && ui.rename_picked) {
            const files::ChangedItem changed[] = {{from, renamed.error().now}};
            ui.rename_picked->item = renamed.error().now;
            repick_changed(ui, changed);
        }
        return true;
    }
    ui.rename_editor.reset();
    // The item keeps what the user had on it and in it under its new name, wherever a pane shows it or
    // its folder (which is listed again here: no repaint request lists it a second time).
    const files::RenamePair done[] = {{from, *renamed}};
    take_renamed_items(ui, done, shaper);
    // The counts of the folders above follow too.
    ui.panes.reload_vanished_tabs(shaper);
    recount_changed_folders(ui, {from, *renamed}, shaper);
    if (ui.wake) ui.wake();
    return true;
}

bool run_command(UiState& ui, const KeyEnv& env, Command command) {
    panes::PaneLeaf& leaf = ui.panes.focused_leaf();
    panes::Tab& tab = leaf.active_tab();
    // A command acts on the selection as the person made it: a select-all still under way lands first.
    tab.finish_select_all(env.shaper);
    switch (command) {
        case Command::TogglePalette:
        case Command::FocusFilter: return false;
        case Command::FocusSidebarSearch:
            focus_text_field(ui, TextTarget::SidebarSearch, env.shaper, env.window_w, env.window_h);
            return true;
        case Command::NewTab: ui.panes.new_tab_here(env.shaper, ui.job_links()); return true;
        case Command::CloseTab:
            ui.panes.close_tab(env.shaper, leaf.id, leaf.active);
            ui.panes.focused_leaf().history_open = false;
            return true;
        case Command::NextTab:
        case Command::PrevTab: {
            const std::size_t n = leaf.tabs.size();
            if (n == 0) return false;
            leaf.active = (leaf.active + (command == Command::NextTab ? 1 : n - 1)) % n;
            leaf.history_open = false;
            return true;
        }
        case Command::SelectAllVisible: tab.select_all_visible(env.shaper); return true;
        case Command::ToggleCheck:
            if (!tab.focus) return false;
            tab.toggle_select(env.shaper, *tab.focus);
            return true;
        case Command::CopyFiles: return copy_selection_to_clipboard(ui, 0);
        case Command::CutFiles: return copy_selection_to_clipboard(ui, 1);
        case Command::PasteFiles: {
            // Into a tag listing the shared paste pastes nothing and says why.
            if (panes::is_tag_location(tab.location)) return files::paste_files_from_clipboard(tab.location, env.wake);
            const auto folder = ui.panes.folder_for_op();
            if (!folder) return false;
            files::paste_files_from_clipboard(*folder, env.wake);
            return true;
        }
        case Command::Undo: return undo_operation(ui, 0, env.wake);
        case Command::Rename: return rename_focused_row(ui, env.shaper, env.pane_area);
        case Command::BatchRename: return open_batch_rename(ui, tab.focus, env.shaper);
        case Command::MoveFocusUp:
        case Command::MoveFocusDown:
            move_view_focus(ui, env, command == Command::MoveFocusUp ? -1 : 1);
            return true;
        case Command::CollapseOrParent: return collapse_or_parent(ui, env);
        case Command::ExpandOrFirstChild: return expand_or_first_child(ui, env);
        case Command::Activate:
            // A password box shown without the keyboard takes it instead.
            if (activate_pdf_password(ui, env.shaper, env.window_w, env.window_h)) return true;
            return activate(ui, env);
        case Command::CancelOrClear:
            // A gesture under way ends through its own end; only without one is the selection cleared.
            if (cancel_gesture(ui, env.shaper, env.window_w, env.window_h)) return true;
            return tab.clear_selection(env.shaper);
        case Command::Delete: {
            auto items = ui.panes.picked_for_op();
            if (items.empty()) return false;
            files::spawn_delete_picked(std::move(items), env.wake);
            return true;
        }
        case Command::GoBack: return ui.panes.go_back(env.shaper, ui.job_links());
        case Command::GoForward: return ui.panes.go_forward(env.shaper, ui.job_links());
        case Command::GoUp:
            if (!tab.go_up(env.shaper)) return false;
            after_navigation(ui, env);
            return true;
        case Command::QuitApp: ui.quit_requested = true; return false;
        case Command::None: return false;
    }
    return false;
}

namespace {

// The open palette: typed text goes to its query field, the clipboard keys are the text field's, every
// other key is the palette's own (its lists, pages and the query's editing keys).
KeyResult palette_key(App& app, const KeyEnv& env, const platform::WindowEvent& ev) {
    UiState& ui = *app.ui;
    const auto key = static_cast<KeyCode>(ev.key);
    const bool ctrl = ev.mods & platform::kModCtrl;
    const bool super = ev.mods & platform::kModSuper;
    // A key-binding capture takes every key, text or not.
    if (palette::keybind_capture_armed(ui.palette)) {
        palette_route_key(app, ev);
        return {false, true};
    }
    if (focused_field_has_preedit(ui, TextTarget::PaletteQuery)) return {false, false};
    if (ctrl && (key == KeyCode::KeyC || key == KeyCode::KeyX || key == KeyCode::KeyV) && !ui.palette.any_page())
        return {text_field_clipboard(ui, TextTarget::PaletteQuery, text_key(ev), env.shaper, env.clipboard), true};
    if (!ev.text.empty() && !ctrl && !super) {
        platform::WindowEvent typed;
        typed.window_id = ev.window_id;
        typed.kind = platform::WindowEventKind::text_input;
        typed.text = ev.text;
        palette_route_text(app, typed);
        return {false, true};
    }
    palette_route_key(app, ev);
    return {false, true};
}

// The sidebar's edit fields and search box while one of them has the keyboard.
KeyResult sidebar_key(App& app, const KeyEnv& env, const platform::WindowEvent& ev) {
    UiState& ui = *app.ui;
    const auto key = static_cast<KeyCode>(ev.key);
    if (ui.sidebar.search.focused && !sidebar::sidebar_text_field_active(ui.sidebar)) {
        if (focused_field_has_preedit(ui, TextTarget::SidebarSearch)) return {};
        if (key == KeyCode::Escape) {
            sidebar::clear_search(ui.sidebar, env.shaper);
            return {true, true};
        }
        return {text_field_clipboard(ui, TextTarget::SidebarSearch, text_key(ev), env.shaper, env.clipboard), true};
    }
    if (focused_field_has_preedit(ui, TextTarget::SidebarEdit)) return {};
    if (is_enter(key)) {
        sidebar::SidebarEnv senv = sidebar_env(ui, env.shaper, static_cast<float>(app.logical_size().second),
                                               sidebar_seconds(std::chrono::steady_clock::now()));
        sidebar::SidebarResult out;
        const bool changed = sidebar::commit_sidebar_edit(ui.sidebar, senv, out);
        auto [w, h] = app.logical_size();
        carry_out_sidebar_requests(ui, std::move(out.requests), env.shaper, {w, h});
        return {changed, true};
    }
    if (key == KeyCode::Escape) {
        ui.sidebar.colour_drag = sidebar::ColourDrag::none;
        sidebar::cancel_sidebar_edit(ui.sidebar);
        return {true, true};
    }
    return {text_field_clipboard(ui, TextTarget::SidebarEdit, text_key(ev), env.shaper, env.clipboard), true};
}

}  // namespace

namespace {

// The owners in their order, then the key map.
KeyResult route_key(App& app, const KeyEnv& env, const platform::WindowEvent& ev) {
    if (!ev.pressed || !app.ui) return {};
    UiState& ui = *app.ui;
    const auto key = static_cast<KeyCode>(ev.key);
    const bool code_key = key != KeyCode::Unidentified;

    if (ui.batch_rename) return batch_rename_key(ui, env, ev);
    if (ui.rename_editor) return rename_key(ui, env, ev);
    if (ui.context_menu.is_open) {
        KeyResult r = context_menu_key(ui, env, ev);
        r.refresh_ime = r.refresh_ime || ui.batch_rename.has_value() || !ui.context_menu.is_open;
        return r;
    }
    // Any key closes the drop-choice popup, forgetting the drop, and goes no further.
    if (ui.drop_choice.open) {
        ui.close_drop_choice();
        return {true, false};
    }

    // The palette's toggle chord (the palette checks it itself: a running key-binding capture takes the
    // chord as a new binding, and the first-run terms page swallows it), then the open palette.
    if (ui.palette.is_open) return palette_key(app, env, ev);
    // Escape closes the main menu's popup and goes no further.
    if (ui.window_menu.open && key == KeyCode::Escape && !ev.repeat) {
        ui.window_menu.open = false;
        return {true, false};
    }
    // While a field holds the keyboard, a key without Ctrl, Alt or Super is its text, whatever command
    // the key is bound to.
    const bool text_for_field = text_field_has_keyboard(ui) &&
                                (ev.mods & (platform::kModCtrl | platform::kModAlt | platform::kModSuper)) == 0;
    if (code_key && !ev.repeat && !text_for_field &&
        settings::command_for_chord(chord_of(ev)) == Command::TogglePalette) {
        palette_route_key(app, ev);
        return {false, true};
    }

    if (code_key && !ev.repeat && !text_for_field) {
        const Command c = settings::command_for_chord(chord_of(ev));
        if (c == Command::FocusFilter) return {focus_filter(ui, env), true};
        if (c == Command::FocusSidebarSearch) return {run_command(ui, env, c), true};
    }

    if (ui.panes.filter_focus_leaf()) return filter_key(ui, env, ev);

    // Escape first ends a sidebar drag or closes its popups.
    if (key == KeyCode::Escape && !ev.repeat && !sidebar_has_keyboard_focus(ui)) {
        if (sidebar_escape_key(app).consumed) return {true, false};
    }
    if (sidebar_has_keyboard_focus(ui)) return sidebar_key(app, env, ev);

    // The PDF password box while it has the focus, then the PDF page-number field.
    {
        auto [w, h] = app.logical_size();
        if (auto r = pdf_field_key(ui, w, h, env.shaper, ev, env.clipboard)) return {r->changed, r->refresh_ime};
    }

    // The key map.
    if (ev.repeat || !code_key) return {};
    Command c = settings::command_for_chord(chord_of(ev));
    if (c == Command::None) {
        if (key == KeyCode::Backspace && (ev.mods & (platform::kModShift | platform::kModCtrl | platform::kModAlt |
                                                     platform::kModSuper)) == 0)
            c = Command::GoUp;
        else
            return {};
    }
    const bool changed = run_command(ui, env, c);
    return {changed, c == Command::Rename || c == Command::CloseTab || c == Command::BatchRename};
}

}  // namespace

KeyResult handle_key_in(App& app, const KeyEnv& env, const platform::WindowEvent& ev) {
    const KeyResult r = route_key(app, env, ev);
    // What lies under the resting pointer may have changed: rows moved, a folder opened, a popup closed.
    if (r.changed && app.ui) update_hover(*app.ui, env.window_w, env.window_h);
    return r;
}

// ---- The input method's window state ----

bool ime_permitted(UiState& ui) {
    return ui.palette.is_open || ui.rename_editor.has_value() || ui.panes.filter_focus_leaf().has_value() ||
           ui.context_menu.is_open || ui.batch_rename.has_value();
}

bool ime_wanted(UiState& ui) { return ime_permitted(ui) || text_focus_target(ui).has_value(); }

std::optional<ui::Rect> ime_caret_area(UiState& ui, std::uint32_t w, std::uint32_t h) {
    const float W = static_cast<float>(w), H = static_cast<float>(h);
    if (ui.palette.is_open) {
        const ui::Rect panel = palette::palette_panel_rect(ui.palette, W, H);
        const palette::Span span = palette::palette_query_span(ui.palette, W, H);
        return ui::Rect{std::min(span.x + ui.palette.query.caret_x(), span.x + span.w), panel.y + 6, 2, 40};
    }
    if (ui.batch_rename) {
        const menus::BatchRenameDialog& d = *ui.batch_rename;
        if (d.row_editor) {
            if (!d.row_editor->rect) return std::nullopt;
            return ui::Rect{d.row_editor->rect->x + 4, d.row_editor->rect->y, 1, d.row_editor->rect->h};
        }
        const ui::Rect area = ui::pane_area_rect(ui.sidebar.open, ui.sidebar.width, w, h);
        const panes::PaneLayout layout = panes::pane_layout(ui.panes.root, area);
        const panes::LeafRect* r = layout.find(d.leaf);
        const panes::PaneLeaf* leaf = ui.panes.root.find_leaf(d.leaf);
        if (!r || !leaf) return std::nullopt;
        const auto bar = batch_rename_bar_of(ui, *leaf, r->w, r->h);
        if (!bar) return std::nullopt;
        const float fx = d.focus_replacement ? bar->replacement_text_x : bar->pattern_text_x;
        const ui::TextField& f = d.focus_replacement ? d.replacement_field : d.pattern_field;
        return ui::Rect{std::min(r->x + fx + f.caret_x(), r->x + fx + bar->text_w), r->y + bar->y0 + 4, 2,
                        std::max(bar->height - 8, 1.0f)};
    }
    if (ui.rename_editor) {
        const auto& r = ui.rename_editor->rect;
        if (!r) return std::nullopt;
        return ui::Rect{r->x + 4, r->y, 1, r->h};
    }
    if (ui.sidebar.search.focused) {
        // The search box's text starts 22 px in and is as wide as the sidebar less 32.
        if (!sidebar::sidebar_shown(ui.sidebar.open, ui.sidebar.width)) return std::nullopt;
        const float room = std::max(std::max(ui.sidebar.width - 16.0f, 0.0f) - 16.0f, 0.0f);
        return ui::Rect{std::min(ui.sidebar.search.field.caret_x(), room) + 22, sidebar::sidebar_search_top() + 6 + 4,
                        2, 20};
    }
    if (const auto id = ui.panes.filter_focus_leaf()) {
        const ui::Rect area = ui::pane_area_rect(ui.sidebar.open, ui.sidebar.width, w, h);
        const panes::PaneLayout layout = panes::pane_layout(ui.panes.root, area);
        const panes::LeafRect* r = layout.find(*id);
        const panes::PaneLeaf* leaf = ui.panes.root.find_leaf(*id);
        if (!r || !leaf || leaf->tabs.empty()) return std::nullopt;
        const panes::BottomBarLayout bar = panes::bottom_bar_layout(*leaf, r->w, r->h, ui.labels);
        const float left = r->x + bar.text_x;  // the field's text starts there
        const float caret = leaf->active_tab().filter_field.caret_x();
        return ui::Rect{std::min(left + caret, left + bar.text_w), r->y + bar.bar.y + 4, 2,
                        std::max(bar.bar.h - 8, 1.0f)};
    }
    return std::nullopt;
}

ImeArea ime_area_physical(ui::Rect logical, float scale) {
    auto to_i32 = [](double v) -> std::int32_t {
        if (std::isnan(v)) return 0;
        v = std::round(v);
        if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
            return std::numeric_limits<std::int32_t>::max();
        if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
            return std::numeric_limits<std::int32_t>::min();
        return static_cast<std::int32_t>(v);
    };
    auto to_size = [&](double v) { return std::max<std::int32_t>(1, to_i32(std::max(v, 1.0))); };
    return {to_i32(static_cast<double>(logical.x) * scale), to_i32(static_cast<double>(logical.y) * scale),
            to_size(static_cast<double>(logical.w) * scale), to_size(static_cast<double>(logical.h) * scale)};
}

void update_ime(App& app) {
    if (!app.window || !app.ui) return;
    const bool allowed = ime_wanted(*app.ui);
    if (allowed != app.ime_allowed) {
        app.window->set_text_input(allowed);
        app.ime_allowed = allowed;
    }
    if (!allowed) return;
    auto [w, h] = app.logical_size();
    if (auto area = ime_caret_area(*app.ui, w, h)) {
        const ImeArea a = ime_area_physical(*area, settings::UI_SCALE.load());
        app.window->set_text_input_rect(a.x, a.y, a.w, a.h);
    }
}

void update_ime_allowed(App& app) {
    if (!app.window) return;
    const bool allowed = app.ui && ime_permitted(*app.ui);
    app.window->set_text_input(allowed);
    app.ime_allowed = allowed;
}

// ---- Routes through App ----

platform::TextClipboard& app_text_clipboard() {
    static platform::TextClipboard clipboard = platform::system_text_clipboard();
    return clipboard;
}

namespace {

ui::Rect pane_area_of(const App& app) {
    auto [w, h] = app.logical_size();
    return ui::pane_area_rect(app.ui->sidebar.open, app.ui->sidebar.width, w, h);
}

}  // namespace

bool handle_key(App& app, const platform::WindowEvent& ev) {
    if (!ev.pressed) return false;
    app.pending_rename.reset();
    if (!app.ui || !app.fonts) return false;
    const ui::TextShaper shaper(*app.fonts);
    auto [w, h] = app.logical_size();
    const KeyEnv env{shaper, pane_area_of(app), app_text_clipboard(), app.ui->wake, w, h};
    const KeyResult r = handle_key_in(app, env, ev);
    if (r.refresh_ime) update_ime(app);
    return r.changed;
}

bool handle_text(App& app, const platform::WindowEvent& ev) {
    if (!app.ui || !app.fonts) return false;
    const ui::TextShaper shaper(*app.fonts);
    const bool changed = handle_ime_event(*app.ui, ev, shaper);
    if (changed) update_ime(app);
    return changed;
}

void install_keyboard_hooks() {
    InputHooks& hooks = input_hooks();
    hooks.key = [](App& app, const platform::WindowEvent& ev) { return handle_key(app, ev); };
    hooks.text = [](App& app, const platform::WindowEvent& ev) { return handle_text(app, ev); };
    hooks.wheel = [](App& app, const platform::WindowEvent& ev, double x, double y) {
        return handle_wheel(app, ev, x, y);
    };
    hooks.focus_lost = [](App& app) {
        bool changed = false;
        // The palette's drags (theme colours, scrollbar, sliders) end as at a release.
        if (app.ui && palette::palette_drag_active(app.ui->palette)) {
            platform::WindowEvent release;
            release.kind = platform::WindowEventKind::mouse_button;
            release.button = platform::kButtonLeft;
            changed |= palette_route_release(app, release, app.ui->cursor_x, app.ui->cursor_y);
        }
        changed |= sidebar_focus_lost_event(app);
        if (app.ui) changed |= close_context_menu(app.ui->context_menu);
        update_ime_allowed(app);
        return changed;
    };
}

}  // namespace folvin::app
