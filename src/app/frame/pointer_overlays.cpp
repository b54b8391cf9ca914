/*
 * Turns the pointer, drag and rename state held in UiState into rectangles and glyphs over the
 * panes, worked out afresh at each call. Bottom bars and rename boxes are placed by the layout the
 * caller passes in, gesture feedback by the one hover_layout gives for the window size. A layout
 * holds only ids and rectangles, so the leaf behind an id is looked up in the pane tree before it
 * is drawn, and one that is gone is skipped. Drawing leaves UiState as it was, except for a rename
 * box's rect, which is cleared and set again each time.
 */
#include "app/frame/pointer_overlays.h"

#include "app/input/file_drop.h"
#include "app/input/pointer_gesture.h"
#include "app/input/pointer_hover.h"
#include "panes/bottom_bar.h"
#include "panes/details_geometry.h"
#include "panes/drop_zones.h"
#include "panes/leaf_emit.h"
#include "panes/pane_hit.h"
#include "panes/views/view_pointer.h"
#include "render/text.h"
#include "settings/theme.h"
#include "ui/draw_primitives.h"
#include "ui/layout_metrics.h"
#include "ui/window_chrome.h"

namespace folvin::app {

namespace {

// The box's rect over its item in one laid-out pane, when that pane's view shows the item.
std::optional<ui::Rect> rename_rect_in(const panes::PaneLeaf& leaf, const panes::LeafRect& r,
                                       const std::filesystem::path& target) {
    // The empty check has to come before active_tab(), which needs a tab to return.
    if (leaf.tabs.empty() || panes::is_lone_welcome(leaf.tabs)) return std::nullopt;
    const panes::Tab& tab = leaf.active_tab();
    if (tab.missing) return std::nullopt;
    // The other views work out their own rectangle, which is returned as it is; the width limit at
    // the end applies to the details list.
    if (tab.view_mode != panes::ViewMode::details) return panes::view_rename_rect(leaf, r, target);
    const auto row = tab.visible_index_of(target);
    if (!row) return std::nullopt;
    // The content offsets are relative to the leaf, so the leaf's origin is added to them. The
    // bottom reserve is taken off the height so that a row behind the bottom bar does not count as
    // visible.
    const auto [m, c] = panes::leaf_content(leaf, r.w, r.h);
    auto rect = panes::details_rename_rect(r.x + c.x_off, r.y + c.y_off, c.h - c.bottom_reserve, leaf.name_column_width,
                                           *row, tab.rows[*row].depth, tab.list_scroll, m);
    if (!rect) return std::nullopt;
    // Kept inside the pane.
    rect->w = std::min(rect->w, r.x + r.w - rect->x - 4.0f);
    // For a pane at x 200 that is 300 wide and a name at x 350, the box is at most 500 - 350 - 4 =
    // 146 wide.
    return rect;
}

// The badge's colours when the dragged files have no target.
constexpr ui::PackedColor kNoTargetBadge = 192u | (58u << 8) | (58u << 16) | (208u << 24);
// Packed colours hold red in the lowest byte and alpha in the highest, so the badge colour above
// is red 192, green 58, blue 58, alpha 208.
constexpr ui::PackedColor kWhite = 0xffffffffu;

// Where a file drag would land: the tab, the details row, or the pane below its tab strip.
void draw_file_drop_target(ui::FrameLayer& l, const UiState& ui, const panes::FileDropTarget& d, std::uint32_t w,
                           std::uint32_t h, const settings::ThemeColors& t) {
    const panes::LeafRect* r = hover_layout(ui, w, h).find(d.leaf_id);
    const panes::PaneLeaf* leaf = ui.panes.root.find_leaf(d.leaf_id);
    if (!r || !leaf || leaf->tabs.empty()) return;
    // The most precise target wins: tab, details row, item of another view, then the whole pane.
    // Each case returns even when it marks nothing, so a row scrolled out of view does not light
    // up the pane instead.
    if (d.on_tab) {
        const panes::TabStripLayout strip = panes::placed_tab_strip(*leaf, *r, w).scrolled(leaf->tab_strip_scroll);
        if (d.tab < strip.tabs.size()) {
            const panes::TabRect& tab = strip.tabs[d.tab];
            ui::push_rect(l, r->x + tab.x, r->y + tab.y, tab.width, panes::kTabHeight, t[12], 4);
        }
        return;
    }
    if (d.on_row) {
        const auto [m, c] = panes::leaf_content(*leaf, r->w, r->h);
        const float y0 = r->y + c.y_off, top = y0 + m.rows_top(), rh = m.row_height;
        const float yr = top + static_cast<float>(d.row) * rh - leaf->active_tab().list_scroll;
        const float bottom = y0 + c.h - c.bottom_reserve;
        // The mark is cut to the list area. With rows 24 high, top at 100 and a scroll of 30, row
        // 1 spans 94 to 118 and is marked from 100; row 0 ends at 94 and gets no mark.
        if (bottom > yr && yr + rh > top) {
            const float y1 = std::max(yr, top), y2 = std::min(yr + rh, bottom);
            if (y2 - y1 > 0) ui::push_rect(l, r->x + c.x_off, y1, c.w, y2 - y1, t[12], 4);
        }
        return;
    }
    if (d.item) {
        if (const auto box = panes::leaf_item_rect(*leaf, *r, *d.item)) ui::push_rect(l, box->x, box->y, box->w, box->h, t[12], 6);
        return;
    }
    // A pane shorter than its tab strip gives a height of 0, not a negative one.
    const float strip = leaf->tab_strip_height;
    ui::push_rect(l, r->x, r->y + strip, r->w, std::max(0.0f, r->h - strip), t[12], 6);
}

// The number of dragged files beside the pointer: accent when they have a target, red when not.
void draw_drag_count(ui::FrameLayer& l, const UiState& ui, bool has_target, const settings::ThemeColors& t,
                     std::uint16_t font_px) {
    const std::string count = std::to_string(ui.dragged_paths.size());
    const float bx = static_cast<float>(ui.cursor_x) + 12, by = static_cast<float>(ui.cursor_y) + 12;
    const float dw = render::measure_digits(count, ui.labels.digits, ui.labels.slash);
    // Digits 30 wide give a badge of 46 with the text 8 in from the left; digits 4 wide would give
    // 20, so the minimum of 22 applies and the text starts 9 in.
    const float bw = std::max(16 + dw, 22.0f);
    ui::push_rect(l, bx, by, bw, 20, has_target ? t[13] : kNoTargetBadge, 10);
    render::draw_digits(l.glyphs, count, bx + (bw - dw) / 2, by + 14, ui::unpack_rgba(has_target ? t[14] : kWhite),
                        font_px, ui.labels.digits, ui.labels.slash);
}

}  // namespace

void draw_bottom_bars(ui::FrameBuilder& b, const UiState& ui, const panes::PaneLayout& layout, std::uint16_t font_px) {
    const settings::ThemeColors& theme = settings::current_theme_colors();
    for (const panes::LeafRect& r : layout.leaves) {
        const panes::PaneLeaf* leaf = ui.panes.root.find_leaf(r.id);
        if (!leaf || leaf->tabs.empty() || panes::is_lone_welcome(leaf->tabs)) continue;
        // Built anew for each leaf, so the hover set for one pane cannot carry over to the next.
        panes::BottomBarDraw d;
        d.leaf_x = r.x;
        d.leaf_y = r.y;
        d.leaf_w = r.w;
        d.leaf_h = r.h;
        if (ui.hovered_bottom_bar_leaf == r.id) d.hovered = static_cast<panes::BottomBarHit>(ui.hovered_bottom_bar);
        d.labels = &ui.labels;
        d.font_px = font_px;
        panes::draw_bottom_bar(b, *leaf, d, theme);
    }
}

void draw_gesture_feedback(ui::FrameBuilder& b, const UiState& ui, std::uint32_t w, std::uint32_t h,
                           std::uint16_t font_px) {
    const settings::ThemeColors& t = settings::current_theme_colors();
    const PointerGesture& g = ui.gesture;
    if (g.kind == kGestureFileDrag && g.started) {
        ui::FrameLayer& l = b.layer(1);
        // Looked up once and used for both the mark and the badge colour, so the two agree.
        const auto target = file_drop_target(ui, g.index, g.target, w, h);
        if (target) draw_file_drop_target(l, ui, *target, w, h, t);
        if (!ui.dragged_paths.empty()) draw_drag_count(l, ui, target.has_value(), t, font_px);
    }
    if (g.kind == kGestureTabPress && g.started) {
        ui::FrameLayer& l = b.layer(1);
        const float cx = static_cast<float>(ui.cursor_x), cy = static_cast<float>(ui.cursor_y);
        // A place in a tab strip goes before a place in a pane. The bar is 2 wide and starts 1 to
        // the left, which centres it on the insertion point.
        if (const auto drop = tab_drop(ui, w, h)) {
            ui::push_rect(l, drop->bar_x - 1, drop->bar_y, 2, ui::tab_strip_height() - 8, t[15], 0);
        } else if (const panes::LeafRect* r = panes::leaf_at(hover_layout(ui, w, h), cx, cy);
                   r && !(ui.panes.root.is_leaf() && ui.panes.root.first_leaf().tabs.size() == 1)) {
            // Where the tab would go: the pane's middle, or the half where a new pane would open. A lone
            // tab of a lone pane goes nowhere, so nothing is marked.
            const ui::Rect z = panes::drop_zone_rect(*r, panes::drop_zone_at(*r, cx, cy));
            ui::push_rect(l, z.x, z.y, z.w, z.h, t[12], 6);
        }
        // The dragged tab follows the pointer.
        const panes::PaneLeaf* leaf = ui.panes.root.find_leaf(g.target);
        // The gesture keeps a pane id and a tab index, and either may no longer exist by the time
        // the frame is drawn.
        if (leaf && g.index < leaf->tabs.size()) {
            const render::TextLabel& title = leaf->tabs[g.index].title_label;
            // The title has 12 of padding on each side. A title 40 wide would give 64, so the tab
            // becomes 80 wide and the title starts 28 left of the pointer.
            const float tw = std::max(render::measure_label(title) + 24, 80.0f);
            ui::push_rect(l, cx - tw / 2, cy - 11, tw, 22, t[13], 4);
            render::draw_label(l.glyphs, title, cx - tw / 2 + 12, cy + 5.5f, ui::unpack_rgba(t[14]), font_px);
        }
    }
    if (const auto m = marquee_rect(ui, w, h)) {
        ui::FrameLayer& l = b.layer(1);
        // The fill keeps the theme colour but replaces its alpha: 0.2 * 255 + 0.5 is cut to 51, a
        // fifth of full opacity. The edges that follow keep the theme's own alpha and lie inside
        // the rectangle.
        ui::push_rect(l, m->x, m->y, m->w, m->h, (t[29] & 0x00ffffffu) | (static_cast<ui::PackedColor>(0.2f * 255 + 0.5f) << 24), 2);
        ui::push_rect(l, m->x, m->y, m->w, 1, t[29], 0);
        ui::push_rect(l, m->x, m->y + m->h - 1, m->w, 1, t[29], 0);
        ui::push_rect(l, m->x, m->y, 1, m->h, t[29], 0);
        ui::push_rect(l, m->x + m->w - 1, m->y, 1, m->h, t[29], 0);
    }
}

namespace {

// Places a rename box over its row (the focused pane first, else `only` or any pane that shows the
// row) and draws it on the overlay layer.
void place_and_draw(ui::FrameBuilder& b, UiState& ui, const panes::PaneLayout& layout, ui::InlineRename& box,
                    std::optional<std::uint32_t> only, std::uint16_t font_px) {
    // Cleared first, so a box whose row is out of view does not keep the place of an earlier
    // frame.
    box.rect.reset();
    // With `only` set, that pane is the single candidate; if the layout lacks it, the box is not
    // drawn.
    const panes::LeafRect* focused = layout.find(only ? *only : ui.panes.focused_leaf_id);
    auto try_leaf = [&](const panes::LeafRect& r) {
        const panes::PaneLeaf* leaf = ui.panes.root.find_leaf(r.id);
        if (leaf) box.rect = rename_rect_in(*leaf, r, box.target);
        return box.rect.has_value();
    };
    // Several panes can show the same row. The first that does wins, and the rest are not tried,
    // since a further attempt would overwrite the rect.
    bool placed = focused && try_leaf(*focused);
    if (!only)
        for (const panes::LeafRect& r : layout.leaves)
            if (!placed && (!focused || r.id != focused->id)) placed = try_leaf(r);
    if (!placed) return;
    // The clip covers the whole frame and must be popped from the same layer, or later drawing
    // there would inherit it.
    b.push_clip_rect(2, render::ClipRect{0, 0, b.width, b.height});
    ui::FrameLayer& layer = b.layer(2);
    box.draw(layer, layer.glyphs, ui.labels.ellipsis, font_px);
    b.pop_clip(2);
}

}  // namespace

void draw_rename_overlay(ui::FrameBuilder& b, UiState& ui, const panes::PaneLayout& layout, std::uint16_t font_px) {
    if (ui.rename_editor) place_and_draw(b, ui, layout, *ui.rename_editor, std::nullopt, font_px);
}

void draw_batch_row_editor(ui::FrameBuilder& b, UiState& ui, const panes::PaneLayout& layout, std::uint16_t font_px) {
    if (!ui.batch_rename || !ui.batch_rename->row_editor) return;
    // Tied to the dialog's leaf, so the editor does not jump to another pane that lists the same
    // file.
    place_and_draw(b, ui, layout, *ui.batch_rename->row_editor, ui.batch_rename->leaf, font_px);
}

}  // namespace folvin::app
