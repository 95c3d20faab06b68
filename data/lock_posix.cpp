#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/private_files.hpp"
#include "data/lock.hpp"
#include "data/lock_internal.hpp"

namespace data {

LockFileHandle detail::open_lock_file(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, base::PRIVATE_FILE_MODE);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    throw std::filesystem::filesystem_error("cannot open lock file", path,
                                            std::error_code(errno, std::generic_category()));
  }
  return fd;
}

void detail::apply_exclusive_lock(LockFileHandle file) {
  int rc;
  do {
    rc = ::flock(file, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) throw std::system_error(errno, std::generic_category(), "flock(LOCK_EX | LOCK_NB)");
}

void detail::release_lock(LockFileHandle file) {
  if (::flock(file, LOCK_UN) != 0) throw std::system_error(errno, std::generic_category(), "flock(LOCK_UN)");
}

void detail::close_lock_file(LockFileHandle file) noexcept { ::close(file); }

}  // namespace data
