// Containers come from the backup folder, where anything may have changed
// them. Opening and reading the recovery header must refuse bad bytes with an
// error, never crash, leak or read outside the input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "desktop/backup_crypto.hpp"

namespace {

const desktop::ByteView DATA_KEY = desktop::bytes_of("fuzz-veri-anahtari");

// Opening either succeeds or raises one of the two documented kinds.
void open_all_ways(desktop::ByteView container) {
  try {
    const auto header = desktop::embedded_recovery_metadata(container);
    if (header.size() + 54 >= container.size()) __builtin_trap();
  } catch (const desktop::BackupCryptoError&) {
  }
  try {
    desktop::decrypt_bytes(container, DATA_KEY);
  } catch (const desktop::BackupCryptoError&) {
  } catch (const desktop::CryptoLayerError&) {  // an all-zero shared secret
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const desktop::ByteView input(data, size);
  open_all_ways(input);

  // The same bytes behind a valid signature reach the length and tag checks.
  std::vector<std::uint8_t> signed_input(desktop::MAGIC.begin(), desktop::MAGIC.end());
  signed_input.insert(signed_input.end(), data, data + size);
  open_all_ways(signed_input);

  // Whatever is sealed opens again to the same bytes.
  if (size <= 4096) {
    static const desktop::X25519PublicKey key{desktop::public_key_bytes(DATA_KEY)};
    const std::size_t split = size ? data[0] % (size + 1) : 0;
    const auto container = desktop::encrypt_bytes(input.subspan(split), key, input.first(split));
    if (desktop::decrypt_bytes(container, DATA_KEY) != std::vector<std::uint8_t>(data + split, data + size)) {
      __builtin_trap();
    }
    if (desktop::embedded_recovery_metadata(container) != std::vector<std::uint8_t>(data, data + split)) {
      __builtin_trap();
    }
  }
  return 0;
}
