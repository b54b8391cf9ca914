/*
 * Measures start-up steps and frames and turns the results into JSON and a text table.
 * StartupTimer gathers labelled steps through its marks, while FrameBench builds one sample per
 * frame from begin_frame, then end_phase, then end_frame. The caller supplies a frame's instants
 * but the CPU time is read here, so begin_frame and end_frame must run on the same thread. After
 * the loop, write_reports formats what was gathered and sends it to a file or stream, merging the
 * profiler's timings into the file last.
 */
#include "app/lifecycle/bench.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

namespace folvin::app {

namespace fs = std::filesystem;

double elapsed_ms(Instant earlier, Instant later) {
    if (later <= earlier) return 0.0;
    auto d = later - earlier;
    // Whole seconds and the remaining nanoseconds are converted apart and then added: 1.5 s
    // becomes 1 + 500000000 / 1e9, times 1000, which is 1500 ms.
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(d);
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(d - secs);
    return (static_cast<double>(secs.count()) + static_cast<double>(nanos.count()) / 1e9) * 1000.0;
}

double percentile(std::span<const double> sorted, double q) {
    if (sorted.empty()) return 0.0;
    double qc = std::min(std::max(q, 0.0), 1.0);
    // A NaN passes through both the max and the min above, and converting it to an index would be
    // undefined, so it counts as 0.
    if (std::isnan(q)) qc = 0.0;
    // No interpolation: with 200 values, q 0.99 gives 197.01 and picks index 197; with 4 values, q
    // 0.5 gives 1.5, which rounds up to index 2.
    double pos = std::round(qc * static_cast<double>(sorted.size() - 1));
    auto idx = static_cast<std::size_t>(pos);
    return sorted[std::min(idx, sorted.size() - 1)];
}

StartupTimer StartupTimer::create(bool trace_on, bool report_wanted, std::optional<fs::path> output,
                                  Instant now) {
    StartupTimer t;
    t.trace_on = trace_on;
    t.report_wanted = report_wanted;
    t.output_path = std::move(output);
    t.start = now;
    // Both instants begin equal, so the first mark shows the same figure for its total and its
    // delta.
    t.previous = now;
    return t;
}

std::string format_trace_line(std::string_view label, double t_ms, double d_ms) {
    return fmt::format("[T+{:7.1f} ms] {:<32}  (\u0394 {:6.1f} ms)\n", t_ms, label, d_ms);
}

void StartupTimer::mark(std::string_view label) { mark_at(label, std::chrono::steady_clock::now(), stderr); }

void StartupTimer::mark_at(std::string_view label, Instant now, std::FILE* err) {
    // Steps are gathered only while tracing is on; report_wanted alone adds none.
    if (!trace_on) return;
    double t = elapsed_ms(start, now);
    double d = elapsed_ms(previous, now);
    previous = now;
    std::string line = format_trace_line(label, t, d);
    std::fwrite(line.data(), 1, line.size(), err);
    std::fflush(err);
    if (report_wanted) steps.push_back(TraceStep{std::string(label), t});
}

double thread_cpu_ms() {
    timespec ts{};
    // The clock belongs to the calling thread, so readings from different threads can't be
    // subtracted. If the read at the end of a frame fails, the 0 makes a difference that end_frame
    // clamps to 0.
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return 0;
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void FrameBench::begin_frame(Instant now) {
    frame_cpu_start = thread_cpu_ms();
    frame_start = now;
    lap = now;
    // A phase that isn't ended during this frame then reads 0 instead of the last frame's time.
    phase_ms[0] = phase_ms[1] = phase_ms[2] = 0;
}

void FrameBench::end_phase(FramePhase phase, Instant now) {
    if (!lap) return;
    // The time runs from the previous lap, so phases must be ended in the order they happen. The
    // value is assigned, not added: ending a phase twice keeps only the second stretch.
    phase_ms[static_cast<int>(phase)] = elapsed_ms(*lap, now);
    lap = now;
}

bool FrameBench::end_frame(Instant now) {
    if (frame_start) {
        FrameSample s;
        s.collect_ms = phase_ms[0];
        s.prepare_ms = phase_ms[1];
        s.render_ms = phase_ms[2];
        // Presenting is whatever follows the last ended phase. With phases ending at 2, 3 and 8 ms
        // and the frame at 10 ms, the sample holds 2, 1, 5 and 2, with a total of 10.
        s.present_ms = lap ? elapsed_ms(*lap, now) : 0.0;
        s.total_ms = elapsed_ms(*frame_start, now);
        s.ui_cpu_ms = std::max(thread_cpu_ms() - frame_cpu_start, 0.0);
        samples.push_back(s);
        // Clearing both instants keeps a second end_frame without a new begin_frame from recording
        // the frame again, and makes a stray end_phase do nothing.
        frame_start.reset();
        lap.reset();
    }
    return samples.size() >= target_frames;
}

std::string json_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the
        // control-character test below; as unsigned values they are copied unchanged, which keeps
        // UTF-8 text intact.
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20)
                    out += fmt::format("\\u{:04x}", c);
                else
                    out += ch;
        }
    }
    return out;
}

