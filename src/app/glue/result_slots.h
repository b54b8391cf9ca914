#pragma once
// The toasts that the wake handler makes of the process-wide result slots: those of the workers that
// belong to no tab (installation, system integration, the update check and the self-update, in
// setup/result_slots.h) and of file operations (files/op_feedback.h).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "files/op_feedback.h"
#include "files/recovery.h"
#include "settings/settings_values.h"
#include "setup/install.h"
#include "setup/result_slots.h"
#include "setup/update_settings.h"
#include "ui/toasts.h"

namespace folvin::app {

// The slots themselves belong to the workers (setup/result_slots.h).
using setup::IntegrationResult;
using setup::SetupOutcome;
using setup::UpdateAvailable;
using setup::UpdateCheckFailed;
using setup::UpdateCheckResult;
using setup::UpdateDownloading;
using setup::UpdateFailed;
using setup::UpdateInstalling;
using setup::UpdateNotConfigured;
using setup::UpdateProgress;
using setup::UpdateRestart;
using setup::UpdateUpToDate;
using setup::UpdateVerifying;
using setup::INTEGRATION_RESULTS;
using setup::SETUP_RESULT_SLOT;
using setup::UPDATE_CHECK_SLOT;
using setup::UPDATE_DONE_SLOT;
using setup::UPDATE_PROGRESS_SLOT;

// Toast action ids carried out by the press dispatcher.
inline constexpr std::uint8_t kActionUndo = 0;
inline constexpr std::uint8_t kActionDownload = 2;
inline constexpr std::uint8_t kActionUpdateNow = 3;
inline constexpr std::uint8_t kActionDeleteKept = 4;  // delete for good what the desktop trash refused

// What one toast says, in the current language.
struct ToastSpec {
    std::string text;
    ui::ToastKind kind = ui::ToastKind::info;
    std::uint8_t action = ui::kNoToastAction;
    std::string action_text;
    std::uint64_t action_argument = 0;  // undo: the serial of the operation's undo record
    bool operator==(const ToastSpec&) const = default;
};

ToastSpec op_feedback_toast(const files::OpFeedback& feedback);
// What a toast says of picked items left alone because other items hold their paths now.
std::string changed_items_text(const std::vector<files::ChangedItem>& changed);
// A drag out of the window refused so: nothing was dragged, and which item changed.
std::string drag_refused_text(const std::vector<files::ChangedItem>& changed);
// What a toast says of a settings file that could not be saved: its name and the error.
std::string save_failure_text(const settings::SaveFailure& failure);
// One toast per interrupted operation the start-up finished or undid, and one for the items the
// desktop trash refused at an earlier exit (with the action that deletes them for good).
std::vector<ToastSpec> recovery_toasts(const files::RecoveryReport& report);
ToastSpec setup_outcome_toast(const SetupOutcome& outcome);
// The one toast of a batch of integration changes of which some failed: why, when they all failed
// for one known reason.
ToastSpec integration_failed_toast(const std::vector<IntegrationResult>& results);
// The line `--uninstall` prints: what was removed from the folder, or that no installation was there.
std::string uninstall_report_line(const setup::Removal& removal, const std::filesystem::path& folder);
// The toast of an update check's result. A newer version offers Update Now when it comes with a digest, a
// download of its own (not the download page) and the build can check signatures; otherwise Download,
// and no action without any address.
ToastSpec update_check_toast(const UpdateCheckResult& result, const setup::UpdateSettings& settings);
// The progress toast's text for downloading, verifying and installing; none for the other states.
std::optional<std::string> update_progress_text(const UpdateProgress& progress);
ToastSpec update_failed_toast();

void push_toast_spec(ui::ToastList& toasts, const ToastSpec& spec, const ui::TextShaper& shaper);

}  // namespace folvin::app
