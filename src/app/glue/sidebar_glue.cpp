/*
 * Carries window events into the sidebar and the sidebar's wishes back out to the window. Most
 * pointer entries build a SidebarEnv from the focused tab and the clock, call the matching sidebar
 * handler and pass its SidebarResult through finish(), which carries out the queued requests on
 * UiState: navigation, new tabs, toasts, the width drag. The width drag is handled here through
 * ui.gesture. Every path that records a visit also notes leaf and location in recents_leaf and
 * recents_location, which the per-frame upkeep compares to find navigations nobody reported.
 * Upkeep has to run before drawing, since it brings the rows and the hover mark up to date.
 */
#include "app/glue/sidebar_glue.h"

#include <algorithm>
#include <chrono>
#include <type_traits>
#include <variant>

#include "app/frame/frame_collect.h"
#include "app/input/key_input.h"
#include "app/ui_state.h"
#include "app/glue/workspace.h"
#include "files/search.h"
#include "panes/tab_jobs.h"
#include "settings/i18n.h"
#include "settings/settings_values.h"
#include "settings/theme.h"
#include "sidebar/sidebar_click.h"
#include "sidebar/sidebar_draw.h"
#include "sidebar/sidebar_edit.h"
#include "sidebar/sidebar_hit.h"
#include "sidebar/sidebar_search.h"
#include "ui/draw_primitives.h"
#include "ui/layout_metrics.h"
#include "ui/window_chrome.h"

