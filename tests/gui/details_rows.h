#pragma once
// Where a lone pane's details rows stand in the real window at scale 1 (900 × 640), and what a
// screenshot shows of them: the pane spans x 6 … 894; its rows start below the tab strip (30), the
// navigation bar (28), a 4-px gap and the column header (22); rows are 22 px tall.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "gui/gui_harness.h"
#include "panes/column_widths.h"
#include "panes/details_geometry.h"
#include "settings/view_settings.h"

namespace folvin::test::gui::rows {

inline constexpr std::int32_t kPaneX = 6, kPaneY = 6, kPaneW = 888;
inline constexpr std::uint32_t kFirstRowTop = 6 + 30 + 28 + 4 + 22;
inline constexpr std::uint32_t kRowHeight = 22;

inline std::uint32_t row_top(std::uint32_t row) { return kFirstRowTop + row * kRowHeight; }

// A cell of a row of the lone pane (its columns as they first show), as a box of window pixels.
struct CellBox {
    std::uint32_t x0, y0, x1, y1;
};
inline CellBox cell_box(std::uint32_t row, settings::ColumnKind kind) {
    const panes::FittedColumns fit = panes::fit_column_widths(static_cast<float>(kPaneW));
    const auto cell = panes::header_layout(settings::DEFAULT_COLUMN_ORDER, fit.name, fit.widths).cell_of(kind);
    EXPECT_TRUE(cell);
    if (!cell) return {0, 0, 0, 0};
    return {static_cast<std::uint32_t>(kPaneX + cell->x), row_top(row) + 3, static_cast<std::uint32_t>(kPaneX + cell->right()),
            row_top(row) + kRowHeight - 3};
}
inline CellBox size_cell(std::uint32_t row) { return cell_box(row, settings::ColumnKind::size); }
inline std::int32_t row_centre(std::uint32_t row) { return static_cast<std::int32_t>(row_top(row) + kRowHeight / 2); }

// Pixels of a row's band between x0 and x1 that are not its background.
inline std::size_t row_ink(const RgbaImage& img, std::uint32_t row, std::uint32_t x0 = 40, std::uint32_t x1 = 300) {
    return ink_pixels(img, x0, row_top(row) + 3, x1, row_top(row) + kRowHeight - 3);
}

// How many rows from the first carry text between x0 and x1, up to `limit`.
inline std::uint32_t rows_with_text_between(const RgbaImage& img, std::uint32_t x0, std::uint32_t x1,
                                            std::uint32_t limit = 20) {
    std::uint32_t n = 0;
    while (n < limit && row_ink(img, n, x0, x1) > 20) ++n;
    return n;
}

// How many rows from the first carry text, up to `limit`.
inline std::uint32_t rows_with_text(const RgbaImage& img, std::uint32_t limit = 20) {
    return rows_with_text_between(img, 40, 300, limit);
}

// The same in each pane of a window split side by side at an even split (the right pane from x 453),
// up to 10.
inline std::uint32_t left_pane_rows(const RgbaImage& img) { return rows_with_text_between(img, 40, 300, 10); }
inline std::uint32_t right_pane_rows(const RgbaImage& img) { return rows_with_text_between(img, 490, 700, 10); }

// The leftmost x in [x0, x1) where a row shows something other than its background (the band's most
// common colour), none for an empty band.
inline std::optional<std::uint32_t> row_ink_left(const RgbaImage& img, std::uint32_t row, std::uint32_t x0 = 8,
                                                 std::uint32_t x1 = 400) {
    const std::uint32_t top = row_top(row) + 3, bottom = row_top(row) + kRowHeight - 3;
    std::map<std::uint32_t, std::size_t> counts;
    auto colour = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* p = img.at(x, y);
        return (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
    };
    for (std::uint32_t y = top; y < bottom; ++y)
        for (std::uint32_t x = x0; x < x1; ++x) ++counts[colour(x, y)];
    if (counts.empty()) return std::nullopt;
    const std::uint32_t c = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                                return a.second < b.second;
                            })->first;
    const std::uint8_t bg[3] = {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c)};
    for (std::uint32_t x = x0; x < x1; ++x)
        for (std::uint32_t y = top; y < bottom; ++y)
            if (differs(img.at(x, y), bg, 40)) return x;
    return std::nullopt;
}

}  // namespace folvin::test::gui::rows
