// Arbitrary bytes as a stored field value and as a wrapped data key: both
// must either open or fail with the module's own error, never crash, and the
// Base64 decoder must accept only spellings it would produce itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "backend/shared/crypto/crypto.hpp"
#include "base/base64.hpp"

namespace crypto = backend::shared::crypto;

namespace {

crypto::SecretBytes fixed_key(std::uint8_t seed) {
  crypto::SecretBytes key(crypto::KEY_SIZE);
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(seed * 31 + i);
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool loaded = (crypto::load_key(fixed_key(1)), true);
  (void)loaded;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto raw = base::base64_decode(text, base::Base64Alphabet::UrlSafe)) {
    if (base::base64_encode(*raw, base::Base64Alphabet::UrlSafe) != text) std::abort();
  }

  try {
    crypto::EncryptedTextField field;
    (void)field.from_db_value(std::string(text), nullptr, nullptr);
  } catch (const crypto::CryptoError&) {
  }

  try {
    (void)crypto::unwrap_key(crypto::Bytes(data, data + size), fixed_key(2));
  } catch (const crypto::CryptoError&) {
  }
  return 0;
}
