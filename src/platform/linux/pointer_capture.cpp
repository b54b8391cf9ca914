/*
 * Keeps mouse events coming while a drag leaves the window.
 */
#include "platform/pointer_capture.h"

#include <SDL.h>

namespace folvin::platform {

bool capture_pointer(bool on) { return SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE) == 0; }

}  // namespace folvin::platform
