/*
 * Relates points to items in both directions: which item lies under a point or a marquee, and
 * where an item or its rename box lies. It also works out what a wheel step scrolls and where
 * dropped files would go. The functions lay the leaf out again from the tab's current scroll, zoom
 * and gallery position, so an answer holds for the state at the time of the call. Points in the
 * details list go to leaf_details_pointer; leaf_entry_at joins that with leaf_view_pointer, and
 * file_drop_candidate builds on both. Only scroll_other_view changes the tab.
 */
#include "panes/views/view_pointer.h"

#include <algorithm>
#include <cmath>

#include "panes/details_geometry.h"
#include "panes/leaf_geometry.h"
#include "panes/pane_hit.h"
#include "panes/tab_strip.h"
#include "panes/views/column_view.h"
#include "panes/views/gallery.h"
#include "panes/views/icon_grid.h"
#include "settings/settings_values.h"
#include "ui/window_chrome.h"

namespace folvin::panes {

namespace {

float spacing() { return settings::SPACING.load(std::memory_order_relaxed); }

// The view's top offset: tab strip, navigation bar and 4 × SPACING.
float view_top(const ui::PaneMetrics& m) { return m.strip_height + m.nav_height + 4 * spacing(); }

// Guards the functions that go on to use active_tab(): the index is checked before the tab is
// read, and a welcome page or a missing location counts as having no items.
bool lists(const PaneLeaf& leaf) {
    if (leaf.active >= leaf.tabs.size() || is_lone_welcome(leaf.tabs)) return false;
    const Tab& tab = leaf.active_tab();
    return !tab.missing && !is_welcome_location(tab.location);
}

}  // namespace

// Moves the point into leaf coordinates, then hands it to the hit test of the current view. A grid
// or filmstrip hit fills row and a column hit fills column, so callers have to look at both. A
// miss inside the view returns a ViewPointer with neither set, while details mode, a leaf without
// items or a point outside the grid's content returns none.
std::optional<ViewPointer> leaf_view_pointer(const PaneLeaf& leaf, const LeafRect& rect, float x, float y) {
    if (!lists(leaf)) return std::nullopt;
    const Tab& tab = leaf.active_tab();
    if (tab.view_mode == ViewMode::details) return std::nullopt;
    const auto [m, c] = leaf_content(leaf, rect.w, rect.h);
    const float px = x - rect.x, py = y - rect.y;
    const float top = view_top(m);
    ViewPointer out;
    switch (tab.view_mode) {
        case ViewMode::icon_grid: {
            const float qx = px - c.x_off, qy = py - c.y_off;
            // The range is half-open: with a content width of 300, 299.5 is inside and 300 is not.
            if (!(qx >= 0.0f && qx < c.w && qy >= 0.0f && qy < c.h)) return std::nullopt;
            out.row = icon_grid_item_hit_test(qx, qy, tab.list_scroll, c.w, c.h, c.bottom_reserve, tab.zoom_shown,
                                              tab.rows.size(), top);
            if (out.row)
                out.check_box = icon_grid_checkbox_hit_test(qx, qy, tab.list_scroll, c.w, tab.zoom_shown, *out.row, top);
            return out;
        }
        case ViewMode::gallery: {
            // Laid out at origin 0, 0 because px and py are already relative to the leaf;
            // leaf_item_rect passes the leaf's window origin instead, since it returns window
            // coordinates.
            const GalleryLayout l = gallery_layout(tab, 0, 0, rect.w, rect.h, c.bottom_reserve);
            out.row = filmstrip_hit_test(l, tab.strip_floating, tab.strip_fade, tab.rows.size(), tab.gallery_shown, px,
                                         py);
            return out;
        }
        case ViewMode::column_view: {
            out.column = column_row_hit_test(tab, px, py, rect.w, rect.h, c.bottom_reserve, top);
            if (out.column) out.check_box = tab.column_checkbox_hit_test(px, rect.w, out.column->column);
            return out;
        }
        case ViewMode::details: break;
    }
    return std::nullopt;
}

// Turns a hit into an index into tab.entries. A details, grid or filmstrip hit is a position in
// tab.rows and is bounds-checked before its entry is read; a column hit carries the entry itself.
std::optional<std::uint32_t> leaf_entry_at(const PaneLeaf& leaf, const LeafRect& rect, float x, float y) {
    if (!lists(leaf)) return std::nullopt;
    const Tab& tab = leaf.active_tab();
    if (tab.view_mode == ViewMode::details) {
        const auto p = leaf_details_pointer(leaf, rect, x, y);
        if (!p || !p->row || *p->row >= tab.rows.size()) return std::nullopt;
        return tab.rows[*p->row].entry;
    }
    const auto p = leaf_view_pointer(leaf, rect, x, y);
    if (!p) return std::nullopt;
    if (p->column) return p->column->entry;
    if (p->row && *p->row < tab.rows.size()) return tab.rows[*p->row].entry;
    return std::nullopt;
}

// Goes the opposite way to leaf_entry_at for the views other than details: finds the item's
// position, then applies the view's geometry with the leaf's window origin. An entry without a
// row, or in none of the columns, gives none.
std::optional<ui::Rect> leaf_item_rect(const PaneLeaf& leaf, const LeafRect& rect, std::uint32_t entry) {
    if (!lists(leaf)) return std::nullopt;
    const Tab& tab = leaf.active_tab();
    const auto [m, c] = leaf_content(leaf, rect.w, rect.h);
    const float top = view_top(m);
    const auto row_of = [&]() -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < tab.rows.size(); ++i)
            if (tab.rows[i].entry == entry) return i;
        return std::nullopt;
    };
    switch (tab.view_mode) {
        case ViewMode::icon_grid: {
            const auto i = row_of();
            if (!i) return std::nullopt;
            const IconGridMetrics g = icon_grid_metrics(tab.zoom_shown);
            const Point o = icon_grid_cell_origin(*i, grid_columns(c.w, g.cell_width), g.cell_width, g.cell_height,
                                                  rect.x + c.x_off, rect.y + c.y_off, tab.list_scroll, top);
            // Inset by 2 on each side, so a 100 × 90 cell gives a 96 × 86 rectangle.
            return ui::Rect{o.x + 2, o.y + 2, g.cell_width - 4, g.cell_height - 4};
        }
        case ViewMode::gallery: {
            const auto i = row_of();
            if (!i) return std::nullopt;
            const GalleryLayout l = gallery_layout(tab, rect.x, rect.y, rect.w, rect.h, c.bottom_reserve);
            // The falloff scale at this position sets the size: a base thumbnail of 60 at scale
            // 0.5 gives a side of 30, reaching 15 either way from the centre.
            const float side = filmstrip_thumb(l.strip, l.vertical) * coverflow_falloff(tab.gallery_shown, *i).scale;
            const Point ctr = filmstrip_item_center(l.strip, l.vertical, *i, tab.gallery_shown);
            return ui::Rect{ctr.x - side / 2, ctr.y - side / 2, side, side};
        }
        case ViewMode::column_view: {
            const float view_h = std::max(rect.h - c.bottom_reserve - top, 0.0f);
            for (std::size_t k = 0; k < tab.columns.size(); ++k) {
                const std::span<const std::uint32_t> list = tab.column_entries(k);
                const auto it = std::find(list.begin(), list.end(), entry);
                // The search goes from the first column on, so the first one that lists the entry
                // decides the place.
                if (it == list.end()) continue;
                const float rh = ui::row_height();
                const float x = rect.x + kColumnWidth * static_cast<float>(k) - tab.columns_scroll_x(rect.w);
                // Row 5 in rows 20 high, with the column scrolled by 30, starts 5 × 20 - 30 = 70
                // below the view's top.
                const float y = rect.y + top + rh * static_cast<float>(it - list.begin()) - tab.column_scroll_y(k, view_h);
                return ui::Rect{x + 2, y, kColumnWidth - 5, rh};
            }
            return std::nullopt;
        }
        case ViewMode::details: break;
    }
    return std::nullopt;
}

