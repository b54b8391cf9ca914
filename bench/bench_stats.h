#pragma once
// The figures the benchmarks print: elapsed milliseconds, the middle (or another rank) of samples, the
// median time of a step run a few times, the machine's load and core count, and load-proof ratios of
// runs alternating with their floor's.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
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

// The median wall time in milliseconds of `runs` calls of `f`.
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

// The load averages over 1, 5 and 15 minutes and the core count, as one line of text.
inline std::string machine_load() {
    std::ifstream in("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    in >> one >> five >> fifteen;
    char text[128];
    std::snprintf(text, sizeof text, "load average %.2f %.2f %.2f, %u cores", one, five, fifteen,
                  std::thread::hardware_concurrency());
    return text;
}

// A figure measured in runs that alternate with its floor's (floor, figure, floor, figure, …), so
// that a change of the machine's load between runs hits both sides of a pair alike: the ratio of
// each pair, summarised by the median and the spread.
struct PairedRatios {
    std::vector<double> floor_ms, figure_ms, ratios;
    const char* measure = "wall time";  // what the milliseconds are, printed with them

    void add(double floor, double figure) {
        if (floor <= 0) return;
        floor_ms.push_back(floor);
        figure_ms.push_back(figure);
        ratios.push_back(figure / floor);
    }
    double median_ratio() const { return median(ratios); }

    // "<what>: ratio median 1.12 (least 1.05, quartiles 1.08–1.16, greatest 1.30; 9 pairs); floor
    // median 84.1 ms, figure median 94.3 ms (wall time)"
    void print(const char* what, const char* figure_name = "figure") const {
        std::printf("%s: ratio median %.2f (least %.2f, quartiles %.2f-%.2f, greatest %.2f; %zu pairs); "
                    "floor median %.1f ms, %s median %.1f ms (%s)\n",
                    what, median(ratios), quantile(ratios, 0), quantile(ratios, 0.25), quantile(ratios, 0.75),
                    quantile(ratios, 1), ratios.size(), median(floor_ms), figure_name, median(figure_ms), measure);
    }
};

}  // namespace folvin::bench
