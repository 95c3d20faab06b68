// Failed system calls turned into exceptions, one way everywhere: what was
// attempted, the path it concerned if any, and the system's own error code
// in the right category, so that callers can test it (ENOSPC, ERROR_DISK_FULL)
// and the log shows the system's text.
#pragma once

#include <filesystem>
#include <string>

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

}  // namespace base
