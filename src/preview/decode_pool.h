#pragma once
// The small pool of named "preview-decode" workers every preview decode runs on (images, text
// chunks, PDF pages). A fast-scrolled grid asks for hundreds of thumbnails; they queue here instead
// of starting a thread each, and a queued job whose key the UI no longer asks for is dropped before
// it starts. The decodes running share a memory budget: each waits, before it allocates its
// picture, until its memory fits beside theirs.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "preview/decode_budget.h"

namespace folvin::preview {

// The keys the UI asked for in its latest frame, shared with the queued jobs. Until the first
// frame publishes a set, every key is wanted.
struct WantedKeys {
    std::mutex mutex;
    std::optional<std::unordered_set<std::uint64_t>> keys;

    void publish(std::unordered_set<std::uint64_t> now);
    bool wanted(std::uint64_t key);
};

struct DecodeJob {
    std::uint64_t key = 0;
    std::shared_ptr<WantedKeys> wanted;  // none: always run
    // Decodes (asking the gate before it allocates its picture), sends its one result, wakes the UI.
    std::function<void(const MemoryGate&)> run;
    std::function<void()> drop;          // sends the dropped result, wakes the UI
};

struct DecodePool {
    struct Shared {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<DecodeJob> queue;
        bool stopping = false;
        std::size_t idle = 0;
        std::size_t started = 0;
        // Shared by the decodes running; a decode waiting for room gives up once its key is no
        // longer wanted or the pool stops.
        DecodeBudget budget;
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
    // Jobs waiting to start (for tests and benchmarks).
    std::size_t queued() const;
};

// The worker count of the program's pool: the cores, at least 2 and at most 8.
std::size_t default_decode_workers();

// The program's pool, made on first use.
std::shared_ptr<DecodePool> shared_decode_pool();

}  // namespace folvin::preview
