#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>

#include "base/system_random.hpp"

namespace base::crypto {

void system_random_bytes(MutableBytes out) {
  // The call takes a ULONG count; larger requests go in pieces.
  constexpr std::size_t most = std::numeric_limits<ULONG>::max();
  for (std::size_t done = 0; done < out.size();) {
    const ULONG piece = static_cast<ULONG>(std::min(out.size() - done, most));
    const NTSTATUS status = BCryptGenRandom(nullptr, out.data() + done, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      char code[16];
      std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
      throw CryptoLayerError(std::string("BCryptGenRandom: ") + code);
    }
    done += piece;
  }
}

}  // namespace base::crypto
