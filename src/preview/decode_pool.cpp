#include "preview/decode_pool.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "platform/memory.h"
#include "platform/thread_name.h"
#include "platform/thread_priority.h"

namespace folvin::preview {

void WantedKeys::publish(Set now) {
    keys.store(std::make_shared<const Set>(std::move(now)), std::memory_order_release);
}

bool WantedKeys::wanted(std::uint64_t key) const {
    const std::shared_ptr<const Set> now = keys.load(std::memory_order_acquire);
    return !now || now->contains(key);
}

namespace {

void worker_loop(std::shared_ptr<DecodePool::Shared> shared) {
    platform::set_current_thread_name("preview-decode");
    // Decoding yields to the UI thread: a frame must never wait behind a thumbnail.
    platform::run_current_thread_in_background();
    for (;;) {
        DecodeJob job;
        {
            std::unique_lock lock(shared->mutex);
            ++shared->idle;
            shared->ready.wait(lock, [&] { return shared->stopping || !shared->queue.empty(); });
            --shared->idle;
            if (shared->queue.empty()) return;  // stopping with nothing left
            job = std::move(shared->queue.front());
            shared->queue.pop_front();
        }
        const auto unwanted = [&] { return job.wanted && !job.wanted->wanted(job.key); };
        if (!unwanted()) {
            BudgetHold hold(shared->budget, [&] { return shared->stopping.load() || unwanted(); });
            if (job.run) job.run(hold.gate());
        } else if (job.drop) {
            job.drop();
        }
    }
}

// Gives the allocator's free memory back to the system once kReleaseEveryBytes of pictures were freed
// and no more were for kReleaseAfterQuiet; ends when the pool stops.
void trimmer_loop(std::shared_ptr<DecodePool::Shared> shared) {
    platform::set_current_thread_name("preview-trim");
    platform::run_current_thread_in_background();
    std::unique_lock lock(shared->freed_mutex);
    for (;;) {
        shared->freed_more.wait(lock, [&] { return shared->stopping.load() || shared->freed >= kReleaseEveryBytes; });
        if (shared->stopping) return;
        // Quiet: nothing more freed for a while.
        std::uint64_t seen = shared->freed;
        while (!shared->stopping && shared->freed_more.wait_for(lock, kReleaseAfterQuiet) != std::cv_status::timeout)
            seen = shared->freed;
        if (shared->stopping) return;
        if (shared->freed != seen) continue;
        shared->freed = 0;
        lock.unlock();
        platform::release_free_memory();
        lock.lock();
    }
}

}  // namespace

DecodePool::DecodePool(std::size_t n) : workers(std::max<std::size_t>(n, 1)) {
    // Decoded pictures are allocated here and freed on the UI thread once uploaded.
    platform::map_large_blocks_apart();
}

DecodePool::~DecodePool() {
    std::deque<DecodeJob> left;
    {
        std::lock_guard lock(shared->mutex);
        shared->stopping = true;
        left.swap(shared->queue);
    }
    {
        // Taken so that the trimming thread, between its check and its wait, cannot miss the wake.
        std::lock_guard lock(shared->freed_mutex);
    }
    shared->ready.notify_all();
    shared->freed_more.notify_all();
    shared->budget.wake_all();
    // Jobs that never started answer nothing: their receiver goes with the pool's owner.
}

void DecodePool::submit(DecodeJob job) {
    bool start = false;
    {
        std::lock_guard lock(shared->mutex);
        shared->queue.push_back(std::move(job));
        if (shared->idle == 0 && shared->started < workers) {
            ++shared->started;
            start = true;
        }
    }
    if (start) {
        try {
            std::thread(worker_loop, shared).detach();
        } catch (const std::system_error&) {
            // No thread: the job waits for a worker that can start later.
            std::lock_guard lock(shared->mutex);
            --shared->started;
        }
    } else {
        shared->ready.notify_one();
    }
}

void DecodePool::freed(std::uint64_t bytes) {
    bool start = false, full = false;
    {
        std::lock_guard lock(shared->freed_mutex);
        shared->freed += bytes;
        full = shared->freed >= kReleaseEveryBytes;
        start = full && !shared->trimmer_started;
        if (start) shared->trimmer_started = true;
    }
    if (start) {
        try {
            std::thread(trimmer_loop, shared).detach();
        } catch (const std::system_error&) {
            // No thread: the memory stays with the allocator until a later try.
            std::lock_guard lock(shared->freed_mutex);
            shared->trimmer_started = false;
        }
    } else if (full) {
        shared->freed_more.notify_one();
    }
}

std::size_t DecodePool::queued() const {
    std::lock_guard lock(shared->mutex);
    return shared->queue.size();
}

std::size_t default_decode_workers() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(cores, 2, 8);
}

std::shared_ptr<DecodePool> shared_decode_pool() {
    static std::shared_ptr<DecodePool> pool = std::make_shared<DecodePool>(default_decode_workers());
    return pool;
}

}  // namespace folvin::preview
