// The primitives over OpenSSL 3 (libcrypto) and libargon2.
#include <argon2.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "base/crypto_primitives.hpp"

namespace base::crypto::detail {

namespace {

// The cipher interface takes int lengths; larger buffers go in pieces.
constexpr std::size_t CIPHER_CHUNK = std::size_t{1} << 30;

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};
struct KdfFree {
  void operator()(EVP_KDF* p) const { EVP_KDF_free(p); }
};
struct KdfCtxFree {
  void operator()(EVP_KDF_CTX* p) const { EVP_KDF_CTX_free(p); }
};
struct MacCtxFree {
  void operator()(EVP_MAC_CTX* p) const { EVP_MAC_CTX_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// The library's queued error text, then an empty queue.
[[noreturn]] void throw_library_error(const char* what) {
  std::string text = what;
  unsigned long code = 0;
  while ((code = ERR_get_error()) != 0) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    text += ": ";
    text += buffer;
  }
  throw CryptoLayerError(text);
}

// An octet-string parameter; the library rejects a null pointer even for
// zero bytes, so an empty value points at a harmless byte.
OSSL_PARAM octet_param(const char* key, ByteView value) {
  static unsigned char empty = 0;
  void* data = value.empty() ? static_cast<void*>(&empty) : const_cast<std::uint8_t*>(value.data());
  return OSSL_PARAM_construct_octet_string(key, data, value.size());
}

// Feeds `in` through the cipher into `out` (null: associated data) in pieces
// the int interface can take.
bool cipher_update(EVP_CIPHER_CTX* ctx, std::uint8_t* out, ByteView in) {
  for (std::size_t done = 0; done < in.size();) {
    const std::size_t piece = std::min(CIPHER_CHUNK, in.size() - done);
    int written = 0;
    if (EVP_CipherUpdate(ctx, out ? out + done : nullptr, &written, in.data() + done, static_cast<int>(piece)) != 1) {
      return false;
    }
    done += piece;
  }
  return true;
}

CipherCtx gcm_context(const Aes256Key& key, const GcmNonce& nonce, int encrypt) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data(), encrypt) != 1) {
    throw_library_error("AES-256-GCM");
  }
  return ctx;
}

// The algorithms a field token needs, looked up once. OpenSSL 3 finds an
// algorithm by name in its provider store, under a lock, on every call that
// names one (and on every init with EVP_aes_128_cbc()); for a token of a few
// blocks that lookup cost more than the cipher and the MAC together, and a
// student's file opens a token for every incident. Kept for the process's
// life: OpenSSL frees its providers itself at exit.
const EVP_CIPHER* aes128cbc_algorithm() {
  static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
  return cipher;
}

// An HMAC-SHA256 context with the digest chosen and no key yet: each MAC
// starts from a copy of it.
const EVP_MAC_CTX* hmac_sha256_template() {
  static EVP_MAC_CTX* const context = [] {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* ctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    EVP_MAC_free(mac);  // the context holds its own reference
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    if (ctx && EVP_MAC_CTX_set_params(ctx, params) != 1) {
      EVP_MAC_CTX_free(ctx);
      ctx = nullptr;
    }
    return ctx;
  }();
  return context;
}

