#include "app/input/pointer_input.h"

#include <algorithm>
#include <chrono>

#include "app/input/file_drop.h"
#include "app/glue/menu_glue.h"
#include "app/glue/palette_glue.h"
#include "app/input/pointer_gesture.h"
#include "app/input/key_input.h"
#include "app/input/pointer_hover.h"
#include "app/input/pointer_press.h"
#include "app/input/preview_pointer.h"
#include "app/glue/result_slots.h"
#include "app/glue/sidebar_glue.h"
#include "app/glue/update_actions.h"
#include "app/input/window_events.h"
#include "files/open_file.h"
#include "files/recovery.h"
#include "files/undo.h"
#include "panes/pane_hit.h"
#include "panes/tab_jobs.h"
#include "platform/pointer_capture.h"
#include "ui/window_chrome.h"

namespace folvin::app {

namespace {

using platform::CursorShape;

CursorShape resize_cursor(ui::ResizeEdge edge) {
    switch (edge) {
        case ui::ResizeEdge::top:
        case ui::ResizeEdge::bottom: return CursorShape::resize_ns;
        case ui::ResizeEdge::left:
        case ui::ResizeEdge::right: return CursorShape::resize_ew;
        case ui::ResizeEdge::top_left:
        case ui::ResizeEdge::bottom_right: return CursorShape::resize_nwse;
        case ui::ResizeEdge::top_right:
        case ui::ResizeEdge::bottom_left: return CursorShape::resize_nesw;
        case ui::ResizeEdge::none: break;
    }
    return CursorShape::arrow;
}

double seconds_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool refresh_hover(App& app) {
    if (!app.ui) return false;
    auto [w, h] = app.logical_size();
    return update_hover(*app.ui, w, h);
}

// The capture follows the gesture: held from the press that arms one to the release that ends it.
void sync_capture(App& app, bool& held) {
    const bool want = app.ui && app.ui->gesture.active();
    if (want == held) return;
    platform::capture_pointer(want);
    held = want;
}

bool capture_held = false;

bool left_press(App& app) {
    UiState& ui = *app.ui;
    auto [w, h] = app.logical_size();
    const ui::TextShaper text(*app.fonts);
    LeftPressEnv env;
    env.pane.text = &text;
    env.pane.width = w;
    env.pane.height = h;
    env.pane.shift = (app.modifiers & platform::kModShift) != 0;
    env.pane.ctrl = (app.modifiers & platform::kModCtrl) != 0;
    env.pane.now = seconds_now();
    env.pane.open_file = [](std::string_view path) { files::spawn_open_with_default_app(path); };
    env.sidebar = [&app, &ui] { return sidebar_left_press(app, ui.cursor_x, ui.cursor_y); };
    env.undo = [&ui](std::uint64_t serial) { undo_operation(ui, serial, ui.wake); };
    env.update_action = [&ui, &text](std::uint8_t action) {
        run_update_toast_action(ui, action, text, standard_update_actions());
    };
    const bool changed = dispatch_left_press(ui, env);
    if (ui.pending_slow_rename) {
        app.pending_rename = PendingRename{*ui.pending_slow_rename, std::chrono::steady_clock::now() + kSlowRenameDelay};
        ui.pending_slow_rename.reset();
    }
    return changed;
}

bool left_release(App& app) {
    // A started file drag released over a Tags row tags the dragged files.
    if (app.ui->gesture.kind == kGestureFileDrag && app.ui->gesture.started) {
        UiState& ui = *app.ui;
        const SidebarInput drop = drop_files_on_sidebar(ui, ui.cursor_x, ui.cursor_y,
                                                        static_cast<float>(app.logical_size().second),
                                                        ui.dragged_paths, ui::TextShaper(*app.fonts));
        if (drop.consumed) {
            ui.gesture = PointerGesture{};
            ui.dragged_paths.clear();
            return true;
        }
    }
    const SidebarInput side = sidebar_left_release(app, app.ui->cursor_x, app.ui->cursor_y);
    if (side.consumed) return side.changed;
    UiState& ui = *app.ui;
    const ui::TextShaper text(*app.fonts);
    auto [w, h] = app.logical_size();
    if (ui.gesture.kind == kGestureFileDrag) return drop_dragged_files(ui, w, h);
    return finish_gesture(ui, text, w, h);
}

}  // namespace

bool dispatch_left_press(UiState& ui, const LeftPressEnv& env) {
    const std::uint32_t w = env.pane.width, h = env.pane.height;
    const float x = static_cast<float>(ui.cursor_x), y = static_cast<float>(ui.cursor_y);
    const ui::TextShaper& text = *env.pane.text;

    // Toasts: an action button runs its action, a body dismisses the toast.
    const ui::ToastHit toast = ui::toast_hit(ui.toasts, x, y, w, h);
    if (const auto* a = std::get_if<ui::ToastActionHit>(&toast)) {
        const std::uint8_t action = a->action_id;
        ui::dismiss_toast(ui.toasts, a->index);
        if (action == kActionUndo && env.undo) env.undo(a->argument);
        if ((action == kActionDownload || action == kActionUpdateNow) && env.update_action) env.update_action(action);
        if (action == kActionDeleteKept) files::spawn_delete_kept_items(ui.wake);
        if (env.pane.text)
            run_sidebar_toast_action(ui, action, *env.pane.text, SidebarWindow{env.pane.width, env.pane.height});
        return true;
    }
    if (const auto* b = std::get_if<ui::ToastBodyHit>(&toast)) {
        ui::dismiss_toast(ui.toasts, b->index);
        return true;
    }

    // An open rename field closes without renaming, and a batch-rename row being edited keeps its
    // name; the press goes on.
    bool changed = false;
    if (ui.rename_editor) {
        ui.rename_editor.reset();
        changed = true;
    }
    if (ui.batch_rename && ui.batch_rename->row_editor) changed |= menus::commit_batch_rename_row(*ui.batch_rename, text);

    // The open context menu takes every press: an entry runs, a submenu opens, anywhere else closes it.
    if (ui.context_menu.is_open) {
        changed |= context_menu_press(ui, text, w, h);
        update_hover(ui, w, h);
        return changed;
    }

    // An unfinished gesture (its release was lost) is cancelled first, not completed: nothing is dropped
    // or moved by a release that never came. What lies under the pointer is then asked again, as the
    // press below reads the hover marks.
    if (ui.gesture.active() && cancel_gesture(ui, text, w, h)) {
        update_hover(ui, w, h);
        changed = true;
    }

    // The drop-choice popup takes any press: its Copy or Move row runs, anything else cancels.
    if (drop_choice_press(ui, w, h)) {
        update_hover(ui, w, h);
        return true;
    }

    // The window menu: its button toggles it; while open, any press closes it.
    const ui::WindowMenuHit menu = ui::window_menu_hit(ui.window_menu.item_labels.size(), ui.window_menu.open, x, y);
    if (menu.code == 0) {
        ui.window_menu.open = !ui.window_menu.open;
        return true;
    }
    if (menu.code == 1 || menu.code == 2) {
        ui.window_menu.open = false;
        if (menu.code == 1 && menu.index == 0) ui.palette.open(text);
        return true;
    }

    // The sidebar; a press it does not take has already committed its edits and closed its popups.
    if (env.sidebar) {
        const SidebarInput side = env.sidebar();
        if (side.consumed) return true;
        changed |= side.changed;
    }

    // The panes.
    changed |= handle_pane_click(ui, env.pane);
    return changed;
}

CursorShape choose_cursor(const UiState& ui, std::uint32_t w, std::uint32_t h) {
    const float x = static_cast<float>(ui.cursor_x), y = static_cast<float>(ui.cursor_y);
    const PointerGesture& g = ui.gesture;
    if (!std::holds_alternative<std::monostate>(ui::toast_hit(ui.toasts, x, y, w, h))) return CursorShape::hand;
    if (ui.drop_choice.open) return ui.drop_choice.hovered_row ? CursorShape::hand : CursorShape::arrow;
    if (ui.context_menu.is_open) return ui.context_menu.hover ? CursorShape::hand : CursorShape::arrow;
    if (ui.palette.is_open) return CursorShape::arrow;  // the palette sets its own while it is open
    if (g.kind == kGestureColumnResize) return CursorShape::resize_ew;
    if (g.kind == kGesturePreviewPan || g.kind == kGestureSidePanel)
        if (auto shape = preview_cursor(ui, w, h)) return *shape;
    if (g.kind == kGestureDivider) return g.across ? CursorShape::resize_ns : CursorShape::resize_ew;

    if (g.kind == kSidebarWidthGesture) return CursorShape::resize_ew;
    const int side = ui.sidebar.hover.code;
    if (!g.active() && side == sidebar::HIT_RESIZE) return CursorShape::resize_ew;
    const panes::PaneLayout& layout = hover_layout(ui, w, h);
    if (const panes::DividerRect* d = panes::divider_at(layout, x, y))
        return d->horizontal ? CursorShape::resize_ns : CursorShape::resize_ew;
    if (ui.pane_hover.grip_code != panes::kNoColumn) return CursorShape::resize_ew;
    const CursorShape edge = resize_cursor(ui::resize_edge_at(ui.cursor_x, ui.cursor_y, w, h, g.active(),
                                                              ui.window_maximized));
    if (edge != CursorShape::arrow) return edge;
    // Over a zoomed preview the open hand, on the side panel's edge the resize arrows.
    if (auto shape = preview_cursor(ui, w, h)) return *shape;
    if (ui.hovered_bottom_bar == 0) return CursorShape::text;  // the filter box
    if (ui.hovered_bottom_bar >= 1 && ui.hovered_bottom_bar <= 4) return CursorShape::hand;
    switch (side) {
        case sidebar::HIT_TOGGLE:
        case sidebar::HIT_HEADER:
        case sidebar::HIT_ROW:
        case sidebar::HIT_REMOVE:
        case sidebar::HIT_RESULT:
        case sidebar::HIT_EXPAND:
        case sidebar::HIT_DOT:
        case sidebar::HIT_SEARCH_BOX:
        case sidebar::HIT_POPUP_ROW: return CursorShape::hand;
        default: break;
    }
    if (ui.window_menu.hover_kind == 0 || ui.window_menu.hover_kind == 1) return CursorShape::hand;
    if (!modal_active(ui) && ui.pane_hover.stat_code != panes::kNameColumn &&
        ui.pane_hover.stat_code != panes::kNoColumn)
        return CursorShape::hand;
    return CursorShape::arrow;
}

void set_window_cursor(App& app, CursorShape shape) {
    const auto code = static_cast<std::uint8_t>(shape);
    if (!app.window || (app.cursor_set && app.hovered_cursor == code)) return;
    // The open and the closed hand come from the cursor theme when it has them.
    if (app.hand_cursors && (shape == CursorShape::grab || shape == CursorShape::grabbing))
        platform::show_color_cursor(shape == CursorShape::grab ? app.hand_cursors->open : app.hand_cursors->closed);
    else
        app.window->set_cursor(shape);
    app.hovered_cursor = code;
    app.cursor_set = true;
}

void update_cursor(App& app) {
    if (!app.window || !app.ui) return;
    if (app.ui->palette.is_open) return;  // the palette chooses while it is open
    auto [w, h] = app.logical_size();
    set_window_cursor(app, choose_cursor(*app.ui, w, h));
}

bool pointer_moved(App& app, double x, double y) {
    if (!app.ui || !app.fonts) return false;
    if (palette_route_move(app, x, y)) return true;
    auto [w, h] = app.logical_size();
    // The context menu takes the pointer while it is open.
    if (app.ui->context_menu.is_open) {
        const bool changed = context_menu_pointer(*app.ui, w, h);
        update_cursor(app);
        return changed;
    }
    // The drop-choice popup takes the pointer while it is open.
    if (app.ui->drop_choice.open) {
        const bool changed = drop_choice_hover(*app.ui, w, h);
        update_cursor(app);
        return changed;
    }
    // A drag under way cancels a pending slow-click rename.
    if (app.ui->gesture.active()) app.pending_rename.reset();
    // A started file drag that leaves the window goes on as a drag to other programs (after the event).
    UiState& ui = *app.ui;
    const bool outside = x < 0 || y < 0 || x >= w || y >= h;
    if (outside && ui.gesture.kind == kGestureFileDrag && ui.gesture.started && !ui.dragged_paths.empty() &&
        std::ranges::all_of(ui.dragged_paths, [](const std::filesystem::path& p) {
            return !p.empty() && !panes::is_welcome_location(p) && !panes::is_tag_location(p);
        })) {
        ui.drag_out_items = dragged_items(ui, ui.gesture.target, ui.gesture.index, ui.dragged_paths);
        ui.drag_out_request = std::move(ui.dragged_paths);
        ui.dragged_paths.clear();
        ui.gesture = PointerGesture{};
        ui.sidebar.file_drop_row.reset();
        update_cursor(app);
        return true;
    }
    bool changed = sidebar_pointer_moved(app, x, y).changed;
    // A started file drag marks the Tags row under the pointer as its drop target.
    if (ui.gesture.kind == kGestureFileDrag && ui.gesture.started)
        changed |= file_drag_over_sidebar(ui, x, y, static_cast<float>(h)).changed;
    if (app.ui->gesture.active()) changed |= move_gesture(*app.ui, ui::TextShaper(*app.fonts), w, h);
    changed |= update_hover(*app.ui, w, h);
    update_cursor(app);
    return changed;
}

bool mouse_history_step(App& app, bool forward) {
    if (app.ui && (app.ui->palette.is_open || app.ui->drop_choice.open || app.ui->rename_editor ||
                   app.ui->context_menu.is_open || app.ui->batch_rename))
        return false;
    app.pending_rename.reset();
    if (!app.ui || !app.fonts) return false;
    const ui::TextShaper text(*app.fonts);
    const panes::TabJobLinks links = app.ui->job_links();
    const bool moved = forward ? app.ui->panes.go_forward(text, links) : app.ui->panes.go_back(text, links);
    if (!moved) return false;
    refresh_hover(app);
    update_cursor(app);
    return true;
}

bool mouse_button(App& app, const platform::WindowEvent& ev, double x, double y) {
    if (!app.ui || !app.fonts) return false;
    app.ui->cursor_x = x;
    app.ui->cursor_y = y;
    bool changed = false;
    if (ev.pressed) {
        // Every press cancels a pending slow-click rename.
        app.pending_rename.reset();
        // Toasts stand above the palette and take a left press first.
        auto [w, h] = app.logical_size();
        const bool on_toast = ev.button == platform::kButtonLeft &&
                              !std::holds_alternative<std::monostate>(ui::toast_hit(
                                  app.ui->toasts, static_cast<float>(x), static_cast<float>(y), w, h));
        if (!on_toast && palette_route_press(app, ev, x, y)) return true;
        switch (ev.button) {
            case platform::kButtonLeft: changed = left_press(app); break;
            case platform::kButtonBack: changed = mouse_history_step(app, false); break;
            case platform::kButtonForward: changed = mouse_history_step(app, true); break;
            case platform::kButtonRight: {
                const SidebarInput side = sidebar_secondary_press(app, x, y);
                changed = side.changed;
                if (side.consumed) break;
                // The pane under the pointer takes the focus and opens its context menu.
                changed |= open_pane_context_menu(*app.ui, ui::TextShaper(*app.fonts), w, h);
                update_ime_allowed(app);
                break;
            }
            default: break;
        }
    } else {
        if (palette_route_release(app, ev, x, y)) return true;
        if (ev.button == platform::kButtonLeft) changed = left_release(app);
    }
    sync_capture(app, capture_held);
    changed |= refresh_hover(app);
    update_cursor(app);
    return changed;
}

void install_pointer_hooks() {
    InputHooks& hooks = input_hooks();
    hooks.pointer_moved = [](App& app, double x, double y) { return pointer_moved(app, x, y); };
    hooks.mouse_button = [](App& app, const platform::WindowEvent& ev, double x, double y) {
        return mouse_button(app, ev, x, y);
    };
}

}  // namespace folvin::app
