/*
 * Turns pointer presses, moves and releases into changes of the Sidebar and into requests handed
 * back to the caller. A press on a section header, a tag row or the colour areas starts a drag;
 * other hits mostly act at once as a click. Moves update the stored drag, and the release either
 * applies it or, if the pointer stayed near the press point, performs the click that was held
 * back. Edits to layouts and tags go through the global stores, raise a dirty flag when something
 * changed and are followed by a refresh of the section built from them.
 */
#include "sidebar/sidebar_click.h"

#include <algorithm>
#include <cmath>

#include "files/virtual_locations.h"
#include "settings/i18n.h"
#include "settings/layouts.h"
#include "settings/settings_values.h"
#include "sidebar/sidebar_search.h"

namespace folvin::sidebar {

namespace {

// Two releases on the same tag row less than this far apart start a rename.
constexpr double kDoubleClickSeconds = 0.45;

// Works on squared distances, which saves the square root: the pointer has to travel more than 5
// from the press point. A move of (3, 4) gives 25 and is still a click, (4, 4) gives 32 and makes
// it a drag.
bool beyond_slop(float px, float py, float x, float y) {
    const float dx = x - px, dy = y - py;
    return dx * dx + dy * dy > 25;
}

// Saves the window into the layout being left, then makes the given row active. The window is
// captured before the store's write callback starts, so env.capture_window does not run inside it;
// the requests to rebuild, retitle and toast go out after it, from the copies in Switched.
void switch_layout(Sidebar& sb, std::size_t row, const SidebarEnv& env, SidebarResult& out) {
    // Both the sidebar's mark and the store's active index are asked; a match with either ends the
    // switch before anything is captured or saved.
    if (sb.layouts_current_row == row) return;
    const bool active_row = settings::LAYOUT_STORE.with_read([&](const auto& s) { return s.active == row; });
    if (active_row) return;
    settings::LayoutNode captured =
        env.capture_window ? env.capture_window() : settings::LayoutNode{};
    // Holds copies, so that nothing refers into the store's layouts once with_write has returned.
    struct Switched {
        settings::LayoutNode node;
        std::string name;
        std::optional<std::string> note;
    };
    const auto switched = settings::LAYOUT_STORE.with_write([&](settings::LayoutStore& store) -> std::optional<Switched> {
        // The row is checked against the store itself, not the sidebar's list; when it is out of
        // range nothing is saved and no request goes out.
        if (row >= store.layouts.size()) return std::nullopt;
        const std::uint64_t before = store.change_counter;
        std::optional<std::string> note;
        // Three cases. A layout was active: it takes the captured window, with a note when
        // replace_at reports true. None was active and the target is an ordinary layout: the
        // capture goes to the unnamed slot. None was active and the target is that unnamed slot:
        // nothing is saved, since the capture would overwrite the very content about to be opened.
        if (store.active) {
            const std::string left = store.layouts[*store.active].display_name();
            if (store.replace_at(*store.active, std::move(captured)))
                note = settings::is_english() ? "\"" + left + "\" saved as you left it" : "「" + left + "」已回存";
        } else if (!store.layouts[row].unnamed_slot) {
            store.save_unnamed(std::move(captured));
            note = settings::is_english() ? std::string("Unnamed workspace saved to \"(Last Unnamed)\"")
                                          : std::string("未命名现场已存入「(上次未命名)」");
        }
        store.set_active(row);
        // The counter tells a real change from a no-op; the flag is left alone when the store
        // stayed as it was.
        if (store.change_counter != before) settings::LAYOUTS_DIRTY = true;
        return Switched{store.layouts[row].node, store.layouts[row].display_name(), std::move(note)};
    });
    if (!switched) return;
    out.ask(RebuildWindowRequest{switched->node});
    refresh_layouts_section(sb, env.text());
    out.ask(WindowTitleRequest{settings::window_title()});
    std::string text = settings::layout_switched_message(switched->name);
    if (switched->note) text += " · " + *switched->note;
    out.ask(ToastRequest{ui::ToastKind::info, std::move(text)});
}

}  // namespace

// Checks both indices itself, so callers may pass on those of a hit as they are. A Layouts row
// switches the window; a row of another section asks for its path to be opened and then enters it
// in the recents.
void open_sidebar_row(Sidebar& sb, std::size_t section, std::size_t row, const SidebarEnv& env, SidebarResult& out) {
    if (section >= sb.sections.size() || row >= sb.sections[section].items.size()) return;
    const SidebarSection& s = sb.sections[section];
    if (s.kind == SectionKind::layouts) {
        switch_layout(sb, row, env, out);
        return;
    }
    // A copy, not a reference: push_recent gets the whole sidebar to modify along with the path,
    // so the path must not live in one of its rows.
    const std::filesystem::path path = s.items[row].path;
    // same_path alone does not settle it: the row counts as already open only if, in addition,
    // both paths are empty or neither is.
    if (settings::same_path(env.focused_location, path) && env.focused_location.empty() == path.empty()) return;
    out.ask(GoToRequest{path});
    push_recent(sb, env.text(), path);
}

SidebarResult handle_sidebar_click(Sidebar& sb, const SidebarHit& hit, const SidebarEnv& env) {
    SidebarResult out;
    out.consumed = hit.code != HIT_NONE;
    const std::int8_t c = hit.code;
    // Relies on the numeric order of the hit codes: a code placed between HIT_TOGGLE and
    // HIT_RESULT commits an open edit before its own case runs. Some cases further down commit by
    // themselves.
    if ((c >= HIT_TOGGLE && c <= HIT_RESULT) || c == HIT_EXPAND) out.changed |= commit_sidebar_edit(sb, env, out);
    auto section_ok = [&] { return hit.section < sb.sections.size(); };
    switch (c) {
        case HIT_TOGGLE:
            sb.expanded = !sb.expanded;
            settings::SIDEBAR_EXPANDED = sb.expanded;
            settings::CONFIG_DIRTY = true;
            out.changed = true;
            break;
        case HIT_HEADER:
            if (section_ok()) {
                toggle_section_collapsed(sb, hit.section);
                out.changed = true;
            }
            break;
        case HIT_ROW: open_sidebar_row(sb, hit.section, hit.row, env, out); break;
        case HIT_REMOVE:
            if (section_ok() && hit.row < sb.sections[hit.section].items.size()) {
                sb.sections[hit.section].items.erase(sb.sections[hit.section].items.begin() +
                                                     std::ptrdiff_t(hit.row));
                save_bookmarks(sb);
                out.changed = true;
            }
            break;
        case HIT_SEARCH_BOX:
            focus_search_box(sb);
            out.ask(UnfocusFilterRequest{});
            break;
        case HIT_ADD:
            if (!section_ok()) break;
            commit_sidebar_edit(sb, env, out);
            if (sb.sections[hit.section].kind == SectionKind::tags)
                create_tag(sb, std::nullopt, env.text());
            else
                open_layout_header_menu(sb, env.text());
            out.changed = true;
            break;
        case HIT_EXPAND:
            if (const auto id = tag_row_id(sb, hit.row)) {
                files::with_tag_store_write([&](files::TagStore& store) {
                    // Toggles the tag's place in the set: erase returns 0 when it was not
                    // collapsed, and then it is inserted. The set is edited directly, so the
                    // generation has to be raised here as well; drop_tag reads the same counter as
                    // its sign of change.
                    if (!store.collapsed.erase(*id)) store.collapsed.insert(*id);
                    ++store.generation;
                });
                settings::TAGS_DIRTY = true;
                refresh_tags_section(sb, env.text());
                out.changed = true;
            }
            break;
        case HIT_DOT: {
            // Compared before the commit, which may alter the editor. Pressing the dot whose
            // editor is already open thus ends the edit without opening it anew.
            const bool same = sb.colour_editor && sb.colour_editor->row == hit.row;
            commit_sidebar_edit(sb, env, out);
            if (!same) open_tag_color_editor(sb, hit.row, env.text());
            out.changed = true;
            break;
        }
        case HIT_MENU:
            commit_sidebar_edit(sb, env, out);
            if (section_ok() && sb.sections[hit.section].kind == SectionKind::layouts)
                open_layout_menu(sb, hit.row, env.text());
            else
                open_tag_menu(sb, hit.row, env.text());
            out.changed = true;
            break;
        case HIT_SWATCH: pick_tag_swatch(sb, hit.payload, env.text(), out); out.changed = true; break;
        case HIT_HEX_FIELD: focus_hex_field(sb); out.changed = true; break;
        case HIT_POPUP_ROW: run_popup_action(sb, hit.row, env, out); break;
        case HIT_POPUP_OUTSIDE: out.changed |= close_sidebar_menus(sb); break;
        default: break;
    }
    return out;
}

// Sorts a press into three outcomes: off the sidebar, start of a drag, or an immediate click.
// Presses that begin a section or tag drag return before handle_sidebar_click, because only the
// release can tell whether they were clicks.
SidebarResult sidebar_press(Sidebar& sb, float x, float y, const SidebarEnv& env) {
    const SidebarHit hit = sidebar_hit_test(sb, x, y, env.window_height);
    SidebarResult out;
    if (hit.code == HIT_NONE) {
        out.changed |= commit_sidebar_edit(sb, env, out);
        out.changed |= close_sidebar_menus(sb);
        if (sb.search.focused) {
            sb.search.focused = false;
            out.changed = true;
        }
        return out;
    }
    out.consumed = true;
    // The search box keeps the focus only while it is pressed again.
    if (hit.code != HIT_SEARCH_BOX && hit.code != HIT_RESULT && hit.code != HIT_EMPTY) sb.search.focused = false;
    const auto spans = sidebar_section_layout(sb, clamped_sidebar_scroll(sb, env.window_height));
    switch (hit.code) {
        case HIT_HEADER:
            // While a search query is present a header cannot be dragged; its press falls through
            // to the click below.
            if (!search_query_present(sb)) {
                SectionDrag d;
                // The order before the drag is kept whole: the release compares the new order with
                // it, and a cancelled drag sorts the sections back into it.
                for (const SidebarSection& s : sb.sections) d.order.push_back(s.kind);
                d.index = hit.section;
                d.kind = sb.sections[hit.section].kind;
                d.press_x = d.x = x;
                d.press_y = d.y = y;
                // Span positions count from the panel's top, which lies 6 down in the window. With
                // header_top 100 and a press at y = 115, grab is 9: the pointer holds the header 9
                // below its upper edge.
                d.grab = y - (spans[hit.section].header_top + 6);
                sb.section_drag = d;
                return out;
            }
            break;
        case HIT_ROW:
            if (sb.sections[hit.section].kind == SectionKind::tags && !sb.tag_rename && !sb.colour_editor &&
                !sb.tag_popup) {
                if (const auto id = tag_row_id(sb, hit.row)) {
                    TagDrag d;
                    d.row = hit.row;
                    d.tag_id = *id;
                    d.press_x = d.x = x;
                    d.press_y = d.y = y;
                    sb.tag_drag = d;
                    return out;
                }
            }
            break;
        // The panel's right edge is at the eased width plus 6. An eased width of 240 pressed at x
        // = 248 gives an offset of 2, which lets the edge follow without jumping to the pointer.
        case HIT_RESIZE: out.ask(WidthDragRequest{x - (eased_width(sb) + 6)}); return out;
        case HIT_RESULT:
            commit_sidebar_edit(sb, env, out);
            open_search_result(sb, hit.row, out);
            return out;
        case HIT_SV_SQUARE:
        case HIT_HUE_BAR:
            // The press itself already picks the colour under it; sidebar_pointer_move carries on
            // for as long as colour_drag is set.
            sb.colour_drag = hit.code == HIT_SV_SQUARE ? ColourDrag::square : ColourDrag::hue;
            drag_tag_colour(sb, x, y, env.window_height, env.text());
            out.changed = true;
            return out;
        default: break;
    }
    SidebarResult click = handle_sidebar_click(sb, hit, env);
    click.consumed = true;
    click.requests.insert(click.requests.begin(), out.requests.begin(), out.requests.end());
    return click;
}

// Follows the drags stored in the sidebar and leaves the move unconsumed when there is none.
// Sections change places while the pointer moves, whereas a tag drag just remembers a target for
// the release to apply.
SidebarResult sidebar_pointer_move(Sidebar& sb, float x, float y, const SidebarEnv& env) {
    SidebarResult out;
    if (sb.colour_drag != ColourDrag::none) {
        out.changed |= drag_tag_colour(sb, x, y, env.window_height, env.text());
        out.consumed = true;
    }
    if (sb.section_drag) {
        SectionDrag& d = *sb.section_drag;
        d.x = x;
        d.y = y;
        out.consumed = true;
        // Once set, moved stays set, so coming back to the press point does not turn the drag into
        // a click again.
        if (!d.moved && beyond_slop(d.press_x, d.press_y, x, y)) {
            d.moved = true;
            sb.hover = SidebarHit::none();
            take_slide_snapshot(sb);
            sb.fold_kind = d.kind;
            sb.fold = 1;
        }
        if (d.moved) {
            out.changed = true;
            const float scroll = clamped_sidebar_scroll(sb, env.window_height);
            // The dragged header's top in list coordinates without scrolling, to match the spans
            // taken at scroll 0: a header at 206 in the window with a scroll of 50 gives 250.
            const float t = dragged_section_top(sb, env.window_height) - 6 + scroll;
            const auto spans = sidebar_section_spans(sb, 0);
            std::size_t i = 0;
            while (i < sb.sections.size() && sb.sections[i].kind != d.kind) ++i;
            if (i < sb.sections.size()) {
                // Swaps down once the dragged header's lower edge (it is 24 high) reaches the
                // middle of the next section, and up once its top reaches the middle of the
                // previous one. With the next header at 200 and its rows 76 high, the middle is
                // 250, so the swap comes at t = 226. One move event swaps at most once.
                if (i + 1 < spans.size() && t + 24 >= spans[i + 1].header_top + (spans[i + 1].rows_height + 24) * 0.5f) {
                    std::swap(sb.sections[i], sb.sections[i + 1]);
                    snapshot_section_positions(sb);
                } else if (i > 0 && spans[i - 1].header_top + (spans[i - 1].rows_height + 24) * 0.5f >= t) {
                    std::swap(sb.sections[i], sb.sections[i - 1]);
                    snapshot_section_positions(sb);
                }
            }
        }
    }
    if (sb.tag_drag) {
        TagDrag& d = *sb.tag_drag;
        d.x = x;
        d.y = y;
        out.consumed = true;
        if (!d.moved && beyond_slop(d.press_x, d.press_y, x, y)) d.moved = true;
        if (d.moved) {
            out.changed = true;
            // Worked out anew on each move, so a pointer that leaves the tag rows clears the
            // target and a release there drops nothing.
            d.target.reset();
            const auto si = find_tags_section(sb);
            if (si && x >= 6 && x <= eased_width(sb) + 6) {
                const auto spans = sidebar_section_layout(sb, clamped_sidebar_scroll(sb, env.window_height));
                const SectionSpan& sp = spans[*si];
                const SidebarSection& s = sb.sections[*si];
                const float ly = y - 6;
                if (sp.rows_height > 0.5f && ly >= sp.rows_top && ly < sp.rows_top + sp.rows_height) {
                    const auto row = std::size_t(std::floor((ly - sp.rows_top) / s.item_height));
                    const auto id = row < s.items.size() ? tag_row_id(sb, row) : std::nullopt;
                    // A tag must not land in or beside a tag of its own subtree: that would make
                    // it its own ancestor or leave it where it is.
                    const bool own = id && files::with_tag_store_read([&](const files::TagStore& store) {
                                         return store.is_descendant_or_self(*id, d.tag_id);
                                     });
                    if (id && !own) {
                        // The pointer's place within the row as a fraction: the top quarter means
                        // before, the bottom quarter after, the half between into. In a row 28
                        // high, 5 gives 0.18 (before), 14 gives 0.5 (into) and 21 gives 0.75
                        // (after).
                        const float f = (ly - sp.rows_top - float(row) * s.item_height) / s.item_height;
                        const DropZone zone = f <= 0.25f ? DropZone::before : f >= 0.75f ? DropZone::after : DropZone::into;
                        d.target = TagDropTarget{row, zone};
                    }
                }
            }
            const bool spring = d.target && d.target->zone == DropZone::into && si &&
                                sb.sections[*si].items[d.target->row].expand_state == 1;
            if (spring) {
                const std::uint32_t id = *tag_row_id(sb, d.target->row);
                // Keyed by tag id, not by row: staying on the same collapsed tag keeps the running
                // spring, another tag starts one from 0, and leaving the into zone clears it.
                if (!sb.spring || sb.spring->tag_id != id) sb.spring = TagSpring{id, 0};
            } else {
                sb.spring.reset();
            }
        }
    }
    return out;
}

namespace {

// Carries out the target stored in the drag. items refers into the sidebar and describes the rows
// as they were during the drag, so the refresh that rebuilds the section has to stay after the
// last use of it.
void drop_tag(Sidebar& sb, const TagDrag& d, const SidebarEnv& env) {
    const auto si = find_tags_section(sb);
    if (!si || !d.target) return;
    const auto& items = sb.sections[*si].items;
    const std::size_t r = d.target->row;
    if (r >= items.size()) return;
    const auto target = files::parse_tag_location(items[r].path);
    if (!target) return;
    const bool changed = files::with_tag_store_write([&](files::TagStore& store) {
        const std::uint64_t before = store.generation;
        const files::Tag* t = store.find_tag(*target);
        if (!t) return false;
        // Copied before the tree changes, since t points into the store and moving tags may
        // invalidate it.
        const std::optional<std::uint32_t> parent = t->parent;
        switch (d.target->zone) {
            case DropZone::before: store.move_tag(d.tag_id, parent, *target); break;
            case DropZone::into:
                // Expanded so that the dropped tag can be seen under its new parent. It names no
                // sibling to stand before, just as a drop after a last sibling does.
                store.expand_tag(*target);
                store.move_tag(d.tag_id, *target, std::nullopt);
                break;
            case DropZone::after: {
                const std::uint8_t depth = items[r].depth;
                // A deeper next row means the target is open, and the space below it lies above
                // its first child; the tag is then placed before that child. draw_tag_drop_line
                // indents its line by the same test.
                if (r + 1 < items.size() && items[r + 1].depth > depth) {
                    store.move_tag(d.tag_id, *target, files::parse_tag_location(items[r + 1].path));
                    break;
                }
                // Here the next row is not deeper. If it has the target's depth it is the next
                // sibling and becomes before_id; if it is shallower or there is none, before_id
                // stays empty.
                std::optional<std::uint32_t> before_id;
                for (std::size_t k = r + 1; k < items.size(); ++k) {
                    if (items[k].depth < depth) break;
                    if (items[k].depth == depth) {
                        before_id = files::parse_tag_location(items[k].path);
                        break;
                    }
                }
                store.move_tag(d.tag_id, parent, before_id);
                break;
            }
        }
        return store.generation != before;
    });
    if (changed) settings::TAGS_DIRTY = true;
    refresh_tags_section(sb, env.text());
}

}  // namespace

// Ends the drags that a press began. One that never passed the slop is carried out as a click: a
// header folds or unfolds its section, a tag row opens or, on a quick second release, goes into
// rename.
SidebarResult sidebar_release(Sidebar& sb, float x, float y, const SidebarEnv& env) {
    SidebarResult out;
    if (sb.colour_drag != ColourDrag::none) {
        sb.colour_drag = ColourDrag::none;
        out.consumed = true;
    }
    if (sb.section_drag) {
        const SectionDrag d = *sb.section_drag;
        out.consumed = true;
        out.changed = true;
        if (!d.moved) {
            sb.section_drag.reset();
            if (d.index < sb.sections.size()) toggle_section_collapsed(sb, d.index);
            return out;
        }
        const float scroll = clamped_sidebar_scroll(sb, env.window_height);
        // Read before the reset, while the sidebar still holds the drag; the slide then sets off
        // from where the header was let go.
        const float t = dragged_section_top(sb, env.window_height) - 6 + scroll;
        sb.section_drag.reset();
        if (sb.slide) set_section_anim_offset(sb.slide->shown, d.kind, t);
        std::vector<SectionKind> now;
        for (const SidebarSection& s : sb.sections) now.push_back(s.kind);
        // The order is stored only if it differs from the one at the press, and only with exactly
        // SECTION_COUNT sections, as the loop reads that many.
        if (now != d.order && sb.sections.size() == SECTION_COUNT) {
            std::array<std::uint8_t, 6> bits{};
            for (std::size_t i = 0; i < SECTION_COUNT; ++i) bits[i] = section_bit(sb.sections[i].kind);
            settings::set_sidebar_order(bits);
            settings::CONFIG_DIRTY = true;
        }
        return out;
    }
    if (sb.tag_drag) {
        const TagDrag d = *sb.tag_drag;
        sb.tag_drag.reset();
        sb.spring.reset();
        out.consumed = true;
        out.changed = true;
        if (d.moved) {
            if (d.target) drop_tag(sb, d, env);
            return out;
        }
        // Clearing last_tag_click keeps a third quick release from counting as another double
        // click.
        if (sb.last_tag_click && sb.last_tag_click->row == d.row && env.now - sb.last_tag_click->time < kDoubleClickSeconds) {
            sb.last_tag_click.reset();
            start_tag_rename(sb, d.row, env.text());
            return out;
        }
        sb.last_tag_click = LastTagClick{d.row, env.now};
        // The first click opens the row right away instead of waiting to see whether a second one
        // follows.
        if (const auto si = find_tags_section(sb)) open_sidebar_row(sb, *si, d.row, env, out);
        return out;
    }
    (void)x;
    (void)y;
    return out;
}

// Consumes a press on any part of the sidebar, even one without a popup. For a popup row, an open
// edit is committed before the menu opens.
SidebarResult sidebar_secondary_press(Sidebar& sb, float x, float y, const SidebarEnv& env) {
    SidebarResult out;
    const SidebarHit hit = sidebar_hit_test(sb, x, y, env.window_height);
    if (hit.code == HIT_NONE) return out;
    out.consumed = true;
    if (hit.section >= sb.sections.size()) return out;
    const SectionKind kind = sb.sections[hit.section].kind;
    if (kind == SectionKind::layouts && (hit.code == HIT_ROW || hit.code == HIT_MENU)) {
        commit_sidebar_edit(sb, env, out);
        out.changed |= open_layout_menu(sb, hit.row, env.text());
    } else if (kind == SectionKind::tags &&
               (hit.code == HIT_ROW || hit.code == HIT_EXPAND || hit.code == HIT_DOT || hit.code == HIT_MENU)) {
        commit_sidebar_edit(sb, env, out);
        out.changed |= open_tag_menu(sb, hit.row, env.text());
    }
    return out;
}

// Undoes the swaps made while moving by sorting the sections by their place in the order saved at
// the press. If A, B, C had become B, C, A, the sort keys are 1, 2, 0 and A, B, C comes back. A
// drag that has not moved is dropped without folding anything.
bool finish_section_drag(Sidebar& sb) {
    if (!sb.section_drag) return false;
    const SectionDrag d = *sb.section_drag;
    sb.section_drag.reset();
    if (d.moved) {
        std::stable_sort(sb.sections.begin(), sb.sections.end(), [&](const SidebarSection& a, const SidebarSection& b) {
            return std::find(d.order.begin(), d.order.end(), a.kind) < std::find(d.order.begin(), d.order.end(), b.kind);
        });
        take_slide_snapshot(sb);
    }
    return true;
}

// The call stands before the || on purpose: the other way round, a cancelled tag drag would
// short-circuit it and the section drag would live on.
bool sidebar_focus_lost(Sidebar& sb) {
    const bool tag = sb.tag_drag.has_value();
    sb.tag_drag.reset();
    sb.spring.reset();
    return finish_section_drag(sb) || tag;
}

// Each call ends one thing and returns, so whatever comes later in the order stays open for the
// next Escape.
bool sidebar_escape(Sidebar& sb, const ui::TextShaper& shaper) {
    if (sb.tag_drag) {
        sb.tag_drag.reset();
        sb.spring.reset();
        return true;
    }
    if (finish_section_drag(sb)) return true;
    if (close_sidebar_menus(sb)) return true;
    if (cancel_sidebar_edit(sb)) return true;
    if (sb.search.focused) {
        clear_search(sb, shaper);
        return true;
    }
    return false;
}

// Clears the old highlight before the early returns, so none is left behind when the pointer
// leaves the tag rows. file_drop_row is set exactly when an id is returned, which keeps the drawn
// target and the tag in step.
std::optional<std::uint32_t> file_drag_over_sidebar(Sidebar& sb, float x, float y, float window_height) {
    const SidebarHit hit = sidebar_hit_test(sb, x, y, window_height);
    sb.file_drop_row.reset();
    const auto si = find_tags_section(sb);
    if (!si || hit.section != *si) return std::nullopt;
    if (hit.code != HIT_ROW && hit.code != HIT_EXPAND && hit.code != HIT_DOT && hit.code != HIT_MENU) return std::nullopt;
    const auto id = tag_row_id(sb, hit.row);
    if (id) sb.file_drop_row = hit.row;
    return id;
}

bool tag_dropped_files(const std::vector<std::filesystem::path>& paths, std::uint32_t tag_id) {
    const bool changed = files::with_tag_store_write([&](files::TagStore& store) {
        bool any = false;
        // The |= does not short-circuit, so the remaining paths are tagged even after one has
        // already changed.
        for (const auto& p : paths) any |= store.add_tag_to_path(p, tag_id);
        return any;
    });
    if (changed) settings::TAGS_DIRTY = true;
    return changed;
}

}  // namespace folvin::sidebar
