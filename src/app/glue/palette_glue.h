#pragma once
// The command palette in the window: its per-frame step, its drawing on frame layer 2, the first-run
// terms page, the input entries that make it the modal owner of keys and the pointer while it is
// open, and the one place where the palette's requests to the rest of the program are carried out.
//
// INPUT ROUTING: the keyboard and pointer routing call the palette_route_* entries FIRST, before any
// other owner of the event. A true answer means the palette took the event (and asked for the redraw
// itself): nobody else sees it. A false answer means the palette is closed and did not want it.
//   key press      palette_route_key    (also the palette's toggle chord while it is closed)
//   typed text     palette_route_text
//   button press   palette_route_press  (any button; the palette acts on the left one)
//   button release palette_route_release
//   pointer move   palette_route_move
//   wheel          palette_route_wheel
//   focus lost     palette_route_release with a left-button release while a palette drag runs
// The empty part of a navigation bar (its path field) opens path mode: palette::open_path_mode_at.
#include <expected>
#include <functional>
#include <string>

#include "palette/actions.h"
#include "palette/palette.h"
#include "platform/event_loop.h"
#include "render/text.h"
#include "ui/frame_builder.h"
#include "ui/text_shaper.h"

namespace folvin::app {

struct App;
struct UiState;

// ---- Input entries (window coordinates in logical pixels) ----

bool palette_route_key(App& app, const platform::WindowEvent& ev);
bool palette_route_text(App& app, const platform::WindowEvent& ev);
bool palette_route_press(App& app, const platform::WindowEvent& ev, double x, double y);
bool palette_route_release(App& app, const platform::WindowEvent& ev, double x, double y);
bool palette_route_move(App& app, double x, double y);
bool palette_route_wheel(App& app, const platform::WindowEvent& ev, double x, double y);

// ---- Frame ----

// The palette's animations and upkeep for one frame of `dt` seconds; true while anything moves.
bool step_palette(App& app, float dt);
// The palette and its overlays on layer 2 (logical window size, font pixel size).
void draw_palette_layer(ui::FrameBuilder& b, const UiState& ui, float width, float height, std::uint16_t font_px);

// At start-up: the terms page that cannot be dismissed, when the terms were never accepted.
void open_first_run_if_needed(UiState& ui, const ui::TextShaper& shaper);

// ---- Requests ----

// What carrying out the requests needs beyond the UI state.
struct PaletteCarry {
    const ui::TextShaper& shaper;
    // The font system for a change of family (none: the family is not resolved again).
    render::FontSystem* fonts = nullptr;
    // Hands a file to its default application (files::spawn_open_with_default_app in the program).
    std::function<void(const std::string&)> open_with_default_app;
    // Starts the install page's threads and the update check the requests ask for
    // (start_setup_workers in the program).
    std::function<void(const palette::PaletteRequests&)> start_setup_workers;
};

// The program's way of starting what the install page and "Check for Updates" ask for: the "install",
// "uninstall" and "set-integration" threads and the update check.
void start_setup_workers(const palette::PaletteRequests& r);

// Carries out every request of `r` on the UI state, in this order: the font family, relabels, show
// hidden, tag titles, navigation, the adapter preference, opening a file, setup threads and the update
// check, toasts, quit. True when the window must be redrawn.
bool carry_palette_requests(UiState& ui, const palette::PaletteRequests& r, const PaletteCarry& carry);

}  // namespace folvin::app
