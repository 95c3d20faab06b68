#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "base/console.hpp"

namespace base {

void open_missing_standard_streams() noexcept {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    // open() returns the lowest free number, which is `fd` itself here.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != -1 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

bool has_stderr() { return ::fcntl(2, F_GETFD) != -1; }

bool write_stderr(std::string_view text) {
  if (!has_stderr()) return false;
  std::clearerr(stderr);
  const bool written = std::fwrite(text.data(), 1, text.size(), stderr) == text.size();
  return std::fflush(stderr) == 0 && written;
}

}  // namespace base
