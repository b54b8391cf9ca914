#include "platform/event_loop.h"

#include <SDL.h>

#include <climits>
#include <utility>

namespace folvin::platform {

bool LoopProxy::send(std::uint32_t value) const {
    if (!link) return false;
    std::lock_guard lock(link->mutex);
    if (link->ended || !link->push) return false;
    return link->push(value);
}

void end_proxy_link(ProxyLink& link) {
    std::lock_guard lock(link.mutex);
    link.ended = true;
    link.push = nullptr;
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
            dispatch(NewEvents{StartCause::wait_cancelled});
            deliver(*ev);
            while (!active.exit_requested) {
                std::optional<SourceEvent> more = source.poll();
                if (!more) break;
                deliver(*more);
            }
        }
        if (!active.exit_requested) dispatch(AboutToWait{});
    }
    dispatch(LoopExiting{});
    if (link) end_proxy_link(*link);
    return 0;
}

namespace {

std::optional<SourceEvent> translate(const SDL_Event& e, std::uint32_t user_type) {
    if (e.type == SDL_QUIT) return QuitRequested{};
    if (e.type == user_type) return UserEvent{static_cast<std::uint32_t>(e.user.code)};
    if (e.type == SDL_WINDOWEVENT) {
        WindowEvent w{e.window.windowID, WindowEventKind::other};
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) w.kind = WindowEventKind::close_requested;
        return w;
    }
    return OtherEvent{};
}

}  // namespace

std::expected<EventLoop, std::string> EventLoop::create() {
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
    loop.link = std::make_shared<ProxyLink>();
    loop.link->push = [type](std::uint32_t value) {
        SDL_Event ev{};
        ev.type = type;
        ev.user.code = static_cast<Sint32>(value);
        return SDL_PushEvent(&ev) == 1;
    };
    return loop;
}

EventLoop::EventLoop(EventLoop&& other) noexcept
    : link(std::move(other.link)),
      user_event_type(other.user_event_type),
      started(std::exchange(other.started, false)) {}

EventLoop& EventLoop::operator=(EventLoop&& other) noexcept {
    if (this != &other) {
        if (started) {
            if (link) end_proxy_link(*link);
            SDL_QuitSubSystem(SDL_INIT_EVENTS);
        }
        link = std::move(other.link);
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
    const std::uint32_t type = user_event_type;
    EventSource source;
    source.wait = [type](std::optional<std::chrono::milliseconds> timeout) -> std::optional<SourceEvent> {
        SDL_Event e;
        int ms = -1;
        if (timeout) ms = timeout->count() > INT_MAX ? INT_MAX : static_cast<int>(timeout->count());
        if (SDL_WaitEventTimeout(&e, ms) != 1) return std::nullopt;
        return translate(e, type);
    };
    source.poll = [type]() -> std::optional<SourceEvent> {
        SDL_Event e;
        if (SDL_PollEvent(&e) != 1) return std::nullopt;
        return translate(e, type);
    };
    int rc = run_loop(source, [] { return LoopClock::now(); }, link, handler);
    started = false;
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    return rc;
}

}  // namespace folvin::platform
