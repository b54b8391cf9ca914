/*
 * Translates between the live pane tree and its saved form, in both directions. Restoring loads
 * the session and rebuilds the tree node by node through build_node and saved_tab_of; saving walks
 * the tree through capture_node and tab_spec_of. Node ids are not saved: they are handed out
 * afresh on restore, so focus is stored as a position among the leaves. At exit one capture serves
 * both the active layout and the session file.
 */
#include "app/workspace.h"

#include "files/virtual_locations.h"
#include "settings/layouts.h"
#include "settings/settings_values.h"
#include "settings/view_settings.h"

namespace folvin::app {

// An ordinary path passes through unchanged. Any other location goes through its text form, which
// the files side turns into the path it uses for virtual locations.
std::filesystem::path tab_location_of(const settings::Location& location) {
    if (const auto* p = std::get_if<std::filesystem::path>(&location)) return *p;
    return files::location_from_session_text(settings::location_text(location));
}

// The reverse of tab_location_of: only virtual locations take the detour through text.
settings::Location saved_location_of(const std::filesystem::path& location) {
    if (!files::is_virtual_location(location)) return location;
    return settings::parse_location(files::location_to_session_text(location));
}

// Mirrors tab_spec_of field by field. A view setting added to one of them must be added to the
// other, or it is lost between saving and restoring.
panes::SavedTabSpec saved_tab_of(const settings::TabSpec& s) {
    panes::SavedTabSpec out;
    out.location = tab_location_of(s.location);
    out.icon_size_class = s.icon_size_class;
    panes::TabViewSpec& v = out.view;
    v.view_mode = s.view;
    v.sort_key = s.sort_key;
    v.ascending = s.sort_order == settings::SortOrder::ascending;
    v.grouping = s.grouping;
    v.strip_side = s.filmstrip_side;
    v.strip_thumb_size = s.filmstrip_size;
    v.strip_floating = s.filmstrip_floating;
    v.info_hidden = s.info_hidden;
    v.info_side = s.info_side;
    v.info_width = s.info_size;
    v.detail_hidden = s.detail_off;
    v.detail_side = s.detail_side;
    v.detail_size = s.detail_size;
    return out;
}

settings::TabSpec tab_spec_of(const panes::Tab& tab) {
    const panes::TabViewSpec v = tab.view_spec();
    settings::TabSpec s;
    s.location = saved_location_of(tab.location);
    s.view = v.view_mode;
    // The live view holds a zoom level but the saved form a size class, so the conversion is made
    // on saving; saved_tab_of passes the class on as it is.
    s.icon_size_class = settings::icon_size_class(v.zoom_level);
    s.sort_key = v.sort_key;
    s.sort_order = v.ascending ? settings::SortOrder::ascending : settings::SortOrder::descending;
    s.grouping = v.grouping;
    s.filmstrip_side = v.strip_side;
    s.filmstrip_size = v.strip_thumb_size;
    s.filmstrip_floating = v.strip_floating;
    s.info_hidden = v.info_hidden;
    s.info_side = v.info_side;
    s.info_size = v.info_width;
    s.detail_off = v.detail_hidden;
    s.detail_side = v.detail_side;
    s.detail_size = v.detail_size;
    return s;
}

namespace {

// Ids are given in preorder: a split takes its own before its children, the first child before the
// second. Starting at 1, a split of a leaf and a split of two leaves gets 1 for the outer split, 2
// for the leaf, 3 for the inner split and 4 and 5 for its leaves; leaf_ids is then 2, 4, 5.
panes::PaneNode build_node(const ui::TextShaper& text, const settings::PaneSpec& spec, float leaf_width,
                           std::uint32_t& next_id, std::vector<std::uint32_t>& leaf_ids) {
    if (const settings::LeafSpec* l = spec.leaf()) {
        std::vector<panes::SavedTabSpec> specs;
        specs.reserve(l->tabs.size());
        for (const auto& t : l->tabs) specs.push_back(saved_tab_of(t));
        std::vector<panes::Tab> tabs = panes::build_tabs_from_specs(text, specs);
        // A leaf needs at least one tab: front() and the size minus one below both rely on it.
        if (tabs.empty()) tabs.push_back(panes::Tab::open(text, files::welcome_location()));
        const std::uint32_t id = next_id++;
        panes::PaneLeaf leaf = panes::PaneLeaf::make(id, std::move(tabs.front()), leaf_width);
        for (std::size_t i = 1; i < tabs.size(); ++i) leaf.tabs.push_back(std::move(tabs[i]));
        // The saved index may lie past the tabs that were built: 4 with three tabs becomes 2.
        leaf.active = std::min(l->active, leaf.tabs.size() - 1);
        leaf.column_order.assign(l->column_order.begin(), l->column_order.end());
        leaf_ids.push_back(id);
        return panes::PaneNode::leaf(std::move(leaf));
    }
    // A spec that is not a leaf must be a split with both children set, as they are dereferenced
    // unchecked.
    const settings::SplitSpec& s = *spec.split();
    panes::PaneSplit split;
    split.id = next_id++;
    // The ratio comes from saved data, so it is brought into the allowed range here.
    split.ratio = panes::clamp_split_ratio(s.ratio);
    split.orientation = s.orientation == settings::SplitOrientation::side_by_side ? panes::SplitOrientation::Horizontal
                                                                                  : panes::SplitOrientation::Vertical;
    // These stay two separate statements in this order, because both advance next_id and append to
    // leaf_ids.
    split.first = std::make_unique<panes::PaneNode>(build_node(text, *s.first, leaf_width, next_id, leaf_ids));
    split.second = std::make_unique<panes::PaneNode>(build_node(text, *s.second, leaf_width, next_id, leaf_ids));
    return panes::PaneNode{std::move(split)};
}

settings::PaneSpec capture_node(const panes::PaneNode& node) {
    if (const panes::PaneLeaf* leaf = node.as_leaf()) {
        settings::LeafSpec l;
        for (const auto& t : leaf->tabs) l.tabs.push_back(tab_spec_of(t));
        l.active = leaf->active;
        // The two column lists can differ in length. Copying stops at the shorter one, and the
        // remaining saved columns keep their defaults.
        for (std::size_t i = 0; i < l.column_order.size() && i < leaf->column_order.size(); ++i)
            l.column_order[i] = leaf->column_order[i];
        return settings::PaneSpec::make_leaf(std::move(l));
    }
    const panes::PaneSplit& s = *node.as_split();
    // The two captures share no counter, so unlike in build_node their order does not matter.
    return settings::PaneSpec::make_split(s.orientation == panes::SplitOrientation::Horizontal
                                              ? settings::SplitOrientation::side_by_side
                                              : settings::SplitOrientation::stacked,
                                          s.ratio, capture_node(*s.first), capture_node(*s.second));
}

}  // namespace

RestoredTree pane_tree_from_layout(const ui::TextShaper& text, const settings::PaneSpec& spec, float leaf_width,
                                   std::uint32_t first_id) {
    RestoredTree out{panes::PaneNode{}, {}, first_id};
    // next_id is advanced in place and ends one past the last id used.
    out.root = build_node(text, spec, leaf_width, out.next_id, out.leaf_ids);
    return out;
}

// Gives nothing when no session could be loaded, leaving the caller to supply a tree.
std::optional<panes::PaneTree> restore_workspace(const ui::TextShaper& text, float leaf_width) {
    std::optional<settings::LayoutNode> saved = settings::load_session_ini();
    if (!saved) return std::nullopt;
    RestoredTree restored = pane_tree_from_layout(text, saved->root, leaf_width);
    panes::PaneTree tree;
    tree.root = std::move(restored.root);
    // Nodes created later continue from here, clear of the restored ids.
    tree.next_node_id = restored.next_id;
    // A saved position past the last leaf falls back to the first leaf.
    if (saved->focused < restored.leaf_ids.size())
        tree.focused_leaf_id = restored.leaf_ids[saved->focused];
    else
        tree.focused_leaf_id = restored.leaf_ids.empty() ? 1 : restored.leaf_ids.front();
    return tree;
}

// The position found here matches a restore only if collect_leaf_ids lists leaves in build_node's
// order, first child before second. With leaves 2, 4, 5 and focus on 4, position 1 is saved. If no
// leaf has the focused id, the default position stays.
settings::LayoutNode capture_workspace(const panes::PaneTree& tree) {
    settings::LayoutNode out;
    out.root = capture_node(tree.root);
    std::vector<std::uint32_t> ids;
    tree.root.collect_leaf_ids(ids);
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == tree.focused_leaf_id) out.focused = i;
    return out;
}

// This only marks the layouts as changed and does not write their file, so the layouts must be
// saved after it, as run_exit_sequence does.
void save_workspace_at_exit(const panes::PaneTree& tree) {
    settings::LayoutNode captured = capture_workspace(tree);
    // The active layout takes the window as it is now; an unchanged window leaves layouts.ini alone.
    settings::LAYOUT_STORE.with_write([&](settings::LayoutStore& store) {
        // No active layout, or an index past the end of the list, leaves the store untouched.
        if (!store.active || *store.active >= store.layouts.size()) return;
        if (store.layouts[*store.active].node == captured) return;
        store.replace_at(*store.active, captured);
        settings::LAYOUTS_DIRTY.store(true);
    });
    // The session is written every time, even when the layout was unchanged or none is active.
    settings::save_session_ini(captured);
}

}  // namespace folvin::app
