#include "panes/column_widths.h"

#include <algorithm>

#include "settings/settings_values.h"

namespace folvin::panes {

namespace {

float available_width(float pane_width) {
    return pane_width - 24 * settings::SPACING.load(std::memory_order_relaxed) - 60;
}

}  // namespace

float default_column_width(ColumnKind kind) { return ColumnWidths{}.width(kind); }

void ColumnWidths::set_width(ColumnKind k, float width) { w[static_cast<std::size_t>(k)] = std::max(width, MIN_COLUMN_WIDTH); }

float ColumnWidths::total() const {
    float t = 0;
    for (float x : w) t += x;
    return t;
}

FittedColumns fit_column_widths(float pane_width) {
    const float a = available_width(pane_width);
    FittedColumns out;
    float sum = 0;
    for (std::size_t i = 0; i < settings::COLUMN_COUNT; ++i) {
        const auto k = static_cast<ColumnKind>(i);
        out.widths.w[i] = std::max(a / 800.0f * default_column_width(k), MIN_COLUMN_WIDTH);
        sum += out.widths.w[i];
    }
    out.name = std::max(a - sum, MIN_NAME_COLUMN_WIDTH);
    return out;
}

FittedColumns refit_column_widths(float name_width, const ColumnWidths& widths, float pane_width) {
    const float total = name_width + widths.total();
    if (total <= 0) return fit_column_widths(pane_width);
    const float avail = std::max(0.0f, available_width(pane_width));
    FittedColumns out;
    float sum = 0;
    for (std::size_t i = 0; i < settings::COLUMN_COUNT; ++i) {
        out.widths.w[i] = std::max(MIN_COLUMN_WIDTH, widths.w[i] * avail / total);
        sum += out.widths.w[i];
    }
    const float name = avail - sum;
    out.name = name > MIN_NAME_COLUMN_WIDTH ? name : MIN_NAME_COLUMN_WIDTH;
    return out;
}

}  // namespace folvin::panes
