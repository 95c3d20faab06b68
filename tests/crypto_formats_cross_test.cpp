// What the launcher built on one crypto implementation writes, a launcher
// built on the other reads: backup containers, key files, wrapped data keys
// and encrypted text fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/shared/crypto/crypto.hpp"
#include "backend/shared/crypto/crypto_internal.hpp"
#include "backup_format/backup_crypto.hpp"
#include "base/crypto_primitives.hpp"
#include "tests/support/test_keys.hpp"

namespace shared = backend::shared::crypto;
using base::crypto::detail::Primitives;
using base::crypto::detail::ScopedPrimitives;

namespace {

// Holds references, so the Primitives objects must outlive every Direction and the vector that
// carries it.
struct Direction {
  const Primitives& writer;
  const Primitives& reader;
};

// Both orders are tested because a difference in format may sit in the writing or the reading side
// alone.
std::vector<Direction> directions() {
  const Primitives& openssl = base::crypto::detail::openssl_primitives();
  const Primitives& gcrypt = base::crypto::detail::gcrypt_primitives();
  return {{openssl, gcrypt}, {gcrypt, openssl}};
}

std::string trace(const Direction& d) { return std::string(d.writer.name()) + " -> " + std::string(d.reader.name()); }

const std::string DATA_KEY = "orlavex-test-data-key";

TEST(CryptoFormatsAcrossImplementations, ContainerSealedByOneOpensWithTheOther) {
  const std::string plaintext = "SQLite format 3" + std::string(70000, '\x5a');
  const std::string header = R"({"kdf": "argon2id"})";
  for (const Direction& d : directions()) {
    SCOPED_TRACE(trace(d));
    backup_format::ByteBuffer container;
    backup_format::ByteBuffer in_place(plaintext.begin(), plaintext.end());
    {
      // The inner block ends the writer's ScopedPrimitives before the reader's is made, so the two
      // do not overlap. The public key is derived inside it as well, so the reader must open a
      // container whose key and sealing both came from the writer.
      ScopedPrimitives use(d.writer);
      const backup_format::X25519PublicKey key{backup_format::public_key_bytes(backup_format::bytes_of(DATA_KEY))};
      container = backup_format::encrypt_bytes(backup_format::bytes_of(plaintext), key, backup_format::bytes_of(header));
    }
    ScopedPrimitives use(d.reader);
    EXPECT_EQ(backup_format::decrypt_bytes(container, backup_format::bytes_of(DATA_KEY)),
              backup_format::ByteBuffer(plaintext.begin(), plaintext.end()));
    // Flipping the lowest bit of the last byte must make opening fail with BackupCryptoError, not
    // return altered plaintext.
    container.back() ^= 1;
    EXPECT_THROW(backup_format::decrypt_bytes(container, backup_format::bytes_of(DATA_KEY)), backup_format::BackupCryptoError);
  }
}

TEST(CryptoFormatsAcrossImplementations, KeyFileTextIsTheSame) {
  const auto text_under = [](const Primitives& p) {
    // Lives until the return value has been built, so both the derivation of the public key and
    // the formatting of the text run on p.
    ScopedPrimitives use(p);
    return backup_format::key_file_text(backup_format::X25519PublicKey{backup_format::public_key_bytes(backup_format::bytes_of(DATA_KEY))});
  };
  EXPECT_EQ(text_under(base::crypto::detail::openssl_primitives()),
            text_under(base::crypto::detail::gcrypt_primitives()));
}

TEST(CryptoFormatsAcrossImplementations, WrappedKeyAndFernetTokenMadeByOneReadByTheOther) {
  const shared::SecretBytes data_key = testsupport::key_of(0x30);
  const shared::Bytes salt(16, 0x21);
  for (const Direction& d : directions()) {
    SCOPED_TRACE(trace(d));
    shared::Bytes wrapped;
    // Declared outside the block so the reader can derive the key again from the same passphrase
    // and salt and compare it with the writer's.
    shared::SecretBytes wrapping_key;
    std::string token;
    {
      ScopedPrimitives use(d.writer);
      wrapping_key = shared::derive_key("kiraz-öçşüığ", salt, testsupport::SMALL_COST);
      wrapped = shared::wrap_key(data_key, wrapping_key);
      // Time and IV are fixed here, where a fresh IV would give a different token on each call;
      // that is what lets the last check compare whole tokens.
      token = shared::detail::fernet_encrypt(data_key, "ĞÜŞİÖÇ ığüşiöç", 1718000000, {1, 2, 3});
    }
    ScopedPrimitives use(d.reader);
    EXPECT_EQ(shared::derive_key("kiraz-öçşüığ", salt, testsupport::SMALL_COST), wrapping_key);
    EXPECT_EQ(shared::unwrap_key(wrapped, wrapping_key), data_key);
    EXPECT_EQ(shared::detail::fernet_decrypt(data_key, token), "ĞÜŞİÖÇ ığüşiöç");
    // The same key, time and IV give the same token byte for byte.
    EXPECT_EQ(shared::detail::fernet_encrypt(data_key, "ĞÜŞİÖÇ ığüşiöç", 1718000000, {1, 2, 3}), token);
  }
}

}  // namespace
