// Listing folders of 100,000 and 1,000,000 entries, and a folder of many distinct file types, into
// the rows a tab keeps, against the floor any listing pays: the folder's records read with
// getdents64 while statx asks every record's metadata on all cores, keeping nothing.
//
// For each folder it prints:
//  - the first call in a fresh process, load-proof: floor and listing alternate in fresh child
//    processes (floor, listing, floor, listing, … at least 9 pairs), and the median of the per-pair
//    ratios of their wall times listing / floor is printed with their spread (least, quartiles, greatest), beside the
//    load average before and after and the core count;
//  - the warm figures: the median wall time of repeated calls in one process, and their ratio;
//  - the memory of the rows: resident bytes per row beyond the name bytes (what the listing left
//    resident: the rows, their name keys and the blocks of paths, which are mapped apart from the
//    allocator's heap), its peak, and the heap bytes per row alone (mallinfo2, every arena);
//  - the tab's re-sort by another column (warm), for reference.
//
// Usage: listing_bench [--sizes=100000,1000000] [--types=100000] [--pairs=9] [--warm-runs=7] [--keep]
// The folders are made under $TMPDIR (or /tmp) and removed at the end unless --keep is given;
// kept folders are reused by later runs. --types=0 leaves the many-types folder out.
// One fresh run by hand: listing_bench --child=floor|list|names FOLDER prints its milliseconds and
// rows ("names" lists as a tab sorted by name does, names first).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "files/listing.h"
#include "files/sorting.h"
#include "bench_stats.h"

namespace {

namespace fs = std::filesystem;
using folvin::bench::Clock;
using folvin::bench::ms_since;

fs::path folder_for(std::size_t count, bool many_types = false) {
    const char* tmp = std::getenv("TMPDIR");
    fs::path base = tmp && *tmp ? tmp : "/tmp";
    return base / ("folvin-listing-bench-" + std::string(many_types ? "types-" : "") + std::to_string(count));
}

// Extensions of many distinct types: every simple "*.ext" glob the shared MIME database knows, then
// made-up ones up to 2,000 (each asked for once, and answered with the fallback text).
std::vector<std::string> many_extensions() {
    std::vector<std::string> out;
    std::ifstream globs("/usr/share/mime/globs2");
    for (std::string line; std::getline(globs, line);) {
        const auto star = line.rfind(":*.");
        if (star == std::string::npos) continue;
        std::string ext = line.substr(star + 2);
        if (ext.find_first_of("*?[] ") != std::string::npos) continue;
        if (std::find(out.begin(), out.end(), ext) == out.end()) out.push_back(ext);
    }
    for (std::size_t i = 0; out.size() < 2000; ++i) out.push_back(".x" + std::to_string(i));
    return out;
}

fs::path done_marker(const fs::path& folder) { return folder.string() + ".done"; }

// A folder of `count` entries: one in ten a folder, the files with a mix of extensions (or, with
// `many_types`, each of many_extensions in turn), one in seven with a few bytes. Reused when a
// complete one is already there.
fs::path make_folder(std::size_t count, bool many_types = false) {
    fs::path p = folder_for(count, many_types);
    if (fs::exists(done_marker(p))) return p;
    std::error_code ec;
    fs::remove_all(p, ec);
    fs::create_directories(p);
    static const std::vector<std::string> few = {".txt", ".png", ".jpg", ".cpp", ".h", ".md", ".pdf", "", ".tar.gz", ".JSON"};
    const std::vector<std::string> exts = many_types ? many_extensions() : few;
    const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            for (std::size_t i = t; i < count; i += threads) {
                // 7919 is prime, so the numbers are a permutation of 0 … count-1 (names are unique).
                std::string name = (i % 3 ? "File_" : "report ") + std::to_string((i * 7919) % count);
                if (i % 10 == 0) {
                    ::mkdir((p / (name + "_dir")).c_str(), 0755);
                    continue;
                }
                name += exts[(many_types ? i / 10 * 9 + i % 10 : i) % exts.size()];
                int fd = ::open((p / name).c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
                if (fd >= 0) {
                    if (i % 7 == 0) (void)!::write(fd, "some bytes", 10);
                    ::close(fd);
                }
            }
        });
    }
    for (auto& t : pool) t.join();
    std::ofstream(done_marker(p)) << count << "\n";
    return p;
}

