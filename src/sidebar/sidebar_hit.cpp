/*
 * Finds what lies under a pointer position, using the same geometry functions that place the
 * popups and sections. The first match wins, so the tests run from what lies on top to what lies
 * beneath: toggle, popup, resize edge, panel bounds, search box, then either results or section
 * rows. set_sidebar_hover keeps such a result in the sidebar and tells whether it differs from the
 * previous one.
 */
#include "sidebar/sidebar_hit.h"

#include <cmath>

namespace folvin::sidebar {

// Text made only of blanks counts as no query, so the sections stay reachable instead of the
// results.
bool search_query_present(const Sidebar& sb) {
    for (char c : sb.search.field.text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return true;
    return false;
}

namespace {

// Codes without a section or row leave them at 0, which then does not mean the first one; for
// editor hits the row is in sb.colour_editor.
SidebarHit hit(std::int8_t code, std::size_t section = 0, std::size_t row = 0, std::uint8_t payload = 0) {
    return SidebarHit{code, payload, section, row};
}

// Inside the open colour editor of row r: dy from the rows top.
SidebarHit editor_hit(const Sidebar& sb, float x, float ey) {
    const float fx = x - 14;
    if (fx >= 8 && ey >= 5 && ey < 25) {
        // Swatches are 16 px wide, 20 px apart. At x = 65, fx − 8 is 43, so k = 2 with 3 px left
        // over, a hit; at x = 61 the remainder is 19, which falls in the gap.
        const int k = int(std::floor((fx - 8) / 20));
        if (k < 9 && fx - 8 - 20.0f * float(k) <= 16) return hit(HIT_SWATCH, 0, 0, std::uint8_t(k));
    }
    if (ey >= 30 && ey < 102) {
        // A 240-px sidebar gives q = 188: the square spans fx 8 to 196 and the hue bar 202 to 216.
        const float q = std::max(20.0f, sb.width - 52);
        if (fx >= 8 && fx <= q + 8) return hit(HIT_SV_SQUARE);
        if (fx >= q + 14 && fx <= q + 28) return hit(HIT_HUE_BAR);
    }
    if (ey >= 110 && ey < 132 && fx >= 8) return hit(fx <= 100 ? HIT_HEX_FIELD : HIT_EDITOR);
    return hit(HIT_EDITOR);
}

}  // namespace

SidebarHit sidebar_hit_test(const Sidebar& sb, float x, float y, float window_height) {
    const SbRect toggle = sidebar_toggle_rect();
    // Tested before the shown check, so the toggle still answers while the sidebar is hidden.
    if (x >= toggle.x && x <= toggle.x + toggle.w && y >= toggle.y && y <= toggle.y + toggle.h) return hit(HIT_TOGGLE);
    if (!sidebar_shown(sb.open, sb.width)) return hit(HIT_NONE);
    const float e = eased_width(sb);
    const float b = panel_bottom_room(window_height);
    const float t = band_height();
    // An open popup first: it may reach past the panel over the panes.
    const bool popup = sb.tag_popup || sb.layout_popup;
    if (popup) {
        const auto r = sb.tag_popup ? tag_popup_rect(sb, window_height) : layout_popup_rect(sb, window_height);
        const std::size_t rows = sb.tag_popup ? sb.tag_popup->rows.size() : sb.layout_popup->rows.size();
        if (r && x >= r->x && x <= r->x + r->w && y >= r->y && y <= r->y + r->h) {
            const auto row = std::size_t(std::floor((y - r->y - 5) / 26));
            // The first and last 5 px are padding and choose no row; 60 px below the popup's top
            // gives 55 / 26, row 2.
            if (y >= r->y + 5 && row < rows) return hit(HIT_POPUP_ROW, 0, row);
            return hit(HIT_POPUP_OUTSIDE);
        }
    }
    // The grip reaches 4 px beyond the panel's edge, so it must come before the bounds test below.
    if (sb.open >= 0.999f && sb.expanded && std::abs(x - (e + 6)) <= 4 && y >= t + 6 && y <= b + 6)
        return hit(HIT_RESIZE);
    if (x < 6 || x > e + 6 || y < 6 || y > b + 6) return hit(HIT_NONE);
    // While a popup is open, the rest of the panel cannot activate what lies under the pointer.
    if (popup) return hit(HIT_POPUP_OUTSIDE);

    const float ly = y - 6;
    if (ly >= t + 10 && ly < t + 38) return hit(HIT_SEARCH_BOX);
    if (ly < sidebar_list_top()) return hit(HIT_EMPTY);

    if (search_query_present(sb)) {
        const float s = clamped_results_scroll(sb.search.hits.size(), sb.search.results_scroll, window_height);
        const float top = sidebar_list_top() - s;
        if (ly >= top) {
            const auto index = std::size_t(std::floor((ly - top) / 32));
            if (index < sb.search.hits.size()) return hit(HIT_RESULT, 0, index);
        }
        return hit(HIT_EMPTY);
    }

    const auto spans = sidebar_section_layout(sb, clamped_sidebar_scroll(sb, window_height));
    const float w = sb.width;
    for (std::size_t si = 0; si < sb.sections.size(); ++si) {
        const SidebarSection& s = sb.sections[si];
        const SectionSpan& sp = spans[si];
        if (ly >= sp.header_top && ly < sp.header_top + 24) {
            const bool addable = s.kind == SectionKind::layouts || s.kind == SectionKind::tags;
            if (addable && x >= w - 20 && x <= w - 2) return hit(HIT_ADD, si);
            return hit(HIT_HEADER, si);
        }
        // A folding section keeps its row height but loses rows_height, so rows past the cut are
        // not hit.
        if (!(sp.rows_height > 0.5f) || ly < sp.rows_top || ly >= sp.rows_top + sp.rows_height) continue;
        const float dy = ly - sp.rows_top;
        const float h = s.item_height;
        std::size_t row = 0;
        if (s.kind == SectionKind::tags && sb.colour_editor) {
            const float r = float(sb.colour_editor->row);
            const float top = h * (r + 1);
            if (dy >= top && dy < top + 140) return editor_hit(sb, x, dy - top);
            row = dy < top ? std::size_t(std::floor(dy / h))
                           : std::size_t(std::floor((dy - top - 140) / h)) + sb.colour_editor->row + 1;
        } else {
            row = std::size_t(std::floor(dy / h));
        }
        // The room for the empty Bookmarks notice holds no item, so it ends as HIT_EMPTY.
        if (row >= s.items.size()) continue;
        const bool on_button = x >= w - 22 && x <= w - 2;
        switch (s.kind) {
            case SectionKind::layouts:
                if (sb.layout_rename && sb.layout_rename->row == row) return hit(HIT_RENAME_FIELD, si, row);
                if (on_button) return hit(HIT_MENU, si, row);
                return hit(HIT_ROW, si, row);
            case SectionKind::bookmarks:
                if (on_button) return hit(HIT_REMOVE, si, row);
                return hit(HIT_ROW, si, row);
            case SectionKind::tags: {
                const SidebarItem& it = s.items[row];
                const float d = 12.0f * float(it.depth);
                // Comes before the button and dot tests, so the field covers the whole row while
                // renaming.
                if (sb.tag_rename && sb.tag_rename->row == row) return hit(HIT_RENAME_FIELD, si, row);
                if (on_button && !sb.colour_editor) return hit(HIT_MENU, si, row);
                // Each depth level shifts both targets by 12 px: at depth 2 the expander spans x
                // 38 to 56 and the dot 58 to 78.
                if (it.expand_state != 2 && x >= 14 + d && x <= 32 + d) return hit(HIT_EXPAND, si, row);
                if (it.tag_color && x >= 34 + d && x <= 54 + d) return hit(HIT_DOT, si, row);
                return hit(HIT_ROW, si, row);
            }
            default: return hit(HIT_ROW, si, row);
        }
    }
    return hit(HIT_EMPTY);
}

bool set_sidebar_hover(Sidebar& sb, const SidebarHit& h) {
    const bool changed = !(sb.hover == h) || sb.hover.section != h.section || sb.hover.row != h.row;
    sb.hover = h;
    return changed;
}

}  // namespace folvin::sidebar
