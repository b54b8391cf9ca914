#pragma once
// The event loop: one handler receives every event; the loop sleeps until an event arrives or until the
// wait-until instant the handler chose has passed. It never polls.
//
// The loop core (run_loop) takes its event source and its clock as parameters, so a test can drive it with
// scripted events and a fake clock; EventLoop binds it to SDL's event queue and the steady clock.
//
// How the SDL-backed loop blocks: while no window exists, SDL's own wait does not block (it checks its queue
// about every millisecond), so the loop blocks on its own wake-up (an eventfd) that every post and every quit
// request rings right after queueing its SDL event; it then drains SDL's queue. Once a window exists, SDL's
// wait blocks on the display connection and a post from another thread wakes it, so the loop waits there.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace folvin::platform {

using LoopClock = std::chrono::steady_clock;
using Instant = LoopClock::time_point;

// Why the loop woke up.
enum class StartCause {
    init,                 // the loop has just started
    wait_cancelled,       // an event arrived before the wait-until instant (or while waiting forever)
    resume_time_reached,  // the wait-until instant has passed (events that came with it follow)
};

struct NewEvents {
    StartCause cause = StartCause::init;
};
struct Resumed {};
enum class WindowEventKind {
    close_requested,
    other,             // anything the program does not act on
    resized,           // width, height: the new inner size in physical pixels (0 when minimised)
    focus_gained,
    focus_lost,
    redraw_requested,  // the window must be drawn again (a redraw request, or exposed)
    pointer_moved,     // x, y
    pointer_left,
    mouse_button,      // button, pressed, x, y
    wheel,             // wheel_x, wheel_y (lines, or pixels when pixel_delta), x, y
    key,               // key (KeyCode ordinal), pressed, repeat, text (what the key produces, if any)
    text_input,        // text: committed text
    text_editing,      // text: the composition, caret at cursor
    theme_changed,     // light: the desktop now prefers a light theme
    caption_pressed,   // a left press on the draggable caption, which the window system took to move the window
};

// Modifier bits of WindowEvent::mods.
inline constexpr std::uint8_t kModShift = 1;
inline constexpr std::uint8_t kModCtrl = 2;
inline constexpr std::uint8_t kModAlt = 4;
inline constexpr std::uint8_t kModSuper = 8;

// Mouse buttons of WindowEvent::button.
inline constexpr std::uint8_t kButtonLeft = 1;
inline constexpr std::uint8_t kButtonMiddle = 2;
inline constexpr std::uint8_t kButtonRight = 3;
inline constexpr std::uint8_t kButtonBack = 4;
inline constexpr std::uint8_t kButtonForward = 5;

// One event of a window. Positions are physical pixels from the inner area's top-left corner.
struct WindowEvent {
    std::uint32_t window_id = 0;
    WindowEventKind kind = WindowEventKind::other;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double x = 0;
    double y = 0;
    float wheel_x = 0;
    float wheel_y = 0;
    bool pixel_delta = false;
    std::uint8_t button = 0;
    bool pressed = false;
    bool repeat = false;
    bool light = false;
    std::uint8_t key = 0;
    std::uint8_t mods = 0;  // kMod* bits at the time of the event
    std::int32_t cursor = 0;
    std::string text;
};
// A value posted through a LoopProxy.
struct UserEvent {
    std::uint32_t value = 0;
};
struct AboutToWait {};
struct LoopExiting {};

using LoopEvent = std::variant<NewEvents, Resumed, WindowEvent, UserEvent, AboutToWait, LoopExiting>;

// What an event source delivers to the loop core. A quit request (the last window closed by the system,
// SIGINT, SIGTERM) ends the loop; other events of the system that nobody handles wake the loop only.
struct QuitRequested {};
struct OtherEvent {};
using SourceEvent = std::variant<QuitRequested, WindowEvent, UserEvent, OtherEvent>;

// Shared between the loop and every proxy copy. Once ended is set, nothing is posted any more.
struct ProxyLink {
    std::mutex mutex;
    bool ended = false;
    std::function<bool(std::uint32_t)> push;
    std::function<bool()> push_quit;  // queues a quit request
};

// Posts user events to the loop from any thread.
struct LoopProxy {
    std::shared_ptr<ProxyLink> link;

    // False when the loop has ended (or the event could not be queued).
    bool send(std::uint32_t value) const;
    // Ends the loop as a quit request of the system does; false when it has ended already.
    bool request_quit() const;
};

// Marks the loop as ended: every later send through its proxies fails.
void end_proxy_link(ProxyLink& link);

