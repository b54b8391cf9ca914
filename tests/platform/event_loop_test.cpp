/*
 * Drives the event loop with small handlers that log what they receive, then compares the log with
 * the exact expected order. A run opens with the init cause, resumed and idle; after that a
 * wake-up reports its cause first, then the events queued by then, then idle again, until an exit
 * or a quit request leads to exiting. Handlers arm the next deadline on idle and end the run
 * through the loop object, while proxies post events from inside or outside the handler. Part of
 * the tests use a fake world whose clock the test sets, part the real SDL loop, and two run the
 * SDL source with its blocking step replaced. The waits recorded on the way show that the loop
 * sleeps once per deadline instead of polling.
 */
#include <gtest/gtest.h>

#include <semaphore>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/event_loop.h"
#include "platform/fake_event_source.h"

using namespace folvin;
using namespace std::chrono_literals;
using platform::Instant;

namespace {

// Turns an event into a short label so that a whole run can be compared as a list of strings. The
// wake-up cause is part of the label, because most of these tests turn on whether a deadline or an
// event ended the wait.
std::string name_of(const platform::LoopEvent& ev) {
    if (auto* n = std::get_if<platform::NewEvents>(&ev)) {
        switch (n->cause) {
            case platform::StartCause::init: return "new:init";
            case platform::StartCause::wait_cancelled: return "new:cancelled";
            case platform::StartCause::resume_time_reached: return "new:time";
        }
    }
    if (std::holds_alternative<platform::Resumed>(ev)) return "resumed";
    if (auto* w = std::get_if<platform::WindowEvent>(&ev))
        return w->kind == platform::WindowEventKind::close_requested ? "window:close" : "window";
    if (auto* u = std::get_if<platform::UserEvent>(&ev)) return "user:" + std::to_string(u->value);
    if (std::holds_alternative<platform::AboutToWait>(ev)) return "idle";
    // Whatever matched nothing above lands here, not just the final event. An OtherEvent or a quit
    // request handed to a handler would therefore show up as an extra "exiting" in the list and
    // fail the comparison.
    return "exiting";
}

}  // namespace

// Rounding down would turn the last part of a millisecond into a zero wait, and the loop would
// spin until the deadline. Rounding up costs less than a millisecond of lateness: 2 s + 300 us is
// 2000.3 ms and becomes 2001 ms.
TEST(WaitTimeout, RoundsUpToTheNextMillisecond) {
    Instant now = Instant{} + 10s;
    struct Case {
        std::optional<Instant> until;
        std::optional<std::chrono::milliseconds> expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},               // no deadline: wait forever
        {now - 5ms, 0ms},                            // already past
        {now, 0ms},                                  // exactly now
        {now + 1us, 1ms},                            // a sliver still waits a whole millisecond
        {now + 1ms, 1ms},                            // exact milliseconds stay
        {now + 1ms + 1ns, 2ms},                      // never wake just too early
        {now + 2s + 300us, 2001ms},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::wait_timeout(c.until, now), c.expected);
}

TEST(LoopCore, StartsWithInitResumedIdleAndEndsWithExiting) {
    test::FakeLoopWorld world;
    // Posted before the run starts, yet init, resumed and idle still come first, since queued
    // events are taken up on a wake-up. The quit has no label of its own in the list: it shows as
    // a cancelled wait followed directly by exiting, with no idle between.
    world.post_at(world.now, platform::QuitRequested{});
    std::vector<std::string> seen;
    int rc = world.run([&](platform::ActiveLoop&, platform::LoopEvent ev) { seen.push_back(name_of(ev)); });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"new:init", "resumed", "idle", "new:cancelled", "exiting"}));
    EXPECT_FALSE(world.blocked_forever);
}

