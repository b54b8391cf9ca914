#pragma once
// The four system integrations of an installation, switched one at a time: each has a state test, an
// "on" and an "off" operation (platform layer), and what an "on" found is kept in the installation's
// record for its "off".
#include <array>
#include <cstdint>
#include <filesystem>

#include "platform/integration.h"
#include "setup/result_slots.h"

namespace folvin::setup {

enum class IntegrationKind : std::uint8_t { desktop_shortcut = 0, open_with = 1, path = 2, folder_handler = 3 };
inline constexpr std::size_t kIntegrationCount = 4;

// The install folder and the executable inside it.
platform::IntegrationTarget integration_target(const std::filesystem::path& folder);

bool integration_state(IntegrationKind kind, const platform::IntegrationTarget& target);
// In the page's order: desktop shortcut, "Open with", PATH, folder handler.
std::array<bool, kIntegrationCount> integration_states(const std::filesystem::path& folder);

// Switches one integration on or off; the memo of an "on" is kept in the folder's record (when the
// folder holds an installation) and handed to the "off". True when the operation succeeded; an "on"
// fails without the installed program in the folder. The user's MIME cache, when the "Open with"
// entry's "on" makes it exist, is noted in the record, and its "off" deletes such a cache once it
// lists nothing.
bool switch_integration(IntegrationKind kind, bool on, const std::filesystem::path& folder);
// Why switching an integration on failed, when it is a reason the user can mend.
SetupReason failure_reason(IntegrationKind kind);

// The body of the "set-integration" thread: switches, reads the state back.
IntegrationResult apply_integration(std::uint64_t kind, bool on, const std::filesystem::path& folder);
// Starts "set-integration", which posts its result to INTEGRATION_RESULTS and wakes the UI thread.
void spawn_set_integration(std::uint64_t kind, bool on, std::filesystem::path folder);

}  // namespace folvin::setup
