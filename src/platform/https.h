#pragma once
// Fetching one resource over HTTPS (Linux: libcurl with OpenSSL). Certificates and host names are
// always verified; only https is spoken, redirects included; the body is held in memory and capped.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace folvin::platform {

struct HttpsLimits {
    std::chrono::milliseconds connect_timeout{8000};  // TCP and TLS handshake
    std::chrono::milliseconds read_timeout{12000};    // no byte for this long, once connected, ends the transfer
    std::uint64_t max_bytes = 1 << 20;                // a longer body (or Content-Length) fails
    std::string ca_file;                              // a certificate bundle in place of the system's; empty: system
};

// Called after every received chunk: bytes so far, and the Content-Length when the server sent one.
using HttpsProgress = std::function<void(std::uint64_t received, std::optional<std::uint64_t> length)>;

struct HttpsError {
    enum class Kind : std::uint8_t { refused_url, network, status, too_large } kind = Kind::network;
    std::string message;
};

// GETs an https url; the whole body, or why not. A status other than 2xx is an error.
std::expected<std::string, HttpsError> https_get(const std::string& url, const HttpsLimits& limits,
                                                 const HttpsProgress& progress = {});

// Whether the text is an absolute https url (scheme compared without case, a host present).
bool is_https_url(std::string_view url);

}  // namespace folvin::platform
