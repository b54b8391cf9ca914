/*
 * Mixes a byte stream into four 64-bit words, eight bytes per round. However the stream is split
 * over update calls the hash is the same, because an incomplete word waits in tail; finish works
 * on copies, so more data may follow it.
 */
#include "base/siphash.h"

#include <bit>
#include <cstring>

namespace folvin::base {

namespace {

inline void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
}

}  // namespace

SipHash13::SipHash13(std::uint64_t k0, std::uint64_t k1)
    : v0(k0 ^ 0x736f6d6570736575ull),
      v1(k1 ^ 0x646f72616e646f6dull),
      v2(k0 ^ 0x6c7967656e657261ull),
      v3(k1 ^ 0x7465646279746573ull) {}

void SipHash13::update(const void* data, std::size_t len) {
    auto* p = static_cast<const unsigned char*>(data);
    total += len;
    while (len > 0) {
        // Whole words are taken directly only while tail is empty. After 3 bytes, a call with 10
        // first uses 5 to fill the word and leaves 5 in tail.
        if (tail_len == 0 && len >= 8) {
            std::uint64_t m;
            std::memcpy(&m, p, 8);
            if constexpr (std::endian::native == std::endian::big) m = std::byteswap(m);
            v3 ^= m;
            sip_round(v0, v1, v2, v3);
            v0 ^= m;
            p += 8;
            len -= 8;
            continue;
        }
        tail |= static_cast<std::uint64_t>(*p++) << (8 * tail_len);
        --len;
        if (++tail_len == 8) {
            v3 ^= tail;
            sip_round(v0, v1, v2, v3);
            v0 ^= tail;
            tail = 0;
            tail_len = 0;
        }
    }
}

std::uint64_t SipHash13::finish() const {
    std::uint64_t a = v0, b = v1, c = v2, d = v3;
    // tail holds at most seven bytes here, so the top byte is free for the length modulo 256.
    std::uint64_t m = tail | (total << 56);
    d ^= m;
    sip_round(a, b, c, d);
    a ^= m;
    c ^= 0xff;
    for (int i = 0; i < 3; ++i) sip_round(a, b, c, d);
    return a ^ b ^ c ^ d;
}

}  // namespace folvin::base
