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

// Frees the pictures let go. Once kReleaseEveryBytes were freed, it gives the allocator's free memory
// back to the system as soon as no picture came for kReleaseAfterQuiet: the walk holds each of the
// allocator's pools in turn, the UI thread's too, so it waits for the pictures (and with them the
// frames drawing them) to stop arriving. Ends once the pool stops with nothing left to free.
void freer_loop(std::shared_ptr<DecodePool::Shared> shared) {
    platform::set_current_thread_name("preview-free");
    platform::run_current_thread_in_background();
    std::uint64_t freed = 0;
    for (;;) {
        std::vector<std::vector<std::uint8_t>> spent;
        {
            std::unique_lock lock(shared->spent_mutex);
            const auto some = [&] { return shared->stopping.load() || !shared->spent.empty(); };
            if (freed < kReleaseEveryBytes) {
                shared->spent_ready.wait(lock, some);
            } else if (!shared->spent_ready.wait_for(lock, kReleaseAfterQuiet, some)) {
                lock.unlock();
                platform::release_free_memory();
                freed = 0;
                continue;
            }
            if (shared->spent.empty()) return;
            spent.swap(shared->spent);
        }
        for (const std::vector<std::uint8_t>& pixels : spent) freed += pixels.capacity();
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
        // Taken so that the freeing thread, between its check and its wait, cannot miss the wake.
        std::lock_guard lock(shared->spent_mutex);
    }
    shared->ready.notify_all();
    shared->spent_ready.notify_all();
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

void DecodePool::let_go(std::vector<std::uint8_t> pixels) {
    if (pixels.capacity() == 0) return;
    bool start = false;
    {
        std::lock_guard lock(shared->spent_mutex);
        shared->spent.push_back(std::move(pixels));
        start = !shared->freer_started;
        shared->freer_started = true;
    }
    if (start) {
        try {
            std::thread(freer_loop, shared).detach();
        } catch (const std::system_error&) {
            // No thread: the pictures wait for a later try.
            std::lock_guard lock(shared->spent_mutex);
            shared->freer_started = false;
        }
    } else {
        shared->spent_ready.notify_one();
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
