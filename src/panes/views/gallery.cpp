/*
 * Works out where the parts of the gallery view lie, a large current item, a filmstrip and an
 * information panel, and draws them. compute_gallery_layout turns an area and the tab's settings
 * into rectangles, and the hit tests, the scrollbar maths and the drawing start from those, so
 * what is clicked matches what is seen. The place in the strip is a fractional row index,
 * tab.gallery_shown: item p lies in the middle of the strip, and its rounded value picks the
 * current item. Functions given a Tab with a width and height measure from the gallery's own
 * corner, while draw_gallery adds the leaf's position. It draws the item, then the panel, then the
 * strip, so a floating strip lies on top.
 */
#include "panes/views/gallery.h"

#include <algorithm>
#include <cmath>

#include "files/tags.h"
#include "panes/views/folder_thumbs.h"
#include "panes/views/gallery_overlay.h"
#include "settings/settings_values.h"
#include "ui/draw_primitives.h"
#include "ui/scrollbar.h"

namespace folvin::panes {

namespace {

// A relaxed load is enough because the number stands alone and orders no other memory.
float font_size() { return settings::FONT_SIZE.load(std::memory_order_relaxed); }

bool is_vertical(GallerySide s) { return s == GallerySide::left || s == GallerySide::right; }

// Along the strip: its start and length.
std::pair<float, float> along(const Rect& strip, bool vertical) {
    return vertical ? std::pair{strip.y, strip.h} : std::pair{strip.x, strip.w};
}

}  // namespace

// ---- Layout ----

StripSplit split_filmstrip(const Rect& area, float bottom_inset, float top_offset, GallerySide side, float thumb_size) {
    // The top offset and bottom inset come off before the split, so neither part reaches into
    // them; an area too low for both gets height 0, not a negative one.
    const float uy = area.y + top_offset;
    const float uh = std::max(area.h - bottom_inset - top_offset, 0.0f);
    // The thickness is 14 of padding on both sides, the thumbnail, a gap of 2 and the number line:
    // thumb size 80 at font size 14 gives 80 + 30 + 14 = 124. A vertical strip leaves the number
    // line out, since there it takes room along the strip. filmstrip_thumb undoes this sum, so the
    // two must change together.
    const float sh = std::min(thumb_size + 30 + font_size(), uh);
    const float sw = std::min(thumb_size + 28, area.w);
    switch (side) {
        case GallerySide::bottom: return {{area.x, uy + uh - sh, area.w, sh}, {area.x, uy, area.w, uh - sh}};
        case GallerySide::top: return {{area.x, uy, area.w, sh}, {area.x, uy + sh, area.w, uh - sh}};
        case GallerySide::left: return {{area.x, uy, sw, uh}, {area.x + sw, uy, area.w - sw, uh}};
        case GallerySide::right: return {{area.x + area.w - sw, uy, sw, uh}, {area.x, uy, area.w - sw, uh}};
    }
    return {};
}

std::pair<Rect, Rect> split_info_panel(const Rect& m, GallerySide side, float size) {
    // std::clamp hands a NaN straight through, which would spoil both rectangles, so a NaN size
    // counts as 0.
    const float s = std::isnan(size) ? 0.0f : size;
    switch (side) {
        case GallerySide::bottom: {
            // The image keeps at least 200 of the split direction: a height of 500 with a size of
            // 400 gives a panel of 300. Below 200 the panel gets nothing. The inner max keeps the
            // upper bound from falling under the lower one, which std::clamp does not allow.
            const float ph = std::clamp(s, 0.0f, std::max(m.h - 200, 0.0f));
            return {{m.x, m.y, m.w, m.h - ph}, {m.x, m.y + m.h - ph, m.w, ph}};
        }
        case GallerySide::top: {
            const float ph = std::clamp(s, 0.0f, std::max(m.h - 200, 0.0f));
            return {{m.x, m.y + ph, m.w, m.h - ph}, {m.x, m.y, m.w, ph}};
        }
        case GallerySide::left: {
            const float pw = std::clamp(s, 0.0f, std::max(m.w - 200, 0.0f));
            return {{m.x + pw, m.y, m.w - pw, m.h}, {m.x, m.y, pw, m.h}};
        }
        case GallerySide::right: {
            const float pw = std::clamp(s, 0.0f, std::max(m.w - 200, 0.0f));
            return {{m.x, m.y, m.w - pw, m.h}, {m.x + m.w - pw, m.y, pw, m.h}};
        }
    }
    return {m, {}};
}

// An empty optional means the panel is switched off; a panel that is on can still have size 0, so
// drawing tests the size as well.
std::pair<Rect, std::optional<Rect>> info_panel_split(const Rect& main, bool hidden, GallerySide side, float size) {
    if (hidden) return {main, std::nullopt};
    auto [image, panel] = split_info_panel(main, side, size);
    return {image, panel};
}

GallerySettings gallery_settings(const Tab& tab) {
    return {tab.strip_side, tab.strip_thumb_size, tab.strip_floating, tab.strip_fade,
            tab.info_hidden, tab.info_side,       tab.info_width};
}

// A docked strip takes its room from the main area. A floating one lies over a main area that
// ignores it, and is pushed outwards as it fades. The information panel is split off last, from
// whichever main area applies.
GalleryLayout compute_gallery_layout(const Rect& area, float bottom_inset, float top_offset, const GallerySettings& s) {
    GalleryLayout out;
    const StripSplit split = split_filmstrip(area, bottom_inset, top_offset, s.strip_side, s.thumb_size);
    out.vertical = is_vertical(s.strip_side);
    Rect main = split.main;
    out.strip = split.strip;
    if (s.floating) {
        main = Rect{area.x, area.y + top_offset, area.w, std::max(area.h - bottom_inset - top_offset, 0.0f)};
        // The strip is moved by its hidden share of its own thickness: a bottom strip 124 high at
        // fade 0.25 lies 0.75 × 124 = 93 lower than when fully shown. A NaN fade counts as hidden.
        const float hide = 1.0f - std::clamp(std::isnan(s.fade) ? 0.0f : s.fade, 0.0f, 1.0f);
        switch (s.strip_side) {
            case GallerySide::bottom: out.strip.y += hide * out.strip.h; break;
            case GallerySide::top: out.strip.y -= hide * out.strip.h; break;
            case GallerySide::left: out.strip.x -= hide * out.strip.w; break;
            case GallerySide::right: out.strip.x += hide * out.strip.w; break;
        }
    }
    const auto [image, panel] = info_panel_split(main, s.info_hidden, s.info_side, s.info_size);
    out.image = image;
    out.has_info = panel.has_value();
    if (panel) out.info = *panel;
    // The image area as it would be with the strip docked, which does not move while a floating
    // strip slides in and out. The preview callback and the corner buttons get this one.
    out.docked_image = s.floating ? info_panel_split(split.main, s.info_hidden, s.info_side, s.info_size).first : image;
    return out;
}

GalleryLayout gallery_layout(const Tab& tab, float x, float y, float width, float height, float bottom_inset) {
    return compute_gallery_layout({x, y, width, height}, bottom_inset, tab.content_top, gallery_settings(tab));
}

std::optional<Rect> gallery_main_area(const Tab& tab, float width, float height, float bottom_bar) {
    if (tab.view_mode != ViewMode::gallery) return std::nullopt;
    const Rect image = gallery_layout(tab, 0, 0, width, height, bottom_bar).image;
    // Written as negated comparisons so that a NaN size is refused too.
    if (!(image.w > 0.0f) || !(image.h > 0.0f)) return std::nullopt;
    return image;
}

GalleryLayout gallery_strip_layout(const Rect& area, float bottom_inset, float top_offset, GallerySide side,
                                   float thumb_size, bool floating, float fade) {
    GallerySettings s;
    s.strip_side = side;
    s.thumb_size = thumb_size;
    s.floating = floating;
    s.fade = fade;
    // The caller wants the strip, which does not depend on the panel, so the panel is left out and
    // the image covers the whole main area.
    s.info_hidden = true;
    return compute_gallery_layout(area, bottom_inset, top_offset, s);
}

std::optional<Rect> gallery_info_rect(const Tab& tab, float width, float height, float bottom_inset) {
    const GalleryLayout l = gallery_layout(tab, 0, 0, width, height, bottom_inset);
    if (!l.has_info) return std::nullopt;
    return l.info;
}

// Leaves a margin of 16 around, then 18 and one row height below for the caption: with a row
// height of 24, an area 600 high gives an image 600 − 32 − 18 − 24 = 526 high. Sizes stop at 1 so
// that fitting an image never divides a box of nothing.
Rect gallery_image_rect(const Rect& a) {
    return {a.x + 16, a.y + 16, std::max(a.w - 32, 1.0f), std::max(a.h - 32 - 18 - ui::row_height(), 1.0f)};
}

// ---- Filmstrip ----

float filmstrip_thumb(const Rect& strip, bool vertical) {
    return vertical ? std::max(strip.w - 28, 1.0f) : std::max(strip.h - 28 - 2 - font_size(), 1.0f);
}

// The distance between neighbouring centres. In a vertical strip the number stands between one
// thumbnail and the next, so its line is added: thumbnail 80 and font size 14 give 90 across and
// 106 down.
float filmstrip_pitch(const Rect& strip, bool vertical) {
    const float t = filmstrip_thumb(strip, vertical);
    return vertical ? t + 2 + font_size() + 10 : t + 10;
}

Point filmstrip_item_center(const Rect& strip, bool vertical, std::size_t i, float p) {
    const float t = filmstrip_thumb(strip, vertical);
    const auto [start, length] = along(strip, vertical);
    // In a horizontal strip 900 long with a pitch of 90, item 3 at p = 2.5 lies at 450 + 90 × 0.5
    // = 495 from the start. Changing p therefore scrolls the whole strip, and fractions give
    // smooth movement.
    const float a = start + length / 2 + filmstrip_pitch(strip, vertical) * (static_cast<float>(i) - p);
    if (vertical) return {strip.x + strip.w / 2, a};
    return {a, strip.y + 14 + t / 2};
}

// Size and opacity fall in a straight line with the distance from p and stay level from 2.6 items
// on, at 0.7 and 0.45. An item 1.3 away has t = 0.5, so scale 0.85 and opacity 0.725. The pitch
// ignores the scale, so centres stay evenly spaced.
Coverflow coverflow_falloff(float p, std::size_t i) {
    const float t = std::min(std::fabs(static_cast<float>(i) - p) / 2.6f, 1.0f);
    return {1 - 0.3f * t, 1 - 0.55f * t};
}

// The corner of the item's check box, 3 inside the shrunken square. Drawing and
// filmstrip_checkbox_at both use it, which keeps the clickable box on the drawn one.
Point filmstrip_item_origin(const Rect& strip, bool vertical, std::size_t i, float p) {
    const float side = filmstrip_thumb(strip, vertical) * coverflow_falloff(p, i).scale;
    const Point c = filmstrip_item_center(strip, vertical, i, p);
    return {c.x - side / 2 + 3, c.y - side / 2 + 3};
}

// Gives a half-open range that is a little wider than what shows, so an item cut by the strip's
// end is still drawn.
std::pair<std::size_t, std::size_t> filmstrip_visible_range(const Rect& strip, bool vertical, std::size_t count,
                                                            float p) {
    const float pitch = filmstrip_pitch(strip, vertical);
    const float length = along(strip, vertical).second;
    // Half the strip plus one thumbnail, in items, plus one spare. Length 900, thumbnail 80 and
    // pitch 90 give about 6.9, so at p = 10 the range is 3 up to but not including 18.
    const float h = (length / 2 + filmstrip_thumb(strip, vertical)) / pitch + 1;
    const float first = std::max(std::floor(p - h), 0.0f);
    const float end = std::max(std::ceil(p + h) + 1, 0.0f);
    // The comparison comes before the cast because converting a float too large for std::size_t is
    // undefined.
    const auto clamp_count = [count](float v) {
        return v >= static_cast<float>(count) ? count : static_cast<std::size_t>(v);
    };
    const std::size_t f = clamp_count(std::isnan(first) ? 0.0f : first);
    // The end is not allowed below the start, since draw_filmstrip subtracts the two as unsigned
    // numbers. A NaN position gives the empty range 0 to 0.
    return {f, std::max(f, clamp_count(std::isnan(end) ? 0.0f : end))};
}

std::pair<std::size_t, std::size_t> filmstrip_range_for_layout(const GalleryLayout& l, std::size_t count, float p) {
    return filmstrip_visible_range(l.strip, l.vertical, count, p);
}

std::optional<std::size_t> filmstrip_hit_test(const GalleryLayout& l, bool floating, float fade, std::size_t count,
                                              float p, float x, float y) {
    // A floating strip takes no clicks until it has nearly finished sliding in.
    if (count == 0 || (floating && fade < 0.95f)) return std::nullopt;
    const float t = filmstrip_thumb(l.strip, l.vertical);
    const Point c0 = filmstrip_item_center(l.strip, l.vertical, 0, p);
    // Across the strip the full thumbnail side counts for each item, while along it the shrunken
    // side does. With thumbnails of 80, an item 2.6 away reaches 40 across but 28 along. A pointer
    // in the gap between two items finds nothing.
    const float across = l.vertical ? std::fabs(x - c0.x) : std::fabs(y - c0.y);
    if (across > t / 2) return std::nullopt;
    const auto [first, end] = filmstrip_range_for_layout(l, count, p);
    std::optional<std::size_t> best;
    float best_d = 0;
    for (std::size_t i = first; i < end; ++i) {
        const Point c = filmstrip_item_center(l.strip, l.vertical, i, p);
        const float d = l.vertical ? std::fabs(y - c.y) : std::fabs(x - c.x);
        if (d > coverflow_falloff(p, i).scale * t / 2) continue;
        if (!best || d < best_d) {
            best = i;
            best_d = d;
        }
    }
    return best;
}

// The box is a square of 14 from the item's origin and does not shrink with the item. This test
// takes no fade, so a caller with a floating strip has to consider that separately.
std::optional<std::size_t> filmstrip_checkbox_at(const GalleryLayout& l, std::size_t count, float p, float x, float y) {
    const auto [first, end] = filmstrip_range_for_layout(l, count, p);
    for (std::size_t i = first; i < end; ++i) {
        const Point o = filmstrip_item_origin(l.strip, l.vertical, i, p);
        if (x >= o.x && x <= o.x + 14 && y >= o.y && y <= o.y + 14) return i;
    }
    return std::nullopt;
}

// Finds the edge facing the image, within 4 on both sides of it. The answer is the signed distance
// from the edge, which lets a resize keep the pointer where it took hold instead of jumping to the
// edge.
std::optional<float> filmstrip_edge_hit_test(const Rect& s, GallerySide side, bool floating, float fade, float x,
                                             float y) {
    if (floating && fade < 0.95f) return std::nullopt;
    float d = 0;
    bool in_extent = false;
    switch (side) {
        case GallerySide::bottom: d = y - s.y; in_extent = x >= s.x && x <= s.x + s.w; break;
        case GallerySide::top: d = y - (s.y + s.h); in_extent = x >= s.x && x <= s.x + s.w; break;
        case GallerySide::left: d = x - (s.x + s.w); in_extent = y >= s.y && y <= s.y + s.h; break;
        case GallerySide::right: d = x - s.x; in_extent = y >= s.y && y <= s.y + s.h; break;
    }
    if (!in_extent || std::fabs(d) > 4.0f) return std::nullopt;
    return d;
}

std::optional<FilmstripScrollbar> filmstrip_scrollbar_metrics(const Rect& strip, bool vertical, std::size_t count) {
    const auto [start, length] = along(strip, vertical);
    const float track = length - 16;
    // A single item has nowhere to scroll to, and filmstrip_scrollbar_layout divides by count − 1,
    // so fewer than two items must stop here. A track no longer than the smallest thumb, 28, gives
    // no bar either.
    if (count < 2 || !(track > 28.0f)) return std::nullopt;
    const float cells = std::ceil(length / filmstrip_pitch(strip, vertical));
    // The thumb's share is the cells that fit over the item count. A strip 916 long with pitch 90
    // fits 11 cells and has a track of 900: 100 items give a thumb of 99, while 1000 items would
    // give 9.9 and are raised to 28.
    const float share = std::min(std::max(cells, 1.0f) / static_cast<float>(count), 1.0f);
    return FilmstripScrollbar{start + 8, track, std::min(track, std::max(28.0f, share * track))};
}

std::optional<FilmstripScrollbarRects> filmstrip_scrollbar_layout(const Rect& s, GallerySide side, std::size_t count,
                                                                  float p) {
    const bool vertical = is_vertical(side);
    const auto m = filmstrip_scrollbar_metrics(s, vertical, count);
    if (!m) return std::nullopt;
    // The first item puts the thumb at the start of its travel and the last at the end, since p
    // runs from 0 to count − 1.
    const float f = std::clamp(p / static_cast<float>(count - 1), 0.0f, 1.0f);
    const float thumb_start = m->track_start + (m->track_length - m->thumb_length) * (std::isnan(f) ? 0.0f : f);
    float across = 0;
    // The bar is 5 thick and lies 3 from the outer edge, away from the image, so it stays clear of
    // the edge that resizes the strip.
    switch (side) {
        case GallerySide::bottom: across = s.y + s.h - 3 - 5; break;
        case GallerySide::top: across = s.y + 3; break;
        case GallerySide::left: across = s.x + 3; break;
        case GallerySide::right: across = s.x + s.w - 3 - 5; break;
    }
    if (vertical) return FilmstripScrollbarRects{{across, m->track_start, 5, m->track_length}, {across, thumb_start, 5, m->thumb_length}};
    return FilmstripScrollbarRects{{m->track_start, across, m->track_length, 5}, {thumb_start, across, m->thumb_length, 5}};
}

// The reverse of filmstrip_scrollbar_layout; grab is how far into the thumb the pointer took hold.
// With a track of 900 from 8, a thumb of 99 and 100 items, a pointer at 458 with grab 49.5 gives
// 400.5 ÷ 801 = 0.5, so position 49.5.
float filmstrip_pos_from_thumb(float along_pos, float grab, const FilmstripScrollbar& bar, std::size_t count) {
    if (count < 2) return 0;
    // The lower bound avoids dividing by zero when the thumb fills its track.
    const float f = (along_pos - grab - bar.track_start) / std::max(bar.track_length - bar.thumb_length, 0.001f);
    return static_cast<float>(count - 1) * std::clamp(std::isnan(f) ? 0.0f : f, 0.0f, 1.0f);
}

bool filmstrip_contains(const Tab& tab, float x, float y, float width, float height, float bottom_inset) {
    if (tab.view_mode != ViewMode::gallery || !tab.strip_floating) return false;
    // This uses the strip at its present fade, so a half-hidden strip covers just the place it has
    // reached.
    return gallery_layout(tab, 0, 0, width, height, bottom_inset).strip.contains(x, y);
}

// Tells whether the pointer should bring out or hold a floating strip. The zone depends on the
// fade: a hidden strip answers to a thin band at the outer edge, a visible one to its whole area,
// so moving from the band towards the thumbnails does not lose it.
bool filmstrip_hover_band(const Tab& tab, float x, float y, float width, float height, float bottom_inset) {
    if (tab.view_mode != ViewMode::gallery || !tab.strip_floating) return false;
    // Asked for at fade 1, because the zone must stay still while the strip itself moves.
    const Rect r = gallery_strip_layout({0, 0, width, height}, bottom_inset, tab.content_top, tab.strip_side,
                                        tab.strip_thumb_size, true, 1.0f)
                       .strip;
    if (r.w < 1.0f || r.h < 1.0f) return false;
    // The margin of 6 keeps a pointer that slips just past the border inside the zone.
    if (tab.strip_fade > 0.05f) return Rect{r.x - 6, r.y - 6, r.w + 12, r.h + 12}.contains(x, y);
    Rect band = r;
    switch (tab.strip_side) {
        // The band is 16 deep, or the whole strip if that is thinner.
        case GallerySide::bottom: band = {r.x, r.y + r.h - std::min(16.0f, r.h), r.w, std::min(16.0f, r.h)}; break;
        case GallerySide::top: band = {r.x, r.y, r.w, std::min(16.0f, r.h)}; break;
        case GallerySide::left: band = {r.x, r.y, std::min(16.0f, r.w), r.h}; break;
        case GallerySide::right: band = {r.x + r.w - std::min(16.0f, r.w), r.y, std::min(16.0f, r.w), r.h}; break;
    }
    return band.contains(x, y);
}

// ---- Information panel ----

std::vector<InfoRow> gallery_info_rows(const Tab& tab, std::uint32_t entry,
                                       const std::array<render::TextLabel, 10>& headers) {
    // Captions by column kind: 0 date, 1 type, 2 folders, 3 files, 4 size; values are the entry's
    // cells 2 + kind.
    const auto row = [&](std::size_t kind) { return InfoRow{&headers[kind], &tab.cell_label(entry, 2 + kind)}; };
    // A folder lists type, folders, files, size and date; a file, or an index past the entries,
    // lists type, size and date. The rows hold pointers to the captions and cell labels rather
    // than copies, so those must outlive the rows.
    if (entry < tab.entries.size() && tab.entries[entry].is_dir) return {row(1), row(2), row(3), row(4), row(0)};
    return {row(1), row(4), row(0)};
}

// The current item changes halfway between two: 2.4 gives row 2 and 2.5 gives row 3. A NaN counts
// as 0 and a position past the end gives the last row.
std::optional<std::size_t> gallery_current(const Tab& tab) {
    if (tab.rows.empty()) return std::nullopt;
    const float s = std::isnan(tab.gallery_shown) ? 0.0f : std::round(tab.gallery_shown);
    // Negative values are raised to 0 before the cast, as converting them to an unsigned type is
    // undefined.
    return std::min(static_cast<std::size_t>(std::max(s, 0.0f)), tab.rows.size() - 1);
}

// Returns where each column starts and the width of them together. A column is at least 116 wide
// and 20 separates two: texts of 90, 150 and 60 start at 0, 136 and 306, with 422 in total.
// Measuring and drawing share this, so the scroll range fits the drawn text.
std::pair<std::vector<float>, float> across_info_columns(const std::vector<InfoRow>& rows) {
    std::vector<float> xs;
    float x = 0;
    for (const InfoRow& r : rows) {
        if (!xs.empty()) x += 20;
        xs.push_back(x);
        x += std::max({116.0f, render::measure_label(*r.caption), render::measure_label(*r.value)});
    }
    return {std::move(xs), x};
}

// The size of the panel's content with 16 of padding around it, or 0 by 0 when there is nothing to
// show, which also means no scrollbars. The heights repeat the steps draw_info_panel takes, so a
// change to one needs the same change in the other.
std::pair<float, float> measure_gallery_info(const Tab& tab, const std::array<render::TextLabel, 10>& headers) {
    const auto current = gallery_current(tab);
    if (tab.info_hidden || !current) return {0, 0};
    const std::uint32_t entry = tab.rows[*current].entry;
    const std::vector<InfoRow> rows = gallery_info_rows(tab, entry, headers);
    const float rh = ui::row_height();
    const float title = render::measure_label(tab.name_label(entry));
    const float n = static_cast<float>(rows.size());
    float w = 0, h = 0;
    if (tab.info_side == GallerySide::bottom || tab.info_side == GallerySide::top) {
        w = std::max(title, across_info_columns(rows).second);
        // Captions, then the title with its rule, then values. At a row height of 20 this is 17 +
        // 30 + 20 = 67; stacked at the side, three rows take 47 × 3 + 30 = 171.
        h = 0.85f * rh + (rh + 10) + rh;
    } else {
        w = title;
        for (const InfoRow& r : rows) w = std::max({w, render::measure_label(*r.caption), render::measure_label(*r.value)});
        h = (0.85f * rh + rh + 10) * n + (rh + 10);
    }
    return {w + 32, h + 32};
}

// Gives the thumb's start and length, or nothing when the content fits to within half a unit or
// the track is too short. View 200, content 800 and track 184 give a length of 46; scrolled to 300
// of 600, the thumb starts 69 into the track.
std::optional<std::pair<float, float>> scrollbar_thumb(float track_start, float track_length, float view, float content,
                                                       float scroll) {
    if (!(track_length > 28.0f) || !(content > view + 0.5f)) return std::nullopt;
    const float length = std::min(track_length, std::max(28.0f, std::clamp(view / content, 0.0f, 1.0f) * track_length));
    const float f = std::clamp(scroll / std::max(content - view, 0.001f), 0.0f, 1.0f);
    return std::pair{track_start + (track_length - length) * (std::isnan(f) ? 0.0f : f), length};
}

// A left panel has its bar at the left and the others at the right, which keeps it off the inner
// edge of a side panel, where resizing takes hold.
Rect info_vscrollbar_rect(const Rect& panel, GallerySide side) {
    return {side == GallerySide::left ? panel.x + 3 : panel.x + panel.w - 8, panel.y + 8, 5, std::max(panel.h - 16, 0.0f)};
}

bool info_vscrollbar_shown(const Rect& panel, float content_height) {
    // The scroll is passed as 0 because it moves the thumb but does not decide whether there is
    // one.
    return scrollbar_thumb(panel.y + 8, std::max(panel.h - 16, 0.0f), panel.h, content_height, 0).has_value();
}

// When the vertical bar shows, this one is 8 shorter, and on a left panel it also starts 8 later,
// so the two do not cross in the corner.
Rect info_hscrollbar_rect(const Rect& panel, GallerySide side, bool vbar_shown) {
    const float y = side == GallerySide::top ? panel.y + 3 : panel.y + panel.h - 8;
    const float x = panel.x + 8 + (side == GallerySide::left && vbar_shown ? 8.0f : 0.0f);
    return {x, y, std::max(panel.w - 16 - (vbar_shown ? 8.0f : 0.0f), 0.0f), 5};
}

// Moves the panel's scroll so that its thumb follows the pointer, and returns whether the scroll
// changed. The track and content size are worked out as for drawing, so the thumb stays under the
// pointer.
bool drag_info_scrollbar(Tab& tab, float x, float y, float width, float height, float bottom_inset,
                         const std::array<render::TextLabel, 10>& headers, bool vertical, float grab) {
    const auto panel = gallery_info_rect(tab, width, height, bottom_inset);
    if (!panel) return false;
    const auto [cw, ch] = measure_gallery_info(tab, headers);
    float track_start = 0, track = 0, view = 0, content = 0, pointer = 0;
    float* scroll = nullptr;
    if (vertical) {
        const Rect bar = info_vscrollbar_rect(*panel, tab.info_side);
        track_start = bar.y, track = bar.h, view = panel->h, content = ch, pointer = y, scroll = &tab.info_scroll_y;
    } else {
        // The horizontal track depends on whether the vertical bar shows, so that has to be
        // settled first.
        const Rect bar = info_hscrollbar_rect(*panel, tab.info_side, info_vscrollbar_shown(*panel, ch));
        track_start = bar.x, track = bar.w, view = panel->w, content = cw, pointer = x, scroll = &tab.info_scroll_x;
    }
    const auto thumb = scrollbar_thumb(track_start, track, view, content, *scroll);
    if (!thumb) return false;
    // The reverse of scrollbar_thumb: with a track of 184 and a thumb of 46, a thumb start 69 into
    // the track gives 69 ÷ 138 = 0.5, and so half the scroll range. The thumb's length does not
    // depend on the scroll, so the old value serves to find it.
    const float f = std::clamp((pointer - grab - track_start) / std::max(track - thumb->second, 0.001f), 0.0f, 1.0f);
    const float next = f * std::max(content - view, 0.0f);
    if (std::fabs(next - *scroll) < 0.01f) return false;
    *scroll = next;
    return true;
}

// Works as filmstrip_edge_hit_test does, on the panel's inner edge; a hidden panel has no
// rectangle and so no edge.
std::optional<float> info_edge_hit_test(const Tab& tab, float x, float y, float width, float height,
                                        float bottom_inset) {
    const auto p = gallery_info_rect(tab, width, height, bottom_inset);
    if (!p) return std::nullopt;
    float d = 0;
    bool in_extent = false;
    switch (tab.info_side) {
        case GallerySide::bottom: d = y - p->y; in_extent = x >= p->x && x <= p->x + p->w; break;
        case GallerySide::top: d = y - (p->y + p->h); in_extent = x >= p->x && x <= p->x + p->w; break;
        case GallerySide::left: d = x - (p->x + p->w); in_extent = y >= p->y && y <= p->y + p->h; break;
        case GallerySide::right: d = x - p->x; in_extent = y >= p->y && y <= p->y + p->h; break;
    }
    if (!in_extent || std::fabs(d) > 4.0f) return std::nullopt;
    return d;
}

// ---- Drawing ----

namespace {

using ui::PackedColor;

Rect intersect(const Rect& a, const Rect& b) {
    const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const float x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    // Rectangles that do not meet give size 0 instead of a negative one, which would make no sense
    // as a clip.
    return {x0, y0, std::max(x1 - x0, 0.0f), std::max(y1 - y0, 0.0f)};
}

Rect bounding(const Rect& a, const Rect& b) {
    const float x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const float x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

// Holds references to draw_gallery's arguments, so it must not outlive that call.
struct GalleryDraw {
    const ViewDraw& d;
    const settings::ThemeColors& theme;
    GalleryLayout l;
    bool cut = false;
};

FolderThumbDraw folder_draw(const GalleryDraw& g, const files::FileEntry& e, bool hovered, float alpha) {
    FolderThumbDraw f;
    const LeafServices* svc = g.d.services;
    if (svc && svc->folder_images) f.images = svc->folder_images(files::path_bytes(e));
    f.hover = hovered;
    // The tab keeps one rotation, which belongs to the folder under the pointer; the others get
    // the default one, so the wheel does not turn them too.
    if (hovered) f.rotation = g.d.tab->folder_thumb;
    f.services = svc;
    f.labels = g.d.labels;
    f.font_px = g.d.font_px;
    f.alpha = alpha;
    return f;
}

void draw_caption(ui::FrameLayer& layer, const GalleryDraw& g, std::uint32_t entry, float baseline) {
    const Tab& tab = *g.d.tab;
    const Rect& a = g.l.image;
    const files::FileEntry& e = tab.entries[entry];
    const render::TextLabel& label = tab.name_label(entry);
    const files::TagDots dots = files::tag_dots_for_path(std::filesystem::path(files::path_bytes(e)));
    const float dots_w = tag_dots_width(dots.count);
    // The dots' width comes off the room for the name, so a long name is shortened before it can
    // push them out of the area.
    const float room = std::max(a.w - 32, 0.0f) - dots_w;
    const render::Color colour = faded_colour(e.is_dir ? g.theme[5] : g.theme[6], item_alpha(g.cut, tab, entry));
    const float lw = render::measure_label(label);
    float end = 0;
    if (lw <= room) {
        // Name and dots are centred as one block: in an area 400 wide, a name of 200 with dots of
        // 40 starts at 80.
        const float x = a.x + (a.w - lw - dots_w) / 2;
        render::draw_label(layer.glyphs, label, x, baseline, colour, g.d.font_px);
        end = x + lw;
    } else {
        if (g.d.labels && g.d.labels->ellipsis)
            render::draw_label_clipped(layer.glyphs, label, *g.d.labels->ellipsis, a.x + 16, std::max(room, 0.0f),
                                       baseline, colour, g.d.font_px);
        // A shortened name may end a little before its room does; the dots go at the end of the
        // room either way.
        end = a.x + 16 + std::max(room, 0.0f);
    }
    if (dots.count > 0) push_tag_dots(layer, dots, end + 7, baseline - 0.25f * ui::row_height(), g.theme[19]);
}

// Tries the richest picture first: the preview callback, then the thumbnail, then a folder
// drawing, a large icon or an atlas icon. Each way out after push_clip has to pop it, or the clip
// would stay on for whatever is drawn next.
void draw_main(ui::FrameBuilder& builder, const GalleryDraw& g) {
    const Tab& tab = *g.d.tab;
    const Rect& a = g.l.image;
    if (!(a.w > 0.0f) || !(a.h > 0.0f)) return;
    const auto current = gallery_current(tab);
    if (!current) return;
    builder.push_clip(0, a.x, a.y, a.w, a.h);
    const std::uint32_t entry = tab.rows[*current].entry;
    const files::FileEntry& e = tab.entries[entry];
    const LeafServices* svc = g.d.services;
    const float rh = ui::row_height();
    const float alpha = item_alpha(g.cut, tab, entry);
    const Rect fit = gallery_image_rect(a);
    bool shown = svc && svc->draw_gallery_preview && svc->draw_gallery_preview(builder, *g.d.leaf, tab, fit, a, g.l.docked_image);
    if (!shown) {
        if (const auto thumb = entry_thumbnail(svc, e)) {
            push_image_fit(builder, *thumb, fit, std::min(fit.w, fit.h), alpha);
            shown = true;
        }
    }
    if (shown) {
        draw_caption(builder.layer(0), g, entry, fit.y + fit.h + 18 + 0.72f * rh);
        builder.pop_clip(0);
        return;
    }
    // The same margins as gallery_image_rect but without its minimum of 1, so an area too small
    // for an icon is left empty, caption included.
    const float room = std::min(a.w - 32, a.h - 32 - 18 - rh);
    if (!(room > 0.0f)) {
        builder.pop_clip(0);
        return;
    }
    const float small = std::min(a.w, a.h);
    const bool hovered = tab.hovered_row && *tab.hovered_row == *current;
    // A hovered folder grows so its large image can be seen: with a shorter side of 300 it goes
    // from 128, the cap on 150, to 216. Other items get 0.4 of it, here 120. The room is applied
    // last and may push the side below 56.
    float side = 0;
    if (is_plain_folder(e))
        side = std::min(std::clamp(small * (hovered ? 0.72f : 0.5f), 56.0f, hovered ? 240.0f : 128.0f), room);
    else
        side = std::min(std::clamp(0.4f * small, 56.0f, 128.0f), room);
    // Centres the icon, the gap of 18 and the caption row as one block, but no nearer to the top
    // than 16.
    const float top = a.y + std::max((a.h - (rh + side + 18)) / 2, 16.0f);
    const Rect box{a.x + (a.w - side) / 2, top, side, side};
    if (is_plain_folder(e)) {
        draw_folder_thumb(builder, box.x, box.y, side, folder_draw(g, e, hovered, alpha), g.theme);
    } else if (const auto big = entry_large_icon(svc, e)) {
        push_image_fit(builder, *big, box, side, alpha);
    } else if (const auto slot = entry_icon_slot(svc, e)) {
        push_atlas_icon(builder.layer(0), *slot, box, g.theme[21], alpha);
    }
    draw_caption(builder.layer(0), g, entry, top + side + 18 + 0.72f * rh);
    builder.pop_clip(0);
}

void draw_info_panel(ui::FrameBuilder& builder, const GalleryDraw& g) {
    const Tab& tab = *g.d.tab;
    if (!g.l.has_info) return;
    const Rect& p = g.l.info;
    if (!(p.w > 0.0f) || !(p.h > 0.0f)) return;
    builder.push_clip(0, p.x, p.y, p.w, p.h);
    ui::FrameLayer& layer = builder.layer(0);
    const Rect line = inner_edge_line(p, tab.info_side);
    // The line comes before the check for an item and headers, so an empty panel still has its
    // border.
    ui::push_rect(layer, line.x, line.y, line.w, line.h, g.theme[49], 0);
    const auto current = gallery_current(tab);
    const auto* headers = g.d.labels ? g.d.labels->column_headers : nullptr;
    if (!current || !headers) {
        builder.pop_clip(0);
        return;
    }
    const std::uint32_t entry = tab.rows[*current].entry;
    const auto [cw, ch] = measure_gallery_info(tab, *headers);
    // The stored scroll can be too large once the panel grows or a shorter item becomes current.
    // It is limited here for drawing while the tab's value stays as it is.
    const float sx = std::clamp(tab.info_scroll_x, 0.0f, std::max(cw - p.w, 0.0f));
    const float sy = std::clamp(tab.info_scroll_y, 0.0f, std::max(ch - p.h, 0.0f));
    const float rh = ui::row_height();
    const float cx = p.x + 16 - sx, cy = p.y + 16 - sy;
    const files::FileEntry& e = tab.entries[entry];
    render::draw_label(layer.glyphs, tab.name_label(entry), cx, cy + 0.72f * rh,
                       ui::unpack_rgba(e.is_dir ? g.theme[5] : g.theme[6]), g.d.font_px);
    // The rule moves with vertical scrolling but not sideways, so it spans the panel at any
    // horizontal scroll.
    ui::push_rect(layer, p.x + 16, cy + rh + 5, std::max(p.w - 32, 0.0f), 1, g.theme[51], 0);
    const std::vector<InfoRow> rows = gallery_info_rows(tab, entry, *headers);
    const float row_top = cy + rh + 10;
    const render::Color caption = ui::unpack_rgba(g.theme[7]), value = ui::unpack_rgba(g.theme[41]);
    const bool across = tab.info_side == GallerySide::bottom || tab.info_side == GallerySide::top;
    const std::vector<float> column_x = across ? across_info_columns(rows).first : std::vector<float>{};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (across) {
            // Each column is as wide as its texts: whole where the panel has the room, revealed by the
            // panel's scrollbar where it has not.
            const float x = cx + column_x[i];
            const float base = row_top + 0.72f * rh;
            render::draw_label(layer.glyphs, *rows[i].caption, x, base, caption, g.d.font_px);
            render::draw_label(layer.glyphs, *rows[i].value, x, base + 0.85f * rh, value, g.d.font_px);
        } else {
            const float top = row_top + (0.85f * rh + rh + 10) * static_cast<float>(i);
            render::draw_label(layer.glyphs, *rows[i].caption, cx, top + 0.72f * rh, caption, g.d.font_px);
            render::draw_label(layer.glyphs, *rows[i].value, cx, top + 0.72f * rh + 0.85f * rh, value, g.d.font_px);
        }
    }
    // Scrollbars.
    const Rect vtrack = info_vscrollbar_rect(p, tab.info_side);
    // The limited scroll is used so that the thumb agrees with the text just drawn. The conditions
    // are those of info_vscrollbar_shown, so dragging and drawing agree on the horizontal track.
    const auto vthumb = scrollbar_thumb(vtrack.y, vtrack.h, p.h, ch, sy);
    if (vthumb)
        ui::push_scrollbar(layer.rects, vtrack, g.theme[8], 1, {vtrack.x, vthumb->first, vtrack.w, vthumb->second},
                           g.theme[9], 1);
    const Rect htrack = info_hscrollbar_rect(p, tab.info_side, vthumb.has_value());
    if (const auto hthumb = scrollbar_thumb(htrack.x, htrack.w, p.w, cw, sx))
        ui::push_scrollbar(layer.rects, htrack, g.theme[8], 1, {hthumb->first, htrack.y, hthumb->second, htrack.h},
                           g.theme[9], 1);
    builder.pop_clip(0);
}

// Draws the strip in passes over the same items, backgrounds and small icons first, then folders,
// large icons, thumbnails, and at last numbers and check boxes, so that the marks lie above the
// pictures.
void draw_filmstrip(ui::FrameBuilder& builder, const GalleryDraw& g) {
    const Tab& tab = *g.d.tab;
    const Rect& s = g.l.strip;
    if (s.w < 1.0f || s.h < 1.0f) return;
    const bool floating = tab.strip_floating;
    if (floating && !(tab.strip_fade > 0.01f)) return;
    // A floating strip is partly outside the main area while it slides, and without this cut it
    // would paint over the reserved space beside it. Image and panel together make up that main
    // area.
    const Rect clip = floating ? intersect(s, g.l.has_info ? bounding(g.l.image, g.l.info) : g.l.image) : s;
    builder.push_clip(0, clip.x, clip.y, clip.w, clip.h);
    ui::FrameLayer& layer = builder.layer(0);
    if (floating) ui::push_rect(layer, s.x, s.y, s.w, s.h, g.theme[19], 0);
    const Rect line = inner_edge_line(s, tab.strip_side);
    ui::push_rect(layer, line.x, line.y, line.w, line.h, g.theme[49], 0);

    const std::size_t count = tab.rows.size();
    const float p = tab.gallery_shown;
    const auto [first, end] = filmstrip_range_for_layout(g.l, count, p);
    const float t = filmstrip_thumb(s, g.l.vertical);
    const auto current = gallery_current(tab);
    const LeafServices* svc = g.d.services;
    struct Item {
        Rect sq;
        const files::FileEntry* e;
        float alpha;
        bool selected;
    };
    // Worked out once for the passes below, which find item i at i − first. The entry pointers
    // hold for this call, as the tab is not changed during it.
    std::vector<Item> items;
    items.reserve(end - first);
    for (std::size_t i = first; i < end; ++i) {
        const Coverflow cf = coverflow_falloff(p, i);
        const Point c = filmstrip_item_center(s, g.l.vertical, i, p);
        const float side = t * cf.scale;
        const std::uint32_t entry = tab.rows[i].entry;
        const files::FileEntry& e = tab.entries[entry];
        // The two opacities multiply, so a cut item far from the middle is fainter than either
        // would make it alone.
        items.push_back({{c.x - side / 2, c.y - side / 2, side, side}, &e, cf.opacity * item_alpha(g.cut, tab, entry),
                         tab.selection.contains(path_key(files::path_bytes(e)))});
    }
    // Cells and fallback icons.
    for (std::size_t i = first; i < end; ++i) {
        const Item& it = items[i - first];
        const Rect& q = it.sq;
        if (current && *current == i) {
            ui::push_rect(layer, q.x, q.y, q.w, q.h, ui::scale_alpha(g.theme[29], it.alpha), 7);
            // Inset by 2 on every side, with the corner radius reduced from 7 to 5 to match, so
            // what remains of the first rectangle is an even ring.
            ui::push_rect(layer, q.x + 2, q.y + 2, q.w - 4, q.h - 4, ui::scale_alpha(g.theme[2], it.alpha), 5);
        } else if (tab.hovered_row && *tab.hovered_row == i) {
            ui::push_rect(layer, q.x, q.y, q.w, q.h, ui::scale_alpha(g.theme[1], it.alpha), 6);
        }
        // Drives count as directories but are drawn with icons like files; plain folders get their
        // own pass. The small icon is the last choice, for items with neither a thumbnail nor a
        // large icon.
        const bool file_or_drive = !it.e->is_dir || it.e->drive;
        if (file_or_drive && !entry_thumbnail(svc, *it.e) && !entry_large_icon(svc, *it.e))
            if (const auto slot = entry_icon_slot(svc, *it.e)) {
                const float k = 0.62f * q.w;
                push_atlas_icon(layer, *slot, {q.x + (q.w - k) / 2, q.y + (q.h - k) / 2, k, k}, g.theme[21], it.alpha);
            }
    }
    // Folders.
    for (std::size_t i = first; i < end; ++i) {
        const Item& it = items[i - first];
        if (!is_plain_folder(*it.e)) continue;
        const bool hovered = tab.hovered_row && *tab.hovered_row == i;
        draw_folder_thumb(builder, it.sq.x, it.sq.y, it.sq.w, folder_draw(g, *it.e, hovered, it.alpha), g.theme);
    }
    // Large icons, then thumbnails.
    for (std::size_t i = first; i < end; ++i) {
        const Item& it = items[i - first];
        // The thumbnail pass below draws these, and a large icon behind would show through a faded
        // or smaller image.
        if (entry_thumbnail(svc, *it.e)) continue;
        if (const auto big = entry_large_icon(svc, *it.e)) push_image_fit(builder, *big, it.sq, 0.62f * it.sq.w, it.alpha);
    }
    for (std::size_t i = first; i < end; ++i) {
        const Item& it = items[i - first];
        if (const auto thumb = entry_thumbnail(svc, *it.e)) push_image_fit(builder, *thumb, it.sq, 0.9f * it.sq.w, it.alpha);
    }
    // Numbers and check boxes.
    ui::FrameLayer& top = builder.layer(0);
    const LeafLabels* lab = g.d.labels;
    const float fs = font_size();
    for (std::size_t i = first; i < end; ++i) {
        const Item& it = items[i - first];
        if (lab && lab->digits && lab->slash) {
            const std::string digits = std::to_string(i + 1);
            const float dw = render::measure_digits(digits, *lab->digits, *lab->slash);
            const Point c = filmstrip_item_center(s, g.l.vertical, i, p);
            // Measured from the full thumbnail side rather than the shrunken one, so in a
            // horizontal strip the numbers share one line while the squares change size.
            const float baseline = g.l.vertical ? c.y + t / 2 + 2 + 0.78f * fs : s.y + 14 + t + 2 + 0.78f * fs;
            render::draw_digits(top.glyphs, digits, c.x - dw / 2, baseline, faded_colour(g.theme[7], it.alpha),
                                g.d.font_px, *lab->digits, *lab->slash);
        }
        const bool hovered = tab.hovered_row && *tab.hovered_row == i;
        if ((it.selected || hovered) && lab && lab->check) {
            const Point o = filmstrip_item_origin(s, g.l.vertical, i, p);
            draw_check_box_at(top, o.x, o.y, it.selected, *lab->check, ui::row_height(), g.d.font_px, g.theme);
        }
    }
    builder.pop_clip(0);
    // The scrollbar is drawn after the clip is gone, so it waits until a floating strip is almost
    // in place; earlier it could appear outside the main area.
    if (floating && tab.strip_fade < 0.98f) return;
    if (const auto bar = filmstrip_scrollbar_layout(s, tab.strip_side, count, p))
        ui::push_scrollbar(builder.layer(0).rects, bar->track, g.theme[8], 1, bar->thumb, g.theme[9], 1);
}

void draw_side_preview(ui::FrameLayer& layer, const Rect& r, const settings::ThemeColors& theme) {
    ui::push_rect(layer, r.x, r.y, r.w, r.h, ui::scale_alpha(theme[30], 0.6f), 6);
    ui::push_border(theme[29], layer, r.x, r.y, r.w, r.h, 1.5f, 6);
}

}  // namespace

void draw_gallery(ui::FrameBuilder& builder, const ViewDraw& d, const ui::PaneMetrics& m,
                  const settings::ThemeColors& theme) {
    (void)m;
    const Tab& tab = *d.tab;
    // The leaf's position goes in here, so every rectangle in the layout is in the builder's
    // coordinates.
    const Rect area{d.leaf_x + d.content.x_off, d.leaf_y + d.content.y_off, d.content.w, d.content.h};
    GalleryDraw g{d, theme, gallery_layout(tab, area.x, area.y, area.w, area.h, d.content.bottom_reserve)};
    // Read once before drawing, so the picture, caption and strip agree on whether items are faded
    // as cut.
    g.cut = cut_pending();
    draw_main(builder, g);
    draw_info_panel(builder, g);
    draw_filmstrip(builder, g);

    // Where the strip or the panel would go for the side under the pointer.
    ui::FrameLayer& layer = builder.layer(0);
    // Kind 1 previews the strip and kind 3 the panel. The strip is shown at its docked place and
    // full thickness, even if it floats.
    if (tab.overlay_hover.kind == 1) {
        draw_side_preview(layer,
                          split_filmstrip(area, d.content.bottom_reserve, tab.content_top, tab.overlay_hover.side,
                                          tab.strip_thumb_size)
                              .strip,
                          theme);
    } else if (tab.overlay_hover.kind == 3 && !tab.info_hidden) {
        // The panel's preview is split from the docked main area, so a floating strip is treated
        // as if it took its room.
        const Rect main =
            split_filmstrip(area, d.content.bottom_reserve, tab.content_top, tab.strip_side, tab.strip_thumb_size).main;
        draw_side_preview(layer, split_info_panel(main, tab.overlay_hover.side, tab.info_width).second, theme);
    }
    // Given the docked image area, so the buttons keep still and clear of a floating strip that
    // slides in.
    draw_gallery_corner_buttons(builder, tab, g.l.docked_image, theme);
}

Rect inner_edge_line(const Rect& r, GallerySide side) {
    switch (side) {
        case GallerySide::bottom: return {r.x, r.y, r.w, 1};
        case GallerySide::top: return {r.x, r.y + r.h - 1, r.w, 1};
        case GallerySide::left: return {r.x + r.w - 1, r.y, 1, r.h};
        case GallerySide::right: return {r.x, r.y, 1, r.h};
    }
    return {r.x, r.y, 1, r.h};
}

}  // namespace folvin::panes
