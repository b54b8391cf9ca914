/*
 * Turns the build's macros into an UpdateSettings value and derives the manifest address from its
 * host. Each call hands out a fresh copy, so callers may keep or change theirs; builds with
 * FOLVIN_UPDATE_TEST_OVERRIDE look at a mutex-guarded replacement first.
 */
#include "setup/update_settings.h"

#include <mutex>

#ifndef FOLVIN_UPDATE_HOST
#define FOLVIN_UPDATE_HOST ""
#endif
#ifndef FOLVIN_DOWNLOAD_PAGE
#define FOLVIN_DOWNLOAD_PAGE ""
#endif
#ifndef FOLVIN_UPDATE_PUBLIC_KEY
#define FOLVIN_UPDATE_PUBLIC_KEY ""
#endif

namespace folvin::setup {

namespace {

UpdateSettings build_settings() {
    UpdateSettings s;
    s.host = FOLVIN_UPDATE_HOST;
    s.download_page = FOLVIN_DOWNLOAD_PAGE;
    s.public_key = FOLVIN_UPDATE_PUBLIC_KEY;
    return s;
}

#ifdef FOLVIN_UPDATE_TEST_OVERRIDE
std::mutex override_mutex;
std::optional<UpdateSettings> override_settings;
#endif

}  // namespace

UpdateSettings update_settings() {
#ifdef FOLVIN_UPDATE_TEST_OVERRIDE
    // The returned copy is made while the lock is held, so a concurrent override cannot change the
    // strings halfway through.
    std::lock_guard lock(override_mutex);
    if (override_settings) return *override_settings;
#endif
    return build_settings();
}

#ifdef FOLVIN_UPDATE_TEST_OVERRIDE
void override_update_settings_for_tests(std::optional<UpdateSettings> settings) {
    std::lock_guard lock(override_mutex);
    override_settings = std::move(settings);
}
#endif

bool update_checks_configured(const UpdateSettings& s) { return !s.host.empty(); }

std::string manifest_url(const UpdateSettings& s) { return "https://" + s.host + "/folvin/latest.json"; }

}  // namespace folvin::setup
