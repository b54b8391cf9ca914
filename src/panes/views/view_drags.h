#pragma once
// The drags the gallery and the column view arm with a press: the filmstrip's scrollbar (7), the
// information panel's edge (8), the filmstrip's edge (9), the information panel's scrollbars (10) and
// the column view's preview splitter (11). A press finds the target and its grab offset (and applies
// what the press itself moves); every pointer move then follows with the pointer less that offset.
//
// Coordinates are leaf-relative; width and height are the leaf's, `bottom_inset` its bottom bar.
#include <array>
#include <cstdint>
#include <optional>

#include "panes/tab.h"
#include "render/text.h"

namespace folvin::panes {

inline constexpr std::uint8_t kDragFilmstripScroll = 7;
inline constexpr std::uint8_t kDragInfoResize = 8;
inline constexpr std::uint8_t kDragFilmstripResize = 9;
inline constexpr std::uint8_t kDragInfoScroll = 10;
inline constexpr std::uint8_t kDragPreviewColumn = 11;

struct ViewDragStart {
    std::uint8_t kind = 0;
    float offset = 0;
    bool vertical = false;  // kind 10: the vertical bar
};

// A press in the gallery on its information panel's scrollbars or edge, or on the filmstrip's
// scrollbar or edge (in the order a press tries them). A scrollbar press moves at once (the thumb
// jumps to the pointer off the thumb).
std::optional<ViewDragStart> gallery_drag_press(Tab& tab, float x, float y, float width, float height,
                                                float bottom_inset, const std::array<render::TextLabel, 10>& headers);
// A press on the column view's preview splitter.
std::optional<ViewDragStart> column_drag_press(const Tab& tab, float x, float y, float width, float height,
                                               float bottom_inset, float top_offset);

// One pointer move of a drag of that kind; true when a stored value changed.
bool drag_view_edge(Tab& tab, std::uint8_t kind, float x, float y, float width, float height, float bottom_inset,
                    float grab, bool vertical, const std::array<render::TextLabel, 10>& headers);

}  // namespace folvin::panes
