/*
 * Sends a chosen mode and optional zoom to one tab, one pane or the whole pane tree. The two wider
 * scopes use the setters of the tree and the leaf; the single tab is handled here, where the view
 * being left is saved on the leaf and view_transition returns to 0. Mode comes before zoom, and
 * the zoom step relies on that order.
 */
#include "app/glue/view_switch.h"

#include <algorithm>

#include "settings/settings_values.h"
#include "settings/view_settings.h"

namespace folvin::app {

namespace {

// The current tab alone: the other tabs of the pane keep their views.
void apply_to_active_tab(panes::PaneLeaf& leaf, panes::ViewMode mode, std::optional<std::int32_t> zoom) {
    panes::Tab& tab = leaf.active_tab();
    const panes::ViewMode old_mode = tab.view_mode;
    // Read before the zoom changes, since the transition needs the size being left.
    const std::uint8_t old_class = settings::icon_size_class(static_cast<int>(tab.zoom_level));
    tab.view_mode = mode;
    if (mode == panes::ViewMode::column_view) tab.reset_columns();
    if (mode == panes::ViewMode::gallery) tab.sync_gallery_to_focus();
    if (mode != old_mode) {
        leaf.previous_view_mode = old_mode;
        leaf.previous_size_class = old_class;
        leaf.transition_is_mode_switch = true;
        leaf.view_transition = 0;
    }
    if (!zoom) return;
    const std::uint8_t before = settings::icon_size_class(static_cast<int>(tab.zoom_level));
    // Clamped while still signed: -1 becomes 0 instead of wrapping to a huge unsigned level.
    tab.zoom_level = static_cast<std::uint32_t>(std::clamp(*zoom, 0, settings::MAX_ICON_ZOOM));
    // A mode switch just above has set view_transition to 0, so a zoom given with it doesn't
    // replace that transition.
    if (settings::icon_size_class(static_cast<int>(tab.zoom_level)) != before && leaf.view_transition >= 1.0f) {
        leaf.previous_view_mode = panes::ViewMode::icon_grid;
        leaf.previous_size_class = before;
        leaf.transition_is_mode_switch = false;
        leaf.view_transition = 0;
    }
}

}  // namespace

void apply_view_mode(UiState& ui, std::uint32_t leaf_id, panes::ViewMode mode, std::optional<std::int32_t> zoom,
                     std::uint8_t scope) {
    // leaf_id plays no part here, so an unknown leaf doesn't stop the change.
    if (scope >= 2) {
        ui.panes.root.set_view_all(mode, zoom);
        return;
    }
    panes::PaneLeaf* leaf = ui.panes.root.find_leaf(leaf_id);
    if (!leaf || leaf->tabs.empty()) return;
    if (scope == 0) {
        apply_to_active_tab(*leaf, mode, zoom);
        return;
    }
    leaf->set_view_mode(mode);
    if (zoom) leaf->set_zoom(*zoom);
}

void apply_view_mode(UiState& ui, std::uint32_t leaf_id, panes::ViewMode mode, std::optional<std::int32_t> zoom) {
    apply_view_mode(ui, leaf_id, mode, zoom, settings::VIEW_SCOPE.load());
}

}  // namespace folvin::app
