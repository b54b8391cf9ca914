// Operations of the UI state on the pane tree and its focused leaf: closing tabs, history steps,
// new tabs, reloads, filter focus, keyboard focus moves and the paths of file operations.
#include <algorithm>
#include <system_error>

#include "base/utf8.h"
#include "files/drives.h"
#include "panes/pane_hit.h"
#include "panes/pane_tree.h"
#include "panes/tab_jobs.h"
#include "settings/settings_values.h"
#include "ui/fatal.h"
#include "ui/layout_metrics.h"

namespace folvin::panes {

namespace fs = std::filesystem;

namespace {

float spacing() { return settings::SPACING.load(std::memory_order_relaxed); }

// A folder, or a link to one.
bool is_existing_folder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(fs::status(p, ec));
}

void close_dropdowns(PaneLeaf& leaf) {
    leaf.history_open = false;
    leaf.history_labels.reset();
    leaf.crumb_menu.reset();
}

}  // namespace

float details_view_height(const PaneLeaf& leaf, float h) {
    const ui::PaneMetrics m = ui::PaneMetrics::make(leaf.tab_strip_height);
    const float v = h - bottom_bar_height(leaf.bottom_bar_reveal, leaf.rename_band) -
                    (4 * spacing() + m.strip_height + m.nav_height + m.row_height) - m.row_height;
    return std::max(v, 0.0f);
}

PaneTree PaneTree::make(Tab tab, float window_width) {
    PaneTree t{PaneNode::leaf(PaneLeaf::make(1, std::move(tab), window_width - 12)), 1, 2};
    return t;
}

PaneLeaf& PaneTree::focused_leaf() {
    PaneLeaf* l = root.find_leaf(focused_leaf_id);
    if (!l) ui::fatal("focused leaf gone");
    return *l;
}

const PaneLeaf& PaneTree::focused_leaf() const { return const_cast<PaneTree*>(this)->focused_leaf(); }

void PaneTree::close_tab(const ui::TextShaper& text, std::uint32_t leaf_id, std::size_t index) {
    PaneLeaf* leaf = root.find_leaf(leaf_id);
    if (!leaf || index >= leaf->tabs.size()) return;
    if (leaf->tabs.size() > 1) {
        leaf->close_tab(index);
        return;
    }
    if (is_lone_welcome(leaf->tabs)) return;
    auto [removed, focus] = root.remove_leaf(leaf_id);
    if (removed) {
        focused_leaf_id = focus;
    } else {
        reset_leaf_to_welcome(leaf_id, text);
    }
}

bool PaneTree::go_back(const ui::TextShaper& text, const TabJobLinks& links) {
    if (!focused_tab().go_back(text)) return false;
    load_leaf_dir_stats(*this, focused_leaf_id, text, links);
    return true;
}

bool PaneTree::go_forward(const ui::TextShaper& text, const TabJobLinks& links) {
    if (!focused_tab().go_forward(text)) return false;
    load_leaf_dir_stats(*this, focused_leaf_id, text, links);
    return true;
}

void PaneTree::open_in_new_tab(const ui::TextShaper& text, const fs::path& path, const TabJobLinks& links) {
    open_tab_in_new_tab(text, Tab::open(text, path), links);
}

void PaneTree::open_tab_in_new_tab(const ui::TextShaper& text, Tab tab, const TabJobLinks& links) {
    PaneLeaf& leaf = focused_leaf();
    apply_new_tab_view(tab, leaf.active_tab());
    if (is_lone_welcome(leaf.tabs)) leaf.tabs.clear();
    leaf.tabs.push_back(std::move(tab));
    leaf.active = leaf.tabs.size() - 1;
    close_dropdowns(leaf);
    load_leaf_dir_stats(*this, focused_leaf_id, text, links);
}

void PaneTree::new_tab_here(const ui::TextShaper& text, const TabJobLinks& links) {
    open_in_new_tab(text, location_for_new_tab(focused_tab().location), links);
}

