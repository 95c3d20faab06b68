/*
 * Tests the crypto module in layers: key derivation from a password, wrapping a data key under
 * another key, Fernet tokens, and the text field that stores strings as such tokens. Token tests
 * compare the module's output with tokens assembled here from OpenSSL calls, so a mistake made
 * alike in encryption and decryption would still show. The lower layers get their key as an
 * argument, but the field uses the key set by load_key, which all threads share. Field tests
 * therefore run in a fixture that loads a key before each test and unloads it afterwards.
 */
#include "backend/shared/crypto/crypto.hpp"
#include "backend/shared/crypto/crypto_internal.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "base/base64.hpp"
#include "tests/support/test_keys.hpp"

namespace crypto = backend::shared::crypto;
using crypto::Bytes;
using crypto::SecretBytes;
using testsupport::key_of;
using testsupport::SMALL_COST;

namespace {

std::string encode(const std::vector<std::uint8_t>& raw) { return base::base64_encode(raw, base::Base64Alphabet::UrlSafe); }

std::vector<std::uint8_t> decode(const std::string& text) {
  return base::base64_decode(text, base::Base64Alphabet::UrlSafe).value();
}

// Loads a key for one test and always drops it again.
class FieldKeyTest : public ::testing::Test {
 protected:
  // Tests below count on this being key_of(1): one builds a token by hand with that key, others
  // load it again.
  void SetUp() override { crypto::load_key(key_of(1)); }
  void TearDown() override { crypto::unload_key(); }
  crypto::EncryptedTextField field;
};

}  // namespace

// --- random values and key derivation --------------------------------------------

TEST(FreshValues, HaveTheirSizeAndDifferEachTime) {
  EXPECT_EQ(crypto::new_salt().size(), crypto::SALT_SIZE);
  EXPECT_EQ(crypto::new_data_key().size(), crypto::KEY_SIZE);
  EXPECT_NE(crypto::new_salt(), crypto::new_salt());
  EXPECT_NE(crypto::new_data_key(), crypto::new_data_key());
}

TEST(DeriveKey, SameInputsGiveTheSameKeyAndEveryInputCounts) {
  const Bytes salt(16, 0x11);
  const SecretBytes key = crypto::derive_key("kiraz-öçşüığ", salt, SMALL_COST);
  EXPECT_EQ(key.size(), crypto::KEY_SIZE);
  EXPECT_EQ(crypto::derive_key("kiraz-öçşüığ", salt, SMALL_COST), key);

  // Only one letter differs, g in place of ğ, so the password must enter the derivation with its
  // exact UTF-8 bytes.
  EXPECT_NE(crypto::derive_key("kiraz-öçşüıg", salt, SMALL_COST), key);
  EXPECT_NE(crypto::derive_key("kiraz-öçşüığ", Bytes(16, 0x12), SMALL_COST), key);
  // Each cost is changed alone, starting again from SMALL_COST. The checks mean something only
  // while SMALL_COST itself uses neither 2 passes nor 128 KiB.
  crypto::Argon2Params more_passes = SMALL_COST;
  more_passes.time_cost = 2;
  EXPECT_NE(crypto::derive_key("kiraz-öçşüığ", salt, more_passes), key);
  crypto::Argon2Params more_memory = SMALL_COST;
  more_memory.memory_kib = 128;
  EXPECT_NE(crypto::derive_key("kiraz-öçşüığ", salt, more_memory), key);
}

// Leaving out the cost argument selects the defaults. Their memory is pinned at 64 MiB because a
// different cost gives a different key for the same password and salt.
TEST(DeriveKey, RealDefaultCostIsDeterministic) {
  EXPECT_EQ(crypto::DEFAULT_ARGON2_PARAMS.memory_kib, 64u * 1024u);
  const Bytes salt = crypto::new_salt();
  const SecretBytes key = crypto::derive_key("kiraz-tohumcuk-öçşüığ", salt);
  EXPECT_EQ(key.size(), crypto::KEY_SIZE);
  EXPECT_EQ(crypto::derive_key("kiraz-tohumcuk-öçşüığ", salt), key);
}

TEST(DeriveKey, RefusesShortSaltsAndBadCosts) {
  // Argon2 takes no salt under 8 bytes, so 7 is the longest one to refuse. The next two calls have
  // a good salt and a zero in the first or last cost field.
  EXPECT_THROW(crypto::derive_key("parola", Bytes(7, 1), SMALL_COST), crypto::CryptoError);
  EXPECT_THROW(crypto::derive_key("parola", Bytes(16, 1), crypto::Argon2Params{0, 64, 1}), crypto::CryptoError);
  EXPECT_THROW(crypto::derive_key("parola", Bytes(16, 1), crypto::Argon2Params{1, 64, 0}), crypto::CryptoError);
}

