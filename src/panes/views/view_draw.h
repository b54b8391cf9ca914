#pragma once
// What the icon grid, the gallery and the column view share when they draw: the drawing record of a
// leaf's view, the alpha of an entry cut to the file clipboard, and the placement of a decoded
// picture (fitted into a square, or covering a box) under a clip of its own.
//
// A preview texture is drawn in a segment of its own (the renderer draws a segment's previews with
// the texture of its first one), so every picture pushes and pops a clip around itself.
#include <cstdint>
#include <string_view>

#include "panes/details_list.h"
#include "ui/frame_builder.h"
#include "ui/rect.h"

namespace folvin::panes {

struct Point {
    float x = 0, y = 0;
};

// The drawing record of any view of a leaf: the tab and leaf, the leaf's window origin, the content
// rectangle beside the side detail panel, the hover marks, the services and the fixed labels.
using ViewDraw = DetailsDraw;

// Whether the file clipboard holds a cut (read once per frame by each view).
bool cut_pending();
// 0.4 for an entry marked cut in the file clipboard while a cut is pending, else 1.
float item_alpha(bool cut_mode, const Tab& tab, std::uint32_t entry);

// The colour with its alpha multiplied.
render::Color faded_colour(ui::PackedColor c, float alpha);

// An image fitted into a square of side `side` centred in the box (the whole image visible, small
// images grow), clipped to the box, white at the alpha.
void push_image_fit(ui::FrameBuilder& builder, const ViewImage& image, const Rect& box, float side, float alpha);
// An image scaled to cover the box (centred, the overflow clipped), white at the alpha.
void push_image_cover(ui::FrameBuilder& builder, const ViewImage& image, const Rect& box, float alpha);
// An atlas icon stretched over a box, tinted with a colour at the alpha.
void push_atlas_icon(ui::FrameLayer& layer, std::uint32_t slot, const Rect& box, ui::PackedColor tint, float alpha);

// The atlas slot of an entry's small system icon, when loaded.
std::optional<std::uint32_t> entry_icon_slot(const LeafServices* svc, const files::FileEntry& e);
// The entry's loaded thumbnail, when the services have one.
std::optional<ViewImage> entry_thumbnail(const LeafServices* svc, const files::FileEntry& e);
// The entry's loaded large system icon (files and drives only).
std::optional<ViewImage> entry_large_icon(const LeafServices* svc, const files::FileEntry& e);

// The same three from the entry's path and icon key made once, for views that ask them of many
// items every frame (a path is costly to build).
struct EntryPictures {
    std::optional<ViewImage> thumb;       // the loaded thumbnail
    std::optional<ViewImage> large_icon;  // a file's or drive's loaded large icon, asked only without a thumbnail
    files::IconKey icon;                  // for the atlas slot, asked where it is drawn
};
EntryPictures entry_pictures(const LeafServices* svc, const files::FileEntry& e, const std::filesystem::path& path,
                             bool with_large_icon);
std::optional<std::uint32_t> icon_slot_of(const LeafServices* svc, const files::IconKey& icon);

}  // namespace folvin::panes
