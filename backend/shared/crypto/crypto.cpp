#include "backend/shared/crypto/crypto.hpp"

#include "backend/shared/crypto/base64.hpp"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <shared_mutex>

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
// The cipher calls take int lengths; field texts are far below this.
constexpr std::size_t MAX_FIELD_BYTES = std::size_t{1} << 30;

const char* const KEY_NOT_LOADED = "Şifreli alanlar için veri anahtarı yüklenmedi; önce uygulama parolasıyla açın.";

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const noexcept { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

CipherCtx new_cipher_ctx() {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) throw CryptoError("Şifreleme bağlamı oluşturulamadı.");
  return ctx;
}

void random_bytes(std::uint8_t* out, std::size_t size) {
  if (RAND_bytes(out, static_cast<int>(size)) != 1) {
    throw CryptoError("İşletim sisteminin rastgele sayı kaynağı kullanılamadı.");
  }
}

void require_key_size(std::size_t size, const char* what) {
  if (size != KEY_SIZE) {
    throw CryptoError(std::string(what) + " " + std::to_string(KEY_SIZE) + " bayt olmalı, " +
                      std::to_string(size) + " bayt verildi.");
  }
}

std::array<std::uint8_t, FERNET_MAC_SIZE> hmac_sha256(const std::uint8_t* key, const std::uint8_t* data,
                                                      std::size_t size) {
  std::array<std::uint8_t, FERNET_MAC_SIZE> mac{};
  std::size_t mac_len = 0;
  if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key, FERNET_HALF, data, size, mac.data(),
                 mac.size(), &mac_len) ||
      mac_len != mac.size()) {
    throw CryptoError("HMAC-SHA256 hesaplanamadı.");
  }
  return mac;
}

// --- the process-wide field key ---------------------------------------------

struct FieldKey {
  std::shared_mutex mutex;
  std::array<std::uint8_t, KEY_SIZE> key{};
  bool loaded = false;
  ~FieldKey() { _cleanse(key.data(), key.size()); }
};

FieldKey& field_key() {
  static FieldKey instance;
  return instance;
}

// --- Fernet on a raw 32-byte key ------------------------------------------------

std::string fernet_encrypt(const std::uint8_t* key, std::string_view plaintext, std::uint64_t timestamp,
                           const std::array<std::uint8_t, 16>& iv) {
  if (plaintext.size() > MAX_FIELD_BYTES) throw CryptoError("Şifrelenecek metin çok büyük.");
  const std::size_t padded = (plaintext.size() / FERNET_BLOCK + 1) * FERNET_BLOCK;
  std::vector<std::uint8_t> token(FERNET_HEADER_SIZE + padded + FERNET_MAC_SIZE);
  token[0] = FERNET_VERSION;
  for (int i = 0; i < 8; ++i) token[1 + i] = static_cast<std::uint8_t>(timestamp >> (56 - 8 * i));
  std::copy(iv.begin(), iv.end(), token.begin() + 9);

  CipherCtx ctx = new_cipher_ctx();
  int out1 = 0;
  int out2 = 0;
  std::uint8_t* ct = token.data() + FERNET_HEADER_SIZE;
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key + FERNET_HALF, iv.data()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), ct, &out1, reinterpret_cast<const std::uint8_t*>(plaintext.data()),
                        static_cast<int>(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), ct + out1, &out2) != 1 ||
      static_cast<std::size_t>(out1 + out2) != padded) {
    throw CryptoError("Metin şifrelenemedi.");
  }
  const std::size_t signed_size = FERNET_HEADER_SIZE + padded;
  const auto mac = hmac_sha256(key, token.data(), signed_size);
  std::copy(mac.begin(), mac.end(), token.begin() + static_cast<std::ptrdiff_t>(signed_size));
  return base64url_encode(token.data(), token.size());
}

std::string fernet_decrypt(const std::uint8_t* key, std::string_view text) {
  if (text.size() > MAX_FIELD_BYTES) throw InvalidTokenError(INVALID_FIELD_VALUE);
  std::vector<std::uint8_t> token;
  try {
    token = base64url_decode(text);
  } catch (const CryptoError&) {
    throw InvalidTokenError(INVALID_FIELD_VALUE);
  }
  if (token.size() < FERNET_HEADER_SIZE + FERNET_BLOCK + FERNET_MAC_SIZE ||
      (token.size() - FERNET_HEADER_SIZE - FERNET_MAC_SIZE) % FERNET_BLOCK != 0 || token[0] != FERNET_VERSION) {
    throw InvalidTokenError(INVALID_FIELD_VALUE);
  }
  const std::size_t signed_size = token.size() - FERNET_MAC_SIZE;
  const auto mac = hmac_sha256(key, token.data(), signed_size);
  // Compare in constant time and only then decrypt: a padding check on
  // unauthenticated bytes would be an oracle.
  if (CRYPTO_memcmp(mac.data(), token.data() + signed_size, FERNET_MAC_SIZE) != 0) {
    throw InvalidTokenError(INVALID_FIELD_VALUE);
  }
  const std::uint8_t* iv = token.data() + 9;
  const std::uint8_t* ct = token.data() + FERNET_HEADER_SIZE;
  const std::size_t ct_size = signed_size - FERNET_HEADER_SIZE;
  std::string plain(ct_size, '\0');
  auto* out = reinterpret_cast<std::uint8_t*>(plain.data());
  CipherCtx ctx = new_cipher_ctx();
  int out1 = 0;
  int out2 = 0;
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key + FERNET_HALF, iv) != 1 ||
      EVP_DecryptUpdate(ctx.get(), out, &out1, ct, static_cast<int>(ct_size)) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), out + out1, &out2) != 1) {
    _cleanse(plain.data(), plain.size());
    throw InvalidTokenError(INVALID_FIELD_VALUE);
  }
  plain.resize(static_cast<std::size_t>(out1 + out2));
  return plain;
}

