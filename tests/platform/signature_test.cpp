/*
 * Checks SHA-256, Base64 decoding and Ed25519 verification against fixed values, including inputs
 * that must be refused.
 */
#include <gtest/gtest.h>

#include "platform/signature.h"

namespace folvin::platform {
namespace {

TEST(Signature, Sha256OfKnownTexts) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Signature, Base64WithAndWithoutPadding) {
    // Keeps a failed decode (nullopt) apart from a successful one that yields no bytes, as the
    // empty input does.
    auto text = [](std::string_view s) {
        auto d = decode_base64(s);
        return d ? std::optional<std::string>(std::string(d->begin(), d->end())) : std::nullopt;
    };
    EXPECT_EQ(text("Zm9vYmFy"), "foobar");
    EXPECT_EQ(text("Zm9vYg=="), "foob");
    EXPECT_EQ(text("Zm9vYg"), "foob");
    EXPECT_EQ(text(" Zm9v\n"), "foo");
    EXPECT_EQ(text(""), "");
    EXPECT_EQ(text("Zm9v!"), std::nullopt);
    // After the full group "Zm9v" a single character is left; its 6 bits cannot make a byte,
    // whatever padding follows.
    EXPECT_EQ(text("Zm9vY==="), std::nullopt);
}

// RFC 8032, section 7.1, test 2.
TEST(Signature, Ed25519KnownAnswer) {
    const auto key = decode_base64("PUAXw+hDiVqStwqnTRt+vJyYLM8uxJaMwM1V8Sr0Zgw=");
    const auto sig = decode_base64("kqAJqfDUyrhyDoILX2QlQKKye1QWUD+Ps3YiI+vbadoIWsHkPhWZbkWPNhPQ8R2MOHsurrQwKu6wDSkWErsMAA==");
    ASSERT_TRUE(key && sig);
    ASSERT_EQ(key->size(), 32u);
    ASSERT_EQ(sig->size(), 64u);
    const std::string message = "\x72";
    EXPECT_TRUE(ed25519_verify(*key, message, *sig));
    EXPECT_FALSE(ed25519_verify(*key, "\x73", *sig));
    auto bad = *sig;
    // One flipped bit in the signature must be enough to fail, with key and message unchanged.
    bad[10] ^= 1;
    EXPECT_FALSE(ed25519_verify(*key, message, bad));
    // A key of 31 bytes, one short of the 32 an Ed25519 key has, gives false.
    EXPECT_FALSE(ed25519_verify(std::span(*key).first(31), message, *sig));
}

}  // namespace
}  // namespace folvin::platform