std::optional<ui::Rect> view_rename_rect(const PaneLeaf& leaf, const LeafRect& rect, const std::filesystem::path& path) {
    if (!lists(leaf)) return std::nullopt;
    const Tab& tab = leaf.active_tab();
    const auto [m, c] = leaf_content(leaf, rect.w, rect.h);
    const float top = view_top(m);
    switch (tab.view_mode) {
        case ViewMode::icon_grid: {
            const auto i = tab.visible_index_of(path);
            if (!i) return std::nullopt;
            const IconGridMetrics g = icon_grid_metrics(tab.zoom_shown);
            const float x0 = rect.x + c.x_off, y0 = rect.y + c.y_off;
            const Point o = icon_grid_cell_origin(*i, grid_columns(c.w, g.cell_width), g.cell_width, g.cell_height, x0,
                                                  y0, tab.list_scroll, top);
            // The cell must overlap the band between the view's top and the bottom reserve. A
            // sliver showing is enough; a cell that merely touches an edge is not.
            if (!(o.y + g.cell_height > y0 + top && o.y < y0 + c.h - c.bottom_reserve)) return std::nullopt;
            // The floor of 40 applies in narrow cells: a width of 44 would leave 36 and gives 40
            // instead.
            if (g.grid) return ui::Rect{o.x + 4, o.y + 12 + g.icon + 6, std::max(40.0f, g.cell_width - 8), 18};
            // Starts 26 in and ends 10 short of the cell's right edge, so a cell 200 wide gives a
            // box of 164.
            return ui::Rect{o.x + 26, o.y, std::max(40.0f, g.cell_width - 36), g.cell_height};
        }
        case ViewMode::gallery: {
            const auto current = gallery_current(tab);
            // Both paths go through path_key before they are compared. A path other than the
            // current item's gets no box, even while its thumbnail is in the strip.
            if (!current || path_key(tab.entry_path_bytes(tab.rows[*current].entry)) != path_key(path.native()))
                return std::nullopt;
            const GalleryLayout l = gallery_layout(tab, rect.x, rect.y, rect.w, rect.h, c.bottom_reserve);
            return ui::Rect{l.image.x + 16, l.image.y + 16, std::max(40.0f, l.image.w - 32),
                            settings::FONT_SIZE.load(std::memory_order_relaxed) + 8 * spacing()};
        }
        case ViewMode::column_view: {
            const float view_h = std::max(rect.h - c.bottom_reserve - top, 0.0f);
            const float area_w = tab.columns_area_width(rect.w);
            const float rh = ui::row_height();
            const auto at = tab.column_row_of(path);
            if (!at) return std::nullopt;
            const float left = kColumnWidth * static_cast<float>(at->column) - tab.columns_scroll_x(rect.w);
            const float row_y = rh * static_cast<float>(at->row) - tab.column_scroll_y(at->column, view_h);
            // A partly visible item still counts: with rows 20 high, row_y = -19 passes and -20
            // does not. The horizontal test does the same for columns scrolled past either end of
            // the column area.
            if (!(left + kColumnWidth > 0.0f && left < area_w) || !(row_y + rh > 0.0f && row_y < view_h))
                return std::nullopt;
            const float w = tab.entries[tab.column_entries(at->column)[at->row]].is_dir ? 168.0f : 182.0f;
            return ui::Rect{rect.x + left + 32, rect.y + top + row_y, w, rh};
        }
        case ViewMode::details: break;
    }
    return std::nullopt;
}

