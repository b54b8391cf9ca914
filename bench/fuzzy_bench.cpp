// The fuzzy matcher over 1,000,000 file names.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "files/fuzzy.h"

namespace {

constexpr std::size_t NAME_COUNT = 1'000'000;

const std::vector<std::string>& names() {
    static std::vector<std::string> v = [] {
        static const char* words[] = {"report", "final", "IMG", "draft", "src", "main", "notes", "budget", "photo",
                                      "backup", "invoice", "readme", "config", "test", "Résumé", "项目", "data"};
        static const char* exts[] = {".txt", ".png", ".jpg", ".cpp", ".h", ".md", ".pdf", "", ".tar.gz", ".json"};
        std::vector<std::string> out;
        out.reserve(NAME_COUNT);
        std::uint64_t x = 88172645463325252ull;
        auto next = [&] {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            return x;
        };
        for (std::size_t i = 0; i < NAME_COUNT; ++i) {
            std::string n = words[next() % 17];
            n += next() % 2 ? "_" : " ";
            n += words[next() % 17];
            n.push_back('-');
            n.append(std::to_string(next() % 100000));
            n += exts[next() % 10];
            out.push_back(std::move(n));
        }
        return out;
    }();
    return v;
}

void run(benchmark::State& state, const char* query) {
    const auto& v = names();
    folvin::files::FuzzyMatcher matcher(query);
    std::size_t matched = 0;
    for (auto _ : state) {
        matched = 0;
        for (const auto& n : v) {
            if (matcher.score(n)) ++matched;
        }
        benchmark::DoNotOptimize(matched);
    }
    state.counters["matched"] = static_cast<double>(matched);
    state.counters["names/s"] = benchmark::Counter(static_cast<double>(v.size()), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FuzzyShort(benchmark::State& s) { run(s, "rpt"); }
void BM_FuzzyLong(benchmark::State& s) { run(s, "report final pdf"); }
void BM_FuzzyRare(benchmark::State& s) { run(s, "zqx"); }
void BM_FuzzyAccent(benchmark::State& s) { run(s, "resume"); }
void BM_FuzzyRank(benchmark::State& state) {
    const auto& v = names();
    std::size_t matched = 0;
    for (auto _ : state) {
        auto r = folvin::files::fuzzy_rank(std::span<const std::string>(v), "inv data");
        matched = r.size();
        benchmark::DoNotOptimize(r);
    }
    state.counters["matched"] = static_cast<double>(matched);
    state.counters["names/s"] = benchmark::Counter(static_cast<double>(v.size()), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_FuzzyShort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FuzzyLong)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FuzzyRare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FuzzyAccent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FuzzyRank)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
