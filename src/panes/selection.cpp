// Selection and keyboard focus of a Tab. The selection is a set of paths, so it survives sorting
// and filtering; a folder is selected together with its loaded descendants. Each pick (a selected path,
// the focus) is of an item: the one its row showed, which the pick follows when the rows show it
// elsewhere, and which an operation acting on the picks looks for (files/picked_items.h).
#include <algorithm>
#include <unordered_map>

#include "files/drives.h"
#include "panes/pane_tree.h"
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
    forget_unpicked();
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
    forget_unpicked();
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

// ---- The items picked ----

std::optional<std::uint32_t> Tab::entry_at(std::string_view key) const {
    const std::string_view folder = parent_key(key);
    if (folder.empty()) return std::nullopt;
    const std::string_view name = key.substr(folder.size() == 1 ? 1 : folder.size() + 1);
    return child_of(folder, name);
}

files::PickedItem Tab::picked_entry(std::uint32_t entry) const {
    files::PickedItem p = files::picked_row(entries[entry]);
    if (!picked_as.empty()) {
        std::string scratch;
        const auto it = picked_as.find(key_view(files::path_bytes(entries[entry]), scratch));
        if (it != picked_as.end()) p.item = it->second;
    }
    return p;
}

files::PickedItem Tab::picked_item(const fs::path& path) const {
    if (const auto e = entry_at(path_key(path))) {
        files::PickedItem p = picked_entry(*e);
        p.path = path;
        return p;
    }
    return picked_item_alone(path);
}

files::PickedItem Tab::picked_item_alone(const fs::path& path) const {
    files::PickedItem p;
    p.path = path;
    if (!picked_as.empty())
        if (const auto it = picked_as.find(path_key(path)); it != picked_as.end()) p.item = it->second;
    return p;
}

std::vector<files::PickedItem> Tab::picked_items(const std::vector<fs::path>& paths) const {
    std::vector<files::PickedItem> items;
    items.reserve(paths.size());
    // A few are looked up by their folders; many in one walk of the rows.
    if (paths.size() < 64) {
        for (const fs::path& p : paths) items.push_back(picked_item(p));
        return items;
    }
    PathMap<std::size_t> place;
    for (std::size_t k = 0; k < paths.size(); ++k) {
        items.push_back(picked_item_alone(paths[k]));
        place.emplace(path_key(paths[k]), k);
    }
    std::string scratch;
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        const std::string_view bytes = files::path_bytes(entries[i]);
        const auto it = place.find(key_view(bytes, scratch));
        if (it == place.end()) continue;
        files::PickedItem p = picked_entry(i);
        p.path = paths[it->second];
        items[it->second] = std::move(p);
    }
    return items;
}

std::vector<files::PickedItem> Tab::picked_selection() const {
    std::vector<files::PickedItem> items;
    for (std::uint32_t i = 0; i < entries.size(); ++i)
        if (entry_selected(i)) items.push_back(picked_entry(i));
    // Selected paths no listed row shows (a tab lists a path once): the paths alone.
    if (items.size() < selection.size()) {
        PathSet shown;
        for (const files::PickedItem& p : items) shown.insert(path_key(p.path));
        for (const std::string& key : selection)
            if (!shown.contains(key)) items.push_back(picked_item(fs::path(key)));
    }
    return items_for_file_op(std::move(items));
}

void Tab::repick(std::span<const files::ChangedItem> changed) {
    const PickKeys keys = pick_keys();
    for (const files::ChangedItem& c : changed) {
        const std::string key = path_key(c.path);
        if (!selection.contains(key) && key != keys.focus && key != keys.anchor) continue;
        const auto e = entry_at(key);
        if (!c.now.known() || (e && files::item_id(entries[*e]) == c.now)) {
            picked_as.erase(key);
        } else {
            picked_as.insert_or_assign(key, c.now);
        }
    }
}

Tab::PickKeys Tab::pick_keys() const {
    return PickKeys{focus ? path_key(*focus) : std::string(), anchor ? path_key(*anchor) : std::string()};
}

