#pragma once
// The memory the decodes in flight may hold together. A decoder that has read its picture's header
// says how many bytes its decode will hold (what its library keeps of the picture, its own rows and
// the result) before it allocates them, and waits until they fit beside those of the decodes
// running. Decodes wait in the order they asked, so a large one is not passed for good by small
// ones; one larger than the whole budget waits until no other decode holds any and runs alone. A
// decode that already holds a part never waits for more (it takes it at once), so decodes never
// wait on each other in a circle. Only decode workers touch a budget, never the UI thread.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace folvin::preview {

// Asked by a decoder before it allocates the memory of its decode: true to go on, false when the
// decode was given up while it waited (the decode then ends as cancelled). An empty gate always
// lets the decode go on.
using MemoryGate = std::function<bool(std::uint64_t bytes)>;

// The budget of the program's decode pool.
inline constexpr std::uint64_t kDecodeBudgetBytes = 512ull << 20;

struct DecodeBudget {
    std::uint64_t capacity = kDecodeBudgetBytes;
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t in_use = 0;          // bytes held by the decodes running
    std::size_t holders = 0;           // decodes holding a part
    std::deque<std::uint64_t> line;    // tickets of the decodes waiting, in the order they asked
    std::uint64_t next_ticket = 0;

    explicit DecodeBudget(std::uint64_t capacity = kDecodeBudgetBytes) : capacity(capacity) {}

    // A decode holding nothing yet takes `bytes`: waits for its turn and for room (room enough: the
    // bytes fit beside what is held, or nothing is held), checking `give_up` whenever something
    // changes and at least every 20 ms. False when it gave up.
    bool take_first(std::uint64_t bytes, const std::function<bool()>& give_up);
    // A decode holding a part takes `bytes` more without waiting.
    void take_more(std::uint64_t bytes);
    // A decode ends: gives back all it held.
    void give_back(std::uint64_t bytes);
    // Every waiting decode checks `give_up` again (the pool stops).
    void wake_all();
};

// One decode's hold on a budget: asked through its gate, given back when the decode ends.
struct BudgetHold {
    DecodeBudget& budget;
    std::function<bool()> give_up;
    std::uint64_t held = 0;
    bool holding = false;

    BudgetHold(DecodeBudget& budget, std::function<bool()> give_up) : budget(budget), give_up(std::move(give_up)) {}
    BudgetHold(const BudgetHold&) = delete;
    BudgetHold& operator=(const BudgetHold&) = delete;
    ~BudgetHold();

    bool ask(std::uint64_t bytes);
    MemoryGate gate() {
        return [this](std::uint64_t bytes) { return ask(bytes); };
    }
};

}  // namespace folvin::preview