namespace folvin::app {

namespace fs = std::filesystem;

double sidebar_seconds(Instant t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

// Going through double and back can lose a fraction: the cast cuts toward zero to a whole clock
// tick, so a round trip is close to the first instant but need not equal it.
Instant instant_of_sidebar_seconds(double seconds) {
    return Instant(std::chrono::duration_cast<Instant::duration>(std::chrono::duration<double>(seconds)));
}

namespace {

double now_seconds() { return sidebar_seconds(std::chrono::steady_clock::now()); }

ui::Rect pane_area(const UiState& ui, SidebarWindow w) {
    return ui::pane_area_rect(ui.sidebar.open, ui.sidebar.width, w.window_w, w.window_h);
}

SidebarWindow window_of(const App& app) {
    auto [w, h] = app.logical_size();
    return {w, h};
}

std::string_view undo_text() { return settings::is_english() ? "Undo" : "撤销"; }

// The sidebar's width while its width drag runs: the grab offset keeps the edge under the pointer.
bool drag_sidebar_width(UiState& ui, double x) {
    // The 6 is the panel's left margin. With a grab of 4, x = 260 gives 260 - 4 - 6 = 250; x = 100
    // gives 90, raised to 140; x = 700 gives 690, cut to 480.
    const float width = std::clamp(static_cast<float>(x) - ui.sidebar_width_grab - 6.0f, 140.0f, 480.0f);
    // Compared after clamping, so a pointer moving on beyond either limit causes no redraw and
    // does not mark the settings as changed.
    if (width == ui.sidebar.width) return false;
    ui.sidebar.width = width;
    // The settings value moves with the live width at each step, so the end of the drag has
    // nothing left to hand over, even when lost focus ends it.
    settings::SIDEBAR_WIDTH = width;
    settings::CONFIG_DIRTY = true;
    return true;
}

// Whether a point lies over the shown sidebar panel.
bool over_sidebar(const UiState& ui, double x, double y, float window_h) {
    if (!sidebar::sidebar_shown(ui.sidebar.open, ui.sidebar.width)) return false;
    // Both edges count as inside. With an eased width of 200 the panel takes x from 6 to 206; the
    // lower bound sits a hair under 6 so that a coordinate rounded just below the margin still
    // hits.
    return x >= 5.99999976 && x <= 6.0 + sidebar::eased_width(ui.sidebar) && y >= 5.99999976 &&
           y <= sidebar::panel_bottom_room(window_h) + 6.0;
}

// Turns a handler's result into the entry's answer. Requests can add to `changed` but leave
// `consumed` as the handler set it, so carrying out a request does not by itself claim the event.
SidebarInput finish(App& app, sidebar::SidebarResult r) {
    SidebarInput in{r.changed, r.consumed};
    if (!r.requests.empty()) {
        const ui::TextShaper shaper(*app.fonts);
        in.changed |= carry_out_sidebar_requests(*app.ui, std::move(r.requests), shaper, window_of(app));
    }
    return in;
}

}  // namespace

// The result keeps a pointer to the shaper and a reference to `ui`, so it must not outlive either;
// the entries use it within one call. Without a focused leaf, or with a leaf that has no tabs,
// focused_location keeps its default.
sidebar::SidebarEnv sidebar_env(UiState& ui, const ui::TextShaper& shaper, float window_h, double now) {
    sidebar::SidebarEnv env;
    env.shaper = &shaper;
    env.window_height = window_h;
    env.now = now;
    const panes::PaneLeaf* leaf = ui.panes.root.find_leaf(ui.panes.focused_leaf_id);
    if (leaf && !leaf->tabs.empty()) env.focused_location = leaf->active_tab().location;
    // The workspace is captured when the handler calls this, not when the env is built, so the
    // cost falls on the handlers that want it and they get the panes as they are then.
    env.capture_window = [&ui] { return capture_workspace(ui.panes); };
    return env;
}

// Requests run in list order, each on the state the earlier ones left. The list is taken by value
// so that its strings can be moved out. Any non-empty list answers true.
bool carry_out_sidebar_requests(UiState& ui, std::vector<sidebar::SidebarRequest> requests, const ui::TextShaper& shaper,
                                SidebarWindow window) {
    bool changed = false;
    for (sidebar::SidebarRequest& request : requests) {
        std::visit(
            [&](auto& r) {
                using R = std::decay_t<decltype(r)>;
                // Set before the branches, so a request that gives up early still asks for a
                // redraw; one redraw too many is the price.
                changed = true;
                if constexpr (std::is_same_v<R, sidebar::GoToRequest>) {
                    panes::PaneLeaf* leaf = ui.panes.root.find_leaf(ui.panes.focused_leaf_id);
                    // Leaves the visitor for this request alone; the loop goes on with the next
                    // one.
                    if (!leaf || leaf->tabs.empty()) return;
                    if (leaf->active_tab().go_to(shaper, r.location))
                        panes::load_leaf_dir_stats(ui.panes, ui.panes.focused_leaf_id, shaper, ui.job_links());
                    // The location is read back from the tab after go_to, so Recents gets the
                    // folder the tab really shows, also when go_to answered false.
                    sidebar::push_recent(ui.sidebar, shaper, leaf->active_tab().location);
                    // Noting the leaf and location here keeps sidebar_frame_upkeep from seeing the
                    // same navigation as new and pushing it a second time.
                    ui.recents_leaf = ui.panes.focused_leaf_id;
                    ui.recents_location = leaf->active_tab().location;
                } else if constexpr (std::is_same_v<R, sidebar::OpenInNewTabRequest>) {
                    ui.panes.open_in_new_tab(shaper, r.folder, ui.job_links());
                    // Has to be fetched after the open: it is whatever tab that call left focused,
                    // and a reference taken earlier could point into a tab list that has since
                    // grown.
                    panes::Tab& tab = ui.panes.focused_tab();
                    if (r.focus) {
                        tab.focus = *r.focus;
                        // The view height depends on the pane area, and that on the window size
                        // and the sidebar's width, which is why the requests carry a SidebarWindow
                        // along.
                        tab.scroll_focus_into_view(ui.panes.focused_view_height(pane_area(ui, window)));
                    }
                    sidebar::push_recent(ui.sidebar, shaper, tab.location);
                    ui.recents_leaf = ui.panes.focused_leaf_id;
                    ui.recents_location = tab.location;
                } else if constexpr (std::is_same_v<R, sidebar::RebuildWindowRequest>) {
                    apply_layout(ui, r.layout, shaper);
                    // The notes are set without a push, so the folder a rebuilt layout shows first
                    // does not enter Recents as a visit: the next upkeep finds the same leaf and
                    // location.
                    ui.recents_leaf = ui.panes.focused_leaf_id;
                    ui.recents_location = ui.panes.focused_tab().location;
                } else if constexpr (std::is_same_v<R, sidebar::RetitleTagTabsRequest>) {
                    ui.panes.root.retitle_tag_tabs(shaper);
                } else if constexpr (std::is_same_v<R, sidebar::WindowTitleRequest>) {
                    ui.pending_title = std::move(r.title);
                } else if constexpr (std::is_same_v<R, sidebar::ToastRequest>) {
                    ui::ToastAction action;
                    // Only the deleted tag's Undo gets a button. For other ids the default action
                    // stays and r.action is dropped.
                    if (r.action == sidebar::TOAST_UNDO_DELETED_TAG) action = ui::ToastAction{r.action, undo_text()};
                    ui::push_toast(ui.toasts, r.kind, r.text, action, shaper);
                } else if constexpr (std::is_same_v<R, sidebar::WidthDragRequest>) {
                    // From here on sidebar_pointer_moved and sidebar_left_release see this gesture
                    // kind and resize instead of calling the sidebar's handlers. The grab offset
                    // must be stored with it, as drag_sidebar_width subtracts it from each pointer
                    // position.
                    ui.gesture = PointerGesture{kSidebarWidthGesture, 0};
                    ui.sidebar_width_grab = r.grab;
                } else if constexpr (std::is_same_v<R, sidebar::UnfocusFilterRequest>) {
                    ui.panes.set_filter_focus(std::nullopt);
                } else if constexpr (std::is_same_v<R, sidebar::RefreshHoverRequest>) {
                    refresh_sidebar_hover(ui, static_cast<float>(window.window_h));
                }
            },
            request);
    }
    return changed;
}

// ---- Input entries ----

namespace {

sidebar::SidebarEnv app_env(App& app, const ui::TextShaper& shaper) {
    return sidebar_env(*app.ui, shaper, static_cast<float>(app.logical_size().second), now_seconds());
}

}  // namespace

SidebarInput sidebar_left_press(App& app, double x, double y) {
    if (!app.ui || !app.fonts) return {};
    UiState& ui = *app.ui;
    const ui::TextShaper shaper(*app.fonts);
    const sidebar::SidebarEnv env = app_env(app, shaper);
    // Must be read before the press, which may open or close a field; the comparison at the end
    // finds out whether the keyboard changed hands.
    const bool had_keyboard = sidebar_has_keyboard_focus(ui);
    SidebarInput in =
        finish(app, sidebar::sidebar_press(ui.sidebar, static_cast<float>(x), static_cast<float>(y), env));
    // A row the press opened may have added a Recents row and moved the others under the pointer.
    if (in.consumed) in.changed |= refresh_sidebar_hover(ui, env.window_height);
    // The search box or a field that took the keyboard takes it from every other field.
    if (sidebar_has_keyboard_focus(ui)) {
        auto [w, h] = app.logical_size();
        // The search box goes first when both it and an inline field report the focus.
        const TextTarget target = ui.sidebar.search.focused ? TextTarget::SidebarSearch : TextTarget::SidebarEdit;
        in.changed |= focus_text_field(ui, target, shaper, w, h);
    }
    // The search box or a field took the keyboard, or gave it back: the input method follows.
    if (had_keyboard != sidebar_has_keyboard_focus(ui)) update_ime(app);
    return in;
}

SidebarInput sidebar_pointer_moved(App& app, double x, double y) {
    if (!app.ui || !app.fonts) return {};
    UiState& ui = *app.ui;
    // Consumed even when the clamped width did not change, so the panes see none of the drag.
    if (ui.gesture.kind == kSidebarWidthGesture) return {drag_sidebar_width(ui, x), true};
    const ui::TextShaper shaper(*app.fonts);
    const sidebar::SidebarEnv env = app_env(app, shaper);
    SidebarInput in = finish(app, sidebar::sidebar_pointer_move(ui.sidebar, static_cast<float>(x), static_cast<float>(y), env));
    // The hover is left alone while any gesture runs, so a drag begun elsewhere does not light up
    // rows it passes over.
    if (!in.consumed && !ui.gesture.active()) {
        const sidebar::SidebarHit hit =
            sidebar::sidebar_hit_test(ui.sidebar, static_cast<float>(x), static_cast<float>(y), env.window_height);
        // Also called for a miss: that clears the mark when the pointer leaves the sidebar, while
        // the move stays unconsumed and goes on to the panes.
        in.changed |= sidebar::set_sidebar_hover(ui.sidebar, hit);
        in.consumed = hit.code != sidebar::HIT_NONE;
    }
    return in;
}

SidebarInput sidebar_left_release(App& app, double x, double y) {
    if (!app.ui || !app.fonts) return {};
    UiState& ui = *app.ui;
    if (ui.gesture.kind == kSidebarWidthGesture) {
        // The release point may differ from the last move, so the width is settled once more
        // before the gesture ends. The answer is `changed` whatever this returns, because the
        // resize line loses its drag colour.
        drag_sidebar_width(ui, x);
        ui.gesture = PointerGesture{};
        return {true, true};
    }
    const ui::TextShaper shaper(*app.fonts);
    const sidebar::SidebarEnv env = app_env(app, shaper);
    return finish(app, sidebar::sidebar_release(ui.sidebar, static_cast<float>(x), static_cast<float>(y), env));
}

SidebarInput sidebar_secondary_press(App& app, double x, double y) {
    if (!app.ui || !app.fonts) return {};
    UiState& ui = *app.ui;
    const ui::TextShaper shaper(*app.fonts);
    const sidebar::SidebarEnv env = app_env(app, shaper);
    return finish(app, sidebar::sidebar_secondary_press(ui.sidebar, static_cast<float>(x), static_cast<float>(y), env));
}

SidebarInput sidebar_wheel(App& app, double x, double y, float dy) {
    if (!app.ui) return {};
    UiState& ui = *app.ui;
    const float h = static_cast<float>(app.logical_size().second);
    if (!over_sidebar(ui, x, y, h)) return {};
    // Consumed even when nothing could scroll, so a wheel turned at the end of the list does not
    // start scrolling the panes.
    return {sidebar::scroll_sidebar(ui.sidebar, dy, h), true};
}

// An open colour editor counts only while its hex field is focused; otherwise typing stays with
// the panes. Presses compare this before and after to move the input method, so a new kind of
// sidebar text field has to be added here too.
bool sidebar_has_keyboard_focus(const UiState& ui) {
    return ui.sidebar.search.focused || ui.sidebar.layout_rename || ui.sidebar.tag_rename ||
           (ui.sidebar.colour_editor && ui.sidebar.colour_editor->hex_focused);
}

SidebarInput sidebar_text(App& app, std::string_view text) {
    if (!app.ui || !app.fonts) return {};
    UiState& ui = *app.ui;
    const ui::TextShaper shaper(*app.fonts);
    // The search box is asked first and the inline fields second; a false answer means the text
    // was not taken. Only the search gets the time, since its edits drive the debounce.
    if (sidebar::search_insert_text(ui.sidebar, text, shaper, now_seconds())) return {true, true};
    if (sidebar::sidebar_insert_text(ui.sidebar, text, shaper)) return {true, true};
    return {};
}

SidebarInput sidebar_backspace(App& app) {
    if (!app.ui || !app.fonts) return {};
    UiState& ui = *app.ui;
    const ui::TextShaper shaper(*app.fonts);
    if (sidebar::search_delete_backward(ui.sidebar, shaper, now_seconds())) return {true, true};
    if (sidebar::sidebar_delete_backward(ui.sidebar, shaper)) return {true, true};
    return {};
}

SidebarInput sidebar_escape_key(App& app) {
    if (!app.ui || !app.fonts) return {};
    const bool taken = sidebar::sidebar_escape(app.ui->sidebar, ui::TextShaper(*app.fonts));
    return {taken, taken};
}

SidebarInput sidebar_enter_key(App& app) {
    if (!app.ui || !app.fonts) return {};
    UiState& ui = *app.ui;
    if (!sidebar::sidebar_text_field_active(ui.sidebar)) return {};
    const ui::TextShaper shaper(*app.fonts);
    const sidebar::SidebarEnv env = app_env(app, shaper);
    sidebar::SidebarResult r;
    // Set ahead of the commit: with a field active, Enter belongs to the sidebar even if the
    // commit changes nothing, and must not open an entry in the panes.
    r.consumed = true;
    // The commit can queue requests in `r` while its return value becomes `changed`; finish() then
    // carries those requests out.
    r.changed = sidebar::commit_sidebar_edit(ui.sidebar, env, r);
    return finish(app, std::move(r));
}

bool sidebar_focus_lost_event(App& app) {
    if (!app.ui) return false;
    UiState& ui = *app.ui;
    bool changed = sidebar::sidebar_focus_lost(ui.sidebar);
    // The button's release may go to another window, so the drag ends here; otherwise the width
    // would go on following the pointer after focus returns. The width reached is kept.
    if (ui.gesture.kind == kSidebarWidthGesture) {
        ui.gesture = PointerGesture{};
        changed = true;
    }
    return changed;
}

SidebarInput file_drag_over_sidebar(UiState& ui, double x, double y, float window_h) {
    const std::optional<std::size_t> before = ui.sidebar.file_drop_row;
    const auto id = sidebar::file_drag_over_sidebar(ui.sidebar, static_cast<float>(x), static_cast<float>(y), window_h);
    // Moving within one row answers unchanged but consumed, so the drop target holds without a
    // redraw per move.
    return {before != ui.sidebar.file_drop_row, id.has_value()};
}

SidebarInput drop_files_on_sidebar(UiState& ui, double x, double y, float window_h, const std::vector<fs::path>& paths,
                                   const ui::TextShaper& shaper) {
    // The target is looked up again at the drop point instead of relying on the mark from the last
    // move.
    const auto id = sidebar::file_drag_over_sidebar(ui.sidebar, static_cast<float>(x), static_cast<float>(y), window_h);
    const bool marked = ui.sidebar.file_drop_row.has_value();
    ui.sidebar.file_drop_row.reset();
    // No tag under the point: the files are not taken, and a redraw is asked for only when a mark
    // had to be removed.
    if (!id) return {marked, false};
    // Rows and open tag tabs are reloaded only when the tagging reports success. The drop is
    // consumed either way, so it does not fall through to a pane.
    if (sidebar::tag_dropped_files(paths, *id)) {
        sidebar::refresh_tags_section(ui.sidebar, shaper);
        ui.panes.reload_tag_leaves(shaper, ui.job_links());
    }
    return {true, true};
}

SidebarInput sidebar_file_drag_over(App& app, double x, double y) {
    if (!app.ui) return {};
    return file_drag_over_sidebar(*app.ui, x, y, static_cast<float>(app.logical_size().second));
}

SidebarInput sidebar_drop_files(App& app, double x, double y, const std::vector<fs::path>& paths) {
    if (!app.ui || !app.fonts) return {};
    return drop_files_on_sidebar(*app.ui, x, y, static_cast<float>(app.logical_size().second), paths,
                                 ui::TextShaper(*app.fonts));
}

bool run_sidebar_toast_action(UiState& ui, std::uint8_t action, const ui::TextShaper& shaper, SidebarWindow window) {
    if (action != sidebar::TOAST_UNDO_DELETED_TAG) return false;
    sidebar::SidebarResult r;
    if (sidebar::undo_deleted_tag(ui.sidebar, shaper, r)) carry_out_sidebar_requests(ui, std::move(r.requests), shaper, window);
    // The id was the sidebar's, so it is taken even when there was no tag left to restore.
    return true;
}

SidebarInput sidebar_toast_action(App& app, std::uint8_t action) {
    if (!app.ui || !app.fonts) return {};
    const bool taken = run_sidebar_toast_action(*app.ui, action, ui::TextShaper(*app.fonts), window_of(app));
    return {taken, taken};
}

// False means that adding was refused; nothing is saved then. Removing always goes on to the save.
bool toggle_bookmark(UiState& ui, const ui::TextShaper& shaper, const fs::path& location) {
    if (sidebar::is_bookmarked(ui.sidebar, location)) {
        sidebar::remove_bookmark(ui.sidebar, location);
    } else if (!sidebar::add_bookmark(ui.sidebar, shaper, location)) {
        return false;
    }
    sidebar::save_bookmarks(ui.sidebar);
    return true;
}

bool toggle_bookmark_of_focused(UiState& ui, const ui::TextShaper& shaper) {
    const panes::PaneLeaf* leaf = ui.panes.root.find_leaf(ui.panes.focused_leaf_id);
    if (!leaf || leaf->tabs.empty()) return false;
    return toggle_bookmark(ui, shaper, leaf->active_tab().location);
}

// Makes no comparison with the notes, unlike the upkeep, so a call for an unchanged location
// pushes it again.
void record_visit(UiState& ui, const ui::TextShaper& shaper) {
    const panes::PaneLeaf* leaf = ui.panes.root.find_leaf(ui.panes.focused_leaf_id);
    if (!leaf || leaf->tabs.empty()) return;
    const fs::path& location = leaf->active_tab().location;
    sidebar::push_recent(ui.sidebar, shaper, location);
    ui.recents_leaf = ui.panes.focused_leaf_id;
    ui.recents_location = location;
}

// ---- Frame, loop, drain and flush ----

bool refresh_sidebar_hover(UiState& ui, float window_h) {
    const sidebar::Sidebar& sb = ui.sidebar;
    if (sb.section_drag || sb.tag_drag || sb.colour_drag != sidebar::ColourDrag::none) return false;
    // Uses the stored cursor position, so it works without a pointer event, such as after rows
    // were added or removed.
    const sidebar::SidebarHit hit =
        ui.gesture.active() ? sidebar::SidebarHit::none()
                            : sidebar::sidebar_hit_test(sb, static_cast<float>(ui.cursor_x),
                                                        static_cast<float>(ui.cursor_y), window_h);
    return sidebar::set_sidebar_hover(ui.sidebar, hit);
}

bool sidebar_frame_upkeep(UiState& ui, const ui::TextShaper& shaper, float window_h) {
    bool changed = false;
    const panes::PaneLeaf* leaf = ui.panes.root.find_leaf(ui.panes.focused_leaf_id);
    if (leaf && !leaf->tabs.empty()) {
        const fs::path& location = leaf->active_tab().location;
        // A focus move to another leaf is no visit; a new location in the same leaf is.
        if (ui.recents_leaf == ui.panes.focused_leaf_id && ui.recents_location != location) {
            sidebar::push_recent(ui.sidebar, shaper, location);
            changed = true;
        }
        // Updated on a mere focus move too. Going from leaf 1 at A to leaf 2 at B pushes nothing
        // but notes 2 and B; when leaf 2 then goes to C, the leaf matches, the location differs
        // and C is pushed. Switching to another tab of the same leaf with a different folder
        // counts the same way.
        ui.recents_leaf = ui.panes.focused_leaf_id;
        ui.recents_location = location;
    }
    // `|=` evaluates its right side in any case, so both sections are refreshed even when
    // something has already changed; `||` would skip them.
    changed |= sidebar::refresh_tags_section(ui.sidebar, shaper);
    changed |= sidebar::refresh_layouts_section(ui.sidebar, shaper);
    // Rows came or went under the resting pointer.
    if (changed) refresh_sidebar_hover(ui, window_h);
    return changed;
}

void draw_sidebar_layer(ui::FrameBuilder& b, const UiState& ui, std::uint32_t W, std::uint32_t H, std::uint16_t font_px) {
    const settings::ThemeColors& c = settings::current_theme_colors();
    const sidebar::Sidebar& sb = ui.sidebar;
    sidebar::SidebarDrawArgs args;
    args.theme = &c;
    args.window_height = static_cast<float>(H);
    args.pointer_x = static_cast<float>(ui.cursor_x);
    args.pointer_y = static_cast<float>(ui.cursor_y);
    args.font_px = font_px;
    args.light = settings::current_theme_is_light();
    args.icon_slot = [&ui](const files::IconKey& key) -> std::optional<std::uint32_t> {
        auto it = ui.icon_slots.find(key);
        // An icon without a slot answers nullopt; drawing does not load it.
        if (it == ui.icon_slots.end()) return std::nullopt;
        return it->second;
    };
    b.push_clip_rect(0, sidebar_clip(sb.open, sb.width, W, H));
    if (sidebar::sidebar_shown(sb.open, sb.width)) sidebar::draw_sidebar(b, sb, args);
    // Popped before the seam, which is drawn across the panel's edge and must not be cut by the
    // sidebar's clip.
    b.pop_clip(0);

    // The seam: the band joining the sidebar's top row to the panes' tab strips, and the resize line.
    const float s = sidebar::eased_width(sb);
    const float T = ui::tab_strip_height();
    if (s > 0.5f) {
        const ui::Rect area = ui::pane_area_rect(sb.open, sb.width, W, H);
        // Reaches 6 pixels into both sides. With s = 200 the panel ends at 206; if the panes begin
        // at 212, the band runs from 200 to 212 + 6 = 218, 18 wide. The floor of 0 keeps a
        // negative width out.
        const float w = std::max(0.0f, area.x + 6.0f - s);
        ui::push_rect(b.layer(0), s, 6, w, T, c[26], 0);
        render::RectItem top = ui::make_rect(s, 6, w, 1, c[20], 0);
        // Built by hand rather than through push_rect because `snap` has to be cleared before the
        // item goes in.
        top.snap = 0;
        b.layer(0).push_rect(top);
        // The band's last pixel row: with T = 36 it covers y from 6 to 42 and this line sits at
        // 41.
        ui::push_rect(b.layer(0), s, 6 + T - 1, w, 1, c[27], 0);
    }
    const bool dragging = ui.gesture.kind == kSidebarWidthGesture;
    // The drag alone is enough to show the line, since the pointer may have run past the width
    // limits and no longer be over it.
    if (dragging || sb.hover.code == sidebar::HIT_RESIZE) {
        const float bottom = std::max(static_cast<float>(H) - 12.0f, 0.0f) + 6.0f;
        // Two pixels centred on the panel's edge at s + 6. With H = 640 and T = 36, bottom is 628
        // + 6 = 634 and the line runs from 42 for 592 pixels; in a very low window the height
        // stops at 0.
        ui::push_rect(b.layer(0), s + 5, T + 6, 2, std::max(0.0f, bottom - (T + 6)), dragging ? c[25] : c[24], 1);
    }
}

std::optional<Instant> sidebar_search_edit_instant(const UiState& ui) {
    if (!ui.sidebar.search.edited_at) return std::nullopt;
    return instant_of_sidebar_seconds(*ui.sidebar.search.edited_at);
}

bool start_sidebar_file_search(UiState& ui) {
    std::vector<fs::path> locations;
    ui.panes.root.for_each_leaf([&](const panes::PaneLeaf& leaf) {
        // Takes the tabs in the background as well as the active ones; a folder open twice is
        // listed twice.
        for (const panes::Tab& t : leaf.tabs) locations.push_back(t.location);
    });
    std::optional<sidebar::SearchStart> start =
        sidebar::start_file_search(ui.sidebar, locations, ui.search_chan.sender(), ui.wake);
    // No job may come back, and then no search is spawned. The function still answers true, since
    // the call may have cleared the shown results.
    if (start) files::spawn_file_search(std::move(start->job));
    return true;
}

}  // namespace folvin::app
