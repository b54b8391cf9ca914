#pragma once
// The update toasts' action buttons: "Download" opens the newest version's address (https only, or the
// build's download page), "Update Now" starts the self-update and shows its progress toast.
#include <cstdint>
#include <functional>
#include <string>

#include "setup/update_check.h"
#include "ui/text_shaper.h"

namespace folvin::app {

struct UiState;

struct UpdateActionHooks {
    std::function<void(const std::string& url)> open_url;
    // Starts the self-update; false while one runs already.
    std::function<bool(const setup::UpdateInfo& offer)> start_self_update;
};
// The program's hooks: the default application and setup::start_self_update.
UpdateActionHooks standard_update_actions();

// Carries out toast action 2 (Download) or 3 (Update Now); false for any other action.
bool run_update_toast_action(UiState& ui, std::uint8_t action, const ui::TextShaper& shaper,
                             const UpdateActionHooks& hooks);

}  // namespace folvin::app
