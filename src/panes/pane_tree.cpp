// The pane split tree: leaves and their per-leaf view changes, lookups, the layout with dividers
// and tab-strip gaps, splitting and removal, and the walkers over every leaf.
#include "panes/pane_tree.h"

#include <algorithm>
#include <cmath>

#include "files/drives.h"
#include "panes/tab_strip.h"
#include "settings/i18n.h"
#include "settings/settings_values.h"
#include "ui/fatal.h"
#include "ui/layout_metrics.h"
#include "ui/window_chrome.h"

namespace folvin::panes {

namespace fs = std::filesystem;

// The negated comparison matters: NaN fails every ordering test, so it ends at the minimum here,
// whereas a plain "less than" test would let it through into the layout arithmetic.
float clamp_split_ratio(float ratio) {
    if (!(ratio >= MIN_SPLIT_RATIO)) return MIN_SPLIT_RATIO;  // NaN too
    return std::min(ratio, MAX_SPLIT_RATIO);
}

// Gives the lowest and highest ratio a divider may take in the rectangle of its split, so that
// both sides keep room for what they must show. The result is in shares of the space left after
// the divider, the same measure split_rects applies the ratio to.
std::pair<float, float> divider_ratio_bounds(SplitOrientation orientation, ui::Rect split, float window_w) {
    if (orientation == SplitOrientation::Vertical) {
        // At least 1, so that the division below stays finite for a split no taller than its
        // divider.
        const float avail = std::max(split.h - DIVIDER_THICKNESS, 1.0f);
        const float chrome = ui::tab_strip_height() + ui::bar_height() + ui::row_height();
        // The cap of 0.45 keeps the lower bound under the upper one. Chrome of 100 px in 400 px
        // gives 0.25 to 0.75; in 200 px the share of 0.5 is cut to 0.45, giving 0.45 to 0.55.
        const float lo = std::clamp(chrome / avail, MIN_SPLIT_RATIO, 0.45f);
        return {lo, 1.0f - lo};
    }
    constexpr float kMinPane = 92.0f;
    const float avail = std::max(split.w - DIVIDER_THICKNESS, 1.0f);
    float left = kMinPane, right = kMinPane;
    // Only a split whose top lies in the caption band has to leave room for the window buttons. If
    // it ends at the right edge of a 1000 px window, the right pane needs 1000 - 874 + 8 = 134 px
    // instead of 92.
    if (ui::in_caption_band(split.y)) {
        left = std::max(left, 92.0f - split.x);
        // The caption buttons: 120 px and their margin before the window's right edge less 6.
        right = std::max(right, split.x + split.w - (window_w - 6.0f - 120.0f) + 8.0f);
    }
    // Both minimums become ratios, and in a narrow split they can cross: with 150 px available and
    // 92 px on each side, the values before the clamp are 0.61 and 0.39. The midpoint then serves
    // as both bounds, so the divider cannot move.
    float lo = std::clamp(left / avail, MIN_SPLIT_RATIO, MAX_SPLIT_RATIO);
    float hi = std::clamp(1.0f - right / avail, MIN_SPLIT_RATIO, MAX_SPLIT_RATIO);
    // A split too narrow for both keeps the ratio in the middle.
    if (lo > hi) lo = hi = 0.5f * (lo + hi);
    return {lo, hi};
}

float ease_factor(float dt, float time_constant) {
    // With animations off, the exponential underflows to zero and the factor is exactly 1, so the
    // callers reach their targets in one step without a branch of their own.
    if (!settings::ANIMATIONS.load(std::memory_order_relaxed)) dt = 1'000'000.0f;
    return 1.0f - std::exp(-dt / time_constant);
}

bool ease_tab_fade(float& value, bool on, float dt) {
    const float target = on ? 1.0f : 0.0f;
    if (value == target) return false;
    value += (target - value) * ease_factor(dt, 0.06f);
    // Easing alone would only creep closer, so the last thousandth is skipped. A value that became
    // infinite or NaN is replaced by the target too, since no later step could bring it back.
    if (std::fabs(target - value) < 0.001f || !std::isfinite(value)) value = target;
    return value != target;
}

// ---- Leaves ----

PaneLeaf PaneLeaf::make(std::uint32_t id, Tab tab, float width) {
    PaneLeaf l;
    l.id = id;
    l.tabs.push_back(std::move(tab));
    // The basis has to be in place before the refit, which derives the shown widths from it.
    l.column_basis = default_column_basis();
    l.refit_columns(width);
    l.tab_strip_height = ui::tab_strip_height();
    return l;
}

// An index out of range ends in a fatal error, and so does a leaf without tabs. Walkers that may
// meet such a leaf compare the index with the tab count first instead of calling this.
Tab& PaneLeaf::active_tab() {
    if (active >= tabs.size()) ui::fatal("active tab index out of bounds");
    return tabs[active];
}

const Tab& PaneLeaf::active_tab() const {
    if (active >= tabs.size()) ui::fatal("active tab index out of bounds");
    return tabs[active];
}

void PaneLeaf::set_view_mode(ViewMode mode) {
    // The old mode and size class are read before the loop, which overwrites them in the active
    // tab. The transition needs them to know what it starts from.
    const ViewMode old_mode = active_tab().view_mode;
    const std::uint8_t old_class = settings::icon_size_class(static_cast<int>(active_tab().zoom_level));
    // The mode belongs to the whole leaf, so its background tabs change as well. The gallery sync
    // and the column reset run even if the mode was already set.
    for (auto& t : tabs) {
        t.view_mode = mode;
        if (mode == ViewMode::gallery) t.sync_gallery_to_focus();
        if (mode == ViewMode::column_view) t.reset_columns();
    }
    if (mode != old_mode) {
        previous_view_mode = old_mode;
        previous_size_class = old_class;
        transition_is_mode_switch = true;
        view_transition = 0;
    }
}

void PaneLeaf::set_zoom(std::int32_t level) {
    const std::uint8_t old_class = settings::icon_size_class(static_cast<int>(active_tab().zoom_level));
    // Clamped while still signed, so a step below zero gives level 0 and does not wrap to a huge
    // unsigned number.
    const auto z = static_cast<std::uint32_t>(std::clamp(level, 0, settings::MAX_ICON_ZOOM));
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        tabs[i].zoom_level = z;
        // Background tabs take the new size at once; the active tab's shown zoom is left as it is,
        // behind its new level.
        if (i != active) tabs[i].zoom_shown = static_cast<float>(z);
    }
    // Starts a transition only if the size class really changed and none is running. A mode switch
    // just begun by set_view_mode has its progress at 0, so it keeps its own starting point.
    if (settings::icon_size_class(static_cast<int>(z)) != old_class && view_transition >= 1.0f) {
        transition_is_mode_switch = false;
        previous_view_mode = ViewMode::icon_grid;
        previous_size_class = old_class;
        view_transition = 0;
    }
}