TEST(LoopCore, WakesWhenTheDeadlinePassesWithoutPolling) {
    test::FakeLoopWorld world;
    const Instant start = world.now;
    std::vector<std::string> seen;
    std::optional<Instant> woke_at;
    int idles = 0;
    world.run([&](platform::ActiveLoop& loop, platform::LoopEvent ev) {
        seen.push_back(name_of(ev));
        if (auto* n = std::get_if<platform::NewEvents>(&ev); n && n->cause == platform::StartCause::resume_time_reached) {
            woke_at = loop.now();
            loop.exit();
        }
        // The type test comes first, so the counter moves on idle events alone. The deadline is
        // armed on the first idle only; 2500 us is chosen to fall between two whole milliseconds,
        // so the wait must be 3 ms.
        if (std::holds_alternative<platform::AboutToWait>(ev) && idles++ == 0)
            loop.set_wait_until(start + 2500us);
    });
    // Stops here if the deadline was never reported, as the next line reads the optional's value.
    ASSERT_TRUE(woke_at);
    EXPECT_GE(*woke_at, start + 2500us);
    // One wait of the rounded-up time, no repeated short waits.
    ASSERT_EQ(world.waits.size(), 1u);
    EXPECT_EQ(world.waits[0], std::optional(3ms));
    EXPECT_EQ(seen, (std::vector<std::string>{"new:init", "resumed", "idle", "new:time", "exiting"}));
}

TEST(LoopCore, AnEventBeforeTheDeadlineCancelsTheWaitAndIsDeliveredWithWhatIsQueued) {
    test::FakeLoopWorld world;
    const Instant start = world.now;
    world.post_at(start + 1ms, platform::UserEvent{0});
    world.post_at(start + 1ms, platform::WindowEvent{7, platform::WindowEventKind::other});
    // Expected to leave no trace in the list below: the window event is followed directly by
    // user:1, so the loop takes this event without handing it to the handler.
    world.post_at(start + 1ms, platform::OtherEvent{});
    world.post_at(start + 1ms, platform::UserEvent{1});
    std::vector<std::string> seen;
    world.run([&](platform::ActiveLoop& loop, platform::LoopEvent ev) {
        seen.push_back(name_of(ev));
        if (std::holds_alternative<platform::AboutToWait>(ev)) {
            // The first idle is the third label, so the size is 3 and a deadline is armed. The
            // second idle is the eighth label, after the cancelled wake-up and its three delivered
            // events, and ends the run.
            if (seen.size() > 3) {
                loop.exit();
            } else {
                loop.set_wait_until(start + 50ms);
            }
        }
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"new:init", "resumed", "idle", "new:cancelled", "user:0", "window",
                                              "user:1", "idle", "exiting"}));
    // This is the timeout asked for, not the time slept: the events ended the wait after 1 ms.
    EXPECT_EQ(world.waits[0], std::optional(50ms));
}

TEST(LoopCore, APastDeadlineFoundOnAnotherWakeUpFiresOnTheNextOne) {
    test::FakeLoopWorld world;
    const Instant start = world.now;
    // The event wakes the loop before the deadline; the deadline passes while it is being handled.
    world.post_at(start + 1ms, platform::UserEvent{0});
    std::vector<std::string> seen;
    world.run([&](platform::ActiveLoop& loop, platform::LoopEvent ev) {
        seen.push_back(name_of(ev));
        // Moves the fake clock inside the handler to stand for slow work. The loop woke at 1 ms
        // for the event, and when the handler returns it is 10 ms, past the deadline of 5 ms.
        if (std::holds_alternative<platform::UserEvent>(ev)) world.now = start + 10ms;
        // Every idle arms the same instant. The first time it lies 5 ms ahead, the second time 5
        // ms in the past, which gives the waits of 5 ms and 0 ms checked below.
        if (std::holds_alternative<platform::AboutToWait>(ev)) loop.set_wait_until(start + 5ms);
        if (auto* n = std::get_if<platform::NewEvents>(&ev); n && n->cause == platform::StartCause::resume_time_reached)
            loop.exit();
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"new:init", "resumed", "idle", "new:cancelled", "user:0", "idle",
                                              "new:time", "exiting"}));
    // The second wait is zero: the deadline had passed.
    ASSERT_EQ(world.waits.size(), 2u);
    EXPECT_EQ(world.waits[0], std::optional(5ms));
    EXPECT_EQ(world.waits[1], std::optional(0ms));
}

