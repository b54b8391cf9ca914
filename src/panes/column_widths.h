#pragma once
// Widths of a details list's columns: the movable columns by kind (each at least 32 px, with its
// default when never set) and the rule that fits them and the Name column to a pane width.
#include <array>
#include <cstddef>

#include "settings/view_settings.h"

namespace folvin::panes {

using settings::ColumnKind;

inline constexpr float MIN_COLUMN_WIDTH = 32.0f;
inline constexpr float MIN_NAME_COLUMN_WIDTH = 50.0f;

// Date Modified 160, Type 120, Folders 70, Files 70, Size 100.
float default_column_width(ColumnKind kind);

struct ColumnWidths {
    std::array<float, settings::COLUMN_COUNT> w{160, 120, 70, 70, 100};

    static ColumnWidths defaults() { return {}; }
    float width(ColumnKind k) const { return w[static_cast<std::size_t>(k)]; }
    // Stores max(width, 32).
    void set_width(ColumnKind k, float width);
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

// The widths scaled to a new pane width (each column at least 32, Name at least 50), or fitted
// afresh when they total 0.
FittedColumns refit_column_widths(float name_width, const ColumnWidths& widths, float pane_width);

}  // namespace folvin::panes