void PaneTree::reset_leaf_to_welcome(std::uint32_t leaf_id, const ui::TextShaper& text) {
    PaneLeaf* leaf = root.find_leaf(leaf_id);
    if (!leaf) return;
    leaf->tabs.clear();
    leaf->tabs.push_back(Tab::open(text, welcome_location()));
    leaf->active = 0;
    leaf->hovered_tab.reset();
    close_dropdowns(*leaf);
}

namespace {

// A tab's keyboard focus before a reload: its item and row.
struct FocusBefore {
    fs::path location, focus;
    std::size_t row = 0;
};

std::optional<FocusBefore> focus_before_reload(const Tab& tab) {
    // The column view's focus is a column's selected item, kept by its own chain.
    if (!tab.focus || tab.view_mode == ViewMode::column_view) return std::nullopt;
    const std::optional<std::size_t> row = tab.visible_index_of(*tab.focus);
    if (!row) return std::nullopt;
    return FocusBefore{tab.location, *tab.focus, *row};
}

// A reload does not take the keyboard focus away: the focused item keeps it, and when the item went
// (deleted, moved away) the item that took its place gets it: the row now at its index, the last row
// when it was last. Whichever reload comes first (the file operation's, the folder watch's) does this.
void keep_focus_after_reload(Tab& tab, const FocusBefore& before) {
    if (tab.focus || tab.rows.empty() || !same_location(tab.location, before.location)) return;
    tab.focus = tab.visible_index_of(before.focus) ? std::optional(before.focus)
                                                   : tab.row_path(std::min(before.row, tab.rows.size() - 1));
    if (tab.view_mode == ViewMode::gallery) tab.sync_gallery_to_focus();
}

}  // namespace

void PaneTree::reload_leaf(std::uint32_t leaf_id, const ui::TextShaper& text, const TabJobLinks& links) {
    PaneLeaf* leaf = root.find_leaf(leaf_id);
    if (!leaf || leaf->tabs.empty()) return;
    Tab& tab = leaf->active_tab();
    const std::optional<FocusBefore> focus = focus_before_reload(tab);
    const std::vector<std::uint32_t> need = tab.reload(text);
    if (focus) keep_focus_after_reload(tab, *focus);
    // Expanded mode goes on with the folders not listed yet (new ones, and those still to come).
    if (tab.expanded_mode) start_child_listings(tab, tab.queue_every_folder(), links);
    load_dir_stats(*this, leaf_id, need, text, links);
    // The folders that kept their statistics have them; the others were just asked for.
    leaf->active_tab().stats_requested = true;
}

void PaneTree::reload_focused_leaf(const ui::TextShaper& text, const TabJobLinks& links) {
    reload_leaf(focused_leaf_id, text, links);
}

void PaneTree::reload_tag_leaves(const ui::TextShaper& text, const TabJobLinks& links) {
    std::vector<std::uint32_t> ids;
    root.collect_tag_leaves(ids);
    for (auto id : ids) reload_leaf(id, text, links);
}

void PaneTree::reload_vanished_tabs(const ui::TextShaper& text) {
    root.for_each_leaf([&](PaneLeaf& l) {
        for (auto& t : l.tabs)
            if (is_real_folder_location(t.location) && !t.missing && !is_existing_folder(t.location)) t.reload(text);
    });
}

void PaneTree::toggle_show_hidden(const ui::TextShaper& text, const TabJobLinks& links) {
    const bool was = settings::SHOW_HIDDEN.load();
    settings::SHOW_HIDDEN.exchange(!was);
    settings::CONFIG_DIRTY.store(true);
    root.reload_all_tabs(text);
    // Every pane shown gets its statistics; tabs behind others get theirs when they come forward.
    std::vector<std::uint32_t> ids;
    root.collect_leaf_ids(ids);
    for (std::uint32_t id : ids) load_leaf_dir_stats(*this, id, text, links);
}

void PaneTree::refresh_tag_titles(const ui::TextShaper& text, const TabJobLinks& links) {
    root.retitle_tag_tabs(text);
    reload_tag_leaves(text, links);
}