// Shifts the marquee by the view's origin, leaves its size alone and collects paths in the order
// the view yields the items. Width and height must not be negative, because the filmstrip's
// overlap test takes x + w and y + h as the far edges.
std::vector<std::filesystem::path> view_items_in_marquee(const PaneLeaf& leaf, const LeafRect& rect,
                                                         const ui::Rect& marquee) {
    std::vector<std::filesystem::path> out;
    if (!lists(leaf)) return out;
    const Tab& tab = leaf.active_tab();
    const auto [m, c] = leaf_content(leaf, rect.w, rect.h);
    const float top = view_top(m);
    const auto path_of_row = [&](std::size_t i) { return std::filesystem::path(tab.entry_path_bytes(tab.rows[i].entry)); };
    switch (tab.view_mode) {
        case ViewMode::icon_grid: {
            const Rect r{marquee.x - rect.x - c.x_off, marquee.y - rect.y - c.y_off, marquee.w, marquee.h};
            for (std::size_t i : icon_grid_items_in_rect(r, tab.list_scroll, c.w, tab.zoom_shown, tab.rows.size(), top))
                out.push_back(path_of_row(i));
            break;
        }
        case ViewMode::gallery: {
            // A floating strip takes part only once its fade has reached 0.95, so a marquee can't
            // pick thumbnails from a strip that is still largely faded out.
            if (tab.strip_floating && tab.strip_fade < 0.95f) break;
            const GalleryLayout l = gallery_layout(tab, 0, 0, rect.w, rect.h, c.bottom_reserve);
            const Rect r{marquee.x - rect.x, marquee.y - rect.y, marquee.w, marquee.h};
            const float t = filmstrip_thumb(l.strip, l.vertical);
            // The range bounds the work to part of the strip; end is one past the last index
            // tested.
            const auto [first, end] = filmstrip_range_for_layout(l, tab.rows.size(), tab.gallery_shown);
            for (std::size_t i = first; i < end; ++i) {
                const Point ctr = filmstrip_item_center(l.strip, l.vertical, i, tab.gallery_shown);
                const float half = t * coverflow_falloff(tab.gallery_shown, i).scale / 2;
                // Touching edges count as overlap: a thumbnail centred at 50 with half 20 spans 30
                // to 70, and a marquee starting at exactly 70 still takes it.
                if (ctr.x + half >= r.x && ctr.x - half <= r.x + r.w && ctr.y + half >= r.y && ctr.y - half <= r.y + r.h)
                    out.push_back(path_of_row(i));
            }
            break;
        }
        case ViewMode::column_view: {
            const Rect r{marquee.x - rect.x, marquee.y - rect.y, marquee.w, marquee.h};
            for (const ColumnRowHit& h : column_items_in_rect(tab, r, rect.w, rect.h, c.bottom_reserve, top))
                out.emplace_back(tab.entry_path_bytes(h.entry));
            break;
        }
        case ViewMode::details: break;
    }
    return out;
}