std::string startup_report_json(std::span<const TraceStep> steps, std::optional<double> clock_start_ms) {
    // Step times count from the timer's start, so the last step's time is also the total.
    std::string out = fmt::format("{{\"total_ms\":{:.3f},", steps.empty() ? 0.0 : steps.back().t_ms);
    if (clock_start_ms) out += fmt::format("\"clock_start_ms\":{:.3f},", *clock_start_ms);
    out += "\"steps\":[";
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (i) out += ',';
        out += fmt::format("{{\"label\":\"{}\",\"t_ms\":{:.3f}}}", json_escape(steps[i].label), steps[i].t_ms);
    }
    out += "]}";
    return out;
}

namespace {

// The member pointer selects which figure of each sample is listed, so the arrays share one frame
// order and length.
template <class Field>
std::string number_array(std::span<const FrameSample> samples, Field field) {
    std::string out = "[";
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (i) out += ',';
        out += fmt::format("{:.3f}", samples[i].*field);
    }
    out += ']';
    return out;
}

// The profile the frame report names in its metadata, whatever the build.
constexpr std::string_view kReportProfile = "release";

}  // namespace

std::string frame_report_json(std::string_view scenario, std::span<const FrameSample> samples,
                              std::optional<std::uint64_t> ts_unix_ms) {
    // The totals are sorted in a copy because percentile needs ascending input, while the arrays
    // in the report keep the order in which the frames ran.
    std::vector<double> totals;
    totals.reserve(samples.size());
    std::size_t stutter = 0;
    for (const FrameSample& s : samples) {
        totals.push_back(s.total_ms);
        // The comparison is strict: a frame of exactly 16.7 ms is not counted.
        if (s.total_ms > 16.7) ++stutter;
    }
    std::sort(totals.begin(), totals.end());
    double max = totals.empty() ? 0.0 : totals.back();

    std::string out = fmt::format("{{\"scenario\":\"{}\",\"frames\":{},\"metadata\":{{\"profile\":\"{}\"",
                                  json_escape(scenario), samples.size(), kReportProfile);
    if (ts_unix_ms) out += fmt::format(",\"ts_unix_ms\":{}", *ts_unix_ms);
    out += "}";
    out += ",\"total_ms\":" + number_array(samples, &FrameSample::total_ms);
    out += ",\"collect_ms\":" + number_array(samples, &FrameSample::collect_ms);
    out += ",\"prepare_ms\":" + number_array(samples, &FrameSample::prepare_ms);
    out += ",\"render_ms\":" + number_array(samples, &FrameSample::render_ms);
    out += ",\"present_ms\":" + number_array(samples, &FrameSample::present_ms);
    out += ",\"ui_cpu_ms\":" + number_array(samples, &FrameSample::ui_cpu_ms);
    out += fmt::format(",\"stats\":{{\"frame_p50\":{:.3f},\"frame_p99\":{:.3f},\"frame_max\":{:.3f},"
                       "\"stutter_count\":{}}}}}",
                       percentile(totals, 0.5), percentile(totals, 0.99), max, stutter);
    return out;
}

std::optional<std::uint64_t> unix_now_ms() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    if (ms < 0) return std::nullopt;
    return static_cast<std::uint64_t>(ms);
}

