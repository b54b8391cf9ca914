/*
 * Offers two ways to open a file in a chosen application: the desktop portal shows its chooser, or
 * the program lists the applications itself and launches one by its id. The portal route passes an
 * open descriptor over the session bus and reuses one connection, while the availability check
 * opens and closes its own. The other route goes through GIO, where an id from
 * applications_for_file is what launch_application takes. Failures separate a missing service or
 * application from a request that failed.
 */
#include "platform/open_with.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include "platform/file_uri.h"
#include "platform/linux/session_bus.h"

namespace folvin::platform {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";

// Takes ownership of `err` and frees it, so callers must not use it afterwards. It may be null,
// and then the fallback is the message.
std::string take_message(GError* err, const char* fallback) {
    std::string m = err && err->message ? err->message : fallback;
    if (err) g_error_free(err);
    return m;
}

// One connection for portal requests, kept open: the portal closes a request (and its chooser) when
// the connection that made it goes away.
GDBusConnection* portal_connection() {
    static std::mutex mutex;
    static GDBusConnection* bus = nullptr;
    std::lock_guard lock(mutex);
    // A closed connection cannot be revived, so it is dropped and a new one opened. If that fails,
    // null stays stored and the next call tries again.
    if (bus && g_dbus_connection_is_closed(bus)) {
        g_object_unref(bus);
        bus = nullptr;
    }
    if (!bus) bus = linux_bus::open_session_bus();
    return bus;
}

}  // namespace

bool open_with_portal_available(int timeout_ms) {
    GDBusConnection* bus = linux_bus::open_session_bus();
    if (!bus) return false;
    const bool ok = linux_bus::name_available(bus, kPortal, timeout_ms);
    linux_bus::close_session_bus(bus);
    return ok;
}

std::expected<void, ServiceError> open_with_portal(const std::filesystem::path& path) {
    GDBusConnection* bus = portal_connection();
    if (!bus) return std::unexpected(ServiceError{ServiceError::Kind::unavailable, "no session bus"});
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    // A file this process may not read can still be named by an O_PATH descriptor, which needs no
    // read permission on the file itself.
    if (fd < 0) fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return std::unexpected(ServiceError{ServiceError::Kind::failed, "cannot open the file"});
    GUnixFDList* fds = g_unix_fd_list_new();
    GError* err = nullptr;
    // The list keeps its own duplicate, so `fd` is closed whatever the outcome. The message
    // carries `index`, the position in the list, not the descriptor's number.
    const gint index = g_unix_fd_list_append(fds, fd, &err);
    ::close(fd);
    if (index < 0) {
        g_object_unref(fds);
        return std::unexpected(ServiceError{ServiceError::Kind::failed, take_message(err, "fd list")});
    }
    // The counter gives each request of this process its own token, also when several threads ask
    // at once.
    static std::atomic<unsigned> serial{0};
    const std::string token = "folvin" + std::to_string(serial.fetch_add(1));
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    // "ask" makes the portal let the user choose instead of going straight to the default
    // application.
    g_variant_builder_add(&options, "{sv}", "ask", g_variant_new_boolean(TRUE));
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    // This blocks for up to ten seconds. The reply only carries the handle of the request, so
    // success means the portal accepted it, not that the user picked an application.
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, kPortal, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.OpenURI", "OpenFile",
        g_variant_new("(sha{sv})", "", index, &options), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 10000, fds,
        nullptr, nullptr, &err);
    g_object_unref(fds);
    if (!reply) {
        // These three errors mean that nothing on the bus offers the call; any other is a failure
        // of the request.
        const bool missing = err && (g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                                     g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
                                     g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD));
        return std::unexpected(ServiceError{missing ? ServiceError::Kind::unavailable : ServiceError::Kind::failed,
                                            take_message(err, "portal refused")});
    }
    g_variant_unref(reply);
    return {};
}

std::vector<AppChoice> applications_for_file(const std::filesystem::path& path) {
    std::vector<AppChoice> out;
    GFile* file = g_file_new_for_path(path.c_str());
    GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE,
                                        nullptr, nullptr);
    g_object_unref(file);
    std::string type;
    if (info) {
        if (const char* t = g_file_info_get_content_type(info)) type = t;
        g_object_unref(info);
    }
    // When the file cannot be queried, for instance because it is gone, the type is guessed from
    // its name alone.
    if (type.empty()) {
        gboolean uncertain = FALSE;
        gchar* guessed = g_content_type_guess(path.filename().c_str(), nullptr, 0, &uncertain);
        if (guessed) type = guessed;
        g_free(guessed);
    }
    if (type.empty()) return out;
    auto add = [&](GAppInfo* app) {
        if (!app) return;
        const char* id = g_app_info_get_id(app);
        const char* name = g_app_info_get_display_name(app);
        if (!id || !name || !g_app_info_should_show(app)) return;
        // The default application usually appears in the full list again; comparing ids keeps it
        // once, at the front where it was added first.
        for (const AppChoice& c : out)
            if (c.id == id) return;
        out.push_back({id, name});
    };
    if (GAppInfo* def = g_app_info_get_default_for_type(type.c_str(), FALSE)) {
        add(def);
        g_object_unref(def);
    }
    GList* all = g_app_info_get_all_for_type(type.c_str());
    for (GList* l = all; l; l = l->next) add(G_APP_INFO(l->data));
    // The list and a reference to each entry belong to this function; `add` has copied the strings
    // it needs.
    g_list_free_full(all, g_object_unref);
    return out;
}

std::expected<void, ServiceError> launch_application(const std::string& app_id, const std::filesystem::path& path) {
    GDesktopAppInfo* app = g_desktop_app_info_new(app_id.c_str());
    if (!app) return std::unexpected(ServiceError{ServiceError::Kind::unavailable, "no such application"});
    GFile* file = g_file_new_for_path(path.c_str());
    GList* files = g_list_append(nullptr, file);
    GError* err = nullptr;
    const gboolean ok = g_app_info_launch(G_APP_INFO(app), files, nullptr, &err);
    // This frees only the list node; the file is released separately.
    g_list_free(files);
    g_object_unref(file);
    g_object_unref(app);
    if (!ok) return std::unexpected(ServiceError{ServiceError::Kind::failed, take_message(err, "launch failed")});
    return {};
}

}  // namespace folvin::platform
