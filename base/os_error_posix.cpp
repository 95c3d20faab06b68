#include <cerrno>

#include "base/os_error.hpp"

namespace base {

void throw_last_error(const char* what, const std::filesystem::path& path) { throw_errno(what, path, errno); }

void throw_last_error(const std::string& what) { throw_errno(what, errno); }

void throw_socket_error(const std::string& what, int error) { throw_errno(what, error); }

}  // namespace base
