#pragma once
// The function profiler: named spans of a few heavy functions add their durations to a process-wide
// table. Switched on once at start; while it is off a span costs one flag test.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace folvin::platform {

using u128 = unsigned __int128;

struct FnStats {
    std::uint64_t count = 0;
    u128 total_ns = 0;
    u128 max_ns = 0;
};

struct ProfileRow {
    std::string name;
    FnStats stats;
};

// The table behind its lock; rows keep the order in which their spans first ended.
struct FnProfileTable {
    mutable std::mutex mutex;
    std::vector<std::pair<std::string, FnStats>> rows;

    void add(std::string_view name, u128 elapsed_ns);
    // All rows sorted by total duration, largest first; equal totals keep the table's order.
    std::vector<ProfileRow> snapshot() const;
};

// Set once at start, before other threads run, when the profiler is asked for.
inline std::atomic<bool> FN_PROFILER_ON{false};

// Creates the process-wide table (once; later calls keep it). It lives until the process ends.
void create_fn_profile_stats();
// The process-wide table; null when it was never created.
FnProfileTable* fn_profile_stats();

// Absent when the table was never created.
std::optional<std::vector<ProfileRow>> snapshot_fn_profile();

// A span in progress; its duration is added to the table when it ends.
struct FnProfilerScope {
    std::string_view name;
    std::optional<std::chrono::steady_clock::time_point> start;

    explicit FnProfilerScope(std::string_view span_name)
        : name(span_name) {
        if (FN_PROFILER_ON.load(std::memory_order_relaxed)) start = std::chrono::steady_clock::now();
    }
    ~FnProfilerScope();
    FnProfilerScope(const FnProfilerScope&) = delete;
    FnProfilerScope& operator=(const FnProfilerScope&) = delete;
};

}  // namespace folvin::platform
