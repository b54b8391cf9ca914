/*
 * Picks at most one tooltip per frame from the hover records that pointer handling leaves in
 * UiState. update_tooltip tries a search result, then a statistics cell, then a toolbar button,
 * and the first picker that answers wins; an active modal hides the tooltip instead. Each picker
 * checks its record against the current model and returns content plus an anchor in window
 * coordinates, which the pane pickers get by adding the leaf's origin to leaf-relative rects. The
 * content then decides whether the running tooltip is replaced or merely moved, and the tooltip is
 * stepped last.
 */
#include "app/frame/tooltip_pick.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/frame/frame_render.h"
#include "app/input/pointer_hover.h"
#include "app/ui_state.h"
#include "base/utf8.h"
#include "files/file_types.h"
#include "panes/bottom_bar.h"
#include "panes/details_geometry.h"
#include "panes/nav_bar.h"
#include "panes/pane_hit.h"
#include "panes/pane_tree.h"
#include "preview/file_kinds.h"
#include "preview/pdf_draw.h"
#include "preview/preview_draw.h"
#include "settings/i18n.h"
#include "sidebar/sidebar_geometry.h"
#include "sidebar/sidebar_hit.h"
#include "ui/tooltip.h"

namespace folvin::app {

std::optional<SearchResultHover> hovered_search_result(const UiState& ui, float window_height) {
    const sidebar::Sidebar& sb = ui.sidebar;
    if (sb.hover.code != sidebar::HIT_RESULT || !sidebar::search_query_present(sb)) return std::nullopt;
    // The hover record holds only a row number, so it is checked against the current hits; a row
    // past the end gives no tooltip.
    const std::size_t index = sb.hover.row;
    if (index >= sb.search.hits.size()) return std::nullopt;
    const files::SearchHit& hit = sb.search.hits[index];
    const bool english = settings::is_english();
    SearchResultHover out;
    out.tip.path_text = base::lossy_utf8(hit.path.native());
    out.tip.type_name = hit.is_dir ? std::string(files::folder_type_text(english))
                                   : files::file_type_name(hit.path.native(), english);
    out.tip.size = hit.size;
    out.tip.is_dir = hit.is_dir;
    out.tip.modified = hit.modified;
    out.tip.matched_tag = hit.tag;
    const float scroll = sidebar::clamped_results_scroll(sb.search.hits.size(), sb.search.results_scroll, window_height);
    // Rows are 32 px high and start 6 px below the list top: with a scroll of 40, row 3 lies at
    // top + 6 - 40 + 96 = top + 62. The width is held at 0 or more for a sidebar narrower than 16
    // px.
    out.anchor = ui::Rect{14, sidebar::sidebar_list_top() + 6 - scroll + 32.0f * static_cast<float>(index),
                          std::max(0.0f, sb.width - 16), 32};
    return out;
}

std::optional<StatsCellHover> hovered_stats_cell(UiState& ui, const panes::PaneLayout& layout) {
    const panes::PaneHover& hover = ui.pane_hover;
    // The record stores a column code. Codes that name no column, and columns other than folders,
    // files and size, end here without a tooltip.
    const std::optional<settings::ColumnKind> kind = panes::column_kind_from_code(hover.stat_code);
    if (!kind || (*kind != settings::ColumnKind::folders && *kind != settings::ColumnKind::files &&
                  *kind != settings::ColumnKind::size))
        return std::nullopt;
    const panes::LeafRect* r = layout.find(hover.stat_leaf);
    if (!r) return std::nullopt;
    const std::optional<LeafView> v = leaf_view(ui, *r);
    if (!v) return std::nullopt;
    const panes::Tab& tab = *v->tab;
    // Two lookups, each with its own bounds check: stat_row counts displayed rows, and the row
    // then names its entry in tab.entries, whose order may differ.
    if (hover.stat_row >= tab.rows.size()) return std::nullopt;
    const std::uint32_t index = tab.rows[hover.stat_row].entry;
    if (index >= tab.entries.size()) return std::nullopt;
    const panes::PaneLeaf& leaf = *v->leaf;
    // The cell's x and width come from the header layout built with this leaf's own column order
    // and widths. A column that is not shown has no cell, so there is nothing to anchor to.
    const std::optional<panes::HeaderCell> cell =
        panes::header_layout(leaf.column_order, leaf.name_column_width, leaf.column_widths).cell_of(*kind);
    if (!cell) return std::nullopt;

    const files::FileEntry& e = tab.entries[index];
    StatsCellHover out;
    out.tip.column_kind = panes::column_code(*kind);
    // Counts of an unfinished scan are copied too; has_stats is what tells them from final ones,
    // as it follows the complete flag.
    if (e.stats) {
        out.tip.folders = e.stats->folders;
        out.tip.files = e.stats->files;
        out.tip.bytes = e.stats->bytes;
        out.tip.has_stats = e.stats->complete;
    }
    // The scan time comes from the cache, keyed by the entry's path bytes; without a cached record
    // last_scan keeps its default.
    if (auto it = ui.dir_stats_cache.find(files::path_bytes(e)); it != ui.dir_stats_cache.end())
        out.tip.last_scan = static_cast<std::int64_t>(it->second.stored);
    // The row's top is taken in scrolled list coordinates: with rows_top 30, item_height 24 and
    // list_scroll 50, row 4 starts at 30 + 96 - 50 = 76 below the content offset.
    out.anchor = ui::Rect{r->x + v->content.x_off + cell->x,
                          r->y + v->content.y_off + v->rows_top + static_cast<float>(hover.stat_row) * v->item_height -
                              tab.list_scroll,
                          cell->width, v->item_height};
    return out;
}

namespace {

// The preview toolbar's buttons (once slid out) and a multi-page PDF's mode buttons under the pointer.
std::optional<ToolbarHover> hovered_preview_button(UiState& ui, const panes::PaneLayout& layout) {
    // A running gesture suppresses only the preview buttons; the caller goes on to test the other
    // bars.
    if (ui.gesture.active()) return std::nullopt;
    const float cx = static_cast<float>(ui.cursor_x), cy = static_cast<float>(ui.cursor_y);
    const panes::LeafRect* r = panes::leaf_at(layout, cx, cy);
    if (!r) return std::nullopt;
    const std::optional<LeafView> v = leaf_view(ui, *r);
    if (!v) return std::nullopt;
    const panes::Tab& tab = *v->tab;
    const std::optional<std::filesystem::path> p = tab.preview_target();
    if (!p) return std::nullopt;
    // The preview rects are relative to the leaf, so the pointer is moved into leaf coordinates
    // for the hit test and the leaf's origin is added back for the anchor.
    const float px = cx - r->x, py = cy - r->y;
    const std::optional<ui::Rect> pr = tab.preview_layout(r->w, r->h, v->bottom_bar);
    // The toolbar answers only when at least half slid out and when the shown page or image
    // already has a texture.
    if (pr && pr->w > 0 && pr->h > 0 && tab.toolbar_shown >= 0.5f &&
        preview::has_preview_texture(ui.preview.cache, tab.pdf_page, *p)) {
        const auto rects = preview::preview_toolbar_rects(*pr);
        // Parallel to the order of preview_toolbar_rects, so both must change together: a hit on
        // rects[0] reports id 14.
        static constexpr std::uint8_t kIds[4] = {14, 13, 15, 16};  // zoom out, zoom in, rotate left, right
        for (std::size_t i = 0; i < 4; ++i)
            if (rects[i].contains(px, py))
                return ToolbarHover{kIds[i], 0, ui::Rect{r->x + rects[i].x, r->y + rects[i].y, rects[i].w, rects[i].h}};
    }
    // The mode buttons sit in the view's rect, not in the picture's. An unknown page count is
    // taken as 0 and so shows no buttons. All three share id 17, and the state byte tells which
    // one is hovered.
    const std::optional<ui::Rect> vr = tab.view_layout(r->w, r->h, v->bottom_bar);
    if (vr && preview::is_pdf_file(*p) && preview::pdf_page_count(ui.preview.cache, *p).value_or(0) > 1)
        if (const auto buttons = preview::pdf_mode_button_rects(*vr))
            for (std::uint8_t i = 0; i < 3; ++i)
                if ((*buttons)[i].contains(px, py)) {
                    const ui::Rect& b = (*buttons)[i];
                    return ToolbarHover{17, i, ui::Rect{r->x + b.x, r->y + b.y, b.w, b.h}};
                }
    return std::nullopt;
}

}  // namespace

// Preview buttons go first; then the leaves are walked in layout order, and within a leaf the
// navigation bar, new-tab button, close button and bottom bar. The first hit returns.
std::optional<ToolbarHover> hovered_toolbar_button(UiState& ui, const panes::PaneLayout& layout,
                                                   std::uint32_t window_w) {
    if (std::optional<ToolbarHover> preview_button = hovered_preview_button(ui, layout)) return preview_button;
    for (const panes::LeafRect& r : layout.leaves) {
        const panes::PaneLeaf* leaf = ui.panes.root.find_leaf(r.id);
        if (!leaf || leaf->tabs.empty()) continue;
        // A leaf without a strip height of its own (0 or less) uses the global one, so the button
        // rects match its bar.
        const ui::PaneMetrics m =
            ui::PaneMetrics::make(leaf->tab_strip_height > 0 ? leaf->tab_strip_height : ui::tab_strip_height());
        // The navigation bar's buttons.
        std::optional<panes::NavSlot> slot;
        switch (leaf->nav_hover.code) {
            case panes::nav_hit::back: slot = panes::NavSlot::back; break;
            case panes::nav_hit::forward: slot = panes::NavSlot::forward; break;
            case panes::nav_hit::up: slot = panes::NavSlot::up; break;
            case panes::nav_hit::history_button: slot = panes::NavSlot::history; break;
            case panes::nav_hit::bookmark: slot = panes::NavSlot::bookmark; break;
            default: break;
        }
        if (slot) {
            const panes::NavButton b = panes::nav_bar_layout(r.w, m).button(*slot);
            // The continue leaves the whole leaf, not just this test: a hidden button ends the
            // search here and the next leaf is tried.
            if (!b.shown) continue;
            // Under the history button lies its own open dropdown, whose first rows a tooltip would hide.
            if (*slot == panes::NavSlot::history && leaf->history_open) continue;
            // The button ids follow the bar's order: back, forward, up, recent locations, bookmark.
            return ToolbarHover{static_cast<std::uint8_t>(*slot), 0,
                                ui::Rect{r.x + b.rect.x, r.y + b.rect.y, b.rect.w, b.rect.h}};
        }
        // The tab strip's new-tab button.
        if (leaf->new_tab_hovered) {
            // The strip's scroll is applied before reading the rect, so the anchor lies where the
            // button is drawn.
            const panes::TabStripLayout l = panes::placed_tab_strip(*leaf, r, window_w).scrolled(leaf->tab_strip_scroll);
            return ToolbarHover{5, 0, ui::Rect{r.x + l.new_tab.x, r.y + l.new_tab.y, l.new_tab.w, l.new_tab.h}};
        }
        // A tab's close button (the 21-px square 34 px in from the tab's right end).
        if (leaf->close_hovered && leaf->hovered_tab) {
            const panes::TabStripLayout l = panes::placed_tab_strip(*leaf, r, window_w).scrolled(leaf->tab_strip_scroll);
            if (*leaf->hovered_tab < l.tabs.size()) {
                const panes::TabRect& t = l.tabs[*leaf->hovered_tab];
                // For a tab at x 100 with width 180 the square runs from 246 to 267, which leaves
                // 13 px to the tab's right end.
                return ToolbarHover{6, 0, ui::Rect{r.x + t.x + t.width - 34.0f, r.y + t.y + 0.5f, 21, 21}};
            }
        }
        // The bottom bar's tree toggle, the two show toggles and the grouping button, with their states.
        if (ui.hovered_bottom_bar_leaf == r.id && ui.hovered_bottom_bar >= 1 && ui.hovered_bottom_bar <= 4 &&
            leaf->active < leaf->tabs.size()) {
            // active_tab() relies on the active index being in range, which the condition above
            // has checked.
            const panes::Tab& tab = leaf->active_tab();
            const panes::BottomBarLayout b = panes::bottom_bar_layout(*leaf, r.w, r.h, ui.labels);
            // The text buttons give only x and width; their anchor takes the bar row's y and
            // height. The tree toggle has a full rect of its own.
            const auto at = [&](float x, float w) { return ui::Rect{r.x + x, r.y + b.row_y, w, b.row_h}; };
            switch (static_cast<panes::BottomBarHit>(ui.hovered_bottom_bar)) {
                case panes::BottomBarHit::tree:
                    return ToolbarHover{7, tab.expanded_mode ? std::uint8_t{1} : std::uint8_t{0},
                                        ui::Rect{r.x + b.tree.x, r.y + b.tree.y, b.tree.w, b.tree.h}};
                case panes::BottomBarHit::folders:
                    return ToolbarHover{8, tab.show_folders ? std::uint8_t{1} : std::uint8_t{0}, at(b.folders_x, b.folders_w)};
                case panes::BottomBarHit::files:
                    return ToolbarHover{9, tab.show_files ? std::uint8_t{1} : std::uint8_t{0}, at(b.files_x, b.files_w)};
                case panes::BottomBarHit::grouping:
                    return ToolbarHover{10, static_cast<std::uint8_t>(tab.grouping), at(b.grouping_x, b.grouping_w)};
                default: break;
            }
        }
    }
    return std::nullopt;
}

namespace {

// New content (another key) shows the tooltip with its lines shaped; the same content only moves its
// anchor, so the delay is not restarted.
template <class Lines>
void show_or_move(UiState& ui, std::uint64_t key, ui::Rect anchor, const ui::TextShaper& shaper, Lines&& lines_of) {
    // The key stands for the content, so an equal key means the shaped lines still fit and only
    // the anchor can have moved, for instance by scrolling.
    if (ui.tooltip && ui.tooltip->hash == key) {
        ui.tooltip->anchor = anchor;
        return;
    }
    std::vector<render::TextLabel> lines;
    // lines_of is called only here, so building and shaping text costs nothing while the same
    // content stays hovered.
    for (const std::string& text : lines_of()) lines.push_back(shaper(text));
    ui::Tooltip::show(ui.tooltip, key, anchor, std::move(lines));
}

}  // namespace

bool update_tooltip(UiState& ui, const panes::PaneLayout& layout, std::uint32_t window_w, std::uint32_t window_h,
                    float interval, const ui::TextShaper& shaper) {
    if (modal_active(ui)) {
        ui::Tooltip::hide(ui.tooltip);
    } else if (std::optional<SearchResultHover> result = hovered_search_result(ui, static_cast<float>(window_h))) {
        show_or_move(ui, ui::search_result_tooltip_key(result->tip), result->anchor, shaper,
                     [&] { return ui::search_result_tooltip_lines(result->tip); });
    } else if (std::optional<StatsCellHover> cell = hovered_stats_cell(ui, layout)) {
        show_or_move(ui, ui::stats_cell_tooltip_key(cell->tip), cell->anchor, shaper,
                     [&] { return ui::stats_cell_tooltip_lines(cell->tip); });
    } else if (std::optional<ToolbarHover> button = hovered_toolbar_button(ui, layout, window_w)) {
        // Id and state go in together, so a toggle clicked under the pointer can change its text
        // although the id stays the same.
        ui::set_toolbar_tooltip(ui.tooltip, button->id, button->state, button->anchor, shaper);
    } else {
        ui::Tooltip::hide(ui.tooltip);
    }
    // Reached from every branch, also after a hide, so that the tooltip's timing advances each
    // frame.
    return ui::Tooltip::step(ui.tooltip, interval);
}

}  // namespace folvin::app
