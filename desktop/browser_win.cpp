#include <windows.h>
#include <shellapi.h>

#include <system_error>

#include "base/system_library_win.hpp"
#include "base/text_win.hpp"
#include "desktop/browser.hpp"

namespace desktop {

namespace {

void shell_open(const std::wstring& target) {
  using ShellExecuteFn = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
  auto shell_execute = base::system_function<ShellExecuteFn>(L"shell32.dll", "ShellExecuteW");
  HINSTANCE result = shell_execute(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  if (reinterpret_cast<INT_PTR>(result) <= 32) {
    throw std::system_error(static_cast<int>(reinterpret_cast<INT_PTR>(result)), std::system_category(), "ShellExecuteW");
  }
}

}  // namespace

void open_in_browser(const std::string& url) { shell_open(base::widen(url)); }

void open_with_default_program(const std::filesystem::path& file) { shell_open(file.wstring()); }

}  // namespace desktop