void PaneLeaf::build_history_labels(const ui::TextShaper& text) {
    // Labels exist only while the history menu is open. A closed menu drops them before the active
    // tab is touched, so a leaf without tabs passes here.
    if (!history_open) {
        history_labels.reset();
        return;
    }
    std::vector<render::TextLabel> labels;
    for (const auto& p : active_tab().history) labels.push_back(text(location_title(p)));
    history_labels = std::move(labels);
}

void PaneLeaf::close_tab(std::size_t index) {
    // The last tab is not closed here: PaneTree::close_tab decides whether the leaf goes away or
    // returns to the welcome page.
    if (index >= tabs.size() || tabs.size() < 2) return;
    tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(index));
    // Keeps the same tab active when one before it goes. With four tabs and tab 2 active, closing
    // 0 makes the index 1; closing 2 leaves it at 2, now the former tab 3. If tab 3 is active and
    // closed, the index falls to 2.
    if (index < active) {
        --active;
    } else {
        active = std::min(active, tabs.size() - 1);
    }
    // The hovered index may now mean another tab, and the open menus may belong to the tab just
    // closed.
    hovered_tab.reset();
    history_open = false;
    history_labels.reset();
    crumb_menu.reset();
}

void PaneLeaf::refit_columns(float rect_width) {
    // Derived from the basis each time, not from the widths last shown, so rounding or squeezing
    // in a narrow pane does not add up over many resizes.
    const FittedColumns fit = shown_column_widths(column_basis, rect_width);
    name_column_width = fit.name;
    column_widths = fit.widths;
    width = rect_width;
}

void PaneLeaf::keep_shown_widths() {
    // A column left out keeps the width the basis gives it here, so that it returns as it was.
    const FittedColumns all = shown_column_widths(column_basis, width);
    // The reverse of refit_columns: what is on screen becomes the basis, with the present width as
    // its reference. Later refits then start from these widths.
    ColumnBasis b;
    b.reference = width;
    b.name = name_column_width;
    for (std::size_t i = 0; i < settings::COLUMN_COUNT; ++i) {
        const auto k = static_cast<ColumnKind>(i);
        b.widths.w[i] = column_widths.shown(k) ? column_widths.width(k) : all.widths.width(k);
    }
    column_basis = b;
}

