/*
 * Checks the measuring code: the startup trace, the per-frame samples, the function profile and
 * the reports written from them. Marks and frame phases turn time points into steps and samples,
 * and these become JSON text or a table. Most tests pass in made-up time points, so their results
 * are exact; the one on CPU time uses the real clocks. Frames need begin_frame before the phases
 * and end_frame. Function timings are merged into a frame report that has already been written.
 */
#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "app/lifecycle/bench.h"
#include "support/temp_dir.h"

using namespace folvin;
using namespace std::chrono_literals;
using app::Instant;

TEST(ElapsedMs, MillisecondsAndNeverNegative) {
    Instant t0 = Instant{} + 5s;
    EXPECT_DOUBLE_EQ(app::elapsed_ms(t0, t0 + 1500us), 1.5);
    EXPECT_DOUBLE_EQ(app::elapsed_ms(t0, t0 + 2s + 250ms), 2250.0);
    EXPECT_EQ(app::elapsed_ms(t0, t0), 0.0);
    // The end lies before the start here, and the result is 0 instead of -1000.
    EXPECT_EQ(app::elapsed_ms(t0 + 1s, t0), 0.0);
}

// The index is q × (n − 1), rounded, with q held between 0 and 1. The result is an element of the
// list and not a value between two, so exact comparison works. The lists here are already sorted,
// as the index expects.
TEST(Percentile, NearestRankRoundedHalfAwayFromZero) {
    const std::vector<double> four{1, 2, 3, 4};
    const std::vector<double> one{7.5};
    // The case points at its list, so the lists are declared before the table and live as long as
    // it does.
    struct Case {
        const std::vector<double>* list;
        double q;
        double expected;
    };
    const std::vector<double> empty;
    const Case cases[] = {
        {&empty, 0.5, 0.0},
        {&one, 0.5, 7.5},
        {&one, 0.99, 7.5},
        {&four, 0.5, 3},   // 1.5 rounds to 2
        {&four, 0.99, 4},  // 2.97 rounds to 3
        {&four, 0.0, 1},
        {&four, -3.0, 1},  // clamped
        {&four, 9.0, 4},   // clamped
        {&four, 0.16, 1},  // 0.48 rounds to 0
    };
    for (const Case& c : cases) EXPECT_EQ(app::percentile(*c.list, c.q), c.expected) << c.q;
}

TEST(StartupTrace, LineLayout) {
    // The second argument is the time since the start and the third the time since the previous
    // mark. Both are rounded to one decimal, so 0.04 shows as 0.0 and 1234.56 as 1234.6, and both
    // are aligned to the right. Labels are padded to 32 characters.
    EXPECT_EQ(app::format_trace_line("main: enter", 0.04, 0.04),
              "[T+    0.0 ms] main: enter                       (\u0394    0.0 ms)\n");
    EXPECT_EQ(app::format_trace_line("resumed: done", 1234.56, 12.34),
              "[T+ 1234.6 ms] resumed: done                     (\u0394   12.3 ms)\n");
    // A label longer than 32 characters is printed whole and shifts the rest.
    std::string long_label(40, 'x');
    EXPECT_EQ(app::format_trace_line(long_label, 1, 1), "[T+    1.0 ms] " + long_label + "  (\u0394    1.0 ms)\n");
}

