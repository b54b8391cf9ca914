/*
 * Works out where each element of a pane's lower bar stands, tells which element a point falls on,
 * and draws the bar. The factory lays the row out from the right edge and then drops what no
 * longer fits; the hit tests read that result and the drawing adds the leaf's origin to it, so
 * both follow the same numbers. A width of 0 is the shared sign that an element has given way. The
 * body goes to layer 0, while the view button, detail button and popups go to layer 1, above it.
 * Clips are pushed and popped per layer and must stay balanced.
 */
#include "panes/bottom_bar.h"

#include <algorithm>
#include <cmath>

#include "render/text.h"
#include "settings/view_settings.h"
#include "ui/draw_primitives.h"
#include "ui/layout_metrics.h"
#include "ui/vector_glyphs.h"

namespace folvin::panes {

namespace {

// Both ends count as inside, so a point on an edge shared by two areas matches both and the order
// of the tests decides.
bool within(float v, float lo, float hi) { return v >= lo && v <= hi; }

bool in_rect(const ui::Rect& r, float x, float y) { return within(x, r.x, r.x + r.w) && within(y, r.y, r.y + r.h); }

// The icon size class a tab's view shows: its zoom's class in the icon grid, none otherwise.
std::uint8_t shown_class(const Tab& tab) {
    // The zoom matters only in the icon grid; in the other modes it must not reach the label or
    // glyph choice.
    return tab.view_mode == ViewMode::icon_grid ? settings::icon_size_class(static_cast<int>(tab.zoom_level))
                                                : ui::kNoIconClass;
}

// The result holds pointers into the given labels, which therefore have to outlive it.
ui::ViewChoiceLabels choice_labels(const ui::UiLabels& l, std::uint8_t icon_class) {
    ui::ViewChoiceLabels out;
    out.details = &l.view_names[0];
    // Entries 1 to 4 of the view names are the icon sizes, between details at 0 and gallery at 5.
    // Without a class the third size is taken (1 + 2 = entry 3), and a class above 3 is held to
    // entry 4 so that it cannot run into gallery.
    out.icon_size = &l.view_names[1 + std::min<std::uint8_t>(icon_class == ui::kNoIconClass ? 2 : icon_class, 3)];
    out.gallery = &l.view_names[5];
    out.columns = &l.view_names[6];
    out.ellipsis = &l.ellipsis;
    return out;
}

// The count starts 24 px in, which together with a 6 px end margin makes up the 30 px the layout
// adds to a label's width.
void draw_toggle(ui::FrameLayer& layer, float x, float y, float w, float h, bool on, bool hovered, bool folders,
                 const render::TextLabel& count, bool wide, std::uint16_t px, const settings::ThemeColors& t) {
    // Hover wins over the on state for the background, while the glyph colour below still tells on
    // from off.
    const ui::PackedColor fill = hovered ? t[1] : on ? t[28] : t[26];
    const ui::PackedColor glyph = on ? t[32] : t[39];
    ui::push_rect(layer, x, y, w, h, fill, 5);
    const float ix = x + 13, iy = y + h / 2;
    if (folders)
        ui::draw_folder_glyph(layer, ix, iy, glyph);
    else
        ui::draw_file_glyph(layer, ix, iy, glyph, fill);
    if (!on) ui::draw_off_slash(layer, ix, iy, glyph, fill, settings::UI_SCALE.load());
    if (wide) render::draw_label(layer.glyphs, count, x + 24, y + 0.72f * h, ui::unpack_rgba(glyph), px);
}

// Moves the items pushed since the noted list lengths toward (ex, ey) by the factor a, shrinking
// rects and glyph sizes with them: a popup growing out of that corner.
void scale_items_about(ui::FrameLayer& layer, std::size_t rects_from, std::size_t glyphs_from, float ex, float ey,
                       float a) {
    // With a = 1 nothing moves and with a = 0 everything meets in the corner. For example, a
    // corner at x 100 and a = 0.5 take an item from x 20 to x 60.
    for (std::size_t i = rects_from; i < layer.rects.size(); ++i) {
        render::RectItem& r = layer.rects[i];
        r.x = ex + a * (r.x - ex);
        r.y = ey + a * (r.y - ey);
        r.w *= a;
        r.h *= a;
        r.radius *= a;
    }
    for (std::size_t i = glyphs_from; i < layer.glyphs.size(); ++i) {
        render::GlyphItem& g = layer.glyphs[i];
        g.x = ex + a * (g.x - ex);
        g.y = ey + a * (g.y - ey);
        // Glyph sizes are 16-bit integers, so the scaled size is rounded and clamped before the
        // cast, then kept at 1 or more.
        const float size = std::clamp(std::round(a * static_cast<float>(g.size)), 0.0f, 65535.0f);
        g.size = static_cast<std::uint16_t>(std::max(size, 1.0f));
    }
}

// The view popup with its top-left corner at (px, py), at the fade value a: its rows faded by a and the
// whole popup grown to a of its size out of its bottom-right corner.
void draw_view_popup(ui::FrameLayer& l1, const PaneLeaf& leaf, float px, float py, float pw, float a,
                     const ui::UiLabels& labels, std::uint16_t font_px, const settings::ThemeColors& t) {
    const Tab& tab = leaf.active_tab();
    const std::uint8_t cls = shown_class(tab);
    // Noted before the first push, so that the final scaling leaves alone what the layer already
    // held, such as the view button.
    const std::size_t rects_from = l1.rects.size(), glyphs_from = l1.glyphs.size();
    // The second plate is inset by 1 px on each side with a radius smaller by 1, which leaves a
    // thin border of the first.
    ui::push_rect(l1, px, py, pw, kViewPopupHeight, ui::scale_alpha(t[20], a), 8);
    ui::push_rect(l1, px + 1, py + 1, pw - 2, kViewPopupHeight - 2, ui::scale_alpha(t[42], a), 7);
    for (std::size_t i = 0; i < kViewPopupRows; ++i) {
        const ui::ViewChoice c = ui::view_popup_choice(i);
        // Seven rows of 30 px with 5 px above and below fill the popup's height of 220 exactly;
        // the hit test uses the same offsets.
        const float yi = py + 5 + kViewPopupRowPitch * static_cast<float>(i);
        // The icon-size rows share one view mode, so their class must match too, or all of them
        // would be marked as current.
        const bool current = c.mode == tab.view_mode && (c.icon_class == ui::kNoIconClass || c.icon_class == cls);
        ui::PackedColor content = t[41];
        if (current) {
            ui::push_rect(l1, px + 4, yi + 2, pw - 8, 26, ui::scale_alpha(t[29], a), 5);
            content = 0xffffffffu;
        } else if (leaf.view_menu_row == i) {
            ui::push_rect(l1, px + 4, yi + 2, pw - 8, 26, ui::scale_alpha(t[1], a), 5);
        }
        ui::draw_view_glyph(l1, c.mode, c.icon_class, px + 19, yi + 15, ui::scale_alpha(content, a));
        const ui::ViewChoiceLabels names = choice_labels(labels, c.icon_class);
        const render::TextLabel* label = c.mode == ViewMode::details       ? names.details
                                         : c.mode == ViewMode::icon_grid   ? names.icon_size
                                         : c.mode == ViewMode::gallery     ? names.gallery
                                                                           : names.columns;
        // The name starts at 34 and may use the width less 46, which keeps 12 px free on the
        // right, the same margins the popup's width is computed with.
        render::draw_label_clipped(l1.glyphs, *label, labels.ellipsis, px + 34, pw - 46, yi + 20,
                                   ui::unpack_rgba(ui::scale_alpha(content, a)), font_px);
    }
    // Has to follow the last push, since items added later would stay at full size.
    scale_items_about(l1, rects_from, glyphs_from, px + pw, py + kViewPopupHeight, a);
}

}  // namespace

// Works in leaf coordinates and in three stages: choose wide or compact sizes, place the row from
// the right, then drop elements that would overlap the left side.
BottomBarLayout BottomBarLayout::make(float W, float H, float reveal, float df, float ds, float u) {
    BottomBarLayout l;
    const float bh = ui::bar_height();
    // A label of zero width gets a fallback of 58 px.
    float g = df > 0 ? df + 30 : 58;
    float h = ds > 0 ? ds + 30 : 58;
    // Wide needs at least 232 px left of the folders toggle. With count labels of 20 and 30 px the
    // toggles take 50 and 60, so the threshold is 502.
    const float needed = g + h + 22 + 118 + 12 + 232 + 8;
    l.wide = W >= needed;
    l.view_w = 118;
    if (!l.wide) {
        // The compact form drops the count texts and leaves the view button its glyph and arrow
        // only.
        l.view_w = 44;
        g = h = 26;
        l.narrow = W < 370;
    }
    l.folders_w = g;
    l.files_w = h;
    // Each x depends on the one before it. In a wide pane of 800 px with toggles of 50 and 60,
    // view is at 674, grouping at 648, files at 584, folders at 530 and detail at 504.
    l.view_x = W - 8 - l.view_w;
    l.grouping_x = l.view_x - 4 - 22;
    l.files_x = l.grouping_x - 4 - h;
    l.folders_x = l.files_x - 4 - g;
    l.detail_x = l.folders_x - 4 - 22;
    const float uc = std::clamp(u, 0.0f, 1.0f);
    // The width jumps to 22 once the reveal passes half, so the button can be hit only from then
    // on, although it is drawn earlier as it fades in.
    l.detail_w = uc > 0.5f ? 22 : 0;
    float v = 28;
    if (!l.narrow) {
        const float a = std::clamp(0.38f * W, 180.0f, 560.0f);
        // The room left before the folders toggle after the box's margin and the tree toggle. It
        // shrinks smoothly by up to 26 px, the detail button's 22 plus a 4 px gap, so the box
        // slides aside instead of jumping.
        const float b = std::max(0.0f, l.folders_x - 52 - 26 * ui::smoothstep(uc));
        v = std::max(28.0f, std::min(a, b));
    }
    // With reveal 0 the bar's top lies on the pane's lower edge, and with 1 the whole bar is in
    // sight.
    const float y = H - std::clamp(reveal, 0.0f, 1.0f) * bh;
    l.bar = {0, y, W, bh};
    l.filter = {8, y + 3, v, bh - 6};
    l.text_x = 30;
    // The text begins 22 px inside the box and stops 4 px before its right end.
    l.text_w = std::max(0.0f, v - 26);
    l.text_centre = y + bh / 2;
    l.tree = {v + 14, y + 3, 22, bh - 6};
    l.row_y = y + (bh - 22) / 2;

    // Giving way in a narrow pane: the row's elements stand from the right; those that would reach into
    // the filter box and the tree toggle (and 4 px before them) go, leftmost first.
    float left = l.tree.x + l.tree.w + 4;
    // In the narrow form the box is 28 px wide and the limit is 68. The detail button then goes
    // below a pane width of 232, the toggles below 206 and the grouping button below 146.
    if (l.detail_x < left) {
        l.detail_room = false;
        l.detail_w = 0;
    }
    // The two toggles go together, judged by the left one.
    if (l.folders_x < left) l.folders_w = l.files_w = 0;
    if (l.grouping_x < left) l.grouping_w = 0;
    // The view button never gives way. When it would reach the tree toggle, that goes first and
    // the limit moves back to the filter box, which the next test may drop as well.
    if (l.view_x < left) {
        l.tree.w = 0;
        left = l.filter.x + l.filter.w + 4;
    }
    if (l.view_x < left) {
        l.filter.w = 0;
        l.text_w = 0;
    }
    return l;
}

// Expects leaf coordinates. Outside the bar's height the answer is none; inside it, a point on no
// element gives elsewhere, so a caller can tell bare bar from the pane above.
BottomBarHit BottomBarLayout::hit_test(float x, float y) const {
    if (!within(y, bar.y, bar.y + bar.h)) return BottomBarHit::none;
    if (within(y, row_y, row_y + row_h)) {
        // No width test is needed here because the view button keeps its width in every layout;
        // the others must be checked, as a zero width would still match its own x.
        if (within(x, view_x, view_x + view_w)) return BottomBarHit::view;
        if (grouping_w > 0 && within(x, grouping_x, grouping_x + grouping_w)) return BottomBarHit::grouping;
        if (files_w > 0 && within(x, files_x, files_x + files_w)) return BottomBarHit::files;
        if (folders_w > 0 && within(x, folders_x, folders_x + folders_w)) return BottomBarHit::folders;
        if (detail_w > 0 && within(x, detail_x, detail_x + detail_w)) return BottomBarHit::detail;
    }
    if (tree.w > 0 && in_rect(tree, x, y)) return BottomBarHit::tree;
    if (filter.w > 0 && in_rect(filter, x, y)) return BottomBarHit::filter;
    return BottomBarHit::elsewhere;
}

std::array<ui::Rect, 4> BottomBarLayout::side_picker_squares() const {
    std::array<ui::Rect, 4> out;
    // Squares of 22 px with 4 px gaps climb from the button: with the row at 500 their tops are
    // 474, 448, 422 and 396.
    for (std::size_t k = 0; k < 4; ++k) out[k] = {detail_x, row_y - 26.0f * static_cast<float>(k + 1), 22, 22};
    return out;
}

// Tests the resting places even while the squares still slide, and gives 255 in the gaps between
// them.
std::uint8_t BottomBarLayout::side_picker_hit(float open, float x, float y) const {
    if (!(open > 0.5f) || !(detail_w > 0.0f)) return 255;
    const auto squares = side_picker_squares();
    for (std::size_t k = 0; k < squares.size(); ++k) {
        const ui::Rect& q = squares[k];
        if (x >= q.x && x <= q.x + q.w && y >= q.y && y <= q.y + q.h) return static_cast<std::uint8_t>(k);
    }
    return 255;
}

// Unlike the square test, this takes in the gaps and a 4 px margin around the column, so a pointer
// moving from the button to a square stays inside all the way.
bool BottomBarLayout::over_detail_button(float open, float x, float y) const {
    if (detail_w > 0.0f && x >= detail_x && x <= detail_x + 22 && y >= row_y && y <= row_y + row_h) return true;
    if (!(open > 0.01f)) return false;
    const float top = side_picker_squares()[3].y;
    return x >= detail_x - 4 && x <= detail_x + 26 && y >= top - 4 && y <= row_y + row_h;
}

ui::Rect BottomBarLayout::view_popup_rect() const {
    // Right-aligned with the view button; a popup wider than the pane keeps its left part in the pane.
    return {std::max(view_x + view_w - popup_w, 4.0f), row_y - 6 - kViewPopupHeight, popup_w, kViewPopupHeight};
}

// The 4 px side margins and the 5 px bands at top and bottom belong to no row. On the line between
// two rows the upper one wins, as the rows are tried from the top.
std::optional<std::size_t> BottomBarLayout::view_popup_row_at(float x, float y) const {
    const ui::Rect p = view_popup_rect();
    if (!in_rect(p, x, y)) return std::nullopt;
    if (!within(x, p.x + 4, p.x + p.w - 4)) return std::nullopt;
    for (std::size_t i = 0; i < kViewPopupRows; ++i) {
        const float top = p.y + 5 + kViewPopupRowPitch * static_cast<float>(i);
        if (within(y, top, top + kViewPopupRowPitch)) return i;
    }
    return std::nullopt;
}

float view_popup_width(const ui::UiLabels& labels) {
    float widest = 0;
    for (const render::TextLabel& l : labels.view_names) widest = std::max(widest, render::measure_label(l));
    // A widest name of 100 px gives 146; one of 80 px would need 126 and gets the minimum of 132.
    return std::max(kViewPopupWidth, std::ceil(34 + widest + 12));
}

BottomBarLayout bottom_bar_layout(const PaneLeaf& leaf, float width, float height, const ui::UiLabels& labels) {
    const Tab& tab = leaf.active_tab();
    // The other view modes pass a reveal of 0, which leaves the detail button without a width and
    // so out of the hit tests.
    const bool panel_view = tab.view_mode == ViewMode::details || tab.view_mode == ViewMode::icon_grid;
    BottomBarLayout l =
        BottomBarLayout::make(width, height, leaf.bottom_bar_reveal, render::measure_label(tab.folder_count_label),
                              render::measure_label(tab.file_count_label), panel_view ? tab.detail_button_reveal : 0.0f);
    // Set afterwards because the factory does not see the view names; until then the popup has its
    // minimum width.
    l.popup_w = view_popup_width(labels);
    return l;
}

void draw_bottom_bar(ui::FrameBuilder& b, const PaneLeaf& leaf, const BottomBarDraw& d,
                     const settings::ThemeColors& t) {
    // The active tab and the labels are used right below, so an empty leaf or absent labels must
    // leave here.
    if (!(leaf.bottom_bar_reveal > 0.01f) || leaf.tabs.empty() || !d.labels) return;
    const Tab& tab = leaf.active_tab();
    const BottomBarLayout L = bottom_bar_layout(leaf, d.leaf_w, d.leaf_h, *d.labels);
    const float lx = d.leaf_x, ly = d.leaf_y, bh = L.bar.h;
    const ui::UiLabels& labels = *d.labels;
    auto hovered = [&](BottomBarHit h) { return d.hovered == h; };

    // Layer 0: the body.
    b.push_clip(0, lx, ly, d.leaf_w, d.leaf_h);
    ui::FrameLayer& l0 = b.layer(0);
    ui::push_rect(l0, lx, ly + L.bar.y, d.leaf_w, bh, t[19], 0);
    ui::push_rect(l0, lx + 4, ly + L.bar.y, d.leaf_w - 8, 1, t[49], 0);
    if (L.filter.w > 0)
        ui::draw_input_box(l0, t, lx + L.filter.x, ly + L.filter.y, L.filter.w, L.filter.h, 5, leaf.filter_focused,
                           hovered(BottomBarHit::filter), false);
    const float search_w = render::measure_label(labels.search);
    const float baseline = ly + L.text_centre + 5;
    if (!(L.filter.w > 0)) {
        // The filter box gave way to the view button.
    } else if (L.narrow) {
        render::draw_label(l0.glyphs, labels.search, lx + 8 + std::max(0.0f, L.filter.w - search_w) / 2, baseline,
                           ui::unpack_rgba(t[39]), d.font_px);
    } else {
        // The search sign is centred in the 18 px between x 12 and x 30, where the text field
        // begins.
        render::draw_label(l0.glyphs, labels.search, lx + 12 + std::max(0.0f, 18 - search_w) / 2, baseline,
                           ui::unpack_rgba(t[39]), d.font_px);
        ui::TextField::DrawArgs a;
        a.x = lx + L.text_x;
        a.cy = ly + L.text_centre;
        a.w = L.text_w;
        a.text_color = t[41];
        a.placeholder_color = t[7];
        a.selection_color = t[2];
        a.placeholder = &tab.filter_hint_label;
        a.ellipsis = &labels.ellipsis;
        a.size = d.font_px;
        a.show_caret = leaf.filter_focused;
        tab.filter_field.draw(l0, l0.glyphs, a);
    }
    const bool tree = tab.expanded_mode;
    if (L.tree.w > 0) {
        ui::push_rect(l0, lx + L.tree.x, ly + L.tree.y, L.tree.w, L.tree.h,
                      hovered(BottomBarHit::tree) ? t[1] : tree ? t[28] : t[26], 5);
        render::draw_label_centered(l0.glyphs, tree ? labels.download : labels.menu, lx + L.tree.x, 22,
                                    ly + L.tree.y + 0.75f * L.tree.h, ui::unpack_rgba(tree ? t[32] : t[39]), d.font_px);
    }
    if (L.folders_w > 0)
        draw_toggle(l0, lx + L.folders_x, ly + L.row_y, L.folders_w, 22, tab.show_folders,
                    hovered(BottomBarHit::folders), true, tab.folder_count_label, L.wide, d.font_px, t);
    if (L.files_w > 0)
        draw_toggle(l0, lx + L.files_x, ly + L.row_y, L.files_w, 22, tab.show_files, hovered(BottomBarHit::files),
                    false, tab.file_count_label, L.wide, d.font_px, t);
    if (L.grouping_w > 0) {
        ui::push_rect(l0, lx + L.grouping_x, ly + L.row_y, 22, 22, hovered(BottomBarHit::grouping) ? t[1] : t[26], 5);
        ui::draw_grouping_glyph(l0, static_cast<std::uint8_t>(tab.grouping), lx + L.grouping_x + 11,
                                ly + L.row_y + 11, t[39]);
    }
    b.pop_clip(0);

    // Layer 1: the view button, the detail-panel button and the popup.
    const float vx = lx + L.view_x, ry = ly + L.row_y, vw = L.view_w;
    const bool open = leaf.view_menu_open;
    const ui::PackedColor glyph = open ? t[32] : t[39];
    const ui::PackedColor text = open ? t[32] : t[41];
    b.push_clip(1, lx, ly, d.leaf_w, d.leaf_h);
    // A second clip inside the pane's, cut to the button itself, hides the parts of a sliding
    // choice that stand above or below it.
    b.push_clip(1, vx, ry, vw, 22);
    ui::FrameLayer& l1 = b.layer(1);
    ui::push_rect(l1, vx, ry, vw, 22, open ? t[28] : t[26], 5);
    const float arrow_w = std::min(render::measure_label(labels.chevron_down), 10.0f);
    const float ax = vx + vw - 8 - arrow_w;
    render::draw_label(l1.glyphs, labels.chevron_down, ax, ry + 22 * 0.72f, ui::unpack_rgba(glyph), d.font_px);
    const std::uint8_t cls = shown_class(tab);
    const float cx = vx + 8, cy = ry + 11;
    // Room for the name, from 22 px after the glyph's start to 6 px before the arrow. With a 10 px
    // arrow a 118 px button leaves 64; the 44 px one comes out negative and is held at 0.
    const float limit = std::max(0.0f, ax - 6 - (cx + 22));
    const float p = leaf.view_transition;
    if (p >= 0.999f) {
        ui::draw_view_choice(l1, tab.view_mode, cls, cx, cy, limit, text, glyph, choice_labels(labels, cls), 1.0f,
                             d.font_px);
    } else {
        // The previous choice slides out and the current one in: upward when the new choice stands
        // higher in the popup, downward otherwise; the button's clip cuts both.
        const std::uint8_t prev_cls =
            leaf.previous_view_mode == ViewMode::icon_grid ? leaf.previous_size_class : ui::kNoIconClass;
        const float dir = ui::view_choice_ordinal(tab.view_mode, cls) >=
                                  ui::view_choice_ordinal(leaf.previous_view_mode, prev_cls)
                              ? 1.0f
                              : -1.0f;
        // The two choices stay 22 px apart, one button height. At p = 0.25 with dir 1 the old one
        // is 5.5 px up and the new one still 16.5 px down, their opacities 0.75 and 0.25.
        ui::draw_view_choice(l1, leaf.previous_view_mode, prev_cls, cx, cy - p * dir * 22, limit, text, glyph,
                             choice_labels(labels, prev_cls), 1.0f - p, d.font_px);
        ui::draw_view_choice(l1, tab.view_mode, cls, cx, cy + (1.0f - p) * dir * 22, limit, text, glyph,
                             choice_labels(labels, cls), p, d.font_px);
    }
    b.pop_clip(1);
    b.pop_clip(1);

    // The fade keeps the popup drawn after the menu has closed, until it has run out.
    if (open || leaf.view_menu_fade > 0.01f) {
        b.push_clip(1, lx, ly, d.leaf_w, d.leaf_h);
        if (leaf.view_menu_fade > 0.001f) {
            const ui::Rect r = L.view_popup_rect();
            // The fade serves as both opacity and scale, so it is capped at 1 to keep the popup
            // from growing past its layout.
            draw_view_popup(b.layer(1), leaf, lx + r.x, ly + r.y, r.w, std::min(1.0f, leaf.view_menu_fade), labels,
                            d.font_px, t);
        }
        b.pop_clip(1);
    }

    const float e = ui::smoothstep(tab.detail_button_reveal);
    // Tests the room flag rather than the width, because the width is 0 up to half the reveal and
    // the button would otherwise pop in instead of fading.
    if (L.detail_room && tab.detail_button_reveal > 0.01f && e > 0.01f) {
        b.push_clip(1, lx, ly, d.leaf_w, d.leaf_h);
        const float dx = lx + L.detail_x;
        const float q = std::clamp(tab.detail_picker_open, 0.0f, 1.0f);
        if (q > 0.01f && L.detail_w > 0.0f) {
            const auto squares = L.side_picker_squares();
            // The flyout stands on its own plate, like the view popup, over whatever lies under it.
            const float top = ry + q * (ly + squares[3].y - ry) - 4.0f;
            // The plate's ends move with the outermost squares. Fully open it ends at the button's
            // top edge; half open it still reaches 13 px into the button, whose glyph is pushed
            // later and so stays visible.
            const float bottom = ry + q * (ly + squares[0].y - ry) + 26.0f;
            ui::push_rect(l1, dx - 4, top, 30, bottom - top, ui::scale_alpha(t[20], q), 8);
            ui::push_rect(l1, dx - 3, top + 1, 28, bottom - top - 2, ui::scale_alpha(t[42], q), 7);
            for (std::size_t k = 0; k < squares.size(); ++k) {
                // Every square starts at the button's own place and travels to its resting place
                // as q goes from 0 to 1, so the farther ones move faster.
                const float y = ry + q * (ly + squares[k].y - ry);
                ui::push_rect(l1, dx, y, 22, 22, ui::scale_alpha(tab.detail_picker_hover == k ? t[1] : t[26], q), 5);
                ui::draw_side_marker(l1, static_cast<std::uint8_t>(k), dx, y, 22,
                                     ui::scale_alpha(static_cast<std::size_t>(tab.detail_side) == k ? t[29] : t[6], q));
            }
        }
        if (hovered(BottomBarHit::detail)) ui::push_rect(l1, dx, ry, 22, 22, ui::scale_alpha(t[1], e), 5);
        // The glyph turns from the hidden look (outline in entry 39) to the shown one (bars in entry 29)
        // as the tab's panel fade moves.
        const float shown = std::clamp(tab.detail_panel_shown, 0.0f, 1.0f);
        ui::draw_detail_panel_glyph(l1, dx, ry, ui::scale_alpha(ui::mix_rgba(t[39], t[29], shown), e), shown);
        b.pop_clip(1);
    }
}

}  // namespace folvin::panes