bool PaneLeaf::clear_hover() {
    // Gathered before the resets below, which would wipe out the answer. Callers use it to learn
    // whether a hover state was really removed.
    bool changed = hovered_tab.has_value() || close_hovered || new_tab_hovered || nav_hover.code != -1 ||
                   hovered_start_row.has_value();
    hovered_tab.reset();
    hovered_start_row.reset();
    close_hovered = new_tab_hovered = false;
    nav_hover = NavBarHit{};
    // A direct check instead of active_tab(), so a leaf without tabs is passed over and not
    // treated as a fatal error.
    if (active < tabs.size()) {
        Tab& t = tabs[active];
        changed = changed || t.hovered_row.has_value() || t.column_hover.has_value() || t.detail_button_hovered ||
                  t.info_button_hovered || t.folder_thumb_hovered;
        t.hovered_row.reset();
        t.column_hover.reset();
        t.hovered_part = false;
        t.detail_button_hovered = t.info_button_hovered = t.folder_thumb_hovered = false;
        t.overlay_hover = GalleryOverlayHover{};
        // 255 stands for no square, the same value sync_detail_button_hover stores in the leaves
        // the pointer is not over.
        t.detail_picker_hover = 255;
    }
    return changed;
}

float bottom_bar_height(float reveal, float band) {
    // Each part is held at zero or above, so an odd reveal or band cannot enlarge the content
    // area. With a 28 px bar, a reveal of 0.5 and a band of 30 px, the result is 44 px.
    return std::max(0.0f, ui::bar_height() * std::clamp(reveal, 0.0f, 1.0f)) + std::max(0.0f, band);
}

// Marks a leaf with nothing opened yet: its strip shows no tabs, its bottom bar stays hidden,
// closing its tab does nothing, and the next opened tab replaces the page.
bool is_lone_welcome(const std::vector<Tab>& tabs) {
    return tabs.size() == 1 && is_welcome_location(tabs.front().location);
}

std::span<const Tab> strip_tabs(const std::vector<Tab>& tabs) {
    if (is_lone_welcome(tabs)) return {};
    // The span looks into the caller's vector and owns nothing, so it must not be used after tabs
    // are added or removed.
    return tabs;
}

// ---- Lookups ----

PaneLeaf* PaneNode::find_leaf(std::uint32_t id) {
    // Searches depth first and gives null for an unknown id. Keep the id and not the pointer
    // across changes of the tree: split_leaf and remove_leaf move leaves to other nodes.
    if (auto* l = as_leaf()) return l->id == id ? l : nullptr;
    auto* s = as_split();
    if (auto* l = s->first->find_leaf(id)) return l;
    return s->second->find_leaf(id);
}

// The cast lets both overloads share one search; the search itself changes nothing.
const PaneLeaf* PaneNode::find_leaf(std::uint32_t id) const { return const_cast<PaneNode*>(this)->find_leaf(id); }

PaneSplit* PaneNode::find_split(std::uint32_t id) {
    auto* s = as_split();
    if (!s) return nullptr;
    if (s->id == id) return s;
    if (auto* f = s->first->find_split(id)) return f;
    return s->second->find_split(id);
}

PaneLeaf& PaneNode::first_leaf() {
    // Follows the first child at each split, which is the left or the upper one. remove_leaf
    // relies on this to choose the next focus.
    PaneNode* n = this;
    while (auto* s = n->as_split()) n = s->first.get();
    return *n->as_leaf();
}

const PaneLeaf& PaneNode::first_leaf() const { return const_cast<PaneNode*>(this)->first_leaf(); }

bool PaneNode::contains_leaf(std::uint32_t id) const { return find_leaf(id) != nullptr; }

void PaneNode::collect_leaf_ids(std::vector<std::uint32_t>& out) const {
    // Appends without clearing. Working from collected ids lets a caller look up each leaf again
    // after an earlier step has changed something.
    for_each_leaf([&](const PaneLeaf& l) { out.push_back(l.id); });
}

// Visits the first child's leaves before the second's, the order in which lay_out lists them. The
// callback must not split or remove leaves, because the recursion still holds the split it came
// from.
void PaneNode::for_each_leaf(const std::function<void(PaneLeaf&)>& fn) {
    if (auto* l = as_leaf()) {
        fn(*l);
        return;
    }
    auto* s = as_split();
    s->first->for_each_leaf(fn);
    s->second->for_each_leaf(fn);
}

void PaneNode::for_each_leaf(const std::function<void(const PaneLeaf&)>& fn) const {
    const_cast<PaneNode*>(this)->for_each_leaf([&](PaneLeaf& l) { fn(l); });
}

// ---- Layout ----

