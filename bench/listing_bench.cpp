// Listing a 100,000-entry folder into sorted rows, against a bare getdents64 + statx loop over
// the same folder (the floor any listing pays). Prints entries per second and the ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "files/listing.h"
#include "files/sorting.h"

namespace {

namespace fs = std::filesystem;

constexpr int ENTRY_COUNT = 100'000;

// The generated folder, made once per run and removed by main at the end.
const fs::path& big_folder() {
    static fs::path folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        fs::path base = tmp && *tmp ? tmp : "/tmp";
        fs::path p = base / ("folvin-listing-bench-" + std::to_string(::getpid()));
        fs::create_directories(p);
        static const char* exts[] = {".txt", ".png", ".jpg", ".cpp", ".h", ".md", ".pdf", "", ".tar.gz", ".JSON"};
        for (int i = 0; i < ENTRY_COUNT; ++i) {
            std::string name = (i % 3 ? "File_" : "report ") + std::to_string((i * 7919) % ENTRY_COUNT);
            if (i % 10 == 0) {
                ::mkdir((p / (name + "_dir")).c_str(), 0755);
                continue;
            }
            name += exts[i % 10];
            int fd = ::open((p / name).c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
            if (fd >= 0) {
                if (i % 7 == 0) (void)!::write(fd, "some bytes", 10);
                ::close(fd);
            }
        }
        return p;
    }();
    return folder;
}

struct LinuxDirent64 {
    std::uint64_t d_ino;
    std::int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

// The floor: read every record and ask its metadata, one thread, keep nothing.
std::size_t bare_loop(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    static char buf[256 * 1024];
    std::size_t n = 0;
    std::uint64_t total = 0;
    for (;;) {
        long got = ::syscall(SYS_getdents64, fd, buf, sizeof buf);
        if (got <= 0) break;
        for (long off = 0; off < got;) {
            auto* d = reinterpret_cast<LinuxDirent64*>(buf + off);
            off += d->d_reclen;
            if (d->d_name[0] == '.' && (d->d_name[1] == 0 || (d->d_name[1] == '.' && d->d_name[2] == 0))) continue;
            struct statx sx;
            if (::statx(fd, d->d_name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME, &sx) == 0) {
                total += sx.stx_size;
                ++n;
            }
        }
    }
    ::close(fd);
    benchmark::DoNotOptimize(total);
    return n;
}

void BM_BareGetdentsStatx(benchmark::State& state) {
    const auto& folder = big_folder();
    std::size_t n = 0;
    for (auto _ : state) n = bare_loop(folder);
    state.counters["entries"] = static_cast<double>(n);
    state.counters["entries/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ListAndSort(benchmark::State& state) {
    const auto& folder = big_folder();
    folvin::files::ListingOptions options;
    options.english = true;
    std::size_t n = 0;
    for (auto _ : state) {
        auto rows = folvin::files::list_location(folder, options);
        n = rows ? rows->size() : 0;
        benchmark::DoNotOptimize(rows);
    }
    state.counters["entries"] = static_cast<double>(n);
    state.counters["entries/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}

// Listing plus the tab's re-sort by another column (name keys cached once per load).
void BM_ListAndSortBySize(benchmark::State& state) {
    const auto& folder = big_folder();
    folvin::files::ListingOptions options;
    std::size_t n = 0;
    for (auto _ : state) {
        auto rows = folvin::files::list_location(folder, options);
        if (!rows) continue;
        auto keys = folvin::files::build_name_keys(*rows);
        std::vector<std::uint32_t> order(rows->size());
        for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
        folvin::files::sort_indices(order, folvin::files::NameKeyView{*rows, keys}, folvin::files::SortKey::size,
                                    folvin::files::SortOrder::descending, folvin::files::Grouping::folders_first);
        n = rows->size();
        benchmark::DoNotOptimize(order);
    }
    state.counters["entries/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_BareGetdentsStatx)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ListAndSort)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ListAndSortBySize)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// Console output plus the ratio of the listing's time to the bare loop's.
struct RatioReporter : benchmark::ConsoleReporter {
    std::map<std::string, double> real_ms;
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) real_ms[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    big_folder();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto base = reporter.real_ms.find("BM_BareGetdentsStatx/min_time:2.000/real_time");
    auto list = reporter.real_ms.find("BM_ListAndSort/min_time:2.000/real_time");
    if (base != reporter.real_ms.end() && list != reporter.real_ms.end() && base->second > 0) {
        std::printf("ratio list+sort / bare getdents64+statx loop: %.3f (goal: at most 1.3)\n", list->second / base->second);
    } else {
        for (auto& [name, ms] : reporter.real_ms) std::printf("%s: %.3f ms\n", name.c_str(), ms);
    }
    std::error_code ec;
    fs::remove_all(big_folder(), ec);
    benchmark::Shutdown();
    return 0;
}
