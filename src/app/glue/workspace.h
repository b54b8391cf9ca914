#pragma once
// The live pane tree and its saved form (the session body of session.ini and layouts.ini): restoring a
// tree at start, applying a saved layout to the running window, and capturing it at exit.
#include <cstdint>
#include <optional>
#include <vector>

#include "panes/layout_capture.h"
#include "panes/pane_tree.h"
#include "settings/session.h"
#include "ui/text_shaper.h"

namespace folvin::app {

struct UiState;

using panes::saved_location_of;
using panes::saved_tab_of;
using panes::tab_location_of;
using panes::tab_spec_of;

// session.ini as a pane tree for a window of that logical width (the focused leaf: the leaf at the
// saved index, else the first); none when the file is absent, unreadable or does not parse.
std::optional<panes::PaneTree> restore_workspace(const ui::TextShaper& text, float window_width);

// The saved form of the live tree.
settings::LayoutNode capture_workspace(const panes::PaneTree& tree);

// Replaces the window's panes by a saved layout: the pointer gesture and hover marks end, and every
// new leaf's folder statistics are loaded.
void apply_layout(UiState& ui, const settings::LayoutNode& layout, const ui::TextShaper& text);

// Folder statistics of every leaf (after a restore).
void load_all_dir_stats(UiState& ui, const ui::TextShaper& text);

// At exit: the active layout takes the window when it differs from what the layout holds (an unchanged
// window leaves layouts.ini as it is), and session.ini is written.
void save_workspace_at_exit(const panes::PaneTree& tree);

}  // namespace folvin::app
