#include <windows.h>

#include <system_error>

#include "base/os_error.hpp"

namespace base {

void throw_last_error(const char* what, const std::filesystem::path& path) {
  const DWORD error = ::GetLastError();
  throw std::filesystem::filesystem_error(what, path,
                                          std::error_code(static_cast<int>(error), std::system_category()));
}

void throw_last_error(const std::string& what) {
  const DWORD error = ::GetLastError();
  throw std::system_error(static_cast<int>(error), std::system_category(), what);
}

// Winsock's codes are system error codes.
void throw_socket_error(const std::string& what, int error) {
  throw std::system_error(error, std::system_category(), what);
}

}  // namespace base
