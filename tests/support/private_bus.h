/*
 * Starts a dbus-daemon, reads its address back from its output, and lets a test answer method
 * calls on that bus through its own callbacks. Each serve() call works on a new thread with its
 * own connection, main context and loop, and returns once that thread has reported success or
 * failure. Incoming calls go from the loop through on_call to the stored handler, so handlers run
 * on the service's thread, not the test's. The destructor ends the loops and joins the threads
 * before it stops the daemon.
 */
#pragma once
// A private session bus for tests (a dbus-daemon started by the test, ended with it) and desktop
// services served on it by the test itself, each on a thread of its own, for the services that cannot
// run here (a portal with its dialogs, a file manager).
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace folvin::test {

// Restores an environment variable when dropped.
struct EnvGuard {
    std::string name;
    // No value means the variable was unset, which is kept apart from an empty string: the first
    // is removed again, the second put back as empty.
    std::optional<std::string> old;
    explicit EnvGuard(const char* n) : name(n) {
        if (const char* v = std::getenv(n)) old = v;
    }
    ~EnvGuard() {
        if (old) ::setenv(name.c_str(), old->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
};

inline bool have_dbus_daemon() {
    gchar* p = g_find_program_in_path("dbus-daemon");
    g_free(p);
    return p != nullptr;
}

// A method call a fake service received: the method's name and its parameters; the handler answers the
// invocation itself.
using FakeMethod = std::function<void(const std::string& method, GVariant* params, GDBusMethodInvocation* inv)>;

struct PrivateSessionBus {
    GPid daemon_pid = 0;
    std::string address;

    struct Service {
        GMainContext* context = nullptr;
        GMainLoop* loop = nullptr;
        std::thread thread;
        FakeMethod handler;
        GDBusConnection* conn = nullptr;
    };
    // Held by pointer so that a Service keeps its address while the vector grows: its thread and
    // the registered object both use the raw pointer.
    std::vector<std::unique_ptr<Service>> services;

    explicit PrivateSessionBus(const std::filesystem::path& dir) {
        const std::filesystem::path conf = dir / "bus.conf";
        const std::string xml =
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
            "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:dir=" +
            dir.string() +
            "</listen><policy context=\"default\"><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
            "<allow own=\"*\"/></policy></busconfig>\n";
        g_file_set_contents(conf.c_str(), xml.c_str(), -1, nullptr);
        std::string conf_arg = "--config-file=" + conf.string();
        // The array points into conf_arg's buffer, so that string has to outlive the spawn. With
        // --nofork the spawned pid is the daemon itself, the one the destructor signals and waits
        // for.
        gchar* argv[] = {const_cast<gchar*>("dbus-daemon"), conf_arg.data(), const_cast<gchar*>("--nofork"),
                         const_cast<gchar*>("--print-address=1"), nullptr};
        gint out_fd = -1;
        if (!g_spawn_async_with_pipes(nullptr, argv, nullptr,
                                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL |
                                                               G_SPAWN_DO_NOT_REAP_CHILD),
                                      nullptr, nullptr, &daemon_pid, nullptr, &out_fd, nullptr, nullptr))
            return;
        // Blocks until the daemon has printed its address line, which doubles as the wait for its
        // startup; if it exits first, the end of the pipe ends the loop.
        std::string line;
        char c;
        while (::read(out_fd, &c, 1) == 1 && c != '\n') line += c;
        ::close(out_fd);
        address = line;
    }

    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* params, GDBusMethodInvocation* inv, gpointer self) {
        static_cast<Service*>(self)->handler(method, params, inv);
    }

    // Owns `name` and serves the first interface of `xml` at `path` on a thread; false when the name
    // could not be had.
    bool serve(const std::string& name, const std::string& path, const std::string& xml, FakeMethod handler) {
        auto s = std::make_unique<Service>();
        s->handler = std::move(handler);
        s->context = g_main_context_new();
        s->loop = g_main_loop_new(s->context, FALSE);
        // Shared with the thread by reference: 0 while starting, then 1 or -1. The thread must not
        // touch it after storing a result, as serve() may have returned by then.
        std::atomic<int> ready{0};
        Service* raw = s.get();
        raw->thread = std::thread([raw, this, name, path, xml, &ready] {
            // GDBus delivers calls in the context that is the thread's default at registration, so
            // this has to come first; otherwise the loop below would not dispatch them.
            g_main_context_push_thread_default(raw->context);
            GDBusConnection* conn = g_dbus_connection_new_for_address_sync(
                address.c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
            if (!conn) {
                ready = -1;
                g_main_context_pop_thread_default(raw->context);
                return;
            }
            GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml.c_str(), nullptr);
            static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
            // Registered before the name is requested, so a client that sees the name finds the
            // object already in place.
            g_dbus_connection_register_object(conn, path.c_str(), info->interfaces[0], &vtable, raw, nullptr,
                                              nullptr);
            GVariant* r = g_dbus_connection_call_sync(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName",
                                                      g_variant_new("(su)", name.c_str(), 4u), nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            if (r) g_variant_unref(r);
            raw->conn = conn;
            ready = r ? 1 : -1;
            g_main_loop_run(raw->loop);
            g_dbus_connection_close_sync(conn, nullptr, nullptr);
            g_object_unref(conn);
            g_dbus_node_info_unref(info);
            g_main_context_pop_thread_default(raw->context);
        });
        while (ready.load() == 0) std::this_thread::yield();
        const bool ok = ready.load() == 1;
        // Kept on failure too: the thread still has to be joined, and destroying a joinable
        // std::thread would terminate the process.
        services.push_back(std::move(s));
        return ok;
    }

    ~PrivateSessionBus() {
        for (auto& s : services) {
            // The quit is queued as a source because serve() can return before the loop runs, and
            // a direct g_main_loop_quit at that moment would be lost. Where the connection failed
            // the loop never ran, and the source goes away with the context.
            GSource* quit = g_idle_source_new();
            g_source_set_callback(
                quit,
                [](gpointer l) -> gboolean {
                    g_main_loop_quit(static_cast<GMainLoop*>(l));
                    return G_SOURCE_REMOVE;
                },
                s->loop, nullptr);
            g_source_attach(quit, s->context);
            g_source_unref(quit);
            if (s->thread.joinable()) s->thread.join();
            g_main_loop_unref(s->loop);
            g_main_context_unref(s->context);
        }
        if (daemon_pid > 0) {
            ::kill(daemon_pid, SIGTERM);
            int status = 0;
            ::waitpid(daemon_pid, &status, 0);
            g_spawn_close_pid(daemon_pid);
        }
    }
};

}  // namespace folvin::test
