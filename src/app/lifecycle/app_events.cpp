/*
 * Posts AppEvent values to the event loop as plain numbers through a LoopProxy, either from the
 * installed wake hook or from a thread that posts toggles at an interval.
 */
#include "app/lifecycle/app_events.h"

#include <thread>

#include "files/op_feedback.h"
#include "platform/thread_name.h"
#include "platform/wake.h"

namespace folvin::app {

void WakeFn::call() const {
    if (proxy) (void)proxy->send(AppEvent{false}.to_user_value());
}

void WakeFn::call_once() && {
    call();
    // Drops only this copy's share; the proxy lives on while other WakeFn copies hold it.
    proxy.reset();
}

bool install_waker(const WakeFn& wake) {
    return platform::install_waker([wake] { wake.call(); });
}

void stress_toggle_main(platform::LoopProxy proxy, std::chrono::nanoseconds interval, const StressSleepFn& sleep) {
    sleep(std::chrono::milliseconds(300));
    for (;;) {
        sleep(interval);
        if (!proxy.send(AppEvent{true}.to_user_value())) break;
    }
    proxy.link.reset();
}

bool spawn_stress_toggle(platform::LoopProxy proxy, std::chrono::nanoseconds interval) {
    return platform::spawn_named_thread("stress-toggle", [proxy = std::move(proxy), interval] {
        stress_toggle_main(proxy, interval, [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); });
    });
}

}  // namespace folvin::app
