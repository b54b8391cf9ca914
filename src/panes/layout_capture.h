#pragma once
// The pane tree as a saved layout (the body of session.ini and of every layout in layouts.ini) and
// back: capture_layout describes the live tree without ids, listings or animation state;
// PaneNode::from_layout and apply_layout build a live tree from a description, with new ids, every
// tab listed afresh and every leaf settled.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "panes/pane_tree.h"
#include "settings/session.h"
#include "ui/text_shaper.h"

namespace folvin::panes {

// A tab's location as the layout saves it, and back.
std::filesystem::path tab_location_of(const settings::Location& location);
settings::Location saved_location_of(const std::filesystem::path& location);

// One tab's saved record and back (the zoom level travels as its size class).
SavedTabSpec saved_tab_of(const settings::TabSpec& spec);
settings::TabSpec tab_spec_of(const Tab& tab);

// The description of the live tree; `focused` is the focused leaf's position among the leaves in
// tree order. Never changes the tree.
settings::LayoutNode capture_layout(const PaneTree& tree);

// The pane width the layout is built for in a window of that logical width: the window less its
// two 6-px margins, never negative.
float layout_pane_width(float window_width);

// Replaces the live tree by one built from the description: ids continue from the tree's counter,
// the focus goes to the leaf at the saved position (else the first new leaf), hover marks are
// cleared. Answers the new leaf ids in tree order (the caller loads their folder statistics).
std::vector<std::uint32_t> apply_layout(PaneTree& tree, const settings::LayoutNode& layout, const ui::TextShaper& text,
                                        float window_width);

// The tree restored at start-up: ids from 1, the focus as apply_layout chooses it.
struct RestoredLayout {
    PaneTree tree;
    std::vector<std::uint32_t> leaf_ids;
};
RestoredLayout restore_layout(const settings::LayoutNode& layout, const ui::TextShaper& text, float window_width);

}  // namespace folvin::panes
