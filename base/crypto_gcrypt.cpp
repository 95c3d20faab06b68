// The primitives over libgcrypt, which has a build for every platform we
// ship (the Windows one included). HKDF is written here over its HMAC, as
// the library offers none.
#include <gcrypt.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "base/crypto_primitives.hpp"
#include "base/system_random.hpp"

namespace base::crypto::detail {

namespace {

[[noreturn]] void throw_library_error(const char* what, gcry_error_t error) {
  throw CryptoLayerError(std::string(what) + ": " + gcry_strerror(error));
}

void check(const char* what, gcry_error_t error) {
  if (error) throw_library_error(what, error);
}

// Overwrites a secret; the volatile writes cannot be dropped. (This library
// stands below base/crypto.cpp, so its wipe is not at hand.)
template <class Secret>
void scrub(Secret& secret) {
  volatile std::uint8_t* p = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
}

// The library must be told once, before any other call, that the program
// uses it; another user of it in the process may have done so already. Its
// secure memory pool is not used: our keys live in our own buffers, which we
// wipe, and the pool would warn on systems that refuse to lock memory.
// Neither step starts the library's random generator, and no operation used
// here draws from it: X25519 takes our own scalar, and no key is generated
// or blinded inside the library.
void initialise() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!gcry_check_version(GCRYPT_VERSION)) {
      throw CryptoLayerError(std::string("libgcrypt older than ") + GCRYPT_VERSION);
    }
    if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
      gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
      gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    }
  });
}

struct CipherClose {
  void operator()(gcry_cipher_hd_t hd) const { gcry_cipher_close(hd); }
};
using Cipher = std::unique_ptr<std::remove_pointer_t<gcry_cipher_hd_t>, CipherClose>;

struct MacClose {
  void operator()(gcry_mac_hd_t hd) const { gcry_mac_close(hd); }
};
using Mac = std::unique_ptr<std::remove_pointer_t<gcry_mac_hd_t>, MacClose>;

struct KdfClose {
  void operator()(gcry_kdf_hd_t hd) const { gcry_kdf_close(hd); }
};
using Kdf = std::unique_ptr<std::remove_pointer_t<gcry_kdf_hd_t>, KdfClose>;

Cipher open_cipher(int algorithm, int mode, const std::uint8_t* key, std::size_t key_size, const std::uint8_t* iv,
                   std::size_t iv_size, const char* what) {
  initialise();
  gcry_cipher_hd_t raw = nullptr;
  check(what, gcry_cipher_open(&raw, algorithm, mode, 0));
  Cipher cipher(raw);
  check(what, gcry_cipher_setkey(raw, key, key_size));
  check(what, gcry_cipher_setiv(raw, iv, iv_size));
  return cipher;
}

Cipher gcm_cipher(const Aes256Key& key, const GcmNonce& nonce, ByteView aad) {
  Cipher cipher = open_cipher(GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_GCM, key.data(), key.size(), nonce.data(),
                              nonce.size(), "AES-256-GCM");
  if (!aad.empty()) check("AES-256-GCM", gcry_cipher_authenticate(cipher.get(), aad.data(), aad.size()));
  return cipher;
}

// HMAC pads its key with zero bytes to the hash's block size, so an empty
// key and a single zero byte are the same key; the library refuses the
// empty one.
Sha256Mac hmac(ByteView key, std::initializer_list<ByteView> pieces) {
  initialise();
  static const std::uint8_t zero = 0;
  gcry_mac_hd_t raw = nullptr;
  check("HMAC-SHA256", gcry_mac_open(&raw, GCRY_MAC_HMAC_SHA256, 0, nullptr));
  Mac mac(raw);
  check("HMAC-SHA256", gcry_mac_setkey(raw, key.empty() ? &zero : key.data(), key.empty() ? 1 : key.size()));
  for (ByteView piece : pieces) {
    if (!piece.empty()) check("HMAC-SHA256", gcry_mac_write(raw, piece.data(), piece.size()));
  }
  Sha256Mac out{};
  std::size_t len = out.size();
  check("HMAC-SHA256", gcry_mac_read(raw, out.data(), &len));
  if (len != out.size()) throw CryptoLayerError("HMAC-SHA256: short result");
  return out;
}

class GcryptPrimitives final : public Primitives {
 public:
  std::string_view name() const override { return "gcrypt"; }

  // Straight from the system's generator: the library's own would gather
  // entropy first (on Windows by reading the system's performance data, a
  // second or more per process), and nothing else here ever starts it. The
  // library only computes.
  void random_bytes(MutableBytes out) const override { system_random_bytes(out); }

