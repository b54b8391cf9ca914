#pragma once
// The navigation bar under a leaf's tab strip: back, forward, up, history and bookmark buttons that
// appear left to right while they fit, and the path field with the breadcrumb trail (scrolled so the
// current folder's segment shows by default). Also the geometry of its two dropdowns (history and breadcrumb
// overflow), the hit codes of the hover and press handlers, and the drawing.
//
// Coordinates are relative to the leaf's top-left corner; the bar's top is the tab strip height.
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "panes/pane_tree.h"
#include "render/text.h"
#include "settings/theme.h"
#include "ui/draw_primitives.h"
#include "ui/frame_builder.h"
#include "ui/layout_metrics.h"
#include "ui/rect.h"

namespace folvin::panes {

using ui::PaneMetrics;
using ui::Rect;

inline constexpr float kNavButtonWidth = 24.0f;
inline constexpr float kNavButtonHeight = 22.0f;
inline constexpr float kChevronWidth = 18.0f;
inline constexpr float kHistoryMenuWidth = 360.0f;
inline constexpr float kHistoryRowHeight = 22.0f;
inline constexpr float kCrumbMenuWidth = 260.0f;
inline constexpr float kCrumbRowHeight = 24.0f;
inline constexpr std::size_t kCrumbMenuMaxRows = 18;

// Availability bits of a tab's buttons.
inline constexpr uint32_t kNavBack = 0x1;
inline constexpr uint32_t kNavForward = 0x100;
inline constexpr uint32_t kNavUp = 0x10000;

// The flags of a tab: back when the history index is above 0, forward when a later entry exists,
// up unless the location is This PC (the empty path).
uint32_t nav_flags(std::size_t history_index, std::size_t history_length, bool location_is_this_pc);

// The button slots in bar order.
enum class NavSlot : uint8_t { back = 0, forward = 1, up = 2, history = 3, bookmark = 4 };

struct NavButton {
    bool shown = false;
    Rect rect;
};

struct NavBarLayout {
    std::array<NavButton, 5> buttons{};
    Rect path;

