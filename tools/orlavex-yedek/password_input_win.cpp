#include <windows.h>

#include <iostream>

#include "base/text_win.hpp"
#include "tools/orlavex-yedek/password_input.hpp"

namespace yedek {

bool stdin_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

std::optional<std::string> read_hidden_line(const std::string& prompt) {
  std::cerr << prompt << std::flush;
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  if (!GetConsoleMode(input, &saved)) return read_stdin_line();
  SetConsoleMode(input, saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  // The console hands out UTF-16; reading it wide keeps Turkish letters.
  std::wstring line;
  wchar_t unit = 0;
  DWORD read = 0;
  bool got_any = false;
  while (ReadConsoleW(input, &unit, 1, &read, nullptr) && read == 1) {
    got_any = true;
    if (unit == L'\n') break;
    if (unit != L'\r') line.push_back(unit);
  }
  SetConsoleMode(input, saved);
  std::cerr << "\n";
  if (!got_any) return std::nullopt;
  std::string result = base::narrow(line);
  SecureZeroMemory(line.data(), line.size() * sizeof(wchar_t));
  return result;
}

}  // namespace yedek
