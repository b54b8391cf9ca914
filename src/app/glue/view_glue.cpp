#include "app/glue/view_glue.h"

#include <array>
#include <string>

namespace folvin::app {

bool is_folder_thumb_image(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 >= name.size()) return false;
    std::string ext(name.substr(dot + 1));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    static constexpr std::array<std::string_view, 7> kImages = {"png", "jpg", "jpeg", "gif", "bmp", "webp", "ico"};
    for (std::string_view e : kImages)
        if (ext == e) return true;
    return false;
}

std::vector<std::filesystem::path> request_view_folder_thumbs(UiState& ui, const panes::PaneLayout& layout) {
    const std::vector<panes::FolderThumbRequest> requests = panes::folder_thumb_requests(ui.panes.root, layout);
    if (requests.empty()) return {};
    const auto sender = ui.folder_thumb_chan.sender();
    return panes::request_folder_thumbs(ui.folder_thumbs, requests, [&](const std::filesystem::path& folder) {
        panes::spawn_folder_thumb_scan(folder, is_folder_thumb_image, sender, ui.wake);
    });
}

void fill_view_services(panes::LeafServices& services, const UiState& ui) {
    if (!services.folder_images)
        services.folder_images = [&ui](std::string_view folder) { return panes::folder_thumb_lookup(ui.folder_thumbs, folder); };
}

}  // namespace folvin::app
