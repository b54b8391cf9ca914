// Selection and keyboard focus of a Tab. The selection is a set of paths, so it survives sorting
// and filtering; a folder is selected together with its loaded descendants.
#include <algorithm>

#include "panes/tab.h"
#include "ui/layout_metrics.h"

namespace folvin::panes {

namespace fs = std::filesystem;

namespace {

// Appends the keys of the loaded descendants of a folder: for each child, its descendants, then
// the child itself.
void descendant_keys(const Tab& t, std::string_view folder_key, std::vector<std::string>& out) {
    const auto it = t.children.find(folder_key);
    if (it == t.children.end()) return;
    for (auto i : it->second) {
        std::string k = path_key(files::path_bytes(t.entries[i]));
        if (k != folder_key) descendant_keys(t, k, out);
        out.push_back(std::move(k));
    }
}

// The folder above a key ("/" above "/a"); empty for a key without one.
std::string_view parent_key(std::string_view key) {
    const auto slash = key.rfind('/');
    if (slash == std::string_view::npos || key.size() <= 1) return {};
    return key.substr(0, slash == 0 ? 1 : slash);
}

// For every selected path, one more below each listed folder above it, up to the first folder above
// it that is not listed (nothing there reaches it through the loaded rows).
void count_selected_below(const Tab& t, PathMap<std::size_t>& below) {
    below.clear();
    for (const std::string& key : t.selection) {
        for (std::string_view p = parent_key(key); !p.empty(); p = parent_key(p)) {
            if (!t.children.contains(p)) break;
            if (auto it = below.find(p); it != below.end()) {
                ++it->second;
            } else {
                below.emplace(std::string(p), 1);
            }
        }
    }
}

}  // namespace

std::vector<fs::path> Tab::selected_paths() const {
    std::vector<fs::path> out;
    out.reserve(selection.size());
    for (const auto& k : selection) out.emplace_back(k);
    return out;
}

bool Tab::is_selected(const fs::path& path) const { return selection.contains(path_key(path)); }

bool Tab::entry_selected(std::uint32_t entry) const {
    if (selection.empty() || entry >= entries.size()) return false;
    const std::string_view b = files::path_bytes(entries[entry]);
    if (is_path_key(b)) return selection.contains(std::string_view(b));
    return selection.contains(path_key(b));
}

void Tab::set_subtree_selected(const fs::path& path, bool on) {
    ++selection_epoch;
    const std::string key = path_key(path);
    std::vector<std::string> keys;
    keys.push_back(key);
    descendant_keys(*this, key, keys);
    for (auto& k : keys) {
        if (on) {
            selection.insert(std::move(k));
        } else {
            selection.erase(k);
        }
    }
}

void Tab::collect_descendants(const fs::path& path, std::vector<fs::path>& out) const {
    std::vector<std::string> keys;
    descendant_keys(*this, path_key(path), keys);
    for (auto& k : keys) out.emplace_back(std::move(k));
}

std::size_t Tab::selected_descendant_count(const fs::path& path) const {
    if (selection.empty()) return 0;
    // Counted again only after a change; the sizes guard against a change made without the functions
    // of this file.
    DescendantCounts& c = descendant_counts;
    if (c.epoch != selection_epoch || c.selected != selection.size() || c.entries != entries.size()) {
        count_selected_below(*this, c.below);
        c.epoch = selection_epoch;
        c.selected = selection.size();
        c.entries = entries.size();
    }
    const std::string& bytes = path.native();
    const auto it = is_path_key(bytes) ? c.below.find(std::string_view(bytes)) : c.below.find(path_key(bytes));
    return it == c.below.end() ? 0 : it->second;
}

bool Tab::clear_selection(const ui::TextShaper& text) {
    if (!anchor && selection.empty()) return false;
    anchor.reset();
    selection.clear();
    ++selection_epoch;
    relabel_filter_hint(text);
    return true;
}

void Tab::toggle_select(const ui::TextShaper& text, const fs::path& path) {
    set_subtree_selected(path, !is_selected(path));
    anchor = path;
    relabel_filter_hint(text);
}

void Tab::extend_selection(const ui::TextShaper& text, const fs::path& path, bool shift, bool ctrl) {
    if (!shift) {
        toggle_select(text, path);
        return;
    }
    const bool state = ctrl ? !is_selected(path) : true;
    if (!anchor) {
        set_subtree_selected(path, state);
        anchor = path;
        relabel_filter_hint(text);
        return;
    }
    const auto from = visible_index_of(*anchor);
    const auto to = visible_index_of(path);
    if (!from || !to) return;
    const auto [lo, hi] = std::minmax(*from, *to);
    for (std::size_t i = lo; i <= hi; ++i) set_subtree_selected(*row_path(i), state);
    anchor = path;
    relabel_filter_hint(text);
}

void Tab::select_all_visible(const ui::TextShaper& text) {
    if (view_mode == ViewMode::column_view) {
        // The column view shows its columns, not the rows: the focused column's items are the ones a
        // person sees and means.
        for (const std::uint32_t e : column_entries(focused_column())) set_subtree_selected(fs::path(entry_path_bytes(e)), true);
        relabel_filter_hint(text);
        return;
    }
    finish_rows(text);  // rows still being filtered or sorted are the ones selected
    if (select_all_async()) return;
    for (std::size_t i = 0; i < rows.size(); ++i) set_subtree_selected(*row_path(i), true);
    relabel_filter_hint(text);
}

void Tab::set_selection(const ui::TextShaper& text, const std::vector<fs::path>& paths,
                        const std::vector<fs::path>& subtree_paths) {
    ++selection_epoch;
    selection.clear();
    for (const auto& p : paths) selection.insert(path_key(p));
    for (const auto& p : subtree_paths) set_subtree_selected(p, true);
    focus.reset();
    relabel_filter_hint(text);
}

bool Tab::all_visible_selected() const {
    // The walk runs once per change of the selection or of the rows (the details header asks every
    // frame). The sizes guard against a change made without the functions above.
    AllSelectedCache& c = all_selected_cache;
    if (c.epoch == selection_epoch && c.selected == selection.size() && c.rows == rows.size() &&
        c.entries == entries.size())
        return c.value;
    const bool value = !rows.empty() && selection.size() >= rows.size() &&
                       std::all_of(rows.begin(), rows.end(), [&](const VisibleRow& r) { return entry_selected(r.entry); });
    c = AllSelectedCache{selection_epoch, selection.size(), rows.size(), entries.size(), value};
    return value;
}

void Tab::move_focus_by(std::int32_t delta) {
    if (rows.empty()) return;
    std::size_t next = 0;
    if (focus) {
        if (auto cur = visible_index_of(*focus)) {
            const std::int64_t target = static_cast<std::int64_t>(static_cast<std::int32_t>(*cur)) + delta;
            next = static_cast<std::size_t>(std::clamp<std::int64_t>(target, 0, static_cast<std::int64_t>(rows.size()) - 1));
        }
    }
    focus = row_path(next);
}

void Tab::scroll_focus_into_view(float h) {
    if (focus) scroll_path_into_view(*focus, h);
}

bool Tab::scroll_path_into_view(const fs::path& path, float h) {
    const auto i = visible_index_of(path);
    if (!i) return false;
    const float rh = ui::row_height();
    const float top = rh * static_cast<float>(*i);
    if (list_scroll > top) {
        list_scroll = top;
    } else if (list_scroll + h < top + rh) {
        list_scroll = std::max(top + rh - h, 0.0f);
    }
    return true;
}

}  // namespace folvin::panes
