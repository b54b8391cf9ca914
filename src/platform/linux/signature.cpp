/*
 * Hashes, base64 decoding and Ed25519 signature checks on top of OpenSSL's EVP calls. The
 * functions share no state and can be used in any order. Those that return an optional give none
 * on failure, and ed25519_verify answers false both for a wrong signature and for input it cannot
 * use.
 */
#include "platform/signature.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace folvin::platform {

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) {
        // High half of the byte first: 0xA7 becomes "a7".
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 15]);
    }
    return out;
}

// pread with its own offset hashes from the start of the file wherever the descriptor stands, and
// leaves that position as it was. The caller keeps ownership of fd.
std::optional<std::array<std::uint8_t, 32>> sha256_of_file(int fd) {
    const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
    std::array<unsigned char, 1 << 16> buf;
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buf.data(), buf.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        if (EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<std::size_t>(n)) != 1) return std::nullopt;
        at += n;
    }
    std::array<std::uint8_t, 32> digest;
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &len) != 1 || len != digest.size()) return std::nullopt;
    return digest;
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    std::string padded(text);
    while (padded.size() % 4 != 0) padded.push_back('=');
    if (padded.empty()) return std::vector<std::uint8_t>{};
    // White space was trimmed at the ends only; inside the text it is refused here.
    for (char c : padded)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
              c == '='))
            return std::nullopt;
    std::vector<std::uint8_t> out(padded.size() / 4 * 3);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(padded.data()),
                                  static_cast<int>(padded.size()));
    if (n < 0) return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes.
    std::size_t pad = 0;
    for (auto it = padded.rbegin(); it != padded.rend() && *it == '='; ++it) ++pad;
    // "TQ==" decodes to 3 bytes, of which 2 are padding, leaving the single byte 'M'. More than
    // two signs cannot end a valid group: five characters would have been filled up with three.
    if (pad > 2) return std::nullopt;
    out.resize(static_cast<std::size_t>(n) - pad);
    return out;
}

bool ed25519_verify(std::span<const std::uint8_t> public_key, std::string_view message,
                    std::span<const std::uint8_t> signature) {
    // Raw Ed25519 keys are 32 bytes and signatures 64; other sizes are refused before OpenSSL
    // reads them.
    if (public_key.size() != 32 || signature.size() != 64) return false;
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size());
    if (!key) return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = false;
    // The digest stays null because Ed25519 does its own hashing, which is also why the message
    // goes in as one piece.
    if (ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1) {
        // Errors may come back as negative values, so only exactly 1 counts as verified.
        ok = EVP_DigestVerify(ctx, signature.data(), signature.size(),
                              reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
    }
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok;
}

}  // namespace folvin::platform