namespace {

struct SplitRects {
    ui::Rect first, divider, second;
};

// Divides a rectangle between two children and the divider. Side by side, the minimum widths of
// the subtrees take precedence over the stored ratio, which stays unchanged, so a pane regains its
// share when the window grows again.
SplitRects split_rects(const PaneSplit& s, ui::Rect r) {
    const float ratio = clamp_split_ratio(s.ratio);
    if (s.orientation == SplitOrientation::Horizontal) {
        const float avail = std::max(r.w - DIVIDER_THICKNESS, 0.0f);
        // With 600 px available and needs of 350 and 150, a ratio giving 300 is raised to 350.
        // With only 280 px and needs of 200 and 150, the space is shared in proportion, 160 to
        // 120. The check also keeps the clamp's lower bound from exceeding its upper one, which
        // std::clamp does not allow.
        const float need_first = pane_min_width(*s.first), need_second = pane_min_width(*s.second);
        float a = ratio * avail;
        if (avail >= need_first + need_second)
            a = std::clamp(a, need_first, avail - need_second);
        else if (need_first + need_second > 0.0f)
            a = avail * need_first / (need_first + need_second);
        return {{r.x, r.y, a, r.h}, {r.x + a, r.y, DIVIDER_THICKNESS, r.h}, {r.x + a + DIVIDER_THICKNESS, r.y, avail - a, r.h}};
    }
    // Stacked panes have no minimum height here; the ratio alone decides.
    const float avail = std::max(r.h - DIVIDER_THICKNESS, 0.0f);
    const float a = ratio * avail;
    return {{r.x, r.y, r.w, a}, {r.x, r.y + a, r.w, DIVIDER_THICKNESS}, {r.x, r.y + a + DIVIDER_THICKNESS, r.w, avail - a}};
}

void lay_out(const PaneNode& n, ui::Rect r, PaneLayout& out) {
    if (const auto* l = n.as_leaf()) {
        out.leaves.push_back(LeafRect{l->id, r.x, r.y, std::max(r.w, 0.0f), std::max(r.h, 0.0f)});
        return;
    }
    const auto& s = *n.as_split();
    const SplitRects rs = split_rects(s, r);
    lay_out(*s.first, rs.first, out);
    // Added between the two subtrees, so dividers are listed in tree order, which divider_at
    // follows. The flag describes the bar itself: stacked panes have a horizontal divider.
    out.dividers.push_back(DividerRect{s.id, rs.divider.x, rs.divider.y, rs.divider.w, rs.divider.h,
                                       s.orientation == SplitOrientation::Vertical});
    lay_out(*s.second, rs.second, out);
}

// Edges that should coincide come from different sums of floats, so half a pixel of difference
// counts as equal.
bool near(float a, float b) { return std::fabs(a - b) <= 0.5f; }

}  // namespace

// Neighbours side by side add up with their divider, while stacked ones need only the wider of the
// two. If a leaf needs 100 px and the divider takes 6, a pair side by side above a single leaf
// needs 206.
float pane_min_width(const PaneNode& node) {
    if (node.as_leaf()) return tab_strip_min_width();
    const PaneSplit& s = *node.as_split();
    const float first = pane_min_width(*s.first), second = pane_min_width(*s.second);
    return s.orientation == SplitOrientation::Horizontal ? first + DIVIDER_THICKNESS + second : std::max(first, second);
}

// The result points into the leaf list and is lost when pane_layout_into refills this layout.
const LeafRect* PaneLayout::find(std::uint32_t leaf_id) const {
    for (const auto& l : leaves)
        if (l.id == leaf_id) return &l;
    return nullptr;
}

PaneLayout pane_layout(const PaneNode& root, ui::Rect area) {
    PaneLayout out;
    pane_layout_into(root, area, out);
    return out;
}

void pane_layout_into(const PaneNode& root, ui::Rect area, PaneLayout& out) {
    // Clearing keeps the vectors' capacity, so a layout passed in again can be refilled without
    // new allocations.
    out.leaves.clear();
    out.dividers.clear();
    out.tab_strip_gaps.clear();
    lay_out(root, area, out);
    const float strip = ui::tab_strip_height();
    for (const auto& d : out.dividers) {
        if (d.horizontal) continue;
        // The strips at the top of an upright divider get a gap without a search; the loop below
        // looks for further ones lower down.
        out.tab_strip_gaps.push_back(TabStripGap{d.split_id, {d.x, d.y, d.w, strip}});
        for (const auto& l : out.leaves) {
            if (!near(l.x + l.w, d.x)) continue;
            // A leaf starting at the divider's top already has its gap, so it is skipped to avoid
            // a second one. With both columns split at y 300, the lower leaves add a gap there; if
            // only the left column is split, no right neighbour starts at 300 and none is added.
            if (l.y < d.y + 0.5f || l.y > d.y + d.h - 0.5f) continue;
            const bool right_neighbour = std::any_of(out.leaves.begin(), out.leaves.end(), [&](const LeafRect& r) {
                return near(r.x, d.x + d.w) && near(r.y, l.y);
            });
            if (right_neighbour) out.tab_strip_gaps.push_back(TabStripGap{d.split_id, {d.x, l.y, d.w, strip}});
        }
    }
}

