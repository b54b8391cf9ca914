/*
 * Hands worker results to the UI thread: each function stores under the slot's lock and wakes the
 * UI only afterwards, so that it finds the value; integration results and setup outcomes queue up,
 * update results replace one another.
 */
#include "setup/result_slots.h"

#include "platform/wake.h"

namespace folvin::setup {

void post_integration_result(IntegrationResult result) {
    INTEGRATION_RESULTS.fill([&](auto& v) { v.push_back(result); });
    platform::wake();
}

void post_setup_outcome(SetupOutcome outcome) {
    SETUP_RESULT_SLOT.fill([&](auto& v) { v.push_back(outcome); });
    platform::wake();
}

void post_update_check_result(UpdateCheckResult result) {
    UPDATE_CHECK_SLOT.fill([&](auto& v) { v = std::move(result); });
    platform::wake();
}

void post_update_progress(UpdateProgress progress) {
    UPDATE_PROGRESS_SLOT.fill([&](auto& v) { v = std::move(progress); });
    platform::wake();
}

}  // namespace folvin::setup
