#include "panes/leaf_emit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "panes/nav_bar.h"
#include "panes/pane_hit.h"
#include "panes/path_keys.h"
#include "panes/start_page.h"
#include "panes/tab_strip.h"
#include "panes/views/column_view.h"
#include "panes/views/gallery.h"
#include "panes/views/icon_grid.h"
#include "settings/settings_values.h"
#include "ui/draw_primitives.h"
#include "ui/window_chrome.h"

namespace folvin::panes {

namespace {

float spacing() { return settings::SPACING.load(std::memory_order_relaxed); }

// What the bar's geometry reads of a tab; the widths must outlive the result.
NavTabState nav_state_of(const Tab& tab, std::span<const float> trail_widths) {
    NavTabState s;
    s.flags = nav_flags(tab.history_index, tab.history.size(), tab.location.empty());
    s.history_length = tab.history.size();
    s.trail_widths = trail_widths;
    s.trail_scroll = tab.trail_scroll;
    s.current_segment = current_trail_segment(tab);
    return s;
}

void emit_tab_strip(ui::FrameBuilder& builder, const PaneLeaf& leaf, const LeafRect& rect, const LeafEmitArgs& a,
                    const settings::ThemeColors& theme) {
    const std::span<const Tab> shown = strip_tabs(leaf.tabs);
    std::vector<const render::TextLabel*> titles;
    titles.reserve(shown.size());
    for (const Tab& t : shown) titles.push_back(&t.title_label);
    const TabStripLayout layout = leaf_tab_strip_layout(leaf, rect.w, a.left_inset, a.right_inset);
    TabStripDraw d;
    d.titles = titles;
    d.active = shown.empty() ? SIZE_MAX : leaf.active;
    d.hovered_tab = leaf.hovered_tab;
    d.close_hovered = leaf.close_hovered;
    d.new_tab_hovered = leaf.new_tab_hovered;
    d.focused_leaf = a.focused;
    d.joins_left = a.joins_left;
    d.joins_right = a.joins_right;
    d.scroll_mode = settings::TAB_OVERFLOW.load(std::memory_order_relaxed) == 1;
    d.scroll = leaf.tab_strip_scroll;
    d.leaf_x = rect.x;
    d.leaf_y = rect.y;
    d.leaf_width = rect.w;
    d.left_inset = a.left_inset;
    d.right_inset = a.right_inset;
    d.strip_clip_height = leaf.tab_strip_height;
    d.font_px = a.font_px;
    d.close_glyph = a.labels->close;
    d.plus_glyph = a.labels->plus;
    d.ellipsis = a.labels->ellipsis;
    draw_tab_strip(builder, layout, d, theme);
}

void emit_nav_bar(ui::FrameBuilder& builder, const PaneLeaf& leaf, const LeafRect& rect, const LeafEmitArgs& a,
                  const ui::PaneMetrics& m, const settings::ThemeColors& theme) {
    const Tab& tab = leaf.active_tab();
    const std::vector<float> widths = trail_label_widths(tab);
    std::vector<const render::TextLabel*> labels;
    labels.reserve(tab.trail_labels.size());
    for (const render::TextLabel& l : tab.trail_labels) labels.push_back(&l);
    NavBarDraw d;
    d.tab = nav_state_of(tab, widths);
    d.trail_labels = labels;
    d.first_missing_segment = tab.first_missing_segment;
    d.bookmarked = a.services && a.services->is_bookmarked && a.services->is_bookmarked(tab.location);
    d.history_open = leaf.history_open;
    d.hover = leaf.nav_hover;
    d.leaf_x = rect.x;
    d.leaf_y = rect.y;
    d.leaf_width = rect.w;
    d.font_px = a.font_px;
    d.left_arrow = a.labels->arrow_left;
    d.right_arrow = a.labels->arrow_right;
    d.up_arrow = a.labels->arrow_up;
    d.down_tri = a.labels->tri_down;
    d.chevron = a.labels->tri_right;
    d.ellipsis = a.labels->ellipsis;
    draw_nav_bar(builder, d, m, theme);
}

void draw_missing_notice(ui::FrameBuilder& builder, const PaneLeaf& leaf, const LeafRect& rect,
                         const render::TextLabel& notice, const ui::PaneMetrics& m, uint16_t font_px,
                         const settings::ThemeColors& theme) {
    const Tab& tab = leaf.active_tab();
    const float offset = rows_top_offset(tab.view_mode, m);
    const float h = std::max(rect.h - bottom_bar_height(leaf.bottom_bar_reveal, leaf.rename_band) - offset, 0.0f);
    if (!(h > 0.0f)) return;
    const float y0 = rect.y + offset;
    const float rh = m.row_height;
    const float s = std::max(std::min(std::clamp(0.3f * h, 28.0f, 56.0f), 0.4f * rect.w), 0.0f);
    const float glyph_top = y0 + (h - (s + 14.0f + rh)) / 2.0f;
    const float text_x = std::max(rect.x + (rect.w - render::measure_label(notice)) / 2.0f, rect.x + 12.0f * spacing());
    const float baseline = glyph_top + s + 14.0f + 0.7f * rh;
    builder.push_clip(0, rect.x, y0, rect.w, h);
    ui::FrameLayer& layer = builder.layer(0);
    if (s > 8.0f) {
        const float d = std::clamp(0.1f * s, 3.0f, 7.0f);
        const int n = std::max(static_cast<int>(std::ceil(s / (0.55f * d))), 1);
        const float cx = rect.x + rect.w / 2.0f;
        for (int i = 0; i <= n; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(n) * s;
            const float y = glyph_top + t - d / 2.0f;
            ui::push_rect(layer, cx - s / 2.0f + t - d / 2.0f, y, d, d, theme[7], d / 2.0f);
            ui::push_rect(layer, cx + s / 2.0f - t - d / 2.0f, y, d, d, theme[7], d / 2.0f);
        }
    }
    render::draw_label(layer.glyphs, notice, text_x, baseline, ui::unpack_rgba(theme[7]), font_px);
    builder.pop_clip(0);
}

}  // namespace

SideDetailLayout side_detail_layout(const Tab& tab, float content_width, float content_height, float bottom_bar_height,
                                    const ui::PaneMetrics& m) {
    SideDetailLayout out;
    out.content = ContentRect{0, 0, content_width, content_height, bottom_bar_height};
    const bool has_panel = tab.view_mode == ViewMode::details || tab.view_mode == ViewMode::icon_grid;
    if (!has_panel || tab.detail_hidden) return out;
    const float top = m.strip_height + m.nav_height + 4.0f * spacing();
    const float room = std::max(content_height - bottom_bar_height - top, 0.0f);
    switch (tab.detail_side) {
        case GallerySide::bottom:
        case GallerySide::top: {
            const float g = std::min(std::clamp(tab.detail_size, 110.0f, std::max(room - 160.0f, 110.0f)),
                                     std::max(room - 160.0f, 0.0f));
            if (g < 110.0f) return out;
            if (tab.detail_side == GallerySide::bottom) {
                out.panel = Rect{0, content_height - bottom_bar_height - g, content_width, g};
                out.content.bottom_reserve += g;
            } else {
                out.panel = Rect{0, top, content_width, g};
                out.content.y_off = g;
                out.content.h -= g;
            }
            return out;
        }
        case GallerySide::left:
        case GallerySide::right: {
            const float g = std::min(std::clamp(tab.detail_size, 140.0f, std::max(content_width - 240.0f, 140.0f)),
                                     std::max(content_width - 240.0f, 0.0f));
            if (g < 140.0f) return out;
            if (tab.detail_side == GallerySide::left) {
                out.panel = Rect{0, top, g, room};
                out.content.x_off = g;
            } else {
                out.panel = Rect{content_width - g, top, g, room};
            }
            out.content.w -= g;
            return out;
        }
    }
    return out;
}

float details_list_width(const PaneLeaf& leaf, const LeafRect& rect) {
    if (leaf.active >= leaf.tabs.size()) return rect.w;
    const float bottom = bottom_bar_height(leaf.bottom_bar_reveal, leaf.rename_band);
    return side_detail_layout(leaf.active_tab(), rect.w, rect.h, bottom, ui::PaneMetrics::make(leaf.tab_strip_height))
        .content.w;
}

std::pair<float, float> fit_in_square(float side, uint32_t w, uint32_t h) {
    const float fw = static_cast<float>(std::max(w, 1u)), fh = static_cast<float>(std::max(h, 1u));
    const float k = std::min(side / fw, side / fh);
    return {std::max(fw * k, 1.0f), std::max(fh * k, 1.0f)};
}

std::vector<float> measure_tab_widths(std::span<const Tab> shown) {
    std::vector<float> out;
    out.reserve(shown.size());
    for (const Tab& t : shown) out.push_back(tab_natural_width(t.title_label));
    return out;
}

TabStripLayout leaf_tab_strip_layout(const PaneLeaf& leaf, float leaf_width, float left_inset, float right_inset) {
    return tab_strip_layout_for_settings(measure_tab_widths(strip_tabs(leaf.tabs)), leaf_width, left_inset,
                                         right_inset);
}

PlacedTabStrip placed_tab_strip(const PaneLeaf& leaf, const LeafRect& rect, std::uint32_t window_width) {
    PlacedTabStrip p;
    p.left = ui::left_chrome_inset(rect.x, rect.y);
    p.right = ui::right_chrome_inset(rect.x, rect.y, rect.w, window_width);
    p.layout = leaf_tab_strip_layout(leaf, rect.w, p.left, p.right);
    return p;
}

TabStripHit leaf_tab_strip_hit_test(const PaneLeaf& leaf, float leaf_width, float left_inset, float right_inset,
                                    float x, float y) {
    const TabStripLayout l =
        scroll_tab_strip_layout(leaf_tab_strip_layout(leaf, leaf_width, left_inset, right_inset), leaf.tab_strip_scroll);
    const std::size_t active = strip_tabs(leaf.tabs).empty() ? SIZE_MAX : leaf.active;
    return tab_strip_hit_test(l, active, leaf.hovered_tab, leaf_width, left_inset, right_inset, x, y);
}

std::size_t current_trail_segment(const Tab& tab) {
    for (std::size_t i = 0; i < tab.trail_segments.size(); ++i)
        if (same_location(tab.trail_segments[i], tab.location)) return i;
    return SIZE_MAX;
}

std::vector<float> trail_label_widths(const Tab& tab) {
    std::vector<float> out;
    out.reserve(tab.trail_labels.size());
    for (const render::TextLabel& l : tab.trail_labels) out.push_back(render::measure_label(l));
    return out;
}

NavBarHit leaf_nav_bar_hit_test(const PaneLeaf& leaf, float x, float y, float leaf_width, const ui::PaneMetrics& m,
                                DropdownBounds bounds) {
    const Tab& tab = leaf.active_tab();
    const std::vector<float> widths = trail_label_widths(tab);
    const NavTabState state = nav_state_of(tab, widths);
    std::optional<CrumbMenuGeometry> menu;
    if (leaf.crumb_menu) menu = CrumbMenuGeometry{leaf.crumb_menu->x, leaf.crumb_menu->items.size()};
    return nav_bar_hit_test(state, x, y, leaf_width, leaf.history_open, menu, m, bounds);
}

const LeafRect* leaf_under_pointer(const PaneNode& root, const PaneLayout& layout, float x, float y,
                                   float window_width) {
    for (const LeafRect& r : layout.leaves) {
        const PaneLeaf* leaf = root.find_leaf(r.id);
        if (!leaf || !(leaf->history_open || leaf->crumb_menu) || leaf->active >= leaf->tabs.size()) continue;
        const ui::PaneMetrics m = leaf_metrics(*leaf);
        const DropdownBounds bounds = dropdown_bounds(r.x, window_width);
        std::optional<Rect> menu;
        if (leaf->history_open) menu = history_menu_rect(leaf->active_tab().history.size(), r.w, m, bounds);
        if (leaf->crumb_menu) menu = crumb_menu_rect(leaf->crumb_menu->x, leaf->crumb_menu->items.size(), m, bounds);
        const float lx = x - r.x, ly = y - r.y;
        if (menu && lx >= menu->x && lx <= menu->x + menu->w && ly >= menu->y && ly <= menu->y + menu->h) return &r;
    }
    return leaf_at(layout, x, y);
}

std::optional<DetailsPointer> leaf_details_pointer(const PaneLeaf& leaf, const LeafRect& rect, float x, float y) {
    if (leaf.active >= leaf.tabs.size() || is_lone_welcome(leaf.tabs)) return std::nullopt;
    const Tab& tab = leaf.active_tab();
    if (tab.missing || tab.view_mode != ViewMode::details || is_welcome_location(tab.location)) return std::nullopt;
    const ui::PaneMetrics m = ui::PaneMetrics::make(leaf.tab_strip_height);
    const float bottom = bottom_bar_height(leaf.bottom_bar_reveal, leaf.rename_band);
    const ContentRect c = side_detail_layout(tab, rect.w, rect.h, bottom, m).content;
    const float cx = x - rect.x - c.x_off;
    const float cy = y - rect.y - c.y_off;
    if (!(cx >= 0.0f && cx < c.w && cy >= header_top(m) && cy < c.h)) return std::nullopt;
    DetailsPointer p;
    p.header_cell = header_cell_hit_test(cx, cy, leaf.column_order, leaf.name_column_width, leaf.column_widths, m);
    p.header_grip = header_grip_hit_test(cx, cy, leaf.column_order, leaf.name_column_width, leaf.column_widths, m);
    if (header_layout_at_y(cy, leaf.column_order, leaf.name_column_width, leaf.column_widths, m)) return p;
    p.row = list_row_hit_test(cy, tab.list_scroll, c.h, tab.rows.size(), c.bottom_reserve, m.rows_top());
    if (p.row) {
        const float name_x = header_layout(leaf.column_order, leaf.name_column_width, leaf.column_widths).name.x;
        p.zone = row_prefix_hit_test(cx - name_x, tab.rows[*p.row].depth, row_has_expander(tab, *p.row));
        p.stat_column = stat_column_at(cx, leaf.column_order, leaf.name_column_width, leaf.column_widths);
    }
    return p;
}

std::pair<bool, bool> strip_gap_joins(const PaneLayout& layout, const LeafRect& rect) {
    bool left = false, right = false;
    for (const TabStripGap& g : layout.tab_strip_gaps) {
        const bool at_top = std::abs(g.rect.y - rect.y) <= 0.5f;
        if (at_top && std::abs(g.rect.x + g.rect.w - rect.x) <= 0.5f) left = true;
        if (at_top && std::abs(g.rect.x - (rect.x + rect.w)) <= 0.5f) right = true;
    }
    return {left, right};
}

void emit_pane_leaf(ui::FrameBuilder& builder, const PaneLeaf& leaf, const LeafRect& rect, const LeafEmitArgs& a) {
    const settings::ThemeColors& theme = settings::current_theme_colors();
    const LeafServices* svc = a.services;
    emit_tab_strip(builder, leaf, rect, a, theme);

    const ui::PaneMetrics m = ui::PaneMetrics::make(leaf.tab_strip_height);
    if (is_lone_welcome(leaf.tabs)) {
        draw_start_page(builder, leaf, rect, a.font_px, m, theme);
        return;
    }
    emit_nav_bar(builder, leaf, rect, a, m, theme);

    const Tab& tab = leaf.active_tab();
    if (tab.missing) {
        if (tab.missing_notice) draw_missing_notice(builder, leaf, rect, *tab.missing_notice, m, a.font_px, theme);
        return;
    }
    if (is_welcome_location(tab.location)) {
        draw_start_page(builder, leaf, rect, a.font_px, m, theme);
        return;
    }

    const float bottom = bottom_bar_height(leaf.bottom_bar_reveal, leaf.rename_band);
    const SideDetailLayout split = side_detail_layout(tab, rect.w, rect.h, bottom, m);
    ViewDraw d;
    d.tab = &tab;
    d.leaf = &leaf;
    d.leaf_x = rect.x;
    d.leaf_y = rect.y;
    d.content = split.content;
    d.hover = a.hover;
    d.services = svc;
    d.labels = a.labels;
    d.font_px = a.font_px;
    switch (tab.view_mode) {
        case ViewMode::details: draw_details_list(builder, d, m, theme); break;
        case ViewMode::icon_grid: draw_icon_grid(builder, d, m, theme); break;
        case ViewMode::gallery: draw_gallery(builder, d, m, theme); break;
        case ViewMode::column_view: draw_column_view(builder, d, m, theme); break;
    }

    if (split.panel) {
        const Rect p{rect.x + split.panel->x, rect.y + split.panel->y, split.panel->w, split.panel->h};
        builder.push_clip(0, p.x, p.y, p.w, p.h);
        ui::push_rect(builder.layer(0), p.x, p.y, p.w, p.h, theme[19], 0);
        const Rect line = inner_edge_line(p, tab.detail_side);
        ui::push_rect(builder.layer(0), line.x, line.y, line.w, line.h, theme[49], 0);
        builder.pop_clip(0);
        if (tab.focused_entry_index() && svc && svc->draw_detail_panel) svc->draw_detail_panel(builder, leaf, p);
    }

    if (leaf.view_transition < 0.999f && leaf.transition_is_mode_switch) {
        const float offset = rows_top_offset(tab.view_mode, m);
        const float vh = rect.h - bottom - offset;
        if (vh > 0.0f) {
            builder.push_clip(0, rect.x, rect.y + offset, rect.w, vh);
            ui::push_rect(builder.layer(0), rect.x, rect.y + offset, rect.w, vh,
                          ui::scale_alpha(theme[19], std::clamp(1.0f - leaf.view_transition, 0.0f, 1.0f)), 0);
            builder.pop_clip(0);
        }
    }

    if (svc && svc->draw_pdf_boxes) svc->draw_pdf_boxes(builder, leaf, rect, a.focused);
}

}  // namespace folvin::panes
