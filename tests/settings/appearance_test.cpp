// The desktop's light/dark preference, read from a real settings portal served on a private
// session bus (a dbus-daemon started by the test).
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/appearance.h"
#include "settings/theme.h"
#include "settings_fixture.h"

using namespace folvin;
namespace fs = std::filesystem;

namespace {

// Restores an environment variable when dropped.
struct EnvGuard {
    std::string name;
    std::optional<std::string> old;
    explicit EnvGuard(const char* n) : name(n) {
        if (const char* v = std::getenv(n)) old = v;
    }
    ~EnvGuard() {
        if (old) ::setenv(name.c_str(), old->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
};

constexpr const char* SETTINGS_XML = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
  </interface>
</node>)";

// A private dbus-daemon and, optionally, a settings portal on it answering color-scheme.
struct PrivateBus {
    GPid daemon_pid = 0;
    std::string address;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread portal_thread;
    std::uint32_t scheme = 0;
    bool read_one = true;  // false: an old portal that knows only Read (nested variant)
    GDBusConnection* portal = nullptr;

    explicit PrivateBus(const fs::path& dir) {
        const fs::path conf = dir / "bus.conf";
        const std::string xml =
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
            "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:dir=" +
            dir.string() +
            "</listen><policy context=\"default\"><allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/>"
            "</policy></busconfig>\n";
        g_file_set_contents(conf.c_str(), xml.c_str(), -1, nullptr);
        std::string conf_arg = "--config-file=" + conf.string();
        gchar* argv[] = {const_cast<gchar*>("dbus-daemon"), conf_arg.data(), const_cast<gchar*>("--nofork"),
                         const_cast<gchar*>("--print-address=1"), nullptr};
        gint out_fd = -1;
        GError* err = nullptr;
        if (!g_spawn_async_with_pipes(nullptr, argv, nullptr, static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr, &daemon_pid,
                                      nullptr, &out_fd, nullptr, &err)) {
            if (err) g_error_free(err);
            return;
        }
        std::string line;
        char c;
        while (::read(out_fd, &c, 1) == 1 && c != '\n') line += c;
        ::close(out_fd);
        address = line;
    }

    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant*, GDBusMethodInvocation* inv, gpointer self_ptr) {
        auto* self = static_cast<PrivateBus*>(self_ptr);
        GVariant* value = g_variant_new_uint32(self->scheme);
        if (std::string(method) == "ReadOne" && self->read_one) {
            g_dbus_method_invocation_return_value(inv, g_variant_new("(v)", value));
        } else if (std::string(method) == "Read" && !self->read_one) {
            g_dbus_method_invocation_return_value(inv, g_variant_new("(v)", g_variant_new_variant(value)));
        } else {
            g_variant_unref(g_variant_ref_sink(value));
            g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.UnknownMethod", "no");
        }
    }

