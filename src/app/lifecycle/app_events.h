#pragma once
// The user event of the event loop, the wake function that posts it, and the stress-toggle thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/event_loop.h"

namespace folvin::app {

// false: wake up and drain worker results; true: stress toggle.
struct AppEvent {
    bool stress_toggle = false;

    std::uint32_t to_user_value() const { return stress_toggle ? 1u : 0u; }
    static AppEvent from_user_value(std::uint32_t v) { return AppEvent{v != 0}; }
};

// Posts AppEvent{false} through its own copy of the loop proxy. Copies share the proxy; any thread.
struct WakeFn {
    std::shared_ptr<const platform::LoopProxy> proxy;

    static WakeFn from(platform::LoopProxy p) {
        return WakeFn{std::make_shared<const platform::LoopProxy>(std::move(p))};
    }
    // A loop that has ended is ignored.
    void call() const;
    void operator()() const { call(); }
    // Posts once and releases this copy of the proxy.
    void call_once() &&;
};

// Stores the wake function as the process-wide wake hook (WAKER) when none is stored yet; a hook stored
// earlier stays. False when it was stored before.
bool install_waker(const WakeFn& wake);

// The body of the "stress-toggle" thread: sleeps 300 ms, then posts a stress toggle after every interval
// until posting fails because the loop has ended. `sleep` is the sleeping function (tests pass their own).
using StressSleepFn = std::function<void(std::chrono::nanoseconds)>;
void stress_toggle_main(platform::LoopProxy proxy, std::chrono::nanoseconds interval, const StressSleepFn& sleep);

// Starts the thread "stress-toggle"; false when it cannot be started.
bool spawn_stress_toggle(platform::LoopProxy proxy, std::chrono::nanoseconds interval);

}  // namespace folvin::app