// When a deadline and an event are both due at a wake-up, the deadline decides the cause. With the
// deadline at 5 ms, an event at 5 ms still gives new:time, while one at 4 ms ends the wait early
// and gives new:cancelled.
TEST(LoopCore, APassedInstantIsReachedEvenWhenEventsAreWaitingToo) {
    // Cases: the instant the loop wakes at, relative to the deadline, with an event queued by then.
    struct Case {
        std::chrono::milliseconds now_at_wait;  // the clock when the loop goes to wait
        std::chrono::milliseconds event_at;
        std::string cause;
    };
    const Case cases[] = {
        {10ms, 0ms, "new:time"},      // queued late, after the deadline had passed
        {0ms, 5ms, "new:time"},       // arrives exactly at the deadline
        {0ms, 4ms, "new:cancelled"},  // arrives before it
    };
    for (const Case& c : cases) {
        test::FakeLoopWorld world;
        const Instant start = world.now;
        world.post_at(start + c.event_at, platform::UserEvent{0});
        std::vector<std::string> seen;
        world.run([&](platform::ActiveLoop& loop, platform::LoopEvent ev) {
            seen.push_back(name_of(ev));
            // Resumed comes just before the first idle, so the clock set here is the one the loop
            // sees when it goes to wait.
            if (std::holds_alternative<platform::Resumed>(ev)) world.now = start + c.now_at_wait;
            if (std::holds_alternative<platform::AboutToWait>(ev)) loop.set_wait_until(start + 5ms);
            if (std::holds_alternative<platform::UserEvent>(ev)) loop.exit();
        });
        // Only the cause differs between the cases. The event is delivered in the same wake-up
        // each time, with no idle in between, so reporting the deadline neither drops nor delays
        // it.
        EXPECT_EQ(seen, (std::vector<std::string>{"new:init", "resumed", "idle", c.cause, "user:0", "exiting"}))
            << c.event_at.count();
    }
}

TEST(LoopCore, EventsPostedWhileHandlingWaitForTheNextWakeUp) {
    // A handler that posts again at once (as a back-to-back poster does) must not keep the loop from its
    // idle step nor from a deadline.
    test::FakeLoopWorld world;
    const Instant start = world.now;
    world.post_at(start, platform::UserEvent{0});
    world.post_at(start, platform::UserEvent{1});
    std::vector<std::string> seen;
    world.run([&](platform::ActiveLoop& loop, platform::LoopEvent ev) {
        seen.push_back(name_of(ev));
        if (auto* u = std::get_if<platform::UserEvent>(&ev)) {
            // Two events of 2 ms each bring the clock to 4 ms, past the 3 ms deadline armed on
            // every idle.
            world.now += 2ms;  // handling takes time
            // Keeps the chain of posts finite: 0 posts 10, 10 posts 20, and so on up to 100. The
            // run ends long before that.
            if (u->value < 100) {
                EXPECT_TRUE(loop.create_proxy().send(u->value + 10));
            }
        }
        if (std::holds_alternative<platform::AboutToWait>(ev)) loop.set_wait_until(start + 3ms);
        if (auto* n = std::get_if<platform::NewEvents>(&ev); n && n->cause == platform::StartCause::resume_time_reached)
            loop.exit();
    });
    // The batch of the first wake-up is the two events queued then; the deadline (3 ms) passed while they
    // were handled, so the next wake-up reports it before the events posted meanwhile.
    EXPECT_EQ(seen, (std::vector<std::string>{"new:init", "resumed", "idle", "new:cancelled", "user:0", "user:1",
                                              "idle", "new:time", "user:10", "exiting"}));
}

