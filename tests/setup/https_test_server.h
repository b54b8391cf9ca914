#pragma once
// A local HTTPS server for the update tests, with everything it needs made in the test: a certificate
// authority, a server certificate for 127.0.0.1 signed by it, and an Ed25519 key that signs "releases".
// Each path answers with a behaviour of its own: a body with or without Content-Length, an endless body,
// a server that stops answering, one that never finishes the TLS handshake.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace folvin::test {

// An Ed25519 key pair: the public key in base64 (as the build pins it), and signing.
struct SigningKey {
    void* pkey = nullptr;  // EVP_PKEY*
    std::string public_base64;

    static SigningKey make();
    SigningKey() = default;
    SigningKey(SigningKey&& o) noexcept;
    SigningKey& operator=(SigningKey&&) = delete;
    ~SigningKey();
    // The 64-byte raw signature of the bytes.
    std::string sign(std::string_view bytes) const;
};

std::string base64(std::string_view bytes);

struct HttpsTestServer {
    enum class Mode : std::uint8_t {
        body,          // 200 with Content-Length
        chunked,       // 200, chunked transfer encoding (no Content-Length)
        short_length,  // 200, a Content-Length smaller than the body, then the connection closes
        endless,       // 200, chunked, never ends
        stall,         // 200 headers and part of the body, then silence
        no_handshake,  // accepts the TCP connection, never speaks TLS
        not_found,     // 404
    };
    struct Route {
        Mode mode = Mode::body;
        std::string body;
    };

    // Starts on 127.0.0.1 with a free port; the CA certificate is written into `dir`.
    explicit HttpsTestServer(const std::filesystem::path& dir);
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    void route(const std::string& path, Route r);
    // "127.0.0.1:port"
    std::string host() const;
    std::string url(const std::string& path) const { return "https://" + host() + path; }
    std::filesystem::path ca_file;
    // Requests seen, by path.
    std::size_t hits(const std::string& path);

private:
    void serve();
    void answer(int fd);

    void* ctx = nullptr;  // SSL_CTX*
    int listen_fd = -1;
    int wake_pipe[2] = {-1, -1};
    std::uint16_t port = 0;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::map<std::string, Route> routes;
    std::map<std::string, std::size_t> seen;
    std::thread acceptor;
    std::vector<std::thread> connections;
};

}  // namespace folvin::test
