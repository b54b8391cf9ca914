#pragma once
// Requests that UI code leaves in UiState because they need the window or the loop, carried out after
// every window event in a fixed order: the graphics-adapter switch (a new window and surface on the
// wanted adapter), the window title, quit, dragging files out of the window.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/event_loop.h"

namespace folvin::app {

struct App;

enum class AdapterSwitchOutcome {
    already_current,  // the target is the adapter in use: nothing changes
    no_window,
    window_failed,    // the new window could not be made; the old one stays
    no_gpu,
    device_failed,    // no surface, adapter or device for the new window; the old one stays
    switched,         // the app runs on the new window and device
};

// The switch to an adapter by name (none: the automatic choice). The preference is stored first,
// whatever the outcome. Failures are reported on standard error and leave the old window working.
AdapterSwitchOutcome switch_adapter(App& app, std::optional<std::string> wanted);

// Files dragged out of the window: a drag to another program while the button stays held, offering
// the files as a copy. Paths from different folders start no drag. True when a drag ran.
bool drag_out_files(App& app, const std::vector<std::filesystem::path>& paths);

// The input method's state for the field that now has the keyboard, then the queued requests in order:
// adapter switch, title, quit, drag-out (a quit leaves the drag for the next event). Only while the UI
// state exists.
void carry_out_after_event(App& app, platform::ActiveLoop& loop);

}  // namespace folvin::app