    const NavButton& button(NavSlot s) const { return buttons[static_cast<std::size_t>(s)]; }
};

// The button top for a bar at `bar_top`: bar top + (bar height − 22) / 2.
float nav_button_top(float bar_top);

NavBarLayout nav_bar_layout(float leaf_width, const PaneMetrics& m);

struct CrumbRect {
    bool has_chevron = false;
    Rect chevron;
    Rect segment;
};

// The spot at the path field's right end that the segments leave empty, however long the trail: a
// press there starts typing a path.
inline constexpr float kPathTypingSpot = 32.0f;

// Total width of a trail: the segment widths (label + 12) and an 18-px chevron between neighbours.
float breadcrumb_total_width(std::span<const float> label_widths);

// One record per segment: segments label width + 12 wide (at most the room the field gives them, the
// field less its typing spot), chevrons between them. When the trail is wider than that room, it is
// shifted so that the current folder's segment (`current`, or the last one when the trail has none)
// ends at the room's right end, and trail_scroll (clamped) moves it from there: up to the first
// segment one way, to the trail's end the other. A segment that the field's left edge would cut goes
// out of sight whole.
std::vector<CrumbRect> breadcrumb_layout(std::span<const float> label_widths, float trail_scroll, std::size_t current,
                                         float leaf_width, const PaneMetrics& m);

// A wheel turn over the path field (vertical delta in pixels): applied only when the trail is wider
// than its room by more than 0.5 px. Gives the new trail scroll.
float wheel_trail_scroll(float trail_scroll, float delta, std::span<const float> label_widths, std::size_t current,
                         float leaf_width, const PaneMetrics& m);

// Where a dropdown may stand across, in leaf coordinates: the dropdowns float over the other panes
// and the sidebar, so only the window's 6-px margins bound them. Unbounded by default.
struct DropdownBounds {
    float min_x = -std::numeric_limits<float>::infinity();
    float max_x = std::numeric_limits<float>::infinity();
};
// The bounds of a leaf at window x `leaf_x` in a window `window_width` wide.
DropdownBounds dropdown_bounds(float leaf_x, float window_width);

// The history dropdown under the bar: at the history button (or the path field when the button is
// hidden), 360 wide, 22-px rows inside 4-px margins; moved left as far as it must to end inside the
// bounds.
Rect history_menu_rect(std::size_t history_length, float leaf_width, const PaneMetrics& m, DropdownBounds bounds = {});

// The breadcrumb overflow dropdown at x under the bar: 260 wide, at most 18 rows of 24 px; moved
// into the bounds as the history dropdown is.
Rect crumb_menu_rect(float menu_x, std::size_t rows, const PaneMetrics& m, DropdownBounds bounds = {});

// The row of a dropdown under y: floor((y − top − 4) / row height), and whether it is a row.
std::pair<int64_t, bool> dropdown_row_at(float y, float list_top, float row_height, std::size_t count);

// Codes of a NavBarHit (the navigation-bar element under the pointer, held per leaf).
namespace nav_hit {
inline constexpr int32_t none = -1;
inline constexpr int32_t back = 0;
inline constexpr int32_t forward = 1;
inline constexpr int32_t up = 2;
inline constexpr int32_t history_button = 3;
inline constexpr int32_t history_row = 4;  // index = row
inline constexpr int32_t bookmark = 5;
inline constexpr int32_t segment = 6;      // index = segment
inline constexpr int32_t chevron = 7;      // index = the segment before it
inline constexpr int32_t crumb_row = 8;    // index = row
inline constexpr int32_t path_empty = 9;   // index = segment count
}  // namespace nav_hit

// The open breadcrumb overflow menu as the hit test needs it.
struct CrumbMenuGeometry {
    float x = 0;
    std::size_t rows = 0;
};

// What the hit test reads of the tab.
struct NavTabState {
    uint32_t flags = 0;
    std::size_t history_length = 0;
    std::span<const float> trail_widths;  // label width of every breadcrumb segment
    float trail_scroll = 0;
    std::size_t current_segment = SIZE_MAX;  // the segment showing the location
};

NavBarHit nav_bar_hit_test(const NavTabState& tab, float x, float y, float leaf_width, bool history_open,
                           const std::optional<CrumbMenuGeometry>& crumb_menu, const PaneMetrics& m,
                           DropdownBounds bounds = {});

// A dropdown panel: the rect in colours[0], a 1-px bottom line in colours[1], then the selected and
// the hovered row (rect x + 2, rect y + 4 + row × row height, width − 4, row height; radius 4) in
// colours[2] and colours[3].
void push_dropdown_background(ui::FrameLayer& layer, const std::array<ui::PackedColor, 4>& colours, float ox,
                              float oy, const Rect& rect, float row_height, std::optional<std::size_t> selected,
                              std::optional<std::size_t> hovered);

// What the bar draws.
struct NavBarDraw {
    NavTabState tab;
    std::span<const render::TextLabel* const> trail_labels;  // one per segment
    std::size_t first_missing_segment = SIZE_MAX;
    bool bookmarked = false;
    bool history_open = false;
    NavBarHit hover;
    float leaf_x = 0, leaf_y = 0, leaf_width = 0;
    uint16_t font_px = 14;
    const render::TextLabel* left_arrow = nullptr;   // "←"
    const render::TextLabel* right_arrow = nullptr;  // "→"
    const render::TextLabel* up_arrow = nullptr;     // "↑"
    const render::TextLabel* down_tri = nullptr;     // "▾"
    const render::TextLabel* chevron = nullptr;      // "▸"
    const render::TextLabel* ellipsis = nullptr;     // "…", ending a segment label cut to the field
};

// Draws the bar onto layer 0: bottom line, hover fills, bookmark ribbon and arrows unclipped, the
// breadcrumbs under the path field's clip.
void draw_nav_bar(ui::FrameBuilder& builder, const NavBarDraw& d, const PaneMetrics& m,
                  const settings::ThemeColors& theme);

// The leaf's open dropdowns, drawn by the frame collector onto layer 1 over every leaf and unclipped
// by the leaf (they may reach over its neighbours, within `bounds`): the history
// list (its rows the leaf's history labels, the current entry marked) and the breadcrumb overflow
// menu (at most 18 rows); panels in entries 42 and 43, the marked row in 44, the hovered row in 45,
// row texts in 47 from 10 px in, cut with the ellipsis.
void draw_nav_dropdowns(ui::FrameLayer& layer, const PaneLeaf& leaf, float leaf_x, float leaf_y, float leaf_width,
                        const PaneMetrics& m, const render::TextLabel& ellipsis, uint16_t font_px,
                        const settings::ThemeColors& theme, DropdownBounds bounds = {});

}  // namespace folvin::panes
