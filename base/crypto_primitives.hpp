// What an implementation of base/crypto.hpp provides: the operations that
// need a crypto library. Everything that can be written once (padding,
// parameter checks, key pairs, comparison, wiping) lives in crypto.cpp.
//
// Each implementation is a static library of its own, and the program is
// built with exactly one of them. Tests and fuzz targets link both and
// switch between them, to hold each to the other.
#pragma once

#include <string_view>

#include "base/crypto_types.hpp"

namespace base::crypto::detail {

class Primitives {
 public:
  virtual ~Primitives() = default;
  virtual std::string_view name() const = 0;
  virtual void random_bytes(MutableBytes out) const = 0;
  virtual GcmTag gcm_seal(const Aes256Key& key, const GcmNonce& nonce, ByteView aad, MutableBytes data) const = 0;
  // Need not wipe `data` on failure; the caller does.
  virtual bool gcm_open(const Aes256Key& key, const GcmNonce& nonce, ByteView aad, MutableBytes data,
                        const GcmTag& tag) const = 0;
  // Whole blocks only, in place, no padding.
  virtual void cbc_encrypt(const Aes128Key& key, const CbcIv& iv, MutableBytes blocks) const = 0;
  virtual void cbc_decrypt(const Aes128Key& key, const CbcIv& iv, MutableBytes blocks) const = 0;
  virtual Sha256Mac hmac_sha256(ByteView key, ByteView data) const = 0;
  // `out` is 1 to 255 * 32 bytes; an empty salt is the library's to widen.
  virtual void hkdf_sha256(ByteView input_key, ByteView salt, ByteView info, MutableBytes out) const = 0;
  // The X25519 function of RFC 7748 on `scalar` and `point` (the base
  // point 9 when null), zero result included.
  virtual X25519Key x25519(const X25519Key& scalar, const X25519Key* point) const = 0;
  // The cost and sizes are checked already.
  virtual void argon2id(ByteView password, ByteView salt, const Argon2Cost& cost, MutableBytes out, ByteView secret,
                        ByteView associated_data) const = 0;
};

// Each defined by its implementation's library, when that is built.
const Primitives& openssl_primitives();
const Primitives& gcrypt_primitives();

// The implementation the program is built with (one small file per choice).
const Primitives& built_in_primitives();

// Makes `primitives` the implementation every function of base/crypto.hpp
// uses from now on and returns the one used before. For tests and fuzz
// targets; not to be called while another thread uses the functions.
const Primitives& use_primitives(const Primitives& primitives);

// use_primitives for one scope.
class ScopedPrimitives {
 public:
  explicit ScopedPrimitives(const Primitives& primitives) : previous_(use_primitives(primitives)) {}
  ~ScopedPrimitives() { use_primitives(previous_); }
  ScopedPrimitives(const ScopedPrimitives&) = delete;
  ScopedPrimitives& operator=(const ScopedPrimitives&) = delete;

 private:
  const Primitives& previous_;
};

}  // namespace base::crypto::detail
