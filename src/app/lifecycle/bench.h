#pragma once
// Measuring aids switched on from the command line: the start-up trace, the frame benchmark and the
// reports written after the event loop (start-up JSON, frame JSON, function-profiler table and timings).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fn_profiler.h"

namespace folvin::app {

using Instant = std::chrono::steady_clock::time_point;

// Milliseconds from `earlier` to `later`; 0 when `later` is not later.
double elapsed_ms(Instant earlier, Instant later);

// The element at round(clamp(q, 0, 1) × (n − 1)) of an ascending list; 0 for an empty list.
double percentile(std::span<const double> sorted, double q);

struct TraceStep {
    std::string label;
    double t_ms = 0;
};

// The start-up trace: one line per named step on the error stream, kept for the report when wanted.
struct StartupTimer {
    std::vector<TraceStep> steps;
    std::optional<std::filesystem::path> output_path;
    Instant start{};
    Instant previous{};
    bool trace_on = false;
    bool report_wanted = false;

    static StartupTimer create(bool trace_on, bool report_wanted, std::optional<std::filesystem::path> output,
                               Instant now);

    void mark(std::string_view label);
    // The same with the instant and the stream given (tests).
    void mark_at(std::string_view label, Instant now, std::FILE* err);
};

// "[T+  123.4 ms] label                             (Δ    5.6 ms)" and a line feed.
std::string format_trace_line(std::string_view label, double t_ms, double d_ms);

// One measured frame, milliseconds: the phases and the total are wall time, ui_cpu_ms the CPU time the
// UI thread spent on the frame (its own clock, which stands still while it waits or is not running).
struct FrameSample {
    double collect_ms = 0;
    double prepare_ms = 0;
    double render_ms = 0;
    double present_ms = 0;
    double total_ms = 0;
    double ui_cpu_ms = 0;
};

// The calling thread's CPU time so far, milliseconds.
double thread_cpu_ms();

enum class FramePhase { collect = 0, prepare = 1, render = 2 };

// The frame benchmark's running state.
struct FrameBench {
    bool on = false;
    std::uint64_t target_frames = 0;
    std::vector<FrameSample> samples;
    std::optional<Instant> frame_start;
    std::optional<Instant> lap;
    double phase_ms[3] = {0, 0, 0};
    double frame_cpu_start = 0;  // thread_cpu_ms() at begin_frame
    // A frame after the first whose phases go into the start-up trace (the "open=" scenarios): the
    // prefix of their labels; empty for none.
    std::string traced_frame;

    // Before rendering a frame.
    void begin_frame(Instant now);
    // At the end of a phase of the frame.
    void end_phase(FramePhase phase, Instant now);
    // After rendering: records the sample when the frame was begun. True when the target is reached
    // (the caller ends the loop), false when the next frame is wanted.
    bool end_frame(Instant now);
};

// JSON string body escaping: quote, backslash, \n, \r, \t as two-character escapes, other controls as \u00xx.
std::string json_escape(std::string_view text);

// {"total_ms":…,"steps":[{"label":"…","t_ms":…},…]} without white space, numbers with three decimals.
// With `clock_start_ms` (the steady clock's reading at t_ms 0, which other processes of the machine
// read alike), "clock_start_ms" follows "total_ms", so a benchmark can time a step from the spawn.
std::string startup_report_json(std::span<const TraceStep> steps, std::optional<double> clock_start_ms = {});

// The frame report; `ts_unix_ms` is left out when absent (a clock before 1970).
std::string frame_report_json(std::string_view scenario, std::span<const FrameSample> samples,
                              std::optional<std::uint64_t> ts_unix_ms);

// Milliseconds since 1970 of the system clock; none when the clock lies before 1970.
std::optional<std::uint64_t> unix_now_ms();

struct ProfileRowTimes {
    double total_ms = 0;
    double avg_us = 0;
    double max_us = 0;
};
ProfileRowTimes profile_row_times(const platform::ProfileRow& row);

// The table for the error stream: empty line, "==== fn-profiler ====", header, one line per row.
std::string fn_profiler_table(std::span<const platform::ProfileRow> rows);

// "fn_timings":[{"name":…,"count":…,"total_ms":…,"avg_us":…,"max_us":…},…]
std::string fn_timings_member(std::span<const platform::ProfileRow> rows);

// The report file's new text: the old text (none: unreadable) with the member added before its last
// closing brace, or the member alone in braces when the old text does not end with one.
std::string merge_fn_timings(const std::optional<std::string>& old_text, std::string_view member);

// Writes a report to the file (replacing it) or, without a path or when writing fails, prints it and a
// line feed on `out`.
void emit_report(const std::optional<std::filesystem::path>& path, std::string_view text, std::FILE* out);

// Everything the reports after the loop need.
struct ReportInputs {
    const StartupTimer* startup = nullptr;
    const FrameBench* frames = nullptr;
    std::string_view scenario;
    std::optional<std::filesystem::path> bench_out;
    bool profile_fns = false;
};

// The reports in their order: start-up JSON, frame JSON, profiler table, function timings.
void write_reports(const ReportInputs& in, std::FILE* out, std::FILE* err);

}  // namespace folvin::app
