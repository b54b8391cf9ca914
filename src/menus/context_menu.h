#pragma once
// The in-app context menu: a cascade of panels drawn by the program. It opens on a right press in a
// pane (over entries it acts on them, over empty space on the pane's folder); its items come from the
// menu thread, which runs while the menu is open; a selection menu adds Rename, Batch Rename and a Tags
// submenu of its own. The root panel has a search row: typing filters the root entries with the fuzzy
// ranking, Enter runs the hovered one. Submenus open beside their parent row.
//
// Entries are addressed by index paths (the index of an entry in its parent's list, from the root).
// Everything here runs on the UI thread; the menu thread is reached only through the channels.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "files/tags.h"
#include "menus/menu_protocol.h"
#include "render/text.h"
#include "ui/text_field.h"
#include "ui/text_shaper.h"

namespace folvin::menus {

using IndexPath = std::vector<std::size_t>;

inline constexpr float kMenuRowHeight = 26.0f;
inline constexpr float kMenuSeparatorHeight = 9.0f;
inline constexpr float kMenuSearchHeight = 30.0f;
inline constexpr float kMenuMargin = 4.0f;
inline constexpr float kMenuMinWidth = 168.0f;
inline constexpr float kMenuMaxWidth = 440.0f;

struct MenuEntry;

// The items of a submenu: not asked for yet, asked for (with the request's id), or there.
struct MenuChildren {
    enum class State : std::uint8_t { not_requested, pending, loaded };
    State state = State::not_requested;
    std::uint64_t request_id = 0;
    std::vector<MenuEntry> entries;  // when loaded
};

// A row of the Tags submenu.
struct MenuTag {
    files::TagColor color;
    std::uint32_t id = 0;
    std::uint8_t depth = 0;
};

struct MenuEntry {
    bool separator = false;
    bool native_submenu = false;
    std::uint64_t native_handle = 0;
    std::uint32_t position = 0;
    render::TextLabel label;
    std::string text;  // what the search matches
    MenuChildren children;
    std::optional<std::uint32_t> command_id;  // the menu thread's command
    std::string command_name;                 // a command of the program ("rename", "batch_rename"); empty: none
    std::optional<MenuTag> tag;
    bool enabled = true, checked = false, is_default = false;

    bool has_submenu() const {
        return !separator && (native_submenu ||
                              (children.state == MenuChildren::State::loaded && !children.entries.empty()));
    }
    // The loaded children, or an empty list.
    const std::vector<MenuEntry>& loaded_children() const;
};

struct ContextMenu {
    std::optional<MenuChannels> channels;
    std::uint64_t next_request_id = 0;
    ui::TextField search;
    render::TextLabel arrow, check, loading_label, placeholder, no_matches;
    std::vector<MenuEntry> root;
    IndexPath open_path;
    std::vector<std::pair<std::uint64_t, IndexPath>> pending;
    std::vector<std::size_t> visible;  // root indices shown, after the search
    std::vector<std::filesystem::path> targets;
    // The items its Tags submenu shows and changes: the targets, unless the opener sets them apart
    // (a tag goes to every selected item, where a file operation takes only the top-most).
    std::vector<std::filesystem::path> tag_targets;
    std::optional<IndexPath> hover;
    float anchor_x = 0, anchor_y = 0;
    float progress = 0;  // the fade-in, 0 … 1
    bool is_open = false;
    bool loading = false;    // the root items have not arrived yet
    bool selection = false;  // opened over entries rather than over the background

    // Closed, with its fixed labels in the current language.
    static ContextMenu make(const ui::TextShaper& shaper);

