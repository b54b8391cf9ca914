/*
 * Carries out the sidebar's edits: context menus, inline renames, creating and deleting tags with
 * undo, and the tag colour editor. What is open lives in optional fields of the Sidebar, and the
 * open and start functions clear the others first, so they replace one another. A menu pick goes
 * through run_popup_action, which starts an edit or changes a store at once. Store writes pass
 * through write_layouts or write_tags, which flag the store for saving when its counter moves.
 * After a write the section's rows are refreshed before a row is looked up in it, and follow-up
 * work such as titles, toasts and rebuilds is queued on the SidebarResult.
 */
#include "sidebar/sidebar_edit.h"

#include <algorithm>
#include <atomic>
#include <type_traits>
#include <cmath>

#include "base/utf8.h"
#include "files/virtual_locations.h"
#include "settings/i18n.h"
#include "settings/layouts.h"
#include "settings/settings_values.h"
#include "settings/theme.h"

namespace folvin::sidebar {

using settings::tr;

namespace {

// The action number is what run_popup_action switches on, so it has to match the case there and
// not the row's position in the menu.
PopupRow popup_row(std::uint8_t action, std::string_view text, const ui::TextShaper& shaper) {
    return PopupRow{action, shaper(text)};
}

std::string_view trim(std::string_view s) { return base::trim_text(s, base::is_ascii_space); }

// Leaves the whole text selected, so the first key typed replaces the old name.
ui::TextField field_with(std::string_view text, const ui::TextShaper& shaper) {
    ui::TextField f = ui::TextField::make(shaper);
    f.insert(text, shaper);
    f.select_all();
    return f;
}

// Falls back to a blank layout when the environment has no capture callback, so callers always get
// a node they can store.
settings::LayoutNode capture(const SidebarEnv& env) {
    return env.capture_window ? env.capture_window() : blank_layout();
}

// The section call is a toggle, so it may run only on a collapsed section; on an open one it would
// close it. The index must be valid.
void expand_section(Sidebar& sb, std::size_t index) {
    if (sb.sections[index].collapsed) toggle_section_collapsed(sb, index);
}

// Runs f on a store under its write lock (through `with_write`) and raises `dirty` when the store's
// counter moved.
template <class WithWrite, class Counter, class F>
decltype(auto) write_marking(WithWrite&& with_write, Counter counter, std::atomic<bool>& dirty, F&& f) {
    // The whole body runs inside the store's lock, including the closing counter check, so no
    // other writer's change can be mistaken for this one. The result is passed on as f returned
    // it, which lets f return a value or nothing.
    return with_write([&](auto& store) -> decltype(auto) {
        struct Mark {
            const std::remove_reference_t<decltype(store)>& s;
            Counter counter;
            std::uint64_t before;
            std::atomic<bool>& dirty;
            // A destructor does the check so that it runs after f on every way out, early returns
            // and void results included. An f that leaves the counter alone raises no flag.
            ~Mark() {
                if (counter(s) != before) dirty = true;
            }
        } mark{store, counter, counter(store), dirty};
        return f(store);
    });
}

// An edit made directly on a layout's fields must advance change_counter itself, or the flag stays
// down and the change is not marked for saving.
template <class F>
decltype(auto) write_layouts(F&& f) {
    return write_marking([](auto&& g) -> decltype(auto) { return settings::LAYOUT_STORE.with_write(g); },
                         [](const settings::LayoutStore& s) { return s.change_counter; }, settings::LAYOUTS_DIRTY, f);
}

// Same rule for tags, with generation as the counter.
template <class F>
decltype(auto) write_tags(F&& f) {
    return write_marking([](auto&& g) -> decltype(auto) { return files::with_tag_store_write(g); },
                         [](const files::TagStore& s) { return s.generation; }, settings::TAGS_DIRTY, f);
}

// Reads the title at the moment of the call, so call it after the store has changed.
void title_request(SidebarResult& out) { out.ask(WindowTitleRequest{settings::window_title()}); }

}  // namespace

// One pane holding a single start page tab.
settings::LayoutNode blank_layout() {
    settings::LeafSpec leaf;
    settings::TabSpec tab;
    tab.location = settings::StartPageLocation{};
    leaf.tabs.push_back(tab);
    return settings::LayoutNode{settings::PaneSpec::make_leaf(std::move(leaf)), 0};
}

// ---- Popups ----

void close_sidebar_editors(Sidebar& sb) {
    // Drops the editors without saving: text typed in a rename field is lost here, and
    // commit_sidebar_edit is the way to keep it. A colour drag ends too, since it cannot go on
    // without its editor.
    sb.tag_popup.reset();
    sb.layout_popup.reset();
    sb.tag_rename.reset();
    sb.layout_rename.reset();
    sb.colour_editor.reset();
    sb.colour_drag = ColourDrag::none;
}

// Returns false for a row without a tag, before anything is closed, so open editors survive a
// miss. The tag's id is kept beside the row because rows can shift while the menu is open.
bool open_tag_menu(Sidebar& sb, std::size_t row, const ui::TextShaper& shaper) {
    const auto id = tag_row_id(sb, row);
    if (!id) return false;
    close_sidebar_editors(sb);
    TagPopup p;
    p.row = row;
    p.tag_id = *id;
    p.rows.push_back(popup_row(0, tr("新建子标签", "New Child Tag"), shaper));
    p.rows.push_back(popup_row(1, tr("重命名", "Rename"), shaper));
    p.rows.push_back(popup_row(2, tr("换色…", "Change Color…"), shaper));
    p.rows.push_back(popup_row(3, tr("删除标签", "Delete Tag"), shaper));
    sb.tag_popup = std::move(p);
    return true;
}

// The row doubles as the index into the layout store when the action runs. The current row gets no
// delete entry: commit_sidebar_edit treats it as the live window, which is saved as a new layout
// when named.
bool open_layout_menu(Sidebar& sb, std::size_t row, const ui::TextShaper& shaper) {
    const auto si = find_layouts_section(sb);
    if (!si || row >= sb.sections[*si].items.size()) return false;
    close_sidebar_editors(sb);
    LayoutPopup p;
    p.row = row;
    p.rows.push_back(popup_row(2, tr("重命名", "Rename"), shaper));
    if (sb.layouts_current_row != row) p.rows.push_back(popup_row(3, tr("删除布局", "Delete Layout"), shaper));
    sb.layout_popup = std::move(p);
    return true;
}

// Leaves the popup's row unset, which is how it differs from a row's menu; its actions 0 and 1
// need none.
void open_layout_header_menu(Sidebar& sb, const ui::TextShaper& shaper) {
    const auto si = find_layouts_section(sb);
    if (!si) return;
    expand_section(sb, *si);
    close_sidebar_editors(sb);
    LayoutPopup p;
    p.rows.push_back(popup_row(0, tr("将当前窗口保存为布局", "Save Current Window as Layout"), shaper));
    p.rows.push_back(popup_row(1, tr("新建空白布局", "New Blank Layout"), shaper));
    sb.layout_popup = std::move(p);
}

// Returns whether the menu was open, so the caller can tell if anything changed.
bool close_tag_menu(Sidebar& sb) {
    const bool was = sb.tag_popup.has_value();
    sb.tag_popup.reset();
    return was;
}
bool close_layout_menu(Sidebar& sb) {
    const bool was = sb.layout_popup.has_value();
    sb.layout_popup.reset();
    return was;
}
bool close_sidebar_menus(Sidebar& sb) {
    // Both calls run before the results are joined; writing them straight into the || would skip
    // the second whenever the first closed something.
    const bool a = close_tag_menu(sb);
    const bool b = close_layout_menu(sb);
    return a || b;
}

namespace {

void save_current_window_as_layout(Sidebar& sb, const SidebarEnv& env, SidebarResult& out) {
    const std::string name = settings::next_layout_name();
    // The window is captured before the write lock is taken, so the callback never runs while the
    // layout store is held.
    settings::LayoutNode node = capture(env);
    const std::size_t index = write_layouts([&](settings::LayoutStore& store) {
        const std::size_t i = store.insert_named(name, std::move(node));
        store.set_active(i);
        return i;
    });
    // The refresh has to come before the rename, which rejects a row beyond the section's current
    // items; the new layout's row exists only after it.
    refresh_layouts_section(sb, env.text());
    start_layout_rename(sb, index, name, env.text());
    title_request(out);
    out.ask(ToastRequest{ui::ToastKind::info, settings::layout_saved_message(name)});
}

void new_blank_layout(Sidebar& sb, const SidebarEnv& env, SidebarResult& out) {
    // The outgoing window is captured first, while it still shows its old content; the rebuild
    // request further down replaces it.
    settings::LayoutNode node = capture(env);
    const std::string name = settings::next_layout_name();
    const std::size_t index = write_layouts([&](settings::LayoutStore& store) {
        // Stores the outgoing window in the active layout, or in the unnamed slot when none is
        // active. This must precede set_active, after which the active index names the new blank
        // layout.
        if (store.active)
            store.replace_at(*store.active, std::move(node));
        else
            store.save_unnamed(std::move(node));
        const std::size_t i = store.insert_named(name, blank_layout());
        store.set_active(i);
        return i;
    });
    out.ask(RebuildWindowRequest{blank_layout()});
    refresh_layouts_section(sb, env.text());
    start_layout_rename(sb, index, name, env.text());
    title_request(out);
}

void delete_layout(Sidebar& sb, std::size_t row, const SidebarEnv& env, SidebarResult& out) {
    struct Deleted {
        std::string name;
        bool was_active = false;
    };
    // The name and the active state are read before remove_at, because afterwards the same index
    // means another layout or none. A row past the end gives no result, and the function then
    // stops without a toast.
    const auto deleted = write_layouts([&](settings::LayoutStore& store) -> std::optional<Deleted> {
        if (row >= store.layouts.size()) return std::nullopt;
        Deleted d{store.layouts[row].display_name(), store.active == row};
        store.remove_at(row);
        return d;
    });
    if (!deleted) return;
    refresh_layouts_section(sb, env.text());
    // Deleting the active layout asks for a new title but no rebuild, so the window keeps its
    // panes and tabs.
    if (deleted->was_active) title_request(out);
    std::string text;
    if (deleted->was_active)
        text = settings::is_english() ? "Deleted \"" + deleted->name + "\" — window kept, back to unnamed state"
                                      : "已删除「" + deleted->name + "」——窗口现场保留，回到未命名状态";
    else
        text = settings::is_english() ? "Deleted layout \"" + deleted->name + "\"" : "已删除布局「" + deleted->name + "」";
    out.ask(ToastRequest{ui::ToastKind::info, std::move(text)});
}

}  // namespace

// Marks the sidebar changed even when no action follows, since an open popup closes either way.
// The tag menu is looked at first, and its branch returns before the layout menu.
void run_popup_action(Sidebar& sb, std::size_t popup_row, const SidebarEnv& env, SidebarResult& out) {
    out.changed = true;
    if (sb.tag_popup) {
        // Works on a copy because the popup is cleared before its action runs, and several actions
        // clear the popups again themselves.
        const TagPopup p = *sb.tag_popup;
        sb.tag_popup.reset();
        // A pick outside the list only closes the menu.
        if (popup_row >= p.rows.size()) return;
        // The popup's row may have moved since it opened; act on its tag, found again by id.
        std::optional<std::size_t> row;
        if (const auto si = find_tags_section(sb))
            for (std::size_t r = 0; r < sb.sections[*si].items.size(); ++r)
                if (tag_row_id(sb, r) == p.tag_id) row = r;
        // Creating and deleting need only the id. Renaming and recolouring attach to a visible
        // row, so they do nothing when the tag no longer has one.
        switch (p.rows[popup_row].action) {
            case 0:
                if (create_tag(sb, p.tag_id, env.text())) out.ask(RetitleTagTabsRequest{});
                break;
            case 1:
                if (row) start_tag_rename(sb, *row, env.text());
                break;
            case 2:
                if (row) open_tag_color_editor(sb, *row, env.text());
                break;
            case 3: delete_tag(sb, p.tag_id, env, out); break;
        }
        return;
    }
    if (sb.layout_popup) {
        const LayoutPopup p = *sb.layout_popup;
        sb.layout_popup.reset();
        if (popup_row >= p.rows.size()) return;
        switch (p.rows[popup_row].action) {
            case 0: save_current_window_as_layout(sb, env, out); break;
            case 1: new_blank_layout(sb, env, out); break;
            case 2:
                if (p.row) {
                    // The current row starts with an empty field. If it is still empty on commit,
                    // nothing is saved.
                    const std::string name =
                        sb.layouts_current_row == p.row ? std::string() : settings::layout_name_at(*p.row).value_or("");
                    start_layout_rename(sb, *p.row, name, env.text());
                }
                break;
            case 3:
                if (p.row) delete_layout(sb, *p.row, env, out);
                break;
        }
    }
}

// ---- Rename fields ----

namespace {

// The tag of a Tags row as the store holds it now; none when the row or the tag is gone.
std::optional<files::Tag> row_tag(const Sidebar& sb, std::size_t row) {
    // Returns a copy made under the read lock, so the caller can use the tag after the lock is
    // gone.
    const auto id = tag_row_id(sb, row);
    if (!id) return std::nullopt;
    return files::with_tag_store_read([&](const files::TagStore& s) { return s.clone_tag_by_id(*id); });
}

}  // namespace

void start_tag_rename(Sidebar& sb, std::size_t row, const ui::TextShaper& shaper) {
    // The tag is looked up before the other editors close, so a stale row leaves them as they
    // were.
    const auto tag = row_tag(sb, row);
    if (!tag) return;
    close_sidebar_editors(sb);
    SidebarRenameField f;
    f.field = field_with(tag->name, shaper);
    // A palette tag offers its colour's name as placeholder, because commit accepts an empty tag
    // name.
    f.placeholder = tag->color.kind == files::TagColor::Kind::palette ? shaper(files::tag_color_name(tag->color.a))
                                                                      : shaper(tr("标签名", "Tag name"));
    f.row = row;
    // Commit finds the tag by this id, so the rename reaches the right tag even if rows move
    // meanwhile.
    f.tag_id = tag->id;
    sb.tag_rename = std::move(f);
}

// The caller supplies the initial text because the current row has no stored name to read. The
// section is opened so that the field can be seen.
void start_layout_rename(Sidebar& sb, std::size_t row, std::string_view initial, const ui::TextShaper& shaper) {
    const auto si = find_layouts_section(sb);
    if (!si || row >= sb.sections[*si].items.size()) return;
    expand_section(sb, *si);
    close_sidebar_editors(sb);
    SidebarRenameField f;
    f.field = field_with(initial, shaper);
    f.placeholder = shaper(tr("布局名", "Layout name"));
    f.row = row;
    sb.layout_rename = std::move(f);
}

// An open colour editor counts even when its hex field has no focus, whereas active_sidebar_field
// returns null in that case. This one decides whether there is something to commit or cancel, not
// where keys go.
bool sidebar_text_field_active(const Sidebar& sb) {
    return sb.layout_rename || sb.tag_rename || sb.colour_editor;
}

// Saves and closes whichever editor is open, and returns false when none is. Each rename field is
// moved out and cleared before its store write, so the refresh that follows no longer sees an edit
// in progress.
bool commit_sidebar_edit(Sidebar& sb, const SidebarEnv& env, SidebarResult& out) {
    if (!sidebar_text_field_active(sb)) return false;
    out.changed = true;
    if (sb.layout_rename) {
        const SidebarRenameField f = std::move(*sb.layout_rename);
        sb.layout_rename.reset();
        const std::string text(trim(f.field.text));
        const bool current_row = sb.layouts_current_row == f.row;
        if (!current_row) {
            const bool renamed = write_layouts([&](settings::LayoutStore& store) {
                if (f.row >= store.layouts.size()) return false;
                const std::string name = settings::collapse_newlines(text);
                settings::SavedLayout& l = store.layouts[f.row];
                // An empty name keeps the old one, and an unchanged name writes nothing. The
                // unnamed slot is exempt from the second test, because confirming even the same
                // text must still turn it into a named layout.
                if (name.empty() || (name == l.name && !l.unnamed_slot)) return false;
                if (l.unnamed_slot) {
                    // The unnamed slot is always last, so it stays in place as a named layout.
                    l.name = name;
                    l.unnamed_slot = false;
                    // Advanced by hand, since this branch edits the fields directly instead of
                    // going through rename_at.
                    ++store.change_counter;
                    return true;
                }
                return store.rename_at(f.row, name);
            });
            if (renamed) {
                refresh_layouts_section(sb, env.text());
                title_request(out);
            }
        } else if (!text.empty()) {
            // Naming the current row saves the live window as a new layout and makes it active;
            // there is no stored entry to rename.
            settings::LayoutNode node = capture(env);
            write_layouts([&](settings::LayoutStore& store) {
                store.set_active(store.insert_named(text, std::move(node)));
            });
            refresh_layouts_section(sb, env.text());
            title_request(out);
            out.ask(ToastRequest{ui::ToastKind::info, settings::layout_saved_message(settings::collapse_newlines(text))});
        }
    }
    // The colour editor has nothing left to save: swatches, hex input and drags each write the
    // store as they happen.
    sb.colour_editor.reset();
    sb.colour_drag = ColourDrag::none;
    if (sb.tag_rename) {
        const SidebarRenameField f = std::move(*sb.tag_rename);
        sb.tag_rename.reset();
        const std::string text(trim(f.field.text));
        const bool renamed = write_tags([&](files::TagStore& store) {
            files::Tag* t = store.find_tag(f.tag_id);
            // Unlike a layout, a tag may be given an empty name. A tag deleted during the rename
            // is skipped.
            if (!t || t->name == text) return false;
            t->name = text;
            ++store.generation;
            return true;
        });
        if (renamed) {
            refresh_tags_section(sb, env.text());
            out.ask(RetitleTagTabsRequest{});
        }
    }
    return true;
}

// Throws away rename text, but colours already picked stay, as they were stored at once. Menus are
// left open.
bool cancel_sidebar_edit(Sidebar& sb) {
    const bool was = sidebar_text_field_active(sb) || sb.colour_drag != ColourDrag::none;
    sb.layout_rename.reset();
    sb.tag_rename.reset();
    sb.colour_editor.reset();
    sb.colour_drag = ColourDrag::none;
    return was;
}

// The order of these tests decides which field gets the input. The pointer leads into the
// Sidebar's optional state and dies when that editor is reset, so don't keep it across a commit,
// cancel or open.
ui::TextField* active_sidebar_field(Sidebar& sb) {
    if (sb.layout_rename) return &sb.layout_rename->field;
    if (sb.tag_rename) return &sb.tag_rename->field;
    if (sb.colour_editor && sb.colour_editor->hex_focused) return &sb.colour_editor->hex;
    return nullptr;
}

namespace {

bool hex_edited(Sidebar& sb, bool changed) {
    // Repeats the order of active_sidebar_field: with a rename open the edit went there, so the
    // hex text must not be applied.
    if (changed && !sb.layout_rename && !sb.tag_rename && sb.colour_editor) apply_tag_hex_input(*sb.colour_editor);
    return changed;
}

}  // namespace

bool sidebar_insert_text(Sidebar& sb, std::string_view text, const ui::TextShaper& shaper) {
    ui::TextField* f = active_sidebar_field(sb);
    if (!f) return false;
    // Returns true whenever a field took the input, even if its text stayed the same, so the key
    // counts as used. The hex update still runs, being on the left of the ||. Both delete
    // functions do the same.
    return hex_edited(sb, f->insert(text, shaper)) || true;
}

bool sidebar_delete_backward(Sidebar& sb, const ui::TextShaper& shaper) {
    ui::TextField* f = active_sidebar_field(sb);
    if (!f) return false;
    return hex_edited(sb, f->delete_backward(shaper)) || true;
}

bool sidebar_delete_forward(Sidebar& sb, const ui::TextShaper& shaper) {
    ui::TextField* f = active_sidebar_field(sb);
    if (!f) return false;
    return hex_edited(sb, f->delete_forward(shaper)) || true;
}

// ---- Tags ----

bool create_tag(Sidebar& sb, std::optional<std::uint32_t> parent, const ui::TextShaper& shaper) {
    const auto si = find_tags_section(sb);
    if (!si) return false;
    expand_section(sb, *si);
    const std::uint32_t id = write_tags([&](files::TagStore& store) {
        std::uint8_t colour = 0;
        // Takes the first palette colour that no tag uses: with 0 and 1 taken, the new tag gets 2.
        // With all of them taken it falls back to 0.
        for (std::uint8_t k = 0; k < files::TAG_PALETTE_SIZE; ++k) {
            const bool used = std::any_of(store.tags.begin(), store.tags.end(), [&](const files::Tag& t) {
                return t.color == files::TagColor::palette(k);
            });
            if (!used) {
                colour = k;
                break;
            }
            if (k + 1 == files::TAG_PALETTE_SIZE) colour = 0;
        }
        files::Tag t;
        t.id = store.next_id++;
        t.color = files::TagColor::palette(colour);
        std::uint32_t order = 0;
        // One above the highest order in use, so the tag sorts last: orders 0, 4 and 2 give 5, and
        // an empty store gives 0.
        for (const files::Tag& o : store.tags) order = std::max(order, o.order + 1);
        t.order = order;
        store.tags.push_back(t);
        ++store.generation;
        if (parent) {
            // The parent is set through the store by id, so the tag has to be in the list already.
            // Expanding the parent lets the child show up as a row for the rename below.
            store.set_tag_parent(t.id, *parent);
            store.expand_tag(*parent);
        }
        return t.id;
    });
    refresh_tags_section(sb, shaper);
    const SidebarSection& s = sb.sections[*si];
    for (std::size_t r = 0; r < s.items.size(); ++r) {
        // Rows are matched by tag id, since the new tag's position depends on its parent and
        // order. If no row matches, the tag still exists and only the rename is left out.
        if (files::parse_tag_location(s.items[r].path) == id) {
            start_tag_rename(sb, r, shaper);
            break;
        }
    }
    return true;
}

void delete_tag(Sidebar& sb, std::uint32_t id, const SidebarEnv& env, SidebarResult& out) {
    sb.colour_editor.reset();
    sb.tag_rename.reset();
    sb.tag_popup.reset();
    sb.colour_drag = ColourDrag::none;
    auto undo = write_tags([&](files::TagStore& store) -> std::optional<DeletedTagUndo> {
        const auto it = std::find_if(store.tags.begin(), store.tags.end(), [&](const files::Tag& t) { return t.id == id; });
        if (it == store.tags.end()) return std::nullopt;
        DeletedTagUndo u;
        u.tag = *it;
        store.tags.erase(it);
        // Removes the id from each path's list and notes where it stood: deleting 7 from {4, 7, 9}
        // records position 1 and leaves {4, 9}. A path whose list ends up empty is erased, and the
        // iterator then comes from erase because the old one is no longer valid.
        for (auto p = store.paths.begin(); p != store.paths.end();) {
            auto& list = p->second;
            if (const auto at = std::find(list.begin(), list.end(), id); at != list.end()) {
                u.paths.emplace_back(p->first, std::size_t(at - list.begin()));
                list.erase(at);
            }
            p = list.empty() ? store.paths.erase(p) : std::next(p);
        }
        for (files::Tag& t : store.tags) {
            // Children move up to the deleted tag's own parent, or to the top level if it had
            // none. Their ids are kept so that undo can take them back.
            if (t.parent == id) {
                t.parent = u.tag.parent;
                u.children.push_back(t.id);
            }
        }
        store.collapsed.erase(id);
        ++store.generation;
        return u;
    });
    // When the tag was not found, an earlier undo record stays usable.
    if (!undo) return;
    const std::string name = undo->tag.display_name();
    const std::size_t n = undo->paths.size();
    std::string text;
    if (settings::is_english()) {
        text = "Deleted tag \"" + name + "\"";
        if (n > 0) text += " (removed from " + std::to_string(n) + " files)";
    } else {
        text = "已删除标签「" + name + "」";
        if (n > 0) text += "，并从 " + std::to_string(n) + " 个文件移除";
    }
    // Holds a single deletion, so a second one replaces the first. The name and count were read
    // above because the record is moved from here.
    sb.deleted_tag_undo = std::move(*undo);
    refresh_tags_section(sb, env.text());
    out.ask(ToastRequest{ui::ToastKind::info, std::move(text), TOAST_UNDO_DELETED_TAG});
    out.ask(RetitleTagTabsRequest{});
}

bool undo_deleted_tag(Sidebar& sb, const ui::TextShaper& shaper, SidebarResult& out) {
    if (!sb.deleted_tag_undo) return false;
    const DeletedTagUndo u = std::move(*sb.deleted_tag_undo);
    // The record is used up before the restore is tried, so a failed undo cannot be repeated.
    sb.deleted_tag_undo.reset();
    const bool restored = write_tags([&](files::TagStore& store) {
        // Restoring over a tag with the same id would leave two entries for one id.
        if (store.find_tag(u.tag.id)) return false;
        files::Tag t = u.tag;
        if (t.parent && !store.find_tag(*t.parent)) t.parent.reset();  // its parent went meanwhile
        store.tags.push_back(t);
        for (const auto& [path, pos] : u.paths) {
            // Indexing brings back a path that the deletion erased once its list was empty.
            auto& list = store.paths[path];
            if (std::find(list.begin(), list.end(), t.id) != list.end()) continue;
            // Puts the tag back in its old place: position 1 in {4, 9} gives {4, 7, 9}. The
            // position is capped at the list's length, as the list may have shrunk since.
            list.insert(list.begin() + std::ptrdiff_t(std::min(pos, list.size())), t.id);
        }
        // A child comes back only if it still sits where the deletion put it. One that was moved
        // elsewhere or deleted in the meantime is left alone.
        for (std::uint32_t c : u.children)
            if (files::Tag* child = store.find_tag(c); child && child->parent == t.parent) child->parent = t.id;
        ++store.generation;
        return true;
    });
    if (!restored) return false;
    refresh_tags_section(sb, shaper);
    out.ask(RetitleTagTabsRequest{});
    return true;
}

// ---- Colour editor ----

void sync_tag_hex_field(TagColorEditor& editor, const ui::TextShaper& shaper) {
    const std::string hex = files::tag_color_hex(editor.color).value_or("");
    // Equal text is left untouched, so a sync does not disturb the field for nothing. A colour
    // without a hex form empties the field.
    if (editor.hex.text == hex) return;
    editor.hex.clear(shaper);
    editor.hex.insert(hex, shaper);
}

namespace {

// Sets the colour together with the hue, saturation and value derived from it. drag_tag_colour
// goes the other way and must not use this.
void set_editor_colour(TagColorEditor& e, files::TagColor c) {
    e.color = c;
    const files::TagHsv hsv = files::tag_color_hsv(c);
    e.hue = hsv.h;
    e.saturation = hsv.s;
    e.value = hsv.v;
}

bool store_tag_colour(std::uint32_t id, files::TagColor c) {
    return write_tags([&](files::TagStore& store) { return store.set_tag_color(id, c); });
}

}  // namespace

bool apply_tag_hex_input(TagColorEditor& editor) {
    const std::string_view t = trim(editor.hex.text);
    // Empty or half-typed input keeps the last valid colour. The text is not written back to the
    // field, so typing is never rewritten under the caret.
    if (t.empty()) return false;
    const auto rgba = settings::parse_hex_color(t);
    if (!rgba) return false;
    // Only red, green and blue are used; an alpha part in the parsed value is ignored.
    const auto c = files::TagColor::rgb(settings::red(*rgba), settings::green(*rgba), settings::blue(*rgba));
    if (c == editor.color) return false;
    set_editor_colour(editor, c);
    store_tag_colour(editor.tag_id, c);
    return true;
}

void open_tag_color_editor(Sidebar& sb, std::size_t row, const ui::TextShaper& shaper) {
    const auto tag = row_tag(sb, row);
    if (!tag) return;
    close_sidebar_editors(sb);
    TagColorEditor e;
    e.hex = ui::TextField::make(shaper);
    e.placeholder = shaper("rrggbb");
    e.prefix = shaper("#");
    e.row = row;
    e.tag_id = tag->id;
    // Must come before the sync, which reads the editor's colour to fill the hex field.
    set_editor_colour(e, tag->color);
    sync_tag_hex_field(e, shaper);
    sb.colour_editor = std::move(e);
}

// Swatches 0 to 6 are palette colours, 7 is no colour, and 8 moves the focus to the hex field;
// higher numbers do nothing. The result says whether the stored colour changed, so 8 returns
// false.
bool pick_tag_swatch(Sidebar& sb, std::uint8_t k, const ui::TextShaper& shaper, SidebarResult& out) {
    if (!sb.colour_editor) return false;
    if (k == 8) {
        focus_hex_field(sb);
        return false;
    }
    if (k > 8) return false;
    TagColorEditor& e = *sb.colour_editor;
    const files::TagColor c = k < 7 ? files::TagColor::palette(k) : files::TagColor::no_color();
    set_editor_colour(e, c);
    sync_tag_hex_field(e, shaper);
    const bool changed = store_tag_colour(e.tag_id, c);
    if (changed) out.ask(RetitleTagTabsRequest{});
    return changed;
}

void focus_hex_field(Sidebar& sb) {
    if (!sb.colour_editor) return;
    sb.colour_editor->hex_focused = true;
    // Selects the old value so that typing replaces it.
    sb.colour_editor->hex.select_all();
}

bool drag_tag_colour(Sidebar& sb, float x, float y, float window_height, const ui::TextShaper& shaper) {
    if (sb.colour_drag == ColourDrag::none || !sb.colour_editor) return false;
    const auto si = find_tags_section(sb);
    if (!si) return false;
    TagColorEditor& e = *sb.colour_editor;
    const auto spans = sidebar_section_layout(sb, clamped_sidebar_scroll(sb, window_height));
    const float h = sb.sections[*si].item_height;
    // The top of the 72-pixel drag area, below the tag's row. With rows 28 high and row 2, that is
    // rows_top + 6 + 84 + 30, or 120 below rows_top. The scroll is clamped first, so the position
    // fits the list's real offset.
    const float top = spans[*si].rows_top + 6 + h * float(e.row + 1) + 30;
    // Runs from 0 at the top to 1 at the bottom and is clamped, so a drag may leave the area: 36
    // pixels down gives 0.5, which is hue 180 or value 0.5.
    const float u = std::clamp((y - top) / 72.0f, 0.0f, 1.0f);
    if (sb.colour_drag == ColourDrag::hue) {
        e.hue = u * 360.0f;
    } else {
        // At width 232 the area is 180 wide, so x = 112 gives 0.5. The minimum of 20 keeps the
        // divisor positive in a very narrow sidebar.
        e.saturation = std::clamp((x - 22) / std::max(20.0f, sb.width - 52), 0.0f, 1.0f);
        e.value = 1 - u;
    }
    // The bottom of the hue strip is 360, wrapped to 0 only for the conversion. Hue, saturation
    // and value stay as dragged instead of being derived from the RGB result, since black or grey
    // would lose the hue.
    const settings::Rgba rgba = settings::hsv_to_rgba(std::fmod(e.hue, 360.0f), e.saturation, e.value);
    e.color = files::TagColor::rgb(settings::red(rgba), settings::green(rgba), settings::blue(rgba));
    sync_tag_hex_field(e, shaper);
    // The drag has just rewritten the hex text, so typed keys stop going there until the field is
    // focused again.
    e.hex_focused = false;
    return store_tag_colour(e.tag_id, e.color);
}

}  // namespace folvin::sidebar
