// The fuzzy matcher over 1,000,000 file names (about 21 bytes each) and over 1,000,000 full paths
// of such names (about 85 bytes each, as the file search and deep tag listings match them); then,
// when fzf is installed, the matcher against `fzf --filter` on the same paths and queries: the
// processor time of each per query (fzf's with one processor for its goroutines, ours on one thread:
// the work per core), the
// ratio fzf / ours, and both match counts, which must agree.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bench_stats.h"
#include "files/fuzzy.h"

// Times FuzzyMatcher and fuzzy_rank on generated candidates, then sets fuzzy_rank against fzf.
// names() and paths() build their lists once, on first use, and paths() extends the names, so the
// benchmarks and the comparison share the same data. main runs the registered benchmarks first;
// compare_with_fzf then writes the paths to a temporary file, alternates run_fzf and run_ours for
// each query and prints medians. run_fzf reads environ to give fzf an altered copy of this
// process's environment.
extern char** environ;

namespace {

constexpr std::size_t NAME_COUNT = 1'000'000;

// A fixed pseudo-random sequence, the same on every run.
struct XorShift {
    // Must not start at zero: shifts and xors of zero stay zero, and every draw would be the same.
    std::uint64_t x;
    std::uint64_t operator()() {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    }
};

// The first call builds the list while a benchmark's arguments are evaluated, before its timed
// loop starts, so the building is not measured.
const std::vector<std::string>& names() {
    static std::vector<std::string> v = [] {
        static const char* words[] = {"report", "final", "IMG", "draft", "src", "main", "notes", "budget", "photo",
                                      "backup", "invoice", "readme", "config", "test", "Résumé", "项目", "data"};
        static const char* exts[] = {".txt", ".png", ".jpg", ".cpp", ".h", ".md", ".pdf", "", ".tar.gz", ".json"};
        std::vector<std::string> out;
        out.reserve(NAME_COUNT);
        XorShift next{88172645463325252ull};
        for (std::size_t i = 0; i < NAME_COUNT; ++i) {
            // The moduli 17 and 10 are the lengths of the two tables and must change with them; a
            // larger one would read past the end. The order of the draws matters too: one more
            // draw would change the names that follow. A result looks like
            // "report_final-4821.pdf".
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
        // A generator of its own, so the folders chosen do not depend on how many draws names()
        // makes.
        XorShift next{0x9E3779B97F4A7C15ull};
        for (const auto& name : n) {
            // The roots end in a slash, so folder names can be appended directly.
            std::string p = roots[next() % 6];
            // Two to four folders: a draw with remainder 0 gives 2, remainder 2 gives 4.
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

// Counts bytes, not characters, so "é" in UTF-8 adds two. An empty list gives 0 instead of a
// division by zero.
double mean_bytes(const std::vector<std::string>& v) {
    double total = 0;
    for (const auto& s : v) total += static_cast<double>(s.size());
    return v.empty() ? 0 : total / static_cast<double>(v.size());
}

void run(benchmark::State& state, const std::vector<std::string>& v, const char* query) {
    // Built once outside the timed loop, so preparing the query is not part of the measured time.
    folvin::files::FuzzyMatcher matcher(query);
    std::size_t matched = 0;
    for (auto _ : state) {
        // Reset in each iteration, so the counter shows the matches of one pass and not a sum over
        // the passes.
        matched = 0;
        for (const auto& n : v) {
            if (matcher.score(n)) ++matched;
        }
        benchmark::DoNotOptimize(matched);
    }
    state.counters["matched"] = static_cast<double>(matched);
    state.counters["bytes/candidate"] = mean_bytes(v);
    // The library multiplies this by the iterations and divides by the time: 1,000,000 candidates
    // in 10 iterations over 2 s give 5,000,000 per second.
    state.counters["candidates/s"] =
        benchmark::Counter(static_cast<double>(v.size()), benchmark::Counter::kIsIterationInvariantRate);
}

void rank(benchmark::State& state, const std::vector<std::string>& v, const char* query) {
    std::size_t matched = 0;
    for (auto _ : state) {
        // Unlike in run, the matcher's setup, the ranking and the freeing of the result all fall
        // inside the timed loop.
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
// No generated name contains a "q"; among the paths, the folder "Quarterly Results" brings one in.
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

// fzf on the path list: its processor time in milliseconds (all threads) and the lines it printed;
// none when it cannot be run.
std::optional<std::pair<double, std::size_t>> run_fzf(const std::filesystem::path& input, const std::string& query) {
    int out[2];
    // Close-on-exec keeps the pipe's own descriptors out of fzf; the copy that adddup2 makes as
    // descriptor 1 loses the flag and stays open.
    if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    // Passed as one argument without a shell, so the spaces in a query need no quoting.
    const std::string filter = "--filter=" + query;
    const char* argv[] = {"fzf", filter.c_str(), nullptr};
    // One processor for its goroutines: the work of one core, not the spinning of idle threads on a
    // busy machine.
    std::vector<std::string> env_s;
    // A GOMAXPROCS already set is left out, so that the environment holds just the one added
    // below.
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with("GOMAXPROCS=")) env_s.emplace_back(*e);
    env_s.emplace_back("GOMAXPROCS=1");
    // The pointers are taken only after the last string is added, because growth of env_s would
    // move the strings and leave them dangling.
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "fzf", &fa, nullptr, const_cast<char* const*>(argv), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return std::nullopt;
    }
    // The output is read to its end before wait4, since fzf would block on a full pipe while this
    // process waited for it. The end arrives only because the parent's write end is closed above.
    std::size_t lines = 0;
    char buf[1 << 16];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        for (ssize_t i = 0; i < n; ++i) lines += buf[i] == '\n';
    ::close(out[0]);
    int status = 0;
    // wait4 fills in the usage of this one child, so earlier fzf runs do not add to it.
    rusage ru{};
    ::wait4(pid, &status, 0, &ru);
    // fzf exits with 1 when nothing matches, which is a valid result of zero lines. Other codes,
    // such as 127 for a program that could not be started, and death by a signal give no result.
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 1)) return std::nullopt;
    auto ms = [](timeval t) { return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0; };
    return std::make_pair(ms(ru.ru_utime) + ms(ru.ru_stime), lines);
}

// Counts the calling thread only: work that fuzzy_rank handed to other threads would be missing
// from the result.
double thread_cpu_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The matcher's side of one comparison, as fzf does it: every path scored, the matches ranked.
std::pair<double, std::size_t> run_ours(const std::vector<std::string>& v, const std::string& query) {
    const double t0 = thread_cpu_ms();
    auto ranked = folvin::files::fuzzy_rank(std::span<const std::string>(v), query);
    // Read before ranked is destroyed, so freeing the result is not counted.
    const double t1 = thread_cpu_ms();
    return {t1 - t0, ranked.size()};
}

void compare_with_fzf() {
    const auto& v = paths();
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path input = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / "folvin-fuzzy-bench-paths.txt";
    {
        // The stream closes at the end of this block, which writes out its buffer before fzf opens
        // the file.
        std::ofstream f(input, std::ios::binary | std::ios::trunc);
        for (const auto& p : v) f << p << '\n';
    }
    std::printf("\nmatcher against fzf --filter on %zu paths of %.1f bytes (%s)\n", v.size(), mean_bytes(v),
                folvin::bench::machine_load().c_str());
    bool any = false;
    // The first five queries are also those of the benchmarks; "fin/rep", with its slash, is used
    // only here.
    for (const std::string query : {"rpt", "report final pdf", "zqx", "resume", "inv data", "fin/rep"}) {
        // Alternating, three times each; the medians.
        std::vector<double> ours_ms, fzf_ms;
        std::size_t ours_n = 0, fzf_n = 0;
        for (int i = 0; i < 3; ++i) {
            // fzf goes first, so when it cannot run the loop ends before any time is spent on our
            // side, and both lists keep the same length.
            auto f = run_fzf(input, query);
            if (!f) break;
            fzf_ms.push_back(f->first);
            fzf_n = f->second;
            auto o = run_ours(v, query);
            ours_ms.push_back(o.first);
            ours_n = o.second;
        }
        // Empty only if the first round failed; after a later failure the medians cover the rounds
        // that succeeded. The break still leads to the removal of the input file.
        if (fzf_ms.empty()) {
            std::printf("  fzf cannot be run: no comparison (install it to compare)\n");
            break;
        }
        any = true;
        const double fz = folvin::bench::median(fzf_ms), ou = folvin::bench::median(ours_ms);
        // The ratio is fzf's time over ours: 900 ms against 60 ms prints 15.0. A measured time of
        // zero prints 0.0 instead of dividing by it.
        std::printf("  %-18s fzf %7.1f ms CPU (%zu matches), ours %7.1f ms CPU (%zu matches): ratio %.1f (goal: at least 10)%s\n",
                    ("\"" + query + "\"").c_str(), fz, fzf_n, ou, ours_n, ou > 0 ? fz / ou : 0.0,
                    fzf_n == ours_n ? "" : "  MATCH COUNTS DIFFER");
    }
    if (any) std::printf("  (processor time: fzf with GOMAXPROCS=1, reading its input included; ours on one thread)\n");
    std::error_code ec;
    // With an error code passed in, a failed removal does not throw.
    std::filesystem::remove(input, ec);
}

}  // namespace

// fuzzy_bench [benchmark flags] [--no-fzf]
int main(int argc, char** argv) {
    bool fzf = true;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--no-fzf") {
            fzf = false;
            // Moves the later arguments one place left: "--no-fzf a b" becomes "a b". The flag has
            // to go before the library sees the arguments, or it would be reported as unrecognized
            // and end the program.
            for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
            --argc;
            break;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Runs whatever benchmarks a filter flag selected, even none.
    if (fzf) compare_with_fzf();
    return 0;
}
