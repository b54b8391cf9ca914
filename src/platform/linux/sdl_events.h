#pragma once
// Between the SDL event loop and the SDL window: the translation of SDL's window and input events.
#include <SDL.h>

#include <optional>
#include <string>

#include "platform/event_loop.h"

namespace folvin::platform {

// The event of a window, none for SDL events that are not about a window of the program.
std::optional<WindowEvent> translate_sdl_window_event(const SDL_Event& e);

// SDL reports the text a key types as a separate event queued right after the key press. When the
// next queued event is that text (same window), it is taken from the queue and handed to the key
// press, so that every owner sees one press carrying its text. A press without text (a dead key, a
// modifier, a key the input method swallowed) keeps none; text that follows no press (an input
// method's commit) stays a text event of its own.
void attach_key_text(WindowEvent& key);

// The value of the X resource "Xft.dpi" of the window's display, none when it has none.
std::optional<std::string> x11_xft_dpi(SDL_Window* window);

// Whether the window manager keeps the window maximized: its _NET_WM_STATE holds both maximized
// states. A request nobody carried out (no window manager runs) leaves the property as it was.
bool x11_window_maximized(SDL_Window* window);

// Calls on the window's connection to the display that find it broken (the X server ended) return
// instead of ending the process, so that the exit sequence can still ask the window where it stands.
void follow_display_connection(SDL_Window* window);

}  // namespace folvin::platform
