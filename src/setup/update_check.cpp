/*
 * Finds out whether a newer version is offered, and keeps the offer for the rest of the program.
 * start_update_check notes the time and runs check_for_update on a network thread, which fetches
 * the manifest, has evaluate_manifest judge it and posts the result. start_update_check_if_due is
 * the automatic way in and goes through the same path. The offer is guarded by a lock of its own,
 * and spawn_network_work counts its threads so that network_work_running() can tell whether one is
 * still busy.
 */
#include "setup/update_check.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <shared_mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "platform/https.h"
#include "settings/settings_values.h"
#include "setup/install.h"

namespace folvin::setup {

namespace {

// The threads are detached and cannot be joined, so this count is the only trace of them.
std::atomic<int> network_threads{0};

std::shared_mutex update_info_lock;
std::optional<UpdateInfo> update_info;

// Anything but a whole decimal number that fits 64 bits counts as 0: an empty part, "3a" and an
// overflow alike.
std::uint64_t parse_part(std::string_view part) {
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
    if (ec != std::errc{} || end != part.data() + part.size()) return 0;
    return v;
}

// A field that is a JSON string; anything else counts as absent.
std::optional<std::string> json_string_field(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

Version parse_version(std::string_view text) {
    text = base::trim_text(text, base::is_unicode_space);
    if (text.starts_with('v')) text.remove_prefix(1);
    // Drops what follows a "-" or "+", so "1.4.0-rc1" reads the same as "1.4.0" and neither is
    // newer than the other.
    text = text.substr(0, text.find_first_of("-+"));
    std::uint64_t parts[3] = {0, 0, 0};
    // "v1.10" gives 1, 10, 0: parts that are absent stay 0, and a fourth one is not looked at.
    for (int i = 0; i < 3; ++i) {
        const std::size_t dot = text.find('.');
        parts[i] = parse_part(text.substr(0, dot));
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return Version{parts[0], parts[1], parts[2]};
}

UpdateCheckResult evaluate_manifest(std::string_view body, const UpdateSettings& settings,
                                    std::string_view running_version) {
    const nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_discarded()) return UpdateCheckFailed{};
    const auto top_version = json_string_field(j, "version");
    if (!top_version) return UpdateCheckFailed{};
    // What is offered when no entry fits: the top-level version and the download page. It has no
    // digest, and update() refuses a job without one.
    UpdateAvailable candidate{*top_version, settings.download_page, ""};
    if (const auto platforms = j.find("platforms"); platforms != j.end() && platforms->is_array()) {
        for (const auto& entry : *platforms) {
            // An absent asset is an empty optional, which differs from every name, so such an
            // entry is skipped like one for another platform.
            if (json_string_field(entry, "asset") != settings.asset) continue;
            // Only the first entry for this platform counts; without an https url it offers nothing.
            const auto url = json_string_field(entry, "url");
            if (url && platform::is_https_url(*url)) {
                candidate.version = json_string_field(entry, "version").value_or(*top_version);
                candidate.download_url = *url;
                candidate.sha256 = json_string_field(entry, "sha256").value_or("");
            }
            break;
        }
    }
    // The version must be strictly newer; one without readable numbers counts as 0.0.0 and so
    // offers nothing.
    if (parse_version(candidate.version) > parse_version(running_version)) return candidate;
    return UpdateUpToDate{};
}

void check_for_update(bool manual, const UpdateSettings& settings) {
    platform::HttpsLimits limits;
    limits.connect_timeout = settings.manifest_connect;
    limits.read_timeout = settings.manifest_read;
    limits.max_bytes = settings.manifest_cap;
    limits.ca_file = settings.ca_file;
    UpdateCheckResult result = UpdateCheckFailed{};
    if (auto body = platform::https_get(manifest_url(settings), limits))
        result = evaluate_manifest(*body, settings, current_version());
    // An automatic check stays silent when it fails or finds nothing new; a manual one gets an
    // answer in each case.
    if (manual || std::holds_alternative<UpdateAvailable>(result)) post_update_check_result(std::move(result));
}

std::int64_t unix_now_secs() {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    // A clock set before 1970 would give a negative count; it is raised to 0.
    return std::max<std::int64_t>(s.count(), 0);
}

bool auto_check_due(std::uint32_t accepted, bool auto_on, std::int64_t last_check, std::int64_t now) {
    if (accepted == 0 || !auto_on) return false;
    if (last_check == 0) return true;
    // Saturating: a last check in the future counts as just now.
    const std::int64_t age = now > last_check ? now - last_check : 0;
    // 86,400 seconds are one day: after a check at 1,000 the next is due from 87,400 on.
    return age >= 86'400;
}

void start_update_check(bool manual) {
    UpdateSettings settings = update_settings();
    if (!update_checks_configured(settings)) {
        if (manual) post_update_check_result(UpdateNotConfigured{});
        return;
    }
    // Stored at the start, so a check that fails counts as well and the next automatic one waits a
    // day.
    settings::LAST_UPDATE_CHECK.store(unix_now_secs());
    settings::CONFIG_DIRTY.store(true);
    if (!spawn_network_work([manual, settings] { check_for_update(manual, settings); }) && manual)
        post_update_check_result(UpdateCheckFailed{});
}

void start_update_check_if_due() {
    if (!update_checks_configured(update_settings())) return;
    if (auto_check_due(settings::AGREEMENT_ACCEPTED.load(), settings::AUTO_CHECK_UPDATE.load(),
                       settings::LAST_UPDATE_CHECK.load(), unix_now_secs()))
        start_update_check(false);
}

void set_available_update(UpdateInfo info) {
    std::unique_lock lock(update_info_lock);
    update_info = std::move(info);
}

std::optional<UpdateInfo> take_available_update() {
    std::unique_lock lock(update_info_lock);
    // Taking empties the store, so an offer goes to one taker only.
    return std::exchange(update_info, std::nullopt);
}

std::optional<UpdateInfo> peek_available_update() {
    std::shared_lock lock(update_info_lock);
    // Returns a copy, made while the shared lock is held, so the caller needs no lock to use it.
    return update_info;
}

bool may_open_download_url(std::string_view url, const UpdateSettings& settings) {
    if (platform::is_https_url(url)) return true;
    // Plain http passes only for the configured download page, compared character for character;
    // an address from elsewhere needs https.
    return !settings.download_page.empty() && url == settings.download_page && url.starts_with("http://");
}

bool network_work_running() { return network_threads.load() > 0; }

bool spawn_network_work(std::function<void()> body) {
    // Counted before the thread exists, so that network_work_running() cannot miss one about to
    // start; if the start fails, the catch takes the count back.
    network_threads.fetch_add(1);
    try {
        std::thread([body = std::move(body)] {
            body();
            network_threads.fetch_sub(1);
        }).detach();
    } catch (const std::system_error&) {
        network_threads.fetch_sub(1);
        return false;
    }
    return true;
}

}  // namespace folvin::setup
