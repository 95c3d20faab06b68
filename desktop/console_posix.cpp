#include <fcntl.h>

#include <cstdio>

#include "desktop/console.hpp"

namespace desktop {

bool has_stderr() { return ::fcntl(2, F_GETFD) != -1; }

bool write_stderr(std::string_view text) {
  if (!has_stderr()) return false;
  std::clearerr(stderr);
  const bool written = std::fwrite(text.data(), 1, text.size(), stderr) == text.size();
  return std::fflush(stderr) == 0 && written;
}

}  // namespace desktop