TEST(LoopCore, WaitsForeverWithoutDeadlineAndProxyFailsAfterTheEnd) {
    test::FakeLoopWorld world;
    // Made from the world's link and not from the running loop, so it outlives the run and can
    // show that sending is refused once the link is marked as ended.
    platform::LoopProxy proxy{world.link};
    std::vector<std::string> seen;
    world.run([&](platform::ActiveLoop& loop, platform::LoopEvent ev) {
        seen.push_back(name_of(ev));
        if (std::holds_alternative<platform::Resumed>(ev)) {
            // Sent before the first idle, so the event is already queued when the loop goes to
            // wait. The wait still has no timeout, as no deadline was armed, and the event alone
            // ends it.
            EXPECT_TRUE(loop.create_proxy().send(5));
        }
        if (std::get_if<platform::UserEvent>(&ev)) loop.exit();
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"new:init", "resumed", "idle", "new:cancelled", "user:5", "exiting"}));
    EXPECT_EQ(world.waits[0], std::nullopt);
    EXPECT_FALSE(proxy.send(1));
    EXPECT_TRUE(world.link->ended);
}

// An exit during start goes straight to exiting: no idle is reported and the loop never waits.
TEST(LoopCore, ExitDuringStartSkipsTheRest) {
    test::FakeLoopWorld world;
    std::vector<std::string> seen;
    world.run([&](platform::ActiveLoop& loop, platform::LoopEvent ev) {
        seen.push_back(name_of(ev));
        if (std::holds_alternative<platform::Resumed>(ev)) loop.exit();
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"new:init", "resumed", "exiting"}));
    EXPECT_TRUE(world.waits.empty());
}

TEST(SdlEventLoop, PostsFromAnotherThreadAndRefusesAfterTheEnd) {
    auto loop = platform::EventLoop::create();
    ASSERT_TRUE(loop) << loop.error();
    platform::LoopProxy proxy = loop->create_proxy();
    std::vector<std::string> seen;
    int rc = loop->run([&](platform::ActiveLoop& active, platform::LoopEvent ev) {
        seen.push_back(name_of(ev));
        if (std::holds_alternative<platform::Resumed>(ev)) {
            // Joining inside the handler makes sure the post is queued before the loop first
            // waits, so the order of labels does not depend on thread timing.
            std::thread([p = active.create_proxy()] { EXPECT_TRUE(p.send(42)); }).join();
        }
        if (auto* u = std::get_if<platform::UserEvent>(&ev); u && u->value == 42) active.exit();
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"new:init", "resumed", "idle", "new:cancelled", "user:42", "exiting"}));
    EXPECT_FALSE(proxy.send(1));
}

TEST(SdlEventLoop, ReachesAnArmedDeadline) {
    auto loop = platform::EventLoop::create();
    ASSERT_TRUE(loop) << loop.error();
    std::optional<Instant> armed;
    std::optional<Instant> woke;
    loop->run([&](platform::ActiveLoop& active, platform::LoopEvent ev) {
        // Arms on the first idle only, so the instant compared at the end is the one first set.
        if (std::holds_alternative<platform::AboutToWait>(ev) && !armed) {
            armed = active.now() + 1ms;
            active.set_wait_until(*armed);
        }
        if (auto* n = std::get_if<platform::NewEvents>(&ev); n && n->cause == platform::StartCause::resume_time_reached) {
            woke = active.now();
            active.exit();
        }
    });
    ASSERT_TRUE(woke);
    // Only the lower bound is checked. On the real clock the scheduler can make the wake-up later
    // by any amount, but it must not come early.
    EXPECT_GE(*woke, *armed);
}

TEST(LoopCore, AQuitRequestThroughTheProxyEndsTheLoop) {
    test::FakeLoopWorld world;
    platform::LoopProxy proxy{world.link};
    std::vector<std::string> seen;
    world.run([&](platform::ActiveLoop&, platform::LoopEvent ev) {
        seen.push_back(name_of(ev));
        if (std::holds_alternative<platform::Resumed>(ev)) {
            EXPECT_TRUE(proxy.request_quit());
        }
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"new:init", "resumed", "idle", "new:cancelled", "exiting"}));
    EXPECT_FALSE(world.blocked_forever);
    EXPECT_FALSE(proxy.request_quit());
}

