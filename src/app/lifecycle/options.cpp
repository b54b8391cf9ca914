/*
 * Turns the argument list into an Options value and derives sizes and intervals from it.
 * parse_options scans the list once per option through two small search helpers and reports no
 * errors: a malformed number becomes 0 or none, and an unknown "--" argument is ignored. The
 * member functions then bound the parsed numbers, so those fields keep what the user typed.
 */
#include "app/lifecycle/options.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <utility>

namespace folvin::app {

namespace {

bool has_exact(std::span<const std::string> args, std::string_view opt) {
    return std::any_of(args.begin(), args.end(), [&](const std::string& a) { return a == opt; });
}

// The view points into `args`, so callers copy what they keep. An argument that is just the prefix
// gives an empty view, not none.
std::optional<std::string_view> first_with_prefix(std::span<const std::string> args, std::string_view prefix) {
    for (const std::string& a : args)
        if (std::string_view(a).starts_with(prefix)) return std::string_view(a).substr(prefix.size());
    return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> parse_u64_decimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    // from_chars stops at the first non-digit without an error, so "12x" is caught only by the
    // `end` test.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<OpenScenario> parse_open_scenario(std::string_view scenario) {
    for (const auto& [prefix, back] : {std::pair{std::string_view("open="), false}, std::pair{std::string_view("back="), true}}) {
        if (!scenario.starts_with(prefix) || scenario.size() == prefix.size()) continue;
        return OpenScenario{std::filesystem::path(std::string(scenario.substr(prefix.size()))), back};
    }
    return std::nullopt;
}

Options parse_options(std::span<const std::string> args) {
    Options o;
    o.bench_startup = has_exact(args, "--bench-startup");
    if (auto v = first_with_prefix(args, "--bench-frames=")) o.bench_frames = parse_u64_decimal(*v).value_or(0);
    if (auto v = first_with_prefix(args, "--scenario=")) o.scenario = std::string(*v);
    o.trace_startup = has_exact(args, "--trace-startup");
    if (auto v = first_with_prefix(args, "--bench-out=")) o.bench_out = std::filesystem::path(std::string(*v));
    o.profile_fns = has_exact(args, "--profile-fns");
    if (auto v = first_with_prefix(args, "--stress-toggle-ms=")) o.stress_toggle_ms = parse_u64_decimal(*v);
    o.uninstall = has_exact(args, "--uninstall");
    // Starts at 1 because args[0] is the program's own path. A single dash does not mark an
    // option: "-x" is taken as the path.
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (!std::string_view(args[i]).starts_with("--")) {
            o.start_path = std::filesystem::path(args[i]);
            break;
        }
    }
    return o;
}

std::size_t Options::frame_sample_reserve() const {
    constexpr std::uint64_t kMinimum = 64;
    // A count beyond what could ever be reserved only reserves the minimum; samples grow as needed.
    constexpr std::uint64_t kCap = 1u << 20;
    std::uint64_t n = std::max(bench_frames, kMinimum);
    // Compared in 64 bits before the narrowing cast: 10 gives 64, 5000 stays 5000, 2000000 gives
    // 64.
    return static_cast<std::size_t>(n > kCap ? kMinimum : n);
}

std::optional<std::chrono::nanoseconds> Options::stress_toggle_interval() const {
    if (!stress_toggle_ms) return std::nullopt;
    std::uint64_t ms = *stress_toggle_ms;
    std::uint64_t secs = ms / 1000;
    // 1500 ms splits into 1 s and 500000000 ns.
    std::uint64_t nanos = (ms % 1000) * 1'000'000;
    // Saturate rather than wrap for absurd values.
    constexpr std::uint64_t kMaxSecs = static_cast<std::uint64_t>(INT64_MAX / 1'000'000'000 - 1);
    // The limit is 9223372035 s, one below the whole seconds that fit in 64-bit nanoseconds, which
    // leaves room for the remainder added below.
    if (secs > kMaxSecs) secs = kMaxSecs;
    return std::chrono::seconds(static_cast<std::int64_t>(secs)) +
           std::chrono::nanoseconds(static_cast<std::int64_t>(nanos));
}

bool wants_console_attach(std::span<const std::string> args) {
    return std::none_of(args.begin(), args.end(), [](const std::string& a) {
        return a == "--bench-startup" || std::string_view(a).starts_with("--bench-frames=");
    });
}

}  // namespace folvin::app
