#pragma once
// Where updates come from and how they are fetched. The download server's host, the download page
// and the public key that signs releases are settings of the build (CMake: FOLVIN_UPDATE_HOST,
// FOLVIN_DOWNLOAD_PAGE, FOLVIN_UPDATE_PUBLIC_KEY); a build without a host never contacts anything.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace folvin::setup {

struct UpdateSettings {
    std::string host;           // "name" or "name:port"; empty: update checks are not configured
    std::string download_page;  // offered when the manifest has no download for this platform
    std::string public_key;     // Ed25519, 32 bytes in base64; empty: no self-update
    std::string ca_file;        // certificates trusted in place of the system's (tests only)
    std::string asset = "linux-x86_64";
    std::chrono::milliseconds manifest_connect{8000};
    std::chrono::milliseconds manifest_read{12000};
    std::chrono::milliseconds download_connect{10000};
    std::chrono::milliseconds download_read{60000};
    std::uint64_t manifest_cap = std::uint64_t(1) << 20;  // 1 MiB
    std::uint64_t body_cap = std::uint64_t(256) << 20;    // 256 MiB
    std::uint64_t signature_cap = 4096;
};

// The build's settings.
UpdateSettings update_settings();

bool update_checks_configured(const UpdateSettings& s);
// "https://" + host + "/folvin/latest.json".
std::string manifest_url(const UpdateSettings& s);

#ifdef FOLVIN_UPDATE_TEST_OVERRIDE
// Test builds only: settings in place of the build's (a local server, its certificate, a test key and
// short timeouts); none goes back to the build's.
void override_update_settings_for_tests(std::optional<UpdateSettings> settings);
#endif

}  // namespace folvin::setup
