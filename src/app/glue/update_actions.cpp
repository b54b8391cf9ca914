/*
 * Routes a pressed toast button to one of two hooks, either of which may be empty. True means the
 * action number was one of these two, even when no offer was left or nothing started.
 */
#include "app/glue/update_actions.h"

#include "app/glue/result_slots.h"
#include "app/ui_state.h"
#include "files/open_file.h"
#include "setup/self_update.h"
#include "setup/update_check.h"

namespace folvin::app {

UpdateActionHooks standard_update_actions() {
    UpdateActionHooks h;
    h.open_url = [](const std::string& url) { files::spawn_open_with_default_app(url); };
    h.start_self_update = [](const setup::UpdateInfo& offer) { return setup::start_self_update(offer); };
    return h;
}

bool run_update_toast_action(UiState& ui, std::uint8_t action, const ui::TextShaper& shaper,
                             const UpdateActionHooks& hooks) {
    if (action == kActionDownload) {
        // Taken: a second press finds nothing.
        const auto info = setup::take_available_update();
        // The offer is used up by now, even when the address is refused or the hook is empty.
        if (info && setup::may_open_download_url(info->url, setup::update_settings()) && hooks.open_url)
            hooks.open_url(info->url);
        return true;
    }
    if (action == kActionUpdateNow) {
        // Peeked, not taken, so the offer outlives this press.
        const auto info = setup::peek_available_update();
        if (!info) return true;
        // Shown before the hook runs, so the zero can't overwrite progress set during that call.
        ui::set_progress_toast(ui.toasts, *update_progress_text(UpdateDownloading{0}), shaper);
        if (hooks.start_self_update) (void)hooks.start_self_update(*info);
        return true;
    }
    return false;
}

}  // namespace folvin::app
