#pragma once
// The single entry of every event of the main window: who owns each kind of event and in which order,
// the window-level input state kept in App, the redraw rules, and the requests that UI code queued
// during the event, carried out after it.
#include <functional>

#include "app/app.h"

namespace folvin::app {

// Handlers of the subsystems that take input; each returns whether anything visible changed. Empty
// entries take nothing.
struct InputHooks {
    std::function<bool(App&, double x, double y)> pointer_moved;  // logical pixels
    std::function<bool(App&, const platform::WindowEvent&, double x, double y)> mouse_button;
    std::function<bool(App&, const platform::WindowEvent&, double x, double y)> wheel;
    std::function<bool(App&, const platform::WindowEvent&)> key;
    std::function<bool(App&, const platform::WindowEvent&)> text;
    // What focus loss ends: menus, the rename field, gestures.
    std::function<bool(App&)> focus_lost;
};
InputHooks& input_hooks();

void handle_window_event(App& app, platform::ActiveLoop& loop, const platform::WindowEvent& event);

// A frame of the frame benchmark: the scenario's step, then the frame, then the sample; the loop ends
// at the target count.
void render_benchmarked_frame(App& app, platform::ActiveLoop& loop);

// The "scroll" scenario's step: the focused list moves by `pixels`, turning back at either end.
void scroll_scenario_step(App& app, float pixels);

}  // namespace folvin::app
