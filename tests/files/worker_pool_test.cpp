// The process-wide pool: started once from any thread, then running what is queued on it.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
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

}  // namespace
}  // namespace folvin::test
