#pragma once
// The first resume: the window, the GPU, the settings files, the workspace, the UI state and the first
// frame, after which the window is shown.
#include <filesystem>
#include <optional>

#include "app/app.h"

namespace folvin::app {

// The whole start-up on the first resume; a resume that finds the window does nothing. No display: the
// program ends at once with a one-line error and status 1.
void resumed(App& app, platform::ActiveLoop& loop);

// The folder a command-line path opens, as an absolute path: the path itself for a folder (links
// followed), the parent folder for a file, none when the path does not exist.
std::optional<std::filesystem::path> resolve_start_path(const std::filesystem::path& path);

// What the window system is told lies under a point (physical pixels): resize edges, the empty caption.
platform::WindowHit window_hit_at(const App& app, double x, double y);

}  // namespace folvin::app
