#pragma once
// The pane split tree: inner nodes split their rectangle in two along a ratio, leaves are panes
// with their own tabs. No rectangle is stored: every user lays the tree out afresh from the pane
// area with pane_layout.
//
// PaneTree is the part of the UI state that holds the tree, the focused leaf and the id counter,
// with the operations on the focused leaf (history steps, new tabs, reloads, focus moves, the
// paths of file operations, filter focus).
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "panes/column_widths.h"
#include "panes/job_links.h"
#include "panes/tab.h"
#include "render/text.h"
#include "settings/session.h"
#include "settings/view_settings.h"
#include "ui/rect.h"
#include "ui/text_field.h"
#include "ui/text_shaper.h"

namespace folvin::panes {

using settings::ColumnKind;

enum class SplitOrientation : std::uint8_t {
    Horizontal = 0,  // side by side, first on the left; the divider is vertical
    Vertical = 1,    // stacked, first on top; the divider is horizontal
};

inline constexpr float DIVIDER_THICKNESS = 6.0f;
inline constexpr float MIN_SPLIT_RATIO = 0.05f;
inline constexpr float MAX_SPLIT_RATIO = 0.95f;
float clamp_split_ratio(float ratio);

// Navigation-bar element under the pointer: a code (-1 none) and an index.
struct NavBarHit {
    std::int32_t code = -1;
    std::size_t index = 0;
    bool operator==(const NavBarHit&) const = default;
};

// The breadcrumb overflow dropdown of the navigation bar.
struct CrumbMenu {
    std::optional<std::size_t> hovered;
    std::vector<std::pair<std::filesystem::path, render::TextLabel>> items;
    float x = 0;
};

struct ColumnSlide {
    std::map<ColumnKind, float> shown;
    std::map<ColumnKind, float> target;
};

struct PaneLeaf {
    std::uint32_t id = 0;
    std::vector<Tab> tabs;
    std::size_t active = 0;
    float width = 0;  // the pane width the shown widths were derived for (0: not yet)
    float name_column_width = 50;
    ColumnWidths column_widths;  // shown widths, with the columns a narrow pane leaves out
    ColumnBasis column_basis;    // the widths wanted, from which the shown ones come
    std::vector<ColumnKind> column_order{settings::DEFAULT_COLUMN_ORDER.begin(), settings::DEFAULT_COLUMN_ORDER.end()};
    std::optional<ColumnSlide> column_slide;
    float tab_strip_height = 0;
    float tab_strip_scroll = 0;
    // The active index, tab count and strip width the strip last scrolled the active tab into view
    // for; a change of any (a tab opened, closed, chosen or restored, the pane resized) scrolls it
    // into view again.
    std::optional<std::tuple<std::size_t, std::size_t, int>> revealed_active;
    float bottom_bar_reveal = 1;
    float rename_band = 0;
    bool view_menu_open = false;
    bool view_menu_by_hover = false;
    std::optional<std::size_t> view_menu_row;
    float view_menu_fade = 0;
    float view_transition = 1;
    bool transition_is_mode_switch = false;
    ViewMode previous_view_mode = ViewMode::details;
    std::uint8_t previous_size_class = 0;
    std::optional<std::size_t> hovered_tab;
    bool close_hovered = false;
    bool new_tab_hovered = false;
    std::optional<std::size_t> hovered_start_row;
    NavBarHit nav_hover;
    bool history_open = false;
    std::optional<std::vector<render::TextLabel>> history_labels;
    std::optional<CrumbMenu> crumb_menu;
    std::optional<std::pair<double, std::size_t>> last_row_press;  // (time in seconds, row index)
    bool filter_focused = false;

    // A new leaf holding one tab, its columns fitted to the width.
    static PaneLeaf make(std::uint32_t id, Tab tab, float width);

    Tab& active_tab();
    const Tab& active_tab() const;

