#pragma once
// Process-wide result slots of the workers that belong to no tab (installation, system integration, the
// update check and the self-update; file operations have theirs in files/op_feedback.h), and the toasts
// that the wake handler turns them into. Every slot is taken whole under its mutex; the work on the copy
// happens after the lock is released.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "files/op_feedback.h"
#include "files/recovery.h"
#include "ui/toasts.h"

namespace folvin::app {

// One change of a system integration: 0 desktop shortcut, 1 "Open with" entry, 2 PATH entry, 3 default
// folder handler.
struct IntegrationResult {
    std::uint64_t kind = 0;
    bool state = false;  // on after the change
    bool ok = false;
};

// The end of an installation or uninstallation: 0 success, 1 partly done, 2 failed, 3 not possible here.
struct SetupOutcome {
    bool uninstall = false;
    std::uint8_t code = 0;
};

struct UpdateUpToDate {};
struct UpdateCheckFailed {};
struct UpdateAvailable {
    std::string version;
    std::string download_url;
    std::string sha256;  // empty when the manifest gives none
};
using UpdateCheckResult = std::variant<UpdateUpToDate, UpdateCheckFailed, UpdateAvailable>;

struct UpdateDownloading {
    std::uint32_t percent = 0;
};
struct UpdateVerifying {};
struct UpdateInstalling {};
struct UpdateFailed {
    std::string error;
};
struct UpdateRestart {};
using UpdateProgress = std::variant<UpdateDownloading, UpdateVerifying, UpdateInstalling, UpdateFailed, UpdateRestart>;

template <class T>
struct ResultSlot {
    std::mutex mutex;
    T value{};

    // Moves the contents out, leaving the slot empty.
    T take() {
        std::lock_guard lock(mutex);
        T out = std::move(value);
        value = T{};
        return out;
    }
    template <class F>
    void fill(F&& f) {
        std::lock_guard lock(mutex);
        f(value);
    }
};

inline ResultSlot<std::vector<IntegrationResult>> INTEGRATION_RESULTS;
inline ResultSlot<std::vector<SetupOutcome>> SETUP_RESULT_SLOT;
inline ResultSlot<std::optional<UpdateCheckResult>> UPDATE_CHECK_SLOT;
inline ResultSlot<std::optional<UpdateProgress>> UPDATE_PROGRESS_SLOT;
inline ResultSlot<std::optional<std::filesystem::path>> UPDATE_DONE_SLOT;

// The product's web site: an update check that finds no asset for this platform offers it as the
// download address.
inline constexpr const char* kProductSite = "https://folvin.app";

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
    bool operator==(const ToastSpec&) const = default;
};

ToastSpec op_feedback_toast(const files::OpFeedback& feedback);
// One toast per interrupted operation the start-up finished or undid, and one for the items the
// desktop trash refused at an earlier exit (with the action that deletes them for good).
std::vector<ToastSpec> recovery_toasts(const files::RecoveryReport& report);
ToastSpec setup_outcome_toast(const SetupOutcome& outcome);
ToastSpec integration_failed_toast();
// The toast of an update check's result.
ToastSpec update_check_toast(const UpdateCheckResult& result);
// The progress toast's text for downloading, verifying and installing; none for the other states.
std::optional<std::string> update_progress_text(const UpdateProgress& progress);
ToastSpec update_failed_toast();

void push_toast_spec(ui::ToastList& toasts, const ToastSpec& spec, const ui::TextShaper& shaper);

}  // namespace folvin::app
