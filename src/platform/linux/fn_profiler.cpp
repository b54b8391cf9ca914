/*
 * Sums calls and elapsed time by name in one table for the process. create_fn_profile_stats must
 * run first: until it has, a scope that ends drops its time and snapshot_fn_profile gives none.
 * Nothing here deletes the table, so a scope may end at any time after that.
 */
#include "platform/fn_profiler.h"

#include <algorithm>

namespace folvin::platform {

namespace {

std::atomic<FnProfileTable*> g_table{nullptr};
std::once_flag g_table_once;

}  // namespace

void FnProfileTable::add(std::string_view name, u128 elapsed_ns) {
    std::lock_guard lock(mutex);
    auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.first == name; });
    if (it == rows.end()) {
        rows.emplace_back(std::string(name), FnStats{});
        it = rows.end() - 1;
    }
    FnStats& s = it->second;
    s.count += 1;
    s.total_ns += elapsed_ns;
    if (elapsed_ns > s.max_ns) s.max_ns = elapsed_ns;
}

std::vector<ProfileRow> FnProfileTable::snapshot() const {
    std::vector<ProfileRow> out;
    {
        // Locked for the copy alone: the sort, largest total first, then runs without holding up
        // add, and rows with equal totals keep the order they were first added in.
        std::lock_guard lock(mutex);
        out.reserve(rows.size());
        for (const auto& [name, stats] : rows) out.push_back(ProfileRow{name, stats});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const ProfileRow& a, const ProfileRow& b) { return a.stats.total_ns > b.stats.total_ns; });
    return out;
}

void create_fn_profile_stats() {
    // The release store pairs with the acquire load below: who sees the pointer sees the finished
    // table.
    std::call_once(g_table_once, [] { g_table.store(new FnProfileTable(), std::memory_order_release); });
}

FnProfileTable* fn_profile_stats() { return g_table.load(std::memory_order_acquire); }

std::optional<std::vector<ProfileRow>> snapshot_fn_profile() {
    FnProfileTable* table = fn_profile_stats();
    if (!table) return std::nullopt;
    return table->snapshot();
}

FnProfilerScope::~FnProfilerScope() {
    if (!start) return;
    auto elapsed = std::chrono::steady_clock::now() - *start;
    FnProfileTable* table = fn_profile_stats();
    if (!table) return;
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    table->add(name, ns > 0 ? static_cast<u128>(ns) : 0);
}

}  // namespace folvin::platform
