#pragma once
// The context menu and the batch-rename dialog inside the window: opening the menu on a right press,
// the menu's presses, hover and keys, what its thread leaves behind on a wake (messages, clipboard text,
// a new folder to rename), and the batch-rename dialog's keys, bar presses, row editor and upkeep.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "app/input/key_input.h"
#include "menus/batch_rename.h"
#include "menus/context_menu.h"
#include "menus/menu_thread.h"
#include "panes/pane_tree.h"
#include "platform/event_loop.h"
#include "ui/frame_builder.h"
#include "ui/text_shaper.h"

namespace folvin::app {

struct UiState;

// ---- The context menu ----

// What a right press at (x, y) (leaf-relative) of a leaf w × h targets in its active tab: the item under
// the pointer in any view (the details row, icon-grid cell or filmstrip thumbnail the hover marks, the
// column view's item, the gallery's large item), with the whole selection when it is selected (as the
// keys take it: top-most paths, the clicked item or the selected folder holding it first); else the
// folder of that spot (in the column view the column's under the pointer), when it is a real folder.
// None where no menu applies (the start page, a tag listing's or This PC's empty space).
std::optional<menus::MenuTarget> menu_target_for(const panes::PaneLeaf& leaf, float x, float y, float w, float h);
// The items the menu's Tags submenu shows and changes for that target: every selected item of the tab
// when the menu is over a selected one (a tag is no file operation: a selected folder and the selected
// items inside it each), else the target's own paths.
std::vector<std::filesystem::path> menu_tag_targets(const panes::Tab& tab, const menus::MenuTarget& target);

// A right press over the pane area (the sidebar declined it): the pane under the pointer takes the focus
// and the menu opens for its target, replacing an open one. A menu thread that cannot start opens no
// menu and says so in a toast. True when something visible changed.
bool open_pane_context_menu(UiState& ui, const ui::TextShaper& shaper, std::uint32_t w, std::uint32_t h,
                            menus::ThreadStarter start = {});

// While the menu is open it takes every left press: an entry runs, a submenu opens, outside closes.
bool context_menu_press(UiState& ui, const ui::TextShaper& shaper, std::uint32_t w, std::uint32_t h);
// Pointer motion while the menu is open.
bool context_menu_pointer(UiState& ui, std::uint32_t w, std::uint32_t h);
// Keys while the menu is open (it takes every key): Enter runs the hovered entry, Escape clears the
// search then closes, the rest edit the search.
KeyResult context_menu_key(UiState& ui, const KeyEnv& env, const platform::WindowEvent& ev);
// Runs an action with the program's side of it (rename, batch rename, reloads).
bool run_context_menu_action(UiState& ui, const menus::MenuAction& action, const ui::TextShaper& shaper,
                             ui::Rect pane_area);

// On a wake: the menu thread's replies, then what its commands left (messages as toasts, text for the
// clipboard, a created folder focused and opened for rename). True when anything visible changed.
bool drain_context_menu(UiState& ui, const ui::TextShaper& shaper, const platform::TextClipboard& clipboard,
                        ui::Rect pane_area);

// ---- Batch rename ----

// Opens the dialog on the focused tab's selection, else the fallback path (closing the rename box);
// false when there is nothing to rename.
bool open_batch_rename(UiState& ui, const std::optional<std::filesystem::path>& fallback,
                       const ui::TextShaper& shaper);
bool close_batch_rename(UiState& ui);
// Renames when the preview allows it; the dialog closes, the selection is cleared and the pane
// reloaded. False (the dialog stays) otherwise. A plan that would keep the window from its next frame
// goes to a worker, whose renames the tabs follow while it runs.
bool apply_batch_rename(UiState& ui, const ui::TextShaper& shaper);
// Follows the renames workers announced as they started (a batch rename, an undo of renames): called as
// one starts and before the folders' news are taken.
void follow_announced_renames(UiState& ui);
// Marks the batch renames whose workers ended, their renames noted: called before the noted renames are
// taken (files::take_noted_renames).
void see_ended_batch_renames(UiState& ui);
// Lets go of the renames of the batch renames marked ended: called once the renames they noted were
// followed.
void forget_ended_batch_renames(UiState& ui);
// Keys while the dialog is open (it takes every key).
KeyResult batch_rename_key(UiState& ui, const KeyEnv& env, const platform::WindowEvent& ev);
// A press on the dialog's bar in the pane under the pointer (leaf-relative point); none when the point
// is not on the bar.
std::optional<bool> batch_rename_bar_press(UiState& ui, const panes::PaneLeaf& leaf, float leaf_w, float leaf_h,
                                           float lx, float ly, const ui::TextShaper& shaper);
// A press on the body of an item the dialog of this pane renames, in a view that selects on a press
// (the column view): the row's editor opens on it and the press is taken. False otherwise.
bool batch_rename_item_press(UiState& ui, const panes::PaneLeaf& leaf, const std::filesystem::path& path,
                             const ui::TextShaper& shaper);
// The bar of a leaf, when the dialog belongs to it.
std::optional<menus::BatchRenameBarLayout> batch_rename_bar_of(const UiState& ui, const panes::PaneLeaf& leaf,
                                                               float leaf_w, float leaf_h);
// Every frame: the dialog closes when its pane lost the focus or went elsewhere; its rows follow the
// selection while no row is edited.
void batch_rename_frame_upkeep(UiState& ui, const ui::TextShaper& shaper);
// Draws the bar in its leaf.
void draw_batch_rename_bar_layer(ui::FrameBuilder& b, UiState& ui, const panes::PaneLayout& layout,
                                 std::uint16_t font_px);

}  // namespace folvin::app
