/*
 * Converts between the live pane tree and the settings records a layout is saved as, in both
 * directions. capture_layout walks the tree depth first and turns each leaf and its tabs into
 * specs, counting leaves so that focus can be stored as a position instead of an id.
 * PaneNode::from_layout walks a spec in the same order, handing out ids from a shared counter and
 * collecting the leaf ids, and focus_of maps the stored position back to one of them. Both walks
 * must therefore visit first children before second ones. apply_layout swaps the result into an
 * existing tree, while restore_layout fills a new one.
 */
#include "panes/layout_capture.h"

#include <algorithm>

#include "files/virtual_locations.h"

namespace folvin::panes {

namespace fs = std::filesystem;

// A location held as a path is returned unchanged; the other kinds pass through their session
// text. saved_location_of mirrors this, so both directions must agree on that text form.
fs::path tab_location_of(const settings::Location& location) {
    if (const auto* p = std::get_if<fs::path>(&location)) return *p;
    return files::location_from_session_text(settings::location_text(location));
}

settings::Location saved_location_of(const fs::path& location) {
    if (!files::is_virtual_location(location)) return location;
    return settings::parse_location(files::location_to_session_text(location));
}

// The icon size class stays beside the view instead of being turned into v.zoom_level here,
// because SavedTabSpec carries it as a field of its own.
SavedTabSpec saved_tab_of(const settings::TabSpec& s) {
    SavedTabSpec out;
    out.location = tab_location_of(s.location);
    out.icon_size_class = s.icon_size_class;
    TabViewSpec& v = out.view;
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

settings::TabSpec tab_spec_of(const Tab& tab) {
    const TabViewSpec v = tab.view_spec();
    settings::TabSpec s;
    s.location = saved_location_of(tab.location);
    s.view = v.view_mode;
    // Clamping first means a zoom level outside the range is saved as the class of the nearest
    // end, so icon_size_class gets only values from 0 to MAX_ICON_ZOOM.
    s.icon_size_class = settings::icon_size_class(std::clamp(v.zoom_level, 0, settings::MAX_ICON_ZOOM));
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

// The counter and focused_index are shared by the whole recursion. Only leaves advance the
// counter: a split of A and a split of B and C numbers them 0, 1 and 2. focused_index is written
// only when a leaf has the focused id, so with no match it keeps the caller's initial value.
settings::PaneSpec capture_node(const PaneNode& node, std::uint32_t focused_id, std::size_t& counter,
                                std::size_t& focused_index) {
    if (const PaneLeaf* leaf = node.as_leaf()) {
        const std::size_t index = counter++;
        if (leaf->id == focused_id) focused_index = index;
        settings::LeafSpec l;
        for (const auto& t : leaf->tabs) l.tabs.push_back(tab_spec_of(t));
        l.active = leaf->active;
        // Stops at the shorter of the two orders; positions the leaf doesn't fill keep the
        // defaults of LeafSpec.
        for (std::size_t i = 0; i < l.column_order.size() && i < leaf->column_order.size(); ++i)
            l.column_order[i] = leaf->column_order[i];
        // The widths the leaf wants, not the ones a narrow pane shows: a session saved from a small
        // window opens with the same columns in a large one.
        if (leaf->column_basis.reference > 0) {
            // A leaf without a positive reference saves no widths, and from_layout then leaves the
            // columns as PaneLeaf::make set them up.
            settings::ColumnWidthsSpec w;
            w.reference = leaf->column_basis.reference;
            w.name = leaf->column_basis.name;
            for (std::size_t k = 0; k < settings::COLUMN_COUNT; ++k)
                w.columns[k] = leaf->column_basis.widths.width(static_cast<ColumnKind>(k));
            l.widths = w;
        }
        return settings::PaneSpec::make_leaf(std::move(l));
    }
    const PaneSplit& s = *node.as_split();
    // Captured in two statements on purpose: as arguments of one call their evaluation order would
    // be unspecified, and the leaf positions could come out swapped.
    settings::PaneSpec first = capture_node(*s.first, focused_id, counter, focused_index);
    settings::PaneSpec second = capture_node(*s.second, focused_id, counter, focused_index);
    return settings::PaneSpec::make_split(s.orientation == SplitOrientation::Horizontal
                                              ? settings::SplitOrientation::side_by_side
                                              : settings::SplitOrientation::stacked,
                                          s.ratio, std::move(first), std::move(second));
}

// A position past the end falls back to the first leaf, and an empty list to id 1, so the lookup
// stays within the vector.
std::uint32_t focus_of(const std::vector<std::uint32_t>& ids, std::size_t focused_index) {
    if (focused_index < ids.size()) return ids[focused_index];
    return ids.empty() ? 1 : ids.front();
}

}  // namespace

settings::LayoutNode capture_layout(const PaneTree& tree) {
    settings::LayoutNode out;
    std::size_t counter = 0;
    out.root = capture_node(tree.root, tree.focused_leaf_id, counter, out.focused);
    return out;
}

// A split takes its id before its children, so ids follow the walk but leaf ids needn't be
// consecutive. Starting at 1, a split of A and a split of B and C gives the splits 1 and 3, the
// leaves 2, 4 and 5, and leaf_ids {2, 4, 5}.
PaneNode PaneNode::from_layout(const settings::PaneSpec& spec, const ui::TextShaper& text, std::uint32_t& counter,
                               float pane_width, std::vector<std::uint32_t>& leaf_ids) {
    if (const settings::LeafSpec* l = spec.leaf()) {
        const std::uint32_t id = counter++;
        leaf_ids.push_back(id);
        std::vector<SavedTabSpec> specs;
        specs.reserve(l->tabs.size());
        for (const auto& t : l->tabs) specs.push_back(saved_tab_of(t));
        std::vector<Tab> tabs = build_tabs_from_specs(text, specs);
        // The readers never give a leaf without tabs; should one come, it shows the start page
        // rather than an active index below zero.
        if (tabs.empty()) tabs.push_back(Tab::open(text, files::welcome_location()));
        PaneLeaf leaf = PaneLeaf::make(id, std::move(tabs.front()), pane_width);
        for (std::size_t i = 1; i < tabs.size(); ++i) leaf.tabs.push_back(std::move(tabs[i]));
        // The leaf holds at least one tab here, so size() - 1 can't wrap; a saved index of 7 with
        // three tabs becomes 2.
        leaf.active = std::min(l->active, leaf.tabs.size() - 1);
        leaf.column_order.assign(l->column_order.begin(), l->column_order.end());
        if (l->widths) {
            ColumnBasis b;
            b.reference = l->widths->reference;
            b.name = std::max(l->widths->name, MIN_NAME_COLUMN_WIDTH);
            for (std::size_t k = 0; k < settings::COLUMN_COUNT; ++k)
                b.widths.set_width(static_cast<ColumnKind>(k), l->widths->columns[k]);
            leaf.column_basis = b;
            // Must follow the assignment of column_basis, since the refit derives the shown widths
            // from it for this pane width.
            leaf.refit_columns(pane_width);
        }
        return PaneNode::leaf(std::move(leaf));
    }
    const settings::SplitSpec& s = *spec.split();
    PaneSplit split;
    split.id = counter++;
    split.ratio = clamp_split_ratio(s.ratio);
    const bool side_by_side = s.orientation == settings::SplitOrientation::side_by_side;
    split.orientation = side_by_side ? SplitOrientation::Horizontal : SplitOrientation::Vertical;
    // The stored ratio, unclamped, shapes the children's first width hints.
    const float w1 = side_by_side ? pane_width * s.ratio : pane_width;
    // Side by side, a width of 1000 at ratio 0.3 gives hints of 300 and 700; stacked children both
    // get the full 1000.
    const float w2 = side_by_side ? pane_width * (1 - s.ratio) : pane_width;
    split.first = std::make_unique<PaneNode>(from_layout(*s.first, text, counter, w1, leaf_ids));
    split.second = std::make_unique<PaneNode>(from_layout(*s.second, text, counter, w2, leaf_ids));
    return PaneNode{std::move(split)};
}

float layout_pane_width(float window_width) { return std::max(window_width - 12, 0.0f); }

std::vector<std::uint32_t> apply_layout(PaneTree& tree, const settings::LayoutNode& layout, const ui::TextShaper& text,
                                        float window_width) {
    std::vector<std::uint32_t> ids;
    // The new root is complete before the old one is replaced. The tree's counter is passed by
    // reference, so it ends past the ids just given out.
    PaneNode root = PaneNode::from_layout(layout.root, text, tree.next_node_id, layout_pane_width(window_width), ids);
    tree.root = std::move(root);
    tree.focused_leaf_id = focus_of(ids, layout.focused);
    tree.root.clear_hover_all();
    return ids;
}

RestoredLayout restore_layout(const settings::LayoutNode& layout, const ui::TextShaper& text, float window_width) {
    RestoredLayout out;
    std::uint32_t counter = 1;
    out.tree.root = PaneNode::from_layout(layout.root, text, counter, layout_pane_width(window_width), out.leaf_ids);
    // The local counter now stands at the first unused id, which later nodes of this tree must
    // start from.
    out.tree.next_node_id = counter;
    out.tree.focused_leaf_id = focus_of(out.leaf_ids, layout.focused);
    return out;
}

}  // namespace folvin::panes
