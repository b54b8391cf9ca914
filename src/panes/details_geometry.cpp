/*
 * Turns column widths, scroll offsets and pane metrics into positions for the details list, and
 * points back into columns, rows and zones. header_layout is the base of the header functions: the
 * dragging variant shifts its cells, and the hit tests search them unshifted. The scroll clamp,
 * the scrollbar and the thumb conversion share list_viewport, so they agree on the scroll range.
 * No state is kept here, but spacing and row height are read afresh on each call, so results
 * should not be reused after those change.
 */
#include "panes/details_geometry.h"

#include <algorithm>
#include <cmath>

#include "settings/settings_values.h"

namespace folvin::panes {

namespace {

float spacing() { return settings::SPACING.load(std::memory_order_relaxed); }

// The list viewport: what the rows may fill, less a 4 × SPACING margin under the last row.
float list_viewport(float h, float bottom_reserve, float rows_top) {
    // Not limited to 0: a short pane gives a negative height, which callers have to allow for.
    return h - rows_top - 4.0f * spacing() - bottom_reserve;
}

}  // namespace

// The cast relies on the kinds being numbered from 0 without gaps; 254 and 255 fail the test.
std::optional<ColumnKind> column_kind_from_code(uint8_t code) {
    if (code < settings::COLUMN_COUNT) return static_cast<ColumnKind>(code);
    return std::nullopt;
}

std::optional<HeaderCell> HeaderLayout::cell_of(ColumnKind kind) const {
    for (const HeaderCell& c : cells()) {
        if (c.code == column_code(kind)) return c;
    }
    return std::nullopt;
}

HeaderLayout header_layout(std::span<const ColumnKind> order, float name_width, const ColumnWidths& widths) {
    HeaderLayout l;
    l.name = HeaderCell{12.0f * spacing(), name_width, kNameColumn};
    float x = l.name.right() + 12.0f;
    for (ColumnKind k : order) {
        // cell_store has a fixed size, so an order with repeated kinds must stop here.
        if (l.count == settings::COLUMN_COUNT) break;
        // A hidden column takes neither a width nor a gap, so the next one moves up into its
        // place.
        if (!widths.shown(k)) continue;
        const float w = widths.width(k);
        l.cell_store[l.count++] = HeaderCell{x, w, column_code(k)};
        // With the Name cell ending at 300 and widths of 160 and 120, the columns start at 312 and
        // 484.
        x += w + 12.0f;
    }
    return l;
}

HeaderLayout header_layout_dragging(float content_width, std::span<const ColumnKind> order, float name_width,
                                    const ColumnWidths& widths, const std::map<ColumnKind, float>* slide_shown,
                                    std::optional<ColumnKind> dragged, float drag_x) {
    HeaderLayout l = header_layout(order, name_width, widths);
    const float name_right = l.name.right();
    for (std::size_t i = 0; i < l.count; ++i) {
        HeaderCell& c = l.cell_store[i];
        const ColumnKind kind = static_cast<ColumnKind>(c.code);
        if (dragged && *dragged == kind) {
            // In a narrow pane the right limit could fall left of the Name cell; raising it to
            // name_right keeps the clamp bounds in order.
            const float hi = std::max(content_width - 12.0f * spacing() - c.width, name_right);
            c.x = std::clamp(drag_x - c.width / 2.0f, name_right, hi);
        } else if (slide_shown) {
            // A kind absent from the map stays at its static x.
            if (const auto it = slide_shown->find(kind); it != slide_shown->end()) c.x = it->second;
        }
    }
    return l;
}

float header_top(const PaneMetrics& m) { return m.strip_height + m.nav_height + 4.0f * spacing(); }

std::optional<HeaderLayout> header_layout_at_y(float y, std::span<const ColumnKind> order, float name_width,
                                               const ColumnWidths& widths, const PaneMetrics& m) {
    const float top = header_top(m);
    // The negated form makes a NaN y miss as well.
    if (!(y >= top && y < top + m.row_height)) return std::nullopt;
    return header_layout(order, name_width, widths);
}

uint8_t header_cell_hit_test(float x, float y, std::span<const ColumnKind> order, float name_width,
                             const ColumnWidths& widths, const PaneMetrics& m) {
    const auto l = header_layout_at_y(y, order, name_width, widths, m);
    if (!l) return kNoColumn;
    if (x >= l->name.x && x < l->name.right()) return kNameColumn;
    for (const HeaderCell& c : l->cells()) {
        if (x >= c.x && x < c.right()) return c.code;
    }
    return kNoColumn;
}

uint8_t header_grip_hit_test(float x, float y, std::span<const ColumnKind> order, float name_width,
                             const ColumnWidths& widths, const PaneMetrics& m) {
    const auto l = header_layout_at_y(y, order, name_width, widths, m);
    if (!l) return kNoColumn;
    // The grip covers 2 to 10 px past the cell's right edge: 302 to 310 for a Name cell ending at
    // 300. It stays inside the 12 px gap, so it does not overlap the cells on either side.
    if (std::abs(x - (l->name.right() + 6.0f)) <= 4.0f) return kNameColumn;
    for (const HeaderCell& c : l->cells()) {
        if (std::abs(x - (c.right() + 6.0f)) <= 4.0f) return c.code;
    }
    return kNoColumn;
}

uint8_t stat_column_at(float x, std::span<const ColumnKind> order, float name_width, const ColumnWidths& widths) {
    const HeaderLayout l = header_layout(order, name_width, widths);
    for (const HeaderCell& c : l.cells()) {
        if (x >= c.x && x < c.right()) {
            // The range test needs the codes from folders to size to be consecutive, with only
            // statistics columns among them.
            return c.code >= column_code(ColumnKind::folders) && c.code <= column_code(ColumnKind::size) ? c.code
                                                                                                         : kNameColumn;
        }
    }
    return kNameColumn;
}

// At depth 2 the indent ends at 32, the expander takes 32 to 44 and the check box 48 to 74, right
// ends excluded. Without an expander, its zone counts as elsewhere.
RowPrefixZone row_prefix_hit_test(float x, uint32_t depth, bool expandable) {
    const float c = static_cast<float>(depth) * 16.0f;
    if (x < c) return RowPrefixZone::elsewhere;
    if (expandable && x < c + 12.0f) return RowPrefixZone::expander;
    if (x >= c + 16.0f && x < c + 42.0f) return RowPrefixZone::check_box;
    return RowPrefixZone::elsewhere;
}

float clamp_list_scroll(float scroll, std::size_t row_count, float item_height, float h, float bottom_reserve,
                        float rows_top) {
    const float viewport = list_viewport(h, bottom_reserve, rows_top);
    const float max_scroll = std::max(static_cast<float>(row_count) * item_height - viewport, 0.0f);
    if (!(scroll > 0.0f)) return 0.0f;  // NaN too
    return std::min(scroll, max_scroll);
}

// Partly visible rows are included: with 20 px rows, a scroll of 50 and 100 px of height, the
// range is 2 to 8. The bottom margin of list_viewport is not taken off, so rows reaching into it
// count too.
std::pair<std::size_t, std::size_t> list_visible_range(float scroll, float h, float bottom_reserve,
                                                       std::size_t row_count, float rows_top) {
    const float rh = ui::row_height();
    if (!(rh > 0.0f)) return {0, 0};
    const float f = std::floor(scroll / rh);
    const std::size_t first = f > 0.0f ? static_cast<std::size_t>(f) : 0;
    const float l = std::ceil((h - bottom_reserve - rows_top + scroll) / rh);
    // Converting a float too large for the integer type is undefined, so the value is capped
    // before the cast.
    std::size_t last = l > 0.0f ? static_cast<std::size_t>(std::min(l, 4.0e9f)) : 0;
    last = std::min(last, row_count);
    // A scroll past the last row gives an empty range instead of a reversed one.
    return {std::min(first, last), last};
}

std::optional<std::size_t> list_row_hit_test(float y, float scroll, float h, std::size_t row_count,
                                             float bottom_reserve, float rows_top) {
    if (y > h - bottom_reserve) return std::nullopt;
    const float r = scroll + y - rows_top;
    if (!(r >= 0.0f)) return std::nullopt;
    const float rh = ui::row_height();
    const float idx = std::floor(r / rh);
    // Besides a y below the last row, this rejects the infinity or NaN that a zero row height
    // produces.
    if (!(idx < static_cast<float>(row_count))) return std::nullopt;
    return static_cast<std::size_t>(idx);
}

std::optional<ScrollbarLayout> list_scrollbar_layout(float scroll, std::size_t rows, float item_height,
                                                     float content_width, float h, float bottom_reserve,
                                                     float rows_top) {
    const float viewport = list_viewport(h, bottom_reserve, rows_top);
    const float content = static_cast<float>(rows) * item_height;
    if (viewport <= 0.0f || viewport >= content || viewport <= 28.0f) return std::nullopt;
    ScrollbarLayout s;
    s.track = Rect{content_width - 8.0f - 2.0f, rows_top, 8.0f, viewport};
    const float len = std::min(std::max(viewport / content * viewport, 28.0f), viewport);
    // The early return guarantees content > viewport, so the divisor is positive. With a viewport
    // of 400 and content of 1600, the thumb is 100 long, and a scroll of 600 out of 1200 puts it
    // 150 below rows_top.
    const float t = std::clamp(scroll / (content - viewport), 0.0f, 1.0f);
    s.thumb = Rect{s.track.x, rows_top + t * (viewport - len), 8.0f, len};
    return s;
}

float scroll_from_thumb(float thumb_top, std::size_t rows, float item_height, float content_width, float h,
                        float bottom_reserve, float rows_top) {
    // The inverse of list_scrollbar_layout. Scroll 0 will do here, as the track and the thumb's
    // length do not depend on it; a thumb 150 down its 300 px of travel gives half the scroll
    // range.
    const auto bar = list_scrollbar_layout(0.0f, rows, item_height, content_width, h, bottom_reserve, rows_top);
    if (!bar) return 0.0f;
    const float free = bar->track.h - bar->thumb.h;
    const float t = free > 0.0f ? std::clamp((thumb_top - bar->track.y) / free, 0.0f, 1.0f) : 0.0f;
    const float max_scroll =
        std::max(static_cast<float>(rows) * item_height - list_viewport(h, bottom_reserve, rows_top), 0.0f);
    return std::clamp(t * max_scroll, 0.0f, max_scroll);
}

std::optional<Rect> details_rename_rect(float content_x, float content_y, float viewport_bottom, float name_width,
                                        std::size_t row_index, uint32_t depth, float scroll, const PaneMetrics& m) {
    // The indent plus the 16 px before the check box; the 26 added below skips the box, matching
    // row_prefix_hit_test. At depth 1 and a name width of 280, the field starts 58 px into the
    // Name cell and is 222 wide.
    const float l = static_cast<float>(depth) * 16.0f + 16.0f;
    const float rows_top = m.rows_top();
    const float row_y = m.row_height * static_cast<float>(row_index) + rows_top - scroll;
    // A partly visible row is enough. The test runs before the content origin is added, so
    // viewport_bottom must be relative to the content too.
    if (!(row_y < viewport_bottom && row_y + m.row_height > rows_top)) return std::nullopt;
    return Rect{content_x + 12.0f * spacing() + l + 26.0f, content_y + row_y, std::max(name_width - l - 26.0f, 60.0f),
                m.row_height};
}

std::optional<std::size_t> row_fill_entry(bool focused, bool hovered, bool selected, bool stripe) {
    // Hovering changes the fill of a focused row but not that of a row that is merely selected.
    if (focused) return hovered ? 3 : 2;
    if (selected) return 4;
    if (hovered) return 1;
    if (stripe) return 0;
    return std::nullopt;
}

}  // namespace folvin::panes
