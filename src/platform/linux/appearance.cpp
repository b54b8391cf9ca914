/*
 * Asks the desktop portal on the session bus for the color-scheme setting, either once within a
 * timeout or continuously through a watch. Both paths end in scheme_of, which turns the received
 * variant into a ColorScheme. A watch has its own thread, main context and bus connection; its
 * callback runs on that thread, and destroying the watch quits the loop and joins the thread.
 */
#include "platform/appearance.h"

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include <gio/gio.h>

#include "platform/linux/session_bus.h"
#include "platform/thread_name.h"

namespace folvin::platform {

namespace {

using linux_bus::open_session_bus;

// Unwraps nested variants ("v" of "v" of "u" from the older Read method).
GVariant* unwrap(GVariant* v) {
    while (v && g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(v);
        g_variant_unref(v);
        v = inner;
    }
    return v;
}

// Takes over the caller's reference to v, which may be null. None means that the unwrapped value
// is no uint32; a number other than 1 or 2, say 0 or 7, still counts as an answer: no_preference.
std::optional<ColorScheme> scheme_of(GVariant* v) {
    v = unwrap(v);
    std::optional<ColorScheme> out;
    if (v && g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) {
        switch (g_variant_get_uint32(v)) {
            case 1: out = ColorScheme::dark; break;
            case 2: out = ColorScheme::light; break;
            default: out = ColorScheme::no_preference; break;
        }
    }
    if (v) g_variant_unref(v);
    return out;
}

// Sets *timed_out on a timeout but never clears it, so the caller initialises it. The reply type
// (v) given to the call turns a reply of another shape into an error, so the g_variant_get below
// needs no check.
std::optional<ColorScheme> call(GDBusConnection* bus, const char* method, int timeout_ms, bool* timed_out) {
    GError* err = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
        method, g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms, nullptr, &err);
    if (!reply) {
        if (err) {
            if (g_error_matches(err, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) *timed_out = true;
            g_error_free(err);
        }
        return std::nullopt;
    }
    GVariant* v = nullptr;
    g_variant_get(reply, "(v)", &v);
    g_variant_unref(reply);
    return scheme_of(v);
}

}  // namespace

std::optional<ColorScheme> read_color_scheme(int timeout_ms) {
    GDBusConnection* bus = open_session_bus();
    if (!bus) return std::nullopt;
    // ReadOne is the current method; portals older than version 2 only know Read. A portal that
    // timed out once is not asked again.
    bool timed_out = false;
    auto r = call(bus, "ReadOne", timeout_ms, &timed_out);
    if (!r && !timed_out) r = call(bus, "Read", timeout_ms, &timed_out);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return r;
}

// An absent answer compares unequal to light, so a missing bus, a missing portal and a timeout all
// give false.
bool system_prefers_light(int timeout_ms) { return read_color_scheme(timeout_ms) == ColorScheme::light; }

// Lives on the heap because the thread and the signal handler hold its raw address, which must
// stay the same when the ColorSchemeWatch is moved.
struct ColorSchemeWatch::State {
    std::function<void(ColorScheme)> on_change;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;
    bool listening = false;

    static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* params, gpointer self) {
        const gchar* ns = nullptr;
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        // g_variant_get requires a matching type, so a signal of another shape is dropped first.
        // The two strings are borrowed from params; value is a reference of our own, released by
        // the early return or by scheme_of.
        if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ssv)"))) return;
        g_variant_get(params, "(&s&sv)", &ns, &key, &value);
        const bool ours = g_strcmp0(ns, "org.freedesktop.appearance") == 0 && g_strcmp0(key, "color-scheme") == 0;
        if (!ours) {
            g_variant_unref(value);
            return;
        }
        if (auto scheme = scheme_of(value)) static_cast<State*>(self)->on_change(*scheme);
    }

    ~State() {
        if (loop) {
            // Quit from inside the loop, so that a loop that has not started yet still ends.
            GSource* quit = g_idle_source_new();
            g_source_set_callback(
                quit,
                [](gpointer l) -> gboolean {
                    g_main_loop_quit(static_cast<GMainLoop*>(l));
                    return G_SOURCE_REMOVE;
                },
                loop, nullptr);
            g_source_attach(quit, context);
            g_source_unref(quit);
        }
        // The thread uses loop and context until it ends, so both are released after the join. The
        // watch must not be destroyed from within on_change, where the thread would be joining
        // itself.
        if (thread.joinable()) thread.join();
        if (loop) g_main_loop_unref(loop);
        if (context) g_main_context_unref(context);
    }
};

ColorSchemeWatch::ColorSchemeWatch() = default;
ColorSchemeWatch::ColorSchemeWatch(ColorSchemeWatch&&) noexcept = default;
ColorSchemeWatch& ColorSchemeWatch::operator=(ColorSchemeWatch&&) noexcept = default;
ColorSchemeWatch::~ColorSchemeWatch() = default;
bool ColorSchemeWatch::active() const { return state && state->listening; }

ColorSchemeWatch watch_color_scheme(std::function<void(ColorScheme)> on_change) {
    ColorSchemeWatch watch;
    GDBusConnection* bus = open_session_bus();
    if (!bus) return watch;
    auto st = std::make_unique<ColorSchemeWatch::State>();
    st->on_change = std::move(on_change);
    st->context = g_main_context_new();
    st->loop = g_main_loop_new(st->context, FALSE);
    std::promise<bool> ready;
    auto listening = ready.get_future();
    ColorSchemeWatch::State* raw = st.get();
    st->thread = std::thread([raw, bus, &ready] {
        set_current_thread_name("color-scheme");
        // Signals are delivered to the context that is the thread's default at the time of
        // subscribing, so this has to precede the subscription.
        g_main_context_push_thread_default(raw->context);
        const guint id = g_dbus_connection_signal_subscribe(
            bus, "org.freedesktop.portal.Desktop", "org.freedesktop.portal.Settings", "SettingChanged",
            "/org/freedesktop/portal/desktop", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &ColorSchemeWatch::State::on_signal,
            raw, nullptr);
        // A round trip to the bus: once it answers, the match rule above is in place.
        GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
        if (r) g_variant_unref(r);
        // Wakes the caller blocked in listening.get(). On false the loop runs all the same, but
        // active() reports false. From here on on_change may be called, even before
        // watch_color_scheme has returned.
        ready.set_value(r != nullptr);
        g_main_loop_run(raw->loop);
        g_dbus_connection_signal_unsubscribe(bus, id);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
        g_main_context_pop_thread_default(raw->context);
    });
    st->listening = listening.get();
    watch.state = std::move(st);
    return watch;
}

}  // namespace folvin::platform
