#pragma once
// Everything inside one pane leaf for one frame: its tab strip, its navigation bar and the active
// tab's view, plus the overlays that belong to a leaf (the missing-location notice, the side detail
// panel's frame, the view-switch veil). The frame collector calls emit_pane_leaf once per laid-out
// leaf, after pushing the leaf's clip and drawing the pane frame; everything goes into layer 0.
//
// A tab at the start page draws its rows itself; views and panels of later parts (icon grid, gallery,
// column view, the detail panel's content, the PDF boxes) are reached through LeafServices.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "panes/details_list.h"
#include "panes/leaf_geometry.h"
#include "panes/nav_bar.h"
#include "panes/pane_tree.h"
#include "panes/tab_strip.h"
#include "settings/theme.h"
#include "ui/frame_builder.h"
#include "ui/layout_metrics.h"

namespace folvin::panes {

struct LeafEmitArgs {
    const LeafLabels* labels = nullptr;
    const PaneHover* hover = nullptr;
    const LeafServices* services = nullptr;
    uint16_t font_px = 14;
    bool focused = false;      // the leaf is the focused leaf
    float right_inset = 0;     // room for the caption buttons at the strip's right end
    float left_inset = 0;      // room for the window-menu and sidebar buttons at its left end
    bool joins_left = false;   // a tab-strip gap of the layout ends at the leaf's top-left corner
    bool joins_right = false;  // one starts at its top-right corner
};

void emit_pane_leaf(ui::FrameBuilder& builder, const PaneLeaf& leaf, const LeafRect& rect, const LeafEmitArgs& args);

}  // namespace folvin::panes
