/*
 * Turns a pointer position into a drop zone and applies tab drops to the pane tree, and separately
 * vets file drops. A tab drop finds the leaf under the pointer in the layout, classifies the
 * position within it, then splits the target, activates the tab or moves it. The layout must
 * describe the current tree, because a leaf id the tree doesn't know is fatal.
 */
#include "panes/drop_zones.h"

#include <algorithm>

#include "panes/leaf_geometry.h"
#include "panes/pane_hit.h"
#include "panes/path_keys.h"
#include "panes/tab_strip.h"
#include "ui/fatal.h"
#include "ui/window_chrome.h"

namespace folvin::panes {

namespace fs = std::filesystem;

// For a pane 200 wide and 100 high at the origin, (10, 20) gives dy = 200 < 300, the top band,
// although it is near the left edge too. (10, 50) passes both vertical tests and gives dx = 100 <
// 600, the left band.
DropZone drop_zone_at(const LeafRect& rect, float px, float py) {
    // In tenths, in double: exact for float inputs, so a pointer at exactly 30 % is on the band's edge.
    const double dx = 10.0 * (static_cast<double>(px) - rect.x), dy = 10.0 * (static_cast<double>(py) - rect.y);
    const double w = rect.w, h = rect.h;
    DropZone z;
    z.leaf_id = rect.id;
    if (dy < kDropBandTenths * h) {
        z = {true, SplitOrientation::Vertical, false, rect.id};
    } else if (dy > (10 - kDropBandTenths) * h) {
        z = {true, SplitOrientation::Vertical, true, rect.id};
    } else if (dx < kDropBandTenths * w) {
        z = {true, SplitOrientation::Horizontal, false, rect.id};
    } else if (dx > (10 - kDropBandTenths) * w) {
        z = {true, SplitOrientation::Horizontal, true, rect.id};
    }
    return z;
}

ui::Rect drop_zone_rect(const LeafRect& rect, const DropZone& zone) {
    if (!zone.split) return rect.rect();
    if (zone.orientation == SplitOrientation::Horizontal) {
        // A plain half, without the divider that drop_tab subtracts from the new pane's width.
        const float half = rect.w / 2;
        return {zone.new_after ? rect.x + half : rect.x, rect.y, half, rect.h};
    }
    const float half = rect.h / 2;
    return {rect.x, zone.new_after ? rect.y + half : rect.y, rect.w, half};
}

Tab take_tab(PaneLeaf& leaf, std::size_t index) {
    if (index >= leaf.tabs.size()) ui::fatal("tab index out of bounds");
    Tab tab = std::move(leaf.tabs[index]);
    leaf.tabs.erase(leaf.tabs.begin() + static_cast<std::ptrdiff_t>(index));
    // The active index is clamped to the last tab left; an emptied leaf stays at 0 (it is removed next).
    if (leaf.active >= leaf.tabs.size()) leaf.active = leaf.tabs.empty() ? 0 : leaf.tabs.size() - 1;
    // The hover state may refer to positions from before the erase.
    leaf.hovered_tab.reset();
    leaf.close_hovered = false;
    return tab;
}

void move_tab_within(PaneLeaf& leaf, std::size_t from, std::size_t insert) {
    if (from >= leaf.tabs.size()) return;
    Tab moved = take_tab(leaf, from);
    // The insertion index counts the tabs before the removal, so one past the old position shifts
    // down: from 1 with insert 3 lands at 2. Inserting at from or from + 1 leaves the order as it
    // was.
    const std::size_t at = std::min(insert > from ? insert - 1 : insert, leaf.tabs.size());
    leaf.tabs.insert(leaf.tabs.begin() + static_cast<std::ptrdiff_t>(at), std::move(moved));
    leaf.active = at;
}

namespace {

// Removes a source leaf that lost its last tab.
void remove_if_empty(PaneTree& tree, std::uint32_t id) {
    // The leaf is looked up by id and may still hold tabs, in which case nothing happens.
    const PaneLeaf* leaf = tree.root.find_leaf(id);
    if (leaf && leaf->tabs.empty()) tree.root.remove_leaf(id);
}

}  // namespace

TabDropResult drop_tab(PaneTree& tree, const PaneLayout& layout, std::uint32_t source, std::size_t index, float px,
                       float py) {
    const LeafRect* target_rect = leaf_at(layout, px, py);
    if (!target_rect) return TabDropResult::nothing;
    const LeafRect target = *target_rect;
    if (!tree.root.find_leaf(target.id)) ui::fatal("id from layout");
    PaneLeaf* src = tree.root.find_leaf(source);
    // Everything that can turn the drop down comes before take_tab, because a tab already taken
    // out would be lost on an early return.
    if (!src || index >= src->tabs.size()) return TabDropResult::nothing;
    // Splitting here would only empty the sole pane and replace it with another.
    if (tree.root.is_leaf() && src->tabs.size() == 1) return TabDropResult::nothing;

    const DropZone zone = drop_zone_at(target, px, py);
    if (zone.split) {
        Tab tab = take_tab(*src, index);
        const std::uint32_t id = tree.take_id();
        // Side by side, the new pane gets half of what the divider leaves, never below zero;
        // stacked, it keeps the full width.
        const float width =
            zone.orientation == SplitOrientation::Horizontal ? std::max((target.w - DIVIDER_THICKNESS) * 0.5f, 0.0f)
                                                             : target.w;
        if (!tree.root.split_leaf(target.id, zone.orientation, zone.new_after, PaneLeaf::make(id, std::move(tab), width),
                                  tree.next_node_id))
            ui::fatal("id from layout");
        // Only after the split, because the source may itself be the target and split_leaf has to
        // find it.
        remove_if_empty(tree, source);
        tree.focused_leaf_id = id;
        return TabDropResult::split;
    }
    // Handled before the tab is taken, so the tab order stays as it is.
    if (target.id == source) {
        src->active = index;
        return TabDropResult::activated;
    }
    Tab tab = take_tab(*src, index);
    PaneLeaf* dest = tree.root.find_leaf(target.id);
    dest->tabs.push_back(std::move(tab));
    dest->active = dest->tabs.size() - 1;
    dest->hovered_tab.reset();
    remove_if_empty(tree, source);
    tree.focused_leaf_id = target.id;
    return TabDropResult::moved;
}

bool check_file_drop_target(const FileDropTarget& target, const std::vector<fs::path>& dragged,
                            const std::optional<fs::path>& source_folder) {
    if (!is_real_folder_location(target.folder)) return false;
    for (const fs::path& p : dragged)
        if (same_location(p, target.folder)) return false;
    // A row is exempt from this test, and without a source folder there is nothing to compare.
    if (!target.on_row && source_folder && same_location(*source_folder, target.folder)) return false;
    return true;
}

std::vector<fs::path> drop_touched_folders(const fs::path& target, const std::optional<fs::path>& source_folder,
                                           const std::vector<fs::path>& dragged) {
    std::vector<fs::path> out;
    auto add = [&out](const fs::path& p) {
        // Compared by location, not by spelling, and the first spelling is kept. Target /a, source
        // /b and dragged /b/x and /b/y give /a, /b.
        if (std::none_of(out.begin(), out.end(), [&](const fs::path& q) { return same_location(p, q); }))
            out.push_back(p);
    };
    add(target);
    if (source_folder) add(*source_folder);
    for (const fs::path& p : dragged) add(p.parent_path());
    return out;
}

}  // namespace folvin::panes
