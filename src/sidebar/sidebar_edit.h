#pragma once
// The Layouts and Tags sections edited in place: row popups, the header popup, inline rename
// fields, the tag colour editor, creating and deleting tags (with undo) and the layout actions.
// At most one popup, field or editor is open at a time.
#include <optional>
#include <string_view>

#include "sidebar/sidebar_geometry.h"
#include "sidebar/sidebar_requests.h"

namespace folvin::sidebar {

bool open_tag_menu(Sidebar& sb, std::size_t row, const ui::TextShaper& shaper);
bool open_layout_menu(Sidebar& sb, std::size_t row, const ui::TextShaper& shaper);
// The add button's popup of the Layouts header.
void open_layout_header_menu(Sidebar& sb, const ui::TextShaper& shaper);
bool close_tag_menu(Sidebar& sb);
bool close_layout_menu(Sidebar& sb);
bool close_sidebar_menus(Sidebar& sb);
// Closes every popup, field and the colour editor without committing; ends a colour drag.
void close_sidebar_editors(Sidebar& sb);

// Closes the popup, then runs the action of its row.
void run_popup_action(Sidebar& sb, std::size_t popup_row, const SidebarEnv& env, SidebarResult& out);

void start_tag_rename(Sidebar& sb, std::size_t row, const ui::TextShaper& shaper);
void start_layout_rename(Sidebar& sb, std::size_t row, std::string_view initial, const ui::TextShaper& shaper);
bool sidebar_text_field_active(const Sidebar& sb);
// Commits and closes every open field; tells whether one was active.
bool commit_sidebar_edit(Sidebar& sb, const SidebarEnv& env, SidebarResult& out);
// Escape with no popup and no drag: closes the fields and the editor without committing.
bool cancel_sidebar_edit(Sidebar& sb);

// The field typed text goes to: the layout rename field, the tag rename field, else the focused hex
// field; none otherwise.
ui::TextField* active_sidebar_field(Sidebar& sb);
// Typed text for the active field; an edit of the hex field applies it at once. Tells whether taken.
bool sidebar_insert_text(Sidebar& sb, std::string_view text, const ui::TextShaper& shaper);
// Backspace and Delete for the active field, with the same rule.
bool sidebar_delete_backward(Sidebar& sb, const ui::TextShaper& shaper);
bool sidebar_delete_forward(Sidebar& sb, const ui::TextShaper& shaper);

bool create_tag(Sidebar& sb, std::optional<std::uint32_t> parent, const ui::TextShaper& shaper);
// Deletes the tag of a Tags row (children move to its parent), keeps the undo record and asks for the
// toast with its Undo action.
void delete_tag(Sidebar& sb, std::uint32_t id, const SidebarEnv& env, SidebarResult& out);
// The toast's Undo: the tag, its paths (at their positions) and its children's parent come back.
bool undo_deleted_tag(Sidebar& sb, const ui::TextShaper& shaper, SidebarResult& out);

void open_tag_color_editor(Sidebar& sb, std::size_t row, const ui::TextShaper& shaper);
// Rewrites the hex field when its text differs from the edited colour's hex digits.
void sync_tag_hex_field(TagColorEditor& editor, const ui::TextShaper& shaper);
// The field's trimmed text, when it parses as a colour that differs, becomes the tag's colour.
// Tells whether the colour changed.
bool apply_tag_hex_input(TagColorEditor& editor);
// Swatch k: 0..6 palette, 7 no colour (8 focuses the hex field). Tells whether the colour changed.
bool pick_tag_swatch(Sidebar& sb, std::uint8_t k, const ui::TextShaper& shaper, SidebarResult& out);
void focus_hex_field(Sidebar& sb);
// A pointer position of the colour drag (square or hue bar); tells whether the colour changed.
bool drag_tag_colour(Sidebar& sb, float x, float y, float window_height, const ui::TextShaper& shaper);

// One pane at the start page with a new tab's settings.
settings::LayoutNode blank_layout();

}  // namespace folvin::sidebar
