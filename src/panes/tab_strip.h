#pragma once
// The tab strip at the top of every pane leaf: the tabs' widths (full names or one shrunken width),
// one scrolled row or wrapped rows, the hit test, the insertion index of a dragged tab, the wheel
// and per-frame scroll clamp, and the drawing.
//
// Coordinates are relative to the leaf's top-left corner. Tabs are 22 px tall; a one-row strip is
// row height + 8 × SPACING tall and every further row adds 28 px.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "render/text.h"
#include "settings/theme.h"
#include "ui/frame_builder.h"
#include "ui/rect.h"

namespace folvin::panes {

using ui::Rect;

inline constexpr float kTabHeight = 22.0f;
inline constexpr float kTabGap = 8.0f;
inline constexpr float kNewTabWidth = 21.0f;
inline constexpr float kTabRowPitch = 28.0f;
inline constexpr float kTabMinWidth = 80.0f;
inline constexpr float kTabMaxWidth = 180.0f;

// The height of a one-row strip: FONT_SIZE + 16 × SPACING.
float one_row_strip_height();

struct TabRect {
    float x = 0, y = 0, width = 0;
    bool operator==(const TabRect&) const = default;
};

struct TabStripLayout {
    std::vector<TabRect> tabs;  // one per shown tab, in tab order
    uint32_t rows = 1;
    Rect new_tab;               // 21 × 22
    float strip_height = 0;     // one-row height + 28 × (rows − 1)
    float content_width = 0;    // scroll mode: first tab to the new-tab button's right edge; wrap: usable width
};

// A tab's natural width: its title's width + 60 (padding, close button).
float tab_natural_width(const render::TextLabel& title);

// Lays the tabs out. full_names: each natural width clamped to 80..180; otherwise every tab gets
// min(clamp(fit, 80, 180), clamp(widest natural, 80, 180)). scroll: one row; otherwise wrapped at
// leaf width − right inset.
TabStripLayout tab_strip_layout(std::span<const float> natural_widths, bool full_names, bool scroll, float leaf_width,
                                float left_inset, float right_inset);

// tab_strip_layout with the process-wide settings: full names when `tab_width_mode` is 1, one
// scrolled row when `tab_overflow` is 1.
TabStripLayout tab_strip_layout_for_settings(std::span<const float> natural_widths, float leaf_width,
                                             float left_inset, float right_inset);

// The layout with every tab and the new-tab button moved left by the scroll offset.
TabStripLayout scroll_tab_strip_layout(TabStripLayout layout, float scroll);

// The narrowest leaf whose strip shows a tab and the new-tab button beside it (beside the window's
// buttons or in a row below them): 12 × SPACING before the tab, the tab at its narrowest, the gap and
// the button.
float tab_strip_min_width();

// Where the tabs start (left inset + 12 × SPACING) and how wide the tab area is.
float tab_area_start(float left_inset);
float tab_area_width(float leaf_width, float left_inset, float right_inset);

// The greatest scroll offset of a scroll-mode layout (0 when everything fits).
float max_tab_strip_scroll(const TabStripLayout& unscrolled, float leaf_width, float left_inset, float right_inset);

// The per-frame clamp: scroll mode clamps to [0, max]; wrap mode gives 0.
float clamp_tab_strip_scroll(float scroll, bool scroll_mode, const TabStripLayout& unscrolled, float leaf_width,
                             float left_inset, float right_inset);

// The scroll offset nearest to `scroll` that shows tab `index` whole (its start when it is wider than
// the tab area); `scroll` when everything fits or there is no such tab.
float reveal_tab_in_strip(float scroll, const TabStripLayout& unscrolled, std::size_t index, float leaf_width,
                          float left_inset, float right_inset);

// A wheel turn over the strip (delta already in pixels): applied only when the scroll-mode content
// is wider than the tab area by more than 0.5 px. Gives the new offset.
float wheel_tab_strip_scroll(float scroll, float delta, const TabStripLayout& scroll_mode_layout, float leaf_width,
                             float left_inset, float right_inset);

// The wheel delta the strip scrolls by: the negated vertical delta when it is the larger, else the
// horizontal one.
float tab_strip_wheel_delta(float dx, float dy);

enum class TabStripHitCode : uint8_t { tab = 0, close = 1, new_tab = 2, none = 255 };

struct TabStripHit {
    TabStripHitCode code = TabStripHitCode::none;
    std::size_t index = 0;  // the tab, for codes tab and close
    bool operator==(const TabStripHit&) const = default;
};

// The hit under (x, y) in a scrolled layout. The close button of a tab counts only on the active tab
// or the tab marked hovered.
TabStripHit tab_strip_hit_test(const TabStripLayout& scrolled, std::size_t active, std::optional<std::size_t> hovered,
                               float leaf_width, float left_inset, float right_inset, float x, float y);

// Where a tab dragged to x lands: the first tab whose centre lies right of x, else the tab count.
std::size_t tab_insert_index(const TabStripLayout& scrolled, float x);

// What the strip draws besides the layout: the per-tab titles and the leaf's hover marks.
struct TabStripDraw {
    std::span<const render::TextLabel* const> titles;  // one per laid-out tab
    std::size_t active = 0;
    std::optional<std::size_t> hovered_tab;
    bool close_hovered = false;
    bool new_tab_hovered = false;
    bool focused_leaf = false;
    bool joins_left = false;
    bool joins_right = false;
    bool scroll_mode = true;
    float scroll = 0;
    float leaf_x = 0, leaf_y = 0, leaf_width = 0;
    float left_inset = 0, right_inset = 0;
    float strip_clip_height = 0;  // the leaf's stored tab strip height
    uint16_t font_px = 14;
    const render::TextLabel* close_glyph = nullptr;  // "×"
    const render::TextLabel* plus_glyph = nullptr;   // "+"
    const render::TextLabel* ellipsis = nullptr;     // "…"
};

// Draws the strip onto layer 0 from an unscrolled layout: background, bottom line and scroll
// indicator unclipped, then the tabs under the clip of the tab area.
void draw_tab_strip(ui::FrameBuilder& builder, const TabStripLayout& unscrolled, const TabStripDraw& d,
                    const settings::ThemeColors& theme);

}  // namespace folvin::panes