TEST(StartupTrace, MarksPrintWhenOnAndKeepStepsWhenTheReportIsWanted) {
    test::TempDir dir;
    Instant t0 = Instant{} + 1h;
    std::FILE* err = std::fopen((dir.path / "err").c_str(), "w+");
    ASSERT_NE(err, nullptr);

    // The first flag turns the trace on and the second asks for the report. With the trace off
    // nothing is printed or kept, even though the report is wanted.
    auto off = app::StartupTimer::create(false, true, std::nullopt, t0);
    off.mark_at("main: enter", t0 + 1ms, err);
    EXPECT_TRUE(off.steps.empty());

    // Trace without report: the line is printed but no step is kept.
    auto trace_only = app::StartupTimer::create(true, false, std::nullopt, t0);
    trace_only.mark_at("main: enter", t0 + 2ms, err);
    EXPECT_TRUE(trace_only.steps.empty());

    // With both flags on, a mark prints and keeps its step. The second mark comes at 4 ms, 3 ms
    // after the first, hence the pair 4 and 3 in the text expected below.
    auto timer = app::StartupTimer::create(true, true, std::nullopt, t0);
    timer.mark_at("main: enter", t0 + 1ms, err);
    timer.mark_at("main: EventLoop::new", t0 + 4ms, err);
    // Closing the file flushes it, so the text can be read back. It starts with the line of
    // trace_only because the timer that is off wrote nothing.
    std::fclose(err);
    ASSERT_EQ(timer.steps.size(), 2u);
    EXPECT_EQ(timer.steps[1].label, "main: EventLoop::new");
    EXPECT_DOUBLE_EQ(timer.steps[1].t_ms, 4.0);
    EXPECT_EQ(test::read_file(dir.path / "err"),
              app::format_trace_line("main: enter", 2, 2) + app::format_trace_line("main: enter", 1, 1) +
                  app::format_trace_line("main: EventLoop::new", 4, 3));
}

TEST(StartupReport, TotalIsTheLastStep) {
    std::vector<app::TraceStep> steps{{"main: enter", 0.1234}, {"main: App::new", 12.3456}};
    // total_ms repeats the time of the last step and is not a sum: 12.3456 becomes 12.346. Without
    // steps it is 0.000.
    EXPECT_EQ(app::startup_report_json(steps),
              R"({"total_ms":12.346,"steps":[{"label":"main: enter","t_ms":0.123},{"label":"main: App::new","t_ms":12.346}]})");
    EXPECT_EQ(app::startup_report_json({}), R"({"total_ms":0.000,"steps":[]})");
    // clock_start_ms appears between the total and the steps, and only when a value is given.
    EXPECT_EQ(app::startup_report_json(steps, 5000.25),
              R"({"total_ms":12.346,"clock_start_ms":5000.250,"steps":[{"label":"main: enter","t_ms":0.123},{"label":"main: App::new","t_ms":12.346}]})");
}

TEST(FrameBench, PhasesAndSamples) {
    app::FrameBench b;
    b.on = true;
    b.target_frames = 2;
    Instant t = Instant{} + 1h;
    // Without a begun frame nothing is recorded.
    EXPECT_FALSE(b.end_frame(t));
    EXPECT_TRUE(b.samples.empty());

    // Each end_phase takes the time since the previous one: collect 2, prepare 3 − 2 = 1, render 7
    // − 3 = 4. end_frame gives the rest, 8 − 7 = 1, to present, and the total runs from the start
    // of the frame.
    b.begin_frame(t);
    b.end_phase(app::FramePhase::collect, t + 2ms);
    b.end_phase(app::FramePhase::prepare, t + 3ms);
    b.end_phase(app::FramePhase::render, t + 7ms);
    // False because this is the first of two wanted frames; the second one below returns true.
    EXPECT_FALSE(b.end_frame(t + 8ms));
    ASSERT_EQ(b.samples.size(), 1u);
    const app::FrameSample& s = b.samples[0];
    EXPECT_DOUBLE_EQ(s.collect_ms, 2);
    EXPECT_DOUBLE_EQ(s.prepare_ms, 1);
    EXPECT_DOUBLE_EQ(s.render_ms, 4);
    EXPECT_DOUBLE_EQ(s.present_ms, 1);
    EXPECT_DOUBLE_EQ(s.total_ms, 8);
    // Both marks are cleared, so another end_frame without a begin_frame would again record
    // nothing.
    EXPECT_FALSE(b.frame_start);
    EXPECT_FALSE(b.lap);

    // No phase is closed in this frame, so its whole 3 ms count as present and collect stays 0.
    b.begin_frame(t + 10ms);
    EXPECT_TRUE(b.end_frame(t + 13ms));  // target reached
    EXPECT_DOUBLE_EQ(b.samples[1].collect_ms, 0);
    EXPECT_DOUBLE_EQ(b.samples[1].present_ms, 3);
}

