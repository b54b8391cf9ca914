/*
 * Places, hit-tests and draws the start page of a pane's active tab. leaf_start_page_layout
 * decides whether the page shows at all and where its rows go, and both the hit test and the
 * drawing start from it. They agree on the rows only when given the same leaf, rectangle and
 * metrics.
 */
#include "panes/start_page.h"

#include <algorithm>

#include "render/text.h"
#include "ui/draw_primitives.h"

namespace folvin::panes {

std::optional<StartPageLayout> start_page_layout(float x, float y, float w, float h, float top_offset,
                                                 float bottom_inset, std::size_t row_count) {
    const float area_h = std::max(h - bottom_inset - top_offset, 0.0f);
    // Written as a negated comparison so that a NaN height also ends here.
    if (!(area_h > 0.0f) || row_count == 0) return std::nullopt;
    const float rh = ui::row_height();
    StartPageLayout l;
    l.area_top = y + top_offset;
    l.area_height = area_h;
    l.pitch = 1.55f * rh;
    l.row_height = rh;
    // Puts 45% of the spare height above the rows: with an area of 400 and four rows of pitch 31,
    // 276 is spare and the rows start 124.2 down. Rows taller than the area start at its top and
    // run past its bottom.
    l.top = l.area_top + std::max((area_h - static_cast<float>(row_count) * l.pitch) * 0.45f, 0.0f);
    l.centre_x = x + w / 2.0f;
    return l;
}

std::optional<StartPageLayout> leaf_start_page_layout(const PaneLeaf& leaf, const LeafRect& rect,
                                                      const ui::PaneMetrics& m) {
    if (leaf.active >= leaf.tabs.size()) return std::nullopt;
    const Tab& tab = leaf.tabs[leaf.active];
    // A layout is returned only past these checks, which is why the callers below use the active
    // tab and its start_page without testing them again.
    if (!is_welcome_location(tab.location) || !tab.start_page) return std::nullopt;
    const float top = is_lone_welcome(leaf.tabs) ? m.strip_height : rows_top_offset(tab.view_mode, m);
    return start_page_layout(rect.x, rect.y, rect.w, rect.h, top,
                             bottom_bar_height(leaf.bottom_bar_reveal, leaf.rename_band),
                             tab.start_page->rows.size());
}

std::optional<std::size_t> leaf_start_page_row(const PaneLeaf& leaf, const LeafRect& rect, const ui::PaneMetrics& m,
                                               float x, float y) {
    const auto layout = leaf_start_page_layout(leaf, rect, m);
    if (!layout) return std::nullopt;
    return start_page_hit_test(*layout, x, y, *leaf.tabs[leaf.active].start_page);
}

void draw_start_page(ui::FrameBuilder& b, const PaneLeaf& leaf, const LeafRect& rect, std::uint16_t font_px,
                     const ui::PaneMetrics& m, const settings::ThemeColors& theme) {
    const auto l = leaf_start_page_layout(leaf, rect, m);
    if (!l) return;
    const Tab& tab = leaf.tabs[leaf.active];
    // Cuts off rows that overflow a short area. It comes after the early return, so each push
    // meets its pop.
    b.push_clip(0, rect.x, l->area_top, rect.w, l->area_height);
    ui::FrameLayer& layer = b.layer(0);
    const auto text = ui::unpack_rgba(theme[7]);
    const float rh = l->row_height;
    for (std::size_t i = 0; i < tab.start_page->rows.size(); ++i) {
        const StartPageRow& row = tab.start_page->rows[i];
        const float v = l->top + static_cast<float>(i) * l->pitch;
        const float baseline = v + 0.7f * rh;
        const float name_w = render::measure_label(row.name);
        // The name ends 12 left of the centre line, so its width is needed first: with the centre
        // at 300 and a width of 80 it starts at 220 - 12 = 208, and its hover box spans 200 to
        // 296.
        const float name_x = l->centre_x - 12.0f - name_w;
        if (leaf.hovered_start_row == i) ui::push_rect(layer, name_x - 8.0f, v, name_w + 16.0f, rh, theme[1], 5);
        render::draw_label(layer.glyphs, row.name, name_x, baseline, text, font_px);
        const float chip_x = l->centre_x + 12.0f;
        ui::push_rect(layer, chip_x, v, render::measure_label(row.right) + 16.0f, rh, theme[1], 5);
        render::draw_label(layer.glyphs, row.right, chip_x + 8.0f, baseline, text, font_px);
    }
    b.pop_clip(0);
}

}  // namespace folvin::panes