struct LinuxDirent64 {
    std::uint64_t d_ino;
    std::int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

// The floor: one thread reads the records in batches while every core (the reader too, once it
// is done) asks each record's metadata; nothing is kept. Returns the number of records statted.
std::size_t floor_all_cores(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct Batch {
        std::vector<char> bytes;
        long length = 0;
    };
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::unique_ptr<Batch>> queue;
    bool done = false;
    std::atomic<std::size_t> statted{0};
    auto work = [&] {
        std::size_t n = 0;
        std::uint64_t total = 0;
        for (;;) {
            std::unique_ptr<Batch> b;
            {
                std::unique_lock lock(mutex);
                ready.wait(lock, [&] { return !queue.empty() || done; });
                if (queue.empty()) break;
                b = std::move(queue.front());
                queue.pop_front();
            }
            for (long off = 0; off < b->length;) {
                auto* d = reinterpret_cast<const LinuxDirent64*>(b->bytes.data() + off);
                off += d->d_reclen;
                if (d->d_name[0] == '.' && (d->d_name[1] == 0 || (d->d_name[1] == '.' && d->d_name[2] == 0))) continue;
                struct statx sx;
                if (::statx(fd, d->d_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC,
                            STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME, &sx) == 0) {
                    total += sx.stx_size;
                    ++n;
                }
            }
        }
        benchmark::DoNotOptimize(total);
        statted.fetch_add(n);
    };
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    for (;;) {
        auto b = std::make_unique<Batch>();
        b->bytes.resize(32 * 1024);
        b->length = ::syscall(SYS_getdents64, fd, b->bytes.data(), b->bytes.size());
        if (b->length <= 0) break;
        {
            std::lock_guard lock(mutex);
            queue.push_back(std::move(b));
        }
        ready.notify_one();
    }
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    ready.notify_all();
    work();
    for (auto& t : pool) t.join();
    ::close(fd);
    return statted.load();
}


// The time of one listing call (the rows with what a tab keeps beside them) in milliseconds;
// dropping the rows afterwards is not counted.
double timed_listing(const fs::path& folder, std::size_t* rows_out = nullptr, bool names_first = false) {
    folvin::files::ListingOptions options;
    options.english = true;
    options.names_first = names_first;
    auto start = Clock::now();
    auto listing = folvin::files::list_location_full(folder, options);
    const double ms = ms_since(start);
    benchmark::DoNotOptimize(listing);
    if (rows_out) *rows_out = listing ? listing->entries.size() : 0;
    return ms;
}

std::size_t resident_bytes() {
    std::ifstream f("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    f >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

std::size_t peak_resident_bytes() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line)) {
        if (line.starts_with("VmHWM:")) return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
    }
    return 0;
}

