/*
 * Passes menu requests through a queue guarded by one mutex, with a closed flag that lets the
 * receiver drain what was already sent before it gets nullopt.
 */
#include "menus/menu_protocol.h"

namespace folvin::menus {

bool RequestSender::send(MenuRequest request) const {
    if (!queue) return false;
    {
        std::lock_guard lock(queue->mutex);
        if (queue->closed) return false;
        queue->queue.push_back(std::move(request));
    }
    queue->ready.notify_one();
    return true;
}

void RequestSender::close() {
    if (!queue) return;
    {
        std::lock_guard lock(queue->mutex);
        queue->closed = true;
    }
    queue->ready.notify_all();
    // Once the pointer is gone, a second close, such as the destructor's, returns at once.
    queue.reset();
}

std::optional<MenuRequest> RequestReceiver::recv() {
    std::unique_lock lock(queue->mutex);
    queue->ready.wait(lock, [&] { return !queue->queue.empty() || queue->closed; });
    if (queue->queue.empty()) return std::nullopt;
    MenuRequest r = std::move(queue->queue.front());
    queue->queue.pop_front();
    return r;
}

}  // namespace folvin::menus
