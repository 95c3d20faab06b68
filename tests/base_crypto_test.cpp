// Both crypto implementations against published vectors, against each other
// and under an address-space limit that leaves no room for threads.
#include "base/crypto.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/crypto_primitives.hpp"

namespace crypto = base::crypto;
using crypto::detail::Primitives;
using crypto::detail::ScopedPrimitives;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads two digits per byte. An odd digit at the end is dropped, empty text gives no bytes, and
// std::stoi throws when a pair does not start with a hex digit.
Bytes hex(std::string_view text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// A wrong length fails the test but does not stop it, so the copy is limited to the shorter of the
// two sizes and the rest of the array stays zero.
template <std::size_t N>
std::array<std::uint8_t, N> array_of(std::string_view text) {
  const Bytes bytes = hex(text);
  std::array<std::uint8_t, N> out{};
  EXPECT_EQ(bytes.size(), N) << text;
  std::copy_n(bytes.begin(), std::min(N, bytes.size()), out.begin());
  return out;
}

template <class Container>
Bytes bytes_of(const Container& c) {
  return Bytes(c.begin(), c.end());
}

// Both ends are included. The counter is an int because a std::uint8_t would wrap from 255 to 0
// and never end the loop for range(0xb0, 0xff).
Bytes range(std::uint8_t first, std::uint8_t last) {
  Bytes out;
  for (int b = first; b <= last; ++b) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

const Primitives& implementation(const std::string& name) {
  return name == "gcrypt" ? crypto::detail::gcrypt_primitives() : crypto::detail::openssl_primitives();
}

// Every test of this fixture runs once per implementation.
class EachImplementation : public ::testing::TestWithParam<std::string> {
 protected:
  // GoogleTest builds a new fixture for each test, so the choice is made before the test body
  // starts and is held until the fixture is destroyed.
  ScopedPrimitives use_{implementation(GetParam())};
};

INSTANTIATE_TEST_SUITE_P(Crypto, EachImplementation, ::testing::Values("openssl", "gcrypt"),
                         [](const auto& info) { return info.param; });

// The other tests of the fixture rest on this one: if the choice did not take effect, they would
// run one implementation twice and still pass.
TEST_P(EachImplementation, NamesItself) { EXPECT_EQ(crypto::implementation_name(), GetParam()); }

TEST_P(EachImplementation, X25519MatchesRfc7748) {
  struct Case {
    const char* scalar;
    const char* u;
    const char* result;
  } cases[] = {
      // Section 5.2; the second point has its top bit set, which must be ignored.
      {"a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
       "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
       "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
      {"4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
       "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
       "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
      // Section 6.1: each side's agreement.
      {"77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a",
       "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f",
       "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742"},
      {"5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb",
       "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a",
       "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bytes_of(crypto::x25519_agree(array_of<32>(c.scalar), array_of<32>(c.u))), hex(c.result)) << c.scalar;
  }
  // Section 6.1: the public keys.
  EXPECT_EQ(bytes_of(crypto::x25519_public_key(
                array_of<32>("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"))),
            hex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));
  EXPECT_EQ(bytes_of(crypto::x25519_public_key(
                array_of<32>("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb"))),
            hex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"));
  // Section 5.2, iterated: k and u start at 9, then k, u = X25519(k, u), k.
  crypto::X25519Key k{9};
  // The 9 goes into the first byte and the others are zero, which is the number 9 in the
  // little-endian form X25519 uses.
  crypto::X25519Key u{9};
  for (int i = 1; i <= 1000; ++i) {
    // The result waits in next because u must first receive the old k. Each round feeds on the one
    // before, so a single wrong result among the 1000 would carry through to the final value.
    const crypto::X25519Key next = crypto::x25519_agree(k, u);
    u = k;
    k = next;
    if (i == 1) {
      EXPECT_EQ(bytes_of(k), hex("422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079"));
    }
  }
  EXPECT_EQ(bytes_of(k), hex("684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51"));
}

TEST_P(EachImplementation, X25519RefusesEveryPeerOfSmallOrder) {
  // Any private key will do. X25519 makes the scalar a multiple of 8, and for these points such a
  // multiple is the neutral element, so the shared secret would be all zeros whichever key is
  // used. The agreement must throw instead of returning it.
  const crypto::X25519Key own = crypto::x25519_generate().private_key;
  for (const char* point : {
           "0000000000000000000000000000000000000000000000000000000000000000",  // 0
           "0100000000000000000000000000000000000000000000000000000000000000",  // 1
           "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",  // of order 8
           "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",  // of order 8
           "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p - 1
           "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p, that is 0
           "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p + 1, that is 1
           "0000000000000000000000000000000000000000000000000000000000000080",  // 0 with the top bit
       }) {
    EXPECT_THROW(crypto::x25519_agree(own, array_of<32>(point)), crypto::CryptoLayerError) << point;
  }
}

TEST_P(EachImplementation, HkdfMatchesRfc5869) {
  struct Case {
    Bytes ikm, salt, info;
    const char* okm;
  } cases[] = {
      {Bytes(22, 0x0b), range(0x00, 0x0c), range(0xf0, 0xf9),
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {range(0x00, 0x4f), range(0x60, 0xaf), range(0xb0, 0xff),
       "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09da3275600c2f09b8"
       "367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
      {Bytes(22, 0x0b), {}, {},
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const Case& c : cases) {
    // The size of out decides how much is derived: 42, 82 and 42 bytes, none a multiple of the
    // 32-byte hash, so the last block is always cut short.
    Bytes out(hex(c.okm).size());
    crypto::hkdf_sha256(c.ikm, c.salt, c.info, out);
    EXPECT_EQ(out, hex(c.okm));
  }
  // HKDF counts its blocks in one byte, so SHA-256 can give at most 255 * 32 = 8160 bytes; this
  // asks for 8161.
  Bytes too_long(255 * 32 + 1);
  EXPECT_THROW(crypto::hkdf_sha256(Bytes(1), {}, {}, too_long), crypto::CryptoLayerError);
}

TEST_P(EachImplementation, HmacMatchesRfc4231) {
  EXPECT_EQ(bytes_of(crypto::hmac_sha256(Bytes(20, 0x0b), crypto::bytes_of("Hi There"))),
            hex("b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"));
  EXPECT_EQ(bytes_of(crypto::hmac_sha256(crypto::bytes_of("Jefe"), crypto::bytes_of("what do ya want for nothing?"))),
            hex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"));
  // A key longer than the block is hashed first (test case 6).
  EXPECT_EQ(bytes_of(crypto::hmac_sha256(Bytes(131, 0xaa),
                                         crypto::bytes_of("Test Using Larger Than Block-Size Key - Hash Key First"))),
            hex("60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"));
}

TEST_P(EachImplementation, GcmMatchesThePublishedVectorsAndRefusesAlteredInput) {
  struct Case {
    const char *key, *iv, *aad, *plain, *cipher, *tag;
  } cases[] = {
      {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "", "", "",
       "530f8afbc74536b9a963b4f1c4cb738b"},
      {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "",
       "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
      {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
       "feedfacedeadbeeffeedfacedeadbeefabaddad2",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de6"
       "57ba637b39",
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a"
       "0abcc9f662",
       "76fc6ece0f4e1768cddf8853bb2d551b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    const auto key = array_of<32>(c.key);
    const auto iv = array_of<12>(c.iv);
    const Bytes aad = hex(c.aad);
    Bytes data = hex(c.plain);
    // Sealing works in place: data goes in as plaintext and is ciphertext afterwards. The checks
    // below therefore open copies and keep data as it is.
    const crypto::GcmTag tag = crypto::aes256gcm_seal(key, iv, aad, data);
    EXPECT_EQ(data, hex(c.cipher));
    EXPECT_EQ(bytes_of(tag), hex(c.tag));
    Bytes opened = data;
    ASSERT_TRUE(crypto::aes256gcm_open(key, iv, aad, opened, tag));
    EXPECT_EQ(opened, hex(c.plain));

    crypto::GcmTag bad_tag = tag;
    bad_tag[15] ^= 1;
    Bytes bad_aad = aad;
    // GCM fills the additional data up to whole 16-byte blocks with zeros, so an appended zero
    // byte is told apart only by the length that also enters the tag.
    bad_aad.push_back(0);
    Bytes copy = data;
    EXPECT_FALSE(crypto::aes256gcm_open(key, iv, aad, copy, bad_tag));
    // Opening decrypts in the caller's buffer, so a refusal must also zero it. That is why copy is
    // filled from data again before the next attempt.
    EXPECT_EQ(copy, Bytes(data.size(), 0)) << "unauthenticated plaintext was left behind";
    copy = data;
    EXPECT_FALSE(crypto::aes256gcm_open(key, iv, bad_aad, copy, tag));
    if (!data.empty()) {
      copy = data;
      copy[0] ^= 0x80;
      EXPECT_FALSE(crypto::aes256gcm_open(key, iv, aad, copy, tag));
    }
  }
}

TEST_P(EachImplementation, CbcMatchesSp80038aAndPadsWithPkcs7) {
  const auto key = array_of<16>("2b7e151628aed2a6abf7158809cf4f3c");
  const auto iv = array_of<16>("000102030405060708090a0b0c0d0e0f");
  const Bytes plain = hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
  const Bytes sealed = crypto::aes128cbc_encrypt(key, iv, plain);
  // PKCS#7 always adds a pad, so 32 bytes of plaintext gain a whole block and become 48. The
  // published vector has no padding, hence only the first 32 bytes are compared with it.
  ASSERT_EQ(sealed.size(), 48u);
  EXPECT_EQ(Bytes(sealed.begin(), sealed.begin() + 32),
            hex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"));
  EXPECT_EQ(crypto::aes128cbc_decrypt(key, iv, sealed), plain);
  for (std::size_t size : {0, 1, 15, 16, 17}) {
    const Bytes text(size, 0x61);
    const Bytes ct = crypto::aes128cbc_encrypt(key, iv, text);
    // Sizes 0, 1 and 15 give 16 bytes; 16 and 17 give 32.
    EXPECT_EQ(ct.size(), (size / 16 + 1) * 16);
    EXPECT_EQ(crypto::aes128cbc_decrypt(key, iv, ct), text) << size;
  }
}

TEST_P(EachImplementation, CbcRefusesBadLengthsAndPadding) {
  const auto key = array_of<16>("2b7e151628aed2a6abf7158809cf4f3c");
  const crypto::CbcIv iv{};
  // Whole blocks whose last plaintext bytes are chosen: encrypt them with
  // a pad that is not PKCS#7, by encrypting one block more and dropping it.
  auto with_last_bytes = [&](const Bytes& tail) {
    // The tail may hold at most 16 bytes, or the subtraction would wrap. Encrypting the full block
    // gives 32 bytes, the block and its pad; cutting to 16 drops the pad, so decryption takes the
    // chosen tail for the padding.
    Bytes block(16 - tail.size(), 0x41);
    block.insert(block.end(), tail.begin(), tail.end());
    Bytes ct = crypto::aes128cbc_encrypt(key, iv, block);
    ct.resize(16);
    return ct;
  };
  struct Case {
    const char* name;
    Bytes ciphertext;
  } cases[] = {
      {"empty", {}},
      {"not whole blocks", Bytes(17, 1)},
      {"pad byte 0", with_last_bytes({0x00})},
      {"pad byte 17", with_last_bytes({0x11})},
      {"pad 2 but the byte before is not 2", with_last_bytes({0x03, 0x02})},
  };
  for (const Case& c : cases) EXPECT_FALSE(crypto::aes128cbc_decrypt(key, iv, c.ciphertext)) << c.name;
  // The counterpart to the refusals: the same construction with a correct pad of two is accepted,
  // so the cases above fail for their pad bytes and not for the dropped block.
  EXPECT_TRUE(crypto::aes128cbc_decrypt(key, iv, with_last_bytes({0x02, 0x02})));
}

TEST_P(EachImplementation, Argon2idMatchesRfc9106) {
  // Section 5.3: four lanes, whatever number of threads computes them.
  Bytes tag(32);
  // The cost reads passes, memory in KiB, lanes. 32 KiB is the least that four lanes allow, at 8
  // KiB each. The last two arguments are the RFC's secret and associated data.
  crypto::argon2id(Bytes(32, 0x01), Bytes(16, 0x02), {3, 32, 4}, tag, Bytes(8, 0x03), Bytes(12, 0x04));
  EXPECT_EQ(tag, hex("0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659"));
}

TEST_P(EachImplementation, Argon2idRefusesWhatTheRfcDoesNotAllow) {
  // Each row breaks one rule and keeps the others: a salt of at least 8 bytes, an output of at
  // least 4, at least one pass, 1 to 2^24 - 1 lanes and 8 KiB per lane. The row with 2^24 lanes
  // needs its huge memory figure because those lanes call for 2^27 KiB, and a smaller one would
  // break the memory rule too.
  struct Case {
    const char* name;
    std::size_t salt, out;
    crypto::Argon2Cost cost;
  } cases[] = {
      {"salt of 7 bytes", 7, 32, {1, 64, 1}},
      {"output of 3 bytes", 16, 3, {1, 64, 1}},
      {"no passes", 16, 32, {0, 64, 1}},
      {"no lanes", 16, 32, {1, 64, 0}},
      {"2^24 lanes", 16, 32, {1, 0xFFFFFFFF, 1u << 24}},
      {"7 KiB for one lane", 16, 32, {1, 7, 1}},
      {"31 KiB for four lanes", 16, 32, {1, 31, 4}},
  };
  for (const Case& c : cases) {
    Bytes out(c.out);
    EXPECT_THROW(crypto::argon2id(crypto::bytes_of("parola"), Bytes(c.salt, 1), c.cost, out), crypto::CryptoLayerError)
        << c.name;
  }
}

TEST_P(EachImplementation, RandomBytesAreFreshAndKeyPairsAgree) {
  Bytes a(32), b(32);
  crypto::random_bytes(a);
  crypto::random_bytes(b);
  // Both buffers start as zeros, so a call that wrote nothing would fail here. Two honest 32-byte
  // draws are equal with a chance of 2^-256.
  EXPECT_NE(a, b);
  EXPECT_NE(a, Bytes(32, 0));
  const crypto::X25519KeyPair alice = crypto::x25519_generate();
  const crypto::X25519KeyPair bob = crypto::x25519_generate();
  EXPECT_EQ(alice.public_key, crypto::x25519_public_key(alice.private_key));
  EXPECT_EQ(crypto::x25519_agree(alice.private_key, bob.public_key),
            crypto::x25519_agree(bob.private_key, alice.public_key));
}

TEST(CryptoHelpers, ConstantTimeCompareAndWipe) {
  const Bytes a{1, 2, 3}, b{1, 2, 4};
  EXPECT_TRUE(crypto::equal_constant_time(a, a));
  EXPECT_TRUE(crypto::equal_constant_time({}, {}));
  EXPECT_FALSE(crypto::equal_constant_time(a, b));
  // Different lengths compare unequal, even where the shorter input is a prefix of the other.
  EXPECT_FALSE(crypto::equal_constant_time(a, Bytes{1, 2}));
  Bytes secret{9, 9, 9};
  crypto::wipe(secret);
  EXPECT_EQ(secret, Bytes(3, 0));
}

// --- the two implementations against each other ----------------------------------

// Deterministic filler, so a failure can be reproduced.
Bytes pattern(std::size_t size, std::uint8_t seed) {
  Bytes out(size);
  std::uint32_t x = 0x9e3779b9u * (seed + 1u);
  for (auto& byte : out) {
    x = x * 1664525u + 1013904223u;
    // The top byte is used because the low bits of such a generator repeat quickly; the lowest one
    // merely alternates.
    byte = static_cast<std::uint8_t>(x >> 24);
  }
  return out;
}

// Runs `compute` under each implementation.
template <class F>
auto under_each(F compute) {
  ScopedPrimitives first(crypto::detail::openssl_primitives());
  auto a = compute();
  // The second choice is made while the first is still in force, and C++ destroys the two in
  // reverse order. Both results are complete by then, so compute must return a value and not a
  // view of its locals.
  ScopedPrimitives second(crypto::detail::gcrypt_primitives());
  auto b = compute();
  return std::make_pair(a, b);
}

TEST(CryptoImplementations, GiveTheSameBytesForTheSameInputs) {
  for (std::uint8_t seed = 0; seed < 20; ++seed) {
    SCOPED_TRACE(int(seed));
    // Seed 0 makes both empty. Key lengths pass the 64-byte HMAC block at seeds 10 to 14 (70 to 98
    // bytes), and data grows to 2489 bytes.
    const Bytes key = pattern(seed * 7 % 100, seed), data = pattern(seed * 131u, seed + 1u);
    const auto [mac_a, mac_b] = under_each([&] { return crypto::hmac_sha256(key, data); });
    EXPECT_EQ(mac_a, mac_b);

    const auto [okm_a, okm_b] = under_each([&] {
      Bytes out(1 + seed * 50u);
      crypto::hkdf_sha256(data, key, pattern(seed, seed + 2u), out);
      return out;
    });
    EXPECT_EQ(okm_a, okm_b);

    // Any 32 bytes, top bit and values past p included.
    crypto::X25519Key scalar{}, point{};
    const Bytes s = pattern(32, seed + 3u), p = pattern(32, seed + 4u);
    std::copy(s.begin(), s.end(), scalar.begin());
    std::copy(p.begin(), p.end(), point.begin());
    // Every byte but the first becomes 0xff. With the top bit ignored the value is 2^255 - 256
    // plus the first byte, somewhere from p - 237 to p + 18.
    if (seed % 4 == 0) std::fill(point.begin() + 1, point.end(), 0xff);
    EXPECT_EQ(under_each([&] { return crypto::x25519_public_key(scalar); }).first,
              under_each([&] { return crypto::x25519_public_key(scalar); }).second);
    const auto [shared_a, shared_b] = under_each([&] { return crypto::x25519_agree(scalar, point); });
    EXPECT_EQ(shared_a, shared_b);
  }
}

TEST(CryptoImplementations, WhatOneSealsTheOtherOpens) {
  const auto key = array_of<32>("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const crypto::GcmNonce nonce{7};
  const crypto::Aes128Key cbc_key{3};
  const crypto::CbcIv iv{5};
  for (std::size_t size : {0, 1, 15, 16, 17, 1000, 65537}) {
    SCOPED_TRACE(size);
    const Bytes plain = pattern(size, static_cast<std::uint8_t>(size)), aad = pattern(size % 50, 1);
    for (const Primitives* sealer : {&crypto::detail::openssl_primitives(), &crypto::detail::gcrypt_primitives()}) {
      // The other implementation is found by comparing addresses, which needs openssl_primitives()
      // to return the same object on every call. Otherwise OpenSSL would be the opener in both
      // rounds.
      const Primitives& opener = sealer == &crypto::detail::openssl_primitives() ? crypto::detail::gcrypt_primitives()
                                                                                  : crypto::detail::openssl_primitives();
      Bytes data = plain;
      crypto::GcmTag tag{};
      Bytes cbc;
      {
        // The inner scope ends the sealer's turn before the opener's begins; only data, tag and
        // cbc pass between them.
        ScopedPrimitives use(*sealer);
        tag = crypto::aes256gcm_seal(key, nonce, aad, data);
        cbc = crypto::aes128cbc_encrypt(cbc_key, iv, plain);
      }
      ScopedPrimitives use(opener);
      EXPECT_TRUE(crypto::aes256gcm_open(key, nonce, aad, data, tag)) << opener.name();
      EXPECT_EQ(data, plain);
      EXPECT_EQ(crypto::aes128cbc_decrypt(cbc_key, iv, cbc), plain) << opener.name();
    }
  }
}

TEST(CryptoImplementations, Argon2idAgreesForEveryLaneAndMemoryShape) {
  // Memory sizes that are not a multiple of four blocks per lane are rounded
  // down alike; the last cost is the password's default.
  const crypto::Argon2Cost costs[] = {{1, 8, 1}, {1, 33, 2}, {2, 100, 3}, {3, 64, 4}, {1, 257, 8}, {3, 65536, 4}};
  // For 33 KiB in 2 lanes the work is done in 32 blocks, for 100 in 3 lanes in 96 and for 257 in 8
  // lanes in 256.
  for (const crypto::Argon2Cost& cost : costs) {
    SCOPED_TRACE(std::to_string(cost.passes) + "/" + std::to_string(cost.memory_kib) + "/" + std::to_string(cost.lanes));
    const auto [a, b] = under_each([&] {
      Bytes out(40);
      crypto::argon2id(crypto::bytes_of("kiraz-öçşüığ"), Bytes(16, 0x11), cost, out);
      return out;
    });
    EXPECT_EQ(a, b);
  }
}

// --- no signal when threads cannot be started -----------------------------------------

std::size_t address_space_in_use() {
  // The first number in statm is the total size of the address space in pages, the quantity
  // RLIMIT_AS limits. If it cannot be read, pages is 0 and so is the result.
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// In a child process whose address space has room for the 64 MiB of the
// default cost but not for the stacks of further threads, the derivation at
// the default cost either gives the key it gives without a limit or fails
// with the library's error; it never ends the process with a signal.
TEST_P(EachImplementation, Argon2idAtTheDefaultCostSurvivesAnAddressSpaceLimit) {
  // Taken before the first derivation, so whatever that one leaves mapped counts against the
  // child's headroom.
  const std::size_t in_use = address_space_in_use();
  if (in_use > (std::size_t{1} << 40)) GTEST_SKIP() << "a sanitizer reserves more than any limit could leave";
  const crypto::Argon2Cost cost{};
  Bytes expected(32);
  crypto::argon2id(crypto::bytes_of("kiraz-tohumcuk-öçşüığ"), Bytes(16, 0x42), cost, expected);

  // Beyond the 64 MiB for the derivation these leave 2, 6, 10 and 16 MiB. With the 8 MiB stack
  // that is usual on Linux, the first two have no room for even one more thread.
  for (std::size_t headroom_mib : {66, 70, 74, 80}) {
    SCOPED_TRACE(headroom_mib);
    // The limit is set in a child so that it does not bind the tests that follow, and so that a
    // fatal signal would end only the child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const rlimit limit{in_use + (headroom_mib << 20), in_use + (headroom_mib << 20)};
      ::setrlimit(RLIMIT_AS, &limit);
      // The child reports through its exit status: 0 for the expected key, 1 for a different key,
      // 2 for the library's error and 4 for any other exception. It leaves by _exit, which runs no
      // exit handlers and does not write out buffered test output a second time.
      int status = 3;
      try {
        Bytes out(32);
        crypto::argon2id(crypto::bytes_of("kiraz-tohumcuk-öçşüığ"), Bytes(16, 0x42), cost, out);
        status = out == expected ? 0 : 1;
      } catch (const crypto::CryptoLayerError&) {
        status = 2;
      } catch (...) {
        // Nothing may escape from here, or the child would go on as a second copy of the test
        // program.
        status = 4;
      }
      ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // This is the main check: a child killed by a signal did not exit. WTERMSIG is evaluated only
    // when the check fails, the case in which it has a meaning.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 2) << "status " << WEXITSTATUS(status);
    // At 66 and 70 MiB the library's error is still accepted. From 74 on it is not, so a thread
    // that cannot be started must not cost the caller the key.
    if (headroom_mib >= 74) {
      EXPECT_EQ(WEXITSTATUS(status), 0) << "room for the memory, so the key must come out";
    }
  }
}

}  // namespace