// --- key wrapping ------------------------------------------------------------------

TEST(WrapKey, RoundTripsWithAFreshNonceEachTime) {
  const SecretBytes data_key = crypto::new_data_key();
  const SecretBytes wrapping_key = crypto::derive_key("parola", Bytes(16, 3), SMALL_COST);
  const Bytes wrapped = crypto::wrap_key(data_key, wrapping_key);
  EXPECT_EQ(crypto::unwrap_key(wrapped, wrapping_key), data_key);
  // The same inputs must not give the same bytes twice, because the nonce is new for each call.
  EXPECT_NE(crypto::wrap_key(data_key, wrapping_key), wrapped);
  // Searches the wrapped bytes for the plain data key; getting end() back means it does not occur
  // in them.
  EXPECT_EQ(std::search(wrapped.begin(), wrapped.end(), data_key.begin(), data_key.end()), wrapped.end());
}

TEST(WrapKey, WrongWrappingKeyFailsWithAClearError) {
  const SecretBytes data_key = crypto::new_data_key();
  const Bytes wrapped = crypto::wrap_key(data_key, key_of(1));
  // Written as try and catch because the text of the error is checked as well as its type.
  try {
    crypto::unwrap_key(wrapped, key_of(2));
    FAIL() << "a wrong wrapping key opened the data key";
  } catch (const crypto::InvalidTokenError& error) {
    // One message names both causes, since a failed authentication check cannot tell a wrong key
    // from damaged data.
    EXPECT_STREQ(error.what(), "Veri anahtarı açılamadı: parola yanlış ya da saklanan anahtar bozulmuş.");
  }
}

TEST(WrapKey, EveryAlteredOrMissingByteIsRefused) {
  const SecretBytes wrapping_key = key_of(5);
  const Bytes wrapped = crypto::wrap_key(crypto::new_data_key(), wrapping_key);
  // Flips one bit in each byte in turn, so nonce, ciphertext and tag are all covered wherever they
  // lie in the wrapped form.
  for (std::size_t i = 0; i < wrapped.size(); ++i) {
    Bytes altered = wrapped;
    altered[i] ^= 0x01;
    EXPECT_THROW(crypto::unwrap_key(altered, wrapping_key), crypto::InvalidTokenError) << "byte " << i;
  }
  EXPECT_THROW(crypto::unwrap_key(Bytes(wrapped.begin(), wrapped.end() - 1), wrapping_key),
               crypto::InvalidTokenError);
  Bytes longer = wrapped;
  longer.push_back(0);
  EXPECT_THROW(crypto::unwrap_key(longer, wrapping_key), crypto::InvalidTokenError);
  // Empty input has to end in the same error as a damaged one, so the length must be checked
  // before any part is read.
  EXPECT_THROW(crypto::unwrap_key({}, wrapping_key), crypto::InvalidTokenError);
}

TEST(WrapKey, RefusesKeysOfTheWrongSize) {
  const SecretBytes short_key(16, 1);
  EXPECT_THROW(crypto::wrap_key(short_key, key_of(1)), crypto::CryptoError);
  EXPECT_THROW(crypto::wrap_key(key_of(1), short_key), crypto::CryptoError);
  // The inner wrap_key gets two keys of the right size, so the short key given to unwrap_key is
  // what causes the error.
  EXPECT_THROW(crypto::unwrap_key(crypto::wrap_key(key_of(1), key_of(2)), short_key), crypto::CryptoError);
  EXPECT_THROW(crypto::load_key(short_key), crypto::CryptoError);
}

// --- Fernet tokens -------------------------------------------------------------------

namespace {

// Builds a token from the published layout with OpenSSL's primitives and
// plain Base64, independently of the module's own code.
std::string reference_token(const SecretBytes& key, const std::string& plain, std::uint64_t timestamp,
                            const std::array<std::uint8_t, 16>& iv, bool pad = true) {
  std::vector<std::uint8_t> raw{0x80};
  // Eight bytes, most significant first: the shift runs from 56 down to 0.
  for (int shift = 56; shift >= 0; shift -= 8) raw.push_back(static_cast<std::uint8_t>(timestamp >> shift));
  raw.insert(raw.end(), iv.begin(), iv.end());

  // CBC padding adds 1 to 16 bytes, so 32 spare bytes are enough. A text of 16 bytes grows to 32,
  // an empty one to 16.
  std::vector<std::uint8_t> ct(plain.size() + 32);
  int n1 = 0;
  int n2 = 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // A Fernet key is two halves: the last 16 bytes encrypt, the first 16 sign.
  EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.data() + 16, iv.data());
  // With `pad` false the text is encrypted as it stands, so its length must be a multiple of 16.
  EVP_CIPHER_CTX_set_padding(ctx, pad ? 1 : 0);
  EVP_EncryptUpdate(ctx, ct.data(), &n1, reinterpret_cast<const unsigned char*>(plain.data()),
                    static_cast<int>(plain.size()));
  EVP_EncryptFinal_ex(ctx, ct.data() + n1, &n2);
  EVP_CIPHER_CTX_free(ctx);
  raw.insert(raw.end(), ct.begin(), ct.begin() + n1 + n2);

