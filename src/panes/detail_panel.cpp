/*
 * Works out where a leaf's preview panels lie, where the preview sits inside them and where the
 * side panel can be grabbed for resizing. Each query first derives the panel's rect from the tab
 * and the pane size, then passes it to panel_preview_rect or reduces it to one edge. A missing
 * panel travels through as an empty result or a failed hit. Nothing is stored, so results follow
 * the tab and the spacing setting at the time of the call.
 */
#include "panes/detail_panel.h"

#include <algorithm>
#include <cmath>

#include "settings/settings_values.h"

namespace folvin::panes {

Rect panel_preview_rect(float x, float y, float height, float width) {
    const float inner = std::max(height - 32.0f, 1.0f);
    // A height of 532 gives an inner height of 500 and a preview of 310. At 182 the inner height
    // is 150, both bounds become 96 and so does the preview; the max keeps the bounds in order for
    // std::clamp.
    return Rect{x + 16.0f, y + 16.0f, std::max(width - 32.0f, 1.0f),
                std::clamp(0.62f * inner, 96.0f, std::max(inner - 96.0f, 96.0f))};
}

std::optional<Rect> side_detail_preview_layout(const Tab& tab, float width, float height, float bottom_bar,
                                               const ui::PaneMetrics& m) {
    const SideDetailLayout split = side_detail_layout(tab, width, height, bottom_bar, m);
    if (!split.panel) return std::nullopt;
    const Rect& p = *split.panel;
    return panel_preview_rect(p.x, p.y, p.h, p.w);
}

std::optional<Rect> column_preview_panel(const Tab& tab, float width, float height, float bottom_bar,
                                         const ui::PaneMetrics& m) {
    if (tab.view_mode != ViewMode::column_view || !tab.column_preview_path()) return std::nullopt;
    const float top = m.strip_height + m.nav_height + 4.0f * settings::SPACING.load(std::memory_order_relaxed);
    const float h = std::max(height - bottom_bar - top, 0.0f);
    // preview_column_width returns at least 180, so a 150 px pane needs this limit to keep the
    // panel's x at 0 instead of -30.
    const float w = std::min(preview_column_width(tab.column_preview_width, width), width);
    if (!(h > 0.0f) || !(w > 0.0f)) return std::nullopt;
    return Rect{width - w, top, w, h};
}

std::optional<Rect> column_preview_layout(const Tab& tab, float width, float height, float bottom_bar,
                                          const ui::PaneMetrics& m) {
    const std::optional<Rect> p = column_preview_panel(tab, width, height, bottom_bar, m);
    if (!p) return std::nullopt;
    return panel_preview_rect(p->x, p->y, p->h, p->w);
}

std::optional<PanelEdge> side_detail_edge(const Tab& tab, float width, float height, float bottom_bar,
                                          const ui::PaneMetrics& m) {
    const SideDetailLayout split = side_detail_layout(tab, width, height, bottom_bar, m);
    if (!split.panel) return std::nullopt;
    const Rect& p = *split.panel;
    switch (tab.detail_side) {
        case GallerySide::bottom: return PanelEdge{true, p.y, p.x, p.w};
        case GallerySide::top: return PanelEdge{true, p.y + p.h, p.x, p.w};
        case GallerySide::left: return PanelEdge{false, p.x + p.w, p.y, p.h};
        case GallerySide::right: return PanelEdge{false, p.x, p.y, p.h};
    }
    return std::nullopt;
}

bool side_detail_edge_hit_test(const Tab& tab, float x, float y, float width, float height, float bottom_bar,
                               const ui::PaneMetrics& m) {
    const std::optional<PanelEdge> e = side_detail_edge(tab, width, height, bottom_bar, m);
    if (!e) return false;
    // Swapping the axes lets one distance test and one extent test serve both edge directions.
    const float across = e->horizontal ? y : x;
    const float along = e->horizontal ? x : y;
    return std::abs(across - e->at) <= 4.0f && along >= e->from && along <= e->from + e->length;
}

}  // namespace folvin::panes