// Subtracts the deltas from the stored positions, so a negative delta moves towards the end. Steps
// too small to matter are dropped and reported as false, which also covers a wheel turned against
// the end of a range.
bool scroll_other_view(PaneLeaf& leaf, const LeafRect& rect, float lx, float ly, float px, float py, bool pixel_delta,
                       const std::array<render::TextLabel, 10>* headers) {
    if (!lists(leaf)) return false;
    Tab& tab = leaf.active_tab();
    const auto [m, c] = leaf_content(leaf, rect.w, rect.h);
    const float rh = ui::row_height();
    if (tab.view_mode == ViewMode::column_view) {
        const float view_h = std::max(rect.h - c.bottom_reserve - view_top(m), 0.0f);
        float horizontal = px;
        const float scroll_x = tab.columns_scroll_x(rect.w);
        const float xs = lx + scroll_x;
        bool moved = false;
        // Left of the first column the index becomes columns.size(), which stands for no column;
        // casting a negative value to an unsigned type would not be defined.
        const auto column = xs >= 0.0f ? static_cast<std::size_t>(std::floor(xs / kColumnWidth)) : tab.columns.size();
        const float rows_h =
            column < tab.columns.size() ? static_cast<float>(tab.column_entries(column).size()) * rh : 0.0f;
        // Where there is nothing to scroll vertically (beyond the columns, or over one whose rows
        // all fit), the vertical delta moves the row of columns sideways instead.
        if (lx >= tab.columns_area_width(rect.w) || column >= tab.columns.size() || rows_h <= view_h) {
            horizontal += py;
        } else if (column < tab.column_scroll.size()) {
            const float before = tab.column_scroll_y(column, view_h);
            // The upper bound is positive because this branch has rows_h > view_h. With rows_h
            // 1000, view_h 400 and a scroll of 590, a delta of -30 asks for 620 and stops at 600.
            const float next = std::clamp(before - py, 0.0f, rows_h - view_h);
            if (std::fabs(next - before) >= 0.01f) {
                tab.column_scroll[column] = next;
                moved = true;
            }
        }
        const float max = tab.columns_scroll_max(rect.w);
        // Runs after the vertical step, not instead of it, so a diagonal delta can move a column
        // and the row of columns in one call.
        if (max > 0.0f && horizontal != 0.0f) {
            const float next = std::clamp(scroll_x - horizontal, 0.0f, max);
            if (std::fabs(next - scroll_x) >= 0.01f) {
                tab.column_hscroll_request = next;
                moved = true;
            }
        }
        return moved;
    }
    // The empty check also protects the clamp further down, where rows.size() - 1 would wrap round
    // to a huge number.
    if (tab.view_mode != ViewMode::gallery || tab.rows.empty()) return false;
    const GalleryLayout l = gallery_layout(tab, 0, 0, rect.w, rect.h, c.bottom_reserve);
    if (l.has_info && l.info.contains(lx, ly) && headers) {
        const auto [cw, ch] = measure_gallery_info(tab, *headers);
        const float ox = std::max(cw - l.info.w, 0.0f), oy = std::max(ch - l.info.h, 0.0f);
        // Content that overflows the panel keeps the wheel to itself, even at the end of its
        // range. When everything fits, the step falls through and moves the gallery position.
        if (ox > 0.0f || oy > 0.0f) {
            float x = tab.info_scroll_x, y = tab.info_scroll_y;
            if (tab.info_side == GallerySide::left || tab.info_side == GallerySide::right) {
                x -= px;
                y -= py;
            } else {
                // With the panel on another side than left or right, both deltas go into the
                // horizontal scroll, so a plain vertical wheel moves it sideways.
                x -= py + px;
            }
            x = std::clamp(x, 0.0f, ox);
            y = std::clamp(y, 0.0f, oy);
            if (std::fabs(x - tab.info_scroll_x) < 0.01f && std::fabs(y - tab.info_scroll_y) < 0.01f) return false;
            tab.info_scroll_x = x;
            tab.info_scroll_y = y;
            return true;
        }
    }
    float v = py;
    // The larger delta wins. On a tie a horizontal strip takes px and a vertical one py.
    if (!l.vertical ? std::fabs(px) >= std::fabs(py) : std::fabs(px) > std::fabs(py)) v = px;
    // One item takes 42 pixels of a pixel delta, or three row heights of a line delta. From target
    // 5, a pixel delta of -84 gives 5 + 84 / 42 = 7.
    const float unit = pixel_delta ? 42.0f : 3.0f * rh;
    const float next =
        std::clamp(tab.gallery_target - v / unit, 0.0f, static_cast<float>(tab.rows.size() - 1));
    if (std::fabs(next - tab.gallery_target) < 0.0001f) return false;
    tab.gallery_target = next;
    return true;
}

