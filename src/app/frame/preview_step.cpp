/*
 * Decides each frame which previews the panes on show need, starts the missing ones and takes in
 * those that have arrived. preview_frame_step runs the request half, then the ingest half, then
 * the PDF fields. The request half gathers the wants of all panes into one FrameRequests for
 * start_decodes and lists large icons in ui.preview.large_icons, which the ingest half reads in
 * the same frame. The ingest half turns pixels into textures and shapes text. The two meet in the
 * preview cache: icons marked ready or failed there are not requested again by the next frame.
 */
#include "app/frame/preview_step.h"

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/frame/app_icons.h"
#include "app/glue/view_glue.h"
#include "app/input/key_input.h"
#include "app/input/preview_pointer.h"
#include "app/ui_state.h"
#include "panes/detail_panel.h"
#include "panes/views/gallery.h"
#include "panes/views/icon_grid.h"
#include "platform/fn_profiler.h"
#include "preview/file_kinds.h"
#include "preview/pdf_view.h"
#include "preview/texture_keys.h"
#include "settings/settings_values.h"

namespace folvin::app {

namespace {

preview::PdfViewState pdf_view_of(const panes::Tab& tab) {
    preview::PdfViewState v;
    // A stored mode above 2 is taken as 2, so the cast gets no larger number.
    v.mode = static_cast<preview::PdfViewMode>(std::min<std::uint8_t>(tab.pdf_view_mode, 2));
    v.page = tab.pdf_page;
    v.scroll = tab.pdf_scroll;
    v.zoom = tab.preview_zoom;
    return v;
}

// 1. The full image fades in over its thumbnail once loaded; a new target starts at 0 and takes its
// remembered zoom and rotation.
bool step_fade(panes::Tab& tab, const preview::PreviewCache& cache, float dt) {
    const std::optional<std::filesystem::path> target = tab.preview_target();
    // Having no target counts as a change too, so a file that is left and then chosen again fades
    // in anew.
    if (target != tab.preview_shown_path) {
        tab.preview_shown_path = target;
        tab.preview_fade = 0;
        tab.restore_preview_view();
    }
    // While the image is still loading the fade stays where it is and asks for no further frames.
    if (!target || !cache.loaded(preview::preview_key(*target))) return false;
    if (tab.preview_fade < 1.0f) {
        // Covers a share of the remaining distance that depends on the elapsed time, so the speed
        // does not depend on the frame rate. A frame of 0.016 s moves it by about 13.5 %, and the
        // whole fade takes about 0.76 s.
        tab.preview_fade += (1.0f - std::exp(-dt / 0.11f)) * (1.0f - tab.preview_fade);
        // The steps shrink towards 1 without landing on it; the snap ends the fade, and with it
        // the requests for more frames.
        if (tab.preview_fade >= 0.999f) tab.preview_fade = 1.0f;
    }
    return tab.preview_fade < 0.999f;
}

// 4. A text preview loads its next chunk when the user scrolls near the end of what is loaded.
void step_text(UiState& ui, const LeafView& v, const panes::LeafRect& r) {
    panes::Tab& tab = *v.tab;
    std::optional<std::filesystem::path> target = tab.preview_target();
    if (target && !preview::is_text_file(*target)) target.reset();
    float visible = 0;
    if (target) {
        // The visible height is the preview box less 16. Outside the column view, a tab without
        // such a box drops its target, so nothing more is loaded and the scroll starts at 0 when
        // the text is shown again. The column view keeps its target with a visible height of 0.
        if (const std::optional<ui::Rect> rect = tab.view_layout(r.w, r.h, v.bottom_bar)) {
            visible = std::max(0.0f, rect->h - 16.0f);
        } else if (tab.view_mode != panes::ViewMode::column_view) {
            target.reset();
        }
    }
    if (target != tab.text_shown_path) {
        tab.text_shown_path = target;
        tab.text_scroll = 0;
    }
    if (target) preview::continue_text_preview(ui.preview, *target, tab.text_scroll, visible, settings::FONT_SIZE.load());
}

// 5. Another PDF document starts at its first page.
void step_pdf_document(panes::Tab& tab) {
    std::optional<std::filesystem::path> target = tab.preview_target();
    // Any other kind of file counts as no document, so going from a PDF to an image and back
    // starts at the first page again.
    if (target && !preview::is_pdf_file(*target)) target.reset();
    // Runs every frame, so the page and scroll must be left alone while the document stays the
    // same.
    if (target == tab.pdf_shown_path) return;
    tab.pdf_shown_path = target;
    tab.pdf_page = 0;
    tab.pdf_scroll = 0;
}

}  // namespace

void request_preview_item(preview::FrameRequests& out, const preview::PreviewCache& cache, const files::FileEntry& entry,
                          const panes::Tab& tab, std::optional<ui::Rect> rect, bool with_thumbnail) {
    // Rows that cannot be read as files are turned away before any path is built or decode asked
    // for.
    if (!preview::is_readable_row(entry)) return;
    const std::filesystem::path path(files::path_bytes(entry));
    const preview::FileStamp stamp = preview::file_stamp(entry);
    if (preview::is_image_file(path)) {
        // The full image and its thumbnail have separate keys, so the small one can be shown while
        // the large one is still loading.
        out.images.push_back(preview::ImageRequest{path, preview::preview_key(path), preview::kFullSize, stamp});
        if (with_thumbnail)
            out.images.push_back(preview::ImageRequest{path, preview::thumb_key(path), preview::kThumbSize, stamp});
    } else if (preview::is_text_file(path)) {
        out.texts.push_back(preview::TextRequest{preview::preview_key(path), path, stamp});
    } else if (preview::is_pdf_file(path)) {
        // Without a preview rectangle the pages are requested for a view of 0 by 0.
        const ui::Rect view = rect.value_or(ui::Rect{});
        preview::request_pdf_pages(out, cache, path, pdf_view_of(tab), view.w, view.h, stamp);
    }
}

namespace {

// The icon grid's items in view and a row of cells above and below it: those scrolled into view
// next are asked for early, those scrolled further away are no longer wanted.
std::pair<std::size_t, std::size_t> grid_request_range(const LeafView& v) {
    const panes::Tab& tab = *v.tab;
    const auto [first, end] = panes::icon_grid_visible_range(tab.list_scroll, v.content.h, v.content.bottom_reserve,
                                                             v.content.w, tab.zoom_shown, tab.rows.size(), v.rows_top);
    const std::size_t columns = panes::icon_grid_columns(v.content.w, tab.zoom_shown);
    // With 5 columns and items 10 to 30 of 100 visible, the range is 5 to 35. The comparison
    // guards the unsigned subtraction: with first at 3 it gives 0 instead of wrapping round to a
    // huge index.
    return {first > columns ? first - columns : 0, std::min(end + columns, tab.rows.size())};
}

void request_row_thumbnail(preview::FrameRequests& out, const panes::Tab& tab, std::size_t row) {
    // `row` is a position in the view and goes through rows to reach the entry. It is not checked
    // here, so callers must pass a position below rows.size().
    const files::FileEntry& e = tab.entries[tab.rows[row].entry];
    if (preview::is_readable_row(e))
        preview::request_thumbnail(out, std::filesystem::path(files::path_bytes(e)), preview::file_stamp(e));
}

// The gallery settles within 0.02 of an item before it asks for more than icons.
bool gallery_settled(const panes::Tab& tab) {
    // An empty tab never counts as settled, so the gallery code after this check can rely on at
    // least one row.
    return !tab.rows.empty() && std::fabs(tab.gallery_shown - tab.gallery_target) < 0.02f;
}

}  // namespace

void collect_icon_grid_requests(const LeafView& v, const panes::LeafRect&, const preview::PreviewCache&,
                                preview::FrameRequests& out) {
    const auto [first, end] = grid_request_range(v);
    for (std::size_t i = first; i < end; ++i) request_row_thumbnail(out, *v.tab, i);
}

void collect_gallery_requests(const LeafView& v, const panes::LeafRect& r, const preview::PreviewCache& cache,
                              preview::FrameRequests& out) {
    const panes::Tab& tab = *v.tab;
    // While the gallery slides, the items it passes start no decodes; the requests come once it
    // rests.
    if (!gallery_settled(tab)) return;
    if (const files::FileEntry* target = tab.preview_target_entry())
        request_preview_item(out, cache, *target, tab, tab.view_layout(r.w, r.h, v.bottom_bar), true);
    // Only the range of filmstrip items is taken from this layout, so the pane's position does not
    // matter and the origin is 0.
    const panes::GalleryLayout l = panes::gallery_layout(tab, 0, 0, r.w, r.h, v.bottom_bar);
    const auto [first, end] = panes::filmstrip_range_for_layout(l, tab.rows.size(), tab.gallery_shown);
    for (std::size_t i = first; i < end; ++i) request_row_thumbnail(out, tab, i);
}

void collect_column_view_requests(const LeafView& v, const panes::LeafRect& r, const preview::PreviewCache& cache,
                                  preview::FrameRequests& out) {
    const panes::Tab& tab = *v.tab;
    const std::optional<std::uint32_t> entry = tab.column_preview_entry();
    // Without an entry to preview, the column view requests nothing.
    if (!entry) return;
    request_preview_item(out, cache, tab.entries[*entry], tab,
                         panes::column_preview_layout(tab, r.w, r.h, v.bottom_bar, v.metrics), true);
}

void collect_leaf_preview_requests(const LeafView& v, const panes::LeafRect& r, const preview::PreviewCache& cache,
                                   preview::FrameRequests& out) {
    const panes::Tab& tab = *v.tab;
    switch (tab.view_mode) {
        case panes::ViewMode::icon_grid: collect_icon_grid_requests(v, r, cache, out); break;
        case panes::ViewMode::gallery: collect_gallery_requests(v, r, cache, out); break;
        case panes::ViewMode::column_view: collect_column_view_requests(v, r, cache, out); break;
        case panes::ViewMode::details: break;
    }
    // The side detail panel of the details list and the icon grid previews the focused entry.
    const bool panel_view = tab.view_mode == panes::ViewMode::details || tab.view_mode == panes::ViewMode::icon_grid;
    // The icon grid can ask twice: for its cells in the switch above and for the focused entry
    // here. A hidden panel asks for nothing.
    if (!panel_view || tab.detail_hidden) return;
    const std::optional<std::size_t> focused = tab.focused_entry_index();
    if (!focused) return;
    request_preview_item(out, cache, tab.entries[*focused], tab,
                         panes::side_detail_preview_layout(tab, r.w, r.h, v.bottom_bar, v.metrics), true);
}

void collect_folder_thumb_requests(UiState& ui, const std::vector<panes::LeafRect>& leaves, preview::FrameRequests& out) {
    // These use the image's own path, key and thumbnail size, just as request_preview_item does,
    // so a picture wanted by both is one cache entry.
    for (const panes::FolderThumbImage& image : request_view_folder_thumbs(ui, leaves))
        out.images.push_back(preview::ImageRequest{image.path, preview::thumb_key(image.path), preview::kThumbSize,
                                                   image.stamp});
}

void collect_large_icon_requests(UiState& ui, const LeafView& v, const panes::LeafRect& r,
                                 std::unordered_set<std::uint64_t>& seen) {
    const panes::Tab& tab = *v.tab;
    // Below zoom level 1 the grid asks for no large icons. Above it, the range is the one used for
    // thumbnails, with a spare row of cells on each side.
    if (tab.view_mode == panes::ViewMode::icon_grid && tab.zoom_level >= 1) {
        const auto [first, end] = grid_request_range(v);
        for (std::size_t i = first; i < end; ++i) request_large_icon(ui, seen, tab, i);
    } else if (tab.view_mode == panes::ViewMode::gallery && !tab.rows.empty()) {
        // The current item comes first in the list; if the filmstrip range holds it as well,
        // `seen` drops the second request. Unlike the previews, icons do not wait for the gallery
        // to settle.
        if (const auto current = panes::gallery_current(tab)) request_large_icon(ui, seen, tab, *current);
        const panes::GalleryLayout l = panes::gallery_layout(tab, 0, 0, r.w, r.h, v.bottom_bar);
        const auto [first, end] = panes::filmstrip_range_for_layout(l, tab.rows.size(), tab.gallery_shown);
        for (std::size_t i = first; i < end; ++i) request_large_icon(ui, seen, tab, i);
    }
}

void request_large_icon(UiState& ui, std::unordered_set<std::uint64_t>& seen, const panes::Tab& tab, std::size_t index) {
    if (index >= tab.rows.size()) return;
    const files::FileEntry& e = tab.entries[tab.rows[index].entry];
    const std::filesystem::path path(files::path_bytes(e));
    // An image shows its thumbnail instead; one that cannot be read for it (a FIFO) its icon.
    if (panes::is_plain_folder(e) || (preview::is_readable_row(e) && preview::is_image_file(path))) return;
    const files::IconKey icon = files::IconKey::for_path(path, e.is_dir);
    const std::uint64_t key = preview::large_icon_key(icon);
    const preview::PreviewCache& cache = ui.preview.cache;
    // The insertion comes last, so `seen` holds only keys that were really queued. Items that
    // share an icon key, in one pane or across several, give a single request; a failed key is not
    // asked for again while it is marked so.
    if (cache.loaded(key) || cache.failed.contains(key) || !seen.insert(key).second) return;
    ui.preview.large_icons.push_back(preview::LargeIconRequest{key, icon});
}

bool preview_requests_step(UiState& ui, const std::vector<panes::LeafRect>& leaves, float dt) {
    platform::FnProfilerScope span("preview_requests");
    // Gathered with |= and not ||, so every tab's fade moves on even after another tab has
    // reported one in progress.
    bool fading = false;
    preview::FrameRequests requests;
    // Each view holds raw pointers to its leaf and tab, so no step below may add, move or close a
    // tab while the list is in use.
    std::vector<std::pair<LeafView, panes::LeafRect>> views;
    views.reserve(leaves.size());
    for (const panes::LeafRect& r : leaves)
        if (std::optional<LeafView> v = leaf_view(ui, r)) views.emplace_back(*v, r);

    // 1-2. Fades, then each view's requests.
    for (auto& [v, r] : views) fading |= step_fade(*v.tab, ui.preview.cache, dt);
    // Has to follow the fades: a new target gets its remembered zoom back there, and the PDF
    // requests made here read that zoom.
    for (auto& [v, r] : views) collect_leaf_preview_requests(v, r, ui.preview.cache, requests);
    collect_folder_thumb_requests(ui, leaves, requests);
    // 3. Decodes for what is neither loaded, pending nor failed.
    preview::start_decodes(ui.preview, requests);
    // 4-5. Text previews that keep loading; PDF documents that changed.
    for (auto& [v, r] : views) {
        step_text(ui, v, r);
        step_pdf_document(*v.tab);
    }
    // 6. Large icons of this frame.
    ui.preview.large_icons.clear();
    // Shared by all panes, so an icon visible in two of them is queued once.
    std::unordered_set<std::uint64_t> seen;
    for (auto& [v, r] : views) collect_large_icon_requests(ui, v, r, seen);
    return fading;
}

bool preview_ingest_step(App& app) {
    platform::FnProfilerScope span("preview_ingest");
    // Needs the UI state to exist; preview_frame_step checks that before calling.
    UiState& ui = *app.ui;
    render::GpuDevice* device = app.active_device();
    bool arrived = false;
    // 7. Decoded images and pages become textures.
    if (device && app.renderer.preview) {
        render::PreviewRenderer& renderer = *app.renderer.preview;
        // Passes on which textures had to make room and whether this one was refused, so that the
        // ingest code can keep the cache in step with the GPU.
        auto upload = [&](std::uint64_t key, std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> rgba) {
            render::PreviewUploadResult r = renderer.upload(device->device, device->queue, key, w, h, rgba);
            return preview::UploadAnswer{std::move(r.evicted), r.refused};
        };
        arrived = preview::ingest_decoded_images(ui.preview, upload) > 0;
        // 8. Large icons: asked of the icon loader once, uploaded when they arrive.
        if (app.icons) {
            IconStore& store = app.icons->store;
            for (const preview::LargeIconRequest& r : ui.preview.large_icons) {
                // large_icons is filled anew each frame, but this set lasts between frames: an
                // icon that takes ten frames to load is sent to the loader once.
                if (!ui.preview.large_icons_asked.insert(r.key).second) continue;
                store.request_large_icon(r.icon, r.key);
            }
            for (render::LargeIcon& icon : store.take_large_icons()) {
                // The request is over whatever its result, so an icon whose texture is evicted
                // later can be asked for again.
                ui.preview.large_icons_asked.erase(icon.texture_key);
                if (!icon.image) {
                    // The failure mark makes request_large_icon skip this key, which would
                    // otherwise go back to the loader every frame.
                    ui.preview.cache.mark_failed(icon.texture_key);
                    continue;
                }
                render::PreviewUploadResult r = renderer.upload(device->device, device->queue, icon.texture_key,
                                                                icon.image->width, icon.image->height, icon.image->rgba);
                // A refused upload leaves no texture to draw, so it is treated like an icon that
                // could not be loaded.
                if (r.refused) {
                    ui.preview.cache.mark_failed(icon.texture_key);
                    continue;
                }
                ui.preview.cache.mark_ready(icon.texture_key, icon.image->width, icon.image->height);
                // Evicted textures must leave the cache as well, or they would still count as
                // loaded and not be requested when they come back into view. The key just uploaded
                // is kept even if the list names it.
                for (std::uint64_t k : r.evicted)
                    if (k != icon.texture_key) ui.preview.cache.forget(k);
                arrived = true;
            }
        }
    }
    // 9. Text chunks are shaped.
    if (app.fonts) arrived |= preview::ingest_text_previews(ui.preview, ui::TextShaper(*app.fonts));
    // True when something new can be drawn; an icon that failed does not count.
    return arrived;
}

bool preview_frame_step(App& app, const std::vector<panes::LeafRect>& leaves, float dt) {
    if (!app.ui) return false;
    // The order matters, as the second step sends off the large icons that the first one listed.
    // The result is true for a fade in progress or new content, not for decodes that are merely
    // pending.
    bool more = preview_requests_step(*app.ui, leaves, dt);
    more |= preview_ingest_step(app);
    // The password box follows the focused preview; the page field closes with its preview.
    if (app.fonts) {
        auto [w, h] = app.logical_size();
        // Both checks run whatever the first returns, and the input method is updated once for the
        // two.
        bool fields = update_pdf_password_prompt(*app.ui, ui::TextShaper(*app.fonts), w, h);
        fields |= check_pdf_page_input(*app.ui, w, h);
        if (fields) update_ime(app);
    }
    return more;
}

}  // namespace folvin::app