// The wake-up behaves like a flag and not like a counter: a ring is kept until a wait takes it,
// and one wait takes all rings made so far.
TEST(LoopWakeup, ARingEndsAWaitAndRingsCoalesce) {
    auto wake = platform::LoopWakeup::create();
    ASSERT_TRUE(wake) << wake.error();
    platform::LoopWakeup& w = **wake;
    EXPECT_FALSE(w.wait(0ms));  // nothing rung: a zero wait returns at once
    EXPECT_FALSE(w.wait(1ms));  // and a timed one times out
    w.ring();
    w.ring();
    EXPECT_TRUE(w.wait(std::nullopt));  // rung before the wait: no blocking
    EXPECT_FALSE(w.wait(0ms));          // both rings were taken by that wait
    // A ring from another thread ends a wait without a timeout.
    std::thread ringer([&w] { w.ring(); });
    // The other thread may ring before or after this wait begins. Both orders end it, because an
    // early ring is kept.
    EXPECT_TRUE(w.wait(std::nullopt));
    ringer.join();
}

TEST(SdlSource, WithoutAWindowItBlocksOnceForEachArmedDeadline) {
    // SDL's event queue is real, the clock and the blocking wait are not: ten idle seconds with the folder
    // watch re-armed every 2 s (plus a sliver) cost five blocking waits and five wake-ups, nothing else.
    auto loop = platform::EventLoop::create();
    ASSERT_TRUE(loop) << loop.error();
    Instant now = Instant{} + 1h;
    const Instant start = now;
    std::vector<std::optional<std::chrono::milliseconds>> blocks;
    platform::SdlSourceParts parts;
    parts.user_event_type = loop->user_event_type;
    // Replaces the blocking wait: true means something woke it, false that the time ran out.
    // Advancing the clock by exactly the timeout lets ten seconds pass at once.
    parts.block = [&](std::optional<std::chrono::milliseconds> timeout) {
        blocks.push_back(timeout);
        if (!timeout) {
            // Records the failure and goes on, so that the empty timeout is not read below and the
            // test does not hang.
            ADD_FAILURE() << "blocked forever";
            return true;
        }
        now += *timeout;
        return false;
    };
    parts.window_exists = [] { return false; };
    int wakeups = 0;
    platform::run_loop(platform::sdl_event_source(std::move(parts)), [&] { return now; }, loop->link,
                       [&](platform::ActiveLoop& active, platform::LoopEvent ev) {
                           // The init cause opens the run without any wait before it, so it is not
                           // counted as a wake-up.
                           if (auto* n = std::get_if<platform::NewEvents>(&ev); n && n->cause != platform::StartCause::init) {
                               ++wakeups;
                               EXPECT_EQ(n->cause, platform::StartCause::resume_time_reached);
                               if (active.now() >= start + 10s) active.exit();
                           }
                           // The next deadline counts from the current time, so each round takes
                           // the rounded 2001 ms. The wake-ups fall at 2.001, 4.002, 6.003, 8.004
                           // and 10.005 s, and the fifth is the first at or past 10 s.
                           if (std::holds_alternative<platform::AboutToWait>(ev))
                               active.set_wait_until(active.now() + 2s + 300us);
                       });
    EXPECT_EQ(wakeups, 5);
    EXPECT_EQ(blocks, (std::vector<std::optional<std::chrono::milliseconds>>(5, 2001ms)));
}