    void set_view_mode(ViewMode mode);
    void set_zoom(std::int32_t level);
    void build_history_labels(const ui::TextShaper& text);
    // Closes the tab at `index` (never the last one: the caller removes the leaf or resets it).
    void close_tab(std::size_t index);
    // Derives the shown column widths for a rect width from the basis (the frame calls this before
    // drawing whenever the width changed).
    void refit_columns(float rect_width);
    // The user resized a column: the shown widths as they are now become the basis, at this width.
    void keep_shown_widths();
    // Clears the hovered tab, close and new-tab marks, the navigation-bar hover and the active
    // tab's hover marks; true when something was set.
    bool clear_hover();
};

float bottom_bar_height(float reveal, float band);

// Exactly one tab, showing the start page.
bool is_lone_welcome(const std::vector<Tab>& tabs);
// The tabs the tab strip shows: all, or none for a lone start page.
std::span<const Tab> strip_tabs(const std::vector<Tab>& tabs);

struct PaneNode;

struct PaneSplit {
    std::unique_ptr<PaneNode> first;
    std::unique_ptr<PaneNode> second;
    std::uint32_t id = 0;
    float ratio = 0.5f;
    SplitOrientation orientation = SplitOrientation::Horizontal;
};

struct LeafRect {
    std::uint32_t id = 0;
    float x = 0, y = 0, w = 0, h = 0;
    bool contains(float px, float py) const { return px >= x && py >= y && px <= x + w && py <= y + h; }
    ui::Rect rect() const { return {x, y, w, h}; }
    bool operator==(const LeafRect&) const = default;
};

struct DividerRect {
    std::uint32_t split_id = 0;
    float x = 0, y = 0, w = 0, h = 0;
    bool horizontal = false;  // true for a Vertical split, whose divider runs across
    bool operator==(const DividerRect&) const = default;
};

struct TabStripGap {
    std::uint32_t split_id = 0;
    ui::Rect rect;
    bool operator==(const TabStripGap&) const = default;
};

struct PaneLayout {
    std::vector<LeafRect> leaves;
    std::vector<DividerRect> dividers;
    std::vector<TabStripGap> tab_strip_gaps;

    const LeafRect* find(std::uint32_t leaf_id) const;
};

struct PaneNode {
    std::variant<PaneSplit, PaneLeaf> node;

    static PaneNode leaf(PaneLeaf l) { return PaneNode{std::move(l)}; }
    // A live tree from a saved description: ids from `counter` (splits before their children),
    // every tab listed, ratios clamped; the leaf ids made are appended in tree order.
    static PaneNode from_layout(const settings::PaneSpec& spec, const ui::TextShaper& text, std::uint32_t& counter,
                                float pane_width, std::vector<std::uint32_t>& leaf_ids);

    bool is_leaf() const { return std::holds_alternative<PaneLeaf>(node); }
    PaneLeaf* as_leaf() { return std::get_if<PaneLeaf>(&node); }
    const PaneLeaf* as_leaf() const { return std::get_if<PaneLeaf>(&node); }
    PaneSplit* as_split() { return std::get_if<PaneSplit>(&node); }
    const PaneSplit* as_split() const { return std::get_if<PaneSplit>(&node); }

    PaneLeaf* find_leaf(std::uint32_t id);
    const PaneLeaf* find_leaf(std::uint32_t id) const;
    PaneSplit* find_split(std::uint32_t id);
    PaneLeaf& first_leaf();
    const PaneLeaf& first_leaf() const;
    bool contains_leaf(std::uint32_t id) const;
    void collect_leaf_ids(std::vector<std::uint32_t>& out) const;
    std::optional<ui::Rect> split_rect(std::uint32_t id, ui::Rect area) const;

    // Puts `new_leaf` beside the target leaf in a new split (id from the counter, ratio 0.5);
    // `new_after` puts it right or below. False (the new leaf dropped) when the target is absent.
    bool split_leaf(std::uint32_t target, SplitOrientation orientation, bool new_after, PaneLeaf new_leaf,
                    std::uint32_t& counter);
    // Removes a leaf, its sibling taking the split's place. (removed, leaf id to focus).
    std::pair<bool, std::uint32_t> remove_leaf(std::uint32_t id);

    // Visits every leaf in tree order.
    void for_each_leaf(const std::function<void(PaneLeaf&)>& fn);
    void for_each_leaf(const std::function<void(const PaneLeaf&)>& fn) const;

