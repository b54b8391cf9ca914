/*
 * Reaches the D-Bus session bus through blocking GIO calls. open_session_bus first asks
 * session_bus_known, then makes a connection the caller owns and must hand to close_session_bus.
 * name_available uses such a connection to ask the bus daemon itself about a service name.
 */
#include "platform/linux/session_bus.h"

#include <cstdlib>
#include <filesystem>

namespace folvin::platform::linux_bus {

bool session_bus_known() {
    if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return true;
    // Without an address variable, a socket named "bus" in the runtime folder counts as a bus. The
    // error_code overload turns a failed lookup into false instead of an exception.
    if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r) {
        std::error_code ec;
        return std::filesystem::exists(std::filesystem::path(r) / "bus", ec);
    }
    return false;
}

GDBusConnection* open_session_bus() {
    if (!session_bus_known()) return nullptr;
    GError* err = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!address) {
        if (err) g_error_free(err);
        return nullptr;
    }
    // The authentication flag makes us the client side of the handshake, and the message bus flag
    // sends the Hello call that a bus expects before any other message.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    g_free(address);
    if (!bus && err) g_error_free(err);
    return bus;
}

void close_session_bus(GDBusConnection* bus) {
    if (!bus) return;
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
}

namespace {

// An error, a timeout and a reply of another type all come back null and count as false.
bool bool_call(GDBusConnection* bus, const char* method, const std::string& name, int timeout_ms) {
    GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", method, g_variant_new("(s)", name.c_str()),
                                              G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr,
                                              nullptr);
    if (!r) return false;
    gboolean has = FALSE;
    g_variant_get(r, "(b)", &has);
    g_variant_unref(r);
    return has;
}

}  // namespace

bool name_available(GDBusConnection* bus, const std::string& name, int timeout_ms) {
    if (!bus) return false;
    // A running service answers here and spares the second call. Each call has its own timeout, so
    // the whole can take up to twice timeout_ms.
    if (bool_call(bus, "NameHasOwner", name, timeout_ms)) return true;
    GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "ListActivatableNames", nullptr,
                                              G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr,
                                              nullptr);
    if (!r) return false;
    bool found = false;
    GVariantIter* it = nullptr;
    const gchar* n = nullptr;
    g_variant_get(r, "(as)", &it);
    // "&s" borrows each string from the reply, so n is not freed and r must outlive the loop.
    while (g_variant_iter_loop(it, "&s", &n))
        if (name == n) found = true;
    g_variant_iter_free(it);
    g_variant_unref(r);
    return found;
}

}  // namespace folvin::platform::linux_bus
