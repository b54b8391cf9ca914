/*
 * Measures a leaf's content area and tests points against a finished PaneLayout. leaf_content
 * builds on leaf_metrics, so both use the same strip height. divider_at and leaf_at return
 * pointers into the layout's own vectors, which hold only until that layout is filled again.
 */
#include "panes/pane_hit.h"

#include "panes/leaf_geometry.h"

namespace folvin::panes {

ui::PaneMetrics leaf_metrics(const PaneLeaf& leaf) {
    return ui::PaneMetrics::make(leaf.tab_strip_height > 0 ? leaf.tab_strip_height : ui::tab_strip_height());
}

LeafContent leaf_content(const PaneLeaf& leaf, float width, float height) {
    LeafContent out;
    out.metrics = leaf_metrics(leaf);
    // Uses the bar's current reveal, so the content area changes step by step while the bar
    // slides.
    const float bottom = bottom_bar_height(leaf.bottom_bar_reveal, leaf.rename_band);
    out.content = side_detail_layout(leaf.active_tab(), width, height, bottom, out.metrics).content;
    return out;
}

bool divider_contains(float x, float y, const DividerRect& d) {
    return x >= d.x - 2.0f && x <= d.x + d.w + 2.0f && y >= d.y - 2.0f && y <= d.y + d.h + 2.0f;
}

const DividerRect* divider_at(const PaneLayout& layout, float x, float y) {
    for (const DividerRect& d : layout.dividers) {
        if (!divider_contains(x, y, d)) continue;
        // With a handle from y 100 to 130, a point between y 98 and 130 is left to the handle, and
        // the search goes on with the next divider.
        bool on_handle = false;
        for (const TabStripGap& g : layout.tab_strip_gaps)
            if (g.split_id == d.split_id && y >= g.rect.y - 2.0f && y <= g.rect.y + g.rect.h) on_handle = true;
        if (!on_handle) return &d;
    }
    return nullptr;
}

const LeafRect* leaf_at(const PaneLayout& layout, float x, float y) {
    for (const LeafRect& r : layout.leaves)
        if (r.contains(x, y)) return &r;
    return nullptr;
}

bool optional_rect_contains(const std::optional<ui::Rect>& rect, float x, float y) {
    return rect && x >= rect->x && x <= rect->x + rect->w && y >= rect->y && y <= rect->y + rect->h;
}

bool contains_with_margin(float x, float y, const ui::Rect& r) {
    return x >= r.x - 5.0f && x <= r.x + r.w + 5.0f && y >= r.y - 5.0f && y <= r.y + r.h + 5.0f;
}

}  // namespace folvin::panes
