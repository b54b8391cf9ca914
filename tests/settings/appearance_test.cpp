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
#include "support/private_bus.h"

using namespace folvin;
namespace fs = std::filesystem;

namespace {

using test::EnvGuard;

// Both methods take two strings and return one variant, so they differ here in name alone. They
// are both declared so that GDBus passes either call on to the handler, which then decides which
// one this portal knows.
constexpr const char* SETTINGS_XML = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
  </interface>
</node>)";

// A private dbus-daemon and, optionally, a settings portal on it answering color-scheme.
struct PrivateBus {
    // bus must stay declared before address: members are initialised in declaration order, and
    // address is copied from bus.
    test::PrivateSessionBus bus;
    std::string address;
    std::uint32_t scheme = 0;
    bool read_one = true;  // false: an old portal that knows only Read (nested variant)

    explicit PrivateBus(const fs::path& dir) : bus(dir), address(bus.address) {}

    // Serves the portal on its own thread until the bus is dropped; waits until the name is owned.
    bool serve_portal(std::uint32_t value, bool has_read_one) {
        // Both fields are set before serve, since the handler captures this and reads them on the
        // portal's thread. For the same reason the object must stay where it is while the portal
        // runs.
        scheme = value;
        read_one = has_read_one;
        return bus.serve("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", SETTINGS_XML,
                         [this](const std::string& method, GVariant*, GDBusMethodInvocation* inv) {
                             // v starts with a floating reference. The two reply branches hand it
                             // to the container built around it, while the error branch has to
                             // free it itself.
                             GVariant* v = g_variant_new_uint32(scheme);
                             if (method == "ReadOne" && read_one) {
                                 g_dbus_method_invocation_return_value(inv, g_variant_new("(v)", v));
                             } else if (method == "Read" && !read_one) {
                                 // Read wraps the number once more: for scheme 2 the reply is a
                                 // variant holding a variant holding 2, where ReadOne sends a
                                 // single variant holding 2.
                                 g_dbus_method_invocation_return_value(inv, g_variant_new("(v)", g_variant_new_variant(v)));
                             } else {
                                 // Sinking first turns the floating reference into an owned one,
                                 // so the unref frees the value. A portal set up for one method
                                 // lands here for the other, so an answer proves which call was
                                 // used.
                                 g_variant_unref(g_variant_ref_sink(v));
                                 g_dbus_method_invocation_return_dbus_error(
                                     inv, "org.freedesktop.DBus.Error.UnknownMethod", "no");
                             }
                         });
    }

    // The portal announces a changed setting.
    void emit(const char* ns, const char* key, std::uint32_t value) {
        // Uses the connection of the last service in the list, so a portal must be served before
        // the first emit.
        GDBusConnection* portal = bus.services.back()->conn;
        g_dbus_connection_emit_signal(portal, nullptr, "/org/freedesktop/portal/desktop",
                                      "org.freedesktop.portal.Settings", "SettingChanged",
                                      g_variant_new("(ssv)", ns, key, g_variant_new_uint32(value)), nullptr);
        // Pushes the signal out before returning, so a test that emits several sends them in call
        // order.
        g_dbus_connection_flush_sync(portal, nullptr, nullptr);
    }
};

}  // namespace

using Appearance = test::SettingsTest;

TEST_F(Appearance, NoBusMeansDarkWithoutWaiting) {
    // Both variables matter: without an address, a D-Bus client may still find the session through
    // a socket named bus in XDG_RUNTIME_DIR and reach the developer's real desktop.
    EnvGuard a("DBUS_SESSION_BUS_ADDRESS"), r("XDG_RUNTIME_DIR");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("XDG_RUNTIME_DIR", root->path.c_str(), 1);  // holds no "bus" socket
    EXPECT_FALSE(platform::read_color_scheme().has_value());
    EXPECT_FALSE(platform::system_prefers_light());
    // The return value may be false only if the index was 5 already; the next line then pins the
    // index in either case.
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
    // Value 0 must come back as no_preference, which is an answer and not the empty result of a
    // failed read. The last row expects the nested reply of Read to give the same light as
    // ReadOne.
    for (auto c : {Case{2, true, platform::ColorScheme::light}, Case{1, true, platform::ColorScheme::dark},
                   Case{0, true, platform::ColorScheme::no_preference},
                   Case{2, false, platform::ColorScheme::light}}) {
        SCOPED_TRACE(testing::Message() << c.value << (c.read_one ? " ReadOne" : " Read"));
        test::TempDir dir;
        // Each case gets its own daemon and address, so the variable is set again in every round,
        // after the bus is up and before the read.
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
    // The bus answers but nobody owns the portal name, and that must stay distinct from a portal
    // saying no_preference.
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
    // The portal still answers 2, so a second follow would move the index from 5 back to 1. With
    // THEME_SET true it must stay at 5.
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

    // The callback uses these three by reference from another thread. Declared before watch, they
    // are destroyed after it.
    std::mutex m;
    std::condition_variable cv;
    std::deque<platform::ColorScheme> seen;
    auto watch = platform::watch_color_scheme([&](platform::ColorScheme s) {
        std::lock_guard lock(m);
        seen.push_back(s);
        cv.notify_all();
    });
    // Has to hold before the first emit, because D-Bus does not keep signals for a listener that
    // subscribes later.
    ASSERT_TRUE(watch.active());
    // The watch runs on a thread named after its work.
    bool named = false;
    // Linux lists one folder per thread here, and comm ends with a newline, hence the one in the
    // comparison. Thread names are cut at 15 characters; this one has 12.
    for (const auto& task : fs::directory_iterator("/proc/self/task"))
        if (test::read_file(task.path() / "comm") == "color-scheme\n") named = true;
    EXPECT_TRUE(named);
    // Takes the oldest report, or gives nullopt after ten seconds, so a lost signal fails the
    // comparison and does not hang the test.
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
    // The two foreign signals carried 2, so had either been reported, next() would pop light here
    // before this dark.
    bus.emit("org.freedesktop.appearance", "color-scheme", 1);
    EXPECT_EQ(next(), platform::ColorScheme::dark);
}

TEST_F(Appearance, WatchWithoutBusIsInactive) {
    EnvGuard a("DBUS_SESSION_BUS_ADDRESS"), r("XDG_RUNTIME_DIR");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("XDG_RUNTIME_DIR", root->path.c_str(), 1);
    // With no bus the call still returns a watch object, and active() is how the caller learns
    // that nothing is being watched.
    auto watch = platform::watch_color_scheme([](platform::ColorScheme) {});
    EXPECT_FALSE(watch.active());
}
