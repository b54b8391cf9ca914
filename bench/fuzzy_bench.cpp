// The fuzzy matcher over 1,000,000 file names (about 21 bytes each) and over 1,000,000 full paths
// of such names (about 85 bytes each, as the file search and deep tag listings match them).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "files/fuzzy.h"

namespace {

constexpr std::size_t NAME_COUNT = 1'000'000;

// A fixed pseudo-random sequence, the same on every run.
struct XorShift {
    std::uint64_t x;
    std::uint64_t operator()() {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    }
};

const std::vector<std::string>& names() {
    static std::vector<std::string> v = [] {
        static const char* words[] = {"report", "final", "IMG", "draft", "src", "main", "notes", "budget", "photo",
                                      "backup", "invoice", "readme", "config", "test", "Résumé", "项目", "data"};
        static const char* exts[] = {".txt", ".png", ".jpg", ".cpp", ".h", ".md", ".pdf", "", ".tar.gz", ".json"};
        std::vector<std::string> out;
        out.reserve(NAME_COUNT);
        XorShift next{88172645463325252ull};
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

// The names, each under a folder path of a few realistic levels.
const std::vector<std::string>& paths() {
    static std::vector<std::string> v = [] {
        static const char* roots[] = {"/home/alice/Documents/", "/home/alice/Projects/folvin/src/", "/media/backup/Photos/",
                                      "/srv/share/Finance/Reports/", "/home/alice/Downloads/", "/home/bob/工作/项目资料/"};
        static const char* folders[] = {"2023 Summer Trip", "drafts", "Quarterly Results", "old_versions", "scans",
                                        "Client Meetings", "assets", "archive 2019-2021", "Résumés", "build-output"};
        const auto& n = names();
        std::vector<std::string> out;
        out.reserve(n.size());
        XorShift next{0x9E3779B97F4A7C15ull};
        for (const auto& name : n) {
            std::string p = roots[next() % 6];
            const int depth = 2 + static_cast<int>(next() % 3);
            for (int d = 0; d < depth; ++d) {
                p += folders[next() % 10];
                p.push_back('/');
            }
            p += name;
            out.push_back(std::move(p));
        }
        return out;
    }();
    return v;
}

double mean_bytes(const std::vector<std::string>& v) {
    double total = 0;
    for (const auto& s : v) total += static_cast<double>(s.size());
    return v.empty() ? 0 : total / static_cast<double>(v.size());
}

void run(benchmark::State& state, const std::vector<std::string>& v, const char* query) {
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
    state.counters["bytes/candidate"] = mean_bytes(v);
    state.counters["candidates/s"] =
        benchmark::Counter(static_cast<double>(v.size()), benchmark::Counter::kIsIterationInvariantRate);
}

void rank(benchmark::State& state, const std::vector<std::string>& v, const char* query) {
    std::size_t matched = 0;
    for (auto _ : state) {
        auto r = folvin::files::fuzzy_rank(std::span<const std::string>(v), query);
        matched = r.size();
        benchmark::DoNotOptimize(r);
    }
    state.counters["matched"] = static_cast<double>(matched);
    state.counters["bytes/candidate"] = mean_bytes(v);
    state.counters["candidates/s"] =
        benchmark::Counter(static_cast<double>(v.size()), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FuzzyShort(benchmark::State& s) { run(s, names(), "rpt"); }
void BM_FuzzyLong(benchmark::State& s) { run(s, names(), "report final pdf"); }
void BM_FuzzyRare(benchmark::State& s) { run(s, names(), "zqx"); }
void BM_FuzzyAccent(benchmark::State& s) { run(s, names(), "resume"); }
void BM_FuzzyRank(benchmark::State& s) { rank(s, names(), "inv data"); }
void BM_FuzzyPathShort(benchmark::State& s) { run(s, paths(), "rpt"); }
void BM_FuzzyPathLong(benchmark::State& s) { run(s, paths(), "report final pdf"); }
void BM_FuzzyPathRare(benchmark::State& s) { run(s, paths(), "zqx"); }
void BM_FuzzyPathAccent(benchmark::State& s) { run(s, paths(), "resume"); }
void BM_FuzzyPathRank(benchmark::State& s) { rank(s, paths(), "inv data"); }

BENCHMARK(BM_FuzzyShort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FuzzyLong)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FuzzyRare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FuzzyAccent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FuzzyRank)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FuzzyPathShort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FuzzyPathLong)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FuzzyPathRare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FuzzyPathAccent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FuzzyPathRank)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