    // ---- Walkers ----
    bool animate_column_slide(float dt, bool header_drag_running);
    bool animate_bottom_bar(float dt, std::uint32_t focused_leaf, std::optional<std::uint32_t> rename_host);
    bool animate_leaves(float dt);
    void collect_search_roots(std::vector<std::filesystem::path>& roots) const;
    void collect_icon_keys(std::unordered_set<files::IconKey, files::IconKeyHash>& out) const;
    void refresh_start_pages(const ui::TextShaper& text);
    void collect_tag_leaves(std::vector<std::uint32_t>& out) const;
    void set_view_all(ViewMode mode, std::optional<std::int32_t> zoom);
    void relayout_all_tabs(const ui::TextShaper& text, float scale_ratio);
    void reload_all_tabs(const ui::TextShaper& text);
    void retitle_tag_tabs(const ui::TextShaper& text);
    bool clear_hover_all();
    // A view popup opened by hovering closes unless the pointer is on this leaf's view button or
    // inside its popup (`pointer_leaf`: the leaf whose view button or popup is under the pointer).
    bool close_hover_opened_view_menus(std::optional<std::uint32_t> pointer_leaf);
    // After a language change: the type text of every entry (drive rows included), and the row
    // labels dropped so the frame shapes them again.
    void relabel_entry_types();
    // After a language change: every tab's texts in the new language (titles, the breadcrumb's
    // "This PC", notices, filter hints, start pages, type texts).
    void relabel_language(const ui::TextShaper& text);

    // Hover walkers: the hovered leaf's active tab takes the value, every other leaf's none.
    bool sync_detail_button_hover(std::optional<std::uint32_t> leaf, bool on_button, std::uint8_t picker_square);
    bool sync_folder_thumb_hover(std::optional<std::uint32_t> leaf);
    bool sync_gallery_overlay_hover(std::optional<std::uint32_t> leaf, bool info_hovered, GalleryOverlayHover hover);
    bool sync_view_menu_hover(std::optional<std::uint32_t> leaf, std::optional<std::size_t> row);
    bool set_tab_hover_flag(std::optional<std::uint32_t> leaf, bool Tab::*flag);
};

// The ratios a dragged divider may take, so that each pane keeps at least its chrome: stacked panes a
// tab strip, a navigation bar and one row each; side-by-side panes the buttons their tab strips hold
// at the window's top corners (the window-menu and sidebar buttons, 92 px from the window's left edge;
// the caption buttons at its right), and 92 px at least. Never beyond 0.05 … 0.95.
std::pair<float, float> divider_ratio_bounds(SplitOrientation orientation, ui::Rect split, float window_w);

// k(t) = 1 − exp(−dt / t); with animations off the step is so large that k is 1.
float ease_factor(float dt, float time_constant);
// One of a tab's fades moved toward 1 while `on`, else 0, by k(0.06), snapping within 0.001; true while
// it still moves. With animations off it lands on its target at once.
bool ease_tab_fade(float& value, bool on, float dt);

// The narrowest a tree may be laid out while every pane's tab strip shows a tab and the new-tab
// button: a pane that strip's least width; panes side by side their widths and the dividers; stacked
// panes the widest of them.
float pane_min_width(const PaneNode& node);

// The tree laid out in the area. A split gives each side at least its pane_min_width, whatever its
// ratio, as long as it is wide enough for both sides (a narrower one shares its width out by those
// needs): a pane made narrow in a wide window does not vanish when the window is made small.
PaneLayout pane_layout(const PaneNode& root, ui::Rect area);
// The same layout into lists that keep their room between calls (the pointer's hover pass).
void pane_layout_into(const PaneNode& root, ui::Rect area, PaneLayout& out);

// The tree, the focused leaf and the id counter, with the operations on the focused leaf.
struct PaneTree {
    PaneNode root;
    std::uint32_t focused_leaf_id = 1;
    std::uint32_t next_node_id = 2;

    // One leaf (id 1) with one tab; the leaf's width is the window's logical width less 12.
    static PaneTree make(Tab tab, float window_width);

    PaneLeaf& focused_leaf();
    const PaneLeaf& focused_leaf() const;
    Tab& focused_tab() { return focused_leaf().active_tab(); }
    const Tab& focused_tab() const { return focused_leaf().active_tab(); }
    std::uint32_t take_id() { return next_node_id++; }

    // Closes a tab of a leaf with the rules of the tab strip: the last tab of a leaf removes the
    // leaf (the lone root falls back to one start-page tab; a lone start page stays).
    void close_tab(const ui::TextShaper& text, std::uint32_t leaf_id, std::size_t index);

