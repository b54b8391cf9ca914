#pragma once
// SipHash-1-3: the keyed 64-bit hash of the listing fingerprints, the texture keys and the tooltip
// contents.
#include <cstddef>
#include <cstdint>

namespace folvin::base {

// SipHash-1-3 (one compression round, three finalisation rounds), fed incrementally.
struct SipHash13 {
    std::uint64_t v0, v1, v2, v3;
    std::uint64_t tail = 0;     // bytes not yet folded in, little-endian
    std::size_t tail_len = 0;
    std::uint64_t total = 0;

    explicit SipHash13(std::uint64_t k0 = 0, std::uint64_t k1 = 0);
    void update(const void* data, std::size_t len);
    std::uint64_t finish() const;
};

}  // namespace folvin::base
