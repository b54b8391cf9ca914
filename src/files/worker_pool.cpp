#include "files/worker_pool.h"

#include <atomic>
#include <optional>
#include <tbb/task_arena.h>
#include <thread>

#include "platform/thread_name.h"

namespace folvin::files {

namespace {

// The default concurrency: one slot per hardware thread. Never destroyed: the pool serves until the
// process is gone, and the thread that starts it makes it.
tbb::task_arena& pool_arena() {
    static tbb::task_arena* const arena = new tbb::task_arena();
    return *arena;
}

std::atomic<bool> pool_running{false};

// The thread that starts the pool: starting its threads takes milliseconds (the library sets up its
// allocator and scheduler, then each thread starts another). It is joined when the process's static
// objects go (this one is made after the pool library's own, so it goes first): a process that ends
// while the pool is still starting never tears the library down under it.
struct PoolStarter {
    std::optional<std::thread> thread = platform::start_named_thread("pool-start", [] {
        pool_arena().enqueue([] {});
        pool_running.store(true, std::memory_order_release);
    });
    PoolStarter() {
        // Without that thread, the pool starts with its first job.
        if (!thread) pool_running.store(true, std::memory_order_release);
    }
    ~PoolStarter() {
        if (thread) thread->join();
    }
};

}  // namespace

void start_pool() {
    static PoolStarter starter;  // made once, by the first caller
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
