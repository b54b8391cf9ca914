#include "files/op_feedback.h"

#include <shared_mutex>
#include <utility>

namespace folvin::files {

OpFeedbackSlot OP_FEEDBACK;
std::atomic<bool> REPAINT_REQUESTED{false};
std::atomic<std::uint64_t> PENDING_FILE_OPS{0};

namespace {

struct WakeHook {
    std::shared_mutex mutex;
    WakeFn wake;
};

WakeHook& wake_hook() {
    static WakeHook hook;
    return hook;
}

}  // namespace

void set_result_wake_hook(WakeFn wake) {
    auto& h = wake_hook();
    std::unique_lock lock(h.mutex);
    h.wake = std::move(wake);
}

void wake_result_hook() {
    WakeFn wake;
    {
        auto& h = wake_hook();
        std::shared_lock lock(h.mutex);
        wake = h.wake;
    }
    if (wake) wake();
}

void push_op_feedback(OpFeedbackKind kind, std::uint64_t done, std::uint64_t failed) {
    if (done == 0 && failed == 0) return;
    {
        std::lock_guard lock(OP_FEEDBACK.mutex);
        OP_FEEDBACK.items.push_back(OpFeedback{done, failed, kind});
    }
    wake_result_hook();
}

std::vector<OpFeedback> take_op_feedback() {
    std::lock_guard lock(OP_FEEDBACK.mutex);
    return std::exchange(OP_FEEDBACK.items, {});
}

void request_repaint() { REPAINT_REQUESTED.store(true, std::memory_order_release); }

bool take_repaint_request() { return REPAINT_REQUESTED.exchange(false, std::memory_order_acq_rel); }

}  // namespace folvin::files
