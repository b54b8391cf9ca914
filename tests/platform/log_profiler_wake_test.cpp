/*
 * Checks three process-wide facilities: the log sink with its level filter, the function profiler
 * and the wake hook. Each starts out unset, and the tests use it in that state before setting it
 * up, so the order of steps inside a test matters. A second log sink or wake hook is refused and
 * the first stays in use. The profiler needs both its switch and its table before a scope is
 * recorded.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/fn_profiler.h"
#include "platform/log.h"
#include "platform/wake.h"

using namespace folvin;

namespace {
// Both sinks append here, so the final contents show which sink ran as well as which records
// passed.
std::vector<std::string> g_logged;
bool all_enabled(const platform::LogMetadata&) { return true; }
void keep(const platform::LogRecord& r) { g_logged.emplace_back(r.message); }
void keep_other(const platform::LogRecord&) { g_logged.emplace_back("other sink"); }
}  // namespace

TEST(LogFacade, FirstSinkStaysAndMaxLevelFilters) {
    // Nothing passes before a level is set.
    platform::log(platform::LogLevel::error, "t", "early {}", 1);
    EXPECT_TRUE(platform::set_log_sink({&all_enabled, &keep, nullptr}));
    EXPECT_FALSE(platform::set_log_sink({&all_enabled, &keep_other, nullptr}));
    platform::set_max_log_level(platform::LogLevel::warn);
    platform::log(platform::LogLevel::warn, "t", "w {}", 2);
    platform::log(platform::LogLevel::info, "t", "i {}", 3);
    platform::log(platform::LogLevel::error, "t", "e {}", 4);
    // "early 1" is absent because no level was set yet, and "i 3" because info lies below warn. An
    // "other sink" entry would mean that the refused sink had replaced the first.
    EXPECT_EQ(g_logged, (std::vector<std::string>{"w 2", "e 4"}));
}

TEST(FnProfiler, TableSortsByTotalKeepingFirstSeenOrderForTies) {
    platform::FnProfileTable t;
    t.add("a", 100);
    t.add("b", 300);
    t.add("c", 100);
    t.add("a", 50);
    t.add("d", 150);
    auto rows = t.snapshot();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].name, "b");
    // a (150) and d (150) tie: a was seen first.
    EXPECT_EQ(rows[1].name, "a");
    EXPECT_EQ(rows[2].name, "d");
    EXPECT_EQ(rows[3].name, "c");
    // The two spans of 100 and 50 add up to a total of 150, while the maximum stays at the larger
    // single span.
    EXPECT_EQ(rows[1].stats.count, 2u);
    EXPECT_EQ(rows[1].stats.total_ns, 150u);
    EXPECT_EQ(rows[1].stats.max_ns, 100u);
}

TEST(FnProfiler, ScopesRecordOnlyWhileSwitchedOnAndTheTableExists) {
    // Off: nothing is recorded and no table appears.
    { platform::FnProfilerScope s("render_ui_frame"); }
    EXPECT_EQ(platform::snapshot_fn_profile(), std::nullopt);
    platform::FN_PROFILER_ON.store(true);
    // On but without a table: the span ends quietly.
    { platform::FnProfilerScope s("render_ui_frame"); }
    EXPECT_EQ(platform::snapshot_fn_profile(), std::nullopt);
    platform::create_fn_profile_stats();
    {
        // The inner block ends the scope before the snapshot is taken; a span is recorded only
        // when its scope ends.
        platform::FnProfilerScope s("render_ui_frame");
        EXPECT_TRUE(s.start.has_value());
    }
    // A span from another thread lands in the same table. The join makes sure it has ended before
    // the snapshot.
    std::thread([] { platform::FnProfilerScope s("collect_frame"); }).join();
    auto rows = platform::snapshot_fn_profile();
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    for (const auto& r : *rows) EXPECT_EQ(r.stats.count, 1u);
    // The switch is global, so it is turned off again for whatever runs later in this process.
    platform::FN_PROFILER_ON.store(false);
}

TEST(WakeHook, NothingBeforeInstallThenTheFirstHookStays) {
    int first = 0, second = 0;
    platform::wake();  // no hook: nothing happens
    EXPECT_FALSE(platform::waker_installed());
    EXPECT_TRUE(platform::install_waker([&first] { ++first; }));
    EXPECT_FALSE(platform::install_waker([&second] { ++second; }));
    std::thread([] { platform::wake(); }).join();
    platform::wake();
    // One call came from another thread and one from this thread, and both reached the first hook.
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 0);
}
