#pragma once
// The layout store: named snapshots of the window's workspace, the unnamed slot, the active
// layout and the window title it gives, and layouts.ini that saves them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/session.h"
#include "settings/settings_values.h"

namespace folvin::settings {

struct SavedLayout {
    std::string name;  // empty for the unnamed slot
    LayoutNode node;
    bool unnamed_slot = false;

    // The name, or "(Last Unnamed)" / "(上次未命名)" for the unnamed slot.
    std::string display_name() const;

    bool operator==(const SavedLayout&) const = default;
};

struct LayoutStore {
    std::optional<std::size_t> active;
    // The named layouts in the user's order, then the unnamed slot (at most one, always last).
    std::vector<SavedLayout> layouts;
    std::uint64_t change_counter = 0;  // moves with every edit; the sidebar rebuilds its rows then
    // The window shows none of the layouts: the start page (or start folder) opened because the
    // saved workspace could not be read. The active layout must not take such a window; this ends
    // when a layout is made active.
    bool window_detached = false;

    // The active index becomes `index` when it is inside the list, else none; the counter moves
    // only when the active value changed. The window is no longer detached. Tells whether the
    // index was inside the list.
    bool set_active(std::size_t index);
    // Replaces the node at `index` (the counter moves even for an equal node); ignored outside,
    // and for the active layout while the window is detached. Tells whether it was replaced.
    bool replace_at(std::size_t index, LayoutNode node);
    // Replaces the unnamed slot's node, or appends an unnamed slot.
    void save_unnamed(LayoutNode node);
    // Inserts a named layout just before the unnamed slot (at the end without one); the name
    // goes through collapse_newlines; an active index at or after the insertion point moves up.
    // Gives the new layout's index.
    std::size_t insert_named(std::string_view name, LayoutNode node);
    // Gives a named layout a new name (through collapse_newlines). False, changing nothing, for
    // an index outside the list, the unnamed slot, or a name that is empty after collapsing.
    bool rename_at(std::size_t index, std::string_view name);
    // Removes a layout; the active index follows its layout and becomes none when that was the one
    // removed. False for an index outside the list.
    bool remove_at(std::size_t index);

    bool operator==(const LayoutStore&) const = default;
};

// The process-wide layout store, used on the UI thread only.
inline RwLocked<LayoutStore> LAYOUT_STORE;

inline constexpr std::string_view LAYOUTS_FILE = "layouts.ini";

// Trims the text, then turns every line feed and every carriage return inside it into a space.
std::string collapse_newlines(std::string_view text);

// The base word "Layout" / "布局" by the current language.
std::string_view layout_base_name();
// The first of "Layout", "Layout 2", "Layout 3", … (by language) that no layout of the store has.
std::string next_layout_name(const LayoutStore& store);
std::string next_layout_name();  // of LAYOUT_STORE, under its read lock

// The name of the layout at `index` (empty for the unnamed slot); none outside the list.
std::optional<std::string> layout_name_at(std::size_t index);
// The number of layouts including the unnamed slot.
std::size_t layout_count();

// "<name> — folvin" when the active layout is a named one with a non-empty name, else "folvin".
std::string layout_window_title(const LayoutStore& store);
std::string window_title();  // of LAYOUT_STORE, under its read lock

// The whole layouts.ini text of a store.
std::string format_layouts_ini(const LayoutStore& store);
// The store a layouts.ini text describes (bad blocks dropped); the counter starts at 0.
LayoutStore parse_layouts_ini(std::string_view text);

// When LAYOUTS_DIRTY is set, formats LAYOUT_STORE and saves layouts.ini (save_dirty_file: the flag
// stays set while the save fails).
void save_layouts_if_dirty(SaveMoment moment = SaveMoment::idle);
// Replaces LAYOUT_STORE with the content of layouts.ini (an empty store when the file is
// absent, unreadable or not UTF-8). The caller then sets the window title from window_title().
void load_layouts_ini();

}  // namespace folvin::settings
