// The encrypted backup container (".oxbak") and its key file ("yedekleme.json").
//
// A container is sealed for a static X25519 public key that is derived from
// the application's data key; only that public half is kept on disk, so the
// launcher can seal a backup at every start without the application password.
// Each container uses a fresh one-time X25519 key pair and nonce, and
// AES-256-GCM over the content with everything before the ciphertext as
// associated data:
//
//   offset  width   field
//   0       6       MAGIC "OXBAK" 0x02
//   6       32      one-time public key (raw, RFC 7748)
//   38      12      AES-GCM nonce
//   50      4       N, the recovery header's length, big-endian
//   54      N       recovery header (the backend's security file, in the clear)
//   54+N    L+16    ciphertext of the L plaintext bytes, then the 16-byte tag
//
// Key file: one line, 111 ASCII bytes, no line end:
//   {"surum": 1, "algoritma": "X25519+AES-256-GCM", "acik_anahtar": "<44 Base64 chars>"}
//
// Errors: BackupCryptoError (Turkish message, the only kind the backup steps
// of a launch absorb); CryptoLayerError when the crypto library itself
// refuses, e.g. a peer key whose shared secret is all zeros;
// std::filesystem::filesystem_error for file system failures.
// Stateless; every function may be called from any thread, but two writers
// of the same target must not run at once (the temporary name is fixed).
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/crypto.hpp"

namespace backup_format {

using ByteBuffer = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline constexpr std::array<std::uint8_t, 6> MAGIC = {'O', 'X', 'B', 'A', 'K', 0x02};
inline constexpr const char* BACKUP_SUFFIX = ".oxbak";
inline constexpr const char* CONFIG_FILE_NAME = "yedekleme.json";
// The AES-GCM tag after the ciphertext.
inline constexpr std::size_t TAG_BYTES = 16;
// Everything before the recovery header: magic, one-time public key, nonce
// and the header's length (see the table above).
inline constexpr std::size_t FIXED_LEN = MAGIC.size() + 32 + 12 + 4;

inline constexpr const char* MSG_KEY_MISMATCH = "Yedekleme anahtarı bu veri anahtarıyla eşleşmiyor.";
inline constexpr const char* MSG_HEADER_DAMAGED = "Yedek başlığı bozuk veya eksik.";

// A failure of the container or its key file, with a Turkish message. When it
// is raised while another failure is being handled, that failure is kept as
// its cause (std::nested_exception), so the log can show both.
class BackupCryptoError : public std::invalid_argument, public std::nested_exception {
 public:
  explicit BackupCryptoError(const std::string& message) : std::invalid_argument(message) {}
  std::exception_ptr cause() const { return nested_ptr(); }
};

// The crypto library refused an operation (key generation, key agreement,
// key derivation). Carries the library's own error text.
using CryptoLayerError = base::crypto::CryptoLayerError;

using X25519Raw = std::array<std::uint8_t, 32>;

// An X25519 public key in its raw RFC 7748 encoding. Any 32 bytes are one.
struct X25519PublicKey {
  X25519Raw bytes{};
  bool operator==(const X25519PublicKey&) const = default;
};

// An X25519 private key. Its bytes are wiped when it goes away.
class X25519PrivateKey {
 public:
  explicit X25519PrivateKey(const X25519Raw& raw) : raw_(raw) {}
  ~X25519PrivateKey();
  X25519PrivateKey(const X25519PrivateKey&) = default;
  X25519PrivateKey& operator=(const X25519PrivateKey&) = default;
  const X25519Raw& raw() const { return raw_; }
  // Its public half. Throws CryptoLayerError.
  X25519PublicKey public_key() const;

 private:
  X25519Raw raw_;
};

// The static backup key pair, derived from the data key (of any length).
X25519PrivateKey private_key_from_data_key(ByteView data_key);
X25519Raw public_key_bytes(ByteView data_key);

// data_dir / "yedekleme.json". Touches no disk.
std::filesystem::path config_path(const std::filesystem::path& data_dir);

// Makes sure the key file holds the public key of `data_key` and returns its
// path. An existing regular key file is only compared unless `replace`:
// damaged -> BackupCryptoError (missing key), another key -> BackupCryptoError
// (mismatch). Otherwise writes the file atomically (".tmp" sibling, flush,
// rename). File system failures pass through.
std::filesystem::path ensure_public_config(const std::filesystem::path& data_dir, ByteView data_key,
                                           bool replace = false);

// Reads the static public key from the key file in `data_dir`. Any failure
// (missing, unreadable, not UTF-8 JSON object, no member, bad Base64, not 32
// bytes, all 32 bytes zero) raises BackupCryptoError with the missing-key
// message.
X25519PublicKey load_public_key(const std::filesystem::path& data_dir);

// The exact text of a key file for `key`.
std::string key_file_text(const X25519PublicKey& key);

// True when load_public_key succeeds, false when it raises BackupCryptoError.
bool can_encrypt(const std::filesystem::path& data_dir);

// Seals `plaintext` into a whole container in memory. A recovery header over
// 1,000,000 bytes raises BackupCryptoError; the library's refusals raise
// CryptoLayerError.
ByteBuffer encrypt_bytes(ByteView plaintext, const X25519PublicKey& public_key,
                         ByteView recovery_header = {});

// Seals `plaintext` and puts the container at `target` atomically: written
// and flushed under target + ".tmp", renamed over the target, the folder
// flushed. On any failure the temporary file is gone, the target holds what
// it held before, and the failure passes through unchanged.
void encrypt_to_path(ByteView plaintext, const std::filesystem::path& target,
                     const X25519PublicKey& public_key, ByteView recovery_header = {});

// The same container, written the same way, for a whole database image: the
// image is sealed where it lies, so no second copy of it is ever made, and
// the caller must take `plaintext` as spent afterwards, whatever the outcome.
void seal_in_place_to_path(std::span<std::uint8_t> plaintext, const std::filesystem::path& target,
                           const X25519PublicKey& public_key, ByteView recovery_header = {});

// The recovery header of a container, without any key and unauthenticated.
// Raises BackupCryptoError for a container that is too short, lacks MAGIC or
// whose header runs to or past its end.
ByteBuffer embedded_recovery_metadata(ByteView container);

// The same for a container file, reading only its first bytes: listing the
// backups must not read each whole database. File system failures throw
// std::filesystem::filesystem_error.
ByteBuffer read_recovery_metadata(const std::filesystem::path& container_path);

// Opens a container with the data key. BackupCryptoError as for
// embedded_recovery_metadata, and for a wrong key or any altered byte;
// CryptoLayerError when the one-time key gives an all-zero shared secret.
ByteBuffer decrypt_bytes(ByteView container, ByteView data_key);

// The bytes of a text, for data keys and headers given as text.
inline ByteView bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace backup_format
