#pragma once
// Pointer gestures of the panes: the kinds a press arms, how each follows the pointer while the left
// button is held, and what its release does. A gesture holds the pointer (captured through the window)
// from the press that arms it to the release that ends it.
#include <cstdint>
#include <optional>

#include "app/ui_state.h"
#include "ui/rect.h"
#include "ui/text_shaper.h"

namespace folvin::app {

inline constexpr std::uint8_t kGestureDivider = 0;       // target: split id
inline constexpr std::uint8_t kGestureTabPress = 1;      // target: leaf id; index: tab
inline constexpr std::uint8_t kGestureHeaderPress = 2;   // target: leaf id; column: kind
inline constexpr std::uint8_t kGestureColumnResize = 3;  // target: leaf id; column: code; offset: width
inline constexpr std::uint8_t kGestureScrollbar = 4;     // target: leaf id; offset: grab offset
inline constexpr std::uint8_t kGestureFilmstripScroll = 7;  // target: leaf id; offset: grab offset
inline constexpr std::uint8_t kGestureInfoResize = 8;       // target: leaf id; offset: from the panel's edge
inline constexpr std::uint8_t kGestureFilmstripResize = 9;  // target: leaf id; offset: from the strip's edge
inline constexpr std::uint8_t kGestureInfoScroll = 10;      // target: leaf id; offset: grab; column: 1 vertical
inline constexpr std::uint8_t kGesturePreviewColumn = 11;   // target: leaf id; offset: from the column's left x
inline constexpr std::uint8_t kGestureMarquee = 13;      // target: leaf id; ctrl: keep the selection
inline constexpr std::uint8_t kGestureFileDrag = 14;     // target: leaf id; index: tab

// How far the pointer moves before a tab, column header or file press becomes a drag.
inline constexpr float kDragStartDistance = 6.0f;

// The leaf a gesture acts on with its laid-out rect; both null when the leaf has gone or has no tab,
// the rect null when the leaf is not laid out.
std::pair<panes::PaneLeaf*, const panes::LeafRect*> gesture_leaf(UiState& ui, std::uint32_t w, std::uint32_t h);

// The gesture follows the pointer (`cursor_x`, `cursor_y`); true when something visible changed.
bool move_gesture(UiState& ui, const ui::TextShaper& text, std::uint32_t w, std::uint32_t h);

// Where a press at window y lies in a leaf's details list, measured from its first row at scroll 0
// (the marquee's anchor, which stays with its rows when the list scrolls).
float marquee_anchor(const panes::PaneLeaf& leaf, const panes::LeafRect& r, float y);

// The marquee's rectangle in window coordinates, clipped to its leaf; none before it has started, for
// a leaf that is gone, or when it has no area.
std::optional<ui::Rect> marquee_rect(const UiState& ui, std::uint32_t w, std::uint32_t h);

// The left button's release ends the gesture (kind none afterwards); its kind decides what the release
// does: a tab drag reorders its strip, moves the tab to another pane or splits a pane for it. A file
// drag ended here drops nothing (its release goes through drop_dragged_files). True when something
// visible changed. w, h: the logical window size.
bool finish_gesture(UiState& ui, const ui::TextShaper& text, std::uint32_t w, std::uint32_t h);

// Ends the gesture without its release (Escape, a press that finds a gesture whose release was lost,
// the window losing the focus), each through its own end: a started column drag settles where it is, a
// started marquee gives back the selection held before it, a tab or file drag is abandoned (nothing
// moves, nothing is dropped); what the gesture carried and marked goes with it. True when one was
// under way.
bool cancel_gesture(UiState& ui, const ui::TextShaper& text, std::uint32_t w, std::uint32_t h);

// Where a started tab drag would drop in its own leaf's tab strip: the insertion index and the
// insertion bar's top-left corner (window coordinates); none while the pointer is outside that strip.
struct TabDrop {
    std::size_t index = 0;
    float bar_x = 0, bar_y = 0;
};
std::optional<TabDrop> tab_drop(const UiState& ui, std::uint32_t w, std::uint32_t h);
std::optional<std::size_t> tab_drop_index(const UiState& ui, std::uint32_t w, std::uint32_t h);

}  // namespace folvin::app
