#pragma once
// Opening a file with an application the user picks (Linux: the desktop portal's OpenURI chooser
// where a portal runs; otherwise the caller offers GIO's applications for the file's content type and
// launches the chosen one).
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/service_error.h"

namespace folvin::platform {

// Whether a desktop portal runs (or can be started) on the session bus. Never autolaunches a bus.
bool open_with_portal_available(int timeout_ms = 250);

// Asks the portal to open the file with the application the user chooses in its own dialog (OpenFile
// with `ask` set; the file goes over as an open descriptor, never as a command). Returns once the
// portal took the request.
std::expected<void, ServiceError> open_with_portal(const std::filesystem::path& path);

struct AppChoice {
    std::string id;    // the desktop entry's id ("org.gnome.eog.desktop")
    std::string name;  // its display name
    bool operator==(const AppChoice&) const = default;
};

// The applications registered for the file's content type (guessed from its name and its first
// bytes), the default one first. Empty when none is known.
std::vector<AppChoice> applications_for_file(const std::filesystem::path& path);

// Starts the application with the file (as a URI or path argument of its desktop entry; never a shell
// command line) and waits for the launch, not for the application.
std::expected<void, ServiceError> launch_application(const std::string& app_id, const std::filesystem::path& path);

}  // namespace folvin::platform
