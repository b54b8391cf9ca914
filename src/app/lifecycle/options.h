#pragma once
// The command line: options and the start-up settings derived from them.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace folvin::app {

struct Options {
    bool bench_startup = false;                          // "--bench-startup"
    std::uint64_t bench_frames = 0;                      // "--bench-frames=N"; 0 when absent or not a number
    std::string scenario = "idle";                       // "--scenario=LABEL"
    bool trace_startup = false;                          // "--trace-startup"
    std::optional<std::filesystem::path> bench_out;      // "--bench-out=PATH"
    bool profile_fns = false;                            // "--profile-fns"
    std::optional<std::uint64_t> stress_toggle_ms;       // "--stress-toggle-ms=N"
    bool uninstall = false;                              // "--uninstall"
    std::optional<std::filesystem::path> start_path;     // first argument after the program's own path
                                                         // that does not begin with "--"

    bool trace_on() const { return bench_startup || trace_startup; }
    // Also the exit-after-first-frame flag.
    bool startup_report_wanted() const { return bench_startup && bench_frames == 0; }
    bool frame_bench_on() const { return bench_frames != 0; }
    std::size_t frame_sample_reserve() const;
    std::optional<std::chrono::nanoseconds> stress_toggle_interval() const;
};

// The "open=PATH" and "back=PATH" scenarios of the start-up benchmark: once the first frame is
// presented, the focused tab opens PATH as a double-click or Enter does ("back=": opens PATH, goes on
// to the start folder and returns with Back), and the start-up trace gets the request and the first
// frame presented with PATH's rows.
struct OpenScenario {
    std::filesystem::path folder;
    bool back = false;
};

// The scenario's folder and route; none for another scenario or an empty path.
std::optional<OpenScenario> parse_open_scenario(std::string_view scenario);

// Every test scans the whole list (the program's path included); the first match wins for values.
Options parse_options(std::span<const std::string> args);

// Whether to attach to the parent's console: not for "--bench-startup" nor any "--bench-frames=" argument.
bool wants_console_attach(std::span<const std::string> args);

// An unsigned 64-bit decimal number, digits only; none otherwise (empty, sign, letters, overflow).
std::optional<std::uint64_t> parse_u64_decimal(std::string_view text);

}  // namespace folvin::app
