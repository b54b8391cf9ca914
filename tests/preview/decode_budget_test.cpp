// The decode pool's memory budget: a decode waits for room beside the decodes running, one larger
// than the whole budget runs alone, decodes get in in the order they asked, and a waiting decode
// given up leaves the line without holding up the next (in the pool: its key no longer wanted).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "preview/decode_budget.h"
#include "preview/decode_pool.h"
#include "preview/image_makers.h"
#include "preview/preview_cache.h"
#include "preview/texture_keys.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

using namespace std::chrono_literals;
using preview::BudgetHold;
using preview::DecodeBudget;

// A decode on its own thread that asks for `bytes` and holds them until told to end.
struct Decode {
    std::promise<bool> asked;
    std::future<bool> got = asked.get_future();
    std::promise<void> end;
    std::atomic<bool> give_up{false};
    std::thread thread;

    Decode(DecodeBudget& budget, std::uint64_t bytes) {
        thread = std::thread([this, &budget, bytes, ended = end.get_future()]() mutable {
            BudgetHold hold(budget, [this] { return give_up.load(); });
            const bool ok = hold.ask(bytes);
            asked.set_value(ok);
            if (ok) ended.wait();
        });
    }
    // Taken within a few seconds (a deadline, not a wait for something that must not happen).
    bool taken() { return got.wait_for(5s) == std::future_status::ready && got.get(); }
    bool still_waiting() { return got.wait_for(50ms) == std::future_status::timeout; }
    void finish() {
        end.set_value();
        thread.join();
    }
    ~Decode() {
        if (thread.joinable()) {
            give_up = true;
            try {
                end.set_value();
            } catch (const std::future_error&) {
            }
            thread.join();
        }
    }
};

TEST(DecodeBudget, ADecodeWaitsForRoomAndOneLargerThanTheBudgetRunsAlone) {
    DecodeBudget budget(100);
    Decode a(budget, 60);
    ASSERT_TRUE(a.taken());
    Decode b(budget, 30);
    ASSERT_TRUE(b.taken()) << "90 of 100 fit";
    Decode c(budget, 20);
    EXPECT_TRUE(c.still_waiting()) << "110 of 100 do not";
    a.finish();
    ASSERT_TRUE(c.taken());
    // Larger than the whole budget: waits until no other decode holds any, then runs alone.
    Decode big(budget, 250);
    EXPECT_TRUE(big.still_waiting());
    b.finish();
    EXPECT_TRUE(big.still_waiting()) << "c still holds 20";
    // Decodes get in in the order they asked: a small one that would fit waits behind the large one.
    Decode small(budget, 1);
    EXPECT_TRUE(small.still_waiting());
    c.finish();
    ASSERT_TRUE(big.taken());
    EXPECT_TRUE(small.still_waiting()) << "the large one runs alone";
    EXPECT_EQ(budget.in_use, 250u);
    big.finish();
    ASSERT_TRUE(small.taken());
    small.finish();
    EXPECT_EQ(budget.in_use, 0u);
    EXPECT_EQ(budget.holders, 0u);
}

TEST(DecodeBudget, ADecodeHoldingAPartTakesMoreWithoutWaiting) {
    DecodeBudget budget(100);
    Decode other(budget, 90);
    ASSERT_TRUE(other.taken());
    // 5 fit beside the other's 90; more is then taken at once, as the decoder of an ICO's entry does
    // after the file was read: a decode holding a part never waits on another.
    BudgetHold hold(budget, [] { return false; });
    ASSERT_TRUE(hold.ask(5));
    EXPECT_TRUE(hold.ask(50));
    EXPECT_EQ(budget.in_use, 145u);
    EXPECT_EQ(budget.holders, 2u);
    other.finish();
}

TEST(DecodeBudget, AWaitingDecodeGivenUpLeavesTheLineAndTheNextGetsIn) {
    DecodeBudget budget(100);
    Decode holder(budget, 80);
    ASSERT_TRUE(holder.taken());
    Decode large(budget, 50);
    EXPECT_TRUE(large.still_waiting());
    Decode small(budget, 10);
    EXPECT_TRUE(small.still_waiting()) << "behind the large one";
    large.give_up = true;
    EXPECT_EQ(large.got.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(large.got.get());
    ASSERT_TRUE(small.taken()) << "10 fit beside 80 once the large one left";
    EXPECT_EQ(budget.in_use, 90u);
    small.finish();
    holder.finish();
    large.thread.join();
    EXPECT_EQ(budget.in_use, 0u);
}

TEST(DecodePool, ADecodeWaitingForMemoryIsDroppedOnceNoFrameWantsIt) {
    std::atomic<int> wakes{0};
    preview::PreviewState state =
        preview::PreviewState::make([&] { ++wakes; }, std::make_shared<preview::DecodePool>(2));
    // One job holds the whole budget until released.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto holding = std::make_shared<std::atomic<bool>>(false);
    state.pool->submit({0, nullptr, [released, holding](const preview::MemoryGate& gate) {
                            *holding = gate(preview::kDecodeBudgetBytes);
                            released.wait();
                        },
                        {}});
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!*holding && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(*holding);
    TempDir dir;
    const auto a = dir.path / "a.png";
    write_bytes(a, make_png(Picture::solid(64, 64, {9, 9, 9, 255})));
    preview::FrameRequests frame;
    frame.images = {{a, preview::thumb_key(a), 256}};
    ASSERT_EQ(preview::start_decodes(state, frame), 1u);
    // The decode started on the second worker and waits for memory; the next frame no longer asks
    // for it. It ends as dropped (asked again when wanted), while the first job still holds all.
    preview::start_decodes(state, preview::FrameRequests{});
    while (!state.cache.pending.empty() && std::chrono::steady_clock::now() < deadline) {
        preview::drain_preview_channels(state);
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_TRUE(state.cache.pending.empty()) << "the waiting decode never gave up";
    EXPECT_FALSE(state.cache.failed.contains(preview::thumb_key(a)));
    EXPECT_TRUE(state.parked.empty());
    // Asked again once the memory is free, it loads.
    release.set_value();
    ASSERT_EQ(preview::start_decodes(state, frame), 1u);
    while (!state.cache.loaded(preview::thumb_key(a)) && std::chrono::steady_clock::now() < deadline) {
        preview::drain_preview_channels(state);
        preview::ingest_decoded_images(state, {});
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_TRUE(state.cache.loaded(preview::thumb_key(a)));
}

TEST(DecodePool, APoolThatGoesAwayEndsTheDecodesWaitingForMemory) {
    auto pool = std::make_shared<preview::DecodePool>(2);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto holding = std::make_shared<std::atomic<bool>>(false);
    auto second = std::make_shared<std::promise<bool>>();
    auto second_done = second->get_future();
    pool->submit({0, nullptr, [released, holding](const preview::MemoryGate& gate) {
                      *holding = gate(preview::kDecodeBudgetBytes);
                      released.wait();
                  },
                  {}});
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!*holding && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(*holding);
    pool->submit({1, nullptr, [second](const preview::MemoryGate& gate) { second->set_value(gate(1)); }, {}});
    EXPECT_EQ(second_done.wait_for(50ms), std::future_status::timeout) << "no room while the first holds all";
    pool.reset();
    ASSERT_EQ(second_done.wait_for(5s), std::future_status::ready) << "still waiting after the pool went away";
    EXPECT_FALSE(second_done.get());
    release.set_value();
}

}  // namespace
}  // namespace folvin::test
