/*
 * Checks how the event loop is woken from outside and which values are posted to it: 0 for a wake,
 * 1 for a stress toggle. WakeFn and stress_toggle_main both post through a LoopProxy, whose link
 * puts the value in the fake world's queue until the link is ended. One test swaps the link's push
 * function to count posts and to play a loop that ends.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/lifecycle/app_events.h"
#include "platform/fake_event_source.h"
#include "platform/wake.h"

using namespace folvin;
using namespace std::chrono_literals;

TEST(AppEvent, WakeIsZeroStressToggleIsOne) {
    EXPECT_EQ(app::AppEvent{false}.to_user_value(), 0u);
    EXPECT_EQ(app::AppEvent{true}.to_user_value(), 1u);
    EXPECT_FALSE(app::AppEvent::from_user_value(0).stress_toggle);
    EXPECT_TRUE(app::AppEvent::from_user_value(1).stress_toggle);
}

TEST(WakeFn, PostsAWakeAndIgnoresAnEndedLoop) {
    test::FakeLoopWorld world;
    auto wake = app::WakeFn::from(platform::LoopProxy{world.link});
    auto copy = wake;
    wake();
    copy.call();
    ASSERT_EQ(world.queue.size(), 2u);
    EXPECT_EQ(std::get<platform::UserEvent>(world.queue[0].second).value, 0u);
    platform::end_proxy_link(*world.link);
    wake();  // no effect, no failure
    // call_once uses the object up and leaves its proxy null. The link has already ended, so the
    // queue still holds the two earlier wakes.
    std::move(copy).call_once();
    EXPECT_EQ(copy.proxy, nullptr);
    EXPECT_EQ(world.queue.size(), 2u);
}

TEST(WakeFn, InstalledOnceAsTheProcessWakeHook) {
    // The hook stays installed for the rest of the process, so its loop must outlive every later test.
    static test::FakeLoopWorld world;
    platform::wake();  // before the first resume: nothing
    EXPECT_TRUE(world.queue.empty());
    auto wake = app::WakeFn::from(platform::LoopProxy{world.link});
    EXPECT_TRUE(app::install_waker(wake));
    test::FakeLoopWorld other;
    // The first waker stays: a second install returns false, and the wake below reaches the first
    // world's queue, not this one.
    EXPECT_FALSE(app::install_waker(app::WakeFn::from(platform::LoopProxy{other.link})));
    platform::wake();
    EXPECT_EQ(world.queue.size(), 1u);
    EXPECT_TRUE(other.queue.empty());
}

TEST(StressToggle, WaitsFirstThenPostsUntilTheLoopEnds) {
    for (auto interval : {std::chrono::nanoseconds(0), std::chrono::nanoseconds(25ms)}) {
        test::FakeLoopWorld world;
        std::vector<std::chrono::nanoseconds> sleeps;
        int posted = 0;
        // Replaces the queue with a counter. Posts 1 to 3 are accepted and the fourth is refused,
        // which is how the loop's end looks to the poster.
        world.link->push = [&](std::uint32_t v) {
            EXPECT_EQ(v, 1u);
            return ++posted <= 3;  // the loop ends after three toggles
        };
        // The sleep function is passed in, so no real time goes by. The order is 300 ms once, then
        // interval and post in turn: four posts need four intervals, which makes five sleeps.
        app::stress_toggle_main(platform::LoopProxy{world.link}, interval,
                                [&](std::chrono::nanoseconds d) { sleeps.push_back(d); });
        ASSERT_EQ(sleeps.size(), 5u);
        EXPECT_EQ(sleeps[0], 300ms);
        for (std::size_t i = 1; i < sleeps.size(); ++i) EXPECT_EQ(sleeps[i], interval);
        EXPECT_EQ(posted, 4);
    }
}

TEST(StressToggle, StopsAtOnceWhenTheLoopHasEnded) {
    test::FakeLoopWorld world;
    platform::end_proxy_link(*world.link);
    int sleeps = 0;
    app::stress_toggle_main(platform::LoopProxy{world.link}, 5ms, [&](std::chrono::nanoseconds) { ++sleeps; });
    // The 300 ms wait and one interval come before the first post. The end of the loop is noticed
    // only when that post is refused.
    EXPECT_EQ(sleeps, 2);
}
