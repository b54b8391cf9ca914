/*
 * Routes each event of the platform loop to the matching hook of App and decides how long the loop
 * may sleep. Before each wait, idle_step gathers the pending deadlines and sets the loop to wake
 * at the earliest, or to wait for an event when there is none. When that time is reached,
 * run_timed_duties compares each duty with the current instant and runs those that are due. Hooks
 * may be unset, so each is tested before it is called.
 */
#include "app/lifecycle/loop_handler.h"

#include <type_traits>
#include <variant>

namespace folvin::app {

std::optional<Instant> earliest_deadline(std::span<const std::optional<Instant>> candidates) {
    std::optional<Instant> best;
    for (const auto& c : candidates)
        if (c && (!best || *c < *best)) best = c;
    return best;
}

std::array<std::optional<Instant>, 4> loop_deadlines(const App& app) {
    std::optional<Instant> search;
    if (app.hooks.search_edit_instant)
        if (auto edited = app.hooks.search_edit_instant(app)) search = *edited + kSearchDebounce;
    // An absent entry means that duty has nothing scheduled and doesn't shorten the wait.
    std::optional<Instant> rename;
    if (app.pending_rename) rename = app.pending_rename->due;
    return {app.flush_deadline, app.watch_deadline, rename, search};
}

void run_timed_duties(App& app, platform::ActiveLoop& loop, Instant now) {
    // 1. Parked background results.
    if (app.hooks.flush_pending) app.hooks.flush_pending(app, loop, now);

    // 2. Folder-watch tick: re-armed on every firing, so the loop wakes at least every 2 seconds.
    if (app.watch_deadline && now >= *app.watch_deadline) {
        if (app.hooks.spawn_dir_watch) app.hooks.spawn_dir_watch(app);
        // Counted from now and not from the old deadline, so a long stall leads to one tick
        // instead of a burst of overdue ones.
        app.watch_deadline = now + kFolderWatchInterval;
    }

    // 3. Slow-click rename.
    if (app.pending_rename && now >= app.pending_rename->due) {
        std::filesystem::path path = std::move(app.pending_rename->path);
        // The request is cleared before the hook runs, so a rename that the hook schedules itself
        // is not wiped afterwards.
        app.pending_rename.reset();
        if (app.hooks.begin_rename) app.hooks.begin_rename(app, loop, std::move(path));
    }

    // 4. Debounced file search.
    if (app.hooks.search_edit_instant) {
        if (auto edited = app.hooks.search_edit_instant(app)) {
            if (now - *edited >= kSearchDebounce && app.hooks.start_file_search) app.hooks.start_file_search(app, loop);
        }
    }
}

void idle_step(App& app, platform::ActiveLoop& loop) {
    if (app.hooks.save_dirty_files) app.hooks.save_dirty_files();
    if (app.hooks.follow_folder) app.hooks.follow_folder(app);
    // Work parked by a handler (a folder's statistics queued by a navigation) is flushed after the
    // frame, without waiting for a worker's wake.
    if (!app.flush_deadline && app.hooks.flush_wanted && app.hooks.flush_wanted(app)) app.flush_deadline = loop.now();
    // Read after the hooks above, so that deadlines they set or clear count for this wait.
    auto deadlines = loop_deadlines(app);
    if (auto next = earliest_deadline(deadlines))
        loop.set_wait_until(*next);
    else
        loop.set_wait();
}

void handle_loop_event(App& app, platform::ActiveLoop& loop, const platform::LoopEvent& event) {
    std::visit(
        [&](const auto& ev) {
            using E = std::decay_t<decltype(ev)>;
            if constexpr (std::is_same_v<E, platform::NewEvents>) {
                // Other causes of a wake skip the duties; their deadlines stay in App, and the
                // next idle_step takes them into account again.
                if (ev.cause == platform::StartCause::resume_time_reached) run_timed_duties(app, loop, loop.now());
            } else if constexpr (std::is_same_v<E, platform::WindowEvent>) {
                if (app.hooks.window_event) app.hooks.window_event(app, loop, ev);
            } else if constexpr (std::is_same_v<E, platform::UserEvent>) {
                if (app.hooks.user_event) app.hooks.user_event(app, loop, AppEvent::from_user_value(ev.value));
            } else if constexpr (std::is_same_v<E, platform::Resumed>) {
                if (app.hooks.resumed) app.hooks.resumed(app, loop);
            } else if constexpr (std::is_same_v<E, platform::AboutToWait>) {
                idle_step(app, loop);
            } else if constexpr (std::is_same_v<E, platform::LoopExiting>) {
                if (app.hooks.exit_sequence) app.hooks.exit_sequence(app);
            }
        },
        event);
}

}  // namespace folvin::app
