#pragma once
// The frame's preview step: which previews, thumbnails, PDF pages, text previews and large icons the
// panes are about to show, the decodes started for what is neither loaded, pending nor failed, the
// text previews that keep loading as the user scrolls, and the results that arrived since the last
// frame turned into textures and shaped lines.
//
// Each view adds its own requests (collect_leaf_preview_requests); the icon grid, the gallery and
// the column view fill in their branches below.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <unordered_set>
#include <vector>

#include "app/frame/frame_render.h"
#include "preview/preview_cache.h"
#include "ui/rect.h"

namespace folvin::app {

struct App;
struct UiState;

// The entry a view previews in a rect: an image's full picture (with its thumbnail when asked), a
// text file's first chunk, a PDF's pages around the view's page (the rect's size; none gives an
// empty view), each of the file as the row has its size and time. Nothing for an entry whose content
// is not read for previews (is_readable_row).
void request_preview_item(preview::FrameRequests& out, const preview::PreviewCache& cache, const files::FileEntry& entry,
                          const panes::Tab& tab, std::optional<ui::Rect> rect, bool with_thumbnail);

// Step 2 for one leaf: the requests of its view and, in the details list and icon grid, of its
// side detail panel.
void collect_leaf_preview_requests(const LeafView& view, const panes::LeafRect& rect, const preview::PreviewCache& cache,
                                   preview::FrameRequests& out);

// The views' own branches of step 2 (thumbnails of the items on screen, the gallery's centred item
// and filmstrip), of the folder thumbnails and of the large icons. Each adds to the lists it is
// given.
void collect_icon_grid_requests(const LeafView& view, const panes::LeafRect& rect, const preview::PreviewCache& cache,
                                preview::FrameRequests& out);
void collect_gallery_requests(const LeafView& view, const panes::LeafRect& rect, const preview::PreviewCache& cache,
                              preview::FrameRequests& out);
void collect_column_view_requests(const LeafView& view, const panes::LeafRect& rect,
                                  const preview::PreviewCache& cache, preview::FrameRequests& out);
void collect_folder_thumb_requests(UiState& ui, const std::vector<panes::LeafRect>& leaves,
                                   preview::FrameRequests& out);
void collect_large_icon_requests(UiState& ui, const LeafView& view, const panes::LeafRect& rect,
                                 std::unordered_set<std::uint64_t>& seen);

// Asks for the large system icon of the visible row at `index` (not for images and plain folders,
// nor for a key loaded, failed or already asked this frame).
void request_large_icon(UiState& ui, std::unordered_set<std::uint64_t>& seen, const panes::Tab& tab, std::size_t index);

// Steps 1 to 6: fades, requests, decodes, text continuation, PDF document changes, large-icon
// requests. True while something still fades in.
bool preview_requests_step(UiState& ui, const std::vector<panes::LeafRect>& leaves, float dt);

// Steps 7 to 9, once the renderers exist: uploads decoded images, loads large icons, shapes text
// chunks. True when an image arrived (its fade starts in the next frame).
bool preview_ingest_step(App& app);

// Both, in the frame's order.
bool preview_frame_step(App& app, const std::vector<panes::LeafRect>& leaves, float dt);

}  // namespace folvin::app
