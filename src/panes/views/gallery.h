#pragma once
// The gallery view: one item at a time in a large image area with its name as a caption, an
// information panel on any edge of the remaining area, and a filmstrip of all items on one edge of
// the pane that follows the gallery position with a coverflow falloff. The strip is docked (it takes
// room from the image area) or floating (it overlays the image area and slides in and out).
//
// The geometry below is shared by drawing, hover, presses, drags, the marquee and drops. Rects are
// x, y, width, height in logical pixels; hit tests take the pointer in the leaf's coordinates with
// the layout computed from the origin 0, 0 and the leaf's size.
#include <array>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "panes/views/view_draw.h"
#include "settings/theme.h"
#include "ui/frame_builder.h"
#include "ui/layout_metrics.h"

namespace folvin::panes {

struct GalleryLayout {
    bool has_info = false;
    Rect info;          // the information panel
    Rect image;         // the image area
    Rect strip;         // the filmstrip (a floating one moved by its fade)
    Rect docked_image;  // the image area as a docked strip would leave it; the corner buttons sit in it
    bool vertical = false;  // a left or right strip
};

struct StripSplit {
    Rect strip;
    Rect main;
};
// The strip on its side of the usable area (below the top offset, above the bottom inset) and the
// main area it leaves.
StripSplit split_filmstrip(const Rect& area, float bottom_inset, float top_offset, GallerySide side, float thumb_size);
// The information panel on its side of the main area: (image area, panel); at least 200 px stay for
// the image wherever possible.
std::pair<Rect, Rect> split_info_panel(const Rect& main, GallerySide side, float size);
// The image area and the panel, none while hidden.
std::pair<Rect, std::optional<Rect>> info_panel_split(const Rect& main, bool hidden, GallerySide side, float size);

struct GallerySettings {
    GallerySide strip_side = GallerySide::bottom;
    float thumb_size = 64;
    bool floating = false;
    float fade = 0;
    bool info_hidden = true;
    GallerySide info_side = GallerySide::right;
    float info_size = 220;
};
GallerySettings gallery_settings(const Tab& tab);

GalleryLayout compute_gallery_layout(const Rect& area, float bottom_inset, float top_offset, const GallerySettings& s);
// The tab's layout in an area (the top offset is the tab's content top).
GalleryLayout gallery_layout(const Tab& tab, float x, float y, float width, float height, float bottom_inset);

// The gallery's main area (leaf-relative), where its large image lies; none outside the gallery or
// when the area is empty.
std::optional<Rect> gallery_main_area(const Tab& tab, float width, float height, float bottom_bar);
// The layout of the strip alone (no information panel) with the fade given.
GalleryLayout gallery_strip_layout(const Rect& area, float bottom_inset, float top_offset, GallerySide side,
                                   float thumb_size, bool floating, float fade);
// The information panel of a tab in a leaf of that size, none while hidden.
std::optional<Rect> gallery_info_rect(const Tab& tab, float width, float height, float bottom_inset);
// The rect a preview image is fitted into: 16 px in, room below for the caption.
Rect gallery_image_rect(const Rect& image_area);

// ---- Filmstrip ----

// The thumbnail size T of a strip rect.
float filmstrip_thumb(const Rect& strip, bool vertical);
// The distance from one item to the next along the strip.
float filmstrip_pitch(const Rect& strip, bool vertical);
// The centre of item i at position p.
Point filmstrip_item_center(const Rect& strip, bool vertical, std::size_t i, float p);
struct Coverflow {
    float scale = 1, opacity = 1;
};
Coverflow coverflow_falloff(float p, std::size_t i);
// The drawn square's top-left corner moved by (3, 3): where its check box is anchored.
Point filmstrip_item_origin(const Rect& strip, bool vertical, std::size_t i, float p);
std::pair<std::size_t, std::size_t> filmstrip_visible_range(const Rect& strip, bool vertical, std::size_t count,
                                                            float p);
std::pair<std::size_t, std::size_t> filmstrip_range_for_layout(const GalleryLayout& l, std::size_t count, float p);
// The item under the pointer; none without items or while a floating strip is mostly hidden.
std::optional<std::size_t> filmstrip_hit_test(const GalleryLayout& l, bool floating, float fade, std::size_t count,
                                              float p, float x, float y);
// The first visible item whose check box (14 × 14 at its origin) holds the point.
std::optional<std::size_t> filmstrip_checkbox_at(const GalleryLayout& l, std::size_t count, float p, float x, float y);
// Within 4 px of the strip's inner edge: the signed distance from it.
std::optional<float> filmstrip_edge_hit_test(const Rect& strip, GallerySide side, bool floating, float fade, float x,
                                             float y);
struct FilmstripScrollbar {
    float track_start = 0, track_length = 0, thumb_length = 0;
};
std::optional<FilmstripScrollbar> filmstrip_scrollbar_metrics(const Rect& strip, bool vertical, std::size_t count);
struct FilmstripScrollbarRects {
    Rect track, thumb;
};
std::optional<FilmstripScrollbarRects> filmstrip_scrollbar_layout(const Rect& strip, GallerySide side,
                                                                  std::size_t count, float p);
// The position of a thumb dragged along the strip (pointer less grab offset).
float filmstrip_pos_from_thumb(float along, float grab, const FilmstripScrollbar& bar, std::size_t count);
// A floating strip under the pointer, in the gallery view.
bool filmstrip_contains(const Tab& tab, float x, float y, float width, float height, float bottom_inset);
// The floating strip's hover flag: over the strip (grown by 6 px) while it shows, else over the 16-px
// band at its edge where it comes back.
bool filmstrip_hover_band(const Tab& tab, float x, float y, float width, float height, float bottom_inset);

// ---- Information panel ----

struct InfoRow {
    const render::TextLabel* caption = nullptr;
    const render::TextLabel* value = nullptr;
};
// Type, Size, Date Modified of a file; Type, Folders, Files, Size, Date Modified of a folder.
std::vector<InfoRow> gallery_info_rows(const Tab& tab, std::uint32_t entry,
                                       const std::array<render::TextLabel, 10>& headers);
// Laid out across (a panel at the top or bottom), each row is a column as wide as its caption and value,
// at least 116 px, 20 px from the next: the columns' left edges from the content's left and the
// content's width.
std::pair<std::vector<float>, float> across_info_columns(const std::vector<InfoRow>& rows);
// The size of the panel's content for the current item (32 px of margins included); zero when
// the panel is hidden or there are no items.
std::pair<float, float> measure_gallery_info(const Tab& tab, const std::array<render::TextLabel, 10>& headers);
// A scrollbar's thumb (start, length) along a track; none when the track is 28 px or shorter or
// everything fits.
std::optional<std::pair<float, float>> scrollbar_thumb(float track_start, float track_length, float view, float content,
                                                       float scroll);
bool info_vscrollbar_shown(const Rect& panel, float content_height);
Rect info_hscrollbar_rect(const Rect& panel, GallerySide side, bool vbar_shown);
// The vertical bar's track rect.
Rect info_vscrollbar_rect(const Rect& panel, GallerySide side);

// The 1-px line on the edge of a panel or strip on `side` that faces the content beside it (the
// gallery's information panel and filmstrip, a side detail panel).
Rect inner_edge_line(const Rect& r, GallerySide side);
// Drags an information-panel scrollbar to the pointer (leaf coordinates); true when a scroll moved by
// 0.01 or more.
bool drag_info_scrollbar(Tab& tab, float x, float y, float width, float height, float bottom_inset,
                         const std::array<render::TextLabel, 10>& headers, bool vertical, float grab);
// Within 4 px of the panel's inner edge: the signed distance from it.
std::optional<float> info_edge_hit_test(const Tab& tab, float x, float y, float width, float height,
                                        float bottom_inset);

// The current item (the rounded shown position clamped to the rows); none without rows.
std::optional<std::size_t> gallery_current(const Tab& tab);

// Draws the view of one leaf's active tab onto layer 0.
void draw_gallery(ui::FrameBuilder& builder, const ViewDraw& d, const ui::PaneMetrics& m,
                  const settings::ThemeColors& theme);

}  // namespace folvin::panes
