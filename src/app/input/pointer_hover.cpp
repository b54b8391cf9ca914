/*
 * Works out what lies under the pointer and writes it into the hover marks of the window, the pane
 * tree and the tabs, reporting whether a mark now differs. An open palette stops the pass at once
 * and an open window menu clears what lies behind it; otherwise the panes are laid out afresh and
 * the leaf under the pointer is tested from its covering parts down to its rows. The findings
 * collect in locals that start out as "nothing hovered", because later tests depend on earlier
 * ones, and are written afterwards, so leaving a part clears its mark. A gesture under way holds
 * back many of the tests.
 */
#include "app/input/pointer_hover.h"

#include <optional>

#include "app/glue/sidebar_glue.h"
#include "app/input/pointer_gesture.h"
#include "app/input/preview_pointer.h"
#include "panes/bottom_bar.h"
#include "panes/detail_panel.h"
#include "panes/details_geometry.h"
#include "panes/leaf_emit.h"
#include "panes/pane_hit.h"
#include "panes/start_page.h"
#include "panes/views/gallery.h"
#include "panes/views/gallery_overlay.h"
#include "panes/views/view_pointer.h"
#include "ui/fatal.h"
#include "ui/layout_metrics.h"
#include "ui/window_chrome.h"

namespace folvin::app {

namespace {

// Writes only on a difference and says whether it did, which is how a pass over unchanged marks
// comes out false. T is deduced from both arguments, so a bare std::nullopt or an int literal does
// not compile against an optional or a std::uint8_t slot; callers spell the type out.
template <class T>
bool store(T& slot, const T& value) {
    if (slot == value) return false;
    slot = value;
    return true;
}

// The index counts only for code 1, the menu's items. Going from item 2 to item 3 is a change
// (code 1 both times, index 2 against 3), while two hits of code 0 are the same whatever their
// indexes say.
bool set_menu_hover(ui::WindowMenu& menu, ui::WindowMenuHit hit) {
    const bool same = (menu.hover_kind == -1 && hit.code == -1) ||
                      (menu.hover_kind == hit.code && (hit.code != 1 || menu.hover_index == hit.index));
    if (same) return false;
    menu.hover_kind = hit.code;
    menu.hover_index = hit.index;
    return true;
}

// The marks that name a leaf: written for the hovered leaf, cleared for every other.
struct LeafMarks {
    // Also set while the pointer is on the tab's close button, so the tab stays hovered together
    // with the button.
    std::optional<std::size_t> tab;
    bool close = false;
    bool new_tab = false;
    panes::NavBarHit nav;
    std::optional<std::size_t> crumb_row;
    // A position in the tab's shown rows, not in its entries; the entry is found through tab.rows.
    std::optional<std::uint32_t> row;
    bool check_box = false;
    std::optional<panes::ColumnRowHit> column;
    std::optional<std::size_t> start_row;
};

// The gallery's hover values of the hovered leaf's active tab.
struct GalleryMarks {
    bool strip_button = false;  // the filmstrip button or its side picker
    bool strip = false;         // the floating filmstrip or the band where it comes back
    bool info_over = false;
    panes::GalleryOverlayHover overlay;
};

// Row, check box and column go to the active tab alone; the leaf's other tabs keep what they had.
// A default LeafMarks clears the leaf. The results are joined with |= because it always runs its
// right side: with || the first change would skip the remaining writes.
bool apply_leaf_marks(panes::PaneLeaf& leaf, const LeafMarks& m) {
    bool changed = store(leaf.hovered_tab, m.tab);
    changed |= store(leaf.close_hovered, m.close);
    changed |= store(leaf.new_tab_hovered, m.new_tab);
    changed |= store(leaf.nav_hover, m.nav);
    changed |= store(leaf.hovered_start_row, m.start_row);
    // The crumb row lives inside the open menu's own record, so there is nowhere to write it while
    // no menu is open.
    if (leaf.crumb_menu) changed |= store(leaf.crumb_menu->hovered, m.crumb_row);
    if (leaf.active < leaf.tabs.size()) {
        panes::Tab& t = leaf.tabs[leaf.active];
        // Another item under the pointer starts its folder thumbnail from its first image.
        if (t.hovered_row != m.row) t.folder_thumb = {};
        // This has to follow the thumbnail reset above, which compares the new row with the old
        // one; stored first, the two would always be equal and the thumbnail would carry over to
        // the next item.
        changed |= store(t.hovered_row, m.row);
        changed |= store(t.hovered_part, m.check_box);
        changed |= store(t.column_hover, m.column);
    }
    return changed;
}

// The gestures during which the rows under the pointer are not marked: the pointer drags a divider,
// a column border or a scrollbar.
bool gesture_hides_rows(const PointerGesture& g) {
    // Other gestures, such as the marquee, still let the row under the pointer be found.
    return g.kind == kGestureDivider || g.kind == kGestureColumnResize || g.kind == kGestureScrollbar;
}

}  // namespace

bool modal_active(const UiState& ui) {
    return ui.palette.is_open || ui.window_menu.open || ui.context_menu.is_open || ui.gesture.active();
}

const panes::PaneLayout& hover_layout(const UiState& ui, std::uint32_t w, std::uint32_t h) {
    // The buffer is shared by all calls on a thread: update_hover holds a reference to it for its
    // whole pass, and a second call in between would rewrite the rectangles behind that reference.
    static thread_local panes::PaneLayout scratch;
    panes::pane_layout_into(ui.panes.root, ui::pane_area_rect(ui.sidebar.open, ui.sidebar.width, w, h), scratch);
    return scratch;
}

// The palette's early return leaves the other marks as they were instead of clearing them. In the
// full pass a pointer outside the panes gives no leaf, so the pane findings keep their empty
// defaults and the writes at the end clear the old marks.
bool update_hover(UiState& ui, std::uint32_t w, std::uint32_t h) {
    const float cx = static_cast<float>(ui.cursor_x), cy = static_cast<float>(ui.cursor_y);

    // A. The palette takes the pointer whole; its own hover lives in its record.
    if (ui.palette.is_open) return false;

    // B. The window menu: only its items are hovered.
    if (ui.window_menu.open) {
        bool changed = set_menu_hover(ui.window_menu, ui::window_menu_hover_hit(ui.window_menu.item_labels.size(), true, cx, cy));
        // From here on the marks behind the open menu are cleared, so nothing but a menu item
        // looks hovered.
        changed |= store(ui.hovered_divider, std::optional<std::uint32_t>{});
        changed |= store(ui.pane_hover.grip_code, panes::kNoColumn);
        changed |= store(ui.pane_hover.header_code, panes::kNoColumn);
        changed |= store(ui.hovered_scrollbar, std::optional<std::uint32_t>{});
        changed |= store(ui.hovered_caption_button, ui::kNoCaptionButton);
        // 255 stands for no part of the bottom bar; the test for list rows further down relies on
        // the same value.
        changed |= store(ui.hovered_bottom_bar, std::uint8_t{255});
        changed |= store(ui.hovered_view_popup_leaf, std::optional<std::uint32_t>{});
        changed |= ui.panes.root.clear_hover_all();
        return changed;
    }

    // C. Everything else, from the layout of this moment.
    const bool gesture = ui.gesture.active();
    const panes::PaneLayout& layout = hover_layout(ui, w, h);
    const panes::LeafRect* lr = panes::leaf_under_pointer(ui.panes.root, layout, cx, cy, static_cast<float>(w));
    bool changed = refresh_sidebar_hover(ui, static_cast<float>(h));

    // The menu is closed on this path, hence the false passed to the hit test. During a gesture a
    // default hit takes the place of the test.
    changed |= set_menu_hover(ui.window_menu, gesture ? ui::WindowMenuHit{}
                                                      : ui::window_menu_hover_hit(ui.window_menu.item_labels.size(),
                                                                                  false, cx, cy));
    // Stays empty during a gesture; choose_cursor takes the resize arrows of a divider drag from
    // the gesture itself, not from this mark.
    std::optional<std::uint32_t> divider;
    if (!gesture)
        if (const panes::DividerRect* d = panes::divider_at(layout, cx, cy)) divider = d->split_id;
    changed |= store(ui.hovered_divider, divider);

    panes::PaneLeaf* leaf = nullptr;
    if (lr) {
        // The layout was built from this same tree a moment ago, so an id without a leaf or an
        // active index past the tabs is a broken invariant, not a case of nothing hovered. The
        // code below indexes tabs[active] relying on these two checks.
        leaf = ui.panes.root.find_leaf(lr->id);
        if (!leaf) ui::fatal("id from layout");
        if (leaf->active >= leaf->tabs.size()) ui::fatal("active tab");
    }

    // Header grip and cell, statistics cell, rows of the details list.
    std::uint8_t grip = panes::kNoColumn, cell = panes::kNoColumn, stat = panes::kNameColumn;
    std::size_t stat_row = 0;
    LeafMarks marks;
    GalleryMarks gallery;
    struct {
        bool on = false;
        std::uint8_t side = 255;
    } detail;
    bool folder_thumb = false;
    std::optional<std::uint32_t> scrollbar;
    std::uint8_t bar = 255;
    std::optional<std::size_t> popup_row;
    bool in_popup = false;
    if (leaf) {
        // Pointer position relative to the leaf: window x 540 in a leaf starting at 500 gives px
        // 40. The strip, bar and panel tests take px and py, while those handed the whole leaf
        // rect together with cx and cy get window coordinates.
        const float px = cx - lr->x, py = cy - lr->y;
        const auto [m, c] = panes::leaf_content(*leaf, lr->w, lr->h);
        panes::Tab& tab = leaf->tabs[leaf->active];
        // False for a missing folder and for welcome pages, which have no file rows; it gates the
        // scrollbar, row, thumbnail and gallery tests.
        const bool lists = !tab.missing && !panes::is_welcome_location(tab.location) && !panes::is_lone_welcome(leaf->tabs);

        // The list's scrollbar.
        if (lists && !gesture) {
            const float rows_top = panes::rows_top_offset(tab.view_mode, m);
            const float item = panes::view_item_height(tab.zoom_shown, tab.view_mode);
            // No layout comes back when there is no scrollbar to hit. The row count is asked for
            // the content width, since a view may place several items side by side.
            if (auto sb = panes::list_scrollbar_layout(tab.list_scroll, tab.row_count(c.w), item, c.w, c.h,
                                                       c.bottom_reserve, rows_top)) {
                // The track is measured from the content box, so its offset comes off as well: px
                // 40 with an x_off of 10 gives lx 30. The whole track counts, both edges included,
                // not just the thumb.
                const float lx = px - c.x_off, ly = py - c.y_off;
                if (lx >= sb->track.x && lx <= sb->track.x + sb->track.w && ly >= sb->track.y &&
                    ly <= sb->track.y + sb->track.h)
                    scrollbar = lr->id;
            }
        }
        // The bottom bar and its open view popup.
        if (!panes::is_lone_welcome(leaf->tabs)) {
            const panes::BottomBarLayout bl = panes::bottom_bar_layout(*leaf, lr->w, lr->h, ui.labels);
            // A bar that is practically hidden must not catch the pointer: bar then stays 255 and
            // the rows beneath can be hovered.
            if (leaf->bottom_bar_reveal > 0.01f) bar = static_cast<std::uint8_t>(bl.hit_test(px, py));
            if (leaf->view_menu_open) {
                const ui::Rect p = bl.view_popup_rect();
                // Being in the popup is kept apart from being on one of its rows: a spot inside it
                // without a row still shields the list below.
                in_popup = px >= p.x && px <= p.x + p.w && py >= p.y && py <= p.y + p.h;
                popup_row = bl.view_popup_row_at(px, py);
            }
        }
        // The tab strip, only while the pointer is in its band.
        if (py <= m.strip_height) {
            // The hit test runs twice because its answer depends on which tab is hovered. The
            // first run finds the tab, say 2; the second is told that tab 2 is hovered and can
            // then answer with its close button. SIZE_MAX as the active index matches no tab when
            // the strip has none.
            const panes::PlacedTabStrip strip = panes::placed_tab_strip(*leaf, *lr, w);
            const panes::TabStripLayout l = strip.scrolled(leaf->tab_strip_scroll);
            const float left = strip.left, right = strip.right;
            const std::size_t active = panes::strip_tabs(leaf->tabs).empty() ? SIZE_MAX : leaf->active;
            panes::TabStripHit hit = panes::tab_strip_hit_test(l, active, std::nullopt, lr->w, left, right, px, py);
            if (hit.code == panes::TabStripHitCode::tab)
                hit = panes::tab_strip_hit_test(l, active, hit.index, lr->w, left, right, px, py);
            if (hit.code == panes::TabStripHitCode::tab || hit.code == panes::TabStripHitCode::close) marks.tab = hit.index;
            marks.close = hit.code == panes::TabStripHitCode::close;
            marks.new_tab = hit.code == panes::TabStripHitCode::new_tab;
        }
        // The navigation bar and its dropdowns, only in its band or while one is open.
        const bool nav_band = py > m.strip_height && py <= m.strip_height + m.nav_height;
        // An open dropdown reaches below the band, so while one is open the test runs at any
        // height. The band starts just past the strip's last height: with a strip of 36 and a bar
        // of 40, py 36 belongs to the strip and 37 to the bar.
        if (!panes::is_lone_welcome(leaf->tabs) && (nav_band || leaf->history_open || leaf->crumb_menu)) {
            marks.nav = panes::leaf_nav_bar_hit_test(*leaf, px, py, lr->w, m, panes::dropdown_bounds(lr->x, static_cast<float>(w)));
            if (marks.nav.code == panes::nav_hit::crumb_row) marks.crumb_row = marks.nav.index;
        }
        // The rows of a start page.
        if (!gesture) marks.start_row = panes::leaf_start_page_row(*leaf, *lr, m, cx, cy);
        // The details list.
        const bool dropdown_over = marks.nav.code == panes::nav_hit::history_row ||
                                   marks.nav.code == panes::nav_hit::crumb_row;
        // Rows come after everything that can lie over them. Without these conditions a row
        // beneath an open dropdown, the scrollbar, the view popup or the bottom bar would be
        // marked along with it.
        if (lists && !dropdown_over && !scrollbar && !in_popup && bar == 255) {
            if (auto p = panes::leaf_details_pointer(*leaf, *lr, cx, cy)) {
                // The grip wins over the cell, so a column border does not also mark the header
                // beside it. During a gesture no grip is taken, which leaves the cell free to be
                // marked.
                if (!gesture) grip = p->header_grip;
                if (grip == panes::kNoColumn) cell = p->header_cell;
                if (p->row && !gesture_hides_rows(ui.gesture)) {
                    marks.row = static_cast<std::uint32_t>(*p->row);
                    marks.check_box = p->zone == panes::RowPrefixZone::check_box;
                    // Two steps from row to entry, as rows hold the display order: if
                    // rows[3].entry is 17, hovering row 3 asks about entries[17].
                    const files::FileEntry& e = tab.entries[tab.rows[*p->row].entry];
                    // The statistics cell counts only for entries that get folder statistics, in a
                    // tab with a location; for others stat stays at the name column.
                    if (!tab.location.empty() && panes::gets_folder_stats(e)) {
                        stat = p->stat_column;
                        stat_row = *p->row;
                    }
                }
            }
            // The icon grid's items, the filmstrip's thumbnails and the column view's items.
            if (auto p = panes::leaf_view_pointer(*leaf, *lr, cx, cy); p && !gesture_hides_rows(ui.gesture)) {
                // A row found by the details list is replaced only when this view reports one, but
                // the check box and column are taken as they come, empty values included.
                if (p->row) marks.row = static_cast<std::uint32_t>(*p->row);
                marks.check_box = p->check_box;
                marks.column = p->column;
            }
        }
        // The detail-panel button and its side picker.
        if (!gesture && !panes::is_lone_welcome(leaf->tabs) && tab.detail_button_reveal > 0.5f) {
            const panes::BottomBarLayout bl = panes::bottom_bar_layout(*leaf, lr->w, lr->h, ui.labels);
            detail.on = bl.over_detail_button(tab.detail_picker_open, px, py);
            detail.side = bl.side_picker_hit(tab.detail_picker_open, px, py);
        }
        // The focused folder's thumbnail in the side detail panel: resting on it shows its pictures.
        if (lists && !gesture && !tab.detail_hidden &&
            (tab.view_mode == panes::ViewMode::details || tab.view_mode == panes::ViewMode::icon_grid)) {
            // The panel's layout depends on the bottom bar's current height, including its rename
            // band, so both go in before the preview's place is known.
            const float b = panes::bottom_bar_height(leaf->bottom_bar_reveal, leaf->rename_band);
            const auto preview = panes::side_detail_preview_layout(tab, lr->w, lr->h, b, m);
            // This is an index into entries already, so unlike a hovered row it does not go
            // through tab.rows. The line below checks the layout and the index before using
            // either; a focused file, or no focus at all, leaves the flag false.
            const auto entry = tab.focused_entry_index();
            folder_thumb = preview && entry && panes::is_plain_folder(tab.entries[*entry]) && preview->contains(px, py);
        }
        if (lists && !gesture && tab.view_mode == panes::ViewMode::gallery) {
            const float b = panes::bottom_bar_height(leaf->bottom_bar_reveal, leaf->rename_band);
            gallery.strip_button = panes::over_filmstrip_button(tab, px, py, lr->w, lr->h, b);
            gallery.strip = panes::filmstrip_hover_band(tab, px, py, lr->w, lr->h, b);
            const panes::GalleryOverlayPointer o = panes::gallery_overlay_pointer(tab, px, py, lr->w, lr->h, b);
            gallery.info_over = o.info_over;
            gallery.overlay = o.hover;
        }
    }
    changed |= store(ui.pane_hover.grip_code, grip);
    // The leaf id is stored even when there is no grip, with 0 for no leaf. Moving from leaf 3 to
    // leaf 5 therefore reports a change although the grip is kNoColumn both times; the same goes
    // for the ids stored below.
    changed |= store(ui.pane_hover.grip_leaf, lr ? lr->id : 0u);
    changed |= store(ui.pane_hover.header_code, cell);
    changed |= store(ui.pane_hover.header_leaf, lr ? lr->id : 0u);
    changed |= store(ui.pane_hover.stat_code, stat);
    changed |= store(ui.pane_hover.stat_leaf, lr ? lr->id : 0u);
    changed |= store(ui.pane_hover.stat_row, stat_row);
    changed |= store(ui.hovered_scrollbar, scrollbar);
    changed |= store(ui.hovered_bottom_bar, bar);
    changed |= store(ui.hovered_bottom_bar_leaf, lr ? lr->id : 0u);
    changed |= store(ui.hovered_view_popup_leaf, in_popup && lr ? std::optional<std::uint32_t>(lr->id) : std::nullopt);
    changed |= store(ui.hovered_caption_button, ui::caption_button_at(ui.cursor_x, ui.cursor_y, w));

    const std::optional<std::uint32_t> hovered_id = lr ? std::optional<std::uint32_t>(lr->id) : std::nullopt;
    // The tree gets the one leaf that may carry the flag, or none at all, and the member pointer
    // chooses which flag of the tab is meant.
    changed |= ui.panes.root.set_tab_hover_flag(gallery.strip_button ? hovered_id : std::nullopt,
                                                 &panes::Tab::strip_button_hovered);
    changed |= ui.panes.root.set_tab_hover_flag(gallery.strip ? hovered_id : std::nullopt, &panes::Tab::strip_shown);
    // The hovered leaf is named even when its tab is not a gallery; the values are then the empty
    // defaults, which replace what an earlier pass left there.
    changed |= ui.panes.root.sync_gallery_overlay_hover(hovered_id, gallery.info_over, gallery.overlay);
    changed |= ui.panes.root.sync_detail_button_hover(hovered_id, detail.on, detail.side);
    changed |= ui.panes.root.sync_folder_thumb_hover(folder_thumb ? hovered_id : std::nullopt);
    // A file drag marks its drop target from the pointer itself; the leaves' marks stay as they were
    // when it started, so no row under the pointer looks hovered meanwhile.
    const bool keep_leaf_marks = ui.gesture.kind == kGestureFileDrag;
    // Goes through all laid-out leaves, not just the hovered one, since the leaf the pointer has
    // just left must be cleared too. The view popup's row is written even during a file drag.
    for (const panes::LeafRect& r : layout.leaves) {
        panes::PaneLeaf* l = ui.panes.root.find_leaf(r.id);
        if (!l) ui::fatal("id from layout");
        const bool hovered_leaf = lr && lr->id == r.id;
        if (!keep_leaf_marks) changed |= apply_leaf_marks(*l, hovered_leaf ? marks : LeafMarks{});
        changed |= store(l->view_menu_row, hovered_leaf ? popup_row : std::nullopt);
    }
    // The preview toolbar and the hovered image.
    changed |= update_preview_hover(ui, w, h);
    return changed;
}

}  // namespace folvin::app
