#pragma once
// What the pointer is on in the icon grid, the gallery and the column view of a leaf, from the
// views' own geometry: the item under it (for hover, presses and drops), the items a marquee
// rectangle covers, and the wheel's scroll of those views.
//
// Points are window coordinates; each function lays the leaf's content out itself.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "panes/drop_zones.h"
#include "panes/pane_tree.h"
#include "render/text.h"
#include "ui/rect.h"

namespace folvin::panes {

// An item of the icon grid or the filmstrip (a visible row index) with the check-box flag, or an
// item of the column view.
struct ViewPointer {
    std::optional<std::size_t> row;
    bool check_box = false;
    std::optional<ColumnRowHit> column;
};

// None unless the active tab shows the icon grid, the gallery or the column view of a listed location
// and the point lies in the view's content (not in the side detail panel).
std::optional<ViewPointer> leaf_view_pointer(const PaneLeaf& leaf, const LeafRect& rect, float x, float y);

// The entry under a point in the active tab's view, whatever the view (details row, grid item,
// filmstrip thumbnail, column item); none elsewhere.
std::optional<std::uint32_t> leaf_entry_at(const PaneLeaf& leaf, const LeafRect& rect, float x, float y);

// Where an entry's item is drawn in the icon grid, the filmstrip or the column view (window
// coordinates); none when it is not in view.
std::optional<ui::Rect> leaf_item_rect(const PaneLeaf& leaf, const LeafRect& rect, std::uint32_t entry);

// Where the inline rename box sits over a path's item in the icon grid (under the icon, or over the
// name of a list-mode row), the gallery (over the image area, only while the item is the one shown)
// or the column view (over the name in its column), in window coordinates; none when the item is not
// in view or the tab shows the details list.
std::optional<ui::Rect> view_rename_rect(const PaneLeaf& leaf, const LeafRect& rect, const std::filesystem::path& path);

// The paths of the items a marquee rectangle (window coordinates) covers in the icon grid, the
// gallery's filmstrip or the column view.
std::vector<std::filesystem::path> view_items_in_marquee(const PaneLeaf& leaf, const LeafRect& rect,
                                                         const ui::Rect& marquee);

// The wheel over the column view or the gallery at a leaf-relative point, scrolled by (px, py)
// pixels (a line delta already turned into pixels): a column or the row of columns; the gallery's
// information panel (measured with the column headers) or its position. True when something moved.
bool scroll_other_view(PaneLeaf& leaf, const LeafRect& rect, float lx, float ly, float px, float py, bool pixel_delta,
                       const std::array<render::TextLabel, 10>* headers);

// The candidate under (px, py) in a laid-out leaf, whatever its view, before the acceptance test: in the tab strip a tab
// body (anything else there gives none), in the details list a folder row, elsewhere the folder the
// active tab shows. `window_width` places the strip's chrome insets.
std::optional<FileDropTarget> file_drop_candidate(const PaneLeaf& leaf, const LeafRect& rect, float window_width,
                                                  float px, float py);

}  // namespace folvin::panes
