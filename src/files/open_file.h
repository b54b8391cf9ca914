#pragma once
// Opening a file, or a web address, with the application the desktop has registered for it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folvin::files {

// The address handed to the desktop: an absolute path becomes a file URI; http, https, mailto and
// file addresses pass unchanged. Anything else (relative paths, other schemes) is refused, so
// that no text can make the launcher run something other than the default application of a file.
std::optional<std::string> open_target_uri(std::string_view text);

// A launch that failed: what was to be opened and the system's reason.
struct LaunchFailure {
    std::string target;
    std::string reason;
    bool operator==(const LaunchFailure&) const = default;
};

// The thread body: launches the default application. A failure writes one line to the error stream
// and is kept for the UI (take_launch_failures), which is woken to say so.
void open_with_default_app(const std::string& text);

// The failures kept since the last call (UI thread).
std::vector<LaunchFailure> take_launch_failures();

// The toast text of a failure, in words of the interface language: what could not be opened and why.
std::string launch_failure_text(const LaunchFailure& failure);

// "<what> “<name>”: <why>" in the interface language (`zh` or `en` as <what>), a path named by its
// last component: the words of every failure to act on one item.
std::string item_failure_text(std::string_view zh, std::string_view en, std::string_view target,
                              std::string_view reason);

// Starts an unnamed, detached thread running open_with_default_app on a copy of the text.
void spawn_open_with_default_app(std::string_view text);

}  // namespace folvin::files
