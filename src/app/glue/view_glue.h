#pragma once
// What the icon grid, the gallery and the column view need of the rest of the program each frame:
// the folders whose thumbnails are wanted (their scans started on the folder-thumbnail pool), and the
// drawing services that look up folder images for them.
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "app/ui_state.h"
#include "panes/pane_tree.h"

namespace folvin::app {

// The frame's folder-thumbnail step: folders on screen not yet scanned get a scan; answers the images
// whose 256-px thumbnails the folders on screen show.
std::vector<panes::FolderThumbImage> request_view_folder_thumbs(UiState& ui, std::span<const panes::LeafRect> leaves);

// The folder's names changed: its thumbnail, where one was made, is made again (the old one shows
// until then). False when the folder has none.
bool refresh_folder_thumb(UiState& ui, const std::filesystem::path& folder);

// Fills the services of the views that read the UI state where they are empty: folder images,
// thumbnails and large icons from the preview cache, the gallery's preview and the column view's
// preview column.
void fill_view_services(panes::LeafServices& services, const UiState& ui);

}  // namespace folvin::app