TEST(SdlSource, WithoutAWindowAPostFromAnotherThreadWakesTheBlockedWait) {
    auto loop = platform::EventLoop::create();
    ASSERT_TRUE(loop) << loop.error();
    std::vector<std::optional<std::chrono::milliseconds>> blocks;
    // Counts the times the loop has reached its blocking step. The poster waits on it, so its
    // event cannot be queued before the loop has found nothing to do.
    std::counting_semaphore<> blocking{0};
    platform::SdlSourceParts parts;
    parts.user_event_type = loop->user_event_type;
    parts.block = [&, w = loop->wakeup](std::optional<std::chrono::milliseconds> timeout) {
        blocks.push_back(timeout);
        // Must come before the wait: nothing else would let the poster run, and a wait without a
        // timeout would never end. If the post arrives between this line and the wait, its ring is
        // kept and the wait returns at once.
        blocking.release();
        return w->wait(timeout);
    };
    parts.window_exists = [] { return false; };
    // Declared outside the handler that starts it, so that it can be joined after the loop has
    // ended.
    std::thread poster;
    std::vector<std::string> seen;
    platform::run_loop(platform::sdl_event_source(std::move(parts)), [] { return platform::LoopClock::now(); },
                       loop->link, [&](platform::ActiveLoop& active, platform::LoopEvent ev) {
                           seen.push_back(name_of(ev));
                           if (std::holds_alternative<platform::Resumed>(ev)) {
                               // Posts once the loop has gone to sleep, waiting for the next event.
                               poster = std::thread([&blocking, p = active.create_proxy()] {
                                   blocking.acquire();
                                   EXPECT_TRUE(p.send(7));
                               });
                           }
                           if (std::get_if<platform::UserEvent>(&ev)) active.exit();
                       });
    poster.join();
    EXPECT_EQ(seen, (std::vector<std::string>{"new:init", "resumed", "idle", "new:cancelled", "user:7", "exiting"}));
    // One wait without a timeout, ended by the post.
    EXPECT_EQ(blocks, (std::vector<std::optional<std::chrono::milliseconds>>{std::nullopt}));
}

TEST(SdlEventLoop, AQuitRequestFromAnotherThreadEndsTheSleepingLoop) {
    auto loop = platform::EventLoop::create();
    ASSERT_TRUE(loop) << loop.error();
    platform::LoopProxy proxy = loop->create_proxy();
    std::thread quitter;
    std::vector<std::string> seen;
    int rc = loop->run([&](platform::ActiveLoop& active, platform::LoopEvent ev) {
        seen.push_back(name_of(ev));
        // Nothing ties this thread to the loop's sleep, so the request may land before or during
        // the wait. The expected labels are the same either way.
        if (std::holds_alternative<platform::Resumed>(ev))
            quitter = std::thread([p = active.create_proxy()] { EXPECT_TRUE(p.request_quit()); });
    });
    quitter.join();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"new:init", "resumed", "idle", "new:cancelled", "exiting"}));
    EXPECT_FALSE(proxy.request_quit());
    EXPECT_FALSE(proxy.send(1));
}

// Each handled event posts the next one, 1 to 2 to 3. Delivery within the same wake-up would put
// the user labels side by side; instead an idle and a new cancelled wait stand between them.
TEST(SdlEventLoop, AnEventPostedWhileHandlingComesOnTheNextWakeUp) {
    auto loop = platform::EventLoop::create();
    ASSERT_TRUE(loop) << loop.error();
    std::vector<std::string> seen;
    loop->run([&](platform::ActiveLoop& active, platform::LoopEvent ev) {
        seen.push_back(name_of(ev));
        if (std::holds_alternative<platform::Resumed>(ev)) {
            EXPECT_TRUE(active.create_proxy().send(1));
        }
        if (auto* u = std::get_if<platform::UserEvent>(&ev)) {
            if (u->value < 3) {
                EXPECT_TRUE(active.create_proxy().send(u->value + 1));
            } else {
                active.exit();
            }
        }
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"new:init", "resumed", "idle", "new:cancelled", "user:1", "idle",
                                              "new:cancelled", "user:2", "idle", "new:cancelled", "user:3",
                                              "exiting"}));
}
