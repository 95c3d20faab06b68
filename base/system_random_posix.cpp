#include <sys/random.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "base/system_random.hpp"

namespace base::crypto {

void system_random_bytes(MutableBytes out) {
  // getrandom blocks only until the kernel's pool was first seeded, and may
  // return fewer bytes than asked (above 256, or on a signal).
  for (std::size_t done = 0; done < out.size();) {
    const ssize_t got = getrandom(out.data() + done, out.size() - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw CryptoLayerError("getrandom: " + std::system_category().message(errno));
    }
    done += static_cast<std::size_t>(got);
  }
}

}  // namespace base::crypto
