// SipHash-1-3 against reference values.
#include <gtest/gtest.h>

#include <string>

#include "base/siphash.h"

namespace folvin::test {
namespace {

TEST(SipHash, MatchesTheReference) {
    // Reference values from OpenSSL's SIPHASH MAC with c-rounds 1, d-rounds 3 and a zero key.
    struct Case {
        std::string data;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {"", 0xd1fba762150c532cull},
        {"a", 0x407448d2b89b1813ull},
        {"1234567", 0xa33d651594fdae81ull},
        {"12345678", 0x3489982430560a87ull},
        {"123456789", 0x0fbc0f0007965fcfull},
        {"a longer name with ü and 漢字.txt", 0xde5da936694dcb14ull},
    };
    for (const auto& c : cases) {
        base::SipHash13 h;
        h.update(c.data.data(), c.data.size());
        EXPECT_EQ(h.finish(), c.expected) << c.data;
        // Fed one byte at a time, the same value.
        base::SipHash13 p;
        for (char ch : c.data) p.update(&ch, 1);
        EXPECT_EQ(p.finish(), c.expected) << c.data;
    }
}

}  // namespace
}  // namespace folvin::test