void PaneTree::set_filter_focus(std::optional<std::uint32_t> leaf_id) {
    root.for_each_leaf([&](PaneLeaf& l) { l.filter_focused = leaf_id && *leaf_id == l.id; });
}

std::optional<std::uint32_t> PaneTree::filter_focus_leaf() const {
    std::optional<std::uint32_t> out;
    root.for_each_leaf([&](const PaneLeaf& l) {
        if (!out && l.filter_focused) out = l.id;
    });
    return out;
}

bool PaneTree::insert_filter_text(std::string_view typed, const ui::TextShaper& text) {
    const auto id = filter_focus_leaf();
    if (!id) return false;
    PaneLeaf* leaf = root.find_leaf(*id);
    if (!leaf) return false;
    Tab& t = leaf->active_tab();
    if (!t.filter_field.insert(typed, text)) return false;
    t.apply_filter_text(text);
    return true;
}

float PaneTree::focused_view_height(ui::Rect pane_area) const {
    const PaneLayout layout = pane_layout(root, pane_area);
    const LeafRect* r = layout.find(focused_leaf_id);
    return details_view_height(focused_leaf(), r ? r->h : 0.0f);
}

std::vector<fs::path> paths_for_file_op(const std::vector<fs::path>& paths) {
    return files::paths_of(items_for_file_op(files::picked_paths(paths)));
}

std::vector<files::PickedItem> items_for_file_op(std::vector<files::PickedItem> items) {
    std::erase_if(items, [](const files::PickedItem& p) { return p.path.empty() || files::is_drive_root(p.path); });
    std::vector<files::PickedItem> kept;
    for (std::size_t i : top_most_places(files::paths_of(items))) kept.push_back(std::move(items[i]));
    return kept;
}

std::vector<files::PickedItem> PaneTree::picked_for_op() const {
    const Tab& t = focused_tab();
    if (!t.selection.empty()) return t.picked_selection();
    if (t.focus) return items_for_file_op({t.picked_item(*t.focus)});
    return {};
}

std::vector<fs::path> PaneTree::selected_paths_for_op() const { return files::paths_of(picked_for_op()); }

std::optional<fs::path> PaneTree::folder_for_op() const {
    fs::path folder = focused_tab().command_folder();
    if (!is_real_folder_location(folder) || !is_existing_folder(folder)) return std::nullopt;
    return folder;
}

std::vector<std::pair<std::string, fs::path>> PaneTree::batch_rename_targets(const std::optional<fs::path>& fallback) const {
    const Tab& t = focused_tab();
    std::vector<fs::path> paths;
    if (!t.selection.empty()) {
        // Every selected entry, those inside selected folders too: the renames go from the deepest
        // item up, so a folder's new name never takes its contents' paths away.
        for (std::uint32_t i = 0; i < t.entries.size(); ++i)
            if (t.entry_selected(i)) paths.emplace_back(t.entry_path_bytes(i));
    } else if (fallback) {
        paths.push_back(*fallback);
    }
    std::vector<std::pair<std::string, fs::path>> out;
    for (auto& p : paths) {
        if (p.empty() || files::is_drive_root(p)) continue;
        const std::string key = path_key(p);
        const auto slash = key.rfind('/');
        const std::string name = slash == std::string::npos ? key : key.substr(slash + 1);
        // A name that is not UTF-8 stays with its own bytes: the dialog marks it as one it cannot rename.
        if (name.empty()) continue;
        out.emplace_back(name, std::move(p));
    }
    return out;
}

std::optional<ui::InlineRename> make_rename_box(const fs::path& path, const ui::TextShaper& text) {
    if (path.empty() || files::is_drive_root(path)) return std::nullopt;
    const std::string key = path_key(path);
    const auto slash = key.rfind('/');
    // Bytes that are not UTF-8 show as U+FFFD; the name is only rewritten when the field is edited.
    const std::string name = base::lossy_utf8(slash == std::string::npos ? key : key.substr(slash + 1));
    return ui::InlineRename::make(path, name, text);
}

}  // namespace folvin::panes
