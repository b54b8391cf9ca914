/*
 * Fetches a body over https with libcurl, loaded at run time, within limits on size and silence.
 * https_get sets up a handle and a Transfer and runs easy_perform, which calls on_data for each
 * piece and on_progress in between, on the same thread. The two callbacks stop a transfer by their
 * return value and note the reason in the Transfer; https_get reads those notes before libcurl's
 * own result code, which does not tell a large body from a stalled one.
 */
#include "platform/https.h"

#include <curl/curl.h>

#include <chrono>
#include <optional>

#include "platform/loaded_libraries.h"

namespace folvin::platform {

namespace {

// libcurl's functions, from the library opened on the first transfer (it is not linked: it pulls a TLS
// stack and a dozen protocol libraries that nothing at start needs).
struct Curl {
    // decltype takes the types from curl's header without calling the functions, so these members
    // need no libcurl at link time.
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
};

std::expected<Curl, std::string> open_curl() {
    auto lib = open_library(kCurlLibraryFile);
    if (!lib) return std::unexpected(lib.error());
    Curl c;
    if (!lib->bind(c.global_init, "curl_global_init") || !lib->bind(c.easy_init, "curl_easy_init") ||
        !lib->bind(c.easy_setopt, "curl_easy_setopt") || !lib->bind(c.easy_getinfo, "curl_easy_getinfo") ||
        !lib->bind(c.easy_perform, "curl_easy_perform") || !lib->bind(c.easy_cleanup, "curl_easy_cleanup") ||
        !lib->bind(c.easy_strerror, "curl_easy_strerror"))
        return std::unexpected(std::string(kCurlLibraryFile) + ": a function is missing");
    c.global_init(CURL_GLOBAL_DEFAULT);
    return c;
}

// Opened and set up once, by the first transfer; a library that cannot be opened fails every transfer.
const std::expected<Curl, std::string>& curl_library() {
    // A static local is built by one thread while others wait, so curl_global_init runs once and
    // before any handle is made.
    static const std::expected<Curl, std::string> c = open_curl();
    return c;
}

using Clock = std::chrono::steady_clock;

// What one transfer shares with its callbacks. It lives on https_get's stack and libcurl holds its
// address, so it must stay in place until easy_perform returns.
struct Transfer {
    std::string body;
    std::chrono::milliseconds read_timeout{0};
    std::optional<Clock::time_point> last_data;  // set once connected, moved on by every byte
    curl_off_t last_received = 0;
    bool stalled = false;
    std::uint64_t max_bytes = 0;
    std::optional<std::uint64_t> length;
    bool too_large = false;
    const HttpsProgress* progress = nullptr;
    CURL* curl = nullptr;
    const Curl* api = nullptr;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (!t.length) {
        curl_off_t cl = -1;
        if (t.api->easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl) == CURLE_OK && cl >= 0)
            t.length = static_cast<std::uint64_t>(cl);
    }
    // Checked before the piece is kept: with a cap of 100 and 90 bytes held, 20 more make 110 and
    // stop the transfer, while 10 more just fit.
    if (t.body.size() + n > t.max_bytes || (t.length && *t.length > t.max_bytes)) {
        t.too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    // Past the check above, so an announced length reserves at most max_bytes.
    if (t.body.empty() && t.length) t.body.reserve(static_cast<std::size_t>(*t.length));
    t.body.append(data, n);
    if (t.progress && *t.progress) (*t.progress)(t.body.size(), t.length);
    return n;
}

// Called at least once a second: stops a transfer whose announced length is over the cap before any of
// the body arrives, and one that received nothing for the read timeout since it connected.
int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    curl_off_t cl = -1;
    if (t.api->easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl) == CURLE_OK && cl >= 0 &&
        static_cast<std::uint64_t>(cl) > t.max_bytes) {
        t.too_large = true;
        return 1;
    }
    const Clock::time_point now = Clock::now();
    if (!t.last_data) {
        curl_off_t connected = 0;
        // The time is above zero once the TLS handshake is done; until then the connect timeout is
        // what limits the wait.
        if (t.api->easy_getinfo(t.curl, CURLINFO_APPCONNECT_TIME_T, &connected) == CURLE_OK && connected > 0)
            t.last_data = now;
        return 0;
    }
    if (received != t.last_received) {
        t.last_received = received;
        // Silence is measured, not the whole time: a slow transfer goes on as long as something
        // arrives within each read timeout.
        t.last_data = now;
    } else if (now - *t.last_data >= t.read_timeout) {
        t.stalled = true;
        return 1;
    }
    return 0;
}

}  // namespace

bool is_https_url(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() <= scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != scheme[i]) return false;
    }
    const char first = url[scheme.size()];
    return first != '/' && first != '?' && first != '#';
}

std::expected<std::string, HttpsError> https_get(const std::string& url, const HttpsLimits& limits,
                                                 const HttpsProgress& progress) {
    if (!is_https_url(url)) return std::unexpected(HttpsError{HttpsError::Kind::refused_url, "not an https url"});
    const auto& api = curl_library();
    if (!api) return std::unexpected(HttpsError{HttpsError::Kind::network, api.error()});
    CURL* curl = api->easy_init();
    if (!curl) return std::unexpected(HttpsError{HttpsError::Kind::network, "curl_easy_init failed"});
    Transfer t;
    t.max_bytes = limits.max_bytes;
    t.read_timeout = limits.read_timeout;
    t.progress = &progress;
    t.curl = curl;
    t.api = &*api;
    char error[CURL_ERROR_SIZE] = {};
    api->easy_setopt(curl, CURLOPT_URL, url.c_str());
    api->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    // Redirects are held to https as well, so a server cannot send the transfer on to plain http.
    api->easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    api->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    api->easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    api->easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    api->easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!limits.ca_file.empty()) api->easy_setopt(curl, CURLOPT_CAINFO, limits.ca_file.c_str());
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    api->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A status of 400 or more then fails the transfer instead of giving the error page as the
    // body.
    api->easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    api->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()));
    api->easy_setopt(curl, CURLOPT_USERAGENT, "folvin");
    api->easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
    api->easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    api->easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    api->easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    // libcurl leaves on_progress uncalled unless this is off, and the read timeout and the early
    // length check rest on it.
    api->easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    api->easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    const CURLcode rc = api->easy_perform(curl);
    long status = 0;
    // Read before the cleanup, which frees the handle.
    api->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    api->easy_cleanup(curl);
    if (t.too_large) return std::unexpected(HttpsError{HttpsError::Kind::too_large, "body over the limit"});
    if (t.stalled) return std::unexpected(HttpsError{HttpsError::Kind::network, "no data within the read timeout"});
    if (rc == CURLE_HTTP_RETURNED_ERROR)
        return std::unexpected(HttpsError{HttpsError::Kind::status, "status " + std::to_string(status)});
    // The buffer holds the more exact message when libcurl wrote one; otherwise the code's general
    // text serves.
    if (rc != CURLE_OK)
        return std::unexpected(HttpsError{HttpsError::Kind::network, error[0] ? error : api->easy_strerror(rc)});
    return std::move(t.body);
}

}  // namespace folvin::platform
