#pragma once
// The session bus as the desktop services (portals, the file manager) are reached over it.
#include <string>

#include <gio/gio.h>

namespace folvin::platform::linux_bus {

// Whether a session bus is known to exist. GIO would otherwise try to autolaunch one, which can take
// seconds on a bare X session (and forks a threaded process).
bool session_bus_known();

// A private connection to the session bus (the shared one would end the whole process if the bus went
// away). Null when there is none. Close and unref it when done.
GDBusConnection* open_session_bus();

// Closes and releases a connection from open_session_bus (null is fine).
void close_session_bus(GDBusConnection* bus);

// Whether a name has an owner on the bus, or can be started by the bus on demand.
bool name_available(GDBusConnection* bus, const std::string& name, int timeout_ms);

}  // namespace folvin::platform::linux_bus
