#include "preview/decode_pool.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/memory.h"
#include "platform/thread_name.h"

namespace folvin::preview {

void WantedKeys::publish(std::unordered_set<std::uint64_t> now) {
    std::lock_guard lock(mutex);
    keys = std::move(now);
}

bool WantedKeys::wanted(std::uint64_t key) {
    std::lock_guard lock(mutex);
    return !keys || keys->contains(key);
}

namespace {

void worker_loop(std::shared_ptr<DecodePool::Shared> shared) {
    platform::set_current_thread_name("preview-decode");
    // Decoding yields to the UI thread: a frame must never wait behind a thumbnail.
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 5);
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
            BudgetHold hold(shared->budget, [&] {
                {
                    std::lock_guard lock(shared->mutex);
                    if (shared->stopping) return true;
                }
                return unwanted();
            });
            if (job.run) job.run(hold.gate());
        } else if (job.drop) {
            job.drop();
        }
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
    shared->ready.notify_all();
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
