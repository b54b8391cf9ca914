#pragma once
// Saved workspaces the GUI tests prepare before a start: one-tab leaves, two panes side by side,
// and a config.ini that shows the sidebar with its layouts first.
#include <filesystem>
#include <fstream>

#include "settings/session.h"

namespace folvin::test::gui {

inline settings::PaneSpec one_tab_leaf(const std::filesystem::path& p) {
    settings::LeafSpec leaf;
    settings::TabSpec t;
    t.location = p;
    leaf.tabs = {t};
    return settings::PaneSpec::make_leaf(std::move(leaf));
}

// Two panes side by side at an even split, one tab each.
inline settings::LayoutNode two_panes(const std::filesystem::path& left, const std::filesystem::path& right) {
    settings::LayoutNode two;
    two.root = settings::PaneSpec::make_split(settings::SplitOrientation::side_by_side, 0.5f, one_tab_leaf(left),
                                              one_tab_leaf(right));
    return two;
}

// The terms accepted and the sidebar shown with its Layouts section on top.
inline void write_sidebar_config(const std::filesystem::path& settings_dir) {
    std::filesystem::create_directories(settings_dir);
    std::ofstream(settings_dir / "config.ini", std::ios::binary)
        << "agreement_accepted = 1\nsidebar_expanded = true\n"
           "sidebar_order = layouts,places,tags,recents,bookmarks,storage\n";
}

}  // namespace folvin::test::gui
