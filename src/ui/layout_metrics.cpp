/*
 * Derives the layout heights from the font size and spacing settings and places the pane area in
 * the window. The strip and bar heights build on row_height, so a changed setting reaches them all
 * at the next call.
 */
#include "ui/layout_metrics.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <string>

#include "settings/settings_values.h"
#include "ui/vector_glyphs.h"

namespace folvin::ui {

namespace {
float spacing() { return settings::SPACING.load(std::memory_order_relaxed); }
}  // namespace

float row_height() { return settings::FONT_SIZE.load(std::memory_order_relaxed) + 8.0f * spacing(); }

float tab_strip_height() { return row_height() + 8.0f * spacing(); }

float bar_height() { return row_height() + 6.0f * spacing(); }

PaneMetrics PaneMetrics::make(float strip_height) { return PaneMetrics{strip_height, bar_height(), ui::row_height()}; }

PaneMetrics PaneMetrics::default_metrics() { return make(tab_strip_height()); }

// Strip, navigation bar, a gap, then a column header as high as a row: 30 + 28 + 4 + 22 = 84 at
// the defaults.
float PaneMetrics::rows_top() const { return (strip_height + nav_height) + 4.0f * spacing() + row_height; }

Rect pane_area_rect(float sidebar_open, float sidebar_width, uint32_t window_w, uint32_t window_h) {
    const float W = std::max(static_cast<float>(window_w) - 12.0f, 0.0f);
    const float H = std::max(static_cast<float>(window_h) - 12.0f, 0.0f);
    float s = smoothstep(sidebar_open) * sidebar_width;
    // A fully open 200-px sidebar in a 1000-px window gives s = 206, hence x = 212 and width 988 -
    // 206 = 782.
    s = s > 0.5f ? s + 6.0f : 0.0f;
    return Rect{6.0f + s, 6.0f, std::max(W - s, 0.0f), H};
}

void set_ui_scale(render::TextLabel& percent_label, float scale, const TextShaper& shaper) {
    if (settings::set_ui_scale(scale)) {
        percent_label = shaper(ui_scale_percent_text(settings::UI_SCALE.load(std::memory_order_relaxed)));
    }
}

std::string ui_scale_percent_text(float scale) {
    const float p = std::round(100.0f * scale);
    uint32_t n = 0;
    // Written as a negation so that NaN also ends up at 0.
    if (!(p > 0.0f)) {
        n = 0;
    } else if (p > 4294967040.0f) {
        // 4294967040 is the largest float below 2^32, so anything above it would not fit the cast.
        n = 4294967295u;
    } else {
        n = static_cast<uint32_t>(p);
    }
    return fmt::format("{}%", n);
}

}  // namespace folvin::ui
