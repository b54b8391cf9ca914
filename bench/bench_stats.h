#pragma once
// The figures the benchmarks print: elapsed milliseconds, the middle (or another rank) of samples, and
// the median time of a step run a few times.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace folvin::bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// The sample at rank q (0 the least, 1 the greatest) of the sorted samples, rounded to the nearest; 0
// without samples.
inline double quantile(std::vector<double> samples, double q) {
    if (samples.empty()) return 0;
    const auto k = static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1) + 0.5);
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(k), samples.end());
    return samples[k];
}

// The middle sample (the upper one of an even count).
inline double median(std::vector<double> samples) { return quantile(std::move(samples), 0.5); }

// The median time in milliseconds of `runs` calls of `f`.
template <class F>
double median_ms(int runs, F&& f) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        f();
        t.push_back(ms_since(t0));
    }
    return median(std::move(t));
}

}  // namespace folvin::bench
