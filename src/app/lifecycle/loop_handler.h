#pragma once
// The one event-loop handler: sends every loop event to the handler of its kind, runs the timed duties
// when a deadline has passed, saves dirty settings files before the loop sleeps and chooses how long it
// sleeps (until the earliest deadline, or until the next event when none is set).
#include <optional>
#include <span>

#include "app/app.h"
#include "platform/event_loop.h"

namespace folvin::app {

void handle_loop_event(App& app, platform::ActiveLoop& loop, const platform::LoopEvent& event);

// The duties run when the loop woke because its wait-until instant passed, in order: flush, folder-watch
// tick, slow-click rename, debounced file search.
void run_timed_duties(App& app, platform::ActiveLoop& loop, Instant now);

// Before the loop sleeps: saves dirty files, then wait-until the earliest deadline, or wait.
void idle_step(App& app, platform::ActiveLoop& loop);

// The earliest of the instants that are set; of equal instants the first. None when none is set.
std::optional<Instant> earliest_deadline(std::span<const std::optional<Instant>> candidates);

// The four deadlines in their order: flush, folder watch, slow-click rename, search debounce.
std::array<std::optional<Instant>, 4> loop_deadlines(const App& app);

}  // namespace folvin::app