    // Opens on new channels (dropping the old ones ends the previous menu thread): loading, no rows,
    // the search emptied, faded out, anchored at the pointer.
    void open(MenuChannels new_channels, std::vector<std::filesystem::path> target_paths, float x, float y,
              bool over_selection, const ui::TextShaper& shaper);
    // Closed: channels dropped, rows, paths, hover and requests forgotten (the search text stays).
    void close();
    // The visible rows for the search text: every root entry in order when it is empty, else the
    // matching non-separator entries best first. Submenus close; the first row is hovered.
    void refilter();
    // Rebuilds the fixed labels in the current language and font.
    void relabel(const ui::TextShaper& shaper);
    // Asks the menu thread for a submenu's items (only for a native submenu not asked for yet); true
    // when the request was sent.
    bool request_submenu(const IndexPath& path);
    // The entry at a path, following loaded children only; null when gone or a separator.
    MenuEntry* entry_at_path_mut(const IndexPath& path);
};

// The entry at a path, or null when an index is out of range or a separator is met.
const MenuEntry* menu_entry_at_path(const std::vector<MenuEntry>& entries, const IndexPath& path);

// Closes the menu when it is open; tells whether it was.
bool close_context_menu(ContextMenu& menu);

// Entries from the thread's items (labels shaped, submenus not asked for).
std::vector<MenuEntry> menu_entries_from_native(const std::vector<NativeMenuItem>& items,
                                                const ui::TextShaper& shaper);
// An enabled entry that runs a command of the program.
MenuEntry named_command_entry(std::string_view label, std::string command_name, const ui::TextShaper& shaper);

// Applies one reply of the menu thread. A root reply of a selection menu gets a separator, "Rename",
// "Batch Rename", a separator and "Tags" (one row per tag, checked when every target carries it;
// disabled without tags). A submenu reply fills the entry that still waits for it; anything stale is
// dropped. True when anything visible changed.
bool apply_menu_reply(ContextMenu& menu, NativeMenuReply reply, const ui::TextShaper& shaper);

// Drains the replies that arrived without waiting and applies them; replies for a closed menu are
// dropped. True when anything changed.
bool drain_menu_replies(ContextMenu& menu, const ui::TextShaper& shaper);

// Sets every tag entry's check mark to whether all target paths carry the tag (tag store read).
void refresh_menu_tag_checks(ContextMenu& menu);

// One laid-out panel (built per frame).
struct MenuPanel {
    std::vector<std::size_t> rows;  // indices into `entries`
    IndexPath path;                 // of the entry it belongs to; empty for the root
    const std::vector<MenuEntry>* entries = nullptr;
    float x = 0, y = 0, w = 0, h = 0;
    bool pending = false;     // its rows have not arrived
    bool search_row = false;  // the root's search row
};

std::vector<MenuPanel> context_menu_layout(const ContextMenu& menu, float window_w, float window_h);

struct MenuHitEntry {
    IndexPath path;
};
struct MenuHitInside {};
struct MenuHitOutside {};
using MenuHit = std::variant<MenuHitEntry, MenuHitInside, MenuHitOutside>;

// What lies under a point; Outside while the menu is closed.
MenuHit context_menu_hit_test(const ContextMenu& menu, float window_w, float window_h, float x, float y);

// Moves the hover and the open submenu to the point (asking for a submenu's items when needed); true
// when anything visible changed.
bool context_menu_hover(ContextMenu& menu, float window_w, float window_h, float x, float y);

namespace menu_action {
struct Nothing {};
struct Consumed {};
struct Close {};
struct InvokeNative {
    std::uint32_t command_id = 0;
};
struct RunNamed {
    std::string name;
};
struct ToggleTag {
    std::uint32_t tag_id = 0;
};
}  // namespace menu_action
using MenuAction = std::variant<menu_action::Nothing, menu_action::Consumed, menu_action::Close,
                                menu_action::InvokeNative, menu_action::RunNamed, menu_action::ToggleTag>;

// What a press on a hit (or Enter on the hovered entry) asks for. An entry with a submenu asks for its
// items and opens it (a press also hovers it).
MenuAction menu_action_for_hit(ContextMenu& menu, const MenuHit& hit, bool from_press);
// Enter: the hovered entry's action; nothing without one.
MenuAction menu_action_for_enter(ContextMenu& menu);

// What running an action needs of the rest of the program.
struct MenuActionHost {
    std::function<void()> reload_focused_leaf;
    std::function<void()> reload_all_leaves;
    std::function<void(const std::optional<std::filesystem::path>&)> begin_rename;
    std::function<void(const std::optional<std::filesystem::path>&)> open_batch_rename;
};

// Carries out an action: an own command is sent to the thread before the menu closes (so the thread
// still receives it); a tag toggle changes the tag store and keeps the menu open. True when consumed.
bool run_menu_action(ContextMenu& menu, const MenuAction& action, const std::optional<std::filesystem::path>& primary,
                     const MenuActionHost& host);

// Toggles a tag on the paths: added to all when any lacks it, else removed from all. True when the
// store changed.
bool toggle_tag_on_paths(std::uint32_t tag_id, const std::vector<std::filesystem::path>& paths);

}  // namespace folvin::menus
