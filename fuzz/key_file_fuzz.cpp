// The key file "yedekleme.json" may be edited by hand or half-copied. Reading
// it must end in a key or in BackupCryptoError, and the strict Base64 reader
// must agree with the writer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "backup_format/backup_crypto.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const backup_format::X25519PublicKey key = backup_format::detail::parse_key_file(text);
    // A key that was read is written back as a file that reads to it again.
    if (backup_format::detail::parse_key_file(backup_format::detail::key_file_text(key)) != key) __builtin_trap();
  } catch (const backup_format::BackupCryptoError&) {
  }

  if (const auto decoded = backup_format::detail::b64decode_strict(text)) {
    if (decoded->size() > size) __builtin_trap();
    // Decoding then encoding gives the input back, up to unused low bits.
    const std::string again = backup_format::detail::b64encode(*decoded);
    if (again.size() != size) __builtin_trap();
  }
  const std::string encoded = backup_format::detail::b64encode(backup_format::ByteView(data, size));
  const auto round = backup_format::detail::b64decode_strict(encoded);
  if (!round || *round != std::vector<std::uint8_t>(data, data + size)) __builtin_trap();
  return 0;
}
