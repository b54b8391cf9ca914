#pragma once
// Applying a chosen view (a view mode and, for the icon grid, a zoom level) to a pane: to its current
// tab, to every tab of the pane or to every tab of every pane, as the view-scope setting says, with
// the pane's view-switch transition. The views rebuild their layout from the tabs on the next frame.
#include <cstdint>
#include <optional>

#include "app/ui_state.h"

namespace folvin::app {

// The view scope: 0 the current tab, 1 every tab of the pane, anything else every pane. An unknown
// leaf changes nothing under the first two. Every route that switches views comes here (the view popup, Ctrl + wheel,
// the pinch).
void apply_view_mode(UiState& ui, std::uint32_t leaf_id, panes::ViewMode mode, std::optional<std::int32_t> zoom,
                     std::uint8_t scope);
// The same with the process-wide view-scope setting.
void apply_view_mode(UiState& ui, std::uint32_t leaf_id, panes::ViewMode mode, std::optional<std::int32_t> zoom);

}  // namespace folvin::app
