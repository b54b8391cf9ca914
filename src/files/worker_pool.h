#pragma once
// The one process-wide work-stealing pool (oneTBB) that runs the listing, search and statistics
// jobs; data-parallel loops inside those jobs run on the same pool.
#include <functional>

namespace folvin::files {

// Queues a job on the pool and returns at once; nobody waits for it.
void enqueue_pool_job(std::function<void()> job);

// Queues a job a person waits for (the rows of a filter, a sort, a selection): it goes before the
// queued background jobs (folder statistics, searches) on the same threads.
void enqueue_interactive_job(std::function<void()> job);

}  // namespace folvin::files
