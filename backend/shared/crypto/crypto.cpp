#include "backend/shared/crypto/crypto.hpp"
#include "backend/shared/crypto/crypto_internal.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "base/base64.hpp"

#include "base/crypto.hpp"

namespace backend::shared::crypto {

namespace {

constexpr std::uint8_t WRAP_VERSION = 0x01;
constexpr std::size_t GCM_NONCE_SIZE = 12;
constexpr std::size_t GCM_TAG_SIZE = 16;
constexpr std::size_t WRAPPED_SIZE = 1 + GCM_NONCE_SIZE + KEY_SIZE + GCM_TAG_SIZE;

constexpr std::uint8_t FERNET_VERSION = 0x80;
constexpr std::size_t FERNET_HALF = 16;  // signing key, then encryption key
constexpr std::size_t FERNET_IV_SIZE = 16;
constexpr std::size_t FERNET_BLOCK = 16;
constexpr std::size_t FERNET_MAC_SIZE = 32;
constexpr std::size_t FERNET_HEADER_SIZE = 1 + 8 + FERNET_IV_SIZE;

const char* const INVALID_WRAPPED_KEY =
    "Veri anahtarı açılamadı: parola yanlış ya da saklanan anahtar bozulmuş.";
const char* const INVALID_FIELD_VALUE =
    "Şifreli alan çözülemedi: anahtar yanlış ya da kayıt bozulmuş.";
// Field texts are far below this.
constexpr std::size_t MAX_FIELD_BYTES = std::size_t{1} << 30;

const char* const KEY_NOT_LOADED = "Şifreli alanlar için veri anahtarı yüklenmedi; önce uygulama parolasıyla açın.";

void random_bytes(std::uint8_t* out, std::size_t size) {
  try {
    base::crypto::random_bytes({out, size});
  } catch (const base::crypto::CryptoLayerError&) {
    throw CryptoError("İşletim sisteminin rastgele sayı kaynağı kullanılamadı.");
  }
}

void require_key_size(std::size_t size, const char* what) {
  if (size != KEY_SIZE) {
    throw CryptoError(std::string(what) + " " + std::to_string(KEY_SIZE) + " bayt olmalı, " +
                      std::to_string(size) + " bayt verildi.");
  }
}

base::crypto::Sha256Mac hmac_sha256(const std::uint8_t* key, const std::uint8_t* data, std::size_t size) {
  try {
    return base::crypto::hmac_sha256({key, FERNET_HALF}, {data, size});
  } catch (const base::crypto::CryptoLayerError&) {
    throw CryptoError("HMAC-SHA256 hesaplanamadı.");
  }
}

// A key copied into the fixed-size form the primitives take; wiped when it
// goes away.
template <std::size_t N>
struct KeyCopy {
  std::array<std::uint8_t, N> bytes{};
  explicit KeyCopy(const std::uint8_t* from) { std::copy_n(from, N, bytes.begin()); }
  ~KeyCopy() { base::crypto::wipe(bytes); }
  KeyCopy(const KeyCopy&) = delete;
  KeyCopy& operator=(const KeyCopy&) = delete;
};
using EncryptionHalf = KeyCopy<FERNET_HALF>;
using WrappingKey = KeyCopy<KEY_SIZE>;

// --- the process-wide field key ---------------------------------------------

struct FieldKey {
  std::shared_mutex mutex;
  std::array<std::uint8_t, KEY_SIZE> key{};
  bool loaded = false;
  ~FieldKey() { cleanse(key.data(), key.size()); }
};

FieldKey& field_key() {
  static FieldKey instance;
  return instance;
}

// --- Fernet on a raw 32-byte key ------------------------------------------------

std::string seal_token(const std::uint8_t* key, std::string_view plaintext, std::uint64_t timestamp,
                           const std::array<std::uint8_t, 16>& iv) {
  if (plaintext.size() > MAX_FIELD_BYTES) throw CryptoError("Şifrelenecek metin çok büyük.");
  const std::size_t padded = (plaintext.size() / FERNET_BLOCK + 1) * FERNET_BLOCK;
  std::vector<std::uint8_t> token(FERNET_HEADER_SIZE + padded + FERNET_MAC_SIZE);
  token[0] = FERNET_VERSION;
  for (int i = 0; i < 8; ++i) token[1 + i] = static_cast<std::uint8_t>(timestamp >> (56 - 8 * i));
  std::copy(iv.begin(), iv.end(), token.begin() + 9);

  std::vector<std::uint8_t> ct;
  try {
    ct = base::crypto::aes128cbc_encrypt(EncryptionHalf(key + FERNET_HALF).bytes, iv,
                                         base::crypto::bytes_of(plaintext));
  } catch (const base::crypto::CryptoLayerError&) {
    throw CryptoError("Metin şifrelenemedi.");
  }
  if (ct.size() != padded) throw CryptoError("Metin şifrelenemedi.");
  std::copy(ct.begin(), ct.end(), token.begin() + FERNET_HEADER_SIZE);
  const std::size_t signed_size = FERNET_HEADER_SIZE + padded;
  const auto mac = hmac_sha256(key, token.data(), signed_size);
  std::copy(mac.begin(), mac.end(), token.begin() + static_cast<std::ptrdiff_t>(signed_size));
  return base::base64_encode(token, base::Base64Alphabet::UrlSafe);
}

std::string open_token(const std::uint8_t* key, std::string_view text) {
  if (text.size() > MAX_FIELD_BYTES) throw InvalidTokenError(INVALID_FIELD_VALUE);
  // URL-safe Base64 with padding, in its one canonical spelling.
  std::optional<std::vector<std::uint8_t>> decoded = base::base64_decode(text, base::Base64Alphabet::UrlSafe);
  if (!decoded) throw InvalidTokenError(INVALID_FIELD_VALUE);
  const std::vector<std::uint8_t> token = std::move(*decoded);
  if (token.size() < FERNET_HEADER_SIZE + FERNET_BLOCK + FERNET_MAC_SIZE ||
      (token.size() - FERNET_HEADER_SIZE - FERNET_MAC_SIZE) % FERNET_BLOCK != 0 || token[0] != FERNET_VERSION) {
    throw InvalidTokenError(INVALID_FIELD_VALUE);
  }
  const std::size_t signed_size = token.size() - FERNET_MAC_SIZE;
  const auto mac = hmac_sha256(key, token.data(), signed_size);
  // Compare in constant time and only then decrypt: a padding check on
  // unauthenticated bytes would be an oracle.
  if (!base::crypto::equal_constant_time(mac, {token.data() + signed_size, FERNET_MAC_SIZE})) {
    throw InvalidTokenError(INVALID_FIELD_VALUE);
  }
  base::crypto::CbcIv iv{};
  std::copy_n(token.begin() + 9, iv.size(), iv.begin());
  const std::uint8_t* ct = token.data() + FERNET_HEADER_SIZE;
  const std::size_t ct_size = signed_size - FERNET_HEADER_SIZE;
  std::optional<std::vector<std::uint8_t>> plain;
  try {
    plain = base::crypto::aes128cbc_decrypt(EncryptionHalf(key + FERNET_HALF).bytes, iv, {ct, ct_size});
  } catch (const base::crypto::CryptoLayerError&) {
  }
  if (!plain) throw InvalidTokenError(INVALID_FIELD_VALUE);
  std::string result(plain->begin(), plain->end());
  base::crypto::wipe(*plain);
  return result;
}

std::uint64_t now_seconds() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

}  // namespace

void cleanse(void* data, std::size_t size) noexcept { base::crypto::wipe(data, size); }

// --- keys -------------------------------------------------------------------------------

Bytes new_salt() {
  Bytes salt(SALT_SIZE);
  random_bytes(salt.data(), salt.size());
  return salt;
}

SecretBytes new_data_key() {
  SecretBytes key(KEY_SIZE);
  random_bytes(key.data(), key.size());
  return key;
}

SecretBytes derive_key(std::string_view passphrase, const Bytes& salt, const Argon2Params& params) {
  if (salt.size() < MIN_SALT_SIZE) {
    throw CryptoError("Anahtar türetme tuzu en az " + std::to_string(MIN_SALT_SIZE) + " bayt olmalı.");
  }
  SecretBytes key(KEY_SIZE);
  try {
    base::crypto::argon2id(base::crypto::bytes_of(passphrase), salt,
                           {params.time_cost, params.memory_kib, params.parallelism}, key);
  } catch (const base::crypto::CryptoLayerError& error) {
    throw CryptoError(std::string("Argon2id anahtar türetme başarısız: ") + error.what());
  }
  return key;
}

Bytes wrap_key(const SecretBytes& data_key, const SecretBytes& wrapping_key) {
  require_key_size(data_key.size(), "Veri anahtarı");
  require_key_size(wrapping_key.size(), "Sarma anahtarı");
  Bytes out(WRAPPED_SIZE);
  out[0] = WRAP_VERSION;
  base::crypto::GcmNonce nonce{};
  random_bytes(nonce.data(), nonce.size());
  std::uint8_t* ct = std::copy(nonce.begin(), nonce.end(), out.begin() + 1).base();
  std::copy(data_key.begin(), data_key.end(), ct);
  try {
    // The version byte is authenticated so that it cannot be swapped.
    const base::crypto::GcmTag tag =
        base::crypto::aes256gcm_seal(WrappingKey(wrapping_key.data()).bytes, nonce, {out.data(), 1}, {ct, KEY_SIZE});
    std::copy(tag.begin(), tag.end(), ct + KEY_SIZE);
  } catch (const base::crypto::CryptoLayerError&) {
    base::crypto::wipe(out);  // it may hold the data key in the clear
    throw CryptoError("Veri anahtarı sarılamadı.");
  }
  return out;
}

SecretBytes unwrap_key(const Bytes& wrapped_key, const SecretBytes& wrapping_key) {
  require_key_size(wrapping_key.size(), "Sarma anahtarı");
  if (wrapped_key.size() != WRAPPED_SIZE || wrapped_key[0] != WRAP_VERSION) {
    throw InvalidTokenError(INVALID_WRAPPED_KEY);
  }
  base::crypto::GcmNonce nonce{};
  std::copy_n(wrapped_key.begin() + 1, GCM_NONCE_SIZE, nonce.begin());
  const std::uint8_t* ct = wrapped_key.data() + 1 + GCM_NONCE_SIZE;
  base::crypto::GcmTag tag{};
  std::copy_n(ct + KEY_SIZE, GCM_TAG_SIZE, tag.begin());
  SecretBytes key(ct, ct + KEY_SIZE);
  bool opened = false;
  try {
    opened = base::crypto::aes256gcm_open(WrappingKey(wrapping_key.data()).bytes, nonce, {wrapped_key.data(), 1},
                                          key, tag);
  } catch (const base::crypto::CryptoLayerError&) {
  }
  if (!opened) throw InvalidTokenError(INVALID_WRAPPED_KEY);
  return key;
}

// --- the field key ------------------------------------------------------------------------

void load_key(const SecretBytes& data_key) {
  require_key_size(data_key.size(), "Veri anahtarı");
  FieldKey& fk = field_key();
  std::unique_lock lock(fk.mutex);
  std::copy(data_key.begin(), data_key.end(), fk.key.begin());
  fk.loaded = true;
}

void unload_key() noexcept {
  FieldKey& fk = field_key();
  std::unique_lock lock(fk.mutex);
  cleanse(fk.key.data(), fk.key.size());
  fk.loaded = false;
}

bool key_loaded() noexcept {
  FieldKey& fk = field_key();
  std::shared_lock lock(fk.mutex);
  return fk.loaded;
}

std::optional<std::string> EncryptedTextField::get_prep_value(const std::optional<std::string>& value) const {
  if (!value) return std::nullopt;
  std::array<std::uint8_t, 16> iv{};
  random_bytes(iv.data(), iv.size());
  FieldKey& fk = field_key();
  std::shared_lock lock(fk.mutex);
  if (!fk.loaded) throw KeyNotLoadedError(KEY_NOT_LOADED);
  return seal_token(fk.key.data(), *value, now_seconds(), iv);
}

std::optional<std::string> EncryptedTextField::from_db_value(const std::optional<std::string>& value,
                                                             const void* /*expression*/,
                                                             const void* /*connection*/) const {
  if (!value) return std::nullopt;
  FieldKey& fk = field_key();
  std::shared_lock lock(fk.mutex);
  if (!fk.loaded) throw KeyNotLoadedError(KEY_NOT_LOADED);
  return open_token(fk.key.data(), *value);
}

std::string detail::fernet_encrypt(const SecretBytes& key, std::string_view plaintext, std::uint64_t timestamp,
                            const std::array<std::uint8_t, 16>& iv) {
  require_key_size(key.size(), "Fernet anahtarı");
  return seal_token(key.data(), plaintext, timestamp, iv);
}

std::string detail::fernet_decrypt(const SecretBytes& key, std::string_view token) {
  require_key_size(key.size(), "Fernet anahtarı");
  return open_token(key.data(), token);
}

}  // namespace backend::shared::crypto
