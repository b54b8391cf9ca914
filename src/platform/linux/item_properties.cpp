/*
 * Asks the desktop's file manager over the D-Bus session bus to show its properties window for one
 * path, waiting for the reply and sorting failures into unavailable and failed.
 */
#include "platform/item_properties.h"

#include <gio/gio.h>

#include "platform/file_uri.h"
#include "platform/linux/session_bus.h"

namespace folvin::platform {

std::expected<void, ServiceError> show_item_properties(const std::filesystem::path& path) {
    constexpr const char* kName = "org.freedesktop.FileManager1";
    GDBusConnection* bus = linux_bus::open_session_bus();
    if (!bus) return std::unexpected(ServiceError{ServiceError::Kind::unavailable, "no session bus"});
    if (!linux_bus::name_available(bus, kName, 1000)) {
        linux_bus::close_session_bus(bus);
        return std::unexpected(ServiceError{ServiceError::Kind::unavailable, "no file manager on the bus"});
    }
    const std::string uri = path_to_file_uri(path);
    // The "^as" format reads the array up to its null pointer, so the terminator is required.
    const gchar* uris[] = {uri.c_str(), nullptr};
    GError* err = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, kName, "/org/freedesktop/FileManager1", kName,
                                                  "ShowItemProperties", g_variant_new("(^ass)", uris, ""), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &err);
    linux_bus::close_session_bus(bus);
    if (!reply) {
        // These errors mean that nobody offers the call, hence unavailable; others, such as
        // running past the 10000 ms limit, count as failed.
        const bool missing = err && (g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                                     g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
                                     g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER));
        // The message is copied before g_error_free releases it.
        std::string m = err && err->message ? err->message : "call failed";
        if (err) g_error_free(err);
        return std::unexpected(
            ServiceError{missing ? ServiceError::Kind::unavailable : ServiceError::Kind::failed, std::move(m)});
    }
    g_variant_unref(reply);
    return {};
}

}  // namespace folvin::platform
