#pragma once
// Files dragged inside the window and let go: the folder they would land on, the drop itself (copy or
// move at once, or the drop-choice popup that asks), and the popup's pointer handling.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/ui_state.h"
#include "panes/drop_zones.h"

namespace folvin::app {

// The dragged paths as the tab a drag started in has them picked (the paths alone once it is gone).
std::vector<files::PickedItem> dragged_items(const UiState& ui, std::uint32_t source_leaf, std::size_t source_tab,
                                            const std::vector<std::filesystem::path>& paths);

// The folder of the tab a drag started in, while that tab exists.
std::optional<std::filesystem::path> drag_source_folder(const UiState& ui, std::uint32_t source_leaf,
                                                        std::size_t source_tab);

// Where the dragged paths (`dragged_paths`) would land under the pointer, for a drag from tab
// `source_tab` of leaf `source_leaf`, in a w × h window; none over nothing or over a refused target.
std::optional<panes::FileDropTarget> file_drop_target(const UiState& ui, std::size_t source_tab,
                                                      std::uint32_t source_leaf, std::uint32_t w, std::uint32_t h);

// The release of a file drag that did not land on the sidebar: the gesture and the dragged paths are
// taken; a started drag over an accepted folder copies or moves the files there, or opens the
// drop-choice popup at the pointer, as the drag settings say for the Ctrl state of the press. True when
// the drag had started.
bool drop_dragged_files(UiState& ui, std::uint32_t w, std::uint32_t h);

// A left press while the drop-choice popup is open: it closes; its Copy or Move row starts that
// operation, anything else drops the files. False (not taken) while the popup is closed.
bool drop_choice_press(UiState& ui, std::uint32_t w, std::uint32_t h);

// The popup row under the pointer; true when it changed.
bool drop_choice_hover(UiState& ui, std::uint32_t w, std::uint32_t h);

}  // namespace folvin::app
