/*
 * Computes where the sidebar's parts lie from its state, and moves the animated values on by one
 * frame. Heights build up from section_rows_height through sidebar_section_spans to
 * sidebar_section_layout, which lays the sliding tops over the resting ones; popups are anchored
 * on that result. step_sidebar_animation changes the open, fold and slide values, and the other
 * functions read them afresh on each call, so a rectangle holds only until the state changes.
 */
#include "sidebar/sidebar_geometry.h"

#include <algorithm>
#include <cmath>

#include "panes/tab_strip.h"
#include "settings/settings_values.h"

namespace folvin::sidebar {

float band_height() { return panes::one_row_strip_height(); }

// The clamp keeps the result within 0 and 1; 0.25 gives 0.0625 × 2.5 = 0.156.
float smoothstep(float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

bool sidebar_shown(float open, float width) { return open * width > 0.5f; }
float eased_width(const Sidebar& sb) { return smoothstep(sb.open) * sb.width; }

float fitted_sidebar_width(float wanted, float window_w, float panes_min_width) {
    // A 600-px window with the default minimum leaves 600 − 18 − 300 = 282, so a wanted 320
    // becomes 282; at 400 px the room is only 82 and the 140 floor takes over.
    const float room = window_w - 12.0f - 6.0f - std::max(kPanesMinWidth, panes_min_width);
    return std::min(wanted, std::max(room, 140.0f));
}
SbRect sidebar_toggle_rect() { return {46, 6, 40, band_height()}; }
float sidebar_search_top() { return band_height() + 10; }
float sidebar_list_top() { return band_height() + 46; }
float panel_bottom_room(float window_height) { return std::max(0.0f, window_height - 12); }

float section_rows_height(const Sidebar& sb, std::size_t index) {
    const SidebarSection& s = sb.sections[index];
    // An empty Bookmarks section keeps one row's room for its "No bookmarks" notice.
    const std::size_t rows = s.kind == SectionKind::bookmarks ? std::max<std::size_t>(s.items.size(), 1) : s.items.size();
    float h = float(rows) * s.item_height;
    // Added before the two factors below, so the colour editor shrinks together with its section.
    if (s.kind == SectionKind::tags && sb.colour_editor) h += 140;
    h *= smoothstep(s.open);
    if (sb.fold_kind && *sb.fold_kind == s.kind) h *= smoothstep(sb.fold);
    return h;
}

float sidebar_content_height(const Sidebar& sb) {
    float h = sidebar_list_top();
    // The 24-px header and 6-px gap must match the steps in sidebar_section_spans, or the scroll
    // limit no longer fits the list.
    for (std::size_t i = 0; i < sb.sections.size(); ++i) h += 24 + 6 + section_rows_height(sb, i);
    return h;
}

float clamped_sidebar_scroll(const Sidebar& sb, float window_height) {
    // Content of 700 in a 612-px window gives a limit of 700 − 600 = 100. When everything fits,
    // the limit is 0, which also keeps the clamp's bounds in order.
    const float max = std::max(0.0f, sidebar_content_height(sb) - panel_bottom_room(window_height));
    return std::clamp(sb.scroll, 0.0f, max);
}

std::vector<SectionSpan> sidebar_section_spans(const Sidebar& sb, float scroll) {
    std::vector<SectionSpan> spans;
    float y = sidebar_list_top() - scroll;
    for (std::size_t i = 0; i < sb.sections.size(); ++i) {
        const float rh = section_rows_height(sb, i);
        spans.push_back({y, y + 24, rh});
        y += 24 + rh + 6;
    }
    return spans;
}

std::vector<SectionSpan> sidebar_section_layout(const Sidebar& sb, float scroll) {
    std::vector<SectionSpan> spans = sidebar_section_spans(sb, scroll);
    if (!sb.slide) return spans;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        for (const SlideEntry& e : sb.slide->shown) {
            if (e.kind != sb.sections[i].kind) continue;
            // Slide entries are stored without scroll, so it is taken off here. Matching by kind
            // rather than index keeps each entry with its section after a reorder.
            spans[i].header_top = e.top - scroll;
            spans[i].rows_top = spans[i].header_top + 24;
        }
    }
    return spans;
}

float row_offset(const Sidebar& sb, std::size_t section, std::size_t row) {
    const SidebarSection& s = sb.sections[section];
    float y = float(row) * s.item_height;
    // The editor's own row stays above it, hence the strict comparison: with 28-px rows and the
    // editor on row 1, row 2 starts at 56 + 140 = 196.
    if (s.kind == SectionKind::tags && sb.colour_editor && row > sb.colour_editor->row) y += 140;
    return y;
}

float dragged_section_top(const Sidebar& sb, float window_height) {
    if (!sb.section_drag) return 6;
    const float lo = sidebar_list_top() + 6;
    // Leaves room for the 24-px header above the panel's bottom; the outer max keeps the bounds
    // ordered in a very short window.
    const float hi = std::max(lo, panel_bottom_room(window_height) + 6 - 24);
    return std::clamp(sb.section_drag->y - sb.section_drag->grab, lo, hi);
}

void set_section_anim_offset(std::vector<SlideEntry>& list, SectionKind kind, float top) {
    for (SlideEntry& e : list) {
        if (e.kind == kind) {
            e.top = top;
            return;
        }
    }
    list.push_back({kind, top});
}

void snapshot_section_positions(Sidebar& sb) {
    if (!sb.slide) return;
    const auto spans = sidebar_section_spans(sb, 0);
    for (std::size_t i = 0; i < spans.size(); ++i)
        set_section_anim_offset(sb.slide->target, sb.sections[i].kind, spans[i].header_top);
}

void take_slide_snapshot(Sidebar& sb) {
    // The shown tops are where the sections are drawn now (an earlier slide included).
    const auto shown = sidebar_section_layout(sb, 0);
    SlideSnapshot snap;
    for (std::size_t i = 0; i < shown.size(); ++i) snap.shown.push_back({sb.sections[i].kind, shown[i].header_top});
    // Replaced only after the layout above was read, because that layout depends on the old slide.
    // Targets then come from the resting spans, so an interrupted slide goes on from where it is.
    sb.slide = std::move(snap);
    snapshot_section_positions(sb);
}

SbRect popup_rect(float width, std::size_t rows, float a, float h, float window_height, float label_width) {
    const float m = float(rows) * 26 + 10;
    const float w = std::max(std::clamp(width - 16, 80.0f, 168.0f), std::min(label_width + 24, 360.0f));
    const float b = panel_bottom_room(window_height);
    float y = a + h - 2;
    // Three rows make m = 88. With a = 500, h = 24 and a 600-px window, b is 588 and the bottom
    // would be 610, past 590, so the popup goes above at 500 − 88 + 2 = 414.
    if (b + 2 < m + a + h - 2) y = std::max(10.0f, a - m + 2);
    return {22, y, w, m};
}

namespace {

// A popup's rectangle anchored on a row of a section (+140 below the colour editor's row in Tags), or
// on the section's header without a row.
std::optional<SbRect> anchored_popup(const Sidebar& sb, std::optional<std::size_t> section,
                                     std::optional<std::size_t> row, const std::vector<PopupRow>& rows,
                                     float window_height) {
    if (!section) return std::nullopt;
    float label_width = 0;
    for (const PopupRow& r : rows) label_width = std::max(label_width, render::measure_label(r.label));
    const auto spans = sidebar_section_layout(sb, clamped_sidebar_scroll(sb, window_height));
    // The spans are in list coordinates; adding 6 turns them into the window coordinates
    // popup_rect works in. The header is 24 px high.
    if (!row) return popup_rect(sb.width, rows.size(), spans[*section].header_top + 6, 24, window_height, label_width);
    const float a = spans[*section].rows_top + 6 + row_offset(sb, *section, *row);
    return popup_rect(sb.width, rows.size(), a, sb.sections[*section].item_height, window_height, label_width);
}

}  // namespace

std::optional<SbRect> tag_popup_rect(const Sidebar& sb, float window_height) {
    if (!sb.tag_popup) return std::nullopt;
    return anchored_popup(sb, find_tags_section(sb), sb.tag_popup->row, sb.tag_popup->rows, window_height);
}

std::optional<SbRect> layout_popup_rect(const Sidebar& sb, float window_height) {
    if (!sb.layout_popup) return std::nullopt;
    return anchored_popup(sb, find_layouts_section(sb), sb.layout_popup->row, sb.layout_popup->rows, window_height);
}

float search_results_height(std::size_t count) { return sidebar_list_top() + 32.0f * float(count); }

float clamped_results_scroll(std::size_t count, float scroll, float window_height) {
    const float max = std::max(0.0f, search_results_height(count) - panel_bottom_room(window_height));
    return std::clamp(scroll, 0.0f, max);
}

namespace {

// The show/hide and the folds move linearly over their duration (the frame step capped at 33 ms) and
// snap within 0.0001; with animations off they land at once.
bool move_toward(float& value, float target, float dt, float duration) {
    return settings::animate_toward(value, target, std::max(dt, 0.0f), duration, 0.0001f);
}

}  // namespace

bool step_sidebar_animation(Sidebar& sb, float dt) {
    bool moving = move_toward(sb.open, sb.expanded ? 1.0f : 0.0f, dt, 0.22f);
    // The call sits on the right of |=, so it runs for each section even when something is already
    // moving.
    for (SidebarSection& s : sb.sections) moving |= move_toward(s.open, s.collapsed ? 0.0f : 1.0f, dt, 0.18f);
    if (sb.fold_kind) {
        const bool dragging = sb.section_drag && sb.section_drag->moved;
        const bool m = move_toward(sb.fold, dragging ? 0.0f : 1.0f, dt, 0.18f);
        moving |= m;
        // The fold is released only once the section is fully open again and the drag has ended;
        // without a fold_kind the fold value no longer affects heights.
        if (!m && !sb.section_drag && sb.fold == 1.0f) {
            sb.fold_kind.reset();
            sb.fold = 0;
        }
    }
    if (sb.slide) {
        // Runs after the open and fold steps, since those have just changed the heights the
        // targets depend on.
        snapshot_section_positions(sb);
        // Eases by a share of the remaining distance: a 16-ms frame gives k = 0.23, so a 100-px
        // gap closes by about 23 px. The 33-ms cap stops a long frame from jumping.
        const float k = 1 - std::exp(-std::min(std::max(dt, 0.0f), 0.033f) / 0.06f);
        bool moved = false;
        for (SlideEntry& e : sb.slide->shown) {
            for (const SlideEntry& t : sb.slide->target) {
                if (t.kind != e.kind || e.top == t.top) continue;
                e.top += (t.top - e.top) * k;
                // Easing alone would only creep closer, so the last half pixel is snapped.
                if (std::abs(t.top - e.top) < 0.5f) e.top = t.top;
                moved = true;
            }
        }
        // Kept during a drag or fold, because the targets can still shift; while it exists the
        // function reports movement.
        if (!moved && !sb.section_drag && !sb.fold_kind) sb.slide.reset();
        moving |= moved || sb.slide.has_value();
    }
    if (sb.spring && sb.tag_drag && sb.tag_drag->moved) {
        sb.spring->seconds += std::max(dt, 0.0f);
        if (sb.spring->seconds >= 0.45f) {
            // Copied first, because the reset destroys the spring that holds it.
            const std::uint32_t id = sb.spring->tag_id;
            sb.spring.reset();
            sb.tag_drag->target.reset();
            const bool changed = files::with_tag_store_write([&](files::TagStore& store) {
                const auto before = store.generation;
                store.expand_tag(id);
                // The generation tells whether the expansion changed the store; only then are the
                // tags marked dirty.
                return store.generation != before;
            });
            if (changed) settings::TAGS_DIRTY = true;
        }
        moving = true;
    }
    return moving;
}

}  // namespace folvin::sidebar
