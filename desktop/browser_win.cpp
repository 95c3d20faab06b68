#include <windows.h>
#include <shellapi.h>

#include <system_error>

#include "base/text_win.hpp"
#include "desktop/browser.hpp"

namespace desktop {

void open_in_browser(const std::string& url) {
  HINSTANCE result = ::ShellExecuteW(nullptr, L"open", base::widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  if (reinterpret_cast<INT_PTR>(result) <= 32) {
    throw std::system_error(static_cast<int>(reinterpret_cast<INT_PTR>(result)), std::system_category(), "ShellExecuteW");
  }
}

}  // namespace desktop
