/*
 * Admits decodes by ticket, so only the front of the line may take its first share. A hold's first
 * request can block; its later ones just add to the totals, and its destructor returns the sum.
 */
#include "preview/decode_budget.h"

#include <algorithm>
#include <chrono>

namespace folvin::preview {

bool DecodeBudget::take_first(std::uint64_t bytes, const std::function<bool()>& give_up) {
    std::unique_lock lock(mutex);
    const std::uint64_t ticket = next_ticket++;
    line.push_back(ticket);
    for (;;) {
        const bool first = line.front() == ticket;
        // in_use can exceed capacity through take_more, so it is compared first to keep the
        // subtraction from wrapping. With 400 of 512 in use, 112 fits and 113 waits.
        if (first && (holders == 0 || (in_use <= capacity && bytes <= capacity - in_use))) break;
        if (give_up && give_up()) {
            // A decode can give up from anywhere in the line, not just the front.
            line.erase(std::find(line.begin(), line.end(), ticket));
            // The next in line may fit now.
            changed.notify_all();
            return false;
        }
        changed.wait_for(lock, std::chrono::milliseconds(20));
    }
    line.pop_front();
    in_use += bytes;
    ++holders;
    // The next in line may fit beside this one.
    changed.notify_all();
    return true;
}

void DecodeBudget::take_more(std::uint64_t bytes) {
    std::lock_guard lock(mutex);
    in_use += bytes;
}

void DecodeBudget::give_back(std::uint64_t bytes) {
    {
        std::lock_guard lock(mutex);
        in_use -= std::min(in_use, bytes);
        if (holders > 0) --holders;
    }
    changed.notify_all();
}

void DecodeBudget::wake_all() {
    { std::lock_guard lock(mutex); }
    changed.notify_all();
}

bool BudgetHold::ask(std::uint64_t bytes) {
    if (holding) {
        budget.take_more(bytes);
        held += bytes;
        return true;
    }
    if (!budget.take_first(bytes, give_up)) return false;
    holding = true;
    held = bytes;
    return true;
}

BudgetHold::~BudgetHold() {
    if (holding) budget.give_back(held);
}

}  // namespace folvin::preview