// A frame's sample carries the UI thread's CPU time beside the wall time: what the thread worked,
// not the time it slept or waited for a processor; the report lists it per frame.
TEST(FrameBench, FramesCarryTheUiThreadsCpuTime) {
    // begin_frame and end_frame read the thread's CPU clock themselves, as it is not passed in.
    // That is why this test has to sleep and work for real.
    app::FrameBench b;
    b.on = true;
    b.target_frames = 2;
    // A frame that sleeps: its wall time is the sleep, its CPU time nearly nothing.
    b.begin_frame(std::chrono::steady_clock::now());
    std::this_thread::sleep_for(50ms);
    b.end_frame(std::chrono::steady_clock::now());
    // A frame that works until its thread's own clock has advanced 20 ms.
    b.begin_frame(std::chrono::steady_clock::now());
    const double start = app::thread_cpu_ms();
    // volatile keeps the compiler from dropping the additions.
    volatile std::uint64_t sum = 0;
    while (app::thread_cpu_ms() - start < 20) sum = sum + 1;
    b.end_frame(std::chrono::steady_clock::now());
    ASSERT_EQ(b.samples.size(), 2u);
    EXPECT_GE(b.samples[0].total_ms, 50);
    // The sleep lasts at least 50 ms of wall time. The limit of 25 ms leaves room for the little
    // work around it, yet would fail if the sleep were counted as CPU time.
    EXPECT_LT(b.samples[0].ui_cpu_ms, 25);
    EXPECT_GE(b.samples[1].ui_cpu_ms, 20);
    const auto j = nlohmann::json::parse(app::frame_report_json("scroll", b.samples, std::nullopt));
    ASSERT_EQ(j["ui_cpu_ms"].size(), 2u);
    EXPECT_GE(j["ui_cpu_ms"][1].get<double>(), 20);
}

TEST(FrameReport, OneSampleAndStutterThreshold) {
    // The values are collect, prepare, render, present and total, in that order. The phases add up
    // to 10 and the total is 10.5, so the report must use the stored total and not a sum.
    std::vector<app::FrameSample> one{{1, 2, 3, 4, 10.5}};
    auto text = app::frame_report_json("idle", one, 1700000000123ull);
    auto j = nlohmann::json::parse(text);
    EXPECT_EQ(j["frames"], 1);
    EXPECT_EQ(j["stats"]["frame_p50"], 10.5);
    EXPECT_EQ(j["stats"]["frame_p99"], 10.5);
    EXPECT_EQ(j["stats"]["frame_max"], 10.5);
    EXPECT_EQ(j["metadata"]["ts_unix_ms"], 1700000000123ull);
    EXPECT_NE(text.find(R"("total_ms":[10.500],"collect_ms":[1.000],"prepare_ms":[2.000],"render_ms":[3.000],"present_ms":[4.000])"),
              std::string::npos);

    // A frame stutters when it takes longer than 16.7 ms. 16.7 itself does not count, while 16.701
    // and 40 do, which makes two.
    std::vector<app::FrameSample> edge{{0, 0, 0, 0, 16.7}, {0, 0, 0, 0, 16.701}, {0, 0, 0, 0, 5}, {0, 0, 0, 0, 40}};
    auto e = nlohmann::json::parse(app::frame_report_json("s", edge, std::nullopt));
    EXPECT_EQ(e["stats"]["stutter_count"], 2);
    EXPECT_FALSE(e["metadata"].contains("ts_unix_ms"));
    EXPECT_EQ(e["stats"]["frame_max"], 40.0);
    // Totals stay in frame order; statistics use the sorted totals: [5, 16.7, 16.701, 40].
    EXPECT_EQ(e["total_ms"][0], 16.7);
    // Index 0.5 × 3 = 1.5 rounds to 2. In the sorted totals that is 16.701; in frame order it
    // would be 5, so the check also shows that the totals are sorted.
    EXPECT_EQ(e["stats"]["frame_p50"], 16.701);
}

