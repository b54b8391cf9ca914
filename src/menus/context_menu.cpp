/*
 * Holds the state of a cascading context menu, works out where its panels lie and turns pointer or
 * Enter input into actions. Replies drained from the channels become entries in the root tree,
 * refilter picks the root rows to show, and context_menu_layout derives the panels from that tree,
 * the visible rows and the open path. Hit testing runs the same layout again, so the window size
 * passed to both must match. Hover and actions then use the resulting index path to find the
 * entry, request its submenu or build an action for run_menu_action. Index paths hold only while
 * the entry lists keep their order, so refilter, open and close all clear the open path.
 */
#include "menus/context_menu.h"

#include <algorithm>

#include "files/fuzzy.h"
#include "settings/i18n.h"
#include "settings/settings_values.h"

namespace folvin::menus {

namespace fs = std::filesystem;

namespace {

// Layout and hit testing both add up rows through this one function, so a new kind of row needs
// its height here or clicks would land beside the rows.
float row_height(const MenuEntry& e) { return e.separator ? kMenuSeparatorHeight : kMenuRowHeight; }

float clamp_width(float w) { return std::clamp(w, kMenuMinWidth, kMenuMaxWidth); }

// The entry list a path's last index points into; null when the path leads through no loaded list.
std::vector<MenuEntry>* list_of_mut(std::vector<MenuEntry>& root, const IndexPath& path) {
    // The last index is left unchecked for the caller. For path {2, 0} the loop takes one step and
    // yields the children of root entry 2; an empty path or one of length 1 yields the root list
    // itself.
    std::vector<MenuEntry>* list = &root;
    for (std::size_t k = 0; k + 1 < path.size(); ++k) {
        if (path[k] >= list->size()) return nullptr;
        MenuEntry& e = (*list)[path[k]];
        if (e.separator || e.children.state != MenuChildren::State::loaded) return nullptr;
        list = &e.children.entries;
    }
    return list;
}

// Recurses into loaded lists only, so tag entries nested at any depth are refreshed while native
// entries keep the check mark they arrived with.
void refresh_checks(std::vector<MenuEntry>& entries, const files::TagStore& store,
                    const std::vector<fs::path>& targets) {
    for (MenuEntry& e : entries) {
        // With no targets a tag shows as unchecked, without asking the store about an empty set.
        if (e.tag) e.checked = !targets.empty() && files::paths_all_have_tag(store, targets, e.tag->id);
        if (e.children.state == MenuChildren::State::loaded) refresh_checks(e.children.entries, store, targets);
    }
}

MenuEntry separator_entry() {
    MenuEntry e;
    e.separator = true;
    return e;
}

}  // namespace

const std::vector<MenuEntry>& MenuEntry::loaded_children() const {
    // The function returns a reference, so the empty result needs an object that outlives the
    // call; callers may keep a pointer to it.
    static const std::vector<MenuEntry> none;
    return children.state == MenuChildren::State::loaded ? children.entries : none;
}

ContextMenu ContextMenu::make(const ui::TextShaper& shaper) {
    ContextMenu m;
    m.search = ui::TextField::make(shaper);
    m.relabel(shaper);
    return m;
}

// Only the fixed labels are reshaped. Entries already in the root tree keep the labels they were
// built with.
void ContextMenu::relabel(const ui::TextShaper& shaper) {
    arrow = shaper("\u203a");
    check = shaper("\u2713");
    loading_label = shaper(settings::tr("加载中…", "Loading…"));
    placeholder = shaper(settings::tr("搜索指令…", "Search actions…"));
    no_matches = shaper(settings::tr("无匹配项", "No matches"));
}

void ContextMenu::open(MenuChannels new_channels, std::vector<fs::path> target_paths, float x, float y,
                       bool over_selection, const ui::TextShaper& shaper) {
    channels.reset();  // ends the previous menu thread
    channels.emplace(std::move(new_channels));
    // Ids can start over because the pending list is emptied below and replies are read only from
    // the channels set here.
    next_request_id = 0;
    loading = true;
    selection = over_selection;
    targets = std::move(target_paths);
    // Copied from the member, since target_paths has just been moved from. An opener that wants
    // different tag targets has to set them after this call and before the root reply is applied,
    // which is when the check marks are first computed.
    tag_targets = targets;
    root.clear();
    visible.clear();
    open_path.clear();
    hover.reset();
    pending.clear();
    anchor_x = x;
    anchor_y = y;
    search.clear(shaper);
    progress = 0;
    is_open = true;
}

void ContextMenu::close() {
    is_open = false;
    progress = 0;
    // Commands have to be sent before this point; afterwards there is no request channel left to
    // send on.
    channels.reset();
    loading = false;
    root.clear();
    visible.clear();
    open_path.clear();
    hover.reset();
    pending.clear();
    targets.clear();
    tag_targets.clear();
}

bool close_context_menu(ContextMenu& menu) {
    if (!menu.is_open) return false;
    menu.close();
    return true;
}

// Has to run after each change of the search text or the root list, because visible stores indices
// into root.
void ContextMenu::refilter() {
    visible.clear();
    if (search.text.empty()) {
        for (std::size_t i = 0; i < root.size(); ++i) visible.push_back(i);
    } else {
        std::vector<std::string_view> texts;
        // Maps a position among the searched texts back to its root index. With root entries Open,
        // separator, Copy, the texts are Open and Copy and index is {0, 2}, so a match at k = 1
        // stands for root entry 2.
        std::vector<std::size_t> index;
        for (std::size_t i = 0; i < root.size(); ++i) {
            if (root[i].separator) continue;
            texts.push_back(root[i].text);
            index.push_back(i);
        }
        for (const auto& [k, score] : files::fuzzy_rank(std::span<const std::string_view>(texts), search.text))
            visible.push_back(index[k]);
    }
    open_path.clear();
    // Hovering the best match lets Enter run it without any pointer movement.
    if (visible.empty()) hover.reset();
    else hover = IndexPath{visible.front()};
}

MenuEntry* ContextMenu::entry_at_path_mut(const IndexPath& path) {
    if (path.empty()) return nullptr;
    std::vector<MenuEntry>* list = list_of_mut(root, path);
    if (!list || path.back() >= list->size()) return nullptr;
    MenuEntry& e = (*list)[path.back()];
    return e.separator ? nullptr : &e;
}

const MenuEntry* menu_entry_at_path(const std::vector<MenuEntry>& entries, const IndexPath& path) {
    if (path.empty()) return nullptr;
    const std::vector<MenuEntry>* list = &entries;
    const MenuEntry* e = nullptr;
    for (std::size_t k = 0; k < path.size(); ++k) {
        if (path[k] >= list->size()) return nullptr;
        e = &(*list)[path[k]];
        if (e->separator) return nullptr;
        // A list that is not loaded reads as empty here, so a further index into it fails the
        // range check in the next round and the result is null.
        list = &e->loaded_children();
    }
    return e;
}

bool ContextMenu::request_submenu(const IndexPath& path) {
    MenuEntry* e = entry_at_path_mut(path);
    // The not_requested test makes repeated calls harmless: hovering the same row on many pointer
    // moves sends a single request.
    if (!e || !e->has_submenu() || !e->native_submenu || e->children.state != MenuChildren::State::not_requested ||
        !channels)
        return false;
    const std::uint64_t id = next_request_id++;
    // The entry is marked only after a successful send. On failure it stays not_requested, so a
    // later hover can try again under a new id.
    if (!channels->requests.send(ExpandSubmenu{id, e->native_handle, e->position})) return false;
    pending.emplace_back(id, path);
    e->children.state = MenuChildren::State::pending;
    e->children.request_id = id;
    return true;
}

std::vector<MenuEntry> menu_entries_from_native(const std::vector<NativeMenuItem>& items,
                                                const ui::TextShaper& shaper) {
    std::vector<MenuEntry> out;
    out.reserve(items.size());
    for (const NativeMenuItem& item : items) {
        if (item.separator) {
            out.push_back(separator_entry());
            continue;
        }
        MenuEntry e;
        // The handle and position are kept because request_submenu sends them back to identify the
        // submenu. Children stay not_requested until then.
        e.native_submenu = item.native_submenu;
        e.native_handle = item.submenu_handle;
        e.position = item.position;
        e.label = shaper(item.label);
        e.text = item.label;
        e.command_id = item.command_id;
        e.enabled = item.enabled;
        e.checked = item.checked;
        e.is_default = item.is_default;
        out.push_back(std::move(e));
    }
    return out;
}

MenuEntry named_command_entry(std::string_view label, std::string command_name, const ui::TextShaper& shaper) {
    MenuEntry e;
    e.label = shaper(label);
    e.text = std::string(label);
    e.command_name = std::move(command_name);
    return e;
}

// Root replies replace the whole tree, while submenu replies are matched twice: by id in the
// pending list, then against the state and id stored in the entry found at the remembered path.
bool apply_menu_reply(ContextMenu& menu, NativeMenuReply reply, const ui::TextShaper& shaper) {
    if (auto* root = std::get_if<RootReply>(&reply)) {
        std::vector<MenuEntry> entries = menu_entries_from_native(root->items, shaper);
        if (menu.selection) {
            entries.push_back(separator_entry());
            entries.push_back(named_command_entry(settings::tr("重命名", "Rename"), "rename", shaper));
            entries.push_back(named_command_entry(settings::tr("批量重命名", "Batch Rename"), "batch_rename", shaper));
            entries.push_back(separator_entry());
            MenuEntry tags;
            tags.label = shaper(settings::tr("标签", "Tags"));
            tags.text = std::string(settings::tr("标签", "Tags"));
            // Only the query runs inside the store's read callback; the labels are shaped after it
            // has returned.
            const auto rows = files::with_tag_store_read(
                [&](const files::TagStore& s) { return files::tag_menu_rows(s, menu.tag_targets); });
            // Marked as loaded from the start, so the layout can show the rows at once and
            // request_submenu never asks the menu thread for them.
            tags.children.state = MenuChildren::State::loaded;
            for (const files::TagMenuRow& r : rows) {
                MenuEntry t;
                t.label = shaper(r.name);
                t.text = r.name;
                t.tag = MenuTag{r.color, r.id, r.depth};
                t.checked = r.checked;
                tags.children.entries.push_back(std::move(t));
            }
            tags.enabled = !tags.children.entries.empty();
            entries.push_back(std::move(tags));
        }
        menu.root = std::move(entries);
        menu.loading = false;
        // Applies text that was typed while the root items were still loading, and hovers the
        // first row.
        menu.refilter();
        return true;
    }
    auto& sub = std::get<SubmenuReply>(reply);
    auto it = std::find_if(menu.pending.begin(), menu.pending.end(),
                           [&](const auto& p) { return p.first == sub.request_id; });
    if (it == menu.pending.end()) return false;
    // Copied before the erase, which invalidates the iterator.
    const IndexPath path = it->second;
    menu.pending.erase(it);
    MenuEntry* e = menu.entry_at_path_mut(path);
    if (!e || e->children.state != MenuChildren::State::pending || e->children.request_id != sub.request_id)
        return false;
    e->children.entries = menu_entries_from_native(sub.items, shaper);
    e->children.state = MenuChildren::State::loaded;
    return true;
}

bool drain_menu_replies(ContextMenu& menu, const ui::TextShaper& shaper) {
    if (!menu.channels) return false;
    // The queue is emptied before the open check, so replies for a closed menu are discarded
    // rather than left waiting.
    std::vector<NativeMenuReply> replies = menu.channels->replies.drain();
    if (!menu.is_open || replies.empty()) return false;
    bool changed = false;
    // The |= form applies every reply; a short-circuiting || would skip the rest after the first
    // change.
    for (NativeMenuReply& r : replies) changed |= apply_menu_reply(menu, std::move(r), shaper);
    return changed;
}

void refresh_menu_tag_checks(ContextMenu& menu) {
    files::with_tag_store_read([&](const files::TagStore& s) {
        refresh_checks(menu.root, s, menu.tag_targets);
        return 0;
    });
}

// Computes panels from the root outwards, one for each level of the open path that can be shown.
// The panels point into the menu's entry lists, so they are valid only until the tree changes.
std::vector<MenuPanel> context_menu_layout(const ContextMenu& menu, float W, float H) {
    std::vector<MenuPanel> panels;
    MenuPanel root;
    root.entries = &menu.root;
    root.search_row = true;
    float content_w = 52;
    if (menu.loading || menu.visible.empty()) {
        // Leaves room for a single message row: 30 + 2 * 4 + 26 = 64.
        root.h = kMenuSearchHeight + 2 * kMenuMargin + kMenuRowHeight;
    } else {
        root.rows = menu.visible;
        float rows_h = 0, widest = 0;
        for (std::size_t i : root.rows) {
            const MenuEntry& e = menu.root[i];
            rows_h += row_height(e);
            if (!e.separator) widest = std::max(widest, render::measure_label(e.label));
        }
        root.h = kMenuSearchHeight + 2 * kMenuMargin + rows_h;
        content_w = 52 + widest;
    }
    // The placeholder sets a lower limit so that it fits the search row, within the clamp. A
    // widest label of 100 gives 152, which the clamp raises to 168 if the placeholder needs no
    // more.
    root.w = clamp_width(std::max(content_w, render::measure_label(menu.placeholder) + 20));
    // Shifts the menu left to keep a gap of 4 at the window edge: with W = 800, a width of 200 and
    // an anchor at 700, x becomes 596. The outer max wins in a window that is too small, so the
    // top left corner stays visible.
    root.x = std::max(std::min(menu.anchor_x, W - root.w - 4), 4.0f);
    root.y = std::max(std::min(menu.anchor_y, H - root.h - 4), 4.0f);
    root.pending = menu.loading;
    panels.push_back(root);
    if (menu.loading) return panels;

    const std::vector<MenuEntry>* entries = &menu.root;
    // The top of the current panel's row area, before its margin. For the root that lies below the
    // search row.
    float row_top = root.y + kMenuSearchHeight;
    for (std::size_t level = 0; level < menu.open_path.size(); ++level) {
        // This reference is valid only until the push_back below, which may move the panels.
        const MenuPanel& parent = panels.back();
        const std::size_t index = menu.open_path[level];
        if (index >= entries->size()) break;
        const MenuEntry& e = (*entries)[index];
        if (e.separator) break;
        const bool pending = e.children.state == MenuChildren::State::pending;
        // The open path may end in an entry with nothing to show, such as an empty loaded submenu;
        // the cascade stops there.
        if (!pending && e.loaded_children().empty()) break;
        // Heights are summed over the rows as displayed, since a search reorders or hides them. A
        // parent that is not among them has no row to open beside.
        auto at = std::find(parent.rows.begin(), parent.rows.end(), index);
        if (at == parent.rows.end()) break;
        float r = row_top + kMenuMargin;
        for (auto it = parent.rows.begin(); it != at; ++it) r += row_height((*entries)[*it]);
        MenuPanel p;
        p.path = parent.path;
        p.path.push_back(index);
        if (pending) {
            p.pending = true;
            p.h = 34;
            p.w = clamp_width(render::measure_label(menu.loading_label) + 52);
        } else {
            p.entries = &e.children.entries;
            float rows_h = 0, widest = 0;
            for (std::size_t i = 0; i < e.children.entries.size(); ++i) {
                const MenuEntry& c = e.children.entries[i];
                p.rows.push_back(i);
                rows_h += row_height(c);
                if (c.separator) continue;
                // Tag rows need space for their indentation and marker: a tag at depth 2 adds 2 *
                // 12 + 16 = 40.
                const float extra = c.tag ? c.tag->depth * 12.0f + 16.0f : 0.0f;
                widest = std::max(widest, render::measure_label(c.label) + extra);
            }
            p.h = 2 * kMenuMargin + rows_h;
            p.w = clamp_width(52 + widest);
        }
        // Taking off the margin lines up the first child row with the parent row. With the root at
        // y = 100 and a row and a separator above the parent, r is 100 + 30 + 4 + 26 + 9 = 169 and
        // the panel starts at 165, which puts its first row at 169.
        p.y = r - kMenuMargin;
        if (p.y + p.h > H - 4) p.y = std::max(H - p.h - 4, 4.0f);
        // Panels overlap by 3 so the pointer can cross without leaving the menu. When the right
        // side lacks room the panel goes to the left: with W = 800, a parent at 500 of width 200
        // and a child of width 168, 697 + 168 passes 796, so x becomes 335.
        p.x = parent.x + parent.w - 3;
        if (p.x + p.w > W - 4) p.x = std::max(parent.x - p.w + 3, 4.0f);
        panels.push_back(std::move(p));
        // A pending panel has no entries yet, so deeper levels cannot be resolved.
        if (pending) break;
        entries = &e.children.entries;
        row_top = panels.back().y;
    }
    return panels;
}

MenuHit context_menu_hit_test(const ContextMenu& menu, float W, float H, float x, float y) {
    if (!menu.is_open) return MenuHitOutside{};
    const std::vector<MenuPanel> panels = context_menu_layout(menu, W, H);
    // Walks from the deepest panel back to the root, so the submenu wins where it overlaps its
    // parent.
    for (auto it = panels.rbegin(); it != panels.rend(); ++it) {
        const MenuPanel& p = *it;
        if (!(x >= p.x && x < p.x + p.w && y >= p.y && y < p.y + p.h)) continue;
        if (p.search_row && y < p.y + kMenuSearchHeight) return MenuHitInside{};
        // A submenu still waiting for its items has no entry list. A loading root has one but no
        // rows, and ends in the same result below the loop.
        if (!p.entries) return MenuHitInside{};
        float cy = p.y + (p.search_row ? kMenuSearchHeight : 0.0f) + kMenuMargin;
        for (std::size_t i : p.rows) {
            const MenuEntry& e = (*p.entries)[i];
            const float h = row_height(e);
            if (y >= cy && y < cy + h) {
                if (e.separator) return MenuHitInside{};
                IndexPath path = p.path;
                path.push_back(i);
                return MenuHitEntry{std::move(path)};
            }
            cy += h;
        }
        return MenuHitInside{};
    }
    return MenuHitOutside{};
}

// Outside clears the hover but leaves submenus open, and Inside changes neither, so crossing a
// separator or margin does not collapse the cascade.
bool context_menu_hover(ContextMenu& menu, float W, float H, float x, float y) {
    if (!menu.is_open) return false;
    const MenuHit hit = context_menu_hit_test(menu, W, H, x, y);
    std::optional<IndexPath> new_hover = menu.hover;
    IndexPath new_open = menu.open_path;
    if (std::holds_alternative<MenuHitOutside>(hit)) {
        new_hover.reset();
    } else if (const auto* e = std::get_if<MenuHitEntry>(&hit)) {
        new_hover = e->path;
        const MenuEntry* entry = menu_entry_at_path(menu.root, e->path);
        if (entry && entry->has_submenu()) {
            new_open = e->path;
        } else {
            // A plain entry keeps its own panel open and closes anything deeper: hovering {3, 1}
            // leaves {3} open, and hovering a root entry closes all submenus.
            new_open = e->path;
            new_open.pop_back();
        }
    }
    bool changed = false;
    if (!new_open.empty()) changed = menu.request_submenu(new_open);
    // Compared before the moves below, while the menu still holds the old values.
    changed = changed || new_hover != menu.hover || new_open != menu.open_path;
    menu.hover = std::move(new_hover);
    menu.open_path = std::move(new_open);
    return changed;
}

namespace {

// Checks run from the most specific kind to the most general, and a disabled entry yields Nothing
// before any of them, so it cannot open its submenu by press or Enter.
MenuAction action_for_path(ContextMenu& menu, const IndexPath& path, bool from_press) {
    const MenuEntry* e = menu_entry_at_path(menu.root, path);
    if (!e || !e->enabled) return menu_action::Nothing{};
    if (e->tag) return menu_action::ToggleTag{e->tag->id};
    if (e->has_submenu()) {
        menu.request_submenu(path);
        menu.open_path = path;
        if (from_press) menu.hover = path;
        return menu_action::Consumed{};
    }
    if (!e->command_name.empty()) return menu_action::RunNamed{e->command_name};
    if (e->command_id) return menu_action::InvokeNative{*e->command_id};
    return menu_action::Nothing{};
}

}  // namespace

MenuAction menu_action_for_hit(ContextMenu& menu, const MenuHit& hit, bool from_press) {
    if (std::holds_alternative<MenuHitOutside>(hit)) return menu_action::Close{};
    if (const auto* e = std::get_if<MenuHitEntry>(&hit)) return action_for_path(menu, e->path, from_press);
    // A hit on the search row, a margin or a separator gives Nothing, which run_menu_action leaves
    // unconsumed with the menu still open.
    return menu_action::Nothing{};
}

MenuAction menu_action_for_enter(ContextMenu& menu) {
    if (!menu.hover) return menu_action::Nothing{};
    const IndexPath path = *menu.hover;
    return action_for_path(menu, path, false);
}

bool toggle_tag_on_paths(std::uint32_t tag_id, const std::vector<fs::path>& paths) {
    return files::with_tag_store_write([&](files::TagStore& s) {
        if (!s.find_tag(tag_id) || paths.empty()) return false;
        const std::uint64_t before = s.generation;
        // Decided once, before the loop changes anything. If two of three paths carry the tag, all
        // is false and every path gets it; the next toggle finds it on all three and removes it
        // from each.
        const bool all = files::paths_all_have_tag(s, paths, tag_id);
        for (const fs::path& p : paths) {
            if (all) s.remove_tag_from_path(p, tag_id);
            else s.add_tag_to_path(p, tag_id);
        }
        // The generation counter tells whether the calls had any effect; without a change the
        // dirty flag stays as it was.
        if (s.generation == before) return false;
        settings::TAGS_DIRTY.store(true);
        return true;
    });
}

// Reports whether the action was consumed. The host callbacks may be empty, so each is tested
// before it is called.
bool run_menu_action(ContextMenu& menu, const MenuAction& action, const std::optional<fs::path>& primary,
                     const MenuActionHost& host) {
    auto reload = [&] {
        if (host.reload_focused_leaf) host.reload_focused_leaf();
    };
    return std::visit(
        [&](const auto& a) -> bool {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, menu_action::Nothing>) {
                return false;
            } else if constexpr (std::is_same_v<A, menu_action::Consumed>) {
                return true;
            } else if constexpr (std::is_same_v<A, menu_action::Close>) {
                menu.close();
                return true;
            } else if constexpr (std::is_same_v<A, menu_action::InvokeNative>) {
                // Sent before the channel closes, so the thread still carries it out.
                if (menu.channels) menu.channels->requests.send(InvokeCommand{a.command_id});
                menu.close();
                reload();
                return true;
            } else if constexpr (std::is_same_v<A, menu_action::RunNamed>) {
                const std::optional<fs::path> target = primary;  // the caller's copy may live in the menu's owner
                if (a.name == "rename") {
                    menu.close();
                    // Renaming needs a target, while the batch rename below is also opened without
                    // one and receives the empty optional.
                    if (target && host.begin_rename) host.begin_rename(target);
                } else if (a.name == "batch_rename") {
                    menu.close();
                    if (host.open_batch_rename) host.open_batch_rename(target);
                } else {
                    // The request goes out first because close() drops the channels.
                    if (menu.channels) menu.channels->requests.send(InvokeByName{a.name});
                    menu.close();
                    reload();
                }
                return true;
            } else {
                // The remaining alternative is ToggleTag. The store is changed before the check
                // marks are read again, so the open menu shows the new state; an action type added
                // to the variant needs its own branch above, or it would end up here.
                toggle_tag_on_paths(a.tag_id, menu.tag_targets);
                refresh_menu_tag_checks(menu);
                if (host.reload_all_leaves) host.reload_all_leaves();
                return true;
            }
        },
        action);
}

}  // namespace folvin::menus
