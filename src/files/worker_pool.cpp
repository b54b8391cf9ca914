#include "files/worker_pool.h"

#include <tbb/task_arena.h>

namespace folvin::files {

void enqueue_pool_job(std::function<void()> job) {
    static tbb::task_arena arena;  // the default concurrency: one slot per hardware thread
    arena.enqueue(std::move(job));
}

void enqueue_interactive_job(std::function<void()> job) {
    // The pool's threads serve a higher-priority arena first.
    static tbb::task_arena arena(tbb::task_arena::automatic, 1, tbb::task_arena::priority::high);
    arena.enqueue(std::move(job));
}

}  // namespace folvin::files
