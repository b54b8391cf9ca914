#pragma once
// The process-wide wake hook: workers in any layer that store a result in a process-wide slot call wake()
// so that the UI thread drains it. The application installs the hook once the window exists.
#include <functional>

namespace folvin::platform {

using WakeHook = std::function<void()>;

// Installs the hook when none is installed yet; false (and the first hook stays) otherwise.
bool install_waker(WakeHook hook);
bool waker_installed();

// Calls the installed hook; does nothing before one is installed. Any thread.
void wake();

}  // namespace folvin::platform
