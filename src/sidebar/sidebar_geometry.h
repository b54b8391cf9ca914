#pragma once
// Where everything of the sidebar lies, shared by drawing and hit testing, and the per-frame
// animation of its values. Window coordinates are logical pixels; "list coordinates" are measured
// from the panel top (window y − 6).
#include <cstddef>
#include <optional>
#include <vector>

#include "sidebar/sidebar_model.h"

namespace folvin::sidebar {

struct SbRect {
    float x = 0, y = 0, w = 0, h = 0;
    bool operator==(const SbRect&) const = default;
};

// The height of a one-row tab strip (the sidebar's top band).
float band_height();
float smoothstep(float t);
bool sidebar_shown(float open, float width);
// smoothstep(open) × width.
float eased_width(const Sidebar& sb);
// The room the panes keep beside the sidebar, as far as the sidebar's narrowest width leaves it.
inline constexpr float kPanesMinWidth = 300.0f;
// The sidebar's width in a window `window_w` wide: the width wanted, less what the panes need to keep
// kPanesMinWidth, or `panes_min_width` (what their tab strips need) when more, beside it (the 6-px
// margins and gap counted), never below 140. The sidebar gives way before the panes do.
float fitted_sidebar_width(float wanted, float window_w, float panes_min_width);
SbRect sidebar_toggle_rect();
float sidebar_search_top();  // band + 10, from the panel top
float sidebar_list_top();    // band + 46, from the panel top
float panel_bottom_room(float window_height);  // B = max(0, H − 12)

// Rows height of the section at a display index: smoothstep(open) × (rows × item height, + 140 for
// the open colour editor in Tags), × smoothstep(fold) for the dragged section.
float section_rows_height(const Sidebar& sb, std::size_t index);
float sidebar_content_height(const Sidebar& sb);
float clamped_sidebar_scroll(const Sidebar& sb, float window_height);

struct SectionSpan {
    float header_top = 0;  // list coordinates
    float rows_top = 0;
    float rows_height = 0;
    bool operator==(const SectionSpan&) const = default;
};
std::vector<SectionSpan> sidebar_section_spans(const Sidebar& sb, float scroll);
// The spans with the slide snapshot applied: what every hit test and drawing uses.
std::vector<SectionSpan> sidebar_section_layout(const Sidebar& sb, float scroll);
// Top of row `row` of a section, relative to its rows top (140 more below the colour editor's row).
float row_offset(const Sidebar& sb, std::size_t section, std::size_t row);

// Window y of the dragged header (6 without a section drag).
float dragged_section_top(const Sidebar& sb, float window_height);
void set_section_anim_offset(std::vector<SlideEntry>& list, SectionKind kind, float top);
// Re-targets the slide snapshot (when there is one) to the spans without scroll.
void snapshot_section_positions(Sidebar& sb);
// Takes a fresh snapshot: shown and target both at the current spans without scroll.
void take_slide_snapshot(Sidebar& sb);

// Popups (window coordinates); none when closed or without their section.
std::optional<SbRect> tag_popup_rect(const Sidebar& sb, float window_height);
std::optional<SbRect> layout_popup_rect(const Sidebar& sb, float window_height);
// The rectangle rule: m = rows × 26 + 10, width W − 16 within 80 … 168, x 22; below the anchor,
// or above it when its bottom would come within 4 px of the panel's bottom, never above y 10. A popup
// whose longest label (`label_width`) needs more grows to fit it (24 px of margins, at most 360 px),
// reaching over the panes beside a narrow sidebar.
SbRect popup_rect(float width, std::size_t rows, float anchor_top, float anchor_height, float window_height,
                  float label_width = 0);

// Search results: list top + 32 px per result, and the scroll clamped to the viewport.
float search_results_height(std::size_t count);
float clamped_results_scroll(std::size_t count, float scroll, float window_height);

// One frame of the sidebar's animations: show/hide over 0.22 s, section folds and the dragged-section
// fold over 0.18 s (linear), the slide after a reorder (eased), the tag spring-open timer. `dt` is the
// real frame time. True while anything moves.
bool step_sidebar_animation(Sidebar& sb, float dt);

}  // namespace folvin::sidebar
