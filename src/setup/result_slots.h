#pragma once
// Process-wide result slots of the installation, integration, update-check and self-update workers.
// A worker fills its slot and then calls platform::wake(); the UI thread takes each slot whole (the
// lock is held only to move the contents out) and turns what it finds into toasts and page updates.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace folvin::setup {

// Why an integration could not be switched on, where the user can mend it.
enum class SetupReason : std::uint8_t {
    none = 0,
    no_desktop_folder = 1,  // a desktop shortcut, and the user has no desktop folder
};

// One change of a system integration: kind 0 desktop shortcut, 1 "Open with" entry, 2 PATH entry,
// 3 default folder handler.
struct IntegrationResult {
    std::uint64_t kind = 0;
    bool state = false;  // on after the change, read back from the system
    bool ok = false;     // the change succeeded
    SetupReason reason = SetupReason::none;  // why it failed, when that is known
};

// The end of an installation or uninstallation.
struct SetupOutcome {
    bool uninstall = false;
    // 0 success, 1 partly done, 2 failed, 3 not possible on this platform, 4 refused: the folder's name
    // cannot be written into the desktop's files (a control character or line break, not UTF-8),
    // 5 nothing to do: the folder holds no installation to remove.
    std::uint8_t code = 0;
    // Partly done: why, when the steps that were not done all failed for that one reason.
    SetupReason reason = SetupReason::none;

    bool operator==(const SetupOutcome&) const = default;
};

struct UpdateUpToDate {};
struct UpdateCheckFailed {};
// A manual check in a build that names no download server: nothing was contacted.
struct UpdateNotConfigured {};
struct UpdateAvailable {
    std::string version;
    std::string download_url;
    std::string sha256;  // empty when the manifest gives none
};
using UpdateCheckResult = std::variant<UpdateUpToDate, UpdateCheckFailed, UpdateAvailable, UpdateNotConfigured>;

struct UpdateDownloading {
    std::uint32_t percent = 0;
};
struct UpdateVerifying {};
struct UpdateInstalling {};
struct UpdateFailed {
    std::string error;  // never shown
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

// Store into a slot and wake the UI thread.
void post_integration_result(IntegrationResult result);
void post_setup_outcome(SetupOutcome outcome);
// Replaces a result the UI has not taken yet.
void post_update_check_result(UpdateCheckResult result);
void post_update_progress(UpdateProgress progress);

}  // namespace folvin::setup
