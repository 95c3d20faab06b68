/*
 * Tests descriptors 0 to 2 with fcntl, fills the closed ones from /dev/null, and sends text
 * through C stdio with a flush after every write.
 */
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

bool write_standard(StandardStream stream, std::string_view text) {
  const int fd = stream == StandardStream::Output ? 1 : 2;
  if (::fcntl(fd, F_GETFD) == -1) return false;
  std::FILE* file = stream == StandardStream::Output ? stdout : stderr;
  std::clearerr(file);
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fwrite may only fill stdio's buffer, so a full disk can first show here; the flush runs even
  // after a short write.
  return std::fflush(file) == 0 && written;
}

}  // namespace base
