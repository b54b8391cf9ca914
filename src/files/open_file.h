#pragma once
// Opening a file, or a web address, with the application the desktop has registered for it.
#include <optional>
#include <string>
#include <string_view>

namespace folvin::files {

// The address handed to the desktop: an absolute path becomes a file URI; http, https, mailto and
// file addresses pass unchanged. Anything else (relative paths, other schemes) is refused, so
// that no text can make the launcher run something other than the default application of a file.
std::optional<std::string> open_target_uri(std::string_view text);

// The thread body: launches the default application; a failure writes one line to the error stream.
void open_with_default_app(const std::string& text);

// Starts an unnamed, detached thread running open_with_default_app on a copy of the text.
void spawn_open_with_default_app(std::string_view text);

}  // namespace folvin::files
