// The cryptographic primitives every layer above uses, and nothing more:
// secure random bytes, AES-256-GCM, AES-128-CBC with PKCS#7 padding,
// HMAC-SHA256, HKDF-SHA256, X25519, Argon2id, constant-time comparison and
// wiping. Formats (the backup container, key wrapping, Fernet) are built on
// top of these and written once.
//
// Two implementations exist, chosen when the program is built: one over
// OpenSSL 3 and libargon2, one over libgcrypt (the Windows build, where
// neither of the first two is available). They give the same bytes for the
// same inputs; the tests hold both to published vectors and to each other.
//
// Errors: CryptoLayerError, carrying the library's own text, when the library
// refuses an operation (including an X25519 agreement whose shared secret is
// all zeros, and an Argon2id cost it cannot meet, e.g. for lack of memory);
// std::bad_alloc from ordinary allocations. Failed authentication is a normal
// outcome and is returned as false or no value, never thrown.
//
// Every function may be called from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "base/crypto_types.hpp"

namespace base::crypto {

// The name of the implementation in use ("openssl" or "gcrypt").
std::string_view implementation_name();

// Fills `out` from the operating system's secure random source: through
// OpenSSL's generator, which the system seeds and reseeds, in the OpenSSL
// build; straight from the system's generator (base/system_random.hpp) in
// the libgcrypt build, whose own generator is never started.
void random_bytes(MutableBytes out);

// Encrypts `data` where it lies and returns the tag; `aad` is authenticated
// but not encrypted. Any length of data, including none.
GcmTag aes256gcm_seal(const Aes256Key& key, const GcmNonce& nonce, ByteView aad, MutableBytes data);
// Decrypts `data` where it lies and checks `tag`. False for a wrong key or
// any altered byte; `data` is then wiped, so unauthenticated plaintext never
// leaves this function.
bool aes256gcm_open(const Aes256Key& key, const GcmNonce& nonce, ByteView aad, MutableBytes data,
                    const GcmTag& tag);

// AES-128-CBC with PKCS#7 padding: the ciphertext is 1 to 16 bytes longer
// than the plaintext, a whole number of blocks.
std::vector<std::uint8_t> aes128cbc_encrypt(const Aes128Key& key, const CbcIv& iv, ByteView plaintext);
// The plaintext, or no value when the ciphertext is not a whole, non-zero
// number of blocks or its padding is wrong. Authenticate before decrypting:
// the padding check is an oracle to whoever sees its answer.
std::optional<std::vector<std::uint8_t>> aes128cbc_decrypt(const Aes128Key& key, const CbcIv& iv,
                                                           ByteView ciphertext);

Sha256Mac hmac_sha256(ByteView key, ByteView data);

// HKDF-SHA256 (RFC 5869) into `out` (at most 255 * 32 bytes). An empty salt
// stands for 32 zero bytes, as the RFC says.
void hkdf_sha256(ByteView input_key, ByteView salt, ByteView info, MutableBytes out);

// X25519 (RFC 7748). Any 32 bytes are a private key (the scalar is clamped)
// and any 32 bytes a public key (the top bit is ignored).
X25519Key x25519_public_key(const X25519Key& private_key);
// The shared secret; CryptoLayerError when it comes out all zeros (a peer
// key of small order, RFC 7748 section 6.1).
X25519Key x25519_agree(const X25519Key& private_key, const X25519Key& peer_public_key);

// An X25519 key pair made from fresh random bytes. The private half is wiped
// when the pair goes away.
struct X25519KeyPair {
  X25519Key private_key{};
  X25519Key public_key{};
  X25519KeyPair() = default;
  X25519KeyPair(const X25519KeyPair&) = default;
  X25519KeyPair& operator=(const X25519KeyPair&) = default;
  ~X25519KeyPair();
};
X25519KeyPair x25519_generate();

// Argon2id of `password` and `salt` into `out` (4 bytes or more), with the
// optional secret and associated data of the RFC. Never ends the process,
// whatever threads and memory the system has left: a cost that cannot be met
// raises CryptoLayerError. A salt shorter than 8 bytes, no passes, no lanes,
// more than 2^24 - 1 lanes or less than 8 KiB per lane raise CryptoLayerError.
void argon2id(ByteView password, ByteView salt, const Argon2Cost& cost, MutableBytes out, ByteView secret = {},
              ByteView associated_data = {});

// Equal lengths and equal bytes, in time that depends on the length only.
bool equal_constant_time(ByteView a, ByteView b) noexcept;

// Overwrites memory in a way the compiler cannot drop.
void wipe(void* data, std::size_t size) noexcept;

template <class Container>
void wipe(Container& secret) noexcept {
  wipe(secret.data(), secret.size() * sizeof(*secret.data()));
}

// The bytes of a text, for keys and labels given as text.
inline ByteView bytes_of(std::string_view text) noexcept {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace base::crypto
