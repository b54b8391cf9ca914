#pragma once
// SIGINT and SIGTERM as quit requests. A handler turns each signal into one byte on a private pipe
// (nothing else is safe inside a handler); the thread "signal-wait" reads the pipe and asks the event
// loop to quit, which wakes it at once. A second signal while quitting ends the process by the signal's
// default action, so a stuck exit can still be stopped. No signal mask is changed, so programs the
// process starts get the ordinary signal behaviour.
#include <functional>

#include "platform/event_loop.h"

namespace folvin::platform {

// Installs the handlers for SIGINT and SIGTERM (once). False when the pipe or a handler can't be set up.
bool install_quit_signal_handlers();

// Waits until a quit signal has been taken by the handlers; returns its number.
int wait_quit_signal();

// Ends the process by the default action of the signal (restored and raised again).
[[noreturn]] void die_by_signal(int sig);

// The steps of the signal-wait thread, as parameters so a test can drive it without real signals.
struct SignalWaitSteps {
    std::function<int()> next_signal;   // blocks until a quit signal arrives; its number, or 0 to stop
    std::function<void()> request_quit;
    std::function<void(int)> die;       // the second signal's way out
};

// The body of "signal-wait": the first signal requests a quit, every later one calls die. Returns when
// next_signal gives 0.
void signal_wait_main(const SignalWaitSteps& steps);

// Starts the thread "signal-wait", which asks the loop behind proxy to quit on the first signal. A signal
// taken before the thread started is read at once. False when the thread cannot be started.
bool start_signal_wait_thread(LoopProxy proxy);

}  // namespace folvin::platform