    // The operations that change what a pane lists start the folder statistics its rows need (cached
    // ones applied at once) through `links`, whoever calls them: keys, mouse, palette, sidebar.
    bool go_back(const ui::TextShaper& text, const TabJobLinks& links);
    bool go_forward(const ui::TextShaper& text, const TabJobLinks& links);
    void open_in_new_tab(const ui::TextShaper& text, const std::filesystem::path& path, const TabJobLinks& links);
    // The same with the tab already made (say from a listing made ahead).
    void open_tab_in_new_tab(const ui::TextShaper& text, Tab tab, const TabJobLinks& links);
    void new_tab_here(const ui::TextShaper& text, const TabJobLinks& links);
    void reset_leaf_to_welcome(std::uint32_t leaf_id, const ui::TextShaper& text);
    // Reload of a leaf's active tab; statistics for the folders that have none (new ones).
    void reload_leaf(std::uint32_t leaf_id, const ui::TextShaper& text, const TabJobLinks& links);
    void reload_focused_leaf(const ui::TextShaper& text, const TabJobLinks& links);
    void reload_tag_leaves(const ui::TextShaper& text, const TabJobLinks& links);
    void reload_vanished_tabs(const ui::TextShaper& text);
    void toggle_show_hidden(const ui::TextShaper& text, const TabJobLinks& links);
    void refresh_tag_titles(const ui::TextShaper& text, const TabJobLinks& links);

    void set_filter_focus(std::optional<std::uint32_t> leaf_id);
    std::optional<std::uint32_t> filter_focus_leaf() const;
    bool insert_filter_text(std::string_view typed, const ui::TextShaper& text);

    // The focused leaf's view height for the details list in a window of that size.
    float focused_view_height(ui::Rect pane_area) const;
    // MoveFocusUp / MoveFocusDown on the focused leaf's active tab, by its view: a row of the details
    // list, a row of cells of the icon grid, an item of the gallery, an item of the focused column
    // (answers the listing to start when that opens a folder's column).
    std::optional<ListingRequest> move_focus(std::int32_t delta, ui::Rect pane_area);
    // The icon grid's focus moved by `delta` items and scrolled into view.
    void move_grid_focus(PaneLeaf& leaf, std::int32_t delta, ui::Rect pane_area);
    // Brings a path's item into the leaf's view, whatever the view: the details row or the grid cell
    // scrolled into view, the gallery moved to the item (at once, not eased), the column that lists
    // it scrolled to it. False when the view does not list the path (filtered out, in a closed
    // folder, in no open column).
    bool reveal_item(PaneLeaf& leaf, const std::filesystem::path& path, ui::Rect pane_area);

    // What Delete, Copy, Cut, drags and paste sources act on: the selection (else the focus),
    // without empty paths and drive roots, reduced to the top-most paths, each item as it was picked
    // (the operation looks for it as it begins); and their paths.
    std::vector<files::PickedItem> picked_for_op() const;
    std::vector<std::filesystem::path> selected_paths_for_op() const;
    // Where Paste puts files: the focused tab's command folder (in the column view the focused
    // column's), when it is an existing folder on disk.
    std::optional<std::filesystem::path> folder_for_op() const;
    // What batch rename renames, as (file name, path): every selected entry of the focused tab in
    // entry order, those inside selected folders too; else the fallback path.
    std::vector<std::pair<std::string, std::filesystem::path>> batch_rename_targets(
        const std::optional<std::filesystem::path>& fallback) const;

    // What the folder watch was last pointed at: per leaf, its active tab's generation, listing epoch
    // and view; and the folders whose thumbnails were shown (follow_shown_folders does nothing while
    // they are the same).
    std::vector<std::uint64_t> followed_state;
    std::vector<std::filesystem::path> followed_thumbnails;
    // Of those, the ones no change events watch: the ticks compare them by their own times (one scan
    // at a time, with what the last one found).
    std::vector<std::filesystem::path> ticked_thumbnails;
    std::shared_ptr<files::FolderTimes> thumbnail_times;
    SharedFlag thumbnail_scan_running;
    std::shared_ptr<files::DirWatchThread> thumbnail_thread;
};

// The rename box for a path: none for an empty path or a drive root.
std::optional<ui::InlineRename> make_rename_box(const std::filesystem::path& path, const ui::TextShaper& text);

// The height the details list gives its rows in a leaf that tall.
float details_view_height(const PaneLeaf& leaf, float h);

// The paths a file operation is handed, from any list (selection, drag, paste source):
// empty paths and drive roots removed, then only the top-most paths kept.
std::vector<std::filesystem::path> paths_for_file_op(const std::vector<std::filesystem::path>& paths);
// The same of picked items.
std::vector<files::PickedItem> items_for_file_op(std::vector<files::PickedItem> items);

}  // namespace folvin::panes
