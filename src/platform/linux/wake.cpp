#include "platform/wake.h"

#include <atomic>
#include <mutex>

namespace folvin::platform {

namespace {

std::mutex g_mutex;
WakeHook g_hook;
std::atomic<const WakeHook*> g_installed{nullptr};

}  // namespace

bool install_waker(WakeHook hook) {
    std::lock_guard lock(g_mutex);
    if (g_installed.load(std::memory_order_acquire) || !hook) return false;
    g_hook = std::move(hook);
    g_installed.store(&g_hook, std::memory_order_release);
    return true;
}

bool waker_installed() { return g_installed.load(std::memory_order_acquire) != nullptr; }

void wake() {
    // The hook is written once, before the pointer is published, and never replaced.
    if (const WakeHook* hook = g_installed.load(std::memory_order_acquire)) (*hook)();
}

}  // namespace folvin::platform
