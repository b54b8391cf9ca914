#pragma once
// The frame's tooltip: once per frame, before collection, the hover records decide which tooltip the
// window shows (a sidebar search result, a folder-statistics cell of the details list, then a toolbar
// button), its lines are shaped when its content changed, its anchor follows the element, and the delay
// and fade advance.
#include <cstdint>
#include <optional>

#include "ui/rect.h"
#include "ui/text_shaper.h"
#include "ui/tooltip_text.h"

namespace folvin::panes {
struct PaneLayout;
}

namespace folvin::app {

struct UiState;

// The hovered result of the sidebar's file search: its content and the result row's rect; none when
// no result is hovered or the index names no result.
struct SearchResultHover {
    ui::SearchResultTip tip;
    ui::Rect anchor;
};
std::optional<SearchResultHover> hovered_search_result(const UiState& ui, float window_height);

// The hovered folder-statistics cell: its content and the cell's rect (logical pixels); none when no
// statistics cell is hovered or the record no longer matches the model (leaf gone, row outside the list,
// column not shown).
struct StatsCellHover {
    ui::StatsCellTip tip;
    ui::Rect anchor;
};
std::optional<StatsCellHover> hovered_stats_cell(UiState& ui, const panes::PaneLayout& layout);

// The hovered toolbar button (navigation bar and tab strip): its id (0..17), state byte and rect.
struct ToolbarHover {
    std::uint8_t id = 0;
    std::uint8_t state = 0;
    ui::Rect anchor;
};
std::optional<ToolbarHover> hovered_toolbar_button(UiState& ui, const panes::PaneLayout& layout,
                                                   std::uint32_t window_w);

// Shows, moves or hides the tooltip for this frame's hover, then steps it by the frame interval (seconds,
// real time). True while it still changes (another frame is due).
bool update_tooltip(UiState& ui, const panes::PaneLayout& layout, std::uint32_t window_w, std::uint32_t window_h,
                    float interval, const ui::TextShaper& shaper);

}  // namespace folvin::app
