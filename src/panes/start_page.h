#pragma once
// The start page: a short list of rows centred in the pane (one per bound key hint, then the install
// row), each with its name right-aligned against the pane's centre line and a right-hand label on a
// rounded chip beside it. The layout here is the one the drawing, the hover pass and the press share,
// so what is drawn is what is hit.
//
// Coordinates are window coordinates in logical pixels.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "panes/pane_tree.h"
#include "settings/theme.h"
#include "ui/frame_builder.h"
#include "ui/layout_metrics.h"

namespace folvin::panes {

// The rows of a start page in a leaf rect (x, y, w, h): the area runs from y + top_offset down to
// bottom_inset above the leaf's bottom edge; the block of rows sits at 45 % of the area's free height,
// or at its top when the rows do not fit. None without rows or without height.
std::optional<StartPageLayout> start_page_layout(float x, float y, float w, float h, float top_offset,
                                                 float bottom_inset, std::size_t row_count);

// The layout of the start page the leaf's active tab shows: its rows start under the tab strip when the
// leaf holds nothing else (it has no navigation bar), else where the tab's view puts its first row,
// and end above the bottom bar. None when the active tab has no start-page rows.
std::optional<StartPageLayout> leaf_start_page_layout(const PaneLeaf& leaf, const LeafRect& rect,
                                                      const ui::PaneMetrics& m);

// The start-page row of the leaf's active tab under a window point.
std::optional<std::size_t> leaf_start_page_row(const PaneLeaf& leaf, const LeafRect& rect, const ui::PaneMetrics& m,
                                               float x, float y);

// Draws the start page of the leaf's active tab on layer 0 under a clip of its area: each name in
// entry 7 ending 12 px left of the centre line (the hovered row's name on a fill in entry 1), each
// right-hand label on a chip in entry 1 from 12 px right of it.
void draw_start_page(ui::FrameBuilder& b, const PaneLeaf& leaf, const LeafRect& rect, std::uint16_t font_px,
                     const ui::PaneMetrics& m, const settings::ThemeColors& theme);

}  // namespace folvin::panes
