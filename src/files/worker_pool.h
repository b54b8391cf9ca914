#pragma once
// The one process-wide work-stealing pool (oneTBB) that runs the listing, search and statistics
// jobs; data-parallel loops inside those jobs run on the same pool.
#include <functional>
#include <memory>

namespace folvin::files {

// Starts the pool's threads, once per process, from a thread of its own, and returns at once (the
// threads inherit the caller's signal mask).
void start_pool();
// Whether the pool takes work at once: start_pool's thread has queued its first job, or another job
// was queued (the threads are then up, or starting, and a job given now waits for no one's start).
bool pool_started();

// Queues a job on the pool and returns at once; nobody waits for it.
void enqueue_pool_job(std::function<void()> job);

// Queues a job a person waits for (the rows of a filter, a sort, a selection): it goes before the
// queued background jobs (folder statistics, searches) on the same threads.
void enqueue_interactive_job(std::function<void()> job);

// Lets go of `value` on a thread of the pool. Values the pool has not got to when the process ends
// are let go of then, as its static objects go.
void release_held_on_pool(std::shared_ptr<void> value);

// Lets go of `value` on the pool rather than on the caller's thread: a big tab's rows, or a job
// holding a path per row, take milliseconds to free.
template <class T>
void release_on_pool(T value) {
    release_held_on_pool(std::make_shared<T>(std::move(value)));
}

}  // namespace folvin::files
