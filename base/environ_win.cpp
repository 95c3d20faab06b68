#include <windows.h>

#include <cstdlib>
#include <vector>

#include "base/environ.hpp"
#include "base/text_win.hpp"

namespace base {

std::string current_platform() { return "win32"; }

// The wide-character environment is the real one on Windows; the narrow copy
// of the C runtime may lose characters outside the ANSI code page.
std::optional<std::string> env_get(const Environ* env, const std::string& name) {
  if (env) {
    auto it = env->find(name);
    if (it == env->end()) return std::nullopt;
    return it->second;
  }
  const std::wstring wide_name = widen(name);
  DWORD size = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) {
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::vector<wchar_t> buffer(size);
  DWORD written = ::GetEnvironmentVariableW(wide_name.c_str(), buffer.data(), size);
  return narrow(std::wstring(buffer.data(), written));
}

void env_set(const std::string& name, const std::string& value) {
  ::_wputenv_s(widen(name).c_str(), widen(value).c_str());
}

void env_unset(const std::string& name) { ::_wputenv_s(widen(name).c_str(), L""); }

Environ process_environ() {
  Environ out;
  wchar_t* block = ::GetEnvironmentStringsW();
  if (!block) return out;
  for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
    std::string text = narrow(entry);
    auto eq = text.find('=', 1);  // "=C:" style entries start with '='
    if (eq == std::string::npos || eq == 0) continue;
    out.emplace(text.substr(0, eq), text.substr(eq + 1));
  }
  ::FreeEnvironmentStringsW(block);
  return out;
}

}  // namespace base
