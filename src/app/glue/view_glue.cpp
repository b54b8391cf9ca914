/*
 * Connects the views to the folder thumbnails and the preview cache. request_view_folder_thumbs
 * works out which folders the leaves want, starts scans through a callback and keeps two lists in
 * the UI state: the folders shown and the pictures drawn for them. Scans get a channel sender and
 * the wake handle, not the UI state itself. The services filled in at the end read the same
 * thumbnails and cache when a view calls them.
 */
#include "app/glue/view_glue.h"

#include <algorithm>
#include <array>
#include <string>

#include "app/frame/detail_panel_draw.h"
#include "preview/file_kinds.h"
#include "preview/preview_cache.h"
#include "settings/theme.h"
#include "ui/draw_primitives.h"

namespace folvin::app {

namespace {

void start_folder_thumb_scan(UiState& ui, const std::filesystem::path& folder) {
    panes::spawn_folder_thumb_scan(
        folder, [](std::string_view name) { return preview::is_image_file(std::filesystem::path(name)); },
        ui.folder_thumb_chan.sender(), ui.wake);
}

}  // namespace

std::vector<panes::FolderThumbImage> request_view_folder_thumbs(UiState& ui, std::span<const panes::LeafRect> leaves) {
    const std::vector<panes::FolderThumbRequest> requests = panes::folder_thumb_requests(ui.panes.root, leaves);
    // Watched while shown (the same list as last frame costs no allocation).
    if (requests.size() != ui.shown_thumb_folders.size() ||
        !std::equal(requests.begin(), requests.end(), ui.shown_thumb_folders.begin(),
                    [](const panes::FolderThumbRequest& r, const std::filesystem::path& p) { return r.folder == p; })) {
        // Rewritten whole when the length, a folder or the order differs: A, B turning into B, A
        // counts as a change.
        ui.shown_thumb_folders.clear();
        for (const auto& r : requests) ui.shown_thumb_folders.push_back(r.folder);
    }
    // With no folder wanted, the picture list is emptied too, or it would go on naming pictures
    // that are no longer drawn.
    if (requests.empty()) {
        ui.shown_thumb_pictures.clear();
        return {};
    }
    std::vector<panes::FolderThumbImage> drawn = panes::request_folder_thumbs(
        ui.folder_thumbs, requests, [&](const std::filesystem::path& folder) { start_folder_thumb_scan(ui, folder); });
    if (drawn.size() != ui.shown_thumb_pictures.size() ||
        !std::equal(drawn.begin(), drawn.end(), ui.shown_thumb_pictures.begin(),
                    [](const panes::FolderThumbImage& d, const panes::ShownPicture& p) {
                        // The stamp counts as well as the path, so a picture at the same path with
                        // a new stamp also rewrites the list.
                        return d.path == p.first && d.stamp == p.second;
                    })) {
        ui.shown_thumb_pictures.clear();
        for (const auto& d : drawn) ui.shown_thumb_pictures.emplace_back(d.path, d.stamp);
    }
    return drawn;
}

bool refresh_folder_thumb(UiState& ui, const std::filesystem::path& folder) {
    if (!ui.folder_thumbs.contains(panes::path_key(folder))) return false;
    // Scanned again; what it showed stays until the new scan's result replaces it.
    start_folder_thumb_scan(ui, folder);
    return true;
}

namespace {

std::optional<panes::ViewImage> view_image(const std::optional<preview::TextureRef>& t) {
    if (!t) return std::nullopt;
    return panes::ViewImage{t->key, t->width, t->height};
}

}  // namespace

// Only empty slots are filled, so a service the caller set beforehand is kept. The closures hold
// references to ui, its cache and services itself, so these must outlive the last call. A copy of
// services still hands the original to the detail panel.
void fill_view_services(panes::LeafServices& services, const UiState& ui) {
    const preview::PreviewCache& cache = ui.preview.cache;
    if (!services.folder_images)
        services.folder_images = [&ui](std::string_view folder) { return panes::folder_thumb_lookup(ui.folder_thumbs, folder); };
    if (!services.thumbnail)
        services.thumbnail = [&cache](const std::filesystem::path& p) -> std::optional<panes::ViewImage> {
            // Images are tested before PDFs; a file that is neither gets no thumbnail.
            if (preview::is_image_file(p)) return view_image(preview::thumb_texture(cache, p));
            if (preview::is_pdf_file(p)) return view_image(preview::pdf_thumb_texture(cache, p));
            return std::nullopt;
        };
    if (!services.large_icon)
        services.large_icon = [&cache](const files::IconKey& icon) -> std::optional<panes::ViewImage> {
            return view_image(preview::large_icon_texture(cache, icon));
        };
    if (!services.draw_gallery_preview)
        services.draw_gallery_preview = [&ui](ui::FrameBuilder& b, const panes::PaneLeaf&, const panes::Tab& tab,
                                              const ui::Rect& fit, const ui::Rect& area, const ui::Rect&) {
            const auto target = tab.preview_target();
            // Without a preview target nothing is drawn and the answer is false.
            return target && draw_preview_in_rect(b, ui, tab, *target, fit, true, &area);
        };
    if (!services.draw_column_preview)
        services.draw_column_preview = [&ui, &services](ui::FrameBuilder& b, const panes::PaneLeaf& leaf,
                                                        const ui::Rect& panel) {
            const panes::Tab& tab = leaf.active_tab();
            const settings::ThemeColors& theme = settings::current_theme_colors();
            // Without an entry the panel is left untouched, background included.
            if (const auto entry = tab.column_preview_entry()) {
                b.push_clip(0, panel.x, panel.y, panel.w, panel.h);
                ui::push_rect(b.layer(0), panel.x, panel.y, panel.w, panel.h, theme[19], 0);
                // Popped before the detail panel draws: this clip covers the background alone.
                b.pop_clip(0);
                draw_detail_panel(b, ui, tab, *entry, panel, true, FolderThumbView{}, services);
            }
        };
}

}  // namespace folvin::app
