#pragma once
// The live pane tree and its saved form (the session body of session.ini and layouts.ini): restoring a
// tree at start and capturing it at exit.
#include <cstdint>
#include <optional>
#include <vector>

#include "panes/pane_tree.h"
#include "settings/session.h"
#include "ui/text_shaper.h"

namespace folvin::app {

// The tab location of a saved location, and back.
std::filesystem::path tab_location_of(const settings::Location& location);
settings::Location saved_location_of(const std::filesystem::path& location);

panes::SavedTabSpec saved_tab_of(const settings::TabSpec& spec);
settings::TabSpec tab_spec_of(const panes::Tab& tab);

struct RestoredTree {
    panes::PaneNode root;
    std::vector<std::uint32_t> leaf_ids;  // in creation (tree) order
    std::uint32_t next_id = 1;
};

// Builds the live tree of a saved one: node ids from `first_id` on, every leaf `leaf_width` wide,
// every tab listed.
RestoredTree pane_tree_from_layout(const ui::TextShaper& text, const settings::PaneSpec& spec, float leaf_width,
                                   std::uint32_t first_id = 1);

// session.ini as a pane tree (the focused leaf: the leaf at the saved index, else the first); none when
// the file is absent, unreadable or does not parse.
std::optional<panes::PaneTree> restore_workspace(const ui::TextShaper& text, float leaf_width);

// The saved form of the live tree.
settings::LayoutNode capture_workspace(const panes::PaneTree& tree);

// At exit: the active layout takes the window when it differs from what the layout holds (an unchanged
// window leaves layouts.ini as it is), and session.ini is written.
void save_workspace_at_exit(const panes::PaneTree& tree);

}  // namespace folvin::app
