/*
 * Runs a small HTTPS server on the loopback address inside the test process, with certificates
 * generated at construction. The constructor makes a CA and a server certificate, writes the CA to
 * disk for the client to trust, then starts a thread in serve(). That thread accepts connections
 * and hands each one to a thread of its own in answer(), which does the handshake, reads one
 * request and plays the route set for its path. The mutex guards the route table and the hit
 * counts, while the atomic stopping flag and the wake pipe bring the threads to an end.
 */
#include "setup/https_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace folvin::test {

namespace {

EVP_PKEY* ec_key() { return EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"); }

// The value is in OpenSSL's config syntax. The context carries issuer and subject because "keyid"
// and "hash" are worked out from those two certificates.
void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
    if (!ext) throw std::runtime_error("extension");
    // X509_add_ext stores a copy, so the extension is still freed here; -1 appends it.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A null issuer makes a self-signed certificate: it uses its own name as the issuer name, and the
// caller passes the same key twice. The caller owns the result.
X509* make_cert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuer_key, bool ca, long serial) {
    X509* cert = X509_new();
    // The version field counts from zero, so 2 means X.509 v3, which extensions need.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    // The key has to be in place before the extensions, because the subject key identifier is a
    // hash of it.
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509* iss = issuer ? issuer : cert;
    if (ca) {
        add_ext(cert, iss, NID_basic_constraints, "critical,CA:TRUE");
        add_ext(cert, iss, NID_key_usage, "critical,keyCertSign,cRLSign");
        add_ext(cert, iss, NID_subject_key_identifier, "hash");
    } else {
        add_ext(cert, iss, NID_basic_constraints, "critical,CA:FALSE");
        add_ext(cert, iss, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        add_ext(cert, iss, NID_ext_key_usage, "serverAuth");
        // Clients match the host they dialled against these names, and an IP address needs an IP
        // entry rather than a DNS one.
        add_ext(cert, iss, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        // Copies the issuer's subject key identifier, so the CA has to carry one.
        add_ext(cert, iss, NID_authority_key_identifier, "keyid");
    }
    // Signing comes last because the signature covers the fields and extensions set above.
    X509_sign(cert, issuer_key, EVP_sha256());
    return cert;
}

// SSL_write takes an int length, so a call gets at most 1 MiB and the loop advances by what was
// taken. False means the connection can take no more; empty data returns true without a write.
bool write_all(SSL* ssl, std::string_view data) {
    while (!data.empty()) {
        const int n = SSL_write(ssl, data.data(), static_cast<int>(std::min<std::size_t>(data.size(), 1 << 20)));
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// One HTTP chunk is the size in hex, CRLF, the data, CRLF: 65536 bytes get the head "10000". Empty
// data would give the zero chunk that ends a body.
std::string chunk(std::string_view data) {
    char head[32];
    std::snprintf(head, sizeof head, "%zx\r\n", data.size());
    return head + std::string(data) + "\r\n";
}

// Whether the peer closed its side (or the socket failed).
bool peer_gone(int fd) {
    // The zero timeout makes this a check without waiting. POLLRDHUP shows a closed peer even
    // while unread bytes remain, and the peek below returns 0 at end of stream without consuming
    // anything.
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) return true;
    char c;
    return ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

}  // namespace

std::string base64(std::string_view bytes) {
    // Three bytes become four characters, rounded up, plus one for the NUL that EVP_EncodeBlock
    // appends. A 32-byte key gives 4 * 11 + 1 = 45, and the resize drops the NUL to leave 44.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

SigningKey SigningKey::make() {
    SigningKey k;
    k.pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    unsigned char raw[32];
    std::size_t len = sizeof raw;
    EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY*>(k.pkey), raw, &len);
    k.public_base64 = base64(std::string_view(reinterpret_cast<const char*>(raw), len));
    return k;
}

// The source gives up its pointer so that one destructor frees the key; freeing null does nothing.
SigningKey::SigningKey(SigningKey&& o) noexcept : pkey(o.pkey), public_base64(std::move(o.public_base64)) {
    o.pkey = nullptr;
}

SigningKey::~SigningKey() { EVP_PKEY_free(static_cast<EVP_PKEY*>(pkey)); }

std::string SigningKey::sign(std::string_view bytes) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // The digest stays null because Ed25519 does its own hashing and signs the whole message in
    // one call.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(pkey));
    std::string sig(64, '\0');
    std::size_t len = sig.size();
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                   reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    EVP_MD_CTX_free(ctx);
    sig.resize(len);
    return sig;
}

HttpsTestServer::HttpsTestServer(const std::filesystem::path& dir) {
    // A client that hangs up must not end the test process.
    ::signal(SIGPIPE, SIG_IGN);
    EVP_PKEY* ca_key = ec_key();
    X509* ca = make_cert(ca_key, "folvin test CA", nullptr, ca_key, true, 1);
    EVP_PKEY* key = ec_key();
    X509* cert = make_cert(key, "127.0.0.1", ca, ca_key, false, 2);
    ca_file = dir / "test-ca.pem";
    if (FILE* f = std::fopen(ca_file.c_str(), "w")) {
        PEM_write_X509(f, ca);
        std::fclose(f);
    }
    SSL_CTX* c = SSL_CTX_new(TLS_server_method());
    // The context takes its own references to certificate and key, so the local ones can be freed
    // below.
    SSL_CTX_use_certificate(c, cert);
    SSL_CTX_use_PrivateKey(c, key);
    ctx = c;
    X509_free(cert);
    X509_free(ca);
    EVP_PKEY_free(key);
    EVP_PKEY_free(ca_key);

    listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname reads back.
    addr.sin_port = 0;
    ::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_fd, 16);
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    if (::pipe2(wake_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // Started last, since serve() uses the context, the socket and the pipe at once.
    acceptor = std::thread([this] { serve(); });
}

HttpsTestServer::~HttpsTestServer() {
    // The flag is set before the wake byte, and the acceptor is joined before the connections are
    // walked, because it is the thread that appends to that vector. Descriptors and context go
    // after the threads that use them.
    stopping = true;
    (void)!::write(wake_pipe[1], "x", 1);
    acceptor.join();
    for (auto& t : connections) t.join();
    ::close(listen_fd);
    ::close(wake_pipe[0]);
    ::close(wake_pipe[1]);
    SSL_CTX_free(static_cast<SSL_CTX*>(ctx));
}

void HttpsTestServer::route(const std::string& path, Route r) {
    std::lock_guard lock(mutex);
    routes[path] = std::move(r);
}

std::string HttpsTestServer::host() const { return "127.0.0.1:" + std::to_string(port); }

std::size_t HttpsTestServer::hits(const std::string& path) {
    std::lock_guard lock(mutex);
    return seen[path];
}

void HttpsTestServer::serve() {
    while (!stopping) {
        // The wait has no timeout, so the pipe is what ends it when no client connects.
        pollfd p[2] = {{listen_fd, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
        if (::poll(p, 2, -1) <= 0) continue;
        if (p[1].revents) break;
        const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        connections.emplace_back([this, fd] {
            answer(fd);
            ::close(fd);
        });
    }
}

void HttpsTestServer::answer(int fd) {
    // The first route is looked up only after the request is read; a server that never speaks TLS
    // is chosen by a route on "*".
    {
        std::lock_guard lock(mutex);
        if (auto it = routes.find("*"); it != routes.end() && it->second.mode == Mode::no_handshake) {
            ++seen["*"];
            while (!stopping && !peer_gone(fd)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return;
        }
    }
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx));
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
        SSL_free(ssl);
        return;
    }
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
    }
    std::string path;
    // For "GET /a HTTP/1.1" the next space is at 6, so two characters from 4 give "/a". Other
    // methods leave the path empty.
    if (request.starts_with("GET ")) path = request.substr(4, request.find(' ', 4) - 4);
    Route r{Mode::not_found, ""};
    {
        std::lock_guard lock(mutex);
        ++seen[path];
        // The route is copied so that the lock is not held while the answer is sent.
        if (auto it = routes.find(path); it != routes.end()) r = it->second;
    }
    const std::string ok = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
    switch (r.mode) {
        case Mode::body:
            write_all(ssl, ok + "Content-Length: " + std::to_string(r.body.size()) + "\r\n\r\n" + r.body);
            break;
        case Mode::chunked:
            write_all(ssl, ok + "Transfer-Encoding: chunked\r\n\r\n");
            // A body of 150000 bytes goes out as 65536, 65536 and 18928; an empty one sends just
            // the closing chunk.
            for (std::size_t at = 0; at < r.body.size(); at += 65536)
                if (!write_all(ssl, chunk(std::string_view(r.body).substr(at, 65536)))) break;
            write_all(ssl, "0\r\n\r\n");
            break;
        case Mode::short_length:
            // A body of 10 bytes is announced as 5 but sent whole.
            write_all(ssl, ok + "Content-Length: " + std::to_string(r.body.size() / 2) + "\r\n\r\n" + r.body);
            break;
        case Mode::endless: {
            write_all(ssl, ok + "Transfer-Encoding: chunked\r\n\r\n");
            const std::string piece = chunk(std::string(65536, 'x'));
            while (!stopping && write_all(ssl, piece)) {
            }
            break;
        }
        case Mode::stall:
            // The whole body is sent but 1000 more bytes are announced, so the client keeps
            // waiting until it gives up or the server stops.
            write_all(ssl, ok + "Content-Length: " + std::to_string(r.body.size() + 1000) + "\r\n\r\n" + r.body);
            while (!stopping && !peer_gone(fd)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            break;
        case Mode::no_handshake: break;
        case Mode::not_found:
            write_all(ssl, "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
            break;
    }
    SSL_shutdown(ssl);
    SSL_free(ssl);
}

}  // namespace folvin::test
