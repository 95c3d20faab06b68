// The Windows build's crypto primitives (libgcrypt) against published
// vectors, with the same cost and lanes as the password derivation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/crypto.hpp"

namespace crypto = base::crypto;

namespace {

std::vector<std::uint8_t> hex(std::string_view text) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

template <class Container>
std::vector<std::uint8_t> bytes_of(const Container& c) {
  return {c.begin(), c.end()};
}

TEST(WindowsCrypto, IsLibgcrypt) { EXPECT_EQ(crypto::implementation_name(), "gcrypt"); }

TEST(WindowsCrypto, X25519AgreementOfRfc7748) {
  crypto::X25519Key alice{}, bob_public{};
  const auto a = hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  const auto b = hex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  std::copy(a.begin(), a.end(), alice.begin());
  std::copy(b.begin(), b.end(), bob_public.begin());
  EXPECT_EQ(bytes_of(crypto::x25519_agree(alice, bob_public)),
            hex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742"));
  EXPECT_THROW(crypto::x25519_agree(alice, crypto::X25519Key{}), crypto::CryptoLayerError);
}

TEST(WindowsCrypto, Argon2idOfRfc9106) {
  std::vector<std::uint8_t> tag(32);
  crypto::argon2id(std::vector<std::uint8_t>(32, 1), std::vector<std::uint8_t>(16, 2), {3, 32, 4}, tag,
                   std::vector<std::uint8_t>(8, 3), std::vector<std::uint8_t>(12, 4));
  EXPECT_EQ(tag, hex("0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659"));
}

TEST(WindowsCrypto, GcmSealsAndOpensTheSpecVector) {
  crypto::Aes256Key key{};
  crypto::GcmNonce nonce{};
  std::vector<std::uint8_t> block(16, 0);
  const crypto::GcmTag tag = crypto::aes256gcm_seal(key, nonce, {}, block);
  EXPECT_EQ(block, hex("cea7403d4d606b6e074ec5d3baf39d18"));
  EXPECT_EQ(bytes_of(tag), hex("d0d1c8a799996bf0265b98b5d48ab919"));
  EXPECT_TRUE(crypto::aes256gcm_open(key, nonce, {}, block, tag));
  EXPECT_EQ(block, std::vector<std::uint8_t>(16, 0));
}

}  // namespace
