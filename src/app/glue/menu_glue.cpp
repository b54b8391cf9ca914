#include "app/glue/menu_glue.h"

#include <algorithm>

#include "app/glue/watch_glue.h"
#include "app/input/pointer_hover.h"
#include "app/ui_state.h"
#include "menus/context_menu_draw.h"
#include "menus/shell_results.h"
#include "panes/bottom_bar.h"
#include "panes/moved_paths.h"
#include "panes/pane_hit.h"
#include "panes/tab_jobs.h"
#include "panes/views/column_view.h"
#include "panes/views/gallery.h"
#include "settings/i18n.h"
#include "settings/theme.h"
#include "ui/layout_metrics.h"

namespace folvin::app {

namespace fs = std::filesystem;

namespace {

using platform::KeyCode;

bool is_enter(KeyCode k) { return k == KeyCode::Enter || k == KeyCode::NumpadEnter; }

TextKey text_key(const platform::WindowEvent& ev) { return {static_cast<KeyCode>(ev.key), ev.text, ev.mods}; }

void failure_toast(UiState& ui, std::string_view text, const ui::TextShaper& shaper) {
    ui::push_toast(ui.toasts, ui::ToastKind::failure, text, {}, shaper);
}

}  // namespace

// ---- The context menu ----

namespace {

// The entry under a right press at (x, y) of a leaf w × h, whatever its active tab's view: the details
// row, icon-grid cell or filmstrip thumbnail the hover marks, the column view's item, or the gallery's
// large item when the press lies where it is drawn.
std::optional<std::uint32_t> pointed_entry(const panes::PaneLeaf& leaf, float x, float y, float w, float h) {
    const panes::Tab& tab = leaf.active_tab();
    if (tab.hovered_row && *tab.hovered_row < tab.rows.size()) return tab.rows[*tab.hovered_row].entry;
    if (tab.view_mode == panes::ViewMode::column_view && tab.column_hover) return tab.column_hover->entry;
    if (tab.view_mode == panes::ViewMode::gallery) {
        const float bar = panes::bottom_bar_height(leaf.bottom_bar_reveal, leaf.rename_band);
        const panes::GalleryLayout l = panes::gallery_layout(tab, 0, 0, w, h, bar);
        const auto current = panes::gallery_current(tab);
        if (current && l.image.contains(x, y) && panes::gallery_image_rect(l.image).contains(x, y))
            return tab.rows[*current].entry;
    }
    return std::nullopt;
}

// The folder of an empty spot: in the column view the folder of the column under the pointer (the
// focused column's beside the columns), elsewhere the tab's.
fs::path spot_folder(const panes::Tab& tab, float x, float w) {
    if (tab.view_mode != panes::ViewMode::column_view) return tab.location;
    if (x >= 0 && x < tab.columns_area_width(w)) {
        const auto k = static_cast<std::size_t>((x + tab.columns_scroll_x(w)) / panes::kColumnWidth);
        if (k < tab.columns.size()) return tab.columns[k];
    }
    return tab.command_folder();
}

// Whether a path is `folder` or lies below it.
bool holds_path(const fs::path& folder, const fs::path& path) {
    const std::string f = panes::path_key(folder), p = panes::path_key(path);
    if (p.size() < f.size() || p.compare(0, f.size(), f) != 0) return false;
    return p.size() == f.size() || f == "/" || p[f.size()] == '/';
}

}  // namespace

std::optional<menus::MenuTarget> menu_target_for(const panes::PaneLeaf& leaf, float x, float y, float w, float h) {
    if (leaf.tabs.empty()) return std::nullopt;
    const panes::Tab& tab = leaf.active_tab();
    if (panes::is_welcome_location(tab.location)) return std::nullopt;
    if (const auto entry = pointed_entry(leaf, x, y, w, h); entry && *entry < tab.entries.size()) {
        const fs::path clicked(tab.entries[*entry].path);
        if (!tab.entry_selected(*entry)) return menus::SelectionTarget{{clicked}, {tab.picked_entry(*entry)}};
        // The whole selection, as the keys take it (top-most paths only), the clicked item (or the
        // selected folder holding it) first: the commands that act on one item act on it. Each item as it
        // was picked, for the commands that act on them.
        std::vector<files::PickedItem> items = tab.picked_selection();
        const auto first = std::find_if(items.begin(), items.end(),
                                        [&](const files::PickedItem& p) { return holds_path(p.path, clicked); });
        if (first != items.end()) std::rotate(items.begin(), first, first + 1);
        if (items.empty()) items.push_back(tab.picked_entry(*entry));
        std::vector<fs::path> paths = files::paths_of(items);
        return menus::SelectionTarget{std::move(paths), std::move(items)};
    }
    // Empty space: the folder, where there is one (not This PC, a tag listing or the start page).
    const fs::path folder = spot_folder(tab, x, w);
    if (!panes::is_real_folder_location(folder) || tab.missing) return std::nullopt;
    return menus::BackgroundTarget{folder};
}

std::vector<fs::path> menu_tag_targets(const panes::Tab& tab, const menus::MenuTarget& target) {
    if (const auto* b = std::get_if<menus::BackgroundTarget>(&target)) return {b->folder};
    const auto& paths = std::get<menus::SelectionTarget>(target).paths;
    // A tag is no file operation: a selected folder and the selected items inside it are tagged each.
    if (!paths.empty() && tab.is_selected(paths.front())) {
        std::vector<fs::path> all = tab.selected_paths();
        std::sort(all.begin(), all.end());
        return all;
    }
    return paths;
}

bool open_pane_context_menu(UiState& ui, const ui::TextShaper& shaper, std::uint32_t w, std::uint32_t h,
                            menus::ThreadStarter start) {
    const panes::PaneLayout& layout = hover_layout(ui, w, h);
    const float x = static_cast<float>(ui.cursor_x), y = static_cast<float>(ui.cursor_y);
    const panes::LeafRect* r = panes::leaf_at(layout, x, y);
    if (!r) return false;
    bool changed = ui.panes.focused_leaf_id != r->id;
    ui.panes.focused_leaf_id = r->id;
    update_hover(ui, w, h);  // the row under the pointer now
    panes::PaneLeaf* leaf = ui.panes.root.find_leaf(r->id);
    if (!leaf || leaf->tabs.empty()) return changed;
    auto target = menu_target_for(*leaf, x - r->x, y - r->y, r->w, r->h);
    if (!target) return changed;
    const bool selection = std::holds_alternative<menus::SelectionTarget>(*target);
    std::vector<fs::path> paths = selection ? std::get<menus::SelectionTarget>(*target).paths
                                            : std::vector<fs::path>{std::get<menus::BackgroundTarget>(*target).folder};
    std::vector<fs::path> tagged = menu_tag_targets(leaf->active_tab(), *target);
    auto channels = menus::spawn_native_menu_thread(std::move(*target), ui.wake, std::move(start));
    if (!channels) {
        close_context_menu(ui.context_menu);
        failure_toast(ui, settings::tr("无法打开菜单", "The menu could not be opened"), shaper);
        return true;
    }
    ui.menu_primary_path = selection ? std::optional<fs::path>(paths.front()) : std::nullopt;
    ui.context_menu.open(std::move(*channels), std::move(paths), x, y, selection, shaper);
    ui.context_menu.tag_targets = std::move(tagged);
    context_menu_hover(ui.context_menu, static_cast<float>(w), static_cast<float>(h), x, y);
    return true;
}

bool run_context_menu_action(UiState& ui, const menus::MenuAction& action, const ui::TextShaper& shaper,
                             ui::Rect pane_area) {
    menus::MenuActionHost host;
    host.reload_focused_leaf = [&] {
        ui.panes.reload_leaf(ui.panes.focused_leaf_id, shaper, ui.job_links());
    };
    host.reload_all_leaves = [&] {
        std::vector<std::uint32_t> ids;
        ui.panes.root.collect_leaf_ids(ids);
        for (std::uint32_t id : ids) ui.panes.reload_leaf(id, shaper, ui.job_links());
    };
    host.begin_rename = [&](const std::optional<fs::path>& p) {
        if (p) begin_rename(ui, shaper, *p, pane_area);
    };
    host.open_batch_rename = [&](const std::optional<fs::path>& p) { open_batch_rename(ui, p, shaper); };
    const std::optional<fs::path> primary = ui.menu_primary_path;
    return menus::run_menu_action(ui.context_menu, action, primary, host);
}

bool context_menu_press(UiState& ui, const ui::TextShaper& shaper, std::uint32_t w, std::uint32_t h) {
    const float W = static_cast<float>(w), H = static_cast<float>(h);
    const float x = static_cast<float>(ui.cursor_x), y = static_cast<float>(ui.cursor_y);
    const menus::MenuHit hit = menus::context_menu_hit_test(ui.context_menu, W, H, x, y);
    const menus::MenuAction action = menus::menu_action_for_hit(ui.context_menu, hit, true);
    const bool changed =
        run_context_menu_action(ui, action, shaper, ui::pane_area_rect(ui.sidebar.open, ui.sidebar.width, w, h));
    if (std::holds_alternative<menus::menu_action::Consumed>(action) ||
        std::holds_alternative<menus::menu_action::ToggleTag>(action))
        menus::context_menu_hover(ui.context_menu, W, H, x, y);
    return changed || std::holds_alternative<menus::menu_action::Nothing>(action);
}

bool context_menu_pointer(UiState& ui, std::uint32_t w, std::uint32_t h) {
    return menus::context_menu_hover(ui.context_menu, static_cast<float>(w), static_cast<float>(h),
                                     static_cast<float>(ui.cursor_x), static_cast<float>(ui.cursor_y));
}

KeyResult context_menu_key(UiState& ui, const KeyEnv& env, const platform::WindowEvent& ev) {
    const auto key = static_cast<KeyCode>(ev.key);
    menus::ContextMenu& menu = ui.context_menu;
    if (!menu.search.preedit.empty()) return {};
    if (is_enter(key)) {
        const menus::MenuAction action = menus::menu_action_for_enter(menu);
        const bool changed = run_context_menu_action(ui, action, env.shaper, env.pane_area);
        return {changed, true};
    }
    if (key == KeyCode::Escape) {
        if (!menu.search.text.empty()) {
            menu.search.clear(env.shaper);
            menu.refilter();
        } else {
            menu.close();
        }
        return {true, true};
    }
    // Arrows step the hovered root row (the keyboard's current entry).
    if ((key == KeyCode::ArrowDown || key == KeyCode::ArrowUp) && !menu.visible.empty()) {
        std::vector<std::size_t> items;
        for (std::size_t i : menu.visible)
            if (!menu.root[i].separator && menu.root[i].enabled) items.push_back(i);
        if (items.empty()) return {};
        std::size_t at = 0;
        if (menu.hover && menu.hover->size() == 1) {
            auto it = std::find(items.begin(), items.end(), menu.hover->front());
            if (it != items.end()) {
                const std::size_t k = static_cast<std::size_t>(it - items.begin());
                at = key == KeyCode::ArrowDown ? (k + 1) % items.size() : (k + items.size() - 1) % items.size();
            }
        }
        menu.hover = menus::IndexPath{items[at]};
        menu.open_path.clear();
        return {true, false};
    }
    const bool changed = text_field_clipboard(ui, TextTarget::MenuSearch, text_key(ev), env.shaper, env.clipboard);
    return {changed, false};
}

namespace {

// A folder the menu created: its pane shows it focused, and its name opens for editing.
bool reveal_created_folder(UiState& ui, const fs::path& folder, const ui::TextShaper& shaper, ui::Rect pane_area) {
    // The pane showing the folder it was made in: as its location, or as a column of the column view.
    const fs::path parent = folder.parent_path();
    const auto column_of = [&](const panes::Tab& t) -> std::optional<std::size_t> {
        if (t.view_mode != panes::ViewMode::column_view) return std::nullopt;
        for (std::size_t k = 0; k < t.columns.size(); ++k)
            if (panes::same_location(t.columns[k], parent)) return k;
        return std::nullopt;
    };
    std::optional<std::uint32_t> host;
    const auto shows_parent = [&](const panes::PaneLeaf& l) {
        return !l.tabs.empty() && (l.active_tab().location == parent || column_of(l.active_tab()));
    };
    if (shows_parent(ui.panes.focused_leaf())) host = ui.panes.focused_leaf_id;
    ui.panes.root.for_each_leaf([&](panes::PaneLeaf& l) {
        if (!host && shows_parent(l)) host = l.id;
    });
    if (!host) return false;
    if (*host != ui.panes.focused_leaf_id || !ui.panes.focused_tab().shows_path(folder))
        ui.panes.reload_leaf(*host, shaper, ui.job_links());
    ui.panes.focused_leaf_id = *host;
    panes::Tab& tab = ui.panes.focused_tab();
    if (!tab.shows_path(folder)) return true;
    if (const auto k = column_of(tab)) {
        // Selected in its column, which opens the new folder's (empty) column beside it.
        if (auto job = tab.open_column(*k, folder, true)) panes::start_child_listings(tab, {std::move(*job)}, ui.job_links());
    } else {
        tab.focus = folder;
    }
    ui.pending_slow_rename.reset();
    begin_rename(ui, shaper, folder, pane_area);
    return true;
}

// Folders the menu's Open was given: one opens in the focused pane's tab, as a double click opens it;
// several open in new tabs of that pane, the last one shown.
void open_folders_in_pane(UiState& ui, const std::vector<fs::path>& folders, const ui::TextShaper& shaper) {
    if (folders.size() == 1) {
        if (ui.panes.focused_tab().go_to(shaper, folders.front()))
            panes::load_leaf_dir_stats(ui.panes, ui.panes.focused_leaf_id, shaper, ui.job_links());
        return;
    }
    for (const fs::path& folder : folders) ui.panes.open_in_new_tab(shaper, folder, ui.job_links());
}

}  // namespace

bool drain_context_menu(UiState& ui, const ui::TextShaper& shaper, const platform::TextClipboard& clipboard,
                        ui::Rect pane_area) {
    bool changed = menus::drain_menu_replies(ui.context_menu, shaper);
    for (menus::ShellResult& r : menus::take_shell_results()) {
        changed = true;
        if (auto* n = std::get_if<menus::ShellNotice>(&r)) {
            failure_toast(ui, n->text, shaper);
        } else if (auto* c = std::get_if<menus::ShellClipboardText>(&r)) {
            if (clipboard.write) (void)clipboard.write(c->text);
        } else if (auto* f = std::get_if<menus::ShellFolderCreated>(&r)) {
            reveal_created_folder(ui, f->path, shaper, pane_area);
        } else if (auto* o = std::get_if<menus::ShellOpenFolders>(&r)) {
            open_folders_in_pane(ui, o->folders, shaper);
        }
    }
    return changed;
}

// ---- Batch rename ----

bool open_batch_rename(UiState& ui, const std::optional<fs::path>& fallback, const ui::TextShaper& shaper) {
    ui.rename_editor.reset();
    const auto targets = ui.panes.batch_rename_targets(fallback);
    const panes::PaneLeaf& leaf = ui.panes.focused_leaf();
    auto dialog = menus::make_batch_rename_dialog(targets, fallback, leaf.id, leaf.active_tab().generation, shaper);
    if (!dialog) return false;
    dialog->listing = leaf.active_tab().listing_epoch;
    ui.batch_rename = std::move(dialog);
    ui.batch_rename_location = leaf.active_tab().location;
    return true;
}

bool close_batch_rename(UiState& ui) {
    if (!ui.batch_rename) return false;
    ui.batch_rename.reset();
    return true;
}

namespace {

// Every tab follows the renames of the batch renames under way.
void follow_renames_under_way(UiState& ui) {
    std::vector<files::RenamePair> pairs;
    for (const RenamesFollowed& r : ui.batch_renames_under_way)
        pairs.insert(pairs.end(), r.run.plan.begin(), r.run.plan.end());
    const panes::PathMoves moves(pairs);
    ui.panes.root.for_each_leaf([&](panes::PaneLeaf& leaf) {
        for (panes::Tab& tab : leaf.tabs) tab.renames_under_way = moves.keys;
    });
}

}  // namespace

void follow_announced_renames(UiState& ui) {
    std::vector<files::RenamesUnderWay> announced = files::take_announced_renames();
    if (announced.empty()) return;
    for (files::RenamesUnderWay& run : announced) ui.batch_renames_under_way.push_back({std::move(run)});
    follow_renames_under_way(ui);
}

void see_ended_batch_renames(UiState& ui) {
    for (RenamesFollowed& r : ui.batch_renames_under_way)
        r.seen_ended = r.seen_ended || r.run.renamed->load(std::memory_order_acquire);
}

void forget_ended_batch_renames(UiState& ui) {
    const auto ended = [](const RenamesFollowed& r) { return r.seen_ended; };
    if (std::erase_if(ui.batch_renames_under_way, ended) > 0) follow_renames_under_way(ui);
}

bool apply_batch_rename(UiState& ui, const ui::TextShaper& shaper) {
    if (!ui.batch_rename) return false;
    // The rows' items as they were picked, looked for again as the renames begin.
    std::vector<std::filesystem::path> paths;
    for (const menus::BatchRenameRow& r : ui.batch_rename->rows) paths.push_back(r.path);
    ui.batch_rename->picked = ui.panes.focused_tab().picked_items(paths);
    // A plan that would keep the window from its next frame (items on a stick, where fusefat takes tens of
    // milliseconds a file; hundreds of renames) goes to a worker: the window answers meanwhile, the rows
    // follow the renames as the watch finds them (what the user had on an item stays on it under its new
    // name), and the items when it ends.
    if (menus::spawn_batch_rename(*ui.batch_rename, shaper, ui.wake)) {
        ui.batch_rename.reset();
        follow_announced_renames(ui);
        return true;
    }
    const std::optional<files::RenameOutcome> outcome = menus::run_batch_rename(*ui.batch_rename, shaper);
    if (!outcome) return false;
    ui.batch_rename.reset();
    // The renamed items keep what the user had on them and in them (the selection, the folders opened in
    // the tree, the focus) under their new names, wherever a pane shows them.
    take_renamed_items(ui, outcome->done, shaper);
    ui.panes.reload_vanished_tabs(shaper);
    return true;
}

KeyResult batch_rename_key(UiState& ui, const KeyEnv& env, const platform::WindowEvent& ev) {
    menus::BatchRenameDialog& d = *ui.batch_rename;
    const auto key = static_cast<KeyCode>(ev.key);
    if (!menus::batch_rename_focused_field(d).preedit.empty()) return {};
    if (is_enter(key)) {
        if (d.row_editor) return {menus::commit_batch_rename_row(d, env.shaper), true};
        const bool applied = apply_batch_rename(ui, env.shaper);
        return {true, applied};
    }
    if (key == KeyCode::Tab && !d.row_editor) {
        d.focus_replacement = !d.focus_replacement;
        return {true, true};
    }
    if (key == KeyCode::Escape) {
        if (d.row_editor) {
            d.row_editor.reset();
            return {true, true};
        }
        return {close_batch_rename(ui), true};
    }
    return {text_field_clipboard(ui, TextTarget::BatchRename, text_key(ev), env.shaper, env.clipboard), false};
}

std::optional<menus::BatchRenameBarLayout> batch_rename_bar_of(const UiState& ui, const panes::PaneLeaf& leaf,
                                                               float leaf_w, float leaf_h) {
    if (!ui.batch_rename || ui.batch_rename->leaf != leaf.id) return std::nullopt;
    return menus::batch_rename_bar_layout(leaf_w, leaf_h, leaf.bottom_bar_reveal,
                                          render::measure_label(ui.batch_rename->status_label));
}

std::optional<bool> batch_rename_bar_press(UiState& ui, const panes::PaneLeaf& leaf, float leaf_w, float leaf_h,
                                           float lx, float ly, const ui::TextShaper& shaper) {
    const auto bar = batch_rename_bar_of(ui, leaf, leaf_w, leaf_h);
    if (!bar) return std::nullopt;
    switch (menus::batch_rename_bar_hit(*bar, lx, ly)) {
        case menus::BatchBarHit::none: return std::nullopt;
        case menus::BatchBarHit::apply: apply_batch_rename(ui, shaper); return true;
        case menus::BatchBarHit::cancel: close_batch_rename(ui); return true;
        case menus::BatchBarHit::pattern: ui.batch_rename->focus_replacement = false; return true;
        case menus::BatchBarHit::replacement: ui.batch_rename->focus_replacement = true; return true;
        case menus::BatchBarHit::bar: return true;
    }
    return true;
}

bool batch_rename_item_press(UiState& ui, const panes::PaneLeaf& leaf, const fs::path& path,
                             const ui::TextShaper& shaper) {
    if (!ui.batch_rename || ui.batch_rename->leaf != leaf.id) return false;
    return menus::open_batch_rename_row_editor(*ui.batch_rename, path, shaper);
}

void batch_rename_frame_upkeep(UiState& ui, const ui::TextShaper& shaper) {
    if (!ui.batch_rename) return;
    menus::BatchRenameDialog& d = *ui.batch_rename;
    const panes::PaneLeaf& leaf = ui.panes.focused_leaf();
    // The pane lost the focus, or its tab went to another folder: the dialog closes.
    if (leaf.id != d.leaf || leaf.tabs.empty() || leaf.active_tab().location != ui.batch_rename_location) {
        ui.batch_rename.reset();
        return;
    }
    if (d.row_editor) return;
    menus::sync_batch_rename_rows(d, ui.panes.batch_rename_targets(d.fallback_path), leaf.active_tab().listing_epoch,
                                  shaper);
}

void draw_batch_rename_bar_layer(ui::FrameBuilder& b, UiState& ui, const panes::PaneLayout& layout,
                                 std::uint16_t font_px) {
    if (!ui.batch_rename) return;
    const panes::LeafRect* r = layout.find(ui.batch_rename->leaf);
    const panes::PaneLeaf* leaf = r ? ui.panes.root.find_leaf(r->id) : nullptr;
    if (!r || !leaf) return;
    const auto bar = batch_rename_bar_of(ui, *leaf, r->w, r->h);
    if (!bar) return;
    menus::BatchBarDraw args;
    args.leaf_x = r->x;
    args.leaf_y = r->y;
    args.ellipsis = &ui.labels.ellipsis;
    args.font_px = font_px;
    const float px = static_cast<float>(ui.cursor_x) - r->x, py = static_cast<float>(ui.cursor_y) - r->y;
    args.hovered = menus::batch_rename_bar_hit(*bar, px, py);
    b.push_clip_rect(0, ui::rect_scissor(*r, b.width, b.height));
    menus::draw_batch_rename_bar(b.layer(0), *ui.batch_rename, *bar, settings::current_theme_colors(), args);
    b.pop_clip(0);
}

}  // namespace folvin::app
