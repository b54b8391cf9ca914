// The process-wide pool: started once from any thread, then running what is queued on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <tbb/info.h>
#include <thread>
#include <vector>

#include "files/worker_pool.h"

namespace folvin::test {
namespace {

TEST(WorkerPool, StartsOnceFromManyThreadsAndRunsQueuedJobs) {
    std::vector<std::thread> starters;
    for (int i = 0; i < 8; ++i) starters.emplace_back([] { files::start_pool(); });
    for (auto& t : starters) t.join();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!files::pool_started() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(files::pool_started());

    std::promise<void> ran;
    files::enqueue_pool_job([&ran] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

// Jobs a person waits for run on every core at once: as many of them as there are cores, each waiting
// until all of them run, all get there (a slot kept for a caller that never joins would leave one waiting
// for the others to give up).
TEST(WorkerPool, JobsAPersonWaitsForRunOnEveryCoreAtOnce) {
    files::start_pool();
    const int cores = tbb::info::default_concurrency();
    std::atomic<int> running{0};
    std::vector<std::promise<bool>> met(static_cast<std::size_t>(cores));
    for (std::promise<bool>& m : met)
        files::enqueue_interactive_job([&running, &m, cores] {
            running.fetch_add(1);
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (running.load() < cores && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
            m.set_value(running.load() >= cores);
        });
    for (std::promise<bool>& m : met) EXPECT_TRUE(m.get_future().get()) << cores << " cores";
}

// Set once the process is ending: the jobs that hold the pool's threads until then let them go.
std::atomic<bool> g_ending{false};

// Says so on the error output when it is let go of.
struct Noted {
    bool moved_from = false;
    Noted() = default;
    Noted(Noted&& o) noexcept { o.moved_from = true; }
    ~Noted() {
        if (!moved_from) std::fputs("let go of\n", stderr);
    }
};

// A value handed to the pool while every thread of it is busy until the process ends is still let go of.
TEST(WorkerPoolDeathTest, AValueQueuedToBeLetGoOfIsLetGoOfWhenTheProcessEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Runs after the pool's own exit work (registered before it): the busy threads end then.
            std::atexit([] { g_ending.store(true); });
            files::start_pool();
            const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
            std::atomic<unsigned> busy{0};
            for (unsigned i = 0; i < 4 * threads; ++i)
                files::enqueue_pool_job([&busy] {
                    busy.fetch_add(1);
                    while (!g_ending.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                });
            while (busy.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            files::release_on_pool(Noted{});
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "let go of");
}

}  // namespace
}  // namespace folvin::test