ProfileRowTimes profile_row_times(const platform::ProfileRow& row) {
    ProfileRowTimes t;
    t.total_ms = static_cast<double>(row.stats.total_ns) / 1e6;
    // A row without calls would divide by zero, so its average is 0. For 3000000 ns over 4 calls
    // the total is 3 ms and the average 750 µs.
    t.avg_us = row.stats.count == 0
                   ? 0.0
                   : static_cast<double>(row.stats.total_ns) / static_cast<double>(row.stats.count) / 1000.0;
    t.max_us = static_cast<double>(row.stats.max_ns) / 1000.0;
    return t;
}

std::string fn_profiler_table(std::span<const platform::ProfileRow> rows) {
    std::string out = "\n==== fn-profiler ====\n";
    out += fmt::format("{:<36}  {:>8}  {:>12}  {:>12}  {:>12}\n", "name", "count", "total_ms", "avg_us", "max_us");
    for (const platform::ProfileRow& r : rows) {
        ProfileRowTimes t = profile_row_times(r);
        out += fmt::format("{:<36}  {:>8}  {:>12.3f}  {:>12.2f}  {:>12.2f}\n", r.name, r.stats.count, t.total_ms,
                           t.avg_us, t.max_us);
    }
    return out;
}

std::string fn_timings_member(std::span<const platform::ProfileRow> rows) {
    std::string out = "\"fn_timings\":[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i) out += ',';
        ProfileRowTimes t = profile_row_times(rows[i]);
        out += fmt::format("{{\"name\":\"{}\",\"count\":{},\"total_ms\":{:.3f},\"avg_us\":{:.2f},\"max_us\":{:.2f}}}",
                           json_escape(rows[i].name), rows[i].stats.count, t.total_ms, t.avg_us, t.max_us);
    }
    out += ']';
    return out;
}

std::string merge_fn_timings(const std::optional<std::string>& old_text, std::string_view member) {
    if (old_text) {
        // The old text is not parsed; only its end is examined. Trailing white space is dropped
        // first, so {"a":1} followed by a line feed still ends in a brace and becomes
        // {"a":1,"fn_timings":[]} when the member is an empty list.
        std::string_view t = *old_text;
        while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
        if (!t.empty() && t.back() == '}') {
            t.remove_suffix(1);
            return fmt::format("{},{}}}", t, member);
        }
    }
    return fmt::format("{{{}}}", member);
}

namespace {

bool write_whole_file(const fs::path& path, std::string_view text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing before the check flushes the buffer, so an error that shows up only then, such as a
    // full disk, is still reported as a failure.
    f.close();
    return !f.fail();
}

std::optional<std::string> read_whole_file(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return std::nullopt;
    std::ostringstream ss;
    // An empty file inserts nothing and sets the fail bit of ss, but not the bad bit of f, so the
    // result is an empty string and not an absent one.
    ss << f.rdbuf();
    if (f.bad()) return std::nullopt;
    return ss.str();
}

void put(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace

void emit_report(const std::optional<fs::path>& path, std::string_view text, std::FILE* out) {
    if (path && write_whole_file(*path, text)) return;
    // Reached without a path or after a failed write, so the report text isn't lost with the file.
    put(out, text);
    put(out, "\n");
}

void write_reports(const ReportInputs& in, std::FILE* out, std::FILE* err) {
    if (in.startup && in.startup->report_wanted) emit_report(in.bench_out,
                    startup_report_json(in.startup->steps,
                                        std::chrono::duration<double, std::milli>(in.startup->start.time_since_epoch()).count()),
                    out);
    if (in.frames && in.frames->on && !in.frames->samples.empty())
        emit_report(in.bench_out, frame_report_json(in.scenario, in.frames->samples, unix_now_ms()), out);
    if (!in.profile_fns) return;
    if (auto rows = platform::snapshot_fn_profile()) put(err, fn_profiler_table(*rows));
    if (!in.bench_out) return;
    // This step must stay after both emit_report calls: it reads back what the file holds and
    // extends it, whereas a later emit_report would truncate the file and drop the timings.
    if (auto rows = platform::snapshot_fn_profile()) {
        std::string text = merge_fn_timings(read_whole_file(*in.bench_out), fn_timings_member(*rows));
        write_whole_file(*in.bench_out, text);
    }
}

}  // namespace folvin::app