// Goes down with the same split_rects as the layout, so the result matches the panes as laid out.
// It covers both children and the divider; an id that belongs to no split gives nothing.
std::optional<ui::Rect> PaneNode::split_rect(std::uint32_t id, ui::Rect area) const {
    const auto* s = as_split();
    if (!s) return std::nullopt;
    if (s->id == id) return area;
    const SplitRects rs = split_rects(*s, area);
    if (auto r = s->first->split_rect(id, rs.first)) return r;
    return s->second->split_rect(id, rs.second);
}

// ---- Changes of the tree ----

bool PaneNode::split_leaf(std::uint32_t target, SplitOrientation orientation, bool new_after, PaneLeaf new_leaf,
                          std::uint32_t& counter) {
    // Walks down to the node that holds the target and turns that node into a split in place, so
    // the parent's pointer to it stays valid. On failure the tree and the counter are unchanged
    // and the new leaf is dropped.
    PaneNode* n = this;
    while (auto* s = n->as_split()) {
        if (s->first->contains_leaf(target)) {
            n = s->first.get();
        } else if (s->second->contains_leaf(target)) {
            n = s->second.get();
        } else {
            return false;
        }
    }
    // Needed when the root is itself a leaf: the loop above does not run then, and nothing has
    // compared the id yet.
    if (n->as_leaf()->id != target) return false;
    // The old leaf must be moved out before the node is assigned, as that assignment destroys
    // whatever the node still holds.
    PaneLeaf old = std::move(*n->as_leaf());
    n->node = PaneLeaf{};  // the placeholder while the leaf is out of the tree
    PaneSplit split;
    split.id = counter++;
    split.ratio = 0.5f;
    split.orientation = orientation;
    auto old_node = std::make_unique<PaneNode>(PaneNode::leaf(std::move(old)));
    auto new_node = std::make_unique<PaneNode>(PaneNode::leaf(std::move(new_leaf)));
    split.first = new_after ? std::move(old_node) : std::move(new_node);
    split.second = new_after ? std::move(new_node) : std::move(old_node);
    n->node = std::move(split);
    return true;
}

std::pair<bool, std::uint32_t> PaneNode::remove_leaf(std::uint32_t id) {
    auto* s = as_split();
    // A lone root leaf cannot be removed. PaneTree::close_tab takes this refusal as the sign to
    // reset the leaf to the welcome page.
    if (!s) return {false, id};
    const auto is_target = [&](const PaneNode& c) { return c.as_leaf() && c.as_leaf()->id == id; };
    if (is_target(*s->first) || is_target(*s->second)) {
        // The sibling is taken out first, because assigning to node destroys the split that owned
        // it; from then on s must not be used. The sibling, leaf or whole subtree, takes the
        // split's place. Removing A from A beside a stack of B over C leaves the stack, and B's id
        // is returned for the focus.
        std::unique_ptr<PaneNode> keep = is_target(*s->first) ? std::move(s->second) : std::move(s->first);
        PaneNode moved = std::move(*keep);
        node = std::move(moved.node);  // drops the removed leaf with its tabs
        return {true, first_leaf().id};
    }
    if (auto r = s->first->remove_leaf(id); r.first) return r;
    return s->second->remove_leaf(id);
}

// ---- Walkers ----

bool PaneNode::animate_column_slide(float dt, bool header_drag_running) {
    bool changed = false;
    const float k = ease_factor(dt, 0.06f);
    for_each_leaf([&](PaneLeaf& l) {
        if (!l.column_slide) return;
        bool moved = false;
        for (const auto& [kind, target] : l.column_slide->target) {
            // A column without a shown position starts at its target instead of sliding in from
            // elsewhere. It still counts as moved, so the frame is drawn.
            auto [it, inserted] = l.column_slide->shown.try_emplace(kind, target);
            if (inserted) {
                moved = true;
                continue;
            }
            float& shown = it->second;
            if (shown == target) continue;
            shown = std::fabs(target - shown) < 0.5f ? target : shown + (target - shown) * k;
            moved = true;
        }
        // Dropped on the first step in which nothing moved, one after the last column landed. A
        // running header drag keeps the slide, even at rest.
        if (!moved && !header_drag_running) l.column_slide.reset();
        changed = changed || moved;
    });
    return changed;
}

