/*
 * Draws one pane leaf into layer 0, back to front. emit_pane_leaf draws the tab strip first, then
 * the navigation bar, and then exactly one of the start page, the missing-location notice or the
 * active tab's view, leaving early for the first two. A view may be followed by the detail panel,
 * the veil of a mode switch and the PDF boxes, each painted over what came before. Sizes come from
 * the shared leaf geometry functions, so that hit tests using them agree with what is drawn.
 */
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


void emit_tab_strip(ui::FrameBuilder& builder, const PaneLeaf& leaf, const LeafRect& rect, const LeafEmitArgs& a,
                    const settings::ThemeColors& theme) {
    const std::span<const Tab> shown = strip_tabs(leaf.tabs);
    // Pointers into leaf.tabs, so the titles aren't copied; they hold only while the tabs stay in
    // place, which the const leaf ensures for this call.
    std::vector<const render::TextLabel*> titles;
    titles.reserve(shown.size());
    for (const Tab& t : shown) titles.push_back(&t.title_label);
    // This layout isn't scrolled yet; the offset goes to the drawing separately as d.scroll,
    // whereas leaf_tab_strip_hit_test scrolls the layout itself.
    const TabStripLayout layout = leaf_tab_strip_layout(leaf, rect.w, a.left_inset, a.right_inset);
    TabStripDraw d;
    d.titles = titles;
    // SIZE_MAX matches no tab index, so no tab counts as active when the strip shows none.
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
    // Kept in a local because leaf_nav_state stores only a span over these widths, which must last
    // until the bar is drawn.
    const std::vector<float> widths = trail_label_widths(tab);
    std::vector<const render::TextLabel*> labels;
    labels.reserve(tab.trail_labels.size());
    for (const render::TextLabel& l : tab.trail_labels) labels.push_back(&l);
    NavBarDraw d;
    d.tab = leaf_nav_state(tab, widths);
    d.trail_labels = labels;
    d.first_missing_segment = tab.first_missing_segment;
    // Each test guards the next: without services, or without the callback, the location counts as
    // not bookmarked.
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

// Stacks a cross of side s, a gap of 14 and one text row, centred in the space below the bars.
// With h 400, a row height of 24 and a wide leaf, s is 56, the block is 94 high and starts 153
// below y0.
void draw_missing_notice(ui::FrameBuilder& builder, const PaneLeaf& leaf, const LeafRect& rect,
                         const render::TextLabel& notice, const ui::PaneMetrics& m, uint16_t font_px,
                         const settings::ThemeColors& theme) {
    const Tab& tab = leaf.active_tab();
    const float offset = rows_top_offset(tab.view_mode, m);
    const float h = std::max(rect.h - bottom_bar_height(leaf.bottom_bar_reveal, leaf.rename_band) - offset, 0.0f);
    // Written as a negation so that a NaN height leaves too, as well as a zero one.
    if (!(h > 0.0f)) return;
    const float y0 = rect.y + offset;
    const float rh = m.row_height;
    const float s = std::max(std::min(std::clamp(0.3f * h, 28.0f, 56.0f), 0.4f * rect.w), 0.0f);
    const float glyph_top = y0 + (h - (s + 14.0f + rh)) / 2.0f;
    // A notice wider than the leaf starts at the left margin and is cut at the right by the clip,
    // so its beginning stays readable.
    const float text_x = std::max(rect.x + (rect.w - render::measure_label(notice)) / 2.0f, rect.x + 12.0f * spacing());
    const float baseline = glyph_top + s + 14.0f + 0.7f * rh;
    builder.push_clip(0, rect.x, y0, rect.w, h);
    ui::FrameLayer& layer = builder.layer(0);
    if (s > 8.0f) {
        const float d = std::clamp(0.1f * s, 3.0f, 7.0f);
        // The strokes are rows of round dots, stepped at most 0.55 of a diameter so that they
        // overlap into a line. For s 56 the diameter is 5.6 and n is 19, which gives 20 dots per
        // stroke, about 2.9 apart.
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


void emit_pane_leaf(ui::FrameBuilder& builder, const PaneLeaf& leaf, const LeafRect& rect, const LeafEmitArgs& a) {
    const settings::ThemeColors& theme = settings::current_theme_colors();
    const LeafServices* svc = a.services;
    emit_tab_strip(builder, leaf, rect, a, theme);

    const ui::PaneMetrics m = ui::PaneMetrics::make(leaf.tab_strip_height);
    // A lone start page returns before the navigation bar is drawn; a start page among other tabs
    // is handled further down and keeps the bar.
    if (is_lone_welcome(leaf.tabs)) {
        draw_start_page(builder, leaf, rect, a.font_px, m, theme);
        return;
    }
    emit_nav_bar(builder, leaf, rect, a, m, theme);

    const Tab& tab = leaf.active_tab();
    // Tested before any view is chosen, so a missing location gets at most its notice and no rows,
    // panel or PDF boxes.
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

    // The panel rectangle is relative to the leaf, so the leaf's origin is added before anything
    // is drawn.
    if (split.panel) {
        const Rect p{rect.x + split.panel->x, rect.y + split.panel->y, split.panel->w, split.panel->h};
        builder.push_clip(0, p.x, p.y, p.w, p.h);
        ui::push_rect(builder.layer(0), p.x, p.y, p.w, p.h, theme[19], 0);
        const Rect line = inner_edge_line(p, tab.detail_side);
        ui::push_rect(builder.layer(0), line.x, line.y, line.w, line.h, theme[49], 0);
        builder.pop_clip(0);
        // Called after the panel's clip is popped, so the callback draws under the clip that was
        // active outside it. Without a focused entry only the empty panel and its edge line show.
        if (tab.focused_entry_index() && svc && svc->draw_detail_panel) svc->draw_detail_panel(builder, leaf, p);
    }

    // The new view fades in under a veil of the background colour: at a transition of 0.25 the
    // veil has 75% of its alpha. It spans the whole leaf width and so covers the detail panel as
    // well, which is why it comes after both.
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