TEST(FrameReport, MemberOrderAndScenarioEscaping) {
    std::vector<app::FrameSample> one{{0, 0, 0, 0, 1}};
    std::string text = app::frame_report_json("a\"b\\c\nd\te\x01", one, 5);
    EXPECT_TRUE(text.starts_with(R"({"scenario":"a\"b\\c\nd\te\u0001","frames":1,"metadata":{"profile":")"));
    EXPECT_NE(text.find(R"(","ts_unix_ms":5},"total_ms":[1.000])"), std::string::npos);
    // The profile is named "release" in every build.
    EXPECT_NE(text.find(R"("metadata":{"profile":"release","ts_unix_ms":5},)"), std::string::npos) << text;
    // Without a time stamp the member is left out altogether and is not written as null or 0.
    EXPECT_NE(app::frame_report_json("x", one, std::nullopt).find(R"("metadata":{"profile":"release"},"total_ms")"),
              std::string::npos);
    EXPECT_TRUE(text.ends_with(R"("stats":{"frame_p50":1.000,"frame_p99":1.000,"frame_max":1.000,"stutter_count":0}})"));
    auto j = nlohmann::json::parse(text);
    EXPECT_EQ(j["scenario"], "a\"b\\c\nd\te\x01");
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    // nlohmann sorts keys; check membership instead of order here (order is checked by the text above).
    EXPECT_EQ(keys.size(), 10u);
    EXPECT_NE(text.find(R"("present_ms":[0.000],"ui_cpu_ms":[0.000],"stats")"), std::string::npos) << text;
}

TEST(FnProfilerReport, TableLayoutAndTimes) {
    // A row holds the call count, the total and the longest call, the times in nanoseconds.
    // 10,000,000 ns over 4 calls is 10 ms in all and 2,500 µs on average; the longest call,
    // 4,000,000 ns, is 4,000 µs.
    std::vector<platform::ProfileRow> rows{{"render_ui_frame", {4, 10'000'000, 4'000'000}}, {"zero", {0, 0, 0}}};
    auto t = app::profile_row_times(rows[0]);
    EXPECT_DOUBLE_EQ(t.total_ms, 10.0);
    EXPECT_DOUBLE_EQ(t.avg_us, 2500.0);
    EXPECT_DOUBLE_EQ(t.max_us, 4000.0);
    // A function with no calls gets an average of 0, so there is no division by zero.
    EXPECT_EQ(app::profile_row_times(rows[1]).avg_us, 0.0);
    // The average keeps fractions of a nanosecond: 3 ns over 2 calls is 1.5 ns.
    EXPECT_DOUBLE_EQ(app::profile_row_times({"odd", {2, 3, 3}}).avg_us, 0.0015);
    EXPECT_DOUBLE_EQ(app::profile_row_times({"third", {3, 10, 4}}).avg_us, 10.0 / 3.0 / 1000.0);

    // The whole table is compared as text, so a change to a column width or to the number of
    // decimals shows up here.
    std::string table = app::fn_profiler_table(rows);
    std::string expected = std::string("\n==== fn-profiler ====\n") +
                           "name                                     count      total_ms        avg_us        max_us\n" +
                           "render_ui_frame                              4        10.000       2500.00       4000.00\n" +
                           "zero                                         0         0.000          0.00          0.00\n";
    EXPECT_EQ(table, expected);
    // Never entered: a header and no rows.
    EXPECT_EQ(app::fn_profiler_table({}),
              "\n==== fn-profiler ====\nname                                     count      total_ms        avg_us        max_us\n");
}

TEST(FnTimings, MergedBeforeTheLastBraceOrAlone) {
    std::vector<platform::ProfileRow> rows{{"collect_frame", {2, 3'000'000, 2'000'000}}};
    std::string member = app::fn_timings_member(rows);
    EXPECT_EQ(member,
              R"("fn_timings":[{"name":"collect_frame","count":2,"total_ms":3.000,"avg_us":1500.00,"max_us":2000.00}])");
    // The last brace and the white space after it are cut off, then a comma, the member and a new
    // brace are added. The result is still one JSON object.
    EXPECT_EQ(app::merge_fn_timings(std::string("{\"frames\":3}\n  "), member), "{\"frames\":3," + member + "}");
    // With no report, or with text that is no JSON object, the member gets an object of its own.
    // The old text, such as "not json", is not kept.
    EXPECT_EQ(app::merge_fn_timings(std::nullopt, member), "{" + member + "}");
    EXPECT_EQ(app::merge_fn_timings(std::string("not json"), member), "{" + member + "}");
    EXPECT_EQ(app::merge_fn_timings(std::string(""), "\"fn_timings\":[]"), "{\"fn_timings\":[]}");
}

TEST(Reports, FileOrStandardOutputFallback) {
    test::TempDir dir;
    std::FILE* out = std::fopen((dir.path / "stdout").c_str(), "w+");
    ASSERT_NE(out, nullptr);
    // The file receives the text exactly as given. The stream gets a newline after each report, as
    // the last check shows.
    app::emit_report(dir.path / "r.json", "{\"a\":1}", out);
    EXPECT_EQ(test::read_file(dir.path / "r.json"), "{\"a\":1}");
    app::emit_report(std::nullopt, "{\"b\":2}", out);
    // A path inside a missing folder cannot be written: the text goes to the stream.
    app::emit_report(dir.path / "missing" / "r.json", "{\"c\":3}", out);
    std::fclose(out);
    EXPECT_EQ(test::read_file(dir.path / "stdout"), "{\"b\":2}\n{\"c\":3}\n");
}

TEST(Reports, FrameReportThenFunctionTimingsInTheSameFile) {
    test::TempDir dir;
    platform::create_fn_profile_stats();
    // The time is in nanoseconds, so this is one call of 2 ms.
    platform::fn_profile_stats()->add("rebuild_view", 2'000'000);
    app::FrameBench frames;
    frames.on = true;
    frames.samples = {{1, 1, 1, 1, 4}};
    // A timer in its default state asks for no startup report, so write_reports has only the
    // frames and the function timings to write.
    app::StartupTimer timer;  // no report wanted
    app::ReportInputs in;
    in.startup = &timer;
    in.frames = &frames;
    in.scenario = "idle";
    in.bench_out = dir.path / "bench.json";
    in.profile_fns = true;
    std::FILE* out = std::fopen((dir.path / "stdout").c_str(), "w+");
    std::FILE* err = std::fopen((dir.path / "stderr").c_str(), "w+");
    // The frame report goes to bench_out first and the timings are then merged into that file.
    // With a path that can be written, stdout stays empty; the readable table goes to stderr.
    app::write_reports(in, out, err);
    std::fclose(out);
    std::fclose(err);
    EXPECT_EQ(test::read_file(dir.path / "stdout"), "");
    EXPECT_NE(test::read_file(dir.path / "stderr").find("==== fn-profiler ====\n"), std::string::npos);
    auto j = nlohmann::json::parse(test::read_file(dir.path / "bench.json"));
    EXPECT_EQ(j["frames"], 1);
    ASSERT_TRUE(j.contains("fn_timings"));
    // The profile statistics belong to the whole process and may hold rows from elsewhere, so the
    // test looks for its own name and does not rely on the number or order of rows.
    bool found = false;
    for (const auto& row : j["fn_timings"])
        if (row["name"] == "rebuild_view") found = true;
    EXPECT_TRUE(found);
}