bool PaneNode::animate_bottom_bar(float dt, std::uint32_t focused_leaf, std::optional<std::uint32_t> rename_host) {
    bool changed = false;
    const float k = ease_factor(dt, 0.12f);
    for_each_leaf([&](PaneLeaf& l) {
        const bool hosts = rename_host && *rename_host == l.id;
        // The host's band is the bar's height, one line until the frame fits it to the leaf's width.
        const float band = hosts ? (l.rename_band > 0 ? l.rename_band : 30.0f) : 0.0f;
        // The band is set at once and not eased; only the bar's reveal below moves gradually.
        if (band != l.rename_band) {
            l.rename_band = band;
            changed = true;
        }
        // An unfocused leaf still shows its bar while it hosts the rename or its filter has text.
        // The welcome test comes first, so a fresh leaf is hidden even when focused.
        const bool hidden = is_lone_welcome(l.tabs) ||
                            (l.id != focused_leaf && !hosts && l.active_tab().filter_field.text.empty());
        const float target = hidden ? 0.0f : 1.0f;
        if (l.bottom_bar_reveal == target) return;
        // Landing exactly on 0 or 1 lets the equality test above end the animation; otherwise each
        // later frame would report a change.
        if (std::fabs(target - l.bottom_bar_reveal) < 0.001f) {
            l.bottom_bar_reveal = target;
        } else {
            l.bottom_bar_reveal += (target - l.bottom_bar_reveal) * k;
            if (std::fabs(target - l.bottom_bar_reveal) < 0.001f) l.bottom_bar_reveal = target;
        }
        changed = true;
    });
    return changed;
}

bool PaneNode::animate_leaves(float dt) {
    bool changed = false;
    for_each_leaf([&](PaneLeaf& l) {
        if (l.view_transition < 0.999f) {
            l.view_transition += (1.0f - l.view_transition) * ease_factor(dt, 0.085f);
            // Set to exactly 1, since set_zoom starts a new transition only from there.
            if (l.view_transition >= 0.999f) l.view_transition = 1.0f;
            changed = true;
        }
        Tab& t = l.active_tab();
        if (t.view_mode == ViewMode::gallery && !t.rows.empty()) {
            const float last = static_cast<float>(t.rows.size() - 1);
            float& p = t.gallery_target;
            // The target is drawn to the nearest whole row, 2.4 to 2 and 2.6 to 3. If the list
            // shrank to five rows under a target of 9, the goal is 4 and the clamp below brings
            // the target there at once.
            const float goal = std::clamp(std::round(p), 0.0f, last);
            if (std::fabs(goal - p) < 0.0015f) {
                p = goal;
            } else {
                p += (goal - p) * ease_factor(dt, 0.11f);
            }
            p = std::clamp(p, 0.0f, last);
            // The shown position chases the target just updated, so it trails behind and comes to
            // rest after it.
            float& s = t.gallery_shown;
            if (std::fabs(p - s) < 0.01f) {
                s = p;
            } else {
                s += (p - s) * ease_factor(dt, 0.07f);
            }
            // The keyboard focus follows the row nearest to the shown position, not the target: at
            // 2.6 it is row 3. It is assigned only if it names another place, so an unchanged
            // focus is left alone.
            const auto item = static_cast<std::size_t>(std::clamp(std::round(s), 0.0f, last));
            if (auto path = t.row_path(item); path && !(t.focus && same_location(*t.focus, *path))) t.focus = path;
        }
        // The drawn rotation eases toward the preview target's remembered quarter turns.
        t.preview_rotation = ease_rotation(t.preview_rotation, t.target_rotation(), ease_factor(dt, 0.07f));
        const bool rotation_settled = t.preview_rotation == static_cast<float>(t.target_rotation());
        // The preview toolbar slides out while the pointer is on it; the hovered image lifts.
        changed |= ease_tab_fade(t.toolbar_shown, t.toolbar_open, dt);
        changed |= ease_tab_fade(t.hover_lift, t.preview_hovered, dt);
        if (t.view_mode == ViewMode::gallery &&
            !(t.gallery_shown == t.gallery_target && t.gallery_target == std::round(t.gallery_target) && rotation_settled))
            changed = true;
        if (!rotation_settled) changed = true;
        const float fade_goal = l.view_menu_open ? 1.0f : 0.0f;
        if (l.view_menu_fade != fade_goal) {
            if (std::fabs(fade_goal - l.view_menu_fade) < 0.001f) {
                l.view_menu_fade = fade_goal;
            } else {
                l.view_menu_fade += (fade_goal - l.view_menu_fade) * ease_factor(dt, 0.05f);
                if (std::fabs(fade_goal - l.view_menu_fade) < 0.001f) l.view_menu_fade = fade_goal;
            }
            changed = true;
        }
    });
    return changed;
}

void PaneNode::collect_search_roots(std::vector<fs::path>& roots) const {
    PathSet seen;
    // Roots already in the list count as seen, so a tab on one of them adds no duplicate. New ones
    // follow in leaf and tab order, background tabs included.
    for (const auto& r : roots) seen.insert(path_key(r));
    for_each_leaf([&](const PaneLeaf& l) {
        for (const auto& t : l.tabs) {
            if (!is_real_folder_location(t.location)) continue;
            if (seen.insert(path_key(t.location)).second) roots.push_back(t.location);
        }
    });
}