  unsigned char mac[32];
  unsigned int mac_len = 0;
  // The MAC covers version, time, IV and ciphertext, so it can be computed only once all four are
  // in `raw`.
  HMAC(EVP_sha256(), key.data(), 16, raw.data(), raw.size(), mac, &mac_len);
  raw.insert(raw.end(), mac, mac + mac_len);

  // EVP_EncodeBlock also writes a closing NUL, hence the extra byte; its return value leaves that
  // out, and the resize drops it.
  std::string b64(4 * ((raw.size() + 2) / 3) + 1, '\0');
  const int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), raw.data(), static_cast<int>(raw.size()));
  b64.resize(static_cast<std::size_t>(len));
  // EVP_EncodeBlock uses the standard alphabet. Fernet wants the URL-safe one, which differs in
  // these two characters, and keeps the '=' padding.
  std::replace(b64.begin(), b64.end(), '+', '-');
  std::replace(b64.begin(), b64.end(), '/', '_');
  return b64;
}

constexpr std::array<std::uint8_t, 16> FIXED_IV{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr std::uint64_t FIXED_TIME = 1718000000;  // June 2024

}  // namespace

TEST(Fernet, TokenFollowsTheLayoutByteForByte) {
  const SecretBytes key = key_of(0x40);
  // The lengths probe the padding: 0 and 16 bytes each need a whole block of it, while 1000 bytes
  // are filled up to 1008.
  for (const std::string& plain : {std::string(), std::string("ĞÜŞİÖÇ ığüşiöç"), std::string(16, 'a'),
                                  std::string(1000, 'z')}) {
    const std::string token = crypto::detail::fernet_encrypt(key, plain, FIXED_TIME, FIXED_IV);
    EXPECT_EQ(token, reference_token(key, plain, FIXED_TIME, FIXED_IV)) << plain.size();
    EXPECT_EQ(crypto::detail::fernet_decrypt(key, token), plain);
  }
  const auto raw = decode(crypto::detail::fernet_encrypt(key, "x", FIXED_TIME, FIXED_IV));
  // Version, time, IV, one block for the padded "x", and the MAC: 73 bytes.
  ASSERT_EQ(raw.size(), 1u + 8 + 16 + 16 + 32);
  EXPECT_EQ(raw[0], 0x80);
  const std::vector<std::uint8_t> time_bytes(raw.begin() + 1, raw.begin() + 9);
  // 1718000000 is 0x66669980, so the upper four of the eight bytes are zero.
  EXPECT_EQ(time_bytes, (std::vector<std::uint8_t>{0, 0, 0, 0, 0x66, 0x66, 0x99, 0x80}));
}

TEST_F(FieldKeyTest, FieldReadsAHandBuiltTokenUnderTheLoadedKey) {
  // The field must accept a bare token with nothing around it, and one whose timestamp is long
  // past.
  const std::string token = reference_token(key_of(1), "Öğrenci disiplin kaydı", FIXED_TIME, FIXED_IV);
  EXPECT_EQ(field.from_db_value(token), "Öğrenci disiplin kaydı");
}

TEST(Fernet, EveryAlteredByteAndEveryMalformedTokenIsRefused) {
  const SecretBytes key = key_of(7);
  const std::string token = crypto::detail::fernet_encrypt(key, "ĞÜŞİÖÇ ığüşiöç", FIXED_TIME, FIXED_IV);
  const auto raw = decode(token);
  for (std::size_t i = 0; i < raw.size(); ++i) {
    auto altered = raw;
    altered[i] ^= 0x80;
    // The altered bytes are encoded afresh and are valid Base64, so the refusal has to come from
    // the checks behind the decoder.
    EXPECT_THROW(crypto::detail::fernet_decrypt(key, encode(altered)), crypto::InvalidTokenError) << "byte " << i;
  }
  // The same bytes spelt a second way: an unused low bit of the last
  // character set. The MAC covers the bytes, so only the decoder can see it.
  ASSERT_EQ(token.back(), '=');
  std::string second_spelling = token;
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const auto last = second_spelling.find_last_not_of('=');
  // The text has 26 bytes and pads to 32, so the token holds 1 + 8 + 16 + 32 + 32 = 89 bytes. The
  // last two bytes put 16 bits into three characters that hold 18, which leaves two bits unused.
  // XOR 1 on the letter's index flips the lower one, turning A into B, for example.
  second_spelling[last] = letters[letters.find(second_spelling[last]) ^ 1];
  const std::vector<std::string> malformed = {
      "",
      second_spelling,
      token.substr(0, token.size() - 4),                    // MAC cut short
      encode({raw.begin(), raw.end() - 16}),                  // ciphertext no longer whole blocks
      encode({raw.begin(), raw.begin() + 1 + 8 + 16 + 32}),  // no ciphertext at all
      token + "AAAA",
      token.substr(0, 10) + "+" + token.substr(11),           // plain Base64 character
      "ĞÜŞİÖÇ ığüşiöç",                                      // a value stored before encryption
  };
  for (const auto& text : malformed) {
    // Every text is tried with the right key, so the refusal is due to the text itself.
    EXPECT_THROW(crypto::detail::fernet_decrypt(key, text), crypto::InvalidTokenError) << text;
  }
  EXPECT_THROW(crypto::detail::fernet_decrypt(key_of(8), token), crypto::InvalidTokenError);
}

