#include "files/worker_pool.h"

#include <tbb/task_arena.h>

namespace folvin::files {

void enqueue_pool_job(std::function<void()> job) {
    static tbb::task_arena arena;  // the default concurrency: one slot per hardware thread
    arena.enqueue(std::move(job));
}

}  // namespace folvin::files