// What a window is created with. Sizes are logical pixels; none leaves the choice to the system.
struct WindowSize {
    double width = 0;
    double height = 0;
};
struct WindowAttributes {
    std::string title;
    std::optional<WindowSize> inner_size;
    std::optional<WindowSize> min_inner_size;
    bool visible = true;
    bool decorations = true;
};

// The loop as the handler sees it while an event is being handled.
struct ActiveLoop {
    std::function<Instant()> clock;
    LoopProxy proxy;
    std::optional<Instant> wait_until;  // none: wait for the next event, however long
    bool exit_requested = false;

    Instant now() const { return clock(); }
    void set_wait() { wait_until.reset(); }
    void set_wait_until(Instant t) { wait_until = t; }
    void exit() { exit_requested = true; }
    LoopProxy create_proxy() const { return proxy; }
};

using LoopHandler = std::function<void(ActiveLoop&, LoopEvent)>;

struct EventSource {
    // Blocks until the next event or until the timeout has passed (none: no timeout); none on time-out. It
    // may return none early (a stray wake-up): the loop then waits again for what is left.
    std::function<std::optional<SourceEvent>(std::optional<std::chrono::milliseconds>)> wait;
    // The next event already queued, without blocking.
    std::function<std::optional<SourceEvent>()> poll;
    // How many events are queued now; the loop delivers no more than these after the one that woke it.
    // Empty: unknown, and the loop takes what poll gives until it gives none.
    std::function<std::size_t()> queued;
};

// How long to block for a wait-until instant: none without one (wait forever), zero when it has passed,
// else the time left rounded up to the next whole millisecond, so the loop never wakes just too early.
std::optional<std::chrono::milliseconds> wait_timeout(std::optional<Instant> wait_until, Instant now);

// Runs the loop until the handler asks it to exit or a quit request arrives. Order of events: new-events
// (init), resumed, about-to-wait; then per wake-up: new-events with its cause (resume-time-reached whenever
// the wait-until instant has passed at the wake-up, even with events queued), the events queued at the
// wake-up (later ones wait for the next wake-up), about-to-wait;
// at the end loop-exiting, after which the link is ended. Returns the exit code (0).
int run_loop(const EventSource& source, std::function<Instant()> clock, std::shared_ptr<ProxyLink> link,
             const LoopHandler& handler);

// The loop's own wake-up: an eventfd. Rings coalesce until a wait takes them. Any thread may ring it.
struct LoopWakeup {
    int fd = -1;

    static std::expected<std::shared_ptr<LoopWakeup>, std::string> create();

    LoopWakeup() = default;
    LoopWakeup(const LoopWakeup&) = delete;
    LoopWakeup& operator=(const LoopWakeup&) = delete;
    ~LoopWakeup();

    void ring() const;
    // Blocks until rung or until the timeout has passed (none: no timeout). True when it was rung; the
    // rings are taken. A wait cut short by a signal handler returns false early.
    bool wait(std::optional<std::chrono::milliseconds> timeout) const;
};

// The code that creates and destroys the process's windows reports them, so that the loop knows which way
// to block (see the top of this file). Any thread.
void note_window_created();
void note_window_destroyed();
bool any_window_exists();

// What the SDL-backed event source is made of. SDL's event subsystem must be started (EventLoop::create).
struct SdlSourceParts {
    std::uint32_t user_event_type = 0;
    // Blocks while no window exists; true when woken by a ring (LoopWakeup::wait in the program).
    std::function<bool(std::optional<std::chrono::milliseconds>)> block;
    // Whether a window exists (any_window_exists in the program).
    std::function<bool()> window_exists;
};

// The event source over SDL's queue. A wait first takes what is queued; otherwise it blocks as described
// at the top of this file and then takes what has arrived (none when nothing has: a time-out or a stray ring).
EventSource sdl_event_source(SdlSourceParts parts);

// The process's event loop over SDL's event queue. It needs no display: only SDL's event subsystem is
// started, without SDL's signal handlers (SIGINT and SIGTERM are the signal-wait thread's, see signals.h).
// Create and run it on the main thread.
struct EventLoop {
    std::shared_ptr<ProxyLink> link;
    std::shared_ptr<LoopWakeup> wakeup;
    std::uint32_t user_event_type = 0;
    bool started = false;

    static std::expected<EventLoop, std::string> create();

    EventLoop() = default;
    EventLoop(EventLoop&& other) noexcept;
    EventLoop& operator=(EventLoop&& other) noexcept;
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;
    ~EventLoop();

    LoopProxy create_proxy() const { return LoopProxy{link}; }

    // Runs until exit; the loop cannot be run twice.
    int run(const LoopHandler& handler);
};

}  // namespace folvin::platform
