#pragma once
// Presses, clicks, secondary presses and drags on the sidebar: showing and hiding it, folding
// sections, opening rows in the focused tab, switching layouts, removing bookmarks, reordering
// sections by their headers, rearranging the tag tree, and dropping files on a tag.
#include <filesystem>
#include <vector>

#include "sidebar/sidebar_edit.h"
#include "sidebar/sidebar_hit.h"
#include "sidebar/sidebar_requests.h"

namespace folvin::sidebar {

// The click action of a hit (after the press rules decided it is a click).
SidebarResult handle_sidebar_click(Sidebar& sb, const SidebarHit& hit, const SidebarEnv& env);

// A left press at a window point. Not consumed off the sidebar: an open edit is committed and the
// popups close, and the press goes on to the panes.
SidebarResult sidebar_press(Sidebar& sb, float x, float y, const SidebarEnv& env);
// A pointer move with the left button down (or up): the drags follow.
SidebarResult sidebar_pointer_move(Sidebar& sb, float x, float y, const SidebarEnv& env);
// The left button's release.
SidebarResult sidebar_release(Sidebar& sb, float x, float y, const SidebarEnv& env);
// A press of the secondary button: the popup of a Layouts or Tags row.
SidebarResult sidebar_secondary_press(Sidebar& sb, float x, float y, const SidebarEnv& env);

// Escape, in turn: a tag drag, a section drag, the popups, the open fields, then the focused search
// box. Tells whether the sidebar took it.
bool sidebar_escape(Sidebar& sb, const ui::TextShaper& shaper);
// The window lost the keyboard focus: the drags end without effect.
bool sidebar_focus_lost(Sidebar& sb);
// Cancels a section drag (its sections slide back); tells whether one was under way.
bool finish_section_drag(Sidebar& sb);

// Opens a row of Recents, Bookmarks, Tags, Storage or Places in the focused tab, or switches to a
// Layouts row.
void open_sidebar_row(Sidebar& sb, std::size_t section, std::size_t row, const SidebarEnv& env, SidebarResult& out);

// While an internal file drag moves: the tag whose row lies under the point (drawn as the drop
// target); none elsewhere.
std::optional<std::uint32_t> file_drag_over_sidebar(Sidebar& sb, float x, float y, float window_height);
// Dropping the dragged files on a tag tags every one of them. Tells whether anything changed.
bool tag_dropped_files(const std::vector<std::filesystem::path>& paths, std::uint32_t tag_id);

}  // namespace folvin::sidebar
