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
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "ui/layout_metrics.h"
#include "ui/rect.h"

namespace folvin::panes {

using ui::PaneMetrics;
using ui::Rect;

// The movable columns after the Name column.
enum class ColumnKind : uint8_t { date_modified = 0, type = 1, folders = 2, files = 3, size = 4 };
inline constexpr std::size_t kColumnKindCount = 5;
// Column codes where the Name column or no column must be named too.
inline constexpr uint8_t kNameColumn = 255;
inline constexpr uint8_t kNoColumn = 254;
// The narrowest a movable column and the Name column may be.
inline constexpr float kMinColumnWidth = 32.0f;
inline constexpr float kMinNameWidth = 50.0f;

constexpr uint8_t column_code(ColumnKind k) { return static_cast<uint8_t>(k); }
constexpr std::size_t column_index(ColumnKind k) { return static_cast<std::size_t>(k); }
// The kind of a code 0..4; none for 255, 254 and anything else.
std::optional<ColumnKind> column_kind_from_code(uint8_t code);

// Date Modified 160, Type 120, Folders 70, Files 70, Size 100: laid out for an 800-px reference.
float default_column_width(ColumnKind kind);

// The default order of the movable columns: 0, 1, 2, 3, 4.
inline constexpr std::array<ColumnKind, kColumnKindCount> kDefaultColumnOrder{
    ColumnKind::date_modified, ColumnKind::type, ColumnKind::folders, ColumnKind::files, ColumnKind::size};

// The width of each movable column. A kind never set reads as its default; a stored width is never
// below 32.
struct ColumnWidths {
    std::array<float, kColumnKindCount> widths{160, 120, 70, 70, 100};

    static ColumnWidths defaults() { return ColumnWidths{}; }
    float width(ColumnKind kind) const { return widths[column_index(kind)]; }
    void set_width(ColumnKind kind, float w);
    // The sum of the five widths.
    float total() const;
    bool operator==(const ColumnWidths&) const = default;
};

struct FittedColumns {
    float name_width = kMinNameWidth;
    ColumnWidths widths;
};

// The widths for a pane of this width: a = width − 24 × SPACING − 60; each column gets
// max(a / 800 × its default, 32), the Name column the rest, at least 50.
FittedColumns fit_column_widths(float pane_width);

// The widths after the pane was resized to `new_pane_width`: every column scaled by the new
// available width over the current total (at least 32 each), the Name column the rest (50 when that
// is not more than 50); a zero total falls back to fit_column_widths.
FittedColumns refit_column_widths(float name_width, const ColumnWidths& widths, float new_pane_width);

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
    std::array<HeaderCell, kColumnKindCount> cell_store{};
    uint8_t count = 0;

    std::span<const HeaderCell> cells() const { return {cell_store.data(), count}; }
    // The shown cell of a kind, or none.
    std::optional<HeaderCell> cell_of(ColumnKind kind) const;
};

// The header slide after a column reorder: per kind an optional shown x and target x.
struct ColumnSlide {
    std::array<std::optional<float>, kColumnKindCount> shown{};
    std::array<std::optional<float>, kColumnKindCount> target{};

    // Sets each cell's target to its x; a kind without a shown x starts there.
    void set_targets(std::span<const HeaderCell> cells);
    // Eases every shown x toward its target by 1 − e^(−dt / 0.06), snapping within 0.5 px; tells
    // whether anything still moves.
    bool step(float dt);
    bool operator==(const ColumnSlide&) const = default;
};

// The static header: the Name cell at 12 × SPACING, the first column 12 px after it, each next
// column 12 px after the previous one's right edge.
HeaderLayout header_layout(std::span<const ColumnKind> order, float name_width, const ColumnWidths& widths);

// The header as drawn: a dragged column centred on drag x (clamped between the Name cell's right
// edge and the content width less 12 × SPACING), every other column at its slide x when sliding.
HeaderLayout header_layout_dragging(float content_width, std::span<const ColumnKind> order, float name_width,
                                    const ColumnWidths& widths, const ColumnSlide* slide,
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
