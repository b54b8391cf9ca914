/*
 * Drives signal_wait_main through steps supplied by the tests: next_signal yields a signal number,
 * the first one leads to request_quit and later ones to die. One test feeds scripted numbers and
 * sends no signal. The other installs the real handlers, sends a real SIGTERM and follows it
 * through the waiting thread and the loop's proxy until the loop ends.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <deque>
#include <latch>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/event_loop.h"
#include "platform/signals.h"

using namespace folvin;

TEST(SignalWait, TheFirstSignalQuitsAndEveryLaterOneEndsTheProcess) {
    struct Case {
        std::vector<int> signals;
        int quits;
        std::vector<int> deaths;
    };
    // For SIGTERM, SIGTERM, SIGINT the first raises quits to 1, and the other two land in deaths
    // in that order.
    const Case cases[] = {
        {{}, 0, {}},
        {{SIGTERM}, 1, {}},
        {{SIGINT}, 1, {}},
        {{SIGINT, SIGTERM}, 1, {SIGTERM}},
        {{SIGTERM, SIGTERM, SIGINT}, 1, {SIGTERM, SIGINT}},
    };
    for (const Case& c : cases) {
        std::deque<int> script(c.signals.begin(), c.signals.end());
        int quits = 0;
        std::vector<int> deaths;
        platform::SignalWaitSteps steps;
        steps.next_signal = [&] {
            // 0 ends signal_wait_main; an empty script keeps returning it, so the call comes back
            // to the test.
            if (script.empty()) return 0;
            int s = script.front();
            script.pop_front();
            return s;
        };
        steps.request_quit = [&] { ++quits; };
        steps.die = [&](int sig) {
            // The quit was asked for before the process is ended.
            EXPECT_EQ(quits, 1);
            deaths.push_back(sig);
        };
        platform::signal_wait_main(steps);
        EXPECT_EQ(quits, c.quits);
        EXPECT_EQ(deaths, c.deaths);
    }
}

TEST(SignalWait, ARealSigtermEndsTheSleepingLoopAtOnce) {
    // The signal goes to the whole test process; the handler turns it into a byte that the waiting
    // thread reads, as "signal-wait" does, so the process itself is not ended by it.
    auto loop = platform::EventLoop::create();
    ASSERT_TRUE(loop) << loop.error();
    // SIGTERM's default action would end the whole test process, so the loop that sends it starts
    // only after the waiter has installed the handlers.
    std::latch ready{1};
    // Written by the waiter and read only after the join, so it needs no lock.
    std::vector<int> taken;
    std::thread waiter([&, proxy = loop->create_proxy()] {
        EXPECT_TRUE(platform::install_quit_signal_handlers());
        ready.count_down();
        int calls = 0;
        platform::SignalWaitSteps steps;
        steps.next_signal = [&] {
            // The second call returns 0, so the waiter finishes after one real signal and can be
            // joined.
            if (calls++ > 0) return 0;
            int sig = platform::wait_quit_signal();
            taken.push_back(sig);
            return sig;
        };
        steps.request_quit = [&] { EXPECT_TRUE(proxy.request_quit()); };
        steps.die = [](int) { ADD_FAILURE() << "a single signal must not end the process"; };
        platform::signal_wait_main(steps);
    });
    ready.wait();
    std::vector<std::string> seen;
    bool sent = false;
    int rc = loop->run([&](platform::ActiveLoop&, platform::LoopEvent ev) {
        if (std::holds_alternative<platform::LoopExiting>(ev)) seen.push_back("exiting");
        if (std::holds_alternative<platform::AboutToWait>(ev)) {
            seen.push_back("idle");
            // Sending from the first idle event means the loop is already running when the quit
            // request arrives. The flag keeps a further idle event from sending a second signal,
            // which would lead to die.
            if (!sent) {
                sent = true;
                EXPECT_EQ(::kill(::getpid(), SIGTERM), 0);
            }
        }
    });
    waiter.join();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(taken, std::vector<int>{SIGTERM});
    // The loop slept without a deadline; the signal woke it and ended it.
    EXPECT_EQ(seen, (std::vector<std::string>{"idle", "exiting"}));
}