std::uint64_t now_seconds() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

}  // namespace

void _cleanse(void* data, std::size_t size) noexcept {
  if (data && size) OPENSSL_cleanse(data, size);
}

// --- URL-safe Base64 ----------------------------------------------------------------

std::string base64url_encode(const std::uint8_t* data, std::size_t size) {
  return base64_encode({data, size}, Base64Alphabet::UrlSafe);
}

std::vector<std::uint8_t> base64url_decode(std::string_view text) {
  auto bytes = base64_decode(text, Base64Alphabet::UrlSafe, /*canonical=*/true);
  if (!bytes) throw CryptoError("Geçersiz URL-güvenli Base64 metni.");
  return std::move(*bytes);
}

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
  const int rc = argon2id_hash_raw(params.time_cost, params.memory_kib, params.parallelism, passphrase.data(),
                                   passphrase.size(), salt.data(), salt.size(), key.data(), key.size());
  if (rc != ARGON2_OK) {
    throw CryptoError(std::string("Argon2id anahtar türetme başarısız: ") + argon2_error_message(rc));
  }
  return key;
}

Bytes wrap_key(const SecretBytes& data_key, const SecretBytes& wrapping_key) {
  require_key_size(data_key.size(), "Veri anahtarı");
  require_key_size(wrapping_key.size(), "Sarma anahtarı");
  Bytes out(WRAPPED_SIZE);
  out[0] = WRAP_VERSION;
  std::uint8_t* nonce = out.data() + 1;
  std::uint8_t* ct = nonce + GCM_NONCE_SIZE;
  std::uint8_t* tag = ct + KEY_SIZE;
  random_bytes(nonce, GCM_NONCE_SIZE);

  CipherCtx ctx = new_cipher_ctx();
  int len = 0;
  int final_len = 0;
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, GCM_NONCE_SIZE, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, wrapping_key.data(), nonce) != 1 ||
      // The version byte is authenticated so that it cannot be swapped.
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, out.data(), 1) != 1 ||
      EVP_EncryptUpdate(ctx.get(), ct, &len, data_key.data(), static_cast<int>(KEY_SIZE)) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), ct + len, &final_len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, GCM_TAG_SIZE, tag) != 1) {
    throw CryptoError("Veri anahtarı sarılamadı.");
  }
  return out;
}

SecretBytes unwrap_key(const Bytes& wrapped_key, const SecretBytes& wrapping_key) {
  require_key_size(wrapping_key.size(), "Sarma anahtarı");
  if (wrapped_key.size() != WRAPPED_SIZE || wrapped_key[0] != WRAP_VERSION) {
    throw InvalidTokenError(INVALID_WRAPPED_KEY);
  }
  const std::uint8_t* nonce = wrapped_key.data() + 1;
  const std::uint8_t* ct = nonce + GCM_NONCE_SIZE;
  const std::uint8_t* tag = ct + KEY_SIZE;
  SecretBytes key(KEY_SIZE);
  // The tag is copied because the control call takes a non-const pointer.
  std::array<std::uint8_t, GCM_TAG_SIZE> tag_copy{};
  std::copy(tag, tag + GCM_TAG_SIZE, tag_copy.begin());

  CipherCtx ctx = new_cipher_ctx();
  int len = 0;
  int final_len = 0;
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, GCM_NONCE_SIZE, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, wrapping_key.data(), nonce) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, wrapped_key.data(), 1) != 1 ||
      EVP_DecryptUpdate(ctx.get(), key.data(), &len, ct, static_cast<int>(KEY_SIZE)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, GCM_TAG_SIZE, tag_copy.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), key.data() + len, &final_len) != 1) {
    throw InvalidTokenError(INVALID_WRAPPED_KEY);
  }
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
  _cleanse(fk.key.data(), fk.key.size());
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
  return fernet_encrypt(fk.key.data(), *value, now_seconds(), iv);
}

std::optional<std::string> EncryptedTextField::from_db_value(const std::optional<std::string>& value,
                                                             const void* /*expression*/,
                                                             const void* /*connection*/) const {
  if (!value) return std::nullopt;
  FieldKey& fk = field_key();
  std::shared_lock lock(fk.mutex);
  if (!fk.loaded) throw KeyNotLoadedError(KEY_NOT_LOADED);
  return fernet_decrypt(fk.key.data(), *value);
}

std::string _fernet_encrypt(const SecretBytes& key, std::string_view plaintext, std::uint64_t timestamp,
                            const std::array<std::uint8_t, 16>& iv) {
  require_key_size(key.size(), "Fernet anahtarı");
  return fernet_encrypt(key.data(), plaintext, timestamp, iv);
}

std::string _fernet_decrypt(const SecretBytes& key, std::string_view token) {
  require_key_size(key.size(), "Fernet anahtarı");
  return fernet_decrypt(key.data(), token);
}

}  // namespace backend::shared::crypto
