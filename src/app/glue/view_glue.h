#pragma once
// What the icon grid, the gallery and the column view need of the rest of the program each frame:
// the folders whose thumbnails are wanted (their scans started on the folder-thumbnail pool), and the
// drawing services that look up folder images for them.
#include <filesystem>
#include <string_view>
#include <vector>

#include "app/ui_state.h"
#include "panes/pane_tree.h"

namespace folvin::app {

// Whether a file name has an image extension a folder thumbnail shows (png, jpg, jpeg, gif, bmp,
// webp, ico; case ignored).
bool is_folder_thumb_image(std::string_view name);

// The frame's folder-thumbnail step: folders on screen not yet scanned get a scan; answers the images
// whose 256-px thumbnails the folders on screen show.
std::vector<std::filesystem::path> request_view_folder_thumbs(UiState& ui, const panes::PaneLayout& layout);

// Fills the services of the views that read the UI state (folder images), where they are empty.
void fill_view_services(panes::LeafServices& services, const UiState& ui);

}  // namespace folvin::app
