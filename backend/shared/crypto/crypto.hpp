// The records application's pass phrase crypto chain.
//
// A user's application password unlocks a random data key:
//
//   pass phrase + salt --Argon2id--> wrapping key
//   data key --AES-256-GCM under the wrapping key--> wrapped data key
//
// Once unwrapped, the data key is installed as the process-wide field key and
// EncryptedTextField stores texts as Fernet tokens under it.
//
// Nothing here needs the backend's settings or its database, so the launcher's
// diagnostics can run the whole chain on its own.
//
// Errors: every failure raises CryptoError (or a subclass) with a Turkish
// message, except std::bad_alloc from ordinary allocations.
//
// Thread safety: all free functions may be called from any thread. The field
// key is guarded by a reader/writer lock: conversions run concurrently with
// each other, load_key/unload_key wait until no conversion uses the key.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace backend::shared::crypto {

// Overwrites memory before it goes back to the heap, so key material does not
// linger in freed blocks (including the old buffer when a vector grows).
template <class T>
struct CleansingAllocator {
  using value_type = T;
  CleansingAllocator() noexcept = default;
  template <class U>
  CleansingAllocator(const CleansingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept;
  template <class U>
  bool operator==(const CleansingAllocator<U>&) const noexcept { return true; }
};

// Overwrites `size` bytes at `data` with zeros in a way the compiler may not
// leave out: for secrets that live outside SecretBytes for a while.
void cleanse(void* data, std::size_t size) noexcept;

template <class T>
void CleansingAllocator<T>::deallocate(T* p, std::size_t n) noexcept {
  cleanse(p, n * sizeof(T));
  std::allocator<T>{}.deallocate(p, n);
}

// Key material: wiped when released.
using SecretBytes = std::vector<std::uint8_t, CleansingAllocator<std::uint8_t>>;
// Public bytes: salts, wrapped keys.
using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t SALT_SIZE = 16;
inline constexpr std::size_t KEY_SIZE = 32;  // data keys and wrapping keys
inline constexpr std::size_t MIN_SALT_SIZE = 8;

// Argon2id cost. The defaults are what password setup uses in the field
// (64 MiB, three passes, four lanes); they are part of the stored password
// data, so a restore tool must be able to pass older values back in.
struct Argon2Params {
  std::uint32_t time_cost = 3;
  std::uint32_t memory_kib = 64 * 1024;
  std::uint32_t parallelism = 4;
  bool operator==(const Argon2Params&) const = default;
};
inline constexpr Argon2Params DEFAULT_ARGON2_PARAMS{};

// Any failure of this module.
class CryptoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A wrapped key or a stored field value that does not open under the given
// key: wrong key, altered bytes or not our format at all.
class InvalidTokenError : public CryptoError {
 public:
  using CryptoError::CryptoError;
};
// A field conversion while no field key is loaded.
class KeyNotLoadedError : public CryptoError {
 public:
  using CryptoError::CryptoError;
};

// SALT_SIZE fresh bytes from the operating system's secure random source.
Bytes new_salt();
// KEY_SIZE fresh random bytes: a new data key.
SecretBytes new_data_key();

// The KEY_SIZE-byte wrapping key for `passphrase` (its UTF-8 bytes, as given)
// and `salt`. Deterministic for equal inputs and parameters. Raises
// CryptoError for a salt shorter than MIN_SALT_SIZE, parameters Argon2 refuses
// or memory that cannot be allocated.
SecretBytes derive_key(std::string_view passphrase, const Bytes& salt,
                       const Argon2Params& params = DEFAULT_ARGON2_PARAMS);

// Seals `data_key` under `wrapping_key` (both KEY_SIZE bytes) with
// AES-256-GCM and a fresh nonce. Layout: 0x01 | nonce (12) | ciphertext (32)
// | tag (16). Raises CryptoError for keys of the wrong size.
Bytes wrap_key(const SecretBytes& data_key, const SecretBytes& wrapping_key);
// Opens what wrap_key produced. Raises InvalidTokenError when the wrapping
// key is wrong or any byte was altered; CryptoError for a wrong key size.
SecretBytes unwrap_key(const Bytes& wrapped_key, const SecretBytes& wrapping_key);

// Installs `data_key` (KEY_SIZE bytes) as the field key, replacing and wiping
// any previous one. Raises CryptoError for a wrong size.
void load_key(const SecretBytes& data_key);
// Wipes and drops the field key; nothing happens when none is loaded.
void unload_key() noexcept;
bool key_loaded() noexcept;

// A text column stored encrypted under the field key, as a Fernet token:
// URL-safe Base64 (with padding) of
//   0x80 | seconds since 1970 (8, big-endian) | IV (16)
//   | AES-128-CBC ciphertext with PKCS#7 padding | HMAC-SHA256 (32)
// where the HMAC covers everything before it, the first half of the 32-byte
// key signs and the second half encrypts.
class EncryptedTextField {
 public:
  // The stored form of `value`; an absent value (NULL) stays absent. Raises
  // KeyNotLoadedError when no field key is loaded.
  std::optional<std::string> get_prep_value(const std::optional<std::string>& value) const;
  // The text back from its stored form; an absent value stays absent. The
  // expression and connection of the database layer are not needed here.
  // Raises InvalidTokenError for a value that does not open under the loaded
  // key and KeyNotLoadedError when none is loaded.
  std::optional<std::string> from_db_value(const std::optional<std::string>& value,
                                           const void* expression = nullptr,
                                           const void* connection = nullptr) const;
};

}  // namespace backend::shared::crypto
