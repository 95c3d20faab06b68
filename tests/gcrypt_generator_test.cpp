// The libgcrypt implementation only computes: its random bytes come from the
// system's generator, and no operation the program uses starts libgcrypt's
// own generator, whose first draw gathers entropy (on Windows by reading the
// system's performance data, a second or more per process).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "base/crypto.hpp"
#include "base/crypto_primitives.hpp"
#include "tests/support/gcrypt_random_usage.hpp"

namespace crypto = base::crypto;

namespace {

using ::testing::HasSubstr;

TEST(GcryptGeneratorTest, NoOperationStartsTheLibrarysOwnGenerator) {
  crypto::detail::ScopedPrimitives gcrypt(crypto::detail::gcrypt_primitives());

  // Random bytes, whole and of every size a caller asks for.
  std::vector<std::uint8_t> first(64), second(64);
  crypto::random_bytes(first);
  crypto::random_bytes(second);
  EXPECT_NE(first, second);
  EXPECT_NE(first, std::vector<std::uint8_t>(64, 0));
  std::vector<std::uint8_t> odd(1000);
  crypto::random_bytes(odd);
  EXPECT_NE(odd, std::vector<std::uint8_t>(1000, 0));

  // Key pairs and agreement: X25519 on our own random scalars.
  const crypto::X25519KeyPair alice = crypto::x25519_generate();
  const crypto::X25519KeyPair bob = crypto::x25519_generate();
  EXPECT_EQ(crypto::x25519_agree(alice.private_key, bob.public_key),
            crypto::x25519_agree(bob.private_key, alice.public_key));

  // The operations that take keys.
  crypto::Aes256Key key{};
  crypto::GcmNonce nonce{};
  crypto::random_bytes(key);
  crypto::random_bytes(nonce);
  std::vector<std::uint8_t> data(100, 7);
  const crypto::GcmTag tag = crypto::aes256gcm_seal(key, nonce, {}, data);
  EXPECT_TRUE(crypto::aes256gcm_open(key, nonce, {}, data, tag));
  const crypto::Aes128Key small_key{};
  const crypto::CbcIv iv{};
  EXPECT_TRUE(crypto::aes128cbc_decrypt(small_key, iv, crypto::aes128cbc_encrypt(small_key, iv, data)).has_value());
  EXPECT_NE(crypto::hmac_sha256(key, data), crypto::Sha256Mac{});
  std::vector<std::uint8_t> derived(64);
  crypto::hkdf_sha256(key, {}, data, derived);
  crypto::argon2id(data, std::vector<std::uint8_t>(16, 1), {1, 64, 2}, derived);

  // The library counts every draw from its generator and every gathering
  // that fills its pool; all of them are still nought.
  const std::string usage = testsupport::gcrypt_random_usage();
  EXPECT_THAT(usage, HasSubstr("random usage:"));
  EXPECT_THAT(usage, HasSubstr(" mixed=0 polls=0/0 added=0/0"));
  EXPECT_THAT(usage, HasSubstr(" getlvl1=0/0 getlvl2=0/0"));
}

}  // namespace
