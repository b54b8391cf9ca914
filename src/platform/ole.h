#pragma once
// Per-thread initialisation of the shell's object services (clipboard, drag and drop, shell operations).

namespace folvin::platform {

// Initialises the services on the calling thread; true when the caller must call ole_uninitialize on the
// same thread later. Linux needs no per-thread initialisation: false, and there is nothing to undo.
bool ole_initialize();
void ole_uninitialize();

}  // namespace folvin::platform
