#include "files/worker_pool.h"

#include <atomic>
#include <mutex>
#include <tbb/task_arena.h>

#include "platform/thread_name.h"

namespace folvin::files {

namespace {

// The default concurrency: one slot per hardware thread. Never destroyed, so that a thread still
// starting the pool while the process ends never meets a destroyed arena.
tbb::task_arena& pool_arena() {
    static tbb::task_arena* const arena = new tbb::task_arena();
    return *arena;
}

std::atomic<bool> pool_running{false};

}  // namespace

void start_pool() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Starting the pool's threads takes milliseconds (the library loads its allocator, then each
        // thread starts another), so a thread of its own does it.
        const bool spawned = platform::spawn_named_thread("pool-start", [] {
            pool_arena().enqueue([] {});
            pool_running.store(true, std::memory_order_release);
        });
        // Without that thread, the pool starts with its first job.
        if (!spawned) pool_running.store(true, std::memory_order_release);
    });
}

bool pool_started() { return pool_running.load(std::memory_order_acquire); }

void enqueue_pool_job(std::function<void()> job) {
    pool_arena().enqueue(std::move(job));
    pool_running.store(true, std::memory_order_release);
}

void enqueue_interactive_job(std::function<void()> job) {
    // The pool's threads serve a higher-priority arena first.
    static tbb::task_arena arena(tbb::task_arena::automatic, 1, tbb::task_arena::priority::high);
    arena.enqueue(std::move(job));
    pool_running.store(true, std::memory_order_release);
}

}  // namespace folvin::files