void cbc(const Aes128Key& key, const CbcIv& iv, MutableBytes blocks, int encrypt) {
  const EVP_CIPHER* cipher = aes128cbc_algorithm();
  CipherCtx ctx(cipher ? EVP_CIPHER_CTX_new() : nullptr);
  int final_len = 0;
  if (!ctx || EVP_CipherInit_ex2(ctx.get(), cipher, key.data(), iv.data(), encrypt, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 || !cipher_update(ctx.get(), blocks.data(), blocks) ||
      EVP_CipherFinal_ex(ctx.get(), blocks.data() + blocks.size(), &final_len) != 1) {
    throw_library_error("AES-128-CBC");
  }
}

class OpensslPrimitives final : public Primitives {
 public:
  std::string_view name() const override { return "openssl"; }

  // OpenSSL's generator is seeded from and reseeded by the operating
  // system's secure source.
  void random_bytes(MutableBytes out) const override {
    for (std::size_t done = 0; done < out.size();) {
      const std::size_t piece = std::min(CIPHER_CHUNK, out.size() - done);
      if (RAND_bytes(out.data() + done, static_cast<int>(piece)) != 1) throw_library_error("secure random source");
      done += piece;
    }
  }

  GcmTag gcm_seal(const Aes256Key& key, const GcmNonce& nonce, ByteView aad, MutableBytes data) const override {
    CipherCtx ctx = gcm_context(key, nonce, 1);
    GcmTag tag{};
    int final_len = 0;
    if (!cipher_update(ctx.get(), nullptr, aad) || !cipher_update(ctx.get(), data.data(), data) ||
        EVP_EncryptFinal_ex(ctx.get(), tag.data(), &final_len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag.size()), tag.data()) != 1) {
      throw_library_error("AES-256-GCM");
    }
    return tag;
  }

  bool gcm_open(const Aes256Key& key, const GcmNonce& nonce, ByteView aad, MutableBytes data,
                const GcmTag& tag) const override {
    CipherCtx ctx = gcm_context(key, nonce, 0);
    GcmTag expected = tag;  // the control call takes a non-const pointer
    int final_len = 0;
    const bool opened =
        cipher_update(ctx.get(), nullptr, aad) && cipher_update(ctx.get(), data.data(), data) &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(expected.size()), expected.data()) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), data.data() + data.size(), &final_len) == 1;
    ERR_clear_error();
    return opened;
  }

  void cbc_encrypt(const Aes128Key& key, const CbcIv& iv, MutableBytes blocks) const override {
    cbc(key, iv, blocks, 1);
  }
  void cbc_decrypt(const Aes128Key& key, const CbcIv& iv, MutableBytes blocks) const override {
    cbc(key, iv, blocks, 0);
  }

  Sha256Mac hmac_sha256(ByteView key, ByteView data) const override {
    static const std::uint8_t empty = 0;
    Sha256Mac mac{};
    std::size_t mac_len = 0;
    const EVP_MAC_CTX* prototype = hmac_sha256_template();
    std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(prototype ? EVP_MAC_CTX_dup(prototype) : nullptr);
    if (!ctx || EVP_MAC_init(ctx.get(), key.empty() ? &empty : key.data(), key.size(), nullptr) != 1 ||
        EVP_MAC_update(ctx.get(), data.data(), data.size()) != 1 ||
        EVP_MAC_final(ctx.get(), mac.data(), &mac_len, mac.size()) != 1 || mac_len != mac.size()) {
      throw_library_error("HMAC-SHA256");
    }
    return mac;
  }

  void hkdf_sha256(ByteView input_key, ByteView salt, ByteView info, MutableBytes out) const override {
    std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    if (!kdf) throw_library_error("HKDF");
    std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(EVP_KDF_CTX_new(kdf.get()));
    if (!ctx) throw_library_error("HKDF");
    char digest[] = "SHA256";
    // Without a salt parameter the derivation uses a string of zero bytes as
    // long as the hash.
    OSSL_PARAM params[5];
    std::size_t n = 0;
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[n++] = octet_param(OSSL_KDF_PARAM_KEY, input_key);
    if (!salt.empty()) params[n++] = octet_param(OSSL_KDF_PARAM_SALT, salt);
    params[n++] = octet_param(OSSL_KDF_PARAM_INFO, info);
    params[n] = OSSL_PARAM_construct_end();
    if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) throw_library_error("HKDF");
  }

  X25519Key x25519(const X25519Key& scalar, const X25519Key* point) const override {
    Pkey own(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, scalar.data(), scalar.size()));
    if (!own) throw_library_error("X25519 private key");
    X25519Key out{};
    std::size_t len = out.size();
    if (!point) {
      if (EVP_PKEY_get_raw_public_key(own.get(), out.data(), &len) != 1 || len != out.size()) {
        throw_library_error("X25519 public key");
      }
      return out;
    }
    Pkey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, point->data(), point->size()));
    if (!peer) throw_library_error("X25519 public key");
    PkeyCtx ctx(EVP_PKEY_CTX_new(own.get(), nullptr));
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1) {
      throw_library_error("X25519 key agreement");
    }
    // The library itself refuses an all-zero result; the caller checks it
    // too, so both implementations fail alike.
    if (EVP_PKEY_derive(ctx.get(), out.data(), &len) != 1 || len != out.size()) {
      throw_library_error("X25519 key agreement");
    }
    return out;
  }

  // One thread, whatever the lane count: the lanes fix the result, threads
  // only share the work, and the library ends the process with a fault when
  // it cannot start the threads it asked for (under a memory limit, say).
  void argon2id(ByteView password, ByteView salt, const Argon2Cost& cost, MutableBytes out, ByteView secret,
                ByteView associated_data) const override {
    argon2_context context{};
    context.out = out.data();
    context.outlen = static_cast<std::uint32_t>(out.size());
    context.pwd = const_cast<std::uint8_t*>(password.data());
    context.pwdlen = static_cast<std::uint32_t>(password.size());
    context.salt = const_cast<std::uint8_t*>(salt.data());
    context.saltlen = static_cast<std::uint32_t>(salt.size());
    context.secret = const_cast<std::uint8_t*>(secret.data());
    context.secretlen = static_cast<std::uint32_t>(secret.size());
    context.ad = const_cast<std::uint8_t*>(associated_data.data());
    context.adlen = static_cast<std::uint32_t>(associated_data.size());
    context.t_cost = cost.passes;
    context.m_cost = cost.memory_kib;
    context.lanes = cost.lanes;
    context.threads = 1;
    context.version = ARGON2_VERSION_13;
    context.flags = ARGON2_DEFAULT_FLAGS;
    const int rc = argon2_ctx(&context, Argon2_id);
    if (rc != ARGON2_OK) throw CryptoLayerError(std::string("Argon2id: ") + argon2_error_message(rc));
  }
};

}  // namespace

const Primitives& openssl_primitives() {
  static const OpensslPrimitives instance;
  return instance;
}

}  // namespace base::crypto::detail
