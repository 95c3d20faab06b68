// The operating system's own secure random generator: BCryptGenRandom on
// Windows, getrandom on Linux.
//
// The libgcrypt implementation of base/crypto.hpp draws every random byte
// here and never from libgcrypt's generator. That generator fills its pool
// by gathering entropy itself, which on Windows means reading the system's
// performance data: slow on real machines and slower still under wine, and
// a second source next to the one the system already keeps well seeded.
// Thread-safe.
#pragma once

#include "base/crypto_types.hpp"

namespace base::crypto {

// Fills `out` completely. Throws CryptoLayerError when the system refuses;
// `out` may then hold some bytes already and must not be used.
void system_random_bytes(MutableBytes out);

}  // namespace base::crypto
