#pragma once
// Widths of a details list's columns: the movable columns by kind (each at least 32 px, with its
// default when never set), the widths a leaf wants (its basis: chosen at one pane width), and the rule
// that derives the shown widths from them for any pane width.
#include <array>
#include <cstddef>
#include <optional>
#include <span>

#include "settings/view_settings.h"

namespace folvin::panes {

using settings::ColumnKind;

inline constexpr float MIN_COLUMN_WIDTH = 32.0f;
inline constexpr float MIN_NAME_COLUMN_WIDTH = 50.0f;

// Date Modified 160, Type 120, Folders 70, Files 70, Size 100.
float default_column_width(ColumnKind kind);

struct ColumnWidths {
    std::array<float, settings::COLUMN_COUNT> w{160, 120, 70, 70, 100};
    // Columns a narrow pane leaves out (shown widths only): the header and the rows skip them.
    std::array<bool, settings::COLUMN_COUNT> hidden{};

    static ColumnWidths defaults() { return {}; }
    float width(ColumnKind k) const { return w[static_cast<std::size_t>(k)]; }
    bool shown(ColumnKind k) const { return !hidden[static_cast<std::size_t>(k)]; }
    // Stores max(width, 32).
    void set_width(ColumnKind k, float width);
    // The widths of the columns shown.
    float total() const;
    bool operator==(const ColumnWidths&) const = default;
};

struct FittedColumns {
    float name = MIN_NAME_COLUMN_WIDTH;
    ColumnWidths widths;
};

// a = pane width − 24 × SPACING − 60; each column max(a / 800 × its default, 32); Name
// max(a − the five widths, 50).
FittedColumns fit_column_widths(float pane_width);

// The widths a leaf wants: the Name column and the five movable columns as they were laid out (or set
// by the user's resize) at the pane width `reference` (kept with them in the session). Shown widths
// come from it afresh for every pane width, so growing and shrinking a pane never changes it.
struct ColumnBasis {
    float reference = 0;
    float name = 0;
    ColumnWidths widths;
    bool operator==(const ColumnBasis&) const = default;
};

// The default widths at the pane width they fit exactly (Name 280, the columns 800 px in all).
ColumnBasis default_column_basis();

// The narrowest Name column that still shows about twelve characters of a name beside its tree
// indent, check box and icon.
float readable_name_width();

// The widths shown at a pane width. Every column scales with the width the pane has for the columns
// against the reference's (each at least 32 px) and Name takes the rest. When that leaves Name narrower than readable_name_width (or than the basis wants, if
// less), the columns give way: first narrower, down to what keeps their text readable (never wider
// than the basis), then hidden one by one: Folders, Files, Date Modified, then Type and Size. The
// widths grow back and hidden columns return as the pane widens; at the reference width the basis
// itself is shown.
FittedColumns shown_column_widths(const ColumnBasis& basis, float pane_width);

// A column border dragged d pixels from where it was pressed, from the widths at the press: the dragged
// column (none: Name) takes d and the shown columns after it in `order` (for Name: every shown column)
// give or take it in proportion to their widths, each at least 32 px, so that the columns keep their
// total width and stay inside the list. d is limited to what those columns can give and to the dragged
// column's own minimum (Name 50, others 32); the last column can only be narrowed.
FittedColumns resize_column(std::span<const ColumnKind> order, float name_at_press, const ColumnWidths& at_press,
                            std::optional<ColumnKind> dragged, float d);

}  // namespace folvin::panes
