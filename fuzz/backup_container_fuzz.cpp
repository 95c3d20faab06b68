// Containers come from the backup folder, where anything may have changed
// them. Opening and reading the recovery header must refuse bad bytes with an
// error, never crash, leak or read outside the input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "backup_format/backup_crypto.hpp"

namespace {

const backup_format::ByteView DATA_KEY = backup_format::bytes_of("fuzz-veri-anahtari");

// Opening either succeeds or raises one of the two documented kinds.
void open_all_ways(backup_format::ByteView container) {
  try {
    const auto header = backup_format::embedded_recovery_metadata(container);
    if (header.size() + 54 >= container.size()) __builtin_trap();
  } catch (const backup_format::BackupCryptoError&) {
  }
  try {
    backup_format::decrypt_bytes(container, DATA_KEY);
  } catch (const backup_format::BackupCryptoError&) {
  } catch (const backup_format::CryptoLayerError&) {  // an all-zero shared secret
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const backup_format::ByteView input(data, size);
  open_all_ways(input);

  // The same bytes behind a valid signature reach the length and tag checks.
  std::vector<std::uint8_t> signed_input(backup_format::MAGIC.begin(), backup_format::MAGIC.end());
  signed_input.insert(signed_input.end(), data, data + size);
  open_all_ways(signed_input);

  // Whatever is sealed opens again to the same bytes.
  if (size <= 4096) {
    static const backup_format::X25519PublicKey key{backup_format::public_key_bytes(DATA_KEY)};
    const std::size_t split = size ? data[0] % (size + 1) : 0;
    const auto container = backup_format::encrypt_bytes(input.subspan(split), key, input.first(split));
    if (backup_format::decrypt_bytes(container, DATA_KEY) != std::vector<std::uint8_t>(data + split, data + size)) {
      __builtin_trap();
    }
    if (backup_format::embedded_recovery_metadata(container) != std::vector<std::uint8_t>(data, data + split)) {
      __builtin_trap();
    }
  }
  return 0;
}
