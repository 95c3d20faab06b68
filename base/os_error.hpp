// Failed system calls turned into exceptions, one way everywhere: what was
// attempted, the path it concerned if any, and the system's own error code
// in the right category, so that callers can test it (ENOSPC, ERROR_DISK_FULL)
// and the log shows the system's text.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace base {

// An errno value (on Windows, what the C runtime sets) as a
// std::filesystem::filesystem_error about `path`, or a std::system_error.
[[noreturn]] void throw_errno(const char* what, const std::filesystem::path& path, int error);
[[noreturn]] void throw_errno(const std::string& what, int error);

// The last error of the system's own calls: errno on POSIX, GetLastError()
// on Windows. Call it right after the failed call.
[[noreturn]] void throw_last_error(const char* what, const std::filesystem::path& path);
[[noreturn]] void throw_last_error(const std::string& what);

// A socket call's error: errno on POSIX, the WSA code on Windows.
[[noreturn]] void throw_socket_error(const std::string& what, int error);

// The system's own description of `code`, as UTF-8 without a line end: on
// Windows a system-category code is described by the system in the user's
// language (the C++ library's text is English there); any other code, and
// every code elsewhere, by code.message(). Never empty.
std::string system_error_text(const std::error_code& code);

}  // namespace base
