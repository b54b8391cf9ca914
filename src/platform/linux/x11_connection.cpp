// The program's connections to the X server, and what happens when they break (the server ended).
// Xlib's own answer ends the process on the spot with status 1, before anything is saved. Here the
// UI thread, the first time one of its Xlib calls finds a connection broken, runs the exit sequence
// it was given (the session, the settings, the tags and the layouts are saved, as at any exit) and
// then ends the process with status 1. Another thread that finds a connection broken (a worker whose
// wake-up reaches the server through SDL) waits meanwhile instead of ending the process first: the UI
// thread, which waits on the window's connection, finds it broken at once.
// (The program's headers come first: Xlib's macros clash with names of the window code.)
#include "platform/linux/sdl_events.h"
#include "platform/log.h"
#include "platform/window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace folvin::platform {

namespace {

std::mutex g_mutex;
std::function<void()> g_exit_sequence;  // under g_mutex
std::thread::id g_ui_thread;             // under g_mutex
std::atomic<bool> g_ending{false};
XIOErrorHandler g_previous_io_handler = nullptr;
std::once_flag g_handler_once;

// How long another thread that found a connection broken waits for the UI thread to end the process.
constexpr std::chrono::seconds OTHER_THREAD_WAIT{60};

int on_io_error(Display* dpy) {
    std::function<void()> exit_sequence;
    std::thread::id ui;
    {
        std::lock_guard lock(g_mutex);
        exit_sequence = g_exit_sequence;
        ui = g_ui_thread;
    }
    if (!exit_sequence) return g_previous_io_handler ? g_previous_io_handler(dpy) : 0;
    if (std::this_thread::get_id() != ui) {
        std::this_thread::sleep_for(OTHER_THREAD_WAIT);
        return 0;  // Xlib ends the process
    }
    // A connection found broken while the exit sequence runs: Xlib ends the process (the window's own
    // connection excepted, see follow_display_connection).
    if (g_ending.exchange(true)) return 0;
    log(LogLevel::warn, "folvin::platform", "the connection to the display broke; saving, then the program ends");
    exit_sequence();
    std::fflush(nullptr);
    // As at the end of main: the background threads are not joined, the static destructors not run.
    std::_Exit(1);
}

}  // namespace

void on_display_connection_lost(std::function<void()> exit_sequence) {
    {
        std::lock_guard lock(g_mutex);
        g_exit_sequence = std::move(exit_sequence);
        g_ui_thread = std::this_thread::get_id();
    }
    // The clipboard's connections have a handler of their own, set later, which passes the others on here.
    std::call_once(g_handler_once, [] { g_previous_io_handler = XSetIOErrorHandler(on_io_error); });
}

void follow_display_connection(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return;
    // Every later call on the window's broken connection (the exit sequence asks the window where it
    // stands) finds it broken again: it does nothing and returns, instead of ending the process.
    XSetIOErrorExitHandler(info.info.x11.display, [](Display*, void*) {}, nullptr);
}

}  // namespace folvin::platform
