#pragma once
// Between the SDL event loop and the SDL window: the translation of SDL's window and input events.
#include <SDL.h>

#include <optional>
#include <string>

#include "platform/event_loop.h"

namespace folvin::platform {

// The event of a window, none for SDL events that are not about a window of the program.
std::optional<WindowEvent> translate_sdl_window_event(const SDL_Event& e);

// The value of the X resource "Xft.dpi" of the window's display, none when it has none.
std::optional<std::string> x11_xft_dpi(SDL_Window* window);

}  // namespace folvin::platform
