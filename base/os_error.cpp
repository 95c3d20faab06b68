#include "base/os_error.hpp"

#include <system_error>

namespace base {

void throw_errno(const char* what, const std::filesystem::path& path, int error) {
  throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

void throw_errno(const std::string& what, int error) {
  throw std::system_error(error, std::generic_category(), what);
}

}  // namespace base
