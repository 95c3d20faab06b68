#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <stdio.h>
#include <sys/locking.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "data/lock.hpp"
#include "data/lock_internal.hpp"

namespace data {

LockFileHandle detail::open_lock_file(const std::filesystem::path& path) {
  int fd = -1;
  // _O_NOINHERIT: processes the launcher starts must never hold the lock.
  const errno_t err = ::_wsopen_s(&fd, path.c_str(), _O_RDWR | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                                  _SH_DENYNO, _S_IREAD | _S_IWRITE);
  if (err != 0 || fd < 0) {
    throw std::filesystem::filesystem_error("cannot open lock file", path,
                                            std::error_code(err != 0 ? err : errno, std::generic_category()));
  }
  return fd;
}

// A file opened for appending starts at its end, and _locking works from the
// current position: go to byte 0 first. Locking a byte past the end of an
// empty file is allowed.
void detail::apply_exclusive_lock(LockFileHandle file) {
  if (::_lseek(file, 0, SEEK_SET) < 0 || ::_locking(file, _LK_NBLCK, 1) != 0) {
    throw std::system_error(errno, std::generic_category(), "_locking(_LK_NBLCK)");
  }
}

void detail::release_lock(LockFileHandle file) {
  if (::_lseek(file, 0, SEEK_SET) < 0 || ::_locking(file, _LK_UNLCK, 1) != 0) {
    throw std::system_error(errno, std::generic_category(), "_locking(_LK_UNLCK)");
  }
}

void detail::close_lock_file(LockFileHandle file) noexcept { ::_close(file); }

}  // namespace data