std::size_t heap_bytes() {
    struct mallinfo2 mi = ::mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

// What a child process measures; it prints one line for the parent.
int child_main(std::string_view mode, const fs::path& folder) {
    if (mode == "floor") {
        auto start = Clock::now();
        std::size_t n = floor_all_cores(folder);
        std::printf("%.3f %zu\n", ms_since(start), n);
    } else if (mode == "list" || mode == "names") {
        std::size_t n = 0;
        const double ms = timed_listing(folder, &n, mode == "names");
        std::printf("%.3f %zu\n", ms, n);
    } else if (mode == "memory") {
        // Start the pool and the type-name cache on a small listing first, so that only the rows count.
        {
            fs::path small = folder.string() + "-warmup";
            fs::create_directories(small);
            std::ofstream(small / "a.txt") << "x";
            timed_listing(small);
            std::error_code ec;
            fs::remove_all(small, ec);
        }
        const std::size_t heap0 = heap_bytes();
        const std::size_t rss0 = resident_bytes();
        folvin::files::ListingOptions options;
        auto rows = folvin::files::list_location(folder, options);
        if (!rows) return 1;
        const std::size_t heap1 = heap_bytes();
        const std::size_t rss1 = resident_bytes();
        const std::size_t peak = peak_resident_bytes();
        std::size_t name_bytes = 0, path_bytes = 0;
        for (const auto& r : *rows) {
            name_bytes += r.name.size();
            path_bytes += folvin::files::path_bytes(r).size();
        }
        std::printf("%zu %zu %zu %zu %zu %zu %zu\n", rows->size(), heap1 - heap0, rss1 - rss0, peak - rss0, name_bytes,
                    path_bytes, sizeof(folvin::files::FileEntry));
    } else {
        return 2;
    }
    return 0;
}

// Runs this program again as a child and returns its one line of output.
std::string run_child(std::string_view mode, const fs::path& folder) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        std::string arg = "--child=" + std::string(mode);
        const char* argv[] = {"listing_bench", arg.c_str(), folder.c_str(), nullptr};
        ::execv("/proc/self/exe", const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return out;
}

std::vector<std::size_t> parse_sizes(std::string_view text) {
    std::vector<std::size_t> out;
    while (!text.empty()) {
        auto comma = text.find(',');
        out.push_back(std::strtoull(std::string(text.substr(0, comma)).c_str(), nullptr, 10));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return out;
}

void bench_folder(const fs::path& folder, const char* what, int pairs, int warm_runs, bool keep) {
    floor_all_cores(folder);  // the kernel's caches are warm for everyone
    std::printf("\n== %s in %s\n", what, folder.c_str());

    // First call in a fresh process, floor and listing alternating.
    const std::string load_before = folvin::bench::machine_load();
    folvin::bench::PairedRatios fresh;
    std::size_t floor_n = 0, list_n = 0;
    for (int i = 0; i < pairs; ++i) {
        double floor_ms = 0, list_ms = 0;
        std::size_t n = 0;
        if (std::sscanf(run_child("floor", folder).c_str(), "%lf %zu", &floor_ms, &n) != 2) continue;
        floor_n = n;
        if (std::sscanf(run_child("list", folder).c_str(), "%lf %zu", &list_ms, &n) != 2) continue;
        list_n = n;
        fresh.add(floor_ms, list_ms);
    }
    std::printf("fresh process, first call: %zu records statted by the floor, %zu rows listed\n", floor_n, list_n);
    fresh.print("  listing / floor, fresh", "listing");
    std::printf("  goal: at most 1.3; before: %s; after: %s\n", load_before.c_str(), folvin::bench::machine_load().c_str());

    // Warm: repeated calls in this process, alternating.
    std::vector<double> floor_ms, list_ms;
    timed_listing(folder);
    for (int i = 0; i < warm_runs; ++i) {
        auto start = Clock::now();
        floor_all_cores(folder);
        floor_ms.push_back(ms_since(start));
        list_ms.push_back(timed_listing(folder));
    }
    const double warm_floor = folvin::bench::median(floor_ms), warm_list = folvin::bench::median(list_ms);
    std::printf("warm process (median of %d): floor %.1f ms wall, listing %.1f ms wall\n", warm_runs, warm_floor, warm_list);
    std::printf("  ratio of the wall times listing / floor, warm: %.2f\n", warm_list / warm_floor);

    // The tab's re-sort by size, name keys cached once per load.
    {
        folvin::files::ListingOptions options;
        auto rows = folvin::files::list_location(folder, options);
        if (rows) {
            std::vector<double> sort_ms;
            for (int i = 0; i < warm_runs; ++i) {
                auto start = Clock::now();
                auto keys = folvin::files::build_name_keys(*rows);
                std::vector<std::uint32_t> order(rows->size());
                std::iota(order.begin(), order.end(), 0u);
                folvin::files::sort_indices(order, folvin::files::NameKeyView{*rows, keys},
                                            folvin::files::SortKey::size, folvin::files::SortOrder::descending,
                                            folvin::files::Grouping::folders_first);
                benchmark::DoNotOptimize(order);
                sort_ms.push_back(ms_since(start));
            }
            std::printf("re-sort by size with cached name keys (warm, median): %.1f ms wall\n",
                        folvin::bench::median(sort_ms));
        }
    }

    // Memory of the rows, in a fresh process.
    std::size_t rows = 0, heap = 0, rss = 0, peak = 0, names = 0, paths = 0, entry_size = 0;
    if (std::sscanf(run_child("memory", folder).c_str(), "%zu %zu %zu %zu %zu %zu %zu", &rows, &heap, &rss, &peak, &names,
                    &paths, &entry_size) == 7 &&
        rows > 0) {
        const double r = static_cast<double>(rows);
        std::printf("memory: sizeof(FileEntry) %zu, mean name %.1f bytes, mean path %.1f bytes\n", entry_size,
                    static_cast<double>(names) / r, static_cast<double>(paths) / r);
        std::printf("  resident after the listing %.1f bytes/row, %.1f beyond the name bytes (budget: 250)\n",
                    static_cast<double>(rss) / r, (static_cast<double>(rss) - static_cast<double>(names)) / r);
        std::printf("  peak during it %.1f bytes/row; the allocator's heap alone %.1f bytes/row\n",
                    static_cast<double>(peak) / r, static_cast<double>(heap) / r);
    }

    if (!keep) {
        std::error_code ec;
        fs::remove_all(folder, ec);
        fs::remove(done_marker(folder), ec);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]).starts_with("--child=")) {
        return child_main(std::string_view(argv[1]).substr(8), argv[2]);
    }
    std::vector<std::size_t> sizes = {100'000, 1'000'000};
    std::size_t types = 100'000;
    int pairs = 9, warm_runs = 7;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a.starts_with("--sizes=")) sizes = parse_sizes(a.substr(8));
        else if (a.starts_with("--types=")) types = std::strtoull(argv[i] + 8, nullptr, 10);
        else if (a.starts_with("--pairs=")) pairs = std::max(1, std::atoi(argv[i] + 8));
        else if (a.starts_with("--warm-runs=")) warm_runs = std::max(1, std::atoi(argv[i] + 12));
        else if (a == "--keep") keep = true;
        else {
            std::fprintf(stderr,
                         "usage: %s [--sizes=100000,1000000] [--types=100000] [--pairs=9] [--warm-runs=7] [--keep]\n",
                         argv[0]);
            return 2;
        }
    }
    for (std::size_t n : sizes) {
        const std::string what = std::to_string(n) + " entries";
        bench_folder(make_folder(n), what.c_str(), pairs, warm_runs, keep);
    }
    if (types > 0) {
        const std::string what = std::to_string(types) + " entries of " + std::to_string(many_extensions().size()) +
                                 " distinct extensions";
        bench_folder(make_folder(types, true), what.c_str(), pairs, warm_runs, keep);
    }
    return 0;
}
