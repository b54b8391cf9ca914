/*
 * Draws pictures and icons into a frame and looks up which ones an entry can show. A view gets an
 * image or atlas slot from the services, works out the alpha with item_alpha and hands both to a
 * push function. The fit and cover functions size and centre the picture, then share
 * push_preview_in for clipping and queuing. The lookups return nothing when the services or the
 * callback they need are absent, so a view can fall back to something else.
 */
#include "panes/views/view_draw.h"

#include <algorithm>
#include <cmath>

#include "files/file_clipboard.h"
#include "files/file_types.h"
#include "panes/leaf_geometry.h"
#include "ui/draw_primitives.h"

namespace folvin::panes {

bool cut_pending() { return files::file_clipboard_mode() == 1; }

// The mode and the index are tested first, so no path is built when nothing is cut, and an index
// past the entries gives full alpha instead of a read out of bounds.
float item_alpha(bool cut_mode, const Tab& tab, std::uint32_t entry) {
    if (!cut_mode || entry >= tab.entries.size()) return 1.0f;
    return files::is_cut_path(std::filesystem::path(files::path_bytes(tab.entries[entry]))) ? 0.4f : 1.0f;
}

render::Color faded_colour(ui::PackedColor c, float alpha) {
    render::Color f = ui::unpack_rgba(c);
    f[3] *= alpha;
    return f;
}

namespace {

void push_preview_in(ui::FrameBuilder& builder, const ViewImage& image, const Rect& clip, float x, float y, float w,
                     float h, float alpha) {
    // Leaves before the clip is pushed, so push and pop stay paired; as a negated test it also
    // turns away a NaN size.
    if (!(clip.w > 0.0f) || !(clip.h > 0.0f)) return;
    builder.push_clip(0, clip.x, clip.y, clip.w, clip.h);
    render::PreviewItem item;
    item.color[3] = std::clamp(alpha, 0.0f, 1.0f);
    item.texture = image.texture;
    item.x = x;
    item.y = y;
    item.w = w;
    item.h = h;
    builder.layer(0).push_preview(item);
    builder.pop_clip(0);
}

}  // namespace

void push_image_fit(ui::FrameBuilder& builder, const ViewImage& image, const Rect& box, float side, float alpha) {
    const auto [w, h] = fit_in_square(side, image.width, image.height);
    push_preview_in(builder, image, box, box.x + (box.w - w) / 2.0f, box.y + (box.h - h) / 2.0f, w, h, alpha);
}

void push_image_cover(ui::FrameBuilder& builder, const ViewImage& image, const Rect& box, float alpha) {
    const float tw = static_cast<float>(std::max(image.width, 1u)), th = static_cast<float>(std::max(image.height, 1u));
    // The larger ratio fills both sides: a 400 × 200 image in a 100 × 100 box has ratios 0.25 and
    // 0.5, so it is drawn 200 × 100 starting 50 left of the box, and the clip cuts 50 off either
    // side.
    const float k = std::max(box.w / tw, box.h / th);
    const float w = std::max(tw * k, 1.0f), h = std::max(th * k, 1.0f);
    push_preview_in(builder, image, box, box.x + (box.w - w) / 2.0f, box.y + (box.h - h) / 2.0f, w, h, alpha);
}

void push_atlas_icon(ui::FrameLayer& layer, std::uint32_t slot, const Rect& box, ui::PackedColor tint, float alpha) {
    render::IconItem icon;
    const render::Color c = faded_colour(tint, alpha);
    std::copy(c.begin(), c.end(), icon.color);
    icon.slot = slot;
    icon.x = box.x;
    icon.y = box.y;
    icon.w = box.w;
    icon.h = box.h;
    layer.push_icon(icon);
}

std::optional<std::uint32_t> icon_slot_of(const LeafServices* svc, const files::IconKey& icon) {
    if (!svc || !svc->icon_slot) return std::nullopt;
    return svc->icon_slot(icon);
}

std::optional<std::uint32_t> entry_icon_slot(const LeafServices* svc, const files::FileEntry& e) {
    if (!svc || !svc->icon_slot) return std::nullopt;
    return svc->icon_slot(files::IconKey::for_path(std::filesystem::path(files::path_bytes(e)), e.is_dir));
}

std::optional<ViewImage> entry_thumbnail(const LeafServices* svc, const files::FileEntry& e) {
    if (!svc || !svc->thumbnail || e.is_dir) return std::nullopt;
    return svc->thumbnail(std::filesystem::path(files::path_bytes(e)));
}

std::optional<ViewImage> entry_large_icon(const LeafServices* svc, const files::FileEntry& e) {
    if (!svc || !svc->large_icon || (e.is_dir && !e.drive)) return std::nullopt;
    return svc->large_icon(files::IconKey::for_path(std::filesystem::path(files::path_bytes(e)), e.is_dir));
}

EntryPictures entry_pictures(const LeafServices* svc, const files::FileEntry& e, const std::filesystem::path& path,
                             bool with_large_icon) {
    EntryPictures p{std::nullopt, std::nullopt, files::IconKey::for_path(path, e.is_dir)};
    if (!svc) return p;
    if (svc->thumbnail && !e.is_dir) p.thumb = svc->thumbnail(path);
    // Must follow the thumbnail lookup: the large icon is a substitute, not asked for once a
    // thumbnail is there. Plain folders are left out, drives are not.
    if (with_large_icon && !p.thumb && svc->large_icon && (!e.is_dir || e.drive)) p.large_icon = svc->large_icon(p.icon);
    return p;
}

}  // namespace folvin::panes
