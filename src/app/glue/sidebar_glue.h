#pragma once
// The sidebar in the window: what its handlers are given (SidebarEnv), carrying out what they ask
// (SidebarRequest), the entries the input routing calls, the per-frame upkeep and drawing, the
// debounced file search in the loop, the bookmark button of the navigation bar and Recents.
//
// Input routing (pointer and keyboard dispatch) calls these entries, in its own order of owners:
//   - left press:       sidebar_left_press      after the caption buttons, toasts, context menu and
//                       palette; when it answers consumed, the press ends there. When not consumed
//                       it has already committed open sidebar edits and closed its popups, and the
//                       press goes on to the panes.
//   - pointer move:     sidebar_pointer_moved   before the panes' hover; consumed during a sidebar
//                       drag (section, tag, colour, width) and while the pointer is over the sidebar.
//   - left release:     sidebar_left_release    before the panes' release; consumed ends it there.
//   - secondary press:  sidebar_secondary_press before the panes' context menu.
//   - wheel:            sidebar_wheel           before the panes; consumed over the sidebar.
//   - typed text:       sidebar_text            before the filter field and the rename field.
//   - Backspace:        sidebar_backspace       likewise (the key is taken only by an active field).
//   - Enter:            sidebar_enter_key       before the panes (commits an open rename field).
//   - Escape:           sidebar_escape_key      after the context menu and palette, before the panes.
//   - focus lost:       sidebar_focus_lost_event.
//   - internal file drag over the window / its drop: sidebar_file_drag_over / sidebar_drop_files.
//   - a toast's action button: sidebar_toast_action (the tag deletion's Undo).
//   - the navigation bar's bookmark button: toggle_bookmark_of_focused.
//   - after every navigation of a tab (go_to, back, forward, up, history): record_visit.
// Every entry answers whether anything visible changed (redraw) and whether it took the event.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/app.h"
#include "sidebar/sidebar_requests.h"
#include "ui/frame_builder.h"
#include "ui/text_shaper.h"

namespace folvin::app {

struct UiState;

// The gesture kind of the sidebar-width drag.
inline constexpr std::uint8_t kSidebarWidthGesture = 5;

struct SidebarInput {
    bool changed = false;
    bool consumed = false;
};

// Seconds on the steady clock, the sidebar's time base (double clicks, the search debounce).
double sidebar_seconds(Instant t);
Instant instant_of_sidebar_seconds(double seconds);

// What the handlers read of the window. `window_w` / `window_h` are logical pixels.
sidebar::SidebarEnv sidebar_env(UiState& ui, const ui::TextShaper& shaper, float window_h, double now);

// The window's side of the requests, in order. Window sizes are for scrolling a focused entry into view.
struct SidebarWindow {
    std::uint32_t window_w = 900, window_h = 640;
};
// Carries out every request of a result; tells whether anything visible changed.
bool carry_out_sidebar_requests(UiState& ui, std::vector<sidebar::SidebarRequest> requests, const ui::TextShaper& shaper,
                                SidebarWindow window);

// ---- Input entries (logical window pixels) ----
SidebarInput sidebar_left_press(App& app, double x, double y);
SidebarInput sidebar_pointer_moved(App& app, double x, double y);
SidebarInput sidebar_left_release(App& app, double x, double y);
SidebarInput sidebar_secondary_press(App& app, double x, double y);
// A wheel step of `dy` logical pixels (positive: content moves down) at the point.
SidebarInput sidebar_wheel(App& app, double x, double y, float dy);
SidebarInput sidebar_text(App& app, std::string_view text);
SidebarInput sidebar_backspace(App& app);
SidebarInput sidebar_escape_key(App& app);
SidebarInput sidebar_enter_key(App& app);
bool sidebar_focus_lost_event(App& app);
// Whether typed text goes to the sidebar (search box or an inline field has the focus).
bool sidebar_has_keyboard_focus(const UiState& ui);

// An internal file drag: the Tags row under the point is marked as the drop target.
SidebarInput sidebar_file_drag_over(App& app, double x, double y);
// The drop: the dragged paths get the tag under the point; consumed when a tag row took them.
SidebarInput sidebar_drop_files(App& app, double x, double y, const std::vector<std::filesystem::path>& paths);
// A toast action id; consumed when it was the sidebar's (the tag deletion's Undo).
SidebarInput sidebar_toast_action(App& app, std::uint8_t action);

// The bookmark button: the location is bookmarked, or its bookmark removed (saved with config.ini).
bool toggle_bookmark(UiState& ui, const ui::TextShaper& shaper, const std::filesystem::path& location);
bool toggle_bookmark_of_focused(UiState& ui, const ui::TextShaper& shaper);
// A toast action of the sidebar (the tag deletion's Undo) on the UI state; false for other actions.
bool run_sidebar_toast_action(UiState& ui, std::uint8_t action, const ui::TextShaper& shaper, SidebarWindow window);
// A started file drag: the Tags row under the point is the drop target; on the release the dragged
// paths are tagged. Both answer {changed, consumed}.
SidebarInput file_drag_over_sidebar(UiState& ui, double x, double y, float window_h);
SidebarInput drop_files_on_sidebar(UiState& ui, double x, double y, float window_h,
                                   const std::vector<std::filesystem::path>& paths, const ui::TextShaper& shaper);
// Recents take the focused tab's location.
void record_visit(UiState& ui, const ui::TextShaper& shaper);

// ---- Frame, loop, drain and flush ----

// Once per frame before drawing: a navigation of the focused leaf since the last frame goes to
// Recents, and the Tags and Layouts rows follow their stores.
bool sidebar_frame_upkeep(UiState& ui, const ui::TextShaper& shaper, float window_h);
// The sidebar's hover mark from the pointer as things stand now (rows may have moved under a resting
// pointer): what lies under it, none during a pointer gesture; left alone while a sidebar drag (section,
// tag, colour) owns the pointer. True when the mark changed.
bool refresh_sidebar_hover(UiState& ui, float window_h);
// Draws the sidebar under its clip, then the seam to the panes and the resize line.
void draw_sidebar_layer(ui::FrameBuilder& b, const UiState& ui, std::uint32_t W, std::uint32_t H, std::uint16_t font_px);

// The instant of the last search-box edit (the debounce runs 200 ms from it).
std::optional<Instant> sidebar_search_edit_instant(const UiState& ui);
// The debounce ended: the search over the open tabs' folders starts (or the results clear).
bool start_sidebar_file_search(UiState& ui);

}  // namespace folvin::app
