// The key file "yedekleme.json" may be edited by hand or half-copied. Reading
// it must end in a key or in BackupCryptoError, and the strict Base64 reader
// must accept exactly what the writer writes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "backup_format/backup_crypto.hpp"
#include "backup_format/backup_crypto_internal.hpp"
#include "base/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const backup_format::X25519PublicKey key = backup_format::detail::parse_key_file(text);
    // A key that was read is written back as a file that reads to it again.
    if (backup_format::detail::parse_key_file(backup_format::key_file_text(key)) != key) __builtin_trap();
  } catch (const backup_format::BackupCryptoError&) {
  }

  constexpr auto standard = base::Base64Alphabet::Standard;
  if (const auto decoded = base::base64_decode(text, standard)) {
    // Only the one spelling the encoder writes is read.
    if (base::base64_encode(*decoded, standard) != text) __builtin_trap();
  }
  const std::string encoded = base::base64_encode(backup_format::ByteView(data, size), standard);
  const auto round = base::base64_decode(encoded, standard);
  if (!round || *round != std::vector<std::uint8_t>(data, data + size)) __builtin_trap();
  return 0;
}
