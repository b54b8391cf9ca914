#pragma once
// Waits for the wake-ups of file-operation threads (a condition variable, no sleeping).
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "files/op_feedback.h"

namespace folvin::test {

struct WakeCounter {
    // Kept apart from the counter itself: a worker may still wake the window after the test is over.
    struct Shared {
        std::mutex m;
        std::condition_variable cv;
        int count = 0;
    };
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    int& count = shared->count;

    files::WakeFn fn() {
        return [s = shared] {
            std::lock_guard l(s->m);
            ++s->count;
            s->cv.notify_all();
        };
    }
    // True once `n` wake-ups have come (gives up after 20 s so a broken worker fails the test).
    bool wait_for(int n) {
        std::unique_lock l(shared->m);
        return shared->cv.wait_for(l, std::chrono::seconds(20), [&] { return shared->count >= n; });
    }
};

}  // namespace folvin::test
