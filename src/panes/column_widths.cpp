#include "panes/column_widths.h"

#include <algorithm>

#include "settings/settings_values.h"

namespace folvin::panes {

namespace {

float spacing() { return settings::SPACING.load(std::memory_order_relaxed); }
float em() { return settings::FONT_SIZE.load(std::memory_order_relaxed); }

// From the Name cell's left edge to the list's right margin.
float inner_width(float pane_width) { return pane_width - 24 * spacing(); }

// What the Name cell and the five columns share: the inner width less the five 12-px gaps.
float available_width(float pane_width) { return inner_width(pane_width) - 60; }

// The narrowest a column gets before it is hidden: a date to the minute, a short type, a count, a size.
float readable_width(ColumnKind k) {
    switch (k) {
        case ColumnKind::modified: return 10.5f * em();  // "2024-05-01 12:30" whole, with the cell padding
        case ColumnKind::type: return 5.0f * em();
        case ColumnKind::folders:
        case ColumnKind::files: return 3.0f * em();
        case ColumnKind::size: return 4.5f * em();
    }
    return MIN_COLUMN_WIDTH;
}

// The columns a narrow pane leaves out first.
constexpr std::array<ColumnKind, settings::COLUMN_COUNT> HIDE_ORDER = {
    ColumnKind::folders, ColumnKind::files, ColumnKind::modified, ColumnKind::type, ColumnKind::size};

}  // namespace

float default_column_width(ColumnKind kind) { return ColumnWidths{}.width(kind); }

void ColumnWidths::set_width(ColumnKind k, float width) { w[static_cast<std::size_t>(k)] = std::max(width, MIN_COLUMN_WIDTH); }

float ColumnWidths::total() const {
    float t = 0;
    for (std::size_t i = 0; i < w.size(); ++i)
        if (!hidden[i]) t += w[i];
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

ColumnBasis default_column_basis() {
    ColumnBasis b;
    b.reference = 800 + 24 * spacing() + 60;
    b.name = 280;
    b.widths = ColumnWidths::defaults();
    return b;
}

// Twelve characters of 0.6 em, with the room of the ellipsis, after the indent, check box and icon.
float readable_name_width() { return 42.0f + 12.0f * 0.6f * em(); }

FittedColumns shown_column_widths(const ColumnBasis& given, float pane_width) {
    ColumnBasis basis = given;
    basis.widths.hidden = {};
    if (!(available_width(basis.reference) > 0) || !(basis.name + basis.widths.total() > 0))
        basis = default_column_basis();
    // Every column in proportion to the width the pane has against the width it had at the reference.
    const float scale = std::max(available_width(pane_width), 0.0f) / available_width(basis.reference);
    const float inner = std::max(inner_width(pane_width), 0.0f);

    FittedColumns out;
    std::array<float, settings::COLUMN_COUNT> floor{};
    for (std::size_t i = 0; i < settings::COLUMN_COUNT; ++i) {
        const auto k = static_cast<ColumnKind>(i);
        const float wanted = basis.widths.w[i];
        floor[i] = std::max(MIN_COLUMN_WIDTH, std::min(readable_width(k), wanted));
        out.widths.w[i] = std::max(std::max(MIN_COLUMN_WIDTH, wanted * scale), floor[i]);
    }
    const float name_min = std::max(MIN_NAME_COLUMN_WIDTH, std::min(readable_name_width(), basis.name));
    std::size_t next_hidden = 0;
    float name = 0;
    for (;;) {
        float used = 0, give = 0;
        std::size_t shown = 0;
        for (std::size_t i = 0; i < settings::COLUMN_COUNT; ++i) {
            if (out.widths.hidden[i]) continue;
            ++shown;
            used += out.widths.w[i];
            give += out.widths.w[i] - floor[i];
        }
        name = inner - 12.0f * static_cast<float>(shown) - used;
        if (name >= name_min || shown == 0) break;
        // Narrower first, each column in proportion to what it can give; then one column fewer.
        const float need = name_min - name;
        if (give >= need) {
            for (std::size_t i = 0; i < settings::COLUMN_COUNT; ++i)
                if (!out.widths.hidden[i]) out.widths.w[i] -= (out.widths.w[i] - floor[i]) * need / give;
            name = name_min;
            break;
        }
        while (next_hidden < HIDE_ORDER.size() && out.widths.hidden[static_cast<std::size_t>(HIDE_ORDER[next_hidden])])
            ++next_hidden;
        if (next_hidden == HIDE_ORDER.size()) break;
        out.widths.hidden[static_cast<std::size_t>(HIDE_ORDER[next_hidden++])] = true;
    }
    out.name = std::max(name, MIN_NAME_COLUMN_WIDTH);
    return out;
}

FittedColumns resize_column(std::span<const ColumnKind> order, float name_at_press, const ColumnWidths& at_press,
                            std::optional<ColumnKind> dragged, float d) {
    FittedColumns out{name_at_press, at_press};
    // The shown columns after the dragged one.
    std::array<std::size_t, settings::COLUMN_COUNT> after{};
    std::size_t n = 0;
    bool past = !dragged;
    for (ColumnKind k : order) {
        if (past && at_press.shown(k) && n < after.size()) after[n++] = static_cast<std::size_t>(k);
        if (dragged && k == *dragged) past = true;
    }
    const float pressed = dragged ? at_press.width(*dragged) : name_at_press;
    const float minimum = dragged ? MIN_COLUMN_WIDTH : MIN_NAME_COLUMN_WIDTH;
    float shrinkable = 0, press_sum = 0;
    for (std::size_t j = 0; j < n; ++j) {
        shrinkable += std::max(0.0f, at_press.w[after[j]] - MIN_COLUMN_WIDTH);
        press_sum += at_press.w[after[j]];
    }
    d = std::max(std::min(d, shrinkable), minimum - pressed);
    if (press_sum > 0) {
        float r = d;
        for (int round = 0; round < 6 && std::abs(r) >= 0.5f; ++round) {
            float s = 0;
            for (std::size_t j = 0; j < n; ++j)
                if (r <= 0 || out.widths.w[after[j]] > MIN_COLUMN_WIDTH + 0.001f) s += at_press.w[after[j]];
            if (s <= 0) break;
            float moved = 0;
            for (std::size_t j = 0; j < n; ++j) {
                float& w = out.widths.w[after[j]];
                if (r > 0 && !(w > MIN_COLUMN_WIDTH + 0.001f)) continue;
                const float next = std::max(MIN_COLUMN_WIDTH, w - at_press.w[after[j]] * r / s);
                moved += w - next;
                w = next;
            }
            r -= moved;
            if (std::abs(moved) < 0.001f) break;
        }
    }
    if (dragged) {
        out.widths.w[static_cast<std::size_t>(*dragged)] = pressed + d;
    } else {
        out.name = pressed + d;
    }
    return out;
}

}  // namespace folvin::panes
