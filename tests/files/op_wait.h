#pragma once
// Waits for the wake-ups of file-operation threads (a condition variable, no sleeping).
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "files/op_feedback.h"

namespace folvin::test {

struct WakeCounter {
    std::mutex m;
    std::condition_variable cv;
    int count = 0;

    files::WakeFn fn() {
        return [this] {
            std::lock_guard l(m);
            ++count;
            cv.notify_all();
        };
    }
    // True once `n` wake-ups have come (gives up after 20 s so a broken worker fails the test).
    bool wait_for(int n) {
        std::unique_lock l(m);
        return cv.wait_for(l, std::chrono::seconds(20), [&] { return count >= n; });
    }
};

}  // namespace folvin::test
