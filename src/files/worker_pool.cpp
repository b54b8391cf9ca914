#include "files/worker_pool.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/task_arena.h>
#include <thread>

#include "platform/thread_name.h"

namespace folvin::files {

namespace {

// One slot per hardware thread, every one of them for the pool's own threads: its jobs are only queued,
// never joined by a caller, so a slot kept for one would leave a core idle (on two cores, a listing on
// the pool would run on one while a listing made on the window's thread runs on both). The library is
// let start as many threads as that. Never destroyed: the pool serves until the process is gone, and
// the thread that starts it makes it.
struct Pool {
    int cores = tbb::info::default_concurrency();
    tbb::global_control threads{tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(cores) + 1};
    tbb::task_arena arena{cores, 0};
};

tbb::task_arena& pool_arena() {
    static Pool* const pool = new Pool();
    return pool->arena;
}

std::atomic<bool> pool_running{false};

// The thread that starts the pool: starting its threads takes milliseconds (the library sets up its
// allocator and scheduler, then each thread starts another). It is joined when the process's static
// objects go (this one is made after the pool library's own, so it goes first): a process that ends
// while the pool is still starting never tears the library down under it.
struct PoolStarter {
    // Made on the caller's thread first: the library's limit of threads is set before this thread's own
    // loops (a listing's) start the library, which would keep its default number of threads for good.
    tbb::task_arena& arena = pool_arena();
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

// Values waiting for a thread of the pool to let them go, oldest first. Never destroyed: a job may
// look at it until the process is gone.
struct Releases {
    std::mutex mutex;
    std::deque<std::shared_ptr<void>> held;
};

Releases& releases() {
    static Releases* const r = new Releases();
    return *r;
}

// Made with the first value handed to the pool, so it goes before the static objects made before it
// (those the values may use): what the pool did not get to is let go of then, not left queued.
struct LetGoAtExit {
    ~LetGoAtExit() {
        std::deque<std::shared_ptr<void>> left;
        {
            std::lock_guard lock(releases().mutex);
            left.swap(releases().held);
        }
    }
};

}  // namespace

void release_held_on_pool(std::shared_ptr<void> value) {
    static LetGoAtExit at_exit;
    {
        std::lock_guard lock(releases().mutex);
        releases().held.push_back(std::move(value));
    }
    // Each job lets go of the oldest value held; one the exit let go of already leaves it nothing.
    enqueue_pool_job([] {
        std::shared_ptr<void> oldest;  // let go of once the lock is
        std::lock_guard lock(releases().mutex);
        if (releases().held.empty()) return;
        oldest = std::move(releases().held.front());
        releases().held.pop_front();
    });
}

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
    static tbb::task_arena arena(tbb::task_arena::automatic, 0, tbb::task_arena::priority::high);
    arena.enqueue(std::move(job));
    pool_running.store(true, std::memory_order_release);
}

}  // namespace folvin::files
