#include "app/input/pointer_gesture.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/input/pointer_hover.h"
#include "app/input/preview_pointer.h"
#include "panes/details_geometry.h"
#include "panes/drop_zones.h"
#include "panes/leaf_emit.h"
#include "panes/pane_hit.h"
#include "panes/tab_strip.h"
#include "panes/views/view_drags.h"
#include "panes/views/view_pointer.h"
#include "settings/settings_values.h"
#include "ui/layout_metrics.h"
#include "ui/window_chrome.h"

namespace folvin::app {

namespace {

bool passed_start_distance(const PointerGesture& g, float x, float y) {
    return std::hypot(x - g.press_x, y - g.press_y) > kDragStartDistance;
}



// The list-space y (from the first row's top, scroll included) of a window y in a leaf's details list.
struct ListSpace {
    float origin = 0;  // window y of the list's first row at scroll 0
    float row = 0;
};
std::optional<ListSpace> list_space(const panes::PaneLeaf& leaf, const panes::LeafRect& r) {
    const panes::Tab& tab = leaf.active_tab();
    if (tab.view_mode != panes::ViewMode::details) return std::nullopt;
    const auto [m, c] = panes::leaf_content(leaf, r.w, r.h);
    return ListSpace{r.y + c.y_off + m.rows_top() - tab.list_scroll, m.row_height};
}

// The marquee selects the rows between its anchor and the pointer, on top of the base selection when
// it was started with ctrl. A move touches only the rows the marquee spans now and spanned before, so
// that it costs what the marquee covers, whatever the size of the folder or of the base.
bool select_marquee_rows(UiState& ui, const ui::TextShaper& text, std::uint32_t w, std::uint32_t h, bool first) {
    const PointerGesture& g = ui.gesture;
    panes::PaneLeaf* leaf = ui.panes.root.find_leaf(g.target);
    if (!leaf || leaf->tabs.empty()) return false;
    const panes::LeafRect* r = hover_layout(ui, w, h).find(leaf->id);
    if (!r) return false;
    const auto space = list_space(*leaf, *r);
    if (!space) return false;
    panes::Tab& tab = leaf->active_tab();
    if (first) {
        // The base with its loaded descendants, once; a fresh set rather than a cleared one, which would
        // keep the bucket array of a large selection.
        ui.marquee_base_keys = panes::PathSet{};
        std::vector<std::filesystem::path> below;
        for (const auto& path : ui.marquee_base) {
            ui.marquee_base_keys.insert(panes::path_key(path));
            tab.collect_descendants(path, below);
        }
        for (const auto& path : below) ui.marquee_base_keys.insert(panes::path_key(path));
        tab.selection = ui.marquee_base_keys;
        ui.marquee_row_keys.clear();
    }
    ++tab.selection_epoch;
    const float a = g.offset;  // the anchor in list space, fixed at the press
    const float p = static_cast<float>(ui.cursor_y) - space->origin;
    const float top = std::min(a, p), bottom = std::max(a, p);
    std::vector<std::string> spanned;
    if (bottom > 0 && !tab.rows.empty()) {
        const auto first_row = static_cast<std::size_t>(std::max(0.0f, std::floor(top / space->row)));
        const auto last_row = std::min(tab.rows.size() - 1, static_cast<std::size_t>(std::floor(bottom / space->row)));
        for (std::size_t i = first_row; i <= last_row && i < tab.rows.size(); ++i)
            spanned.push_back(panes::path_key(files::path_bytes(tab.entries[tab.rows[i].entry])));
    }
    // Rows the marquee left go, with their descendants, unless the base holds them; then every row it
    // spans now is selected with its descendants (a row still spanned comes back whole).
    const panes::PathSet now(spanned.begin(), spanned.end());
    std::vector<std::filesystem::path> gone;
    for (const auto& key : ui.marquee_row_keys) {
        if (now.contains(key)) continue;
        std::filesystem::path row(key);
        tab.collect_descendants(row, gone);
        gone.push_back(std::move(row));
    }
    for (const auto& path : gone)
        if (const std::string key = panes::path_key(path); !ui.marquee_base_keys.contains(key)) tab.selection.erase(key);
    for (const auto& key : spanned) tab.set_subtree_selected(std::filesystem::path(key), true);
    ui.marquee_row_keys = std::move(spanned);
    tab.relabel_filter_hint(text);
    return true;
}

// The marquee over the icon grid, the filmstrip or the column view: the items its rectangle covers,
// with the base when it was started with ctrl, recomputed on every move.
bool select_marquee_items(UiState& ui, const ui::TextShaper& text, std::uint32_t w, std::uint32_t h) {
    const PointerGesture& g = ui.gesture;
    panes::PaneLeaf* leaf = ui.panes.root.find_leaf(g.target);
    if (!leaf || leaf->tabs.empty()) return false;
    const panes::LeafRect* r = hover_layout(ui, w, h).find(leaf->id);
    if (!r) return false;
    panes::Tab& tab = leaf->active_tab();
    std::vector<std::filesystem::path> covered;
    if (const auto rect = marquee_rect(ui, w, h)) covered = panes::view_items_in_marquee(*leaf, *r, *rect);
    tab.set_selection(text, g.ctrl ? ui.marquee_base : std::vector<std::filesystem::path>{}, covered);
    return true;
}

// Where a started column-header drag is: the content width and the pointer's x in the content.
struct HeaderDragPlace {
    float content_w = 0;
    float x = 0;
};
std::optional<HeaderDragPlace> header_drag_place(const UiState& ui, std::uint32_t w, std::uint32_t h) {
    const PointerGesture& g = ui.gesture;
    if (g.kind != kGestureHeaderPress || !g.started) return std::nullopt;
    const panes::PaneLeaf* leaf = ui.panes.root.find_leaf(g.target);
    if (!leaf || leaf->tabs.empty()) return std::nullopt;
    const panes::LeafRect* r = hover_layout(ui, w, h).find(leaf->id);
    if (!r) return std::nullopt;
    const panes::ContentRect c = panes::leaf_content(*leaf, r->w, r->h).content;
    return HeaderDragPlace{c.w, static_cast<float>(ui.cursor_x) - r->x - c.x_off};
}

// The dragged column takes the place where it was let go: the shown columns in the order of their x
// with the dragged one at the pointer.
void settle_dragged_column(panes::PaneLeaf& leaf, std::uint8_t column, const HeaderDragPlace& place) {
    const auto kind = panes::column_kind_from_code(column);
    if (!kind) return;
    // The other columns by their centres, the dragged one by the pointer: it passes a neighbour once
    // the pointer passes that neighbour's middle.
    const panes::HeaderLayout l = panes::header_layout(leaf.column_order, leaf.name_column_width, leaf.column_widths);
    std::vector<std::pair<float, panes::ColumnKind>> placed;
    for (const panes::HeaderCell& c : l.cells())
        if (auto k = panes::column_kind_from_code(c.code))
            placed.emplace_back(*k == *kind ? std::min(place.x, place.content_w) : c.x + c.width / 2, *k);
    std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // The shown columns take their new order; a column a narrow pane leaves out keeps its place.
    std::size_t next = 0;
    for (panes::ColumnKind& k : leaf.column_order)
        if (leaf.column_widths.shown(k) && next < placed.size()) k = placed[next++].second;
}

}  // namespace

std::optional<TabDrop> tab_drop(const UiState& ui, std::uint32_t w, std::uint32_t h) {
    const PointerGesture& g = ui.gesture;
    if (g.kind != kGestureTabPress || !g.started) return std::nullopt;
    const panes::PaneLeaf* leaf = ui.panes.root.find_leaf(g.target);
    if (!leaf || panes::is_lone_welcome(leaf->tabs)) return std::nullopt;
    const panes::LeafRect* r = hover_layout(ui, w, h).find(leaf->id);
    if (!r) return std::nullopt;
    const float x = static_cast<float>(ui.cursor_x), y = static_cast<float>(ui.cursor_y);
    if (!r->contains(x, y) || y - r->y > ui::tab_strip_height()) return std::nullopt;
    const panes::PlacedTabStrip strip = panes::placed_tab_strip(*leaf, *r, w);
    const panes::TabStripLayout l = strip.scrolled(leaf->tab_strip_scroll);
    TabDrop d;
    d.index = panes::tab_insert_index(l, x - r->x);
    if (d.index < l.tabs.size())
        d.bar_x = r->x + l.tabs[d.index].x - 4;
    else if (!l.tabs.empty())
        d.bar_x = r->x + l.tabs.back().x + l.tabs.back().width + 4;
    else
        d.bar_x = r->x + strip.left + 12.0f * settings::SPACING.load();
    d.bar_y = r->y + 4;
    return d;
}

std::optional<std::size_t> tab_drop_index(const UiState& ui, std::uint32_t w, std::uint32_t h) {
    if (auto d = tab_drop(ui, w, h)) return d->index;
    return std::nullopt;
}

float marquee_anchor(const panes::PaneLeaf& leaf, const panes::LeafRect& r, float y) {
    const auto space = list_space(leaf, r);
    return space ? y - space->origin : 0.0f;
}

std::optional<ui::Rect> marquee_rect(const UiState& ui, std::uint32_t w, std::uint32_t h) {
    const PointerGesture& g = ui.gesture;
    if (g.kind != kGestureMarquee || !g.started) return std::nullopt;
    const panes::PaneLeaf* leaf = ui.panes.root.find_leaf(g.target);
    if (!leaf || leaf->tabs.empty()) return std::nullopt;
    const panes::LeafRect* r = hover_layout(ui, w, h).find(leaf->id);
    if (!r) return std::nullopt;
    float py = static_cast<float>(ui.cursor_y), px = static_cast<float>(ui.cursor_x);
    if (std::isnan(px)) px = g.press_x;
    if (std::isnan(py)) py = g.press_y;
    // The anchor follows the list when it scrolls.
    float ay = g.press_y;
    if (const auto space = list_space(*leaf, *r)) ay = space->origin + g.offset;
    const float left = std::max(r->x, std::min(g.press_x, px)), right = std::min(std::max(g.press_x, px), r->x + r->w);
    const float top = std::max(r->y, std::min(ay, py)), bottom = std::min(std::max(ay, py), r->y + r->h);
    if (!(right - left > 0) || !(bottom - top > 0)) return std::nullopt;
    return ui::Rect{left, top, right - left, bottom - top};
}


std::pair<panes::PaneLeaf*, const panes::LeafRect*> gesture_leaf(UiState& ui, std::uint32_t w, std::uint32_t h) {
    panes::PaneLeaf* leaf = ui.panes.root.find_leaf(ui.gesture.target);
    if (!leaf || leaf->tabs.empty()) return {nullptr, nullptr};
    const panes::LeafRect* r = hover_layout(ui, w, h).find(leaf->id);
    return {leaf, r};
}

bool move_gesture(UiState& ui, const ui::TextShaper& text, std::uint32_t w, std::uint32_t h) {
    PointerGesture& g = ui.gesture;
    const float x = static_cast<float>(ui.cursor_x), y = static_cast<float>(ui.cursor_y);
    switch (g.kind) {
        case kGestureDivider: {
            panes::PaneSplit* split = ui.panes.root.find_split(g.target);
            if (!split) return false;
            const float along = g.across ? y - g.rect.y : x - g.rect.x;
            const float size = g.across ? g.rect.h : g.rect.w;
            const float avail = std::max(size - panes::DIVIDER_THICKNESS, 1.0f);
            const auto [lo, hi] = panes::divider_ratio_bounds(split->orientation, g.rect, static_cast<float>(w));
            const float ratio = std::clamp((along - panes::DIVIDER_THICKNESS / 2) / avail, lo, hi);
            if (std::abs(ratio - split->ratio) < 0.0005f) return false;
            split->ratio = ratio;
            return true;
        }
        case kGesturePreviewPan: return move_preview_pan(ui, w, h);
        case kGestureSidePanel: return move_side_panel_edge(ui, w, h);
        case kGestureMarquee: {
            if (!g.started && !passed_start_distance(g, x, y)) return false;
            const bool first = !g.started;
            g.started = true;
            const panes::PaneLeaf* leaf = ui.panes.root.find_leaf(g.target);
            if (leaf && !leaf->tabs.empty() && leaf->active_tab().view_mode != panes::ViewMode::details)
                return select_marquee_items(ui, text, w, h);
            return select_marquee_rows(ui, text, w, h, first);
        }
        case kGestureFilmstripScroll:
        case kGestureInfoResize:
        case kGestureFilmstripResize:
        case kGestureInfoScroll:
        case kGesturePreviewColumn: {
            auto [leaf, r] = gesture_leaf(ui, w, h);
            if (!leaf || !r) return false;
            const float bar = panes::bottom_bar_height(leaf->bottom_bar_reveal, leaf->rename_band);
            return panes::drag_view_edge(leaf->active_tab(), g.kind, x - r->x, y - r->y, r->w, r->h, bar, g.offset,
                                         g.column == 1, ui.column_headers);
        }
        case kGestureHeaderPress:
            if (!g.started && !passed_start_distance(g, x, y)) return false;
            if (!g.started) {
                g.started = true;
                if (auto kind = panes::column_kind_from_code(g.column))
                    ui.pane_hover.header_drag = std::make_pair(g.target, *kind);
            }
            return true;  // the dragged header follows the pointer
        case kGestureTabPress:
        case kGestureFileDrag:
            if (!g.started && !passed_start_distance(g, x, y)) return false;
            g.started = true;
            return true;  // the dragged tab follows the pointer
        case kGestureColumnResize: {
            auto [leaf, r] = gesture_leaf(ui, w, h);
            if (!leaf || !r) return false;
            // Every move starts again from the widths at the press; the columns after the dragged one
            // absorb the change, so none slides past the list's edge.
            panes::ColumnWidths at_press = leaf->column_widths;
            for (std::size_t k = 0; k < g.widths.size(); ++k) at_press.w[k] = g.widths[k];
            const auto kind = panes::column_kind_from_code(g.column);
            const float name_at_press = kind ? leaf->name_column_width : g.offset;
            const panes::FittedColumns next =
                panes::resize_column(leaf->column_order, name_at_press, at_press, kind, x - r->x - g.press_x);
            bool stored = false;
            if (std::abs(next.name - leaf->name_column_width) >= 0.5f) {
                leaf->name_column_width = next.name;
                stored = true;
            }
            for (std::size_t k = 0; k < settings::COLUMN_COUNT; ++k) {
                if (std::abs(next.widths.w[k] - leaf->column_widths.w[k]) < 0.5f) continue;
                leaf->column_widths.w[k] = next.widths.w[k];
                stored = true;
            }
            // The widths the user made are the ones the pane keeps from now on, at this width.
            if (stored) leaf->keep_shown_widths();
            return stored;
        }
        case kGestureScrollbar: {
            auto [leaf, r] = gesture_leaf(ui, w, h);
            if (!leaf || !r) return false;
            panes::Tab& tab = leaf->active_tab();
            const auto [m, c] = panes::leaf_content(*leaf, r->w, r->h);
            const float cy = y - r->y - c.y_off;
            const float scroll = panes::scroll_from_thumb(
                cy - g.offset, tab.row_count(c.w), panes::view_item_height(tab.zoom_shown, tab.view_mode), c.w, c.h,
                c.bottom_reserve, panes::rows_top_offset(tab.view_mode, m));
            if (scroll == tab.list_scroll) return false;
            tab.list_scroll = scroll;
            return true;
        }
        default: return false;
    }
}

bool cancel_gesture(UiState& ui, const ui::TextShaper& text, std::uint32_t w, std::uint32_t h) {
    const std::optional<HeaderDragPlace> header_x = header_drag_place(ui, w, h);
    const PointerGesture g = ui.gesture;
    panes::PaneLeaf* leaf = g.kind == kGestureDivider ? nullptr : ui.panes.root.find_leaf(g.target);
    if (leaf && leaf->tabs.empty()) leaf = nullptr;
    if (g.kind == kGestureHeaderPress && g.started && leaf && header_x) settle_dragged_column(*leaf, g.column, *header_x);
    if (g.kind == kGestureMarquee && g.started && leaf) {
        panes::Tab& tab = leaf->active_tab();
        panes::PathSet before;
        for (const auto& p : ui.marquee_base) before.insert(panes::path_key(p));
        tab.selection = std::move(before);
        ++tab.selection_epoch;
        tab.relabel_filter_hint(text);
    }
    // The rest carried nothing that stays: the gesture, the dragged files, the marquee's base, the
    // dragged header's mark and the Tags drop mark all go.
    return ui.drop_gesture() || g.active();
}

bool finish_gesture(UiState& ui, const ui::TextShaper& text, std::uint32_t w, std::uint32_t h) {
    const std::optional<std::size_t> tab_to = tab_drop_index(ui, w, h);
    const std::optional<HeaderDragPlace> header_x = header_drag_place(ui, w, h);
    const PointerGesture g = ui.gesture;
    ui.gesture = PointerGesture{};
    if (!g.active()) return false;
    panes::PaneLeaf* leaf = g.kind == kGestureDivider ? nullptr : ui.panes.root.find_leaf(g.target);
    switch (g.kind) {
        case kGestureTabPress:
            if (!leaf || g.index >= leaf->tabs.size() || panes::is_lone_welcome(leaf->tabs)) return true;
            // A press that never became a drag activates its tab.
            if (!g.started) {
                leaf->active = g.index;
                return true;
            }
            // A drag released over its own tab strip moves the tab there, still active.
            if (const auto to = tab_to) {
                panes::move_tab_within(*leaf, g.index, *to);
                return true;
            }
            // Elsewhere: the middle of a pane takes the tab, an edge band splits that pane for it.
            panes::drop_tab(ui.panes, hover_layout(ui, w, h), leaf->id, g.index, static_cast<float>(ui.cursor_x),
                            static_cast<float>(ui.cursor_y));
            return true;
        case kGestureHeaderPress:
            ui.pane_hover.header_drag.reset();
            if (!leaf || leaf->tabs.empty()) return true;
            if (!g.started)
                leaf->active_tab().toggle_sort(static_cast<panes::SortKey>(g.column + 1));
            else if (header_x)
                settle_dragged_column(*leaf, g.column, *header_x);
            return true;
        case kGestureMarquee:
            ui.marquee_base.clear();
            ui.marquee_base_keys = panes::PathSet{};
            ui.marquee_row_keys.clear();
            if (!g.started && !g.ctrl && leaf && !leaf->tabs.empty()) {
                panes::Tab& tab = leaf->active_tab();
                const bool had_focus = tab.focus.has_value();
                tab.focus.reset();
                return tab.clear_selection(text) || had_focus;
            }
            return g.started;
        case kGestureFileDrag:
            // Ended without a release over a target (the release drops through drop_dragged_files).
            ui.dragged_paths.clear();
            ui.sidebar.file_drop_row.reset();
            return true;
        default: return true;
    }
}

}  // namespace folvin::app