// Starts from the active tab's folder and narrows it to a folder item when one is under the
// pointer. Files never become the target, so dropping over one means the folder that the tab
// shows.
std::optional<FileDropTarget> file_drop_candidate(const PaneLeaf& leaf, const LeafRect& rect, float window_width,
                                                  float px, float py) {
    if (leaf.tabs.empty() || leaf.active >= leaf.tabs.size()) return std::nullopt;
    const float lx = px - rect.x, ly = py - rect.y;
    FileDropTarget t;
    t.leaf_id = rect.id;
    if (ly >= 0 && ly <= one_row_strip_height()) {
        const float left = ui::left_chrome_inset(rect.x, rect.y);
        const float right = ui::right_chrome_inset(rect.x, rect.y, rect.w, static_cast<std::uint32_t>(window_width));
        const TabStripHit hit = leaf_tab_strip_hit_test(leaf, rect.w, left, right, lx, ly);
        // A strip hit that is not a tab ends the search here; going on would offer the active
        // tab's folder for a drop on the strip's empty space or buttons.
        if (hit.code != TabStripHitCode::tab || hit.index >= leaf.tabs.size()) return std::nullopt;
        t.folder = leaf.tabs[hit.index].location;
        t.on_tab = true;
        t.tab = hit.index;
        return t;
    }
    const Tab& tab = leaf.active_tab();
    t.folder = tab.location;
    // Over the side detail panel the files go to the tab's own folder.
    const auto [m, c] = leaf_content(leaf, rect.w, rect.h);
    const float cx = lx - c.x_off, cy = ly - c.y_off;
    if (!(cx >= 0.0f && cx <= c.w && cy >= 0.0f && cy <= c.h)) return t;
    if (tab.view_mode == ViewMode::details) {
        if (const auto p = leaf_details_pointer(leaf, rect, px, py); p && p->row && *p->row < tab.rows.size()) {
            const files::FileEntry& e = tab.entries[tab.rows[*p->row].entry];
            // A details hit is reported as a row index through on_row and row, while the other
            // views report an entry index in item; the two must not be mixed up.
            if (e.is_dir) {
                t.folder = std::filesystem::path(e.path.view());
                t.on_row = true;
                t.row = *p->row;
            }
        }
        return t;
    }
    if (const auto entry = leaf_entry_at(leaf, rect, px, py); entry && tab.entries[*entry].is_dir) {
        t.folder = std::filesystem::path(tab.entries[*entry].path.view());
        t.item = entry;
    }
    return t;
}

}  // namespace folvin::panes
