#pragma once
// Geometry of the details list: the column set and its widths, the header layout (also while a
// column is dragged or the header slides after a reorder), the visible row range and scroll limits,
// the vertical scrollbar, and the hit tests shared by the hover and press handlers, the gestures and
// the drawing (what is drawn is what is hit).
//
// Positions are relative to the content rectangle of the leaf: x from its left edge, y from the
// leaf's top plus the content's y offset. `h` is the content height from that top; the bottom
// reserve is the part of it taken by the bottom bar (and a detail panel at the bottom).
#include <array>
#include <map>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "panes/column_widths.h"
#include "ui/layout_metrics.h"
#include "ui/rect.h"

namespace folvin::panes {

using ui::PaneMetrics;
using ui::Rect;

// Column codes where the Name column or no column must be named too (a ColumnKind is 0..4).
inline constexpr uint8_t kNameColumn = 255;
inline constexpr uint8_t kNoColumn = 254;

constexpr uint8_t column_code(ColumnKind k) { return static_cast<uint8_t>(k); }
constexpr std::size_t column_index(ColumnKind k) { return static_cast<std::size_t>(k); }
// The kind of a code 0..4; none for 255, 254 and anything else.
std::optional<ColumnKind> column_kind_from_code(uint8_t code);

// One header cell: its x (from the content's left edge), width and column code (255 for Name).
struct HeaderCell {
    float x = 0;
    float width = 0;
    uint8_t code = kNameColumn;

    float right() const { return x + width; }
    bool operator==(const HeaderCell&) const = default;
};

// The Name cell and the shown movable columns in display order; no allocation.
struct HeaderLayout {
    HeaderCell name;
    std::array<HeaderCell, settings::COLUMN_COUNT> cell_store{};
    uint8_t count = 0;

    std::span<const HeaderCell> cells() const { return {cell_store.data(), count}; }
    // The shown cell of a kind, or none.
    std::optional<HeaderCell> cell_of(ColumnKind kind) const;
};

// The static header: the Name cell at 12 × SPACING, the first column 12 px after it, each next
// column 12 px after the previous one's right edge.
HeaderLayout header_layout(std::span<const ColumnKind> order, float name_width, const ColumnWidths& widths);

// The header as drawn: a dragged column centred on drag x (clamped between the Name cell's right
// edge and the content width less 12 × SPACING), every other column at its shown x while the header
// slides after a reorder (`slide_shown`, when given and holding the kind).
HeaderLayout header_layout_dragging(float content_width, std::span<const ColumnKind> order, float name_width,
                                    const ColumnWidths& widths, const std::map<ColumnKind, float>* slide_shown,
                                    std::optional<ColumnKind> dragged, float drag_x);

// The top of the header row: tab strip + nav bar + 4 × SPACING.
float header_top(const PaneMetrics& m);

// The header layout when y lies in the header row, else none.
std::optional<HeaderLayout> header_layout_at_y(float y, std::span<const ColumnKind> order, float name_width,
                                               const ColumnWidths& widths, const PaneMetrics& m);

// The column code of the header cell under the point: 255 Name, a kind, or 254.
uint8_t header_cell_hit_test(float x, float y, std::span<const ColumnKind> order, float name_width,
                             const ColumnWidths& widths, const PaneMetrics& m);
// The column whose resize grip (the middle of the 12-px gap after it) lies within 4 px of x in the
// header row: 255 Name, a kind, or 254.
uint8_t header_grip_hit_test(float x, float y, std::span<const ColumnKind> order, float name_width,
                             const ColumnWidths& widths, const PaneMetrics& m);
// The statistics column (Folders, Files, Size) under x, else 255. y is not looked at.
uint8_t stat_column_at(float x, std::span<const ColumnKind> order, float name_width, const ColumnWidths& widths);

// Zones of a row's left part, x relative to the Name cell's x.
enum class RowPrefixZone : uint8_t { check_box = 0, expander = 1, elsewhere = 2 };
RowPrefixZone row_prefix_hit_test(float x, uint32_t depth, bool expandable);

// The scroll offset clamped to [0, max(rows × item height − viewport, 0)] with viewport =
// h − rows top − 4 × SPACING − bottom reserve.
float clamp_list_scroll(float scroll, std::size_t row_count, float item_height, float h, float bottom_reserve,
                        float rows_top);

// The rows [first, last) that touch the viewport.
std::pair<std::size_t, std::size_t> list_visible_range(float scroll, float h, float bottom_reserve,
                                                       std::size_t row_count, float rows_top);

// The row under y, or none.
std::optional<std::size_t> list_row_hit_test(float y, float scroll, float h, std::size_t row_count,
                                             float bottom_reserve, float rows_top);

struct ScrollbarLayout {
    Rect track;
    Rect thumb;
};

// The vertical scrollbar of a list or grid; none when everything fits or the viewport is 28 px or less.
std::optional<ScrollbarLayout> list_scrollbar_layout(float scroll, std::size_t rows, float item_height,
                                                     float content_width, float h, float bottom_reserve,
                                                     float rows_top);

// The scroll offset for a thumb dragged to `thumb_top` (pointer y less the grab offset).
float scroll_from_thumb(float thumb_top, std::size_t rows, float item_height, float content_width, float h,
                        float bottom_reserve, float rows_top);

// Where the inline rename field covers the name of a visible row (index and depth), in window
// coordinates from the content origin; none when the row is out of view.
std::optional<Rect> details_rename_rect(float content_x, float content_y, float viewport_bottom, float name_width,
                                        std::size_t row_index, uint32_t depth, float scroll, const PaneMetrics& m);

// The fill of a row or item as a theme entry: focused 3 when hovered else 2; else selected 4; else
// hovered 1; else stripe 0; else none.
std::optional<std::size_t> row_fill_entry(bool focused, bool hovered, bool selected, bool stripe);

}  // namespace folvin::panes
