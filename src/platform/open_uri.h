#pragma once
// Handing a file or an address to the application the desktop has registered for it
// (Linux: GIO's default handler for a URI; never through a shell).
#include <expected>
#include <string>

namespace folvin::platform {

struct LaunchError {
    int code = 0;
    std::string message;
};

// Starts the default application of `uri` and waits for the launch (not for the application).
std::expected<void, LaunchError> launch_default_for_uri(const std::string& uri);

}  // namespace folvin::platform
