// The backup format's key derivation step, reached by its own source and its
// tests only.
#pragma once

#include "backup_format/backup_crypto.hpp"

namespace backup_format {

namespace detail {
// HKDF-SHA256 of `value` with no salt and the given info, 32 bytes out.
// Throws CryptoLayerError.
X25519Raw hkdf(ByteView value, ByteView info);

// The key file's content checks of load_public_key, on text already read.
X25519PublicKey parse_key_file(std::string_view text);
}  // namespace detail

}  // namespace backup_format