void PaneNode::collect_icon_keys(std::unordered_set<files::IconKey, files::IconKeyHash>& out) const {
    for_each_leaf([&](const PaneLeaf& l) {
        // Only the active tab counts; keys of background tabs are not gathered, and what the set
        // already holds stays.
        if (l.active < l.tabs.size()) out.insert(l.tabs[l.active].icon_keys.begin(), l.tabs[l.active].icon_keys.end());
    });
}

void PaneNode::refresh_start_pages(const ui::TextShaper& text) {
    const auto generation = settings::WELCOME_GENERATION.load(std::memory_order_relaxed);
    const bool english = settings::is_english();
    for_each_leaf([&](PaneLeaf& l) {
        if (l.tabs.empty()) return;
        Tab& t = l.tabs[std::min(l.active, l.tabs.size() - 1)];
        if (!is_welcome_location(t.location)) {
            // A tab that has left the welcome page gives up its rows; coming back finds none and
            // builds them anew.
            t.start_page.reset();
            return;
        }
        // Cheap to call often: the rows are rebuilt only if missing, if the welcome generation
        // moved on or if the language changed.
        if (!t.start_page || t.start_page->generation != generation || t.start_page->english != english)
            t.start_page = build_start_page_rows(text);
    });
}

void PaneNode::collect_tag_leaves(std::vector<std::uint32_t>& out) const {
    for_each_leaf([&](const PaneLeaf& l) {
        if (l.active < l.tabs.size() && is_tag_location(l.tabs[l.active].location)) out.push_back(l.id);
    });
}

void PaneNode::set_view_all(ViewMode mode, std::optional<std::int32_t> zoom) {
    for_each_leaf([&](PaneLeaf& l) {
        // Mode before zoom: set_view_mode reads the old size class from the zoom level, which
        // set_zoom would already have replaced.
        l.set_view_mode(mode);
        if (zoom) l.set_zoom(*zoom);
    });
}

void PaneNode::relayout_all_tabs(const ui::TextShaper& text, float scale_ratio) {
    for_each_leaf([&](PaneLeaf& l) {
        // What keeps a column readable follows the font size: the next frame derives the widths again.
        l.width = 0;
        for (auto& t : l.tabs) {
            t.reset_entry_labels();
            t.empty_label = text("");
            // Shapes the stored title as it is, so a changed title must be set before this runs,
            // as relabel_language does.
            t.title_label = text(t.title);
            t.trail_labels = build_trail_labels(text, t.trail_segments);
            t.relabel_counts(text);
            t.relabel_filter_hint(text);
            if (t.missing_notice) {
                t.missing_notice.reset();
                t.set_missing_notice(text, true);
            }
            if (t.start_page) t.start_page = build_start_page_rows(text);
            t.filter_field.relayout(text);
            // The scroll offset grows with the rows, so the same entries stay in view: 400 at a
            // ratio of 1.25 becomes 500. A ratio of 1 leaves it untouched.
            if (t.view_mode == ViewMode::details && std::fabs(scale_ratio - 1.0f) > 0.0001f) t.list_scroll *= scale_ratio;
        }
    });
}

void PaneNode::reload_all_tabs(const ui::TextShaper& text) {
    for_each_leaf([&](PaneLeaf& l) {
        // Background tabs are listed again too, so none shows an outdated list when it comes
        // forward.
        for (auto& t : l.tabs) t.relist_in_place(text);
    });
}

void PaneNode::retitle_tag_tabs(const ui::TextShaper& text) {
    for_each_leaf([&](PaneLeaf& l) {
        for (auto& t : l.tabs) {
            if (!is_tag_location(t.location)) continue;
            std::string title = location_title(t.location);
            if (title == t.title) continue;
            t.title = std::move(title);
            t.title_label = text(t.title);
            t.trail_labels = build_trail_labels(text, t.trail_segments);
        }
    });
}

bool PaneNode::clear_hover_all() {
    bool changed = false;
    // The call stands left of the "or", so it runs for every leaf; the other way round, the first
    // change would stop the clearing of the rest.
    for_each_leaf([&](PaneLeaf& l) { changed = l.clear_hover() || changed; });
    return changed;
}

}  // namespace folvin::panes

