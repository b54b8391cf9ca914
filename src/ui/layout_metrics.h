#pragma once
// The few numbers every layout starts from: row, tab-strip and bar heights, where the pane tree may
// spread, and the UI scale. Recomputed from the settings values on every call, never cached.
#include <cstdint>
#include <string>

#include "render/text.h"
#include "ui/rect.h"
#include "ui/text_shaper.h"

namespace folvin::ui {

// FONT_SIZE + 8 × SPACING: the height of a list row (22 at the defaults).
float row_height();
// The height of a one-row tab strip: row height + 8 × SPACING (30 at the defaults).
float tab_strip_height();
// The height of a pane's navigation bar and bottom bar: row height + 6 × SPACING (28 at the defaults).
float bar_height();

struct PaneMetrics {
    float strip_height = 0;  // the leaf's tab strip (several rows when tabs wrap)
    float nav_height = 0;    // navigation bar
    float row_height = 0;

    // The metrics of a leaf whose tab strip has this height.
    static PaneMetrics make(float strip_height);
    // The metrics of a leaf with a one-row tab strip.
    static PaneMetrics default_metrics();

    // Offset from the leaf's top to the first row of a details list (the column header included).
    float rows_top() const;
};

// The part of the window that holds the pane tree: a 6-px margin on every side, the sidebar's eased
// width (plus a 6-px gap once it is over half a pixel) at the left.
Rect pane_area_rect(float sidebar_open, float sidebar_width, uint32_t window_w, uint32_t window_h);

// Sets the UI scale (clamped to 0.5..3.0; marks it as chosen and config.ini as dirty in every
// case). When the stored value changed, the palette's percentage label is rebuilt.
void set_ui_scale(render::TextLabel& percent_label, float scale, const TextShaper& shaper);

// The percentage text of a UI scale: 100 × scale rounded, then "%" (1.254 → "125%").
std::string ui_scale_percent_text(float scale);

}  // namespace folvin::ui
