#include <windows.h>

#include <algorithm>
#include <string>

#include "base/console.hpp"
#include "base/text_win.hpp"

namespace base {

// Windows hands out handles, not the lowest free number: a file opened later
// never becomes a standard stream by accident.
void open_missing_standard_streams() noexcept {}

namespace {

HANDLE standard_handle(StandardStream stream) {
  HANDLE handle = ::GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || ::GetFileType(handle) == FILE_TYPE_UNKNOWN) {
    return nullptr;
  }
  return handle;
}

// GetConsoleMode succeeds on a console's screen buffer alone: a file, a pipe
// or the null device is not one.
bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return ::GetConsoleMode(handle, &mode) != 0;
}

bool write_wide(HANDLE handle, const std::wstring& text) {
  // In pieces: an old console refuses one large write.
  constexpr std::size_t piece = 8192;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t count = std::min(piece, text.size() - at);
    // Never between the two halves of a surrogate pair.
    if (at + count < text.size() && IS_HIGH_SURROGATE(text[at + count - 1])) --count;
    const auto length = static_cast<DWORD>(count);
    DWORD written = 0;
    if (!::WriteConsoleW(handle, text.data() + at, length, &written, nullptr) || written != length) return false;
    at += count;
  }
  return true;
}

bool write_bytes(HANDLE handle, std::string_view text) {
  DWORD written = 0;
  if (!::WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) return false;
  return written == text.size();
}

}  // namespace

// A GUI-subsystem program has no console: its standard handles are null.
bool has_stderr() { return standard_handle(StandardStream::Error) != nullptr; }

bool write_standard(StandardStream stream, std::string_view text) {
  HANDLE handle = standard_handle(stream);
  if (handle == nullptr) return false;
  if (text.empty()) return true;
  if (is_console(handle)) return write_wide(handle, widen(std::string(text)));
  return write_bytes(handle, text);
}

}  // namespace base
