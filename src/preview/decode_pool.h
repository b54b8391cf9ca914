#pragma once
// The small pool of named "preview-decode" workers every preview decode runs on (images, text
// chunks, PDF pages). A fast-scrolled grid asks for hundreds of thumbnails; they queue here instead
// of starting a thread each, and a queued job whose key the UI no longer asks for is dropped before
// it starts. The decodes running share a memory budget: each waits, before it allocates its
// picture, until its memory fits beside theirs.
//
// The UI thread never waits here for anything but a queue push: the wanted keys are an immutable set
// swapped in whole, and the walk that gives freed memory back to the system (which holds each of the
// allocator's pools in turn, the workers' too) runs on a thread of the pool's own.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "preview/decode_budget.h"

namespace folvin::preview {

// The keys the UI asked for in its latest frame, shared with the queued jobs. Until the first
// frame publishes a set, every key is wanted. A set once published never changes: the next frame's
// replaces it whole, and the last worker still reading the old one frees it.
struct WantedKeys {
    using Set = std::unordered_set<std::uint64_t>;
    std::atomic<std::shared_ptr<const Set>> keys;

    void publish(Set now);
    bool wanted(std::uint64_t key) const;
};

// Once this many bytes of pictures (one full preview) were freed, the allocator's free memory goes back
// to the system as soon as no more were freed for a moment.
inline constexpr std::uint64_t kReleaseEveryBytes = 16ull << 20;
inline constexpr std::chrono::milliseconds kReleaseAfterQuiet{500};

struct DecodeJob {
    std::uint64_t key = 0;
    std::shared_ptr<WantedKeys> wanted;  // none: always run
    // Decodes (asking the gate before it allocates its picture), sends its one result, wakes the UI.
    std::function<void(const MemoryGate&)> run;
    std::function<void()> drop;          // sends the dropped result, wakes the UI
};

struct DecodePool {
    struct Shared {
        std::mutex mutex;  // held for a push or a pop of `queue`, never longer
        std::condition_variable ready;
        std::deque<DecodeJob> queue;
        std::atomic<bool> stopping = false;
        std::size_t idle = 0;
        std::size_t started = 0;
        // Shared by the decodes running; a decode waiting for room gives up once its key is no
        // longer wanted or the pool stops.
        DecodeBudget budget;
        // Bytes of pictures freed since memory was last given back, by the pool's "preview-trim"
        // thread.
        std::mutex freed_mutex;  // held to add or take the count, never longer
        std::condition_variable freed_more;
        std::uint64_t freed = 0;
        bool trimmer_started = false;
    };
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    std::size_t workers = 2;

    // A pool of `workers` threads named "preview-decode", started on the first job. The threads
    // are never joined: a pool that goes away lets them finish their job and end.
    explicit DecodePool(std::size_t workers);
    DecodePool(const DecodePool&) = delete;
    DecodePool& operator=(const DecodePool&) = delete;
    ~DecodePool();

    void submit(DecodeJob job);
    // The caller freed `bytes` of decoded pictures. Once kReleaseEveryBytes were freed and no more
    // came for kReleaseAfterQuiet, the pool's own thread gives the allocator's free memory back to the
    // system: the walk waits for each pool of the allocator in turn, so the UI thread never runs it,
    // and it waits for the pictures (and with them the frames drawing them) to stop arriving.
    void freed(std::uint64_t bytes);
    // Jobs waiting to start (for tests and benchmarks).
    std::size_t queued() const;
};

// The worker count of the program's pool: the cores, at least 2 and at most 8.
std::size_t default_decode_workers();

// The program's pool, made on first use.
std::shared_ptr<DecodePool> shared_decode_pool();

}  // namespace folvin::preview
