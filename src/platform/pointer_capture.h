#pragma once
// Pointer capture: while a drag is held, the window keeps receiving the pointer's moves and the
// button's release even when the pointer leaves it.
//
// Linux: SDL_CaptureMouse (an active pointer grab on X11 for the window that has the focus).
namespace folvin::platform {

// Starts or ends the capture; false when the system refused it.
bool capture_pointer(bool on);

}  // namespace folvin::platform
