#pragma once
// A small unbounded channel (a mutex and a deque) for results that workers hand to the UI
// thread. Senders are cheap copies; a send after the receiver is gone is dropped silently.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace folvin::files {

template <class T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    bool receiver_alive = true;
};

template <class T>
struct Sender {
    std::shared_ptr<ChannelState<T>> state;

    // False when the receiver is gone (the value is dropped).
    bool send(T value) const {
        if (!state) return false;
        {
            std::lock_guard lock(state->mutex);
            if (!state->receiver_alive) return false;
            state->queue.push_back(std::move(value));
        }
        state->ready.notify_one();
        return true;
    }
};

template <class T>
struct Receiver {
    std::shared_ptr<ChannelState<T>> state;

    Receiver() : state(std::make_shared<ChannelState<T>>()) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            state = std::move(other.state);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    Sender<T> sender() const { return Sender<T>{state}; }

    // The next value without waiting.
    std::optional<T> try_recv() {
        std::lock_guard lock(state->mutex);
        if (state->queue.empty()) return std::nullopt;
        T v = std::move(state->queue.front());
        state->queue.pop_front();
        return v;
    }

    // Everything queued so far, without waiting.
    std::vector<T> drain() {
        // The senders wait only for the swap: the values are moved out after the lock is let go.
        std::deque<T> taken;
        {
            std::lock_guard lock(state->mutex);
            taken.swap(state->queue);
        }
        return std::vector<T>(std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
    }

    // The next value, waiting at most `timeout` (for workers and tests, never the UI thread).
    template <class Rep, class Period>
    std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(state->mutex);
        if (!state->ready.wait_for(lock, timeout, [&] { return !state->queue.empty(); })) return std::nullopt;
        T v = std::move(state->queue.front());
        state->queue.pop_front();
        return v;
    }

    void close() {
        if (!state) return;
        std::lock_guard lock(state->mutex);
        state->receiver_alive = false;
        state->queue.clear();
    }
};

}  // namespace folvin::files
