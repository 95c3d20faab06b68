/*
 * Checks arguments, pads and cleans up around a replaceable set of primitives. Each operation asks
 * active() for the current set, which is the built-in one until use_primitives stores another.
 * Limits, CBC padding, the all-zero check and the wiping after a failed open live here, so they
 * hold for whichever set is in use. The sets themselves get arguments that have already passed
 * these checks.
 */
#include "base/crypto.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/crypto_primitives.hpp"

namespace base::crypto {

namespace {

constexpr std::size_t AES_BLOCK = 16;
constexpr std::size_t HKDF_MAX_OUTPUT = 255 * 32;
constexpr std::size_t ARGON2_MIN_SALT = 8;
constexpr std::size_t ARGON2_MIN_OUTPUT = 4;
constexpr std::uint32_t ARGON2_MAX_LANES = 0xFFFFFF;
constexpr std::uint32_t ARGON2_MIN_KIB_PER_LANE = 8;

// Null means the built-in set. Only the address is kept, so the object behind it must outlive its
// use.
std::atomic<const detail::Primitives*> chosen{nullptr};

const detail::Primitives& active() {
  const detail::Primitives* primitives = chosen.load(std::memory_order_acquire);
  return primitives ? *primitives : detail::built_in_primitives();
}

// A memset the optimiser must keep: it cannot see through a volatile pointer.
void* (*const volatile wipe_memset)(void*, int, std::size_t) = std::memset;

}  // namespace

namespace detail {

// Returns the set that was active before, so a caller can restore it with a second call.
const Primitives& use_primitives(const Primitives& primitives) {
  const Primitives& previous = active();
  chosen.store(&primitives, std::memory_order_release);
  return previous;
}

}  // namespace detail

X25519KeyPair::~X25519KeyPair() { wipe(private_key); }

std::string_view implementation_name() { return active().name(); }

void random_bytes(MutableBytes out) {
  if (!out.empty()) active().random_bytes(out);
}

GcmTag aes256gcm_seal(const Aes256Key& key, const GcmNonce& nonce, ByteView aad, MutableBytes data) {
  return active().gcm_seal(key, nonce, aad, data);
}

bool aes256gcm_open(const Aes256Key& key, const GcmNonce& nonce, ByteView aad, MutableBytes data,
                    const GcmTag& tag) {
  // Decryption happens in place before the tag is settled, so on failure `data` already holds
  // unverified plaintext.
  if (active().gcm_open(key, nonce, aad, data, tag)) return true;
  wipe(data.data(), data.size());
  return false;
}

std::vector<std::uint8_t> aes128cbc_encrypt(const Aes128Key& key, const CbcIv& iv, ByteView plaintext) {
  // Always 1 to 16: 20 bytes get 12 of padding, while 16 bytes get a whole extra block. The vector
  // starts filled with the pad value, so copying the plaintext over its front leaves the padding
  // behind it.
  const std::size_t pad = AES_BLOCK - plaintext.size() % AES_BLOCK;
  std::vector<std::uint8_t> out(plaintext.size() + pad, static_cast<std::uint8_t>(pad));
  std::copy(plaintext.begin(), plaintext.end(), out.begin());
  active().cbc_encrypt(key, iv, out);
  return out;
}

std::optional<std::vector<std::uint8_t>> aes128cbc_decrypt(const Aes128Key& key, const CbcIv& iv,
                                                           ByteView ciphertext) {
  if (ciphertext.empty() || ciphertext.size() % AES_BLOCK != 0) return std::nullopt;
  std::vector<std::uint8_t> out(ciphertext.begin(), ciphertext.end());
  active().cbc_decrypt(key, iv, out);
  const std::uint8_t pad = out.back();
  // The range test comes first: `out` holds at least one block, so a pad of at most 16 keeps the
  // loop inside it.
  bool sound = pad >= 1 && pad <= AES_BLOCK;
  for (std::size_t i = 0; sound && i < pad; ++i) sound = out[out.size() - 1 - i] == pad;
  if (!sound) {
    wipe(out);
    return std::nullopt;
  }
  out.resize(out.size() - pad);
  return out;
}

Sha256Mac hmac_sha256(ByteView key, ByteView data) { return active().hmac_sha256(key, data); }

void hkdf_sha256(ByteView input_key, ByteView salt, ByteView info, MutableBytes out) {
  // The expand step numbers its 32-byte blocks with a single byte starting at 1, which caps the
  // output at 255 blocks, 8160 bytes.
  if (out.empty() || out.size() > HKDF_MAX_OUTPUT) {
    throw CryptoLayerError("HKDF-SHA256: output length " + std::to_string(out.size()) + " out of range");
  }
  active().hkdf_sha256(input_key, salt, info, out);
}

// A null point selects the curve's base point.
X25519Key x25519_public_key(const X25519Key& private_key) { return active().x25519(private_key, nullptr); }

X25519Key x25519_agree(const X25519Key& private_key, const X25519Key& peer_public_key) {
  X25519Key shared = active().x25519(private_key, &peer_public_key);
  const X25519Key zero{};
  if (equal_constant_time(shared, zero)) {
    throw CryptoLayerError("X25519 key agreement: the peer key gives an all-zero shared secret");
  }
  return shared;
}

X25519KeyPair x25519_generate() {
  X25519KeyPair pair;
  random_bytes(pair.private_key);
  pair.public_key = x25519_public_key(pair.private_key);
  return pair;
}

void argon2id(ByteView password, ByteView salt, const Argon2Cost& cost, MutableBytes out, ByteView secret,
              ByteView associated_data) {
  // The first failing test supplies the message. The memory test divides rounding down: 31 KiB
  // gives 3, too little for 4 lanes, and 32 KiB gives 4.
  const char* refusal = nullptr;
  if (salt.size() < ARGON2_MIN_SALT) refusal = "salt shorter than 8 bytes";
  else if (out.size() < ARGON2_MIN_OUTPUT) refusal = "output shorter than 4 bytes";
  else if (cost.passes < 1) refusal = "no passes";
  else if (cost.lanes < 1 || cost.lanes > ARGON2_MAX_LANES) refusal = "lane count out of range";
  else if (cost.memory_kib / ARGON2_MIN_KIB_PER_LANE < cost.lanes) refusal = "less than 8 KiB of memory per lane";
  else if (std::max({password.size(), salt.size(), secret.size(), associated_data.size(), out.size()}) > UINT32_MAX) {
    // The libargon2 implementation casts these lengths to 32 bits, so a longer one would be cut
    // silently.
    refusal = "an input or the output is longer than 2^32 - 1 bytes";
  }
  if (refusal) throw CryptoLayerError(std::string("Argon2id: ") + refusal);
  active().argon2id(password, salt, cost, out, secret, associated_data);
}

bool equal_constant_time(ByteView a, ByteView b) noexcept {
  if (a.size() != b.size()) return false;
  // Differences are gathered with OR and no early exit; volatile keeps the compiler from adding
  // one.
  volatile std::uint8_t difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference = difference | (a[i] ^ b[i]);
  return difference == 0;
}

void wipe(void* data, std::size_t size) noexcept {
  // An empty buffer may have a null pointer, which memset must not be given even for zero bytes.
  if (data && size) wipe_memset(data, 0, size);
}

}  // namespace base::crypto