namespace folvin::panes {

bool PaneNode::close_hover_opened_view_menus(std::optional<std::uint32_t> pointer_leaf) {
    bool changed = false;
    for_each_leaf([&](PaneLeaf& l) {
        // A menu opened in another way is not closed here. One opened by hover stays while a row
        // in it is hovered or the pointer is over its leaf; otherwise its fade runs out in
        // animate_leaves.
        if (!(l.view_menu_open && l.view_menu_by_hover)) return;
        if (l.view_menu_row || (pointer_leaf && *pointer_leaf == l.id)) return;
        l.view_menu_open = l.view_menu_by_hover = false;
        changed = true;
    });
    return changed;
}

void PaneNode::relabel_entry_types() {
    const bool english = settings::is_english();
    for_each_leaf([&](PaneLeaf& l) {
        for (auto& t : l.tabs) {
            t.settle_view_jobs();  // a job may sort by these texts
            // Every entry, not only those with labels: rows scrolled into view later show the new
            // language too. Type names are cached per extension, so this costs a lookup per entry.
            for (files::FileEntry& e : t.entries) {
                if (e.drive)
                    e.type_text = files::local_disk_text(english);
                else if (!e.special)  // a special row's type is its kind's, which its name does not tell
                    e.type_text = e.is_dir ? std::string(files::folder_type_text(english))
                                           : files::file_type_name(files::path_bytes(e), english);
            }
            // The labels were shaped from the old texts, so they are dropped after the new ones
            // are in place.
            t.reset_entry_labels();
        }
    });
}

void PaneNode::relabel_language(const ui::TextShaper& text) {
    for_each_leaf([&](PaneLeaf& l) {
        // Titles and type texts are renewed first, because the final relayout shapes its labels
        // from them. Its ratio of 1 keeps the scroll positions.
        for (auto& t : l.tabs) t.title = location_title(t.location);
        if (!l.tabs.empty()) l.build_history_labels(text);
    });
    relabel_entry_types();
    relayout_all_tabs(text, 1.0f);
}

namespace {

// Sets a value of every leaf's active tab: `on` for the hovered leaf, `off` elsewhere.
template <class F>
bool sync_active_tabs(PaneNode& root, std::optional<std::uint32_t> leaf, F&& apply) {
    bool changed = false;
    root.for_each_leaf([&](PaneLeaf& l) {
        if (l.active >= l.tabs.size()) return;
        // The call comes first, so each leaf is updated even after one has reported a change.
        // Leaves other than the hovered one get false and thereby lose their old hover; with no
        // hovered leaf, all of them do.
        changed = apply(l.tabs[l.active], leaf && *leaf == l.id) || changed;
    });
    return changed;
}

// Writes only a different value and tells whether it did, so an unmoved pointer causes no redraw.
// Both arguments must have the same type, which is why the callers spell out std::uint8_t{255}.
template <class T>
bool store(T& field, T value) {
    if (field == value) return false;
    field = value;
    return true;
}

}  // namespace

bool PaneNode::sync_detail_button_hover(std::optional<std::uint32_t> leaf, bool on_button, std::uint8_t picker_square) {
    return sync_active_tabs(*this, leaf, [&](Tab& t, bool here) {
        // Two separate variables, because joining the calls with "or" would skip the second store
        // whenever the first changed something.
        const bool a = store(t.detail_button_hovered, here && on_button);
        const bool b = store(t.detail_picker_hover, here ? picker_square : std::uint8_t{255});
        return a || b;
    });
}

bool PaneNode::sync_folder_thumb_hover(std::optional<std::uint32_t> leaf) {
    return sync_active_tabs(*this, leaf, [&](Tab& t, bool here) {
        // Returns before the reset below when the hover is unchanged; otherwise each pointer move
        // over the thumbnail would start its pictures again.
        if (!store(t.folder_thumb_hovered, here)) return false;
        // Entering or leaving the thumbnail starts its pictures from the first.
        t.folder_thumb = {};
        return true;
    });
}

bool PaneNode::sync_gallery_overlay_hover(std::optional<std::uint32_t> leaf, bool info_hovered,
                                          GalleryOverlayHover hover) {
    return sync_active_tabs(*this, leaf, [&](Tab& t, bool here) {
        const bool a = store(t.info_button_hovered, here && info_hovered);
        const bool b = store(t.overlay_hover, here ? hover : GalleryOverlayHover{});
        return a || b;
    });
}

bool PaneNode::sync_view_menu_hover(std::optional<std::uint32_t> leaf, std::optional<std::size_t> row) {
    bool changed = false;
    for_each_leaf([&](PaneLeaf& l) {
        // A closed menu keeps whatever row it had; only open ones follow the pointer, and those in
        // other leaves lose their row.
        if (!l.view_menu_open) return;
        changed = store(l.view_menu_row, leaf && *leaf == l.id ? row : std::nullopt) || changed;
    });
    return changed;
}

bool PaneNode::set_tab_hover_flag(std::optional<std::uint32_t> leaf, bool Tab::*flag) {
    // The caller chooses the flag by member pointer, so one walk serves any plain on/off hover
    // state of a tab.
    return sync_active_tabs(*this, leaf, [&](Tab& t, bool here) { return store(t.*flag, here); });
}

}  // namespace folvin::panes
