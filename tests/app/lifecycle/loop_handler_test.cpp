/*
 * Checks how app::handle_loop_event turns loop events and deadlines into calls on the App's hooks.
 * The clock belongs to the fake world and moves to the next deadline or posted event without real
 * waiting, so instants and wait lengths can be compared exactly. In a run each event goes to the
 * handler first, and a predicate then decides whether the loop ends, so the expected calls include
 * those of the event that ended it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/lifecycle/loop_handler.h"
#include "platform/fake_event_source.h"

using namespace folvin;
using namespace std::chrono_literals;
using app::Instant;

namespace {

// An App whose subsystem hooks only record what the handler asked of them.
struct Rig {
    test::FakeLoopWorld world;
    std::unique_ptr<app::App> app;
    std::vector<std::string> calls;
    // While set, it makes the search due app::kSearchDebounce later. The start_file_search hook
    // clears it; otherwise the old edit would leave the search due again.
    std::optional<Instant> search_edit;

    // The hooks capture this, so a Rig must stay where it was built: moved, it would leave them
    // writing into the old object.
    Rig() {
        app::AppInit init;
        init.proxy = platform::LoopProxy{world.link};
        init.now = world.now;
        app = app::App::create(std::move(init));
        auto& h = app->hooks;
        h.flush_pending = [this](app::App&, platform::ActiveLoop&, Instant) { calls.push_back("flush"); };
        h.spawn_dir_watch = [this](app::App&) { calls.push_back("watch"); };
        h.begin_rename = [this](app::App&, platform::ActiveLoop&, std::filesystem::path p) {
            calls.push_back("rename " + p.string());
        };
        h.search_edit_instant = [this](const app::App&) { return search_edit; };
        h.start_file_search = [this](app::App&, platform::ActiveLoop&) {
            calls.push_back("search");
            search_edit.reset();
        };
        h.save_dirty_files = [this] { calls.push_back("save"); };
        h.exit_sequence = [this](app::App&) { calls.push_back("exit"); };
        h.user_event = [this](app::App&, platform::ActiveLoop&, app::AppEvent e) {
            calls.push_back(e.stress_toggle ? "toggle" : "wake");
        };
        h.resumed = [this](app::App&, platform::ActiveLoop&) { calls.push_back("resumed"); };
    }

    // Runs the loop until `done` says so after an event.
    void run(const std::function<bool(const platform::LoopEvent&)>& done) {
        world.run([&](platform::ActiveLoop& loop, platform::LoopEvent ev) {
            app::handle_loop_event(*app, loop, ev);
            // LoopExiting goes to the handler above but not to the predicate, as the loop is
            // ending already.
            if (!std::holds_alternative<platform::LoopExiting>(ev) && done(ev)) loop.exit();
        });
    }
};

bool is_time_reached(const platform::LoopEvent& ev) {
    auto* n = std::get_if<platform::NewEvents>(&ev);
    return n && n->cause == platform::StartCause::resume_time_reached;
}

}  // namespace

// The third wake-up comes at 3 x 2 s = 6 s, and by then the handler has already set the next
// deadline, 8 s. The recorded waits are lengths, not instants, hence 2000 ms each time.
TEST(LoopHandler, FolderWatchWakesEveryTwoSecondsAndIsReArmedWithoutUi) {
    app::AppInit init;
    test::FakeLoopWorld world;
    init.now = world.now;
    auto app = app::App::create(std::move(init));
    app->hooks.resumed = {};  // the hooks of this build without the window: no UI state
    const Instant start = world.now;
    int fired = 0;
    world.run([&](platform::ActiveLoop& loop, platform::LoopEvent ev) {
        app::handle_loop_event(*app, loop, ev);
        if (is_time_reached(ev) && ++fired == 3) loop.exit();
    });
    EXPECT_EQ(world.now, start + 6s);
    ASSERT_EQ(world.waits.size(), 3u);
    for (auto w : world.waits) EXPECT_EQ(w, std::optional(2000ms));
    EXPECT_EQ(app->watch_deadline, start + 8s);
}

// The rename must be cleared even though nothing can carry it out. Left set, its past deadline
// would stay the earliest and wake the loop again at once, so the second wake-up would come at 420
// ms and not at 2 s.
TEST(LoopHandler, DueRenameWithoutUiIsDroppedAndNotRetried) {
    app::AppInit init;
    test::FakeLoopWorld world;
    init.now = world.now;
    auto app = app::App::create(std::move(init));
    app->hooks.resumed = {};  // no window, so no UI state
    const Instant start = world.now;
    app->pending_rename = app::PendingRename{"/tmp/a.txt", start + 420ms};
    int fired = 0;
    world.run([&](platform::ActiveLoop& loop, platform::LoopEvent ev) {
        app::handle_loop_event(*app, loop, ev);
        if (is_time_reached(ev) && ++fired == 2) loop.exit();
    });
    EXPECT_FALSE(app->pending_rename);
    // First wake at the rename (420 ms), the next at the folder watch (2 s): nothing in between.
    ASSERT_EQ(world.waits.size(), 2u);
    EXPECT_EQ(world.waits[0], std::optional(420ms));
    EXPECT_EQ(world.now, start + 2s);
}

// All four duties meet at 300 ms; the search gets there from an edit at 300 - 200 = 100 ms. The
// save stands before them because it was made ahead of the sleep. The folder watch is re-armed
// from the due time, to 2300 ms.
TEST(LoopHandler, EqualDeadlinesMakeOneWakeUpRunningEveryDueDutyInOrder) {
    Rig rig;
    const Instant start = rig.world.now;
    const Instant due = start + 300ms;
    rig.app->flush_deadline = due;
    rig.app->watch_deadline = due;
    rig.app->pending_rename = app::PendingRename{"x", due};
    rig.search_edit = due - app::kSearchDebounce;
    rig.run(is_time_reached);
    EXPECT_EQ(rig.calls, (std::vector<std::string>{"resumed", "save", "flush", "watch", "rename x", "search", "exit"}));
    ASSERT_EQ(rig.world.waits.size(), 1u);
    EXPECT_EQ(rig.world.waits[0], std::optional(300ms));
    EXPECT_EQ(rig.app->watch_deadline, due + 2s);
}

// An edit at 50 ms makes the search due at 50 + 200 = 250 ms, ahead of the folder watch at 2 s.
// The flush hook is called on this wake-up too, though the test sets no flush_deadline.
TEST(LoopHandler, SearchWaitsTwoHundredMillisecondsAfterTheLastEdit) {
    Rig rig;
    const Instant start = rig.world.now;
    rig.search_edit = start + 50ms;
    rig.run(is_time_reached);
    EXPECT_EQ(rig.world.now, start + 250ms);
    EXPECT_EQ(rig.calls, (std::vector<std::string>{"resumed", "save", "flush", "search", "exit"}));
}

// The flush at 16 ms ends the run, so the search (300 ms), the rename (420 ms) and the folder
// watch (2 s) must not run, and the last two must still be pending.
TEST(LoopHandler, DutiesNotYetDueAreLeftAlone) {
    Rig rig;
    const Instant start = rig.world.now;
    rig.app->flush_deadline = start + 16ms;
    rig.app->pending_rename = app::PendingRename{"later", start + 420ms};
    rig.search_edit = start + 100ms;  // due at 300 ms
    rig.run(is_time_reached);
    EXPECT_EQ(rig.world.now, start + 16ms);
    EXPECT_EQ(rig.calls, (std::vector<std::string>{"resumed", "save", "flush", "exit"}));
    EXPECT_TRUE(rig.app->pending_rename);
    EXPECT_EQ(rig.app->watch_deadline, start + 2s);
}

TEST(LoopHandler, UserEventsReachTheirHandlerAndEverySleepSavesFirst) {
    Rig rig;
    rig.world.post_at(rig.world.now + 5ms, platform::UserEvent{0});
    rig.world.post_at(rig.world.now + 5ms, platform::UserEvent{1});
    rig.run([](const platform::LoopEvent& ev) { return std::holds_alternative<platform::AboutToWait>(ev); });
    // The run stops after the first about-to-wait; check the second round separately.
    EXPECT_EQ(rig.calls, (std::vector<std::string>{"resumed", "save", "exit"}));

    Rig second;
    second.world.post_at(second.world.now + 5ms, platform::UserEvent{0});
    second.world.post_at(second.world.now + 5ms, platform::UserEvent{1});
    int idles = 0;
    // Stopping at the second about-to-wait lets the events at 5 ms be handled. Both fall into one
    // batch, so a single save follows them.
    second.run([&](const platform::LoopEvent& ev) {
        return std::holds_alternative<platform::AboutToWait>(ev) && ++idles == 2;
    });
    EXPECT_EQ(second.calls, (std::vector<std::string>{"resumed", "save", "wake", "toggle", "save", "exit"}));
}

TEST(LoopHandler, QuitRunsTheExitSequenceOnce) {
    Rig rig;
    rig.world.post_at(rig.world.now + 1s, platform::QuitRequested{});
    rig.run([](const platform::LoopEvent&) { return false; });
    EXPECT_EQ(rig.calls, (std::vector<std::string>{"resumed", "save", "exit"}));
}

// The folder watch is armed from the start, so it must be reset to get an App without a deadline;
// an unset wait_until then means sleeping until an event comes.
TEST(LoopHandler, IdleStepWaitsForEventsWhenNothingIsArmed) {
    Rig rig;
    rig.app->watch_deadline.reset();
    platform::ActiveLoop loop{rig.world.clock(), platform::LoopProxy{rig.world.link}, rig.world.now, false};
    app::idle_step(*rig.app, loop);
    EXPECT_EQ(loop.wait_until, std::nullopt);
    rig.app->pending_rename = app::PendingRename{"p", rig.world.now + 1s};
    app::idle_step(*rig.app, loop);
    EXPECT_EQ(loop.wait_until, rig.world.now + 1s);
}

TEST(EarliestDeadline, SmallestSetInstant) {
    Instant t = Instant{} + 1h;
    using O = std::optional<Instant>;
    EXPECT_EQ(app::earliest_deadline(std::vector<O>{}), std::nullopt);
    EXPECT_EQ(app::earliest_deadline(std::vector<O>{O{}, O{}}), std::nullopt);
    EXPECT_EQ(app::earliest_deadline(std::vector<O>{t + 5ms, O{}, t + 2ms, t + 2ms}), t + 2ms);
    EXPECT_EQ(app::earliest_deadline(std::vector<O>{O{}, t - 1s}), t - 1s);
}

TEST(LoopHandler, BackToBackEventsDoNotHoldTheTimedDutiesBack) {
    // Like a stress-toggle thread posting without pause: every handled event is followed by the next one
    // at once. The folder watch still comes due every 2 seconds, and every batch ends with a save.
    Rig rig;
    const Instant start = rig.world.now;
    std::vector<Instant> watches;
    int handled = 0;
    rig.app->hooks.spawn_dir_watch = [&](app::App&) { watches.push_back(rig.world.now); };
    rig.app->hooks.user_event = [&](app::App&, platform::ActiveLoop& loop, app::AppEvent) {
        // Time passes inside the handler, not in a wait: 20 events of 100 ms reach the first watch
        // at 2 s, 40 reach the second at 4 s.
        rig.world.now += 100ms;
        if (++handled < 100) {
            EXPECT_TRUE(loop.create_proxy().send(1));
        }
    };
    rig.world.post_at(start, platform::UserEvent{1});
    rig.run([&](const platform::LoopEvent&) { return watches.size() == 2; });
    EXPECT_EQ(watches, (std::vector<Instant>{start + 2s, start + 4s}));
    EXPECT_EQ(handled, 41);  // the event that came with the second watch is still delivered
    EXPECT_EQ(std::count(rig.calls.begin(), rig.calls.end(), "save"), 41);
}
