#pragma once
// A scripted event source with a fake clock for driving the event-loop core in tests.
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "platform/event_loop.h"

namespace folvin::test {

struct FakeLoopWorld {
    platform::Instant now = platform::Instant{} + std::chrono::hours(1);
    // Events and the instant each becomes available, in order.
    std::deque<std::pair<platform::Instant, platform::SourceEvent>> queue;
    // Every timeout the loop asked to wait for (none: forever).
    std::vector<std::optional<std::chrono::milliseconds>> waits;
    // Set when the loop would have blocked forever with nothing scripted.
    bool blocked_forever = false;
    std::shared_ptr<platform::ProxyLink> link = std::make_shared<platform::ProxyLink>();

    FakeLoopWorld() {
        link->push = [this](std::uint32_t v) {
            queue.emplace_back(now, platform::UserEvent{v});
            return true;
        };
        link->push_quit = [this] {
            queue.emplace_back(now, platform::QuitRequested{});
            return true;
        };
    }

    void post_at(platform::Instant t, platform::SourceEvent ev) { queue.emplace_back(t, ev); }

    platform::EventSource source() {
        platform::EventSource s;
        s.wait = [this](std::optional<std::chrono::milliseconds> timeout) -> std::optional<platform::SourceEvent> {
            waits.push_back(timeout);
            if (!queue.empty() && (!timeout || queue.front().first <= now + *timeout)) {
                if (queue.front().first > now) now = queue.front().first;
                auto ev = queue.front().second;
                queue.pop_front();
                return ev;
            }
            if (!timeout) {
                // Nothing would ever arrive: end the run instead of hanging the test.
                blocked_forever = true;
                return platform::QuitRequested{};
            }
            now += *timeout;
            return std::nullopt;
        };
        s.poll = [this]() -> std::optional<platform::SourceEvent> {
            if (queue.empty() || queue.front().first > now) return std::nullopt;
            auto ev = queue.front().second;
            queue.pop_front();
            return ev;
        };
        s.queued = [this] {
            std::size_t n = 0;
            for (const auto& [at, ev] : queue)
                if (at <= now) ++n;
            return n;
        };
        return s;
    }

    std::function<platform::Instant()> clock() {
        return [this] { return now; };
    }

    int run(const platform::LoopHandler& handler) { return platform::run_loop(source(), clock(), link, handler); }
};

}  // namespace folvin::test
