#pragma once
// The update check: the download server's manifest (JSON) is fetched over HTTPS on a thread of its own,
// the entry for this platform is picked and its version compared with the running one; the outcome goes
// to UPDATE_CHECK_SLOT. A check runs at most once a day at start (when allowed) or when the user asks.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "setup/result_slots.h"
#include "setup/update_settings.h"

namespace folvin::setup {

struct Version {
    std::uint64_t major = 0, minor = 0, patch = 0;
    auto operator<=>(const Version&) const = default;
};
// White space trimmed, one leading "v" dropped, cut at the first "-" or "+", split at "."; the first three
// parts as unsigned numbers, a missing or non-numeric part counting as 0.
Version parse_version(std::string_view text);

// What a manifest offers the running version: UpdateAvailable, UpdateUpToDate, or UpdateCheckFailed for
// a body that is not a JSON object with a string "version". The platform entry is the first whose
// "asset" equals the settings' asset; an entry without an https "url" gives the download page, no digest.
UpdateCheckResult evaluate_manifest(std::string_view body, const UpdateSettings& settings,
                                    std::string_view running_version);

// The thread body: fetches and evaluates; posts a newer version always, the other outcomes only when
// the user asked.
void check_for_update(bool manual, const UpdateSettings& settings);

// Seconds since the Unix epoch; 0 before it.
std::int64_t unix_now_secs();
// Whether the check at start is due: terms accepted, automatic checks on, and never checked or the last
// check at least a day ago.
bool auto_check_due(std::uint32_t accepted, bool auto_on, std::int64_t last_check, std::int64_t now);

// Starts a check (records its time in the settings) and returns at once. A build without a download
// server contacts nothing and changes nothing; a manual check then posts UpdateNotConfigured.
void start_update_check(bool manual);
// The check at start, when it is due.
void start_update_check_if_due();

// The download of the last newer version the UI took, for its toast's actions.
struct UpdateInfo {
    std::string url;
    std::string sha256;
    std::string version;  // as the manifest wrote it
    bool operator==(const UpdateInfo&) const = default;
};
void set_available_update(UpdateInfo info);
std::optional<UpdateInfo> take_available_update();
std::optional<UpdateInfo> peek_available_update();

// Whether a download address may be handed to the desktop: https, or the build's download page over http.
bool may_open_download_url(std::string_view url, const UpdateSettings& settings);

// Whether an update check or self-update thread is still at work. Nothing waits for them at exit:
// the process leaves without running the static destructors.
bool network_work_running();

// Runs the body on a detached, unnamed thread that network_work_running counts from now until it ends;
// false when no thread could be started.
bool spawn_network_work(std::function<void()> body);

}  // namespace folvin::setup
