#pragma once
// Digests of files and texts, and signatures of downloaded files (Linux: OpenSSL).
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace folvin::platform {

// The SHA-256 digest of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// The SHA-256 digest of a file's bytes from its start, read through `fd` (its offset is left as it
// was); none when they cannot all be read.
std::optional<std::array<std::uint8_t, 32>> sha256_of_file(int fd);

// Standard base64 (padding optional, white space ignored at both ends); none when malformed.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

// Whether `signature` is a valid Ed25519 signature of `message` by the 32-byte public key.
bool ed25519_verify(std::span<const std::uint8_t> public_key, std::string_view message,
                    std::span<const std::uint8_t> signature);

}  // namespace folvin::platform
