#include <windows.h>

#include <cstdio>

#include "base/console.hpp"

namespace base {

// Windows hands out handles, not the lowest free number: a file opened later
// never becomes a standard stream by accident.
void open_missing_standard_streams() noexcept {}

// A GUI-subsystem program has no console: its standard handles are null.
bool has_stderr() {
  HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

bool write_stderr(std::string_view text) {
  if (!has_stderr()) return false;
  HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  if (!::WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) return false;
  return written == text.size();
}

}  // namespace base
