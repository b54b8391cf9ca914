#pragma once
// Self-update: when the version the update check found is newer than the running one, the new
// executable is downloaded, its SHA-256 digest compared with the manifest's, and its detached Ed25519
// signature (the asset's url + ".sig") checked against the public key the build pins. The signature
// covers a small statement naming the platform's asset, the version and the digest
// (release_statement), so a server without the key can neither pass an older signed release off as a
// newer one nor offer it for another platform. Then the program is renamed over the running executable
// in one step. Nothing downloaded is written to disk before every check passes; any failure leaves the
// running executable as it was and no partial file behind. Progress goes to UPDATE_PROGRESS_SLOT; after
// a success the executable to start is in UPDATE_DONE_SLOT and the UI restarts once its exit sequence
// has saved everything.
#include <atomic>
#include <filesystem>
#include <string>

#include "setup/update_check.h"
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
    std::string version;          // the version the manifest offers, as it wrote it
    std::string running_version;  // the running program's
    std::filesystem::path executable;  // the file to replace
    UpdateSettings settings;
};

// What a release's signature covers, each line ending in "\n": "folvin-update-v1", "asset=" and the
// platform's asset name, "version=" and the version exactly as the manifest gives it for that asset,
// "sha256=" and the program's digest in lower-case hexadecimal.
std::string release_statement(std::string_view asset, std::string_view version, std::string_view sha256);

// The thread body: posts Downloading, Verifying, Installing, then Restart or Failed (never shown), and
// clears SELF_UPDATE_RUNNING at its end.
void run_self_update(const SelfUpdateJob& job);

// Starts the update of the running executable to the offered version; false (nothing started) while
// one runs already.
bool start_self_update(const UpdateInfo& offer);

// What an earlier update left beside the executable, deleted at start; errors are ignored.
void remove_update_leftovers(const std::filesystem::path& folder);

}  // namespace folvin::setup