  GcmTag gcm_seal(const Aes256Key& key, const GcmNonce& nonce, ByteView aad, MutableBytes data) const override {
    Cipher cipher = gcm_cipher(key, nonce, aad);
    if (!data.empty()) check("AES-256-GCM", gcry_cipher_encrypt(cipher.get(), data.data(), data.size(), nullptr, 0));
    GcmTag tag{};
    check("AES-256-GCM", gcry_cipher_gettag(cipher.get(), tag.data(), tag.size()));
    return tag;
  }

  bool gcm_open(const Aes256Key& key, const GcmNonce& nonce, ByteView aad, MutableBytes data,
                const GcmTag& tag) const override {
    Cipher cipher = gcm_cipher(key, nonce, aad);
    if (!data.empty()) check("AES-256-GCM", gcry_cipher_decrypt(cipher.get(), data.data(), data.size(), nullptr, 0));
    return gcry_cipher_checktag(cipher.get(), tag.data(), tag.size()) == 0;
  }

  void cbc_encrypt(const Aes128Key& key, const CbcIv& iv, MutableBytes blocks) const override {
    Cipher cipher = open_cipher(GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_CBC, key.data(), key.size(), iv.data(),
                                iv.size(), "AES-128-CBC");
    check("AES-128-CBC", gcry_cipher_encrypt(cipher.get(), blocks.data(), blocks.size(), nullptr, 0));
  }

  void cbc_decrypt(const Aes128Key& key, const CbcIv& iv, MutableBytes blocks) const override {
    Cipher cipher = open_cipher(GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_CBC, key.data(), key.size(), iv.data(),
                                iv.size(), "AES-128-CBC");
    check("AES-128-CBC", gcry_cipher_decrypt(cipher.get(), blocks.data(), blocks.size(), nullptr, 0));
  }

  Sha256Mac hmac_sha256(ByteView key, ByteView data) const override { return hmac(key, {data}); }

  // RFC 5869: extract with the salt (32 zero bytes when there is none), then
  // expand block by block.
  void hkdf_sha256(ByteView input_key, ByteView salt, ByteView info, MutableBytes out) const override {
    const Sha256Mac zero_salt{};
    Sha256Mac prk = hmac(salt.empty() ? ByteView(zero_salt) : salt, {input_key});
    Sha256Mac block{};
    std::size_t block_size = 0;
    for (std::size_t done = 0, counter = 1; done < out.size(); ++counter) {
      const std::uint8_t index = static_cast<std::uint8_t>(counter);
      block = hmac(prk, {ByteView(block.data(), block_size), info, ByteView(&index, 1)});
      block_size = block.size();
      const std::size_t piece = std::min(block.size(), out.size() - done);
      std::copy_n(block.begin(), piece, out.begin() + static_cast<std::ptrdiff_t>(done));
      done += piece;
    }
    scrub(prk);
    scrub(block);
  }

  // RFC 7748 takes any 32 bytes: the scalar is clamped and the top bit of
  // the point ignored. Both are done here rather than left to the library.
  X25519Key x25519(const X25519Key& scalar, const X25519Key* point) const override {
    initialise();
    X25519Key clamped = scalar;
    clamped[0] &= 248;
    clamped[31] &= 127;
    clamped[31] |= 64;
    X25519Key u{};
    if (point) {
      u = *point;
      u[31] &= 127;
    } else {
      u[0] = 9;
    }
    X25519Key out{};
    const gcry_error_t error = gcry_ecc_mul_point(GCRY_ECC_CURVE25519, out.data(), clamped.data(), u.data());
    scrub(clamped);
    check("X25519", error);
    return out;
  }

  void argon2id(ByteView password, ByteView salt, const Argon2Cost& cost, MutableBytes out, ByteView secret,
                ByteView associated_data) const override {
    initialise();
    const unsigned long params[4] = {static_cast<unsigned long>(out.size()), cost.passes, cost.memory_kib,
                                     cost.lanes};
    gcry_kdf_hd_t raw = nullptr;
    check("Argon2id", gcry_kdf_open(&raw, GCRY_KDF_ARGON2, GCRY_KDF_ARGON2ID, params, 4, password.data(),
                                   password.size(), salt.data(), salt.size(), secret.data(), secret.size(),
                                   associated_data.data(), associated_data.size()));
    Kdf kdf(raw);
    // Without thread operations the library computes every lane in the
    // calling thread: the lanes fix the result, threads would only share the
    // work, and a thread that cannot be started (a memory limit) must never
    // end the process. The OpenSSL side does the same.
    const gcry_error_t error = gcry_kdf_compute(raw, nullptr);
    check("Argon2id", error);
    check("Argon2id", gcry_kdf_final(raw, out.size(), out.data()));
  }
};

}  // namespace

const Primitives& gcrypt_primitives() {
  static const GcryptPrimitives instance;
  return instance;
}

}  // namespace base::crypto::detail