    // Serves the portal on its own thread until the bus is dropped; waits until the name is owned.
    bool serve_portal(std::uint32_t value, bool has_read_one) {
        scheme = value;
        read_one = has_read_one;
        context = g_main_context_new();
        loop = g_main_loop_new(context, FALSE);
        std::atomic<int> ready{0};
        portal_thread = std::thread([this, &ready] {
            g_main_context_push_thread_default(context);
            GError* err = nullptr;
            GDBusConnection* conn = g_dbus_connection_new_for_address_sync(
                address.c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &err);
            if (!conn) {
                if (err) g_error_free(err);
                ready = -1;
                return;
            }
            GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(SETTINGS_XML, nullptr);
            static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
            g_dbus_connection_register_object(conn, "/org/freedesktop/portal/desktop", info->interfaces[0], &vtable,
                                              this, nullptr, nullptr);
            GVariant* r = g_dbus_connection_call_sync(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName",
                                                      g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
                                                      nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            if (r) g_variant_unref(r);
            portal = conn;
            ready = r ? 1 : -1;
            g_main_loop_run(loop);
            g_dbus_connection_close_sync(conn, nullptr, nullptr);
            g_object_unref(conn);
            g_dbus_node_info_unref(info);
            g_main_context_pop_thread_default(context);
        });
        while (ready.load() == 0) std::this_thread::yield();
        return ready.load() == 1;
    }

    // The portal announces a changed setting.
    void emit(const char* ns, const char* key, std::uint32_t value) {
        g_dbus_connection_emit_signal(portal, nullptr, "/org/freedesktop/portal/desktop",
                                      "org.freedesktop.portal.Settings", "SettingChanged",
                                      g_variant_new("(ssv)", ns, key, g_variant_new_uint32(value)), nullptr);
        g_dbus_connection_flush_sync(portal, nullptr, nullptr);
    }

    ~PrivateBus() {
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
        if (portal_thread.joinable()) portal_thread.join();
        if (loop) g_main_loop_unref(loop);
        if (context) g_main_context_unref(context);
        if (daemon_pid > 0) {
            ::kill(daemon_pid, SIGTERM);
            int status = 0;
            ::waitpid(daemon_pid, &status, 0);
        }
    }
};

}  // namespace

using Appearance = test::SettingsTest;

TEST_F(Appearance, NoBusMeansDarkWithoutWaiting) {
    EnvGuard a("DBUS_SESSION_BUS_ADDRESS"), r("XDG_RUNTIME_DIR");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("XDG_RUNTIME_DIR", root->path.c_str(), 1);  // holds no "bus" socket
    EXPECT_FALSE(platform::read_color_scheme().has_value());
    EXPECT_FALSE(platform::system_prefers_light());
    EXPECT_TRUE(settings::follow_desktop_theme() || settings::THEME_INDEX.load() == 5);
    EXPECT_EQ(settings::THEME_INDEX.load(), 5) << "dark selects slate";
}

TEST_F(Appearance, ReadsThePortalOnARealBus) {
    if (!g_find_program_in_path("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
    EnvGuard a("DBUS_SESSION_BUS_ADDRESS");
    struct Case {
        std::uint32_t value;
        bool read_one;
        platform::ColorScheme want;
    };
    for (auto c : {Case{2, true, platform::ColorScheme::light}, Case{1, true, platform::ColorScheme::dark},
                   Case{0, true, platform::ColorScheme::no_preference},
                   Case{2, false, platform::ColorScheme::light}}) {
        SCOPED_TRACE(testing::Message() << c.value << (c.read_one ? " ReadOne" : " Read"));
        test::TempDir dir;
        PrivateBus bus(dir.path);
        ASSERT_FALSE(bus.address.empty());
        ASSERT_TRUE(bus.serve_portal(c.value, c.read_one));
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), 1);
        EXPECT_EQ(platform::read_color_scheme(5000), c.want);
    }
}

TEST_F(Appearance, BusWithoutPortalMeansNoAnswer) {
    if (!g_find_program_in_path("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
    EnvGuard a("DBUS_SESSION_BUS_ADDRESS");
    test::TempDir dir;
    PrivateBus bus(dir.path);
    ASSERT_FALSE(bus.address.empty());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), 1);
    EXPECT_FALSE(platform::read_color_scheme(5000).has_value());
}

TEST_F(Appearance, LightDesktopSelectsLightOnlyWhileThemeUnset) {
    if (!g_find_program_in_path("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
    EnvGuard a("DBUS_SESSION_BUS_ADDRESS");
    test::TempDir dir;
    PrivateBus bus(dir.path);
    ASSERT_TRUE(bus.serve_portal(2, true));
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), 1);
    EXPECT_TRUE(settings::follow_desktop_theme());
    EXPECT_EQ(settings::THEME_INDEX.load(), 1);
    settings::THEME_INDEX.store(5);
    settings::THEME_SET.store(true);
    EXPECT_FALSE(settings::follow_desktop_theme());
    EXPECT_EQ(settings::THEME_INDEX.load(), 5);
}

TEST_F(Appearance, WatchReportsColorSchemeChanges) {
    if (!g_find_program_in_path("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
    EnvGuard a("DBUS_SESSION_BUS_ADDRESS");
    test::TempDir dir;
    PrivateBus bus(dir.path);
    ASSERT_TRUE(bus.serve_portal(1, true));
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), 1);

    std::mutex m;
    std::condition_variable cv;
    std::deque<platform::ColorScheme> seen;
    auto watch = platform::watch_color_scheme([&](platform::ColorScheme s) {
        std::lock_guard lock(m);
        seen.push_back(s);
        cv.notify_all();
    });
    ASSERT_TRUE(watch.active());
    // The watch runs on a thread named after its work.
    bool named = false;
    for (const auto& task : fs::directory_iterator("/proc/self/task"))
        if (test::read_file(task.path() / "comm") == "color-scheme\n") named = true;
    EXPECT_TRUE(named);
    auto next = [&]() -> std::optional<platform::ColorScheme> {
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return !seen.empty(); })) return std::nullopt;
        auto s = seen.front();
        seen.pop_front();
        return s;
    };
    bus.emit("org.freedesktop.appearance", "color-scheme", 2);
    EXPECT_EQ(next(), platform::ColorScheme::light);
    bus.emit("org.freedesktop.appearance", "accent-color", 2);  // another key: ignored
    bus.emit("org.gnome.desktop.interface", "color-scheme", 2);  // another namespace: ignored
    bus.emit("org.freedesktop.appearance", "color-scheme", 1);
    EXPECT_EQ(next(), platform::ColorScheme::dark);
}

TEST_F(Appearance, WatchWithoutBusIsInactive) {
    EnvGuard a("DBUS_SESSION_BUS_ADDRESS"), r("XDG_RUNTIME_DIR");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("XDG_RUNTIME_DIR", root->path.c_str(), 1);
    auto watch = platform::watch_color_scheme([](platform::ColorScheme) {});
    EXPECT_FALSE(watch.active());
}
