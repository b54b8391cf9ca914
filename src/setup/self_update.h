#pragma once
// Self-update: the new executable named by the update check is downloaded, its SHA-256 digest compared
// with the manifest's and its detached Ed25519 signature (the asset's url + ".sig") checked against the
// public key the build pins, then it is renamed over the running executable in one step. Nothing
// downloaded is written to disk before both checks pass; any failure leaves the running executable as it
// was and no partial file behind. Progress goes to UPDATE_PROGRESS_SLOT; after a success the executable to
// start is in UPDATE_DONE_SLOT and the UI restarts once its exit sequence has saved everything.
#include <atomic>
#include <filesystem>
#include <string>

#include "setup/update_settings.h"

namespace folvin::setup {

// True while a self-update thread runs; one at a time.
inline std::atomic<bool> SELF_UPDATE_RUNNING{false};

// Names beside the executable: the verified download before the swap, the previous program after it.
inline constexpr std::string_view kUpdateFileName = "folvin.update";
inline constexpr std::string_view kOldFileName = "folvin.old";

struct SelfUpdateJob {
    std::string url;
    std::string sha256;
    std::filesystem::path executable;  // the file to replace
    UpdateSettings settings;
};

// The thread body: posts Downloading, Verifying, Installing, then Restart or Failed (never shown), and
// clears SELF_UPDATE_RUNNING at its end.
void run_self_update(const SelfUpdateJob& job);

// Starts the update of the running executable; false (nothing started) while one runs already.
bool start_self_update(std::string url, std::string sha256);

// What an earlier update left beside the executable, deleted at start; errors are ignored.
void remove_update_leftovers(const std::filesystem::path& folder);

}  // namespace folvin::setup
