/*
 * Checks that putting a thread in the background changes the nice value of that thread alone.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "platform/thread_priority.h"

namespace folvin::test {
namespace {

// Linux keeps nice values per thread, so the id from gettid selects the calling thread.
int own_nice() { return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))); }

TEST(ThreadPriority, ABackgroundThreadGivesWayAndTheOthersKeepTheirs) {
    const int ordinary = own_nice();
    int background = 0, other = 0;
    std::thread([&] {
        platform::run_current_thread_in_background();
        background = own_nice();
    }).join();
    std::thread([&] { other = own_nice(); }).join();
    // A higher nice value means lower priority; a test run already nicer than kBackgroundNice
    // keeps its own value.
    EXPECT_EQ(background, std::max(ordinary, platform::kBackgroundNice));
    EXPECT_EQ(other, ordinary);
    EXPECT_EQ(own_nice(), ordinary);
}

}  // namespace
}  // namespace folvin::test