TEST(Fernet, SignedTokenWithBrokenPaddingIsRefused) {
  // Correct MAC, but the last block's padding byte is 0: only decryption can
  // notice, and it must fail cleanly.
  const SecretBytes key = key_of(9);
  // Sixteen zero bytes make one whole block without padding. Valid padding ends in a byte from 1
  // to 16, which 0 is not.
  const std::string token = reference_token(key, std::string(16, '\0'), FIXED_TIME, FIXED_IV, false);
  EXPECT_THROW(crypto::detail::fernet_decrypt(key, token), crypto::InvalidTokenError);
}

// --- the encrypted text field -------------------------------------------------------------

TEST_F(FieldKeyTest, TextsRoundTripAndTheStoredFormHidesThem) {
  // The explicit length carries the last text past its NUL byte; a plain C string would end there,
  // after 13 bytes.
  for (const std::string& text : {std::string("ĞÜŞİÖÇ ığüşiöç"), std::string(), std::string(5000, 'q'),
                                 std::string("satır\nsatır\0sonu", 17)}) {
    const auto stored = field.get_prep_value(text);
    ASSERT_TRUE(stored.has_value());
    EXPECT_NE(*stored, text);
    EXPECT_EQ(stored->find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_="),
              std::string::npos);
    EXPECT_EQ(field.from_db_value(stored, nullptr, nullptr), text);
  }
  // Equal texts are stored differently each time, so stored values cannot be compared to find
  // equal texts.
  EXPECT_NE(field.get_prep_value("aynı metin"), field.get_prep_value("aynı metin"));
  // nullopt passes through both ways unencrypted, unlike the empty string above, which becomes a
  // token.
  EXPECT_EQ(field.get_prep_value(std::nullopt), std::nullopt);
  EXPECT_EQ(field.from_db_value(std::nullopt), std::nullopt);
}

TEST_F(FieldKeyTest, AnotherKeyCannotReadAndNoKeyCannotWriteOrRead) {
  const auto stored = field.get_prep_value("gizli");
  // Loading replaces the current key without an unload in between. Going back to the first key
  // makes the stored value readable again.
  crypto::load_key(key_of(2));
  EXPECT_THROW(field.from_db_value(stored), crypto::InvalidTokenError);
  crypto::load_key(key_of(1));
  EXPECT_EQ(field.from_db_value(stored), "gizli");

  crypto::unload_key();
  EXPECT_FALSE(crypto::key_loaded());
  EXPECT_THROW(field.get_prep_value("gizli"), crypto::KeyNotLoadedError);
  EXPECT_THROW(field.from_db_value(stored), crypto::KeyNotLoadedError);
  crypto::unload_key();  // a second unload is harmless
}

TEST_F(FieldKeyTest, ConversionsRunFromManyThreadsWhileTheKeyIsReloaded) {
  std::atomic<int> failures{0};
  std::atomic<bool> stop{false};
  // Reloads the same key without pause, so a text encrypted before a reload can still be read
  // after it. What is tested is that no worker meets a missing or half-written key.
  std::thread reloader([&] {
    while (!stop) crypto::load_key(key_of(1));
  });
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop changes it while the threads are starting.
    workers.emplace_back([&, t] {
      const std::string text = "iş parçacığı " + std::to_string(t);
      for (int i = 0; i < 200; ++i) {
        if (field.from_db_value(field.get_prep_value(text)) != text) ++failures;
      }
    });
  }
  // The workers are joined before `stop` is set, so the reloads go on through all 800 round trips.
  for (auto& w : workers) w.join();
  stop = true;
  reloader.join();
  EXPECT_EQ(failures, 0);
}
