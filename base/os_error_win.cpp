#include <windows.h>

#include <system_error>

#include "base/os_error.hpp"
#include "base/text_win.hpp"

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

std::string system_error_text(const std::error_code& code) {
  if (code.category() != std::system_category()) {
    std::string text = code.message();
    return text.empty() ? "hata " + std::to_string(code.value()) : text;
  }
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, static_cast<DWORD>(code.value()), 0, reinterpret_cast<wchar_t*>(&buffer),
                                   0, nullptr);
  std::wstring text = n && buffer ? std::wstring(buffer, n) : L"";
  if (buffer) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
  return text.empty() ? "hata " + std::to_string(code.value()) : narrow(text);
}

// Winsock's codes are system error codes.
void throw_socket_error(const std::string& what, int error) {
  throw std::system_error(error, std::system_category(), what);
}

}  // namespace base
