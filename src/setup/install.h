#pragma once
// Installing the program for the current user and removing it again. An installation is a folder
// (by default $XDG_DATA_HOME/folvin) holding the executable, version.txt and the installation's record,
// plus the program's entry in the application menu and the system integrations the user chose.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "setup/integrations.h"

namespace folvin::setup {

// The running program's version.
std::string current_version();

// The version an installation folder holds: version.txt, valid UTF-8, white space trimmed at both ends;
// none for a missing, unreadable, empty or invalid file.
std::optional<std::string> read_installed_version(const std::filesystem::path& folder);

// What the install page shows of a folder.
struct InstallStatus {
    std::string current_version;
    std::optional<std::string> installed_version;
    std::array<bool, kIntegrationCount> integrations{};  // desktop shortcut, "Open with", PATH, folder handler
};
InstallStatus query_install_status(const std::filesystem::path& folder);

struct InstallRequest {
    std::filesystem::path folder;
    std::array<bool, kIntegrationCount> wanted{};  // desktop shortcut, "Open with", PATH, folder handler
    // Copy and register again even when the folder holds the current version, and apply every wanted
    // state even when it is in force already.
    bool force = false;
};

// Installs from `program` (the running program's file). Partly done (code 1) carries the reason when
// every step that was not done failed for that one reason.
SetupOutcome run_install(const InstallRequest& request, const std::filesystem::path& program);

// What a removal found and did.
struct Removal {
    bool found = false;   // the folder held an installation
    bool failed = false;  // a step failed
    bool menu_entry = false;  // the application menu entry was taken away
    // The integrations that were on and are off now: desktop shortcut, "Open with", PATH, folder handler.
    std::array<bool, kIntegrationCount> integrations{};
};

// When the folder holds an installation: switches every integration of it off, removes the menu entry
// and the files the installation wrote (and the folder once it is empty), what writes of its files
// that were cut short left beside them, and the user's MIME cache when the installation made it and
// it lists nothing now. A folder without one is left as it is, and so is everything else.
Removal remove_installation(const std::filesystem::path& folder);

// Start the "install" and "uninstall" threads, which post a SetupOutcome and wake the UI thread.
void spawn_install(InstallRequest request);
void spawn_uninstall(std::filesystem::path folder);

}  // namespace folvin::setup
