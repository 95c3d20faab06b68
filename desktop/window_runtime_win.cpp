#include <windows.h>

#include <cstring>
#include <vector>

#include "base/text_win.hpp"
#include "desktop/window_runtime.hpp"
#include "desktop/window_runtime_internal.hpp"

namespace desktop {

std::optional<std::string> detail::read_registry_value(const std::string& hive, const std::string& subkey,
                                                const std::string& value_name) {
  HKEY root = nullptr;
  if (hive == "HKLM") {
    root = HKEY_LOCAL_MACHINE;
  } else if (hive == "HKCU") {
    root = HKEY_CURRENT_USER;
  } else {
    return std::nullopt;
  }
  HKEY key = nullptr;
  // KEY_READ alone: the process's own registry view, as the key list names
  // the 32-bit view explicitly where it is wanted.
  if (::RegOpenKeyExW(root, base::widen(subkey).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  std::optional<std::string> result;
  const std::wstring name = base::widen(value_name);
  DWORD type = 0;
  DWORD size = 0;
  if (::RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    std::vector<BYTE> data(size + sizeof(wchar_t));
    if (::RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &size) == ERROR_SUCCESS) {
      if (type == REG_SZ || type == REG_EXPAND_SZ) {
        std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), size / sizeof(wchar_t));
        while (!text.empty() && text.back() == L'\0') text.pop_back();
        result = base::narrow(text);
      } else if (type == REG_DWORD && size >= sizeof(DWORD)) {
        DWORD number = 0;
        memcpy(&number, data.data(), sizeof(number));
        result = std::to_string(number);
      }
    }
  }
  ::RegCloseKey(key);
  return result;
}

}  // namespace desktop
