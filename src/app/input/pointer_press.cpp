#include "app/input/pointer_press.h"

#include <algorithm>

#include "app/frame/frame_collect.h"
#include "app/glue/menu_glue.h"
#include "app/glue/sidebar_glue.h"
#include "app/glue/view_switch.h"
#include "app/input/key_input.h"
#include "app/input/pointer_gesture.h"
#include "app/input/pointer_hover.h"
#include "app/input/preview_pointer.h"
#include "files/drives.h"
#include "files/listing.h"
#include "palette/actions.h"
#include "palette/documents.h"
#include "panes/bottom_bar.h"
#include "panes/details_geometry.h"
#include "panes/leaf_emit.h"
#include "panes/nav_bar.h"
#include "panes/pane_hit.h"
#include "panes/start_page.h"
#include "panes/tab_jobs.h"
#include "panes/views/gallery.h"
#include "panes/views/gallery_overlay.h"
#include "panes/views/view_drags.h"
#include "settings/i18n.h"
#include "settings/view_settings.h"
#include "ui/fatal.h"
#include "ui/layout_metrics.h"
#include "ui/vector_glyphs.h"
#include "ui/window_chrome.h"

namespace folvin::app {

namespace {

// The pane under the press and where the pointer lies in it.
struct PressContext {
    panes::LeafRect rect;
    float x = 0, y = 0;    // window
    float lx = 0, ly = 0;  // pane
    std::uint32_t window_width = 0;
};

// Arms a gesture pressed at (x, y) on a target; the caller adds what its kind needs.
PointerGesture& arm(UiState& ui, std::uint8_t kind, std::uint32_t target, float x, float y) {
    ui.gesture = PointerGesture{};
    ui.gesture.kind = kind;
    ui.gesture.target = target;
    ui.gesture.press_x = x;
    ui.gesture.press_y = y;
    return ui.gesture;
}

void close_dropdowns(panes::PaneLeaf& leaf) {
    leaf.history_open = false;
    leaf.history_labels.reset();
    leaf.crumb_menu.reset();
}

void vanished_toast(UiState& ui, const ui::TextShaper& text) {
    ui::push_toast(ui.toasts, ui::ToastKind::info,
                   settings::is_english() ? "This folder was deleted or moved" : "该目录已被删除或移走", {}, text);
}

// After a tab moved to another folder: its folder statistics.
void after_move(UiState& ui, std::uint32_t leaf_id, const ui::TextShaper& text) {
    panes::load_leaf_dir_stats(ui.panes, leaf_id, text, ui.job_links());
}

// The chevron after a breadcrumb segment toggles the dropdown of the folders below that segment.
void toggle_crumb_menu(panes::PaneLeaf& leaf, std::size_t segment, float leaf_width, const ui::PaneMetrics& m,
                       const ui::TextShaper& text) {
    leaf.history_open = false;
    leaf.history_labels.reset();
    const panes::Tab& tab = leaf.active_tab();
    const std::vector<float> widths = panes::trail_label_widths(tab);
    const auto crumbs =
        panes::breadcrumb_layout(widths, tab.trail_scroll, panes::current_trail_segment(tab), leaf_width, m);
    if (segment >= crumbs.size() || segment >= tab.trail_segments.size()) return;
    const float x = crumbs[segment].chevron.x;
    if (leaf.crumb_menu) {
        const bool same = leaf.crumb_menu->x == x;
        leaf.crumb_menu.reset();
        if (same) return;
    }
    if (!crumbs[segment].has_chevron) return;
    panes::CrumbMenu menu;
    menu.x = x;
    if (auto listed = files::list_location(tab.trail_segments[segment])) {
        for (const files::FileEntry& e : *listed) {
            if (!e.is_dir) continue;
            const std::filesystem::path p(e.path);
            menu.items.emplace_back(p, text.shape(p.filename().string()));
            if (menu.items.size() == panes::kCrumbMenuMaxRows) break;
        }
    }
    leaf.crumb_menu = std::move(menu);
}

// The navigation bar; none when the press lies elsewhere.
std::optional<bool> nav_bar_press(UiState& ui, panes::PaneLeaf& leaf, const PressContext& c, bool focus_change,
                                  const ui::TextShaper& text) {
    const ui::PaneMetrics m = panes::leaf_metrics(leaf);
    const panes::NavBarHit hit =
        panes::leaf_nav_bar_hit_test(leaf, c.lx, c.ly, c.rect.w, m, panes::dropdown_bounds(c.rect.x, static_cast<float>(c.window_width)));
    if (hit.code == panes::nav_hit::none) return std::nullopt;
    panes::Tab& tab = leaf.active_tab();
    bool moved = false;
    bool open_history = false;
    switch (hit.code) {
        case panes::nav_hit::back: moved = tab.go_back(text); break;
        case panes::nav_hit::forward: moved = tab.go_forward(text); break;
        case panes::nav_hit::up: moved = tab.go_up(text); break;
        case panes::nav_hit::history_button: open_history = !leaf.history_open; break;
        case panes::nav_hit::history_row:
            if (hit.index < tab.history.size() && hit.index != tab.history_index) {
                tab.history_index = hit.index;
                const std::filesystem::path target = tab.history[hit.index];
                if (target != tab.location) tab.navigate(text, target);
                moved = true;
            }
            break;
        case panes::nav_hit::bookmark: toggle_bookmark(ui, text, tab.location); break;
        case panes::nav_hit::segment:
            if (hit.index >= tab.first_missing_segment && tab.missing) {
                vanished_toast(ui, text);
            } else if (hit.index < tab.trail_segments.size() && tab.trail_segments[hit.index] != tab.location) {
                moved = tab.go_to(text, std::filesystem::path(tab.trail_segments[hit.index]));
            }
            break;
        case panes::nav_hit::chevron:
            toggle_crumb_menu(leaf, hit.index, c.rect.w, m, text);
            return true;
        case panes::nav_hit::crumb_row:
            if (leaf.crumb_menu && hit.index < leaf.crumb_menu->items.size()) {
                const std::filesystem::path target = leaf.crumb_menu->items[hit.index].first;
                if (target != tab.location) moved = tab.go_to(text, target);
            }
            break;
        case panes::nav_hit::path_empty:
            // Path mode of the palette on this folder; a second press closes it.
            palette::open_path_mode_at(ui.palette, text, tab.location);
            break;
        default: break;
    }
    leaf.crumb_menu.reset();
    leaf.history_open = open_history;
    if (open_history)
        leaf.build_history_labels(text);
    else
        leaf.history_labels.reset();
    if (moved) after_move(ui, leaf.id, text);
    if (hit.code <= panes::nav_hit::up) return moved || focus_change;
    return true;
}

// The tab strip; none when the press lies on no tab and no button.
std::optional<bool> tab_strip_press(UiState& ui, panes::PaneLeaf& leaf, const PressContext& c, bool focus_change,
                                    const ui::TextShaper& text) {
    const float left = ui::left_chrome_inset(c.rect.x, c.rect.y);
    const float right = ui::right_chrome_inset(c.rect.x, c.rect.y, c.rect.w, c.window_width);
    const panes::TabStripHit hit = panes::leaf_tab_strip_hit_test(leaf, c.rect.w, left, right, c.lx, c.ly);
    switch (hit.code) {
        case panes::TabStripHitCode::tab: {
            arm(ui, kGestureTabPress, leaf.id, c.x, c.y).index = hit.index;
            close_dropdowns(leaf);
            return focus_change;
        }
        case panes::TabStripHitCode::close:
            leaf.hovered_tab.reset();
            leaf.close_hovered = false;
            close_dropdowns(leaf);
            ui.panes.close_tab(text, leaf.id, hit.index);
            return true;
        case panes::TabStripHitCode::new_tab: {
            const std::uint32_t id = leaf.id;
            close_dropdowns(leaf);
            ui.panes.focused_leaf_id = id;
            ui.panes.new_tab_here(text, ui.job_links());
            return true;
        }
        case panes::TabStripHitCode::none: break;
    }
    return std::nullopt;
}

// A start-page row of the pane under the pointer runs what it names: the palette, a new tab, the
// sidebar's search box, or (the install row) the palette's install page. False when the press lies on
// no row.
bool start_page_press(UiState& ui, const PressContext& c, const PressEnv& env) {
    panes::PaneLeaf* leaf = ui.panes.root.find_leaf(c.rect.id);
    if (!leaf) ui::fatal("id from layout");
    const auto row = panes::leaf_start_page_row(*leaf, c.rect, panes::leaf_metrics(*leaf), c.x, c.y);
    if (!row) return false;
    const ui::TextShaper& text = *env.text;
    const std::uint8_t kind = leaf->active_tab().start_page->rows[*row].kind;
    if (kind == panes::START_ROW_INSTALL) {
        ui.palette.open(text);
        palette::open_install_page(ui.palette, text);
        return true;
    }
    const auto command = static_cast<settings::Command>(kind);
    const KeyEnv keys{text, ui::pane_area_rect(ui.sidebar.open, ui.sidebar.width, env.width, env.height),
                      app_text_clipboard(), ui.wake, env.width, env.height};
    switch (command) {
        case settings::Command::TogglePalette: ui.palette.open(text); break;
        case settings::Command::NewTab:
            run_command(ui, keys, command);
            after_move(ui, ui.panes.focused_leaf_id, text);
            break;
        case settings::Command::FocusSidebarSearch: run_command(ui, keys, command); break;
        default: break;
    }
    return true;
}

// A double press on an item opens it: a folder in the tab, a file with its application.
void open_pressed_item(UiState& ui, panes::PaneLeaf& leaf, panes::Tab& tab, const std::filesystem::path& path,
                       bool is_folder, const PressEnv& env) {
    if (is_folder) {
        if (tab.go_to(*env.text, path)) after_move(ui, leaf.id, *env.text);
    } else if (env.open_file) {
        env.open_file(path.native());
    }
}

// A press on a row body that is not a check box, an expander or a drag: focus, double-click, slow
// rename.
bool row_body_press(UiState& ui, panes::PaneLeaf& leaf, std::size_t v, const std::filesystem::path& path,
                    bool is_folder, const PressEnv& env) {
    panes::Tab& tab = leaf.active_tab();
    const bool was_focused = tab.focus && *tab.focus == path;
    // The same row, soon enough, and still the same item: when the rows changed between the two
    // presses (a reload, a new sort) the row may now hold another file, which is not opened.
    const bool double_click = leaf.last_row_press && leaf.last_row_press->second == v && was_focused &&
                              std::max(0.0, env.now - leaf.last_row_press->first) <= kDoubleClickSeconds;
    const bool none_selected = tab.selection.empty();
    tab.focus = path;
    if (tab.view_mode == panes::ViewMode::gallery)
        tab.gallery_target = static_cast<float>(std::min(v, tab.rows.size() - 1));
    if (double_click) {
        leaf.last_row_press.reset();
        open_pressed_item(ui, leaf, tab, path, is_folder, env);
        return true;
    }
    leaf.last_row_press = std::make_pair(env.now, v);
    if (none_selected && was_focused && tab.view_mode == panes::ViewMode::details && !path.empty() &&
        !files::is_drive_root(path))
        ui.pending_slow_rename = path;
    return true;
}

// A press on an item: without Shift it may start dragging the item, or the selection holding it (only
// top-most paths: a selected folder's loaded descendants travel with it, not beside it); with Shift or
// Ctrl it extends the selection and is done. True when done.
bool drag_or_extend(UiState& ui, panes::PaneLeaf& leaf, panes::Tab& tab, const std::filesystem::path& path,
                    const PressContext& c, const PressEnv& env) {
    if (!env.shift) {
        PointerGesture& g = arm(ui, kGestureFileDrag, leaf.id, c.x, c.y);
        g.index = leaf.active;
        g.ctrl = env.ctrl;
        ui.dragged_paths = panes::paths_for_file_op(tab.is_selected(path) ? tab.selected_paths()
                                                                          : std::vector<std::filesystem::path>{path});
    }
    if (!env.shift && !env.ctrl) return false;
    tab.extend_selection(*env.text, path, env.shift, false);
    leaf.last_row_press.reset();
    return true;
}

// A press on an item of the column view: its check box, a selection with shift or ctrl, a double
// click that opens it, or a plain press that selects it in its column (and opens the next column for
// a folder).
bool column_item_press(UiState& ui, panes::PaneLeaf& leaf, panes::ColumnRowHit hit, const PressContext& c,
                       const PressEnv& env) {
    panes::Tab& tab = leaf.active_tab();
    if (hit.entry >= tab.entries.size()) return true;
    const std::filesystem::path path(tab.entry_path_bytes(hit.entry));
    const bool is_folder = tab.entries[hit.entry].is_dir;
    if (tab.column_checkbox_hit_test(c.lx, c.rect.w, hit.column)) {
        tab.extend_selection(*env.text, path, env.shift, true);
        leaf.last_row_press.reset();
        return true;
    }
    // While the batch-rename bar belongs to this pane, the body of an item it renames edits its new name.
    if (batch_rename_item_press(ui, leaf, path, *env.text)) {
        leaf.last_row_press.reset();
        return true;
    }
    if (drag_or_extend(ui, leaf, tab, path, c, env)) return true;
    const bool double_click = leaf.last_row_press && leaf.last_row_press->second == hit.entry &&
                              std::max(0.0, env.now - leaf.last_row_press->first) <= kDoubleClickSeconds;
    if (double_click) {
        leaf.last_row_press.reset();
        open_pressed_item(ui, leaf, tab, path, is_folder, env);
        return true;
    }
    leaf.last_row_press = std::make_pair(env.now, static_cast<std::size_t>(hit.entry));
    if (auto job = tab.open_column(hit.column, path, is_folder))
        panes::start_child_listings(tab, {std::move(*job)}, ui.job_links());
    return true;
}

// The content of the pane: scrollbar, header, rows, background.
bool content_press(UiState& ui, panes::PaneLeaf& leaf, const PressContext& c, bool focus_change, const PressEnv& env) {
    panes::Tab& tab = leaf.active_tab();
    // A press acts on the selection as the person made it: a select-all still under way lands first.
    if (env.text) tab.finish_select_all(*env.text);
    const auto [m, content] = panes::leaf_content(leaf, c.rect.w, c.rect.h);
    const float cx = c.lx - content.x_off, cy = c.ly - content.y_off;

    // 1. A start page beside other tabs answers through its own rows.
    if (panes::is_welcome_location(tab.location)) return start_page_press(ui, c, env) || focus_change;

    // 2. The list's scrollbar.
    const float item = panes::view_item_height(tab.zoom_shown, tab.view_mode);
    const float rows_top = panes::rows_top_offset(tab.view_mode, m);
    if (auto sb = panes::list_scrollbar_layout(tab.list_scroll, tab.row_count(content.w), item, content.w, content.h,
                                               content.bottom_reserve, rows_top)) {
        if (cx >= sb->track.x && cx <= sb->track.x + sb->track.w && cy >= sb->track.y &&
            cy <= sb->track.y + sb->track.h) {
            float offset = 0;
            if (cy >= sb->thumb.y && cy <= sb->thumb.y + sb->thumb.h) {
                offset = cy - sb->thumb.y;
            } else {
                offset = sb->thumb.h / 2;
                tab.list_scroll = panes::scroll_from_thumb(cy - offset, tab.row_count(content.w), item, content.w,
                                                           content.h, content.bottom_reserve, rows_top);
            }
            arm(ui, kGestureScrollbar, leaf.id, c.x, c.y).offset = offset;
            return true;
        }
    }

    const float bar = panes::bottom_bar_height(leaf.bottom_bar_reveal, leaf.rename_band);

    // 3. The gallery's buttons, panel and strip.
    if (tab.view_mode == panes::ViewMode::gallery) {
        if (panes::gallery_overlay_press(tab, c.lx, c.ly, c.rect.w, c.rect.h, bar)) return true;
        if (auto d = panes::gallery_drag_press(tab, c.lx, c.ly, c.rect.w, c.rect.h, bar, ui.column_headers)) {
            PointerGesture& g = arm(ui, d->kind, leaf.id, c.x, c.y);
            g.offset = d->offset;
            g.column = d->vertical ? 1 : 0;
            return true;
        }
        // A thumbnail's check box toggles it.
        if (!tab.rows.empty() && (!tab.strip_floating || tab.strip_fade >= 0.95f)) {
            const panes::GalleryLayout l = panes::gallery_layout(tab, 0, 0, c.rect.w, c.rect.h, bar);
            if (auto i = panes::filmstrip_checkbox_at(l, tab.rows.size(), tab.gallery_shown, c.lx, c.ly)) {
                tab.toggle_select(*env.text, std::filesystem::path(tab.entry_path_bytes(tab.rows[*i].entry)));
                leaf.last_row_press.reset();
                return true;
            }
        }
        // The image's toolbar buttons and pans.
        if (preview_press(ui, leaf, c.rect, c.lx, c.ly, c.x, c.y) != 2) return true;
    }

    // 4. The column view's preview splitter.
    if (tab.view_mode == panes::ViewMode::column_view) {
        if (auto d = panes::column_drag_press(tab, c.lx, c.ly, c.rect.w, c.rect.h, bar, panes::rows_top_offset(tab.view_mode, m))) {
            arm(ui, d->kind, leaf.id, c.x, c.y).offset = d->offset;
            return true;
        }
        // The preview column's toolbar buttons and pans.
        if (preview_press(ui, leaf, c.rect, c.lx, c.ly, c.x, c.y) != 2) return true;
        if (tab.column_hover) return column_item_press(ui, leaf, *tab.column_hover, c, env);
    }
    // 5. The side detail panel: its resize edge, its preview, and every other press inside it.
    if (auto r = side_panel_press(ui, leaf, c.rect, c.lx, c.ly, c.x, c.y)) return *r;

    // 6. The details header.
    if (tab.view_mode == panes::ViewMode::details) {
        const std::uint8_t grip =
            panes::header_grip_hit_test(cx, cy, leaf.column_order, leaf.name_column_width, leaf.column_widths, m);
        if (grip != panes::kNoColumn) {
            PointerGesture& g = arm(ui, kGestureColumnResize, leaf.id, c.lx, c.ly);
            g.column = grip;
            const auto kind = panes::column_kind_from_code(grip);
            g.offset = kind ? leaf.column_widths.width(*kind) : leaf.name_column_width;
            for (std::size_t k = 0; k < g.widths.size(); ++k) g.widths[k] = leaf.column_widths.w[k];
            return focus_change;
        }
        if (auto header = panes::header_layout_at_y(cy, leaf.column_order, leaf.name_column_width,
                                                    leaf.column_widths, m)) {
            for (const panes::HeaderCell& cell : header->cells()) {
                if (cx >= cell.x && cx < cell.x + cell.width) {
                    arm(ui, kGestureHeaderPress, leaf.id, c.x, c.y).column = cell.code;
                    return focus_change;
                }
            }
            if (panes::header_cell_hit_test(cx, cy, leaf.column_order, leaf.name_column_width, leaf.column_widths,
                                            m) == panes::kNameColumn) {
                const float box = 12.0f * settings::SPACING.load() + 16.0f;
                if (cx >= box && cx < box + 26.0f) {
                    if (tab.all_visible_selected())
                        tab.clear_selection(*env.text);
                    else
                        tab.select_all_visible(*env.text);
                } else {
                    tab.toggle_sort(panes::SortKey::name);
                }
                return true;
            }
        }
    }

    // 7. The row the hover pass marked under the pointer.
    if (tab.hovered_row) {
        const std::size_t v = *tab.hovered_row;
        if (v >= tab.rows.size()) return focus_change;
        const panes::VisibleRow row = tab.rows[v];
        if (row.entry >= tab.entries.size()) ui::fatal("row entry");
        const files::FileEntry& e = tab.entries[row.entry];
        const bool is_folder = e.is_dir;
        const std::filesystem::path path(e.path);
        panes::RowPrefixZone zone = panes::RowPrefixZone::elsewhere;
        if (tab.view_mode == panes::ViewMode::details) {
            const float name_x = panes::header_layout(leaf.column_order, leaf.name_column_width, leaf.column_widths).name.x;
            zone = panes::row_prefix_hit_test(cx - name_x, row.depth, panes::row_can_expand(tab, v));
        } else if (tab.view_mode == panes::ViewMode::icon_grid && tab.hovered_part) {
            zone = panes::RowPrefixZone::check_box;
        }
        if (zone == panes::RowPrefixZone::check_box) {
            tab.extend_selection(*env.text, path, env.shift, true);
            leaf.last_row_press.reset();
            return true;
        }
        if (zone == panes::RowPrefixZone::expander) {
            leaf.last_row_press.reset();
            panes::toggle_folder_expanded(ui.panes, leaf.id, path, *env.text, ui.job_links());
            return true;
        }
        // While the batch-rename bar belongs to this pane, a row's body edits the row's new name.
        const bool batch_here = ui.batch_rename && ui.batch_rename->leaf == leaf.id &&
                                tab.view_mode == panes::ViewMode::details;
        if (batch_here) {
            menus::open_batch_rename_row_editor(*ui.batch_rename, path, *env.text);
            return true;
        }
        if (drag_or_extend(ui, leaf, tab, path, c, env)) return true;
        if (tab.view_mode == panes::ViewMode::details && !tab.location.empty() && panes::gets_folder_stats(e)) {
            const std::uint8_t stat =
                panes::stat_column_at(cx, leaf.column_order, leaf.name_column_width, leaf.column_widths);
            if (stat != panes::kNameColumn) {
                leaf.last_row_press.reset();
                const std::uint32_t index = row.entry;
                ui.dir_stats_cache.erase(panes::path_key(path));
                tab.entries[index].stats = files::FolderStats{};  // counted again, "…" meanwhile
                tab.entry_labels.erase(index);
                tab.start_dir_stats(std::span<const std::uint32_t>(&index, 1), ui.dir_stats_chan.sender(), ui.wake);
                return true;
            }
        }
        return row_body_press(ui, leaf, v, path, is_folder, env);
    }

    // 8. The background starts a marquee; in the gallery only the strip's background does.
    if (tab.view_mode == panes::ViewMode::gallery) {
        if (tab.strip_floating && tab.strip_fade < 0.95f) return focus_change;
        const panes::GalleryLayout l = panes::gallery_layout(tab, 0, 0, c.rect.w, c.rect.h, bar);
        if (!l.strip.contains(c.lx, c.ly)) return focus_change;
    }
    leaf.last_row_press.reset();
    PointerGesture& g = arm(ui, kGestureMarquee, leaf.id, c.x, c.y);
    g.ctrl = env.ctrl;
    g.offset = marquee_anchor(leaf, c.rect, c.y);
    ui.marquee_base = env.ctrl ? tab.selected_paths() : std::vector<std::filesystem::path>{};
    return true;
}

}  // namespace

bool handle_pane_click(UiState& ui, const PressEnv& env) {
    // 0. The press's modifiers; an earlier slow-click request is dropped.
    ui.press_shift = env.shift;
    ui.press_ctrl = env.ctrl;
    ui.pending_slow_rename.reset();
    const float x = static_cast<float>(ui.cursor_x), y = static_cast<float>(ui.cursor_y);
    // The hover marks the press reads must stand for what is under the pointer now: rows rebuilt since
    // the last move (a listing or a reload that came in under a resting pointer) dropped them.
    update_hover(ui, env.width, env.height);

    // 1-2. Layout and dividers.
    const ui::Rect area = ui::pane_area_rect(ui.sidebar.open, ui.sidebar.width, env.width, env.height);
    const panes::PaneLayout& layout = hover_layout(ui, env.width, env.height);
    if (const panes::DividerRect* d = panes::divider_at(layout, x, y)) {
        if (auto rect = ui.panes.root.split_rect(d->split_id, area)) {
            PointerGesture& g = arm(ui, kGestureDivider, d->split_id, x, y);
            g.rect = *rect;
            g.across = d->horizontal;
            return true;
        }
    }

    // 3. The pane under the pointer takes the focus.
    const panes::LeafRect* lr = panes::leaf_under_pointer(ui.panes.root, layout, x, y, static_cast<float>(env.width));
    if (!lr) return false;
    PressContext c{*lr, x, y, x - lr->x, y - lr->y, env.width};
    panes::PaneLeaf* leaf = ui.panes.root.find_leaf(c.rect.id);
    if (!leaf) ui::fatal("id from layout");
    if (leaf->active >= leaf->tabs.size()) ui::fatal("active tab");
    bool focus_change = ui.panes.focused_leaf_id != leaf->id;
    ui.panes.focused_leaf_id = leaf->id;

    // 4. An open view popup takes any press in its pane: a row applies its view; the popup closes.
    const panes::BottomBarLayout bar = panes::bottom_bar_layout(*leaf, c.rect.w, c.rect.h, ui.labels);
    if (leaf->view_menu_open) {
        // A press on the button of a popup that the pointer's rest opened keeps it open: the person
        // meant to open it, and the rest only got there first.
        if (leaf->view_menu_by_hover && bar.hit_test(c.lx, c.ly) == panes::BottomBarHit::view) {
            leaf->view_menu_by_hover = false;
            return true;
        }
        if (auto row = bar.view_popup_row_at(c.lx, c.ly)) {
            const ui::ViewChoice choice = ui::view_popup_choice(*row);
            std::optional<std::int32_t> zoom;
            if (choice.icon_class != ui::kNoIconClass) zoom = settings::first_zoom_of_size_class(choice.icon_class);
            apply_view_mode(ui, leaf->id, choice.mode, zoom);
        }
        leaf->view_menu_open = false;
        leaf->view_menu_by_hover = false;
        leaf->view_menu_row.reset();
        return true;
    }

    // 5. The batch-rename bar of this pane takes any press on it.
    if (auto r = batch_rename_bar_press(ui, *leaf, c.rect.w, c.rect.h, c.lx, c.ly, *env.text)) return *r;
    const bool batch_here = ui.batch_rename && ui.batch_rename->leaf == leaf->id;
    // 6. A square of the detail button's side picker puts the detail panel on that side.
    if (!panes::is_lone_welcome(leaf->tabs) && leaf->active_tab().detail_button_reveal > 0.5f) {
        panes::Tab& tab = leaf->active_tab();
        if (const std::uint8_t side = bar.side_picker_hit(tab.detail_picker_open, c.lx, c.ly); side != 255) {
            ui.panes.set_filter_focus(std::nullopt);
            tab.detail_side = static_cast<panes::GallerySide>(side);
            return true;
        }
    }

    // 7. The bottom bar.
    if (!panes::is_lone_welcome(leaf->tabs) && leaf->bottom_bar_reveal > 0.01f) {
        const panes::BottomBarHit hit = bar.hit_test(c.lx, c.ly);
        panes::Tab& tab = leaf->active_tab();
        if (hit != panes::BottomBarHit::none && hit != panes::BottomBarHit::filter &&
            hit != panes::BottomBarHit::elsewhere && ui.panes.filter_focus_leaf()) {
            ui.panes.set_filter_focus(std::nullopt);
        }
        switch (hit) {
            case panes::BottomBarHit::filter:
                if (batch_here) return true;
                focus_text_field(ui, TextTarget::TabFilter, *env.text, env.width, env.height, leaf->id);
                tab.filter_field.click_at(c.lx - bar.text_x);
                return true;
            case panes::BottomBarHit::tree:
                panes::toggle_focused_expanded(ui.panes, *env.text, ui.job_links());
                return true;
            case panes::BottomBarHit::folders:
            case panes::BottomBarHit::files:
            case panes::BottomBarHit::grouping:
                if (hit == panes::BottomBarHit::folders) tab.show_folders = !tab.show_folders;
                if (hit == panes::BottomBarHit::files) tab.show_files = !tab.show_files;
                if (hit == panes::BottomBarHit::grouping)
                    tab.grouping = static_cast<panes::Grouping>((static_cast<int>(tab.grouping) + 1) % 3);
                tab.list_scroll = 0;
                tab.rebuild_view();
                return true;
            case panes::BottomBarHit::view:
                leaf->view_menu_open = true;
                leaf->view_menu_by_hover = false;
                leaf->view_menu_row.reset();
                return true;
            case panes::BottomBarHit::detail:
                tab.detail_hidden = !tab.detail_hidden;
                return true;
            case panes::BottomBarHit::elsewhere: return focus_change;
            case panes::BottomBarHit::none: break;
        }
    }

    // 8. A press outside the filter box ends its focus.
    if (ui.panes.filter_focus_leaf()) {
        ui.panes.set_filter_focus(std::nullopt);
        focus_change = true;
    }

    // 9. The PDF password box, then the mode buttons and page counter of a multi-page PDF preview.
    if (auto r = pdf_password_press(ui, env.width, env.height, *env.text)) return *r;
    if (auto r = pdf_controls_press(ui, env.width, env.height, *env.text)) return *r;

    // 10. Tab strip.
    if (auto r = tab_strip_press(ui, *leaf, c, focus_change, *env.text)) return *r;

    // 11. A pane that holds only the start page.
    if (panes::is_lone_welcome(leaf->tabs)) return start_page_press(ui, c, env) || focus_change;

    // 12. Navigation bar and its dropdowns.
    if (auto r = nav_bar_press(ui, *leaf, c, focus_change, *env.text)) return *r;

    // 13. A press outside an open dropdown only closes it.
    if (leaf->history_open || leaf->crumb_menu) {
        close_dropdowns(*leaf);
        return true;
    }

    // 14. The notice of a vanished folder.
    if (leaf->active_tab().missing) {
        vanished_toast(ui, *env.text);
        return true;
    }

    // 15. The content.
    return content_press(ui, *leaf, c, focus_change, env);
}

}  // namespace folvin::app
