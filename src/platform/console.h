#pragma once
// The console of the parent process.

namespace folvin::platform {

// Attaches the program's standard streams to the parent process's console. On Linux the streams are
// inherited from the parent already, so there is nothing to do.
void attach_parent_console();

}  // namespace folvin::platform