std::optional<Tab::LostPick> Tab::pick_at(const PickKeys& keys, std::string_view key, files::ItemId row_item) const {
    LostPick p;
    p.selected = !selection.empty() && selection.contains(key);
    p.focused = !keys.focus.empty() && keys.focus == key;
    p.anchored = !keys.anchor.empty() && keys.anchor == key;
    if (!p.selected && !p.focused && !p.anchored) return std::nullopt;
    const auto it = picked_as.find(key);
    p.item = it != picked_as.end() ? it->second : row_item;
    if (!p.item.known()) return std::nullopt;
    p.key = std::string(key);
    return p;
}

std::vector<Tab::LostPick> Tab::picks_as_picked() const {
    std::vector<LostPick> out;
    if (selection.empty() && !focus && !anchor) return out;
    const PickKeys keys = pick_keys();
    std::string scratch;
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        const std::string_view bytes = files::path_bytes(entries[i]);
        const std::string_view key = key_view(bytes, scratch);
        if (auto p = pick_at(keys, key, files::item_id(entries[i]))) out.push_back(std::move(*p));
    }
    return out;
}

void Tab::keep_picks(std::vector<LostPick> before) {
    picked_as.clear();
    if (before.empty()) return;
    // Each pick against the row now at its path: one showing another item, or none, is lost.
    std::unordered_map<std::string_view, std::size_t> at;
    at.reserve(before.size());
    for (std::size_t k = 0; k < before.size(); ++k) at.emplace(before[k].key, k);
    std::vector<bool> kept(before.size(), false);
    std::string scratch;
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        const std::string_view bytes = files::path_bytes(entries[i]);
        const std::string_view key = key_view(bytes, scratch);
        const auto it = at.find(key);
        if (it == at.end()) continue;
        const files::ItemId now = files::item_id(entries[i]);
        kept[it->second] = !now.known() || now == before[it->second].item;
    }
    std::vector<LostPick> lost;
    for (std::size_t k = 0; k < before.size(); ++k)
        if (!kept[k]) lost.push_back(std::move(before[k]));
    keep_lost_picks(std::move(lost), {}, true);
}

void Tab::keep_lost_picks(std::vector<LostPick> lost, std::span<const std::uint32_t> candidates, bool everywhere) {
    if (lost.empty()) return;
    // The rows that show a lost item now, by its identity.
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> wanted;  // inode → lost picks
    for (std::size_t k = 0; k < lost.size(); ++k) wanted[lost[k].item.inode].push_back(k);
    std::vector<std::optional<std::uint32_t>> found(lost.size());
    const auto look = [&](std::uint32_t e) {
        const files::ItemId id = files::item_id(entries[e]);
        if (!id.known()) return;
        const auto it = wanted.find(id.inode);
        if (it == wanted.end()) return;
        for (std::size_t k : it->second)
            if (!found[k] && lost[k].item == id) found[k] = e;
    };
    if (everywhere) {
        for (std::uint32_t e = 0; e < entries.size(); ++e) look(e);
    } else {
        for (std::uint32_t e : candidates)
            if (e < entries.size()) look(e);
    }
    // Found ones move to their rows' paths: every lost path is let go first (two picks may swap paths).
    for (std::size_t k = 0; k < lost.size(); ++k) {
        if (!found[k]) continue;
        if (lost[k].selected) selection.erase(lost[k].key);
        picked_as.erase(lost[k].key);
    }
    for (std::size_t k = 0; k < lost.size(); ++k) {
        const LostPick& p = lost[k];
        if (found[k]) {
            const std::string_view bytes = files::path_bytes(entries[*found[k]]);
            std::string key = is_path_key(bytes) ? std::string(bytes) : path_key(bytes);
            picked_as.erase(key);
            if (p.focused) focus = fs::path(bytes);
            if (p.anchored) anchor = fs::path(bytes);
            if (p.selected) selection.insert(std::move(key));
        } else if (entry_at(p.key)) {
            // Another item at its path, and the item picked nowhere among the rows: the pick stays, and an
            // operation on it finds that the item changed.
            picked_as.insert_or_assign(p.key, p.item);
        } else {
            picked_as.erase(p.key);
        }
    }
    ++selection_epoch;
}

void Tab::forget_unpicked() {
    if (picked_as.empty()) return;
    const PickKeys keys = pick_keys();
    std::erase_if(picked_as, [&](const auto& entry) {
        return !selection.contains(entry.first) && entry.first != keys.focus && entry.first != keys.anchor;
    });
}

}  // namespace folvin::panes
