/*
 * Lays out, hit-tests and draws a tab's items in cells filled row by row, either as large icons
 * with names below or, under zoom 1, as columns of compact rows. icon_grid_metrics turns the zoom
 * into cell sizes and grid_columns turns the width into a column count; drawing, pointer tests and
 * the marquee all go through these two, so they agree as long as they get the same zoom and width.
 * draw_icon_grid finds the visible range, sets the clip and hands over to one of two drawing
 * modes, which gather an ItemState per item and then paint in passes.
 */
#include "panes/views/icon_grid.h"

#include <algorithm>
#include <cmath>

#include "files/tags.h"
#include "panes/details_geometry.h"
#include "panes/views/folder_thumbs.h"
#include "settings/settings_values.h"
#include "settings/view_settings.h"
#include "ui/draw_primitives.h"

namespace folvin::panes {

namespace {

// Loaded anew on each call. Relaxed order is enough for a lone number that guards no other data.
// It scales the paddings: at 1 the grid has 12 px on either side.
float spacing() { return settings::SPACING.load(std::memory_order_relaxed); }

// NaN needs its own case because std::clamp would hand it back, and the result is later turned
// into an array index.
float clamp_zoom(float zoom) { return std::isnan(zoom) ? 0.0f : std::clamp(zoom, 0.0f, 14.0f); }

}  // namespace

// Below zoom 1 the cells are list rows of 210 px by the row height, and the other fields keep
// their defaults. From 1 up, an icon of 64 px gives a cell of 104 × 108.
IconGridMetrics icon_grid_metrics(float zoom) {
    const float z = clamp_zoom(zoom);
    IconGridMetrics m;
    if (z < 1.0f) {
        m.cell_width = 210;
        m.cell_height = ui::row_height();
        return m;
    }
    const auto i = static_cast<std::size_t>(std::floor(z));
    const float t = z - static_cast<float>(i);
    const auto& sizes = settings::ICON_ZOOM_SIZES;
    // Blends the two neighbouring sizes: zoom 3.25 takes three quarters of entry 3 and one quarter
    // of entry 4. Capping the index at 13 before adding 1 keeps the read at entry 14 when the zoom
    // is 14, where t is 0.
    m.icon = t * sizes[std::min<std::size_t>(i, 13) + 1] + (1 - t) * sizes[i];
    m.cell_width = std::max(m.icon + 40, 84.0f);
    // From top to bottom: padding, icon, gap, an 18-px name line and the space below it. draw_name
    // and icon_box_origin repeat the 12 and the 6, so these must change together.
    m.cell_height = 12 + m.icon + 6 + 18 + 8;
    m.grid = true;
    return m;
}

// Takes off the padding of both sides and never returns 0, so callers may divide by the result. At
// spacing 1, a width of 1000 leaves 976, which holds 9 cells of 104.
std::size_t grid_columns(float width, float cell_width) {
    const float avail = std::max(width - 24 * spacing(), 0.0f);
    if (!(cell_width > 0.0f)) return 1;
    return std::max<std::size_t>(static_cast<std::size_t>(std::floor(avail / cell_width)), 1);
}

std::size_t icon_grid_columns(float width, float zoom_shown) {
    return grid_columns(width, icon_grid_metrics(zoom_shown).cell_width);
}

float icon_grid_cell_height(float zoom_shown) { return icon_grid_metrics(zoom_shown).cell_height; }

// Items run left to right, then down: with 9 columns, item 11 is in column 2 of row 1. Scrolling
// moves cells up. The same function serves drawing with the window position and hit tests with an
// area at 0, 0.
Point icon_grid_cell_origin(std::size_t index, std::size_t columns, float cell_width, float cell_height, float area_x,
                            float area_y, float scroll, float top_offset) {
    const std::size_t c = std::max<std::size_t>(columns, 1);
    return {area_x + 12 * spacing() + cell_width * static_cast<float>(index % c),
            area_y + top_offset + cell_height * static_cast<float>(index / c) - scroll};
}

Point icon_box_origin(const Point& cell, const IconGridMetrics& m) {
    return {cell.x + (m.cell_width - m.icon) / 2, cell.y + 12};
}

// Returns a half-open index range that covers whole rows, including those only partly in view.
// With cells of 108, 9 columns, a scroll of 250 and 500 px of visible height, rows 2 to 6 give
// items 18 up to but not including 63, if there are that many.
std::pair<std::size_t, std::size_t> icon_grid_visible_range(float scroll, float area_height, float bottom_inset,
                                                             float width, float zoom, std::size_t count,
                                                             float top_offset) {
    const IconGridMetrics m = icon_grid_metrics(zoom);
    const std::size_t columns = grid_columns(width, m.cell_width);
    if (!(m.cell_height > 0.0f)) return {0, 0};
    const float first_row = std::max(std::floor(scroll / m.cell_height), 0.0f);
    const float end_row =
        std::max(std::ceil((std::max(area_height - bottom_inset - top_offset, 0.0f) + scroll) / m.cell_height), 0.0f);
    // Multiplies in double and compares with the count before the cast, since converting a value
    // too large for size_t is undefined.
    const auto as_count = [&](float rows) {
        const double v = static_cast<double>(rows) * static_cast<double>(columns);
        return v >= static_cast<double>(count) ? count : static_cast<std::size_t>(v);
    };
    const std::size_t first = std::min(count, as_count(first_row));
    const std::size_t end = std::max(first, std::min(count, as_count(end_row)));
    return {first, end};
}

// In list mode only x is tested, against the first 26 px, so the caller must already know that the
// pointer is on this item's row. In grid mode the box is the 14-px square 5 px into the cell,
// where draw_grid_mode places it.
bool icon_grid_checkbox_hit_test(float x, float y, float scroll, float width, float zoom, std::size_t index,
                                 float top_offset) {
    const IconGridMetrics m = icon_grid_metrics(zoom);
    const std::size_t columns = grid_columns(width, m.cell_width);
    const Point cell = icon_grid_cell_origin(index, columns, m.cell_width, m.cell_height, 0, 0, scroll, top_offset);
    if (!m.grid) return x >= cell.x && x < cell.x + 26;
    return x >= cell.x + 5 && x <= cell.x + 19 && y >= cell.y + 5 && y <= cell.y + 19;
}

// The whole cell counts, with its margins and name, not just the icon. The padding, the leftover
// space right of the last column and the empty places after the last item give none.
std::optional<std::size_t> icon_grid_item_hit_test(float x, float y, float scroll, float width, float area_height,
                                                   float bottom_inset, float zoom, std::size_t count,
                                                   float top_offset) {
    if (y < top_offset || y > area_height - bottom_inset) return std::nullopt;
    const IconGridMetrics m = icon_grid_metrics(zoom);
    const std::size_t columns = grid_columns(width, m.cell_width);
    const float xl = x - 12 * spacing();
    // A negative offset must be turned away before the cast to size_t, which is undefined for it.
    // The row below is guarded the same way.
    if (!(xl >= 0.0f)) return std::nullopt;
    const auto column = static_cast<std::size_t>(std::floor(xl / m.cell_width));
    if (column >= columns) return std::nullopt;
    const float yl = scroll + y - top_offset;
    if (!(yl >= 0.0f)) return std::nullopt;
    const auto row = static_cast<std::size_t>(std::floor(yl / m.cell_height));
    const std::size_t index = row * columns + column;
    if (index >= count) return std::nullopt;
    return index;
}

// Lists items in rising index order whose cells the rectangle touches, including parts scrolled
// out of view. The width and height must not be negative, so a marquee dragged up or left has to
// be normalised first.
std::vector<std::size_t> icon_grid_items_in_rect(const Rect& r, float scroll, float width, float zoom,
                                                 std::size_t count, float top_offset) {
    std::vector<std::size_t> out;
    const IconGridMetrics m = icon_grid_metrics(zoom);
    if (count == 0 || !(m.cell_height > 0.0f) || !(r.w >= 0.0f) || !(r.h >= 0.0f)) return out;
    const std::size_t columns = grid_columns(width, m.cell_width);
    // Rows and columns whose cells overlap the rectangle (in grid space: scroll added, padding removed).
    const float gy0 = r.y - top_offset + scroll, gy1 = gy0 + r.h;
    const float gx0 = r.x - 12 * spacing(), gx1 = gx0 + r.w;
    // A rectangle wholly above or left of the grid ends here, which also keeps the casts of the
    // end values below from seeing negatives.
    if (gy1 <= 0.0f || gx1 <= 0.0f) return out;
    // Rounds up to count a partly filled last row: 20 items in 9 columns make 3 rows.
    const std::size_t rows = (count + columns - 1) / columns;
    const auto row0 = static_cast<std::size_t>(std::max(std::floor(gy0 / m.cell_height), 0.0f));
    const auto row1 = std::min(rows, static_cast<std::size_t>(std::ceil(gy1 / m.cell_height)));
    const auto col0 = static_cast<std::size_t>(std::max(std::floor(gx0 / m.cell_width), 0.0f));
    // The start is rounded down and the end up, so a cell that is only grazed is included. With
    // cells of 104, an extent from 88 to 238 in grid space covers columns 0 to 2.
    const auto col1 = std::min(columns, static_cast<std::size_t>(std::ceil(gx1 / m.cell_width)));
    for (std::size_t row = row0; row < row1; ++row)
        for (std::size_t col = col0; col < col1; ++col)
            if (const std::size_t i = row * columns + col; i < count) out.push_back(i);
    return out;
}

// Moves the scroll by the least that shows the item's row, or not at all if it is in view. With
// cells of 108, 9 columns and a view of 300, item 20 has its row at 216 to 324: scroll 0 becomes
// 24 and scroll 250 becomes 216. The view height is the room between the top offset and the bottom
// inset.
float icon_grid_scroll_to_item(float scroll, std::size_t index, std::size_t columns, float cell_height,
                               float view_height) {
    const float top = cell_height * static_cast<float>(index / std::max<std::size_t>(columns, 1));
    if (scroll > top) return top;
    if (scroll + view_height < cell_height + top) return std::max(cell_height + top - view_height, 0.0f);
    return scroll;
}

namespace {

// Values shared by all items of one draw. The two references are borrowed, so it must not outlive
// the call that builds it.
struct GridDraw {
    const ViewDraw& d;
    const settings::ThemeColors& theme;
    IconGridMetrics m;
    std::size_t columns = 1;
    float x = 0, y = 0;  // the content's top-left corner in the window
    float top = 0;       // the top offset
    bool cut = false;
    // The focused path in key form, worked out once per draw because each item in view is compared
    // with it.
    std::string focus_key;
};

// What the drawing needs of one item in view, asked of the tab and the caches once a frame: each pass
// reads it instead of asking again.
struct ItemState {
    // Points into the tab's entries, which must therefore stay unchanged while the states are in
    // use.
    const files::FileEntry* e = nullptr;
    std::uint32_t entry = 0;
    bool focused = false, hovered = false, selected = false;
    float alpha = 1;
    EntryPictures pictures;  // its thumbnail, large icon (grid mode) and icon key
    files::TagDots dots;
};

// The index is a position in tab.rows, not an entry number; the row leads to the entry, and
// selection, name and cut state go by the entry.
ItemState item_state(const GridDraw& g, std::size_t i) {
    const Tab& tab = *g.d.tab;
    const LeafServices* svc = g.d.services;
    ItemState s;
    s.entry = tab.rows[i].entry;
    s.e = &tab.entries[s.entry];
    const std::string_view bytes = files::path_bytes(*s.e);
    // Listing paths are keys already: no key is built for them.
    s.focused = tab.focus && (is_path_key(bytes) ? bytes == g.focus_key : path_key(bytes) == g.focus_key);
    s.hovered = tab.hovered_row && *tab.hovered_row == i;
    s.selected = tab.entry_selected(s.entry);
    s.alpha = item_alpha(g.cut, tab, s.entry);
    // One path for all the item asks: building one splits it into its components, which costs more
    // than the lookups themselves.
    const std::filesystem::path path(bytes);
    s.pictures = entry_pictures(svc, *s.e, path, g.m.grid);
    s.dots = files::tag_dots_for_path(path);
    return s;
}

// Centres the name and its tag dots as one block if they fit; otherwise the name starts 4 px in
// and is cut to the room left. In a cell of 104 without dots the room is 96, and a name 60 px wide
// starts 22 px in. The dots are placed from the end of the name in both cases.
void draw_name(ui::FrameLayer& layer, const GridDraw& g, const ItemState& s, const Point& cell) {
    const Tab& tab = *g.d.tab;
    const render::TextLabel& label = tab.name_label(s.entry);
    const files::TagDots& dots = s.dots;
    const float dots_w = tag_dots_width(dots.count);
    const float room = std::max(g.m.cell_width - 8 - dots_w, 0.0f);
    const float label_top = cell.y + 12 + g.m.icon + 6;
    const float baseline = label_top + 12.96f;
    const render::Color colour = faded_colour(s.e->is_dir ? g.theme[5] : g.theme[6], s.alpha);
    const float lw = render::measure_label(label);
    float end = 0;
    if (lw <= room) {
        const float lx = cell.x + (g.m.cell_width - lw - dots_w) / 2;
        render::draw_label(layer.glyphs, label, lx, baseline, colour, g.d.font_px);
        end = lx + lw;
    } else {
        if (g.d.labels && g.d.labels->ellipsis)
            render::draw_label_clipped(layer.glyphs, label, *g.d.labels->ellipsis, cell.x + 4, room, baseline, colour,
                                       g.d.font_px);
        end = cell.x + 4 + room;
    }
    if (dots.count > 0) push_tag_dots(layer, dots, end + 7, label_top + 9, g.theme[19]);
}

// An empty list whose room is kept from one frame to the next, so that drawing a frame allocates none
// (the grid is drawn on the UI thread; each call hands the same list out again).
template <class T>
std::vector<T>& frame_scratch() {
    // There is one list per element type and thread, so a second request for the same type empties
    // the list a caller may still be using.
    thread_local std::vector<T> list;
    list.clear();
    return list;
}

// Gathers the states first, then paints in passes over the whole range, so that pictures lie over
// the fills and the check boxes go on last. The range must not be reversed, because its length is
// an unsigned difference.
void draw_grid_mode(ui::FrameBuilder& builder, const GridDraw& g, std::size_t first, std::size_t last) {
    const Tab& tab = *g.d.tab;
    const LeafServices* svc = g.d.services;
    struct Placed {
        ItemState s;
        Point cell;
        Rect box;
    };
    std::vector<Placed>& items = frame_scratch<Placed>();
    items.reserve(last - first);
    for (std::size_t i = first; i < last; ++i) {
        const Point cell =
            icon_grid_cell_origin(i, g.columns, g.m.cell_width, g.m.cell_height, g.x, g.y, tab.list_scroll, g.top);
        const Point b = icon_box_origin(cell, g.m);
        items.push_back({item_state(g, i), cell, Rect{b.x, b.y, g.m.icon, g.m.icon}});
    }

    // 1. Cell fills, fallback icons and names.
    ui::FrameLayer& layer = builder.layer(0);
    for (const Placed& p : items) {
        const ItemState& s = p.s;
        if (const auto fill = row_fill_entry(s.focused, s.hovered, s.selected, false))
            ui::push_rect(layer, p.cell.x + 2, p.cell.y + 2, g.m.cell_width - 4, g.m.cell_height - 4, g.theme[*fill], 6);
        // A plain folder gets no fallback icon here as the second pass draws its thumbnail; a
        // drive is treated like a file although it is a directory.
        const bool file_or_drive = !s.e->is_dir || s.e->drive;
        if (file_or_drive && !s.pictures.thumb && !s.pictures.large_icon)
            if (const auto slot = icon_slot_of(svc, s.pictures.icon)) push_atlas_icon(layer, *slot, p.box, 0xFFFFFFFFu, s.alpha);
        draw_name(layer, g, s, p.cell);
    }
    // 2. Folder thumbnails.
    for (const Placed& p : items) {
        const ItemState& s = p.s;
        if (!is_plain_folder(*s.e)) continue;
        FolderThumbDraw f;
        if (svc && svc->folder_images) f.images = svc->folder_images(files::path_bytes(*s.e));
        f.hover = s.hovered;
        // Only the hovered folder takes the tab's rotation state; the others keep the default.
        if (s.hovered) f.rotation = tab.folder_thumb;
        f.services = svc;
        f.labels = g.d.labels;
        f.font_px = g.d.font_px;
        f.alpha = s.alpha;
        draw_folder_thumb(builder, p.box.x, p.box.y, p.box.w, f, g.theme);
    }
    // 3. Large icons of files and drives.
    for (const Placed& p : items)
        if (p.s.pictures.large_icon) push_image_fit(builder, *p.s.pictures.large_icon, p.box, p.box.w, p.s.alpha);
    // 4. Thumbnails.
    for (const Placed& p : items)
        if (p.s.pictures.thumb) push_image_fit(builder, *p.s.pictures.thumb, p.box, 0.92f * g.m.icon, p.s.alpha);
    // 5. Check boxes of selected and hovered items.
    ui::FrameLayer& top_layer = builder.layer(0);
    const float rh = ui::row_height();
    for (const Placed& p : items) {
        const ItemState& s = p.s;
        if (!(s.selected || s.hovered) || !g.d.labels || !g.d.labels->check) continue;
        draw_check_box_at(top_layer, p.cell.x + 5, p.cell.y + 5, s.selected, *g.d.labels->check, rh, g.d.font_px, g.theme);
    }
}

// Draws each row complete except for its thumbnail. The fill is 206 px wide in a 210-px cell,
// which leaves 4 px between columns.
void draw_list_mode(ui::FrameBuilder& builder, const GridDraw& g, std::size_t first, std::size_t last) {
    const Tab& tab = *g.d.tab;
    const LeafServices* svc = g.d.services;
    const float rh = g.m.cell_height;
    ui::FrameLayer& layer = builder.layer(0);
    // The thumbnails go over the labels in a second pass: where, and what.
    auto& thumbs = frame_scratch<std::pair<Rect, std::pair<ViewImage, float>>>();
    for (std::size_t i = first; i < last; ++i) {
        const ItemState s = item_state(g, i);
        const Point row =
            icon_grid_cell_origin(i, g.columns, g.m.cell_width, rh, g.x, g.y, tab.list_scroll, g.top);
        if (const auto fill = row_fill_entry(s.focused, s.hovered, s.selected, false))
            ui::push_rect(layer, row.x, row.y, 206, rh, g.theme[*fill], 4);
        // The check box takes the place of the icon or thumbnail, so both are left out when this
        // is set. Hovering alone is not enough: hovered_part must be set too.
        const bool check = s.selected || (s.hovered && tab.hovered_part);
        if (check && g.d.labels && g.d.labels->check)
            draw_check_box(layer, row.x + 5, row.y, s.selected, *g.d.labels->check, rh, g.d.font_px, g.theme);
        // Tag dots take their width from the name's 174 px, so a long name is shortened and does
        // not run under them.
        const float room = std::max(174 - tag_dots_width(s.dots.count), 0.0f);
        const render::TextLabel& name = tab.name_label(s.entry);
        render::ItemLabelArgs args;
        args.x = row.x;
        args.y = row.y;
        args.row_height = rh;
        args.alpha = s.alpha;
        if (!check && !s.pictures.thumb) args.icon_slot = icon_slot_of(svc, s.pictures.icon);
        args.icon_tint = ui::unpack_rgba(g.theme[21]);
        args.name = &name;
        args.color = ui::unpack_rgba(s.e->is_dir ? g.theme[5] : g.theme[6]);
        args.max_width = room;
        args.ellipsis = g.d.labels ? g.d.labels->ellipsis : nullptr;
        args.size = g.d.font_px;
        render::draw_item_label(layer.glyphs, layer.icons, args);
        if (s.dots.count > 0)
            push_tag_dots(layer, s.dots, row.x + 26 + std::min(render::measure_label(name), room) + 7, row.y + rh / 2,
                          g.theme[19]);
        // The 16-px box is centred in the row and rounded to a whole pixel offset: a row height of
        // 27 gives 5.5, which becomes 6.
        if (s.pictures.thumb && !check)
            thumbs.push_back({Rect{row.x + 4, row.y + std::round((rh - 16) / 2), 16, 16}, {*s.pictures.thumb, s.alpha}});
    }
    for (const auto& [box, thumb] : thumbs) push_image_fit(builder, thumb.first, box, 16, thumb.second);
}

}  // namespace

void draw_icon_grid(ui::FrameBuilder& builder, const ViewDraw& d, const ui::PaneMetrics& pm,
                    const settings::ThemeColors& theme) {
    const Tab& tab = *d.tab;
    GridDraw g{d, theme, icon_grid_metrics(tab.zoom_shown)};
    g.columns = grid_columns(d.content.w, g.m.cell_width);
    g.x = d.leaf_x + d.content.x_off;
    g.y = d.leaf_y + d.content.y_off;
    // Rows start below the tab strip, the navigation bar and a small gap. The clip begins at the
    // same height, so scrolled rows do not show through the bars.
    g.top = pm.strip_height + pm.nav_height + 4 * spacing();
    g.cut = cut_pending();
    if (tab.focus) g.focus_key = path_key(*tab.focus);
    const float clip_h = std::max(d.content.h - d.content.bottom_reserve - g.top, 0.0f);
    // Leaves before the clip is pushed, so that push and pop stay paired.
    if (!(clip_h > 0.0f) || !(d.content.w > 0.0f)) return;
    // Uses the same zoom and width as the metrics and columns above; other values would draw items
    // in cells that do not match the range.
    const auto [first, last] = icon_grid_visible_range(tab.list_scroll, d.content.h, d.content.bottom_reserve,
                                                       d.content.w, tab.zoom_shown, tab.rows.size(), g.top);
    builder.push_clip(0, g.x, g.y + g.top, d.content.w, clip_h);
    if (g.m.grid)
        draw_grid_mode(builder, g, first, last);
    else
        draw_list_mode(builder, g, first, last);
    builder.pop_clip(0);
}

}  // namespace folvin::panes
