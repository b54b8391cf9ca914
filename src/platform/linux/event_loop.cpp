#include "platform/event_loop.h"
#include "platform/linux/sdl_events.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>

namespace folvin::platform {

bool LoopProxy::send(std::uint32_t value) const {
    if (!link) return false;
    std::lock_guard lock(link->mutex);
    if (link->ended || !link->push) return false;
    return link->push(value);
}

bool LoopProxy::request_quit() const {
    if (!link) return false;
    std::lock_guard lock(link->mutex);
    if (link->ended || !link->push_quit) return false;
    return link->push_quit();
}

void end_proxy_link(ProxyLink& link) {
    std::lock_guard lock(link.mutex);
    link.ended = true;
    link.push = nullptr;
    link.push_quit = nullptr;
}

std::optional<std::chrono::milliseconds> wait_timeout(std::optional<Instant> wait_until, Instant now) {
    using std::chrono::milliseconds;
    if (!wait_until) return std::nullopt;
    if (*wait_until <= now) return milliseconds(0);
    return std::chrono::ceil<milliseconds>(*wait_until - now);
}

int run_loop(const EventSource& source, std::function<Instant()> clock, std::shared_ptr<ProxyLink> link,
             const LoopHandler& handler) {
    ActiveLoop active{std::move(clock), LoopProxy{link}, std::nullopt, false};
    auto dispatch = [&](LoopEvent ev) { handler(active, std::move(ev)); };
    auto deliver = [&](SourceEvent& ev) {
        if (std::holds_alternative<QuitRequested>(ev))
            active.exit();
        else if (auto* w = std::get_if<WindowEvent>(&ev))
            dispatch(*w);
        else if (auto* u = std::get_if<UserEvent>(&ev))
            dispatch(*u);
    };

    dispatch(NewEvents{StartCause::init});
    if (!active.exit_requested) dispatch(Resumed{});
    if (!active.exit_requested) dispatch(AboutToWait{});
    while (!active.exit_requested) {
        std::optional<Instant> deadline = active.wait_until;
        std::optional<SourceEvent> ev = source.wait(wait_timeout(deadline, active.now()));
        if (!ev) {
            // A time-out before the instant (a long wait cut into pieces) is no wake-up.
            if (!deadline || active.now() < *deadline) continue;
            dispatch(NewEvents{StartCause::resume_time_reached});
        } else {
            // The cause is judged by the clock, not by what ended the wait: once the instant has passed it
            // is reached even when events are queued too, so a steady stream of events cannot hold the
            // timed work back for ever.
            const bool reached = deadline && active.now() >= *deadline;
            dispatch(NewEvents{reached ? StartCause::resume_time_reached : StartCause::wait_cancelled});
            // Only what was queued at the wake-up belongs to it. Events posted meanwhile (a handler that
            // posts again at once, a thread posting back to back) wait for the next wake-up, so every
            // batch ends with the idle step and the deadlines are looked at again.
            std::size_t budget = source.queued ? source.queued() : SIZE_MAX;
            deliver(*ev);
            while (!active.exit_requested && budget > 0) {
                std::optional<SourceEvent> more = source.poll();
                if (!more) break;
                --budget;
                deliver(*more);
            }
        }
        if (!active.exit_requested) dispatch(AboutToWait{});
    }
    dispatch(LoopExiting{});
    if (link) end_proxy_link(*link);
    return 0;
}

std::expected<std::shared_ptr<LoopWakeup>, std::string> LoopWakeup::create() {
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return std::unexpected(std::string("eventfd: ") + std::strerror(errno));
    auto w = std::make_shared<LoopWakeup>();
    w->fd = fd;
    return w;
}

LoopWakeup::~LoopWakeup() {
    if (fd >= 0) ::close(fd);
}

void LoopWakeup::ring() const {
    // Only a counter at its maximum refuses the add, and that one wakes the waiter anyway.
    std::uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

bool LoopWakeup::wait(std::optional<std::chrono::milliseconds> timeout) const {
    int ms = -1;
    if (timeout) ms = timeout->count() > INT_MAX ? INT_MAX : static_cast<int>(std::max<std::int64_t>(timeout->count(), 0));
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    std::uint64_t count = 0;
    return ::read(fd, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
}

namespace {

std::atomic<int> g_window_count{0};

std::optional<SourceEvent> translate(const SDL_Event& e, std::uint32_t user_type) {
    if (e.type == SDL_QUIT) return QuitRequested{};
    if (e.type == user_type) return UserEvent{static_cast<std::uint32_t>(e.user.code)};
    if (auto w = translate_sdl_window_event(e)) {
        attach_key_text(*w);
        return std::move(*w);
    }
    return OtherEvent{};
}

// The next queued event, without blocking. SDL_PeepEvents (unlike SDL_PollEvent) has no poll cycle: it
// never stops at the end-of-cycle marker while later events wait behind it.
std::optional<SourceEvent> take_queued(std::uint32_t user_type) {
    SDL_PumpEvents();
    SDL_Event e;
    if (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1) return std::nullopt;
    return translate(e, user_type);
}

}  // namespace

void note_window_created() { g_window_count.fetch_add(1, std::memory_order_acq_rel); }

void note_window_destroyed() { g_window_count.fetch_sub(1, std::memory_order_acq_rel); }

bool any_window_exists() { return g_window_count.load(std::memory_order_acquire) > 0; }

EventSource sdl_event_source(SdlSourceParts parts) {
    auto shared = std::make_shared<const SdlSourceParts>(std::move(parts));
    EventSource source;
    source.poll = [shared] { return take_queued(shared->user_event_type); };
    source.queued = [] {
        SDL_PumpEvents();
        int n = SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
        return n > 0 ? static_cast<std::size_t>(n) : std::size_t{0};
    };
    source.wait = [shared](std::optional<std::chrono::milliseconds> timeout) -> std::optional<SourceEvent> {
        const SdlSourceParts& p = *shared;
        if (auto ev = take_queued(p.user_event_type)) return ev;
        if (timeout && timeout->count() <= 0) return std::nullopt;
        if (!p.window_exists()) {
            // Every post rings after its event is queued: a ring that lands between the take above and
            // this wait still ends the wait at once.
            p.block(timeout);
            return take_queued(p.user_event_type);
        }
        // SDL blocks on the display connection here; rings are not needed, drop the ones stored up.
        p.block(std::chrono::milliseconds(0));
        SDL_Event e;
        int ms = -1;
        if (timeout) ms = timeout->count() > INT_MAX ? INT_MAX : static_cast<int>(timeout->count());
        if (SDL_WaitEventTimeout(&e, ms) != 1) return std::nullopt;
        return translate(e, p.user_event_type);
    };
    return source;
}

std::expected<EventLoop, std::string> EventLoop::create() {
    // SIGINT and SIGTERM belong to the signal-wait thread; SDL's handlers would only set a flag that is
    // seen at the next wake-up.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    auto wakeup = LoopWakeup::create();
    if (!wakeup) return std::unexpected(wakeup.error());
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) return std::unexpected(std::string(SDL_GetError()));
    Uint32 type = SDL_RegisterEvents(1);
    if (type == static_cast<Uint32>(-1)) {
        std::string err = "no user event type left";
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        return std::unexpected(err);
    }
    EventLoop loop;
    loop.started = true;
    loop.user_event_type = type;
    loop.wakeup = std::move(*wakeup);
    loop.link = std::make_shared<ProxyLink>();
    loop.link->push = [type, w = loop.wakeup](std::uint32_t value) {
        SDL_Event ev{};
        ev.type = type;
        ev.user.code = static_cast<Sint32>(value);
        if (SDL_PushEvent(&ev) != 1) return false;
        w->ring();
        return true;
    };
    loop.link->push_quit = [w = loop.wakeup] {
        SDL_Event ev{};
        ev.type = SDL_QUIT;
        if (SDL_PushEvent(&ev) != 1) return false;
        w->ring();
        return true;
    };
    return loop;
}

EventLoop::EventLoop(EventLoop&& other) noexcept
    : link(std::move(other.link)),
      wakeup(std::move(other.wakeup)),
      user_event_type(other.user_event_type),
      started(std::exchange(other.started, false)) {}

EventLoop& EventLoop::operator=(EventLoop&& other) noexcept {
    if (this != &other) {
        if (started) {
            if (link) end_proxy_link(*link);
            SDL_QuitSubSystem(SDL_INIT_EVENTS);
        }
        link = std::move(other.link);
        wakeup = std::move(other.wakeup);
        user_event_type = other.user_event_type;
        started = std::exchange(other.started, false);
    }
    return *this;
}

EventLoop::~EventLoop() {
    if (!started) return;
    if (link) end_proxy_link(*link);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

int EventLoop::run(const LoopHandler& handler) {
    if (!started) return 1;
    SdlSourceParts parts;
    parts.user_event_type = user_event_type;
    parts.block = [w = wakeup](std::optional<std::chrono::milliseconds> timeout) { return w->wait(timeout); };
    parts.window_exists = [] { return any_window_exists(); };
    int rc = run_loop(sdl_event_source(std::move(parts)), [] { return LoopClock::now(); }, link, handler);
    started = false;
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    return rc;
}

}  // namespace folvin::platform
