#pragma once
// Where a dragged tab or dragged files land, and what a tab drop does to the pane tree.
//
// A tab lands in its own tab strip (a reorder, decided by the caller from the strip's layout), in the
// middle of a pane, or in an edge band of a pane, which splits that pane. Files land on a tab of a tab
// strip, on a folder row of a details list, or on the folder a pane shows; a target that is not a real
// folder, that is one of the dragged paths, or that is the folder the files came from is refused.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "panes/pane_tree.h"
#include "ui/rect.h"

namespace folvin::panes {

// The share of a pane's width or height that each edge band takes, in tenths (30 %).
inline constexpr double kDropBandTenths = 3.0;

struct DropZone {
    bool split = false;  // false: the middle of the pane
    SplitOrientation orientation = SplitOrientation::Horizontal;
    bool new_after = false;  // the new pane goes right of or below the target
    std::uint32_t leaf_id = 0;
    bool operator==(const DropZone&) const = default;
};

// The zone of a pointer over a laid-out leaf. The top and bottom bands run across the whole width, so
// the corners belong to them; every band test is strict (30 % from the top is the middle).
DropZone drop_zone_at(const LeafRect& rect, float px, float py);

// The part of the leaf a zone covers: the whole leaf for the middle, else the half where the new pane
// would appear.
ui::Rect drop_zone_rect(const LeafRect& rect, const DropZone& zone);

// A tab dropped in its own strip at insertion index `insert` (tab_insert_index): it moves there and
// becomes the active tab.
void move_tab_within(PaneLeaf& leaf, std::size_t from, std::size_t insert);

// What a started tab drag released outside its own tab strip did.
enum class TabDropResult : std::uint8_t { nothing, activated, split, moved };

// Carries out the drop of tab `index` of leaf `source` at (px, py) over the laid-out tree: nothing over
// no leaf or when the tree is one leaf with one tab; the middle of the source pane activates the tab;
// the middle of another pane moves the tab there (active) and focuses that pane; an edge band makes a
// new pane for the tab beside the target and focuses it. A source pane left without tabs is removed.
TabDropResult drop_tab(PaneTree& tree, const PaneLayout& layout, std::uint32_t source, std::size_t index, float px,
                       float py);

// Takes tab `index` out of a leaf; the active index is clamped to the last tab (0 when none is left).
Tab take_tab(PaneLeaf& leaf, std::size_t index);

// Where dragged files would land.
struct FileDropTarget {
    std::filesystem::path folder;
    std::uint32_t leaf_id = 0;
    bool on_tab = false;  // a tab of the leaf's tab strip, `tab` its index
    std::size_t tab = 0;
    bool on_row = false;  // a folder row of a details list, `row` its visible index
    std::size_t row = 0;
    std::optional<std::uint32_t> item;  // a folder item of the icon grid, filmstrip or column view (entry)
};

// The acceptance test: a real folder (not This PC, the start page or a tag listing), none of the
// dragged paths, and not the folder the files came from unless the target is a details row.
bool check_file_drop_target(const FileDropTarget& target, const std::vector<std::filesystem::path>& dragged,
                            const std::optional<std::filesystem::path>& source_folder);

// The folders a drop touches, each once in the order of first appearance: the target, the source
// folder, then the parent of every dragged path.
std::vector<std::filesystem::path> drop_touched_folders(const std::filesystem::path& target,
                                                        const std::optional<std::filesystem::path>& source_folder,
                                                        const std::vector<std::filesystem::path>& dragged);

}  // namespace folvin::panes
