#include <cerrno>

#include "base/os_error.hpp"

namespace base {

void throw_last_error(const char* what, const std::filesystem::path& path) { throw_errno(what, path, errno); }

void throw_last_error(const std::string& what) { throw_errno(what, errno); }

void throw_socket_error(const std::string& what, int error) { throw_errno(what, error); }

std::string system_error_text(const std::error_code& code) {
  std::string text = code.message();
  return text.empty() ? "hata " + std::to_string(code.value()) : text;
}

}  // namespace base
