// The pane tree's and a tab's operations that take each view's own geometry: keyboard focus moves
// and reveals (the icon grid's columns, the gallery's position, the column chain), and where a view
// previews its item.
#include <algorithm>

#include "panes/detail_panel.h"
#include "panes/pane_hit.h"
#include "panes/pane_tree.h"
#include "panes/views/column_view.h"
#include "panes/views/gallery.h"
#include "panes/views/icon_grid.h"
#include "settings/settings_values.h"
#include "ui/layout_metrics.h"

namespace folvin::panes {

namespace fs = std::filesystem;

namespace {

// The relaxed load gives a whole value but orders no other memory, so two settings read one after
// the other need not belong to the same change.
float spacing() { return settings::SPACING.load(std::memory_order_relaxed); }

}  // namespace

// Answers a request only in the column view, where moving focus opens the new item through
// open_column; the caller has to run it. The other views change their own focus or position in
// place and answer nothing.
std::optional<ListingRequest> PaneTree::move_focus(std::int32_t delta, ui::Rect pane_area) {
    PaneLeaf& leaf = focused_leaf();
    Tab& t = leaf.active_tab();
    switch (t.view_mode) {
        case ViewMode::details: {
            const float h = focused_view_height(pane_area);
            t.move_focus_by(delta);
            t.scroll_focus_into_view(h);
            break;
        }
        // One step here is a whole row, so delta is multiplied by the column count: with 5
        // columns, delta -1 moves 5 items back. move_grid_focus itself counts in items.
        case ViewMode::icon_grid: {
            const PaneLayout layout = pane_layout(root, pane_area);
            const LeafRect* r = layout.find(leaf.id);
            const float w = r ? r->w : 0.0f, h = r ? r->h : 0.0f;
            const std::size_t c = icon_grid_columns(leaf_content(leaf, w, h).content.w, t.zoom_shown);
            move_grid_focus(leaf, delta * static_cast<std::int32_t>(c), pane_area);
            break;
        }
        case ViewMode::gallery: t.gallery_step(delta); break;
        case ViewMode::column_view: {
            // The focused column's items in listing order; the column chain opens the new item.
            const std::size_t k = t.focused_column();
            const std::span<const std::uint32_t> list = t.column_entries(k);
            // An empty column has no row to land on, and the index arithmetic below relies on the
            // list having at least one.
            if (list.empty()) break;
            // The current row is found by comparing path keys, since the column stores its
            // selection as a path and not as an index. It stays unset when nothing is selected or
            // the selected path is no longer listed.
            std::optional<std::size_t> pos;
            if (k < t.column_selected.size() && t.column_selected[k]) {
                const std::string key = path_key(*t.column_selected[k]);
                for (std::size_t j = 0; j < list.size() && !pos; ++j)
                    if (path_key(t.entry_path_bytes(list[j])) == key) pos = j;
            }
            std::size_t next = 0;
            if (!pos) {
                // Without a current row, moving up enters at the last row and moving down at the
                // first.
                next = delta < 0 ? list.size() - 1 : 0;
            } else {
                // Signed 64-bit arithmetic keeps a step above row 0 negative instead of wrapping.
                // In a list of 10, row 8 with delta 5 gives 13, clamped to 9; row 2 with delta -5
                // gives -3, clamped to 0.
                const std::int64_t target = static_cast<std::int64_t>(*pos) + delta;
                next = static_cast<std::size_t>(std::clamp<std::int64_t>(target, 0, static_cast<std::int64_t>(list.size()) - 1));
            }
            // The entry index is copied out of the span before open_column changes the tab, and
            // the list is not read after that call.
            const std::uint32_t entry = list[next];
            auto job = t.open_column(k, fs::path(t.entry_path_bytes(entry)), t.entries[entry].is_dir);
            const float rh = ui::row_height();
            // Handles a row above the column's top: with 24 px rows, row 3 starts at 72, so a
            // scroll of 100 drops to 72. A smaller scroll is left for the step below.
            if (k < t.column_scroll.size() && t.column_scroll[k] > rh * static_cast<float>(next))
                t.column_scroll[k] = rh * static_cast<float>(next);
            // Moving down past the column's bottom brings the new row into view.
            const PaneLayout layout = pane_layout(root, pane_area);
            if (const LeafRect* r = layout.find(leaf.id)) {
                const auto [m, content] = leaf_content(leaf, r->w, r->h);
                const float view_h = std::max(r->h - content.bottom_reserve - (m.strip_height + m.nav_height + 4 * spacing()), 0.0f);
                scroll_column_to_row(t, k, next, view_h);
            }
            return job;
        }
    }
    return std::nullopt;
}

// Here delta counts items. The focus is read again after the move, because the move may leave none
// and then there is nothing to reveal.
void PaneTree::move_grid_focus(PaneLeaf& leaf, std::int32_t delta, ui::Rect pane_area) {
    Tab& t = leaf.active_tab();
    t.move_focus_by(delta);
    if (t.focus) reveal_item(leaf, *t.focus, pane_area);
}

// Answers false when the tab index is out of range or the view can't find the path; the grid,
// gallery and column cases then leave their scroll and position untouched.
bool PaneTree::reveal_item(PaneLeaf& leaf, const fs::path& path, ui::Rect pane_area) {
    if (leaf.active >= leaf.tabs.size()) return false;
    Tab& t = leaf.active_tab();
    const PaneLayout layout = pane_layout(root, pane_area);
    const LeafRect* r = layout.find(leaf.id);
    // A leaf missing from the layout counts as 0 by 0, and the clamp on view_h keeps the height
    // from going negative.
    const float w = r ? r->w : 0.0f, h = r ? r->h : 0.0f;
    const auto [m, c] = leaf_content(leaf, w, h);
    const float top = m.strip_height + m.nav_height + 4 * spacing();
    const float view_h = std::max(c.h - c.bottom_reserve - top, 0.0f);
    switch (t.view_mode) {
        case ViewMode::details: return t.scroll_path_into_view(path, details_view_height(leaf, h));
        case ViewMode::icon_grid: {
            const auto i = t.visible_index_of(path);
            if (!i) return false;
            // Columns and row height both come from zoom_shown, the zoom move_focus also uses, so
            // the row computed for the index matches the step that led to it.
            t.list_scroll = icon_grid_scroll_to_item(t.list_scroll, *i, icon_grid_columns(c.w, t.zoom_shown),
                                                     view_item_height(t.zoom_shown, ViewMode::icon_grid), view_h);
            return true;
        }
        case ViewMode::gallery: {
            const auto i = t.visible_index_of(path);
            if (!i) return false;
            // Both positions get the same index, which leaves no distance between target and shown
            // for the strip to travel.
            t.gallery_target = t.gallery_shown = static_cast<float>(*i);
            return true;
        }
        case ViewMode::column_view: {
            const auto at = t.column_row_of(path);
            if (!at) return false;
            scroll_column_to_row(t, at->column, at->row, std::max(h - c.bottom_reserve - top, 0.0f));
            // The row of columns scrolls as little as brings the whole column in.
            const float left = kColumnWidth * static_cast<float>(at->column), scroll = t.columns_scroll_x(w);
            // Suppose columns were 200 wide, with scroll 100 and a visible width of 400, showing
            // 100 to 500. Column 3 spans 600 to 800, so the request is 800 - 400 = 400; column 0
            // starts left of 100, so the request is 0. A column already whole makes no request.
            if (left < scroll)
                t.column_hscroll_request = left;
            else if (left + kColumnWidth > scroll + t.columns_area_width(w))
                t.column_hscroll_request = left + kColumnWidth - t.columns_area_width(w);
            return true;
        }
    }
    return false;
}

std::optional<ui::Rect> Tab::view_layout(float width, float height, float bottom_bar) const {
    const ui::PaneMetrics m = ui::PaneMetrics::default_metrics();
    switch (view_mode) {
        case ViewMode::details:
        case ViewMode::icon_grid: return side_detail_preview_layout(*this, width, height, bottom_bar, m);
        // The preview sits 16 px inside the main area, and its height also gives up 18 px and one
        // row of font size plus 8 × SPACING. With a row of 46, a main area 600 high leaves 600 -
        // 32 - 18 - 46 = 504. Both sizes stay at least 1 when the area is too small.
        case ViewMode::gallery: {
            const std::optional<ui::Rect> main = gallery_main_area(*this, width, height, bottom_bar);
            if (!main) return std::nullopt;
            const float row = settings::FONT_SIZE.load() + 8.0f * settings::SPACING.load();
            return ui::Rect{main->x + 16.0f, main->y + 16.0f, std::max(main->w - 32.0f, 1.0f),
                            std::max(main->h - 32.0f - 18.0f - row, 1.0f)};
        }
        case ViewMode::column_view: return column_preview_layout(*this, width, height, bottom_bar, m);
    }
    return std::nullopt;
}

// Differs from view_layout only in the gallery, where it answers the whole main area without the
// margins and the row taken off.
std::optional<ui::Rect> Tab::preview_layout(float width, float height, float bottom_bar) const {
    if (view_mode == ViewMode::gallery) return gallery_main_area(*this, width, height, bottom_bar);
    return view_layout(width, height, bottom_bar);
}

}  // namespace folvin::panes
